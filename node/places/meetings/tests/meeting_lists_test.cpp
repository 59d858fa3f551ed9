// The meeting screens' list rules, each over a table of lists.
#include "kova/place_meetings/meeting_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/node_host/host_effects.h"
#include "kova/testkit/text.h"

namespace kova::place_meetings {
namespace meeting_lists_test {

namespace c = kova::contracts;
namespace lists_cm = kova::contracts::communications_meetings;
using meetings::ProposedTask;

// Dereferences the parse result unchecked, so numbered_uuid must yield a canonical id for each
// number used here. The consent test also needs equal numbers to give equal ids.
c::Uuid lists_uuid(std::uint8_t n) { return *c::Uuid::parse_canonical(testkit::numbered_uuid(n)); }

// DisplayName::try_new is dereferenced unchecked, so the name has to be one it accepts; the
// longest passed here has 200 characters.
lists_cm::PersonRecordProjection lists_person(std::uint8_t n, std::string name) {
  return {.person_id = c::PersonId(lists_uuid(n)),
          .display_name = *lists_cm::DisplayName::try_new(std::move(name)),
          .created_at = {}};
}

// A name of `length` characters, each two bytes in UTF-8, marked by `n`.
std::string lists_long_name(std::size_t length, std::uint8_t n) {
  // The digits of `n` count towards `length`, so `length` must be no less than their number. For n
  // = 100 and length 200 the name is "100" and 197 letters: 200 characters in 397 bytes, which
  // keeps a count of bytes from passing for a count of characters.
  std::string name = std::to_string(n);
  while (base::utf8::count(name) < length) name += "я";
  return name;
}

TEST(MeetingParticipantLists, IdsAndNamesFollowTheParticipantsOrder) {
  struct Case {
    std::size_t people;
    std::size_t name_length;
  };
  for (const Case& table : {Case{0, 1}, Case{1, 1}, Case{3, 12}, Case{100, 200}}) {
    std::vector<lists_cm::PersonRecordProjection> people;
    // Numbered downwards, so the order cannot come from sorting the ids.
    for (std::size_t index = 0; index < table.people; ++index) {
      // Runs from table.people down to 1, so 100 people get the numbers 100 to 1. The count must
      // stay within 255, or the cast would wrap and ids would repeat.
      const auto n = static_cast<std::uint8_t>(table.people - index);
      people.push_back(lists_person(n, lists_long_name(table.name_length, n)));
    }
    const std::vector<c::Uuid> ids = participant_ids(people);
    // These views point into the display names held by `people`, so `people` must outlive them and
    // must not be changed while they are in use.
    const std::vector<std::string_view> names = participant_names(people);
    ASSERT_EQ(ids.size(), table.people);
    ASSERT_EQ(names.size(), table.people);
    for (std::size_t index = 0; index < table.people; ++index) {
      EXPECT_EQ(ids[index], people[index].person_id.uuid()) << index;
      EXPECT_EQ(names[index], people[index].display_name.str()) << index;
      EXPECT_EQ(base::utf8::count(names[index]), table.name_length) << index;
      // Borrowed, not copied.
      EXPECT_EQ(names[index].data(), people[index].display_name.str().data()) << index;
    }
  }
}

TEST(MeetingActionItems, OnlyTheMarkedItemsAreSelectedInOrder) {
  struct Case {
    std::vector<ProposedTask> items;
    std::vector<std::string> chosen;
  };
  // Only the mark decides: two marked items with equal titles are both returned, and a marked item
  // with an empty title is returned too. Titles are judged later, by converted_action_items, which
  // refuses an empty one.
  const std::vector<Case> table{
      {{}, {}},
      {{{.title = "а", .selected = false}}, {}},
      {{{.title = "а", .selected = true}, {.title = "б", .selected = false},
        {.title = "в", .selected = true}},
       {"а", "в"}},
      {{{.title = "а", .selected = true}, {.title = "а", .selected = true}}, {"а", "а"}},
      {{{.title = "", .selected = true}, {.title = " не задача ", .selected = false}}, {""}},
  };
  for (std::size_t row = 0; row < table.size(); ++row) {
    const std::vector<std::string_view> chosen = selected_action_items(table[row].items);
    EXPECT_EQ(std::vector<std::string>(chosen.begin(), chosen.end()), table[row].chosen) << row;
  }
}

// The conversion keeps the texts' order and names each request after the
// protocol and its text; the first text that is no task title ends it.
TEST(MeetingActionItems, ConversionStopsAtTheFirstFailure) {
  // The timestamp is 2026-03-01 23:30:15.250 UTC. So close to midnight, a day taken in a zone an
  // hour ahead of UTC would be 2026-03-02, so the day_id expected below pins the UTC day.
  const SavedProtocol protocol{.id = lists_uuid(0x51),
                               .saved_at = *c::Timestamp::from_unix_millis(1772407815250)};
  const std::vector<std::string_view> good{"позвонить Анне", "отправить счёт"};
  const auto drafts = converted_action_items(protocol, good);
  ASSERT_TRUE(drafts.has_value());
  ASSERT_EQ(drafts->size(), 2U);
  for (std::size_t index = 0; index < good.size(); ++index) {
    EXPECT_EQ((*drafts)[index].title, good[index]);
    // The id depends on nothing but the protocol id and the text, so converting the same saved
    // protocol again gives each task the same intent id.
    EXPECT_EQ((*drafts)[index].intent_id,
              node_host::host_effects::derived_id(protocol.id, good[index]).to_string());
    EXPECT_EQ((*drafts)[index].day_id, "2026-03-01");
  }
  const std::string too_long(301, 'a');
  // The refused text stands in the middle, at the start and at the end of its list. Good texts
  // before it do not yield a partial result: the whole call answers Refused.
  for (const std::vector<std::string_view>& bad :
       {std::vector<std::string_view>{"позвонить", " с пробелом", "ещё"},
        std::vector<std::string_view>{"", "позвонить"},
        std::vector<std::string_view>{"позвонить", "ещё", too_long}}) {
    EXPECT_EQ(converted_action_items(protocol, bad).error(), node_host::JobError::Refused)
        << bad.size();
  }
  // No texts is a success with no drafts, not a refusal.
  EXPECT_TRUE(converted_action_items(protocol, {})->empty());
}

// Every consent of the same participant and scope goes, whatever its
// decision or revision; the others stay in their order.
TEST(MeetingConsentLists, TheSameParticipantAndScopeIsRemovedWhole) {
  using Scope = lists_cm::MeetingConsentScope;
  using Decision = lists_cm::MeetingConsentDecision;
  // The attestation id is built from person and sequence but not from scope: consent(1, ..., 1)
  // gives 100 + 10 + 1 = 111 for any scope. The sum has to stay within 255 to fit the cast.
  const auto consent = [](std::uint8_t person, Scope scope, Decision decision,
                          std::uint64_t sequence) {
    return lists_cm::MeetingConsentProjection{
        .attestation_id = c::ConsentAttestationId(lists_uuid(
            static_cast<std::uint8_t>(100 + person * 10 + sequence))),
        .session_id = c::MeetingSessionId(lists_uuid(0x70)),
        .participant_person_id = c::PersonId(lists_uuid(person)),
        .scope = scope,
        .decision = decision,
        .sequence = sequence,
        .attested_at = {}};
  };
  // Person 1 has two AudioCapture consents, at indexes 0 and 3, that differ in decision and
  // sequence, so a removal that stops at the first match would be noticed.
  const std::vector<lists_cm::MeetingConsentProjection> held{
      consent(1, Scope::AudioCapture, Decision::Granted, 1),
      consent(1, Scope::Transcription, Decision::Granted, 1),
      consent(2, Scope::AudioCapture, Decision::Granted, 1),
      consent(1, Scope::AudioCapture, Decision::Revoked, 5),
      consent(2, Scope::AutomatedNotes, Decision::Declined, 2),
  };
  struct Case {
    lists_cm::MeetingConsentProjection added;
    // Indexes into `held` of the consents that must remain.
    std::vector<std::size_t> kept;
  };
  // The first row removes indexes 0 and 3, though the added sequence 3 lies between their 1 and 5.
  // In the second, the added consent has attestation number 100 + 20 + 2 = 122, the same as index
  // 4, which stays because its scope differs. In the last two rows no held consent matches both
  // participant and scope, so nothing goes.
  const std::vector<Case> table{
      {consent(1, Scope::AudioCapture, Decision::Granted, 3), {1, 2, 4}},
      {consent(2, Scope::AudioCapture, Decision::Revoked, 2), {0, 1, 3, 4}},
      {consent(2, Scope::Transcription, Decision::Granted, 1), {0, 1, 2, 3, 4}},
      {consent(3, Scope::AudioCapture, Decision::Granted, 1), {0, 1, 2, 3, 4}},
  };
  for (std::size_t row = 0; row < table.size(); ++row) {
    // without_same_consent edits the vector in place, so each row starts from a fresh copy of
    // `held`.
    std::vector<lists_cm::MeetingConsentProjection> consents = held;
    without_same_consent(consents, table[row].added);
    std::vector<lists_cm::MeetingConsentProjection> expected;
    for (const std::size_t index : table[row].kept) expected.push_back(held[index]);
    EXPECT_EQ(consents, expected) << row;
    // Appending the new one leaves one consent for its participant and scope.
    consents.push_back(table[row].added);
    // The second call removes just the consent appended above, which brings the list back to
    // `expected`.
    without_same_consent(consents, table[row].added);
    EXPECT_EQ(consents, expected) << row;
  }
}

}  // namespace meeting_lists_test
}  // namespace kova::place_meetings
