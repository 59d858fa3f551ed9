// Web source selection through its fixed script.
#include "kova/skills/web_sources.h"

#include <algorithm>
#include <cstdint>

#include "kova/skills/script.h"

namespace kova::skills::web_sources {

namespace {

// Chooses which search hits to keep by running one fixed script over their hosts. Each host
// becomes a map with its position as id and its text as domain, and the array of these is the one
// constant the script sees, hits. The script takes up to five hits of distinct domains in order,
// then tops up with the remaining ones, so hosts a, a, b give 0, 2, 1. Oversized input, a failed
// compile or run, and an answer that breaks the checks all give an empty list.
constexpr char kScriptText[] =
    "// Prefer independent domains, then fill unused slots in search order.\n"
    "// IDs and domains are inert metadata; no URLs, content or I/O are available.\n"
    "let chosen = [];\n"
    "let seen = [];\n"
    "for hit in hits {\n"
    "    if chosen.len() < 5 && !seen.contains(hit.domain) {\n"
    "        chosen.push(hit.id);\n"
    "        seen.push(hit.domain);\n"
    "    }\n"
    "}\n"
    "for hit in hits {\n"
    "    if chosen.len() < 5 && !chosen.contains(hit.id) { chosen.push(hit.id); }\n"
    "}\n"
    "chosen\n";
static_assert(sizeof kScriptText - 1 == 427);

constexpr std::size_t kMaxResults = 10;
constexpr std::size_t kMaxHostBytes = 253;
constexpr std::size_t kMaxChosen = 5;

}  // namespace

const std::string_view kSelectionScript(kScriptText, sizeof kScriptText - 1);

std::vector<std::size_t> select(std::span<const std::string> hosts) {
  if (hosts.size() > kMaxResults) return {};
  if (std::ranges::any_of(hosts, [](const std::string& h) { return h.size() > kMaxHostBytes; })) {
    return {};
  }
  script::Engine engine(script::kSelectionLimits);
  script::Elements hits;
  hits.reserve(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    script::Value hit{script::Entries()};
    hit.set("id", script::Value(static_cast<std::int64_t>(i)));
    hit.set("domain", script::Value(hosts[i]));
    hits.push_back(std::move(hit));
  }
  const script::Constant scope[] = {{"hits", script::Value(std::move(hits))}};
  auto program = engine.compile(kSelectionScript);
  if (!program) return {};
  auto answer = engine.run(*program, scope);
  if (!answer || !answer->is(script::Type::Array)) return {};
  std::vector<std::size_t> chosen;
  for (const script::Value& element : answer->as_array()) {
    if (!element.is(script::Type::Int) || element.as_int() < 0) return {};
    const auto position = static_cast<std::size_t>(element.as_int());
    // A position must name a host and appear once, and a sixth one voids the whole answer rather
    // than being cut off.
    if (position >= hosts.size() || std::ranges::find(chosen, position) != chosen.end() ||
        chosen.size() == kMaxChosen) {
      return {};
    }
    chosen.push_back(position);
  }
  return chosen;
}

}  // namespace kova::skills::web_sources
