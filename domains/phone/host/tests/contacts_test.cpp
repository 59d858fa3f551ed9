// The phone's address book: slices assembled per grant, grants that do not
// hold, the eighth and ninth sendings, the limits, and the value helpers.
#include "kova/phone_host/contacts.h"

#include <gtest/gtest.h>

#include <map>

namespace kova::phone_host {
namespace {

using phone_sip::ContactEntry;
using phone_sip::ContactsBody;

// Grant texts "00000000-0000-4000-8000-00000000000N".
std::string contacts_grant(int n) {
  // Zeros fill the last group to twelve characters: 7 gets eleven of them and 12 gets ten, so the
  // text keeps the length of a UUID.
  std::string tail = std::to_string(n);
  return "00000000-0000-4000-8000-" + std::string(12 - tail.size(), '0') + tail;
}

ContactsBody contacts_slice(int grant, std::uint32_t seq, std::uint32_t of,
                            std::vector<std::string> names) {
  ContactsBody body;
  body.grant = contacts_grant(grant);
  body.seq = seq;
  body.of = of;
  // Only the name is set; the phones, the e-mails and the birthday stay empty, which is enough for
  // tests that compare names.
  for (auto& n : names) body.contacts.push_back(ContactEntry{n, {}, {}, std::nullopt});
  return body;
}

struct ContactsBench {
  std::map<std::string, GrantStanding> grants;
  // The callback reads the map at the time of each question, so a test can change a grant's
  // standing between two slices. It holds this, so a bench must stay where it was built.
  PhoneContactStore store{[this](std::string_view g) {
    auto it = grants.find(std::string(g));
    return it == grants.end() ? GrantStanding::Missing : it->second;
  }};
  ContactsBench() {
    // Grants 1 to 12 are active, which covers the nine sendings used below; a number outside the
    // range, such as 99, is answered Missing.
    for (int i = 1; i <= 12; ++i) grants[contacts_grant(i)] = GrantStanding::Active;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : store.contacts()) out.push_back(c.name);
    // Sorted, so that the checks compare what the book holds and not the order in which the store
    // keeps it.
    std::sort(out.begin(), out.end());
    return out;
  }
};

using Names = std::vector<std::string>;

TEST(PhoneContacts, SlicesAssembleIntoTheBook) {
  ContactsBench b;
  EXPECT_EQ(b.store.accept(contacts_slice(1, 1, 1, {"Аня"})), ContactsOutcome::Received);
  EXPECT_EQ(b.names(), Names{"Аня"});
  // The slices of grant 2 come as 1, 3, 3 again, then 2. The book changes only when the last gap
  // is filled, and until then the earlier sending stays in it.
  EXPECT_EQ(b.store.accept(contacts_slice(2, 1, 3, {"a"})), ContactsOutcome::Received);
  EXPECT_EQ(b.store.accept(contacts_slice(2, 3, 3, {"c"})), ContactsOutcome::Received);
  EXPECT_EQ(b.names(), Names{"Аня"});  // not complete yet
  EXPECT_EQ(b.store.accept(contacts_slice(2, 3, 3, {"c2"})), ContactsOutcome::Received);
  EXPECT_EQ(b.store.accept(contacts_slice(2, 2, 3, {"b"})), ContactsOutcome::Received);
  EXPECT_EQ(b.names(), (Names{"a", "b", "c2"}));  // the repeated slice replaced the first copy
  // A completed sending no longer counts as pending.
  EXPECT_EQ(b.store.pending_sendings(), 0U);
}

TEST(PhoneContacts, RefusalsLeaveTheBookAlone) {
  ContactsBench b;
  ASSERT_EQ(b.store.accept(contacts_slice(1, 1, 1, {"kept"})), ContactsOutcome::Received);
  b.grants[contacts_grant(2)] = GrantStanding::Expired;
  b.grants[contacts_grant(3)] = GrantStanding::Withdrawn;
  ContactsBody no_uuid = contacts_slice(1, 1, 1, {"x"});
  no_uuid.grant = "not-a-grant";
  ContactsBody blank = no_uuid;
  blank.grant = "   ";
  ContactsBody too_many = contacts_slice(1, 1, 1, {});
  // 201 contacts in one slice is one more than the 200 that the limits test below gets accepted.
  too_many.contacts.resize(201, ContactEntry{"x", {}, {}, std::nullopt});
  ContactsBody seq_past_of = contacts_slice(1, 3, 2, {"x"});
  ContactsBody null_with_contacts = contacts_slice(1, 1, 1, {"x"});
  // A body without a grant is the form of a withdrawal. Here it also carries a contact, so it has
  // to be rejected and must not empty the book.
  null_with_contacts.grant.reset();
  const ContactsBody refused[] = {contacts_slice(2, 1, 1, {"x"}),
                                  contacts_slice(3, 1, 1, {"x"}),
                                  contacts_slice(99, 1, 1, {"x"}),
                                  no_uuid,
                                  blank,
                                  too_many,
                                  seq_past_of,
                                  null_with_contacts};
  // The book is compared after each body, so a refusal that cleared or replaced it would show at
  // the body that caused it.
  for (const ContactsBody& body : refused) {
    EXPECT_EQ(b.store.accept(body), ContactsOutcome::Rejected);
    EXPECT_EQ(b.names(), Names{"kept"});
  }
  // A sending whose grant expires midway loses its remaining slices.
  ASSERT_EQ(b.store.accept(contacts_slice(4, 1, 2, {"p"})), ContactsOutcome::Received);
  // The standing is asked again for the second slice: grant 4 was active for slice 1 of 2, and
  // that earlier answer does not carry the rest through.
  b.grants[contacts_grant(4)] = GrantStanding::Expired;
  EXPECT_EQ(b.store.accept(contacts_slice(4, 2, 2, {"q"})), ContactsOutcome::Rejected);
  EXPECT_EQ(b.names(), Names{"kept"});
}

TEST(PhoneContacts, WithdrawalEmptiesTheBookAndEveryPendingSending) {
  ContactsBench b;
  ASSERT_EQ(b.store.accept(contacts_slice(1, 1, 1, {"a"})), ContactsOutcome::Received);
  ASSERT_EQ(b.store.accept(contacts_slice(2, 1, 2, {"b"})), ContactsOutcome::Received);
  // A default body has no grant and no contacts, which is a withdrawal. At this point one sending
  // is complete and grant 2 still waits for its second slice, so both kinds of state have to go.
  ContactsBody withdrawal;
  EXPECT_EQ(b.store.accept(withdrawal), ContactsOutcome::Revoked);
  EXPECT_TRUE(b.names().empty());
  EXPECT_EQ(b.store.pending_sendings(), 0U);
}

TEST(PhoneContacts, TheNinthSendingPushesTheOldestOut) {
  ContactsBench b;
  // Each grant sends slice 1 of 2, so none completes and all nine compete for the pending places.
  for (int g = 1; g <= 9; ++g) {
    ASSERT_EQ(b.store.accept(contacts_slice(g, 1, 2, {"first-" + std::to_string(g)})),
              ContactsOutcome::Received);
  }
  EXPECT_EQ(b.store.pending_sendings(), 8U);
  // The first sending starts over: its second slice alone does not complete it.
  EXPECT_EQ(b.store.accept(contacts_slice(1, 2, 2, {"second-1"})), ContactsOutcome::Received);
  EXPECT_TRUE(b.names().empty());
  // The ninth is whole with its second slice.
  EXPECT_EQ(b.store.accept(contacts_slice(9, 2, 2, {"second-9"})), ContactsOutcome::Received);
  // Both halves of grant 9 are present, so the ninth sending was stored and not turned away when
  // the places were full.
  EXPECT_EQ(b.names(), (Names{"first-9", "second-9"}));
}

TEST(PhoneContacts, TheBookHoldsEightHundredAndEachContactIsBounded) {
  ContactsBench b;
  // Five slices of 200 offer 1000 contacts. Each slice is accepted, yet the finished book holds
  // 800.
  for (std::uint32_t seq = 1; seq <= 5; ++seq) {
    ContactsBody body = contacts_slice(1, seq, 5, {});
    body.contacts.resize(200, ContactEntry{"n", {}, {}, std::nullopt});
    ASSERT_EQ(b.store.accept(body), ContactsOutcome::Received);
  }
  EXPECT_EQ(b.store.contacts().size(), 800U);

  // A whole sending under another grant replaces the 800 entries, which is why the contact read at
  // index 0 below is this one.
  ContactsBody one = contacts_slice(2, 1, 1, {});
  std::string long_name;
  // The letter takes two bytes in UTF-8, so the name is 240 bytes long and is cut to 200 without
  // splitting a character.
  for (int i = 0; i < 120; ++i) long_name += "я";
  one.contacts.push_back(ContactEntry{
      long_name, {" 1 ", "2", "3", "4", "5", std::string(40, '9')}, {"a@b"}, "  12-31  "});
  ASSERT_EQ(b.store.accept(one), ContactsOutcome::Received);
  const PhoneContact c = b.store.contacts().at(0);
  EXPECT_EQ(c.name.size(), 200U);  // 100 two-byte characters
  // Six numbers were given; the first four are kept, and the blanks around the first are trimmed.
  EXPECT_EQ(c.phones, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(c.bday, "12-31");
}

TEST(PhoneContacts, ValueHelpers) {
  // With a limit of 4 the last two values are dropped, and the fourth is cut from 40 characters to
  // 32.
  const std::vector<std::string> six = {" a ", "b", "c", std::string(40, 'd'), "e", "f"};
  EXPECT_EQ(contact_values(six, 4),
            (std::vector<std::string>{"a", "b", "c", std::string(32, 'd')}));
}

}  // namespace
}  // namespace kova::phone_host
