/*
 * Tests the person rules that need no database: planning a creation or an import, validating and
 * collecting lists of person ids, and choosing what an import from sync should write. Ids are
 * built from small numbers, with 0 standing for the nil id, so the tables can spoil one input at a
 * time. The planning table drives creation and import with the same inputs, because both must
 * accept or refuse them alike.
 */
#include "kova/people/people.h"

#include <gtest/gtest.h>

#include <vector>

#include "kova/testkit/text.h"

namespace kova::people {
namespace people_test {

namespace c = kova::contracts;

c::Uuid uuid(std::uint8_t n) {
  // Zero is handled apart so that a case table can ask for a nil id.
  return n == 0 ? c::Uuid{} : *c::Uuid::parse_canonical(testkit::numbered_uuid(n));
}
c::PersonId person(std::uint8_t n) {
  return c::PersonId(uuid(n));
}
c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  // Seconds are absolute here, counted from the Unix epoch.
  return *c::Timestamp::from_parts(seconds, nanos);
}
// 2025-03-01T12:00:00Z plus `nanos`.
core::PlanningContext context(std::uint32_t nanos = 0, std::uint8_t operation = 1,
                              std::uint8_t plan = 2) {
  // The defaults give a context that plans successfully; a test overrides just the part it wants
  // to spoil.
  return core::PlanningContext{.domain = core::CommunicationsMeetingsContext{},
                               .operation_id = uuid(operation),
                               .plan_id = uuid(plan),
                               .planned_at = at(1'740'830'400, nanos)};
}
cm::DisplayName name(std::string_view text) {
  return *cm::DisplayName::try_new(std::string(text));
}
cm::PersonRecordProjection anna(std::uint8_t id = 9) {
  // 2025-03-01T09:30:00Z
  return cm::PersonRecordProjection{
      .person_id = person(id), .display_name = name("Анна"), .created_at = at(1'740'821'400)};
}

TEST(PersonPlanning, CreationAndImportCarryTheCatalogueFactsAndRefuseNilsAndSubMilliseconds) {
  struct Case {
    const char* name;
    // Ids as numbers for `uuid`, where 0 makes a nil one.
    std::uint8_t new_person, intent, operation, plan;
    std::uint32_t nanos;
    bool planned;
  };
  // Every refused row has one fault. 123'000'000 ns is a whole 123 ms and passes, while
  // 123'400'000 ns is 123.4 ms and is refused for its sub-millisecond part.
  const Case cases[] = {
      {"all set, 12:00:00.123", 5, 6, 1, 2, 123'000'000, true},
      {"12:00:00.1234", 5, 6, 1, 2, 123'400'000, false},
      {"nil new person", 0, 6, 1, 2, 0, false},
      {"nil intent", 5, 0, 1, 2, 0, false},
      {"nil operation", 5, 6, 0, 2, 0, false},
      {"nil plan", 5, 6, 1, 0, 0, false},
  };
  for (const Case& k : cases) {
    const auto planned = plan(
        cm::CreatePersonRecordIntent{.intent_id = uuid(k.intent), .display_name = name("Анна")},
        person(k.new_person), context(k.nanos, k.operation, k.plan));
    // ASSERT, because the branch below reads the value or the error according to this answer.
    ASSERT_EQ(planned.has_value(), k.planned) << k.name;
    if (planned) {
      EXPECT_EQ(planned->capability, c::Capability::PersonRecordCreate);
      EXPECT_EQ(planned->risk, c::RiskClass::LocalReversible);
      // Creation needs confirmation and import doesn't, though both carry the same risk class.
      EXPECT_EQ(planned->confirmation, c::ConfirmationRequirement::Required);
      // The single row that plans successfully uses person 5, so the number can be written out.
      EXPECT_EQ(planned->person_id, person(5));
      EXPECT_EQ(planned->display_name.str(), "Анна");
      EXPECT_EQ(planned->planned_at, context(k.nanos).planned_at);
    } else {
      EXPECT_EQ(planned.error(), types::CoreError::plan_invariant()) << k.name;
    }
    // The import has no new id: its person's own id stands in for it.
    const auto imported =
        import::plan_import(cm::ImportPersonRecordIntent{.intent_id = uuid(k.intent),
                                                         .expected_operation_id = std::nullopt,
                                                         .person = anna(k.new_person)},
                            context(k.nanos, k.operation, k.plan));
    ASSERT_EQ(imported.has_value(), k.planned) << k.name;
    if (imported) {
      EXPECT_EQ(imported->capability, c::Capability::PersonRecordImport);
      EXPECT_EQ(imported->risk, c::RiskClass::LocalReversible);
      EXPECT_EQ(imported->confirmation, c::ConfirmationRequirement::NotRequired);
      EXPECT_EQ(imported->expected_operation_id, std::nullopt);
    }
  }
  // The table leaves the expected operation empty; this plan shows that a given one is carried
  // through unchanged.
  const auto expected = import::plan_import(
      cm::ImportPersonRecordIntent{
          .intent_id = uuid(6), .expected_operation_id = uuid(40), .person = anna()},
      context());
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(expected->expected_operation_id, uuid(40));
  EXPECT_EQ(expected->person, anna());
}

TEST(PersonLists, ValidPeopleCountsDistinctNonNilIdsUpToAHundred) {
  // Builds consecutive, hence distinct, ids. `first + count - 1` must stay within 255, or the cast
  // wraps round to the nil id.
  const auto run = [](std::uint8_t first, std::size_t count) {
    std::vector<c::PersonId> ids;
    for (std::size_t i = 0; i < count; ++i)
      ids.push_back(person(static_cast<std::uint8_t>(first + i)));
    return ids;
  };
  EXPECT_FALSE(valid_people({}));
  EXPECT_TRUE(valid_people(run(1, 1)));
  EXPECT_TRUE(valid_people(run(1, 100)));
  // With all ids distinct and none nil, the count of 101 is the sole reason for refusal.
  EXPECT_FALSE(valid_people(run(1, 101)));
  std::vector<c::PersonId> with_nil = run(1, 3);
  with_nil[1] = c::PersonId{};
  EXPECT_FALSE(valid_people(with_nil));
  // A repeated id, wherever the two stand.
  for (std::size_t first = 0; first < 4; ++first) {
    // Goes through all ten pairs of positions among five ids, so a check that compares neighbours
    // alone would fail.
    for (std::size_t second = first + 1; second < 5; ++second) {
      std::vector<c::PersonId> ids = run(1, 5);
      ids[second] = ids[first];
      EXPECT_FALSE(valid_people(ids)) << first << " " << second;
      // One of the five ids is overwritten by another, which leaves four distinct ones.
      EXPECT_EQ(collect_person_id_set(ids).size(), 4u);
    }
  }
  // Byte order, first byte most significant.
  const std::vector<c::PersonId> unordered = {person(3), person(1), person(2), person(1)};
  const auto set = collect_person_id_set(unordered);
  EXPECT_EQ(std::vector<c::PersonId>(set.begin(), set.end()),
            (std::vector<c::PersonId>{person(1), person(2), person(3)}));
}

TEST(PersonImport, ChoosesTheValueAndTheExpectedOperationAndWritesSortedCompactText) {
  const cm::PersonRecordProjection received = anna();
  // Same person and creation time as `received`, with another name, so the name tells which of the
  // two was chosen.
  cm::PersonRecordProjection stored = anna();
  stored.display_name = name("Анна Петрова");
  const PersonRecord local{.person = stored, .operation_id = uuid(50)};

  // The given id is 8 while the person's own is 9, and the mismatch yields no import.
  EXPECT_EQ(sync::prepare_import(uuid(8), received, std::nullopt, false, uuid(7)), std::nullopt);
  cm::PersonRecordProjection nil = received;
  nil.person_id = c::PersonId{};
  // Here the two ids agree, but both are nil, and that is refused as well.
  EXPECT_EQ(sync::prepare_import(c::Uuid{}, nil, std::nullopt, false, uuid(7)), std::nullopt);

  // With nothing stored locally the received person is taken even though the flag is true, and no
  // operation is expected.
  const auto fresh = sync::prepare_import(uuid(9), received, std::nullopt, true, uuid(7));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->intent.intent_id, uuid(7));
  EXPECT_EQ(fresh->intent.person, received);
  EXPECT_EQ(fresh->intent.expected_operation_id, std::nullopt);
  // The text is compared whole: keys in alphabetical order, no spaces, Cyrillic unescaped.
  EXPECT_EQ(fresh->text,
            "{\"createdAt\":\"2025-03-01T09:30:00Z\",\"displayName\":\"Анна\","
            "\"personId\":\"" +
                testkit::numbered_uuid(9) + "\"}");

  // With the flag false the received person replaces the local one, and the expected operation is
  // the one that wrote the local row.
  const auto after_ours = sync::prepare_import(uuid(9), received, local, false, uuid(7));
  ASSERT_TRUE(after_ours.has_value());
  EXPECT_EQ(after_ours->intent.person, received);
  EXPECT_EQ(after_ours->intent.expected_operation_id, uuid(50));

  // The same inputs with the flag true keep the stored person. The expected operation is still the
  // local row's, so the import can pass the storage's compare-and-set.
  const auto concurrent = sync::prepare_import(uuid(9), received, local, true, uuid(7));
  ASSERT_TRUE(concurrent.has_value());
  EXPECT_EQ(concurrent->intent.person, stored);
  EXPECT_EQ(concurrent->intent.expected_operation_id, uuid(50));
  // The text has to describe the chosen person, not the received one.
  EXPECT_NE(concurrent->text.find("Анна Петрова"), std::string::npos);

  cm::PersonRecordProjection fraction = anna();
  fraction.created_at = at(1'740'821'400, 250'000'000);
  // The first 40 bytes end right after the comma that follows the creation time. The fraction is
  // written with three digits, where a whole second has none.
  EXPECT_EQ(
      sync::prepare_import(uuid(9), fraction, std::nullopt, false, uuid(7))->text.substr(0, 40),
      "{\"createdAt\":\"2025-03-01T09:30:00.250Z\",");
}

}  // namespace people_test
}  // namespace kova::people
