/*
 * Checks cortex::validate, which decides whether a model's proposal may be acted on, given the
 * snapshot it was made from, the model's calibration, the freshly read sources and the current
 * time. One fixture is accepted as it stands; each case rebuilds it, changes a little and names
 * the refusal expected, or none. Sources, steps and work choices are referred to by their position
 * in the snapshot's lists, so the order of the fixture's entries is part of every case. Where a
 * case breaks several rules at once, the expected reason also fixes which check comes first.
 */
#include "kova/core/cortex_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/cortex.h"
#include "kova/contracts/day.h"
#include "kova/contracts/timestamp.h"
#include "kova/testkit/text.h"

namespace kova::core {
namespace cortex_validation_test {

using namespace contracts::cortex;
using contracts::Timestamp;
using contracts::Uuid;
using contracts::WorkId;
namespace work = contracts::work;
using testkit::repeat;

// Dereferences the parse result unchecked, so only canonical UUID text may be passed; at() below
// asks the same of its RFC 3339 text.
Uuid id(std::string_view text) {
  return *Uuid::parse_canonical(text);
}
Timestamp at(std::string_view text) {
  return contracts::parse_rfc3339_strict(text)->utc;
}

const Uuid kWork = id("11111111-0000-4000-8000-000000000001");
const Uuid kOtherWork = id("11111111-0000-4000-8000-000000000002");
const Uuid kProject = id("22222222-0000-4000-8000-000000000001");
const Uuid kOtherProject = id("22222222-0000-4000-8000-000000000002");
const Uuid kTask = id("33333333-0000-4000-8000-000000000001");
const Uuid kGrant = id("44444444-0000-4000-8000-000000000001");
const Uuid kObservation = id("55555555-0000-4000-8000-000000000001");
// Sixteen hex digits repeated four times give the 64 characters of a digest. The two differ, so
// one can stand in as a mismatch for the other.
const std::string kSourceDigest = repeat("0123456789abcdef", 4);
const std::string kModelDigest = repeat("fedcba9876543210", 4);

// The 3 is the work's revision. A product source must carry the same number to be in scope, so
// changing it here means changing it in product_source calls and in pause_the_work as well.
work::Work work_item(const Uuid& work_id, std::optional<Uuid> project = std::nullopt) {
  return work::Work{
      WorkId{work_id},
      3,
      work::Goal{*work::WorkText::try_new("Ship the release"),
                 project,
                 {},
                 {work::Criterion{1, *work::WorkText::try_new("tests pass"),
                                  work::CriterionVerification{work::OwnerVerifies{}}}}},
      work::WorkState::Active,
      {},
      {},
      false};
}

Source product_source(const Uuid& work_id, std::uint64_t revision) {
  work::WorkRef task;
  // The alternative is picked by position in the variant, so reordering the variant's types would
  // silently alter or break this line.
  task.v.emplace<2>(kTask);
  // The window ends at 10 of 100, which leaves something to read, so ReadMore may name this
  // source.
  return Source{"task",
                Origin{Origin::Product{task}},
                Authority{Authority::Work{WorkId{work_id}, revision}},
                std::nullopt,
                kSourceDigest,
                SourceWindow{0, 10, 100},
                at("2025-03-01T09:00:00Z"),
                at("2025-03-01T10:00:00Z")};
}

// Unlike a product source, this one rests on a grant and not on a work revision. The caller picks
// the window, so that one source can be partly read and another read to its end.
Source observation_source(std::string key, SourceWindow window) {
  return Source{std::move(key),
                Origin{Origin::Observation{kObservation}},
                Authority{Authority::Context{kGrant, 1}},
                std::nullopt,
                kSourceDigest,
                window,
                at("2025-03-01T09:00:00Z"),
                at("2025-03-01T10:00:00Z")};
}

// `requires_` holds positions of sources that the proposal has to cite, and `after` holds
// positions of steps that must come earlier. Both are plain indexes into the snapshot's lists.
Candidate step(std::string name, CandidateState state, std::vector<std::uint16_t> requires_,
               std::vector<std::uint16_t> after, CandidateAction action) {
  return Candidate{.id = std::move(name),
                   .lane = Lane::Daily,
                   .description = "a step",
                   .action = std::move(action),
                   .state = state,
                   .requires_ = std::move(requires_),
                   .after = std::move(after)};
}

CandidateAction generate() {
  return CandidateAction{CandidateAction::Generate{Lane::Documents, "a summary"}};
}

CandidateAction day_operation() {
  return CandidateAction{CandidateAction::Operation{contracts::day::Intent{
      contracts::day::CreateTaskIntent{id("66666666-0000-4000-8000-000000000001"),
                                       *contracts::day::TaskTitle::try_new("Buy milk"),
                                       std::nullopt, std::nullopt, std::nullopt}}}};
}

// A change aimed at the very work item the snapshot is about. Validation refuses such a step with
// Scope even though it is Ready and names the current revision 3. The kind of change is chosen by
// its position in the variant, here index 4.
CandidateAction pause_the_work() {
  work::Change pause{decltype(work::Change::v)(std::in_place_index<4>)};
  return CandidateAction{CandidateAction::Operation{work::Intent{work::ChangeIntent{
      id("66666666-0000-4000-8000-000000000002"), WorkId{kWork}, 3, std::move(pause)}}}};
}

// Everything a check needs, valid and accepted as it stands.
struct Inputs {
  Snapshot snapshot;
  // Its snapshot binding stays empty in the fixture and is filled in by the test loop, once the
  // case has changed the snapshot.
  Proposal proposal;
  Calibration calibration;
  // The sources as read again at validation time; they are matched with the snapshot's sources by
  // key, not by position.
  std::vector<Source> fresh;
  // Has to lie before the expiry of each source: at the expiry time itself a source already counts
  // as expired.
  Timestamp now;
};

// Builds a proposal that passes every check: it selects the second of two work choices, its
// confidence of 600000 is above the threshold of 500000, and 09:30 falls between the observation
// at 09:00 and the expiry at 10:00. Each call returns new values, so no case sees the changes of
// another.
Inputs accepted_inputs() {
  Inputs s{
      .snapshot =
          Snapshot{
              .version = 2,
              .work = work_item(kWork),
              .sequence = 10,
              .query = "What next?",
              .entities = {Entity{product_source(kWork, 3), "the task", 3},
                           Entity{observation_source("screen", {0, 10, 100}), "the screen", 4},
                           Entity{observation_source("window", {0, 100, 100}), "the window", 4}},
              .relations = {},
              .events = {},
              .candidates = {},
              .work_choices = {WorkChoice{work_item(kOtherWork, kProject), "Kova"},
                               WorkChoice{work_item(id("11111111-0000-4000-8000-000000000003")),
                                          std::nullopt}},
              .omissions = {},
              .budget = Budget{100, 10, 12},
          },
      .proposal = Proposal{.snapshot_binding = "",
                           .model_digest = kModelDigest,
                           .decision = Decision{Decision::SelectWork{1}},
                           .confidence_ppm = 600000,
                           .cited_refs = {0},
                           .unresolved = {}},
      .calibration = Calibration{kModelDigest, {}, {}},
      .fresh = {},
      .now = at("2025-03-01T09:30:00Z")};
  // New steps belong at the end: the `after` lists and the cases name steps by position. The cases
  // that point past the list use 10, the current size, and would have to move with it.
  auto& c = s.snapshot.candidates;
  c.push_back(step("create", CandidateState::Ready, {0}, {}, day_operation()));   // 0
  c.push_back(step("outline", CandidateState::Ready, {}, {}, generate()));        // 1
  c.push_back(step("draft", CandidateState::Ready, {}, {1}, generate()));         // 2
  c.push_back(step("waiting", CandidateState::Waiting, {}, {}, generate()));      // 3
  c.push_back(step("unknown", CandidateState::Unknown, {}, {}, generate()));      // 4
  c.push_back(step("failed", CandidateState::Failed, {}, {}, generate()));        // 5
  c.push_back(step("after failed", CandidateState::Ready, {}, {5}, generate()));  // 6
  c.push_back(step("pause", CandidateState::Ready, {}, {}, pause_the_work()));    // 7
  c.push_back(step("done", CandidateState::Succeeded, {}, {}, generate()));       // 8
  c.push_back(step("after done", CandidateState::Ready, {}, {8}, generate()));    // 9
  // Every kind of decision gets the same threshold and is enabled, so a case can spoil a single
  // slot and show whether that slot matters.
  s.calibration.thresholds_ppm.fill(500000);
  s.calibration.enabled.fill(true);
  // These are copies, so a case can change a fresh source without touching the snapshot's, and
  // must change both when they are meant to agree.
  for (const Entity& entity : s.snapshot.entities) s.fresh.push_back(entity.source);
  return s;
}

template <class T>
void decide(Inputs& s, T decision) {
  s.proposal.decision = Decision{std::move(decision)};
}

// Guards the table below: if the fixture itself were invalid, refusals could appear for reasons
// other than the one a case sets up.
TEST(CortexValidationTest, TheFixtureIsValid) {
  const Inputs s = accepted_inputs();
  ASSERT_TRUE(s.snapshot.valid());
  ASSERT_TRUE(s.snapshot.binding().has_value());
  for (const Source& source : s.fresh) EXPECT_TRUE(source.valid()) << source.key;
}

TEST(CortexValidationTest, NamesTheFirstFailingCheck) {
  using R = RefusalReason;
  // Static, so that the lambdas in the table can use it without a capture; with a capture they
  // would not convert to the function pointer in Case.
  static constexpr auto steps = [](std::vector<std::uint16_t> list) {
    return Decision::ProposeSteps{std::move(list)};
  };
  struct Case {
    std::string_view name;
    void (*change)(Inputs&);
    std::optional<RefusalReason> expected;  // none: accepted
    bool same_binding = true;               // else the binding is one character off
  };
  const std::vector<Case> cases = {
      {"as it stands", [](Inputs&) {}, std::nullopt},
      {"binding one character off", [](Inputs&) {}, R::Invalid, false},
      {"invalid snapshot", [](Inputs& s) { s.snapshot.budget.used_tokens = 0; }, R::Invalid},
      {"confidence 1000001", [](Inputs& s) { s.proposal.confidence_ppm = 1000001; }, R::Invalid},
      {"33 cited refs", [](Inputs& s) { s.proposal.cited_refs.assign(33, 0); }, R::Invalid},
      {"9 unresolved",
       [](Inputs& s) { s.proposal.unresolved.assign(9, Clarification::MissingGoal); }, R::Invalid},
      {"upper-case calibration digest",
       [](Inputs& s) {
         // Both digests are changed alike so that they still match; the refusal then comes from
         // the upper-case form and not from a mismatch.
         s.calibration.model_digest = repeat("FEDCBA9876543210", 4);
         s.proposal.model_digest = s.calibration.model_digest;
       },
       R::Uncalibrated},
      {"another model", [](Inputs& s) { s.proposal.model_digest = kSourceDigest; },
       R::Uncalibrated},
      {"decision disabled", [](Inputs& s) { s.calibration.enabled[0] = false; }, R::Uncalibrated},
      {"other decision disabled", [](Inputs& s) { s.calibration.enabled[5] = false; },
       std::nullopt},
      {"threshold 1000001 elsewhere", [](Inputs& s) { s.calibration.thresholds_ppm[5] = 1000001; },
       R::Uncalibrated},
      {"confidence at the threshold", [](Inputs& s) { s.proposal.confidence_ppm = 500000; },
       std::nullopt},
      {"confidence one below", [](Inputs& s) { s.proposal.confidence_ppm = 499999; }, R::Uncertain},
      {"needs review", [](Inputs& s) { s.snapshot.work.state = work::WorkState::NeedsReview; },
       std::nullopt},
      {"paused with changed sources",
       [](Inputs& s) {
         // Two faults at once: the missing fresh source alone would give Stale, so Paused shows
         // that the state of the work is looked at first.
         s.snapshot.work.state = work::WorkState::Paused;
         s.fresh.pop_back();
       },
       R::Paused},
      {"completed",
       [](Inputs& s) {
         s.snapshot.work.state = work::WorkState::Completed;
         // The assessment names criterion 1, the only criterion that work_item sets.
         s.snapshot.work.assessments = {work::Assessment{
             1, work::CriterionProof{
                    work::CriterionProof::Owner{*work::WorkText::try_new("all green")}}}};
       },
       R::Completed},
      {"one fresh source fewer", [](Inputs& s) { s.fresh.pop_back(); }, R::Stale},
      {"fresh sources in another order", [](Inputs& s) { std::ranges::reverse(s.fresh); },
       std::nullopt},
      {"fresh source under another key", [](Inputs& s) { s.fresh[1].key = "other"; }, R::Stale},
      {"snapshot source expired now",
       [](Inputs& s) { s.now = s.snapshot.entities[1].source.expires_at; }, R::Stale},
      {"observed right now", [](Inputs& s) { s.now = at("2025-03-01T09:00:00Z"); }, std::nullopt},
      {"fresh source expired",
       [](Inputs& s) { s.fresh[2].expires_at = at("2025-03-01T09:30:00Z"); }, R::Stale},
      {"fresh source invalid", [](Inputs& s) { s.fresh[1].digest = "changed"; }, R::Stale},
      {"fresh digest changed", [](Inputs& s) { s.fresh[1].digest = repeat("1", 64); }, R::Stale},
      {"fresh window changed", [](Inputs& s) { s.fresh[1].window.end = 11; }, R::Stale},
      {"fresh project added", [](Inputs& s) { s.fresh[1].project = kProject; }, R::Stale},
      {"another work item's source",
       [](Inputs& s) {
         // Snapshot and fresh source are changed together, so they agree and only the foreign work
         // id is left to refuse.
         s.snapshot.entities[0].source = product_source(kOtherWork, 3);
         s.fresh[0] = product_source(kOtherWork, 3);
       },
       R::Scope},
      {"another revision, then a stale source",
       [](Inputs& s) {
         // Revision 2 does not fit the work's revision 3. The changed digest of source 1 would
         // give Stale, but the scope fault of source 0 is reported ahead of it.
         s.snapshot.entities[0].source = product_source(kWork, 2);
         s.fresh[0] = product_source(kWork, 2);
         s.fresh[1].digest = repeat("1", 64);
       },
       R::Scope},
      {"re-read authority differs", [](Inputs& s) { s.fresh[0] = product_source(kWork, 4); },
       R::Stale},
      {"source of another project",
       [](Inputs& s) {
         s.snapshot.work.goal.project = kProject;
         s.snapshot.entities[1].source.project = kOtherProject;
         s.fresh[1].project = kOtherProject;
       },
       R::Scope},
      {"source of the goal's project",
       [](Inputs& s) {
         // Only source 1 gets the goal's project. The other two have none and are accepted too, so
         // a source without a project fits any goal here.
         s.snapshot.work.goal.project = kProject;
         s.snapshot.entities[1].source.project = kProject;
         s.fresh[1].project = kProject;
       },
       std::nullopt},
      {"cited ref past the sources", [](Inputs& s) { s.proposal.cited_refs = {3}; }, R::Invalid},
      {"select the last choice", [](Inputs& s) { decide(s, Decision::SelectWork{1}); },
       std::nullopt},
      {"select past the choices", [](Inputs& s) { decide(s, Decision::SelectWork{2}); },
       R::Invalid},
      {"read more",
       [](Inputs& s) {
         // Both sources end at 10 of 100 and have more to give; the positions need not be in
         // ascending order.
         decide(s, Decision::ReadMore{{1, 0}});
       },
       std::nullopt},
      {"read a finished source", [](Inputs& s) { decide(s, Decision::ReadMore{{2}}); }, R::Invalid},
      {"read one source twice",
       [](Inputs& s) {
         decide(s, Decision::ReadMore{{1, 1}});
       },
       R::Invalid},
      {"read nothing", [](Inputs& s) { decide(s, Decision::ReadMore{{}}); }, R::Invalid},
      {"read 33",
       [](Inputs& s) { decide(s, Decision::ReadMore{std::vector<std::uint16_t>(33, 0)}); },
       R::Invalid},
      {"read past the sources", [](Inputs& s) { decide(s, Decision::ReadMore{{3}}); }, R::Invalid},
      {"clarify with two unresolved",
       [](Inputs& s) {
         // The question asked is not among the unresolved ones, and the proposal still passes.
         decide(s, Decision::Clarify{Clarification::MissingContext});
         s.proposal.unresolved = {Clarification::MissingGoal, Clarification::AmbiguousWork};
       },
       std::nullopt},
      {"select with two unresolved",
       [](Inputs& s) {
         s.proposal.unresolved = {Clarification::MissingGoal, Clarification::AmbiguousWork};
       },
       R::Uncertain},
      {"read more with unresolved",
       [](Inputs& s) {
         // Source 2 is already read to its end, 100 of 100, and that is what makes this Invalid;
         // an unresolved entry on a selection or delegation gives Uncertain instead.
         decide(s, Decision::ReadMore{{2}});
         s.proposal.unresolved = {Clarification::MissingContext};
       },
       R::Invalid},
      {"wait with unresolved",
       [](Inputs& s) {
         // Waiting starts nothing new, and open questions do not stand in its way, unlike the
         // delegation in the next case.
         decide(s, Decision::Wait{4});
         s.proposal.unresolved = {Clarification::MissingContext};
       },
       std::nullopt},
      {"delegate with unresolved",
       [](Inputs& s) {
         decide(s, Decision::Delegate{1});
         s.proposal.unresolved = {Clarification::MissingContext};
       },
       R::Uncertain},
      {"wait on a ready step", [](Inputs& s) { decide(s, Decision::Wait{1}); }, R::Invalid},
      {"wait on an unknown step", [](Inputs& s) { decide(s, Decision::Wait{4}); }, std::nullopt},
      {"wait on a waiting step", [](Inputs& s) { decide(s, Decision::Wait{3}); }, std::nullopt},
      {"wait past the steps", [](Inputs& s) { decide(s, Decision::Wait{10}); }, R::Invalid},
      {"delegate a ready step", [](Inputs& s) { decide(s, Decision::Delegate{0}); }, std::nullopt},
      {"delegate without its cited source",
       [](Inputs& s) {
         // Step 0 requires source 0, and the proposal now cites only source 1.
         decide(s, Decision::Delegate{0});
         s.proposal.cited_refs = {1};
       },
       R::Dependency},
      {"delegate a failed step", [](Inputs& s) { decide(s, Decision::Delegate{5}); },
       R::Dependency},
      {"delegate a waiting step", [](Inputs& s) { decide(s, Decision::Delegate{3}); },
       R::Dependency},
      {"delegate an unknown step", [](Inputs& s) { decide(s, Decision::Delegate{4}); },
       R::UnknownOutcome},
      {"delegate after a failed step", [](Inputs& s) { decide(s, Decision::Delegate{6}); },
       R::Dependency},
      {"delegate after a succeeded step", [](Inputs& s) { decide(s, Decision::Delegate{9}); },
       std::nullopt},
      {"delegate a change of the work item", [](Inputs& s) { decide(s, Decision::Delegate{7}); },
       R::Scope},
      {"delegate past the steps", [](Inputs& s) { decide(s, Decision::Delegate{10}); }, R::Invalid},
      {"propose in order",
       [](Inputs& s) {
         // Step 2 comes after step 1, which is merely Ready and not yet done. Standing earlier in
         // the same list is enough.
         decide(s, steps({1, 2}));
       },
       std::nullopt},
      {"propose out of order",
       [](Inputs& s) {
         decide(s, steps({2, 1}));
       },
       R::Dependency},
      {"propose twice",
       [](Inputs& s) {
         decide(s, steps({1, 1}));
       },
       R::Invalid},
      {"propose nothing", [](Inputs& s) { decide(s, steps({})); }, R::Invalid},
      {"propose 13",
       [](Inputs& s) {
         // Step 3 is waiting, and walking the list would stop there before it reached the
         // positions past the end. Invalid therefore comes from the length of 13, checked ahead of
         // the steps.
         decide(s, steps({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
       },
       R::Invalid},
      {"propose a change of the work item",
       [](Inputs& s) {
         // Step 1 is fine by itself; one step that changes the work item refuses the whole list.
         decide(s, steps({1, 7}));
       },
       R::Scope},
      {"propose an unknown step first",
       [](Inputs& s) {
         // Position 10 does not exist, which would be Invalid, but the steps are judged in order
         // and step 4 with its unknown outcome comes first.
         decide(s, steps({4, 10}));
       },
       R::UnknownOutcome},
  };
  for (const Case& c : cases) {
    Inputs s = accepted_inputs();
    c.change(s);
    // The proposal names the snapshot as changed.
    s.proposal.snapshot_binding = s.snapshot.binding().value_or("");
    // Flips the lowest bit of the last character, turning a 0 into a 1, for example. This needs a
    // non-empty binding, which the unchanged snapshot of that case has.
    if (!c.same_binding) s.proposal.snapshot_binding.back() ^= 1;
    const auto verdict = cortex::validate(s.snapshot, s.proposal, s.calibration, s.fresh, s.now);
    if (c.expected) {
      EXPECT_EQ(verdict, std::unexpected(*c.expected)) << c.name;
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not read
      // from an accepted verdict.
      EXPECT_TRUE(verdict.has_value()) << c.name << ": " << static_cast<int>(verdict.error());
    }
  }
}

}  // namespace cortex_validation_test
}  // namespace kova::core
