/*
 * Takes in the address book a phone sends in numbered slices and keeps the last complete copy. A
 * message with an active grant has its entries cut to size, and its slices gather in pending_
 * until the sending is complete; only then is held_ replaced, as a whole. A message without a
 * grant clears both lists. One mutex guards both, and it is taken after the checks and the
 * copying.
 */
#include "kova/phone_host/contacts.h"

#include <algorithm>
#include <iterator>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::phone_host {
namespace {

std::string contacts_cut(std::string_view text, std::size_t chars) {
  return std::string(base::utf8::first_chars(text, chars));
}

PhoneContact contacts_bound(const phone_sip::ContactEntry& entry) {
  PhoneContact c;
  c.name = contacts_cut(entry.name, 100);
  c.phones = contact_values(entry.phones, 4);
  c.emails = contact_values(entry.emails, 4);
  if (entry.bday) {
    std::string bday = contacts_cut(base::unicode::trim(*entry.bday), 32);
    if (!bday.empty()) c.bday = std::move(bday);
  }
  return c;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

ContactsOutcome PhoneContactStore::accept(const phone_sip::ContactsBody& body) {
  if (!body.grant) {
    // A revocation that still carries contacts contradicts itself, so it is turned down and leaves
    // both lists as they were.
    if (!body.contacts.empty()) return ContactsOutcome::Rejected;
    std::lock_guard lock(mutex_);
    held_.clear();
    pending_.clear();
    return ContactsOutcome::Revoked;
  }
  const std::string grant(base::unicode::trim(*body.grant));
  if (grant.empty() || !is_uuid_text(grant)) return ContactsOutcome::Rejected;
  if (!lookup_ || lookup_(grant) != GrantStanding::Active) return ContactsOutcome::Rejected;
  if (body.of < 1 || body.of > kSlicesPerSending || body.seq < 1 || body.seq > body.of ||
      body.contacts.size() > kSliceContacts) {
    return ContactsOutcome::Rejected;
  }
  std::vector<PhoneContact> slice;
  slice.reserve(body.contacts.size());
  for (const auto& entry : body.contacts) slice.push_back(contacts_bound(entry));

  std::lock_guard lock(mutex_);
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [&](const Assembly& a) { return a.grant == grant; });
  // Slices counted against another total don't belong together: with slice 1 of 3 held, a slice of
  // 2 under the same grant starts afresh.
  if (it != pending_.end() && it->of != body.of && !it->slices.empty()) {
    pending_.erase(it);
    it = pending_.end();
  }
  if (it == pending_.end()) {
    if (pending_.size() >= kPendingSendings) pending_.pop_front();
    pending_.push_back(Assembly{grant, body.of, {}});
    it = std::prev(pending_.end());
  }
  it->of = body.of;
  // A repeated seq overwrites its slice, so with seq within 1..of the size reaches of only when no
  // number is missing.
  it->slices[body.seq] = std::move(slice);
  if (it->slices.size() == body.of) {
    std::vector<PhoneContact> book;
    for (auto& [seq, contacts] : it->slices) {
      for (auto& c : contacts) {
        // Leaves the inner loop only; later slices then stop at their first entry.
        if (book.size() >= kHeldContacts) break;
        book.push_back(std::move(c));
      }
    }
    held_ = std::move(book);
    pending_.erase(it);
  }
  return ContactsOutcome::Received;
}

std::vector<PhoneContact> PhoneContactStore::contacts() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t PhoneContactStore::pending_sendings() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

// The limit counts input values, so a blank one still takes a place, as an empty string.
std::vector<std::string> contact_values(const std::vector<std::string>& values, std::size_t limit) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < values.size() && i < limit; ++i) {
    out.push_back(contacts_cut(base::unicode::trim(values[i]), 32));
  }
  return out;
}

}  // namespace kova::phone_host
