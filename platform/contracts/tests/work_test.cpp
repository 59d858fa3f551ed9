// Work values: validity checks, the plan binding and the matching rules.
#include "kova/contracts/work.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/json/work.h"
#include "kova/contracts/validation.h"

namespace kova::contracts::work {
namespace {

// The result is n * unit.size() bytes long, so repeat("aB", 32) yields 64 characters, not 32.
// Limits in the cases below are measured on that total.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The two ids differ in the last digit only, so a mismatch between them is a near miss. kA also
// serves as work, operation and link id at once, which means equal ids in different roles are
// normal in these cases.
const Uuid kA = Uuid::parse_canonical("11111111-2222-4333-8444-555555555555").value();
const Uuid kB = Uuid::parse_canonical("11111111-2222-4333-8444-555555555556").value();

// Unwraps the result without checking it, so the argument has to satisfy the text rule: not blank,
// no NUL byte, at most 16384 bytes. Tighter limits belong to the field that holds the text, which
// is why a 5000-byte description can be built here and is rejected only by Work::valid().
WorkText text(std::string value) {
  return *WorkText::try_new(std::move(value));
}

Criterion owner_criterion(std::uint16_t id) {
  return Criterion{id, text("done"), CriterionVerification{OwnerVerifies{}}};
}

// The operation id is part of the criterion, and a proof is accepted only when it names the same
// one: criterion 2 of base_work() wants kA, so operation_proof(2, kB) makes the work invalid.
Criterion operation_criterion(std::uint16_t id, const Uuid& operation) {
  return Criterion{id, text("checked"),
                   CriterionVerification{CriterionVerification::Operation{operation}}};
}

Assessment owner_proof(std::uint16_t id) {
  return Assessment{id, CriterionProof{CriterionProof::Owner{text("да")}}};
}

Assessment operation_proof(std::uint16_t id, const Uuid& operation) {
  return Assessment{id, CriterionProof{CriterionProof::Operation{operation}}};
}

// Picks the alternative by index because one payload type serves several of them: WithGoal sits at
// 0 and 1, WithReference at 2 and 3. Construction by type would be ambiguous for these. Reordering
// the alternatives of Change::v changes what every caller here builds.
template <std::size_t I, class... A>
Change change_at(A&&... args) {
  return Change{decltype(Change::v)(std::in_place_index<I>, std::forward<A>(args)...)};
}

// emplace needs its index at compile time, so the runtime kind goes through a switch. Any kind
// other than 2 or 3 yields alternative 0.
WorkRef ref(std::size_t kind, const Uuid& id) {
  WorkRef out;
  switch (kind) {
    case 2:
      out.v.emplace<2>(id);
      break;
    case 3:
      out.v.emplace<3>(id);
      break;
    default:
      out.v.emplace<0>(id);
      break;
  }
  return out;
}

// Stores the key unchecked, so a malformed link can be built and then handed to valid(). A
// 63-digit key is refused there and a 64-digit one passes, with mixed case such as "aB" allowed.
WorkRef coding(std::string key) {
  WorkRef out;
  out.v.emplace<WorkRef::kCoding>(std::move(key));
  return out;
}

// A valid starting point that the cases then alter. They rely on criterion 1 being verified by the
// owner, criterion 2 being tied to operation kA, and nothing being assessed yet.
Work base_work() {
  return Work{WorkId{kA},
              1,
              Goal{text("Выпустить релиз"),
                   std::nullopt,
                   {text("без даунтайма")},
                   {owner_criterion(1), operation_criterion(2, kA)}},
              WorkState::Active,
              {},
              {},
              false};
}

TEST(WorkValuesTest, TextRule) {
  struct Case {
    std::string input;
    bool ok;
  };
  // The 16384-byte limit is inclusive, and surrounding whitespace is fine as long as something
  // else remains. The NUL case passes an explicit length of 3, since a plain literal would end at
  // the NUL and become the valid text "a".
  const Case cases[] = {
      {" spaced\n", true},
      {repeat("x", 16384), true},
      {repeat("x", 16385), false},
      {"   ", false},
      {"", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    const auto made = WorkText::try_new(c.input);
    EXPECT_EQ(made.has_value(), c.ok) << c.input.size();
    if (!made) {
      EXPECT_EQ(display(made.error()), "work.text");
    }
  }
}

TEST(WorkValuesTest, WorkValid) {
  struct Case {
    std::string_view name;
    void (*change)(Work&);
    bool valid;
  };
  const Case cases[] = {
      {"base", [](Work&) {}, true},
      {"nil id", [](Work& w) { w.id = WorkId{}; }, false},
      {"revision 0", [](Work& w) { w.revision = 0; }, false},
      {"revision above safe", [](Work& w) { w.revision = kMaxSafeInteger + 1; }, false},
      {"revision safe max", [](Work& w) { w.revision = kMaxSafeInteger; }, true},
      {"no criteria", [](Work& w) { w.goal.criteria.clear(); }, false},
      {"33 criteria",
       [](Work& w) {
         // The ids 0 to 32 are all distinct, so the count is what makes this work invalid, not a
         // duplicate.
         w.goal.criteria.clear();
         for (std::uint16_t i = 0; i < 33; ++i) w.goal.criteria.push_back(owner_criterion(i));
       },
       false},
      {"32 criteria",
       [](Work& w) {
         // Clearing first drops the two base criteria, leaving exactly 32. The ids run from 0 to
         // 31, so this also shows that id 0 is acceptable.
         w.goal.criteria.clear();
         for (std::uint16_t i = 0; i < 32; ++i) w.goal.criteria.push_back(owner_criterion(i));
       },
       true},
      {"duplicate criterion ids",
       [](Work& w) {
         w.goal.criteria = {owner_criterion(1), owner_criterion(1)};
       },
       false},
      {"description 4000 bytes", [](Work& w) { w.goal.description = text(repeat("x", 4000)); },
       true},
      {"description 5000 bytes", [](Work& w) { w.goal.description = text(repeat("x", 5000)); },
       false},
      {"constraint 2049 bytes", [](Work& w) { w.goal.constraints = {text(repeat("x", 2049))}; },
       false},
      {"33 constraints", [](Work& w) { w.goal.constraints.assign(33, text("c")); }, false},
      {"criterion 2049 bytes",
       [](Work& w) { w.goal.criteria[0].description = text(repeat("x", 2049)); }, false},
      {"completed half assessed",
       [](Work& w) {
         // Completion requires a proof for each criterion, and criterion 2 has none here. The same
         // single proof is valid while the work is still active.
         w.state = WorkState::Completed;
         w.assessments = {owner_proof(1)};
       },
       false},
      {"active half assessed", [](Work& w) { w.assessments = {owner_proof(1)}; }, true},
      {"completed fully assessed",
       [](Work& w) {
         w.state = WorkState::Completed;
         w.assessments = {owner_proof(1), operation_proof(2, kA)};
       },
       true},
      {"owner proof on operation criterion", [](Work& w) { w.assessments = {owner_proof(2)}; },
       false},
      {"operation proof, other operation",
       [](Work& w) { w.assessments = {operation_proof(2, kB)}; }, false},
      {"operation proof on owner criterion",
       [](Work& w) { w.assessments = {operation_proof(1, kA)}; }, false},
      {"unknown criterion", [](Work& w) { w.assessments = {owner_proof(9)}; }, false},
      {"criterion assessed twice",
       [](Work& w) {
         // A third criterion keeps the two assessments below the number of criteria, so the
         // repeated id is what gets rejected.
         w.goal.criteria.push_back(owner_criterion(3));
         w.assessments = {owner_proof(1), owner_proof(1)};
       },
       false},
      {"more assessments than criteria",
       [](Work& w) {
         w.goal.criteria = {owner_criterion(1)};
         w.assessments = {owner_proof(1), owner_proof(1)};
       },
       false},
      {"two links to one task",
       [](Work& w) {
         // Links are unique by kind and id together: the same task twice is refused, while a task
         // and a note sharing kA, as in the next case, are two different links.
         w.links = {ref(2, kA), ref(2, kA)};
       },
       false},
      {"task and note with one id",
       [](Work& w) {
         w.links = {ref(2, kA), ref(3, kA)};
       },
       true},
      {"coding link 63 digits", [](Work& w) { w.links = {coding(repeat("a", 63))}; }, false},
      {"coding link 64 digits", [](Work& w) { w.links = {coding(repeat("aB", 32))}; }, true},
      {"65 links",
       [](Work& w) {
         // Each link gets its own id, with a last byte from 1 to 65. Starting at 1 avoids the nil
         // id, and distinct ids avoid the duplicate rule, so only the count is over the limit.
         for (int i = 0; i < 65; ++i) {
           Uuid::Bytes bytes{};
           bytes[15] = static_cast<std::uint8_t>(i + 1);
           w.links.push_back(ref(0, Uuid(bytes)));
         }
       },
       false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one alteration from leaking into the next.
    Work work = base_work();
    c.change(work);
    EXPECT_EQ(work.valid(), c.valid) << c.name;
  }
}

TEST(WorkValuesTest, ChangeAndEventValid) {
  Change link = change_at<2>(Change::WithReference{coding(repeat("a", 63))});
  EXPECT_FALSE(link.valid());
  // Replaces both the alternative and its key in the same object. Index 3 holds the same payload
  // type as index 2, now with a key of the full 64 digits.
  link.v.emplace<3>(Change::WithReference{coding(repeat("a", 64))});
  EXPECT_TRUE(link.valid());
  Goal empty_goal = base_work().goal;
  empty_goal.criteria.clear();
  EXPECT_FALSE(change_at<0>(Change::WithGoal{empty_goal}).valid());
  const Change revise = change_at<1>(Change::WithGoal{empty_goal});
  EXPECT_FALSE(revise.valid());
  EXPECT_TRUE(change_at<4>().valid());
  EXPECT_TRUE(change_at<0>(Change::WithGoal{base_work().goal}).valid());

  // Valid as it stands, although the user turn is empty and the timestamp is zero: neither is a
  // reason for rejection.
  const Event base{WorkId{kA},
                   1,
                   1,
                   repeat("f", 64),
                   *Timestamp::from_unix_millis(0),
                   EventKind{EventKind::UserTurn{""}}};
  struct Case {
    std::string_view name;
    void (*change)(Event&);
    bool valid;
  };
  const Case cases[] = {
      {"base", [](Event&) {}, true},
      {"sequence 0", [](Event& e) { e.sequence = 0; }, false},
      {"revision 0", [](Event& e) { e.work_revision = 0; }, false},
      {"nil work", [](Event& e) { e.work_id = WorkId{}; }, false},
      {"identity 63", [](Event& e) { e.identity = repeat("f", 63); }, false},
      {"identity not hex", [](Event& e) { e.identity = repeat("g", 64); }, false},
      {"correction empty decision",
       [](Event& e) {
         e.event.v = EventKind::Correction{"", "t"};
       },
       false},
      {"correction 128",
       [](Event& e) {
         // The first string may have 1 to 128 bytes. The second is empty here and the event is
         // still valid, so only the first is mandatory.
         e.event.v = EventKind::Correction{repeat("d", 128), ""};
       },
       true},
      {"correction 129",
       [](Event& e) {
         e.event.v = EventKind::Correction{repeat("d", 129), ""};
       },
       false},
      {"decision 32 sources",
       [](Event& e) {
         // All 32 sources are the same "s", so repeated sources are accepted and only their number
         // is limited.
         e.event.v = EventKind::Decision{"p", std::vector<std::string>(32, "s")};
       },
       true},
      {"decision 33 sources",
       [](Event& e) {
         e.event.v = EventKind::Decision{"p", std::vector<std::string>(33, "s")};
       },
       false},
      {"decision empty source",
       [](Event& e) {
         // The inner braces make a list of one empty string, not an empty list, so it is the
         // source itself that fails.
         e.event.v = EventKind::Decision{"p", {""}};
       },
       false},
      {"decision source 513",
       [](Event& e) {
         e.event.v = EventKind::Decision{"p", {repeat("s", 513)}};
       },
       false},
      {"decision empty proposal",
       [](Event& e) {
         e.event.v = EventKind::Decision{"", {}};
       },
       false},
  };
  for (const Case& c : cases) {
    Event event = base;
    c.change(event);
    EXPECT_EQ(event.valid(), c.valid) << c.name;
  }
}

// The two plans differ only in the last digit of planId, yet each has its own expected digest, so
// the binding covers the plan id and not just the requested change.
TEST(WorkBindingTest, WholePlanIsBound) {
  const auto plan_text = [](std::string_view plan_id) {
    return R"({"kind":"workChange","operationId":"aaaaaaaa-0000-4000-8000-000000000001","planId":")" +
           std::string(plan_id) +
           R"(","intentId":"11111111-2222-4333-8444-555555555555","capability":"work.change","workId":"99999999-0000-4000-8000-000000000000","expectedRevision":3,"change":{"kind":"link","reference":{"kind":"task","id":"88888888-0000-4000-8000-000000000000"}},"risk":"localReversible","confirmation":"notRequired","plannedAt":"2025-03-01T09:30:00.120Z"})";
  };
  struct Case {
    std::string plan;
    std::string_view digest;
  };
  const Case cases[] = {
      {plan_text("aaaaaaaa-0000-4000-8000-000000000002"),
       "19467829e8bd9291fe8e217c297b9e003feddadfac301c0e2541cf40b8dca195"},
      {plan_text("aaaaaaaa-0000-4000-8000-000000000003"),
       "166bfcb0bf4a8d9437061ac0dabee5bc872ff2c1e44efeafbe79a60ad15f95aa"},
  };
  for (const Case& c : cases) {
    // ASSERT leaves the test on a parse failure, before the plan is dereferenced below.
    const auto plan = json::from_text<Plan>(c.plan);
    ASSERT_TRUE(plan.has_value()) << plan.error().text();
    // Compared as exact text, so key order, the absence of whitespace and the trailing zero in
    // ".120Z" all have to survive parsing and writing.
    EXPECT_EQ(json::to_json(*plan), c.plan);
    EXPECT_EQ(plan->request_binding().to_hex(), c.digest);
  }
}

// The effect stored in the evidence is passed separately from the one being matched, so a case can
// make the two disagree.
Evidence changed(const ChangeEffect& effect, Work after) {
  return Evidence{
      ChangedEvidence{kA, kA, kA, *Timestamp::from_unix_millis(0), effect, std::move(after)}};
}

TEST(WorkMatchingTest, EffectEvidenceProjectionEntity) {
  // The initial consent value is only a placeholder that emplace<4>() replaces. This change and
  // the next are built without arguments and differ by the active index.
  const Change pause = [] {
    Change c{Change::TrainingConsent{true}};
    c.v.emplace<4>();
    return c;
  }();
  const Change resume = [] {
    Change c{Change::TrainingConsent{true}};
    c.v.emplace<5>();
    return c;
  }();
  // Expects revision 1, so matching evidence must show the work at revision 2, as set on the copy
  // below.
  const ChangeEffect effect{WorkId{kA}, 1, pause};
  Work after = base_work();
  after.revision = 2;
  Work same_revision = base_work();
  // Copied from the revision 2 work, so the revision still fits and only validity fails.
  Work invalid_after = after;
  invalid_after.goal.criteria.clear();
  Work other_work = after;
  other_work.id = WorkId{kB};
  // The largest value has no successor: adding one in unsigned arithmetic wraps to 0. The case
  // uses this effect on both sides, so the refusal does not come from differing effects.
  const ChangeEffect max_effect{WorkId{kA}, UINT64_MAX, pause};
  struct Case {
    std::string_view name;
    ChangeEffect effect;
    Evidence evidence;
    bool matches;
  };
  // Evidence must carry an equal effect and a valid work with the same id at the next revision.
  // Equality reaches into the payload: the consent case has the same kind of change on both sides
  // and differs only in true against false.
  const Case cases[] = {
      {"next revision", effect, changed(effect, after), true},
      {"same revision", effect, changed(effect, same_revision), false},
      {"invalid work", effect, changed(effect, invalid_after), false},
      {"other work", effect, changed(effect, other_work), false},
      {"other change kind", effect, changed(ChangeEffect{WorkId{kA}, 1, resume}, after), false},
      {"other expected revision", effect, changed(ChangeEffect{WorkId{kA}, 0, pause}, after),
       false},
      {"consent differs", ChangeEffect{WorkId{kA}, 1, Change{Change::TrainingConsent{true}}},
       changed(ChangeEffect{WorkId{kA}, 1, Change{Change::TrainingConsent{false}}}, after), false},
      {"largest expected revision", max_effect, changed(max_effect, after), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Effect{c.effect}.matches_evidence(c.evidence), c.matches) << c.name;
  }

  const Evidence evidence = changed(effect, after);
  const Projection projection = evidence.projection();
  EXPECT_TRUE(evidence.matches_projection(projection));
  Work consent = after;
  // Id and revision stay equal, so the mismatch shows that a projection is compared by the content
  // of the work as well.
  consent.training_consent = true;
  EXPECT_FALSE(evidence.matches_projection(Projection{WorkProjection{consent}}));
  // The observed entity takes its revision from the resulting work, 2, not from the expected
  // revision 1 in the effect.
  EXPECT_EQ(evidence.observed_entity(), (ObservedEntity{WorkEntity{WorkId{kA}, 2}}));
  EXPECT_TRUE(projection.contains_observed_entity(evidence.observed_entity()));
  // Same work id but still at revision 1, so it does not contain an entity observed at revision 2.
  const Projection older{WorkProjection{same_revision}};
  EXPECT_FALSE(older.contains_observed_entity(evidence.observed_entity()));
}

}  // namespace
}  // namespace kova::contracts::work
