// Prefer independent domains, then fill unused slots in search order.
// IDs and domains are inert metadata; no URLs, content or I/O are available.
let chosen = [];
let seen = [];
for hit in hits {
    if chosen.len() < 5 && !seen.contains(hit.domain) {
        chosen.push(hit.id);
        seen.push(hit.domain);
    }
}
for hit in hits {
    if chosen.len() < 5 && !chosen.contains(hit.id) { chosen.push(hit.id); }
}
chosen
