// Cortex snapshots: the validity of a source and of a whole snapshot, one
// fault at a time on a valid snapshot, and the binding by the JSON text.
#include "kova/contracts/cortex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "contract_test_values.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/contracts/day.h"
#include "kova/contracts/json/cortex.h"

namespace kova::contracts::cortex {
namespace {

using test_values::at;
using test_values::repeat;
using test_values::uuid;

// Small builders make valid parts, a fixture joins them into a whole snapshot, and tables of named
// cases each take a fresh copy, make one edit and compare the verdict with the expected one.
// Because the edit is the sole difference from a valid value, a rejection can be put down to that
// edit. The snapshot table also checks that a binding exists exactly when the snapshot is valid.
// The later tests compare the binding with a digest taken directly from the JSON text, at its size
// limit, against a fixed text, and after a round trip or a change.
const Uuid kWork = uuid("11111111-0000-4000-8000-000000000001");
const Uuid kOtherWork = uuid("11111111-0000-4000-8000-000000000002");
const Uuid kProject = uuid("22222222-0000-4000-8000-000000000001");
const Uuid kTask = uuid("33333333-0000-4000-8000-000000000001");
const Uuid kGrant = uuid("44444444-0000-4000-8000-000000000001");
const Uuid kObservation = uuid("55555555-0000-4000-8000-000000000001");
const Uuid kIntent = uuid("66666666-0000-4000-8000-000000000001");
const Uuid kRun = uuid("77777777-0000-4000-8000-000000000001");
// Sixteen digits four times over give 64 lower-case hex digits, the form that the sources and the
// coding checkpoint must have.
const std::string kDigest = repeat("0123456789abcdef", 4);

// The result of try_new is dereferenced unchecked, so pass only text that it accepts.
work::WorkText text(std::string value) {
  return *work::WorkText::try_new(std::move(value));
}

// The revision is 3 throughout: product sources name it in their authority and events carry it,
// and an event at revision 4 is rejected as newer than the work. The single criterion is needed,
// since work without criteria makes a snapshot invalid.
work::Work work_item(const Uuid& id, std::optional<Uuid> project = std::nullopt) {
  return work::Work{
      WorkId{id},
      3,
      work::Goal{text("Ship the release"),
                 project,
                 {},
                 {work::Criterion{1, text("tests pass"),
                                  work::CriterionVerification{work::OwnerVerifies{}}}}},
      work::WorkState::Active,
      {},
      {},
      false};
}

// The alternative is picked by its index, so this line depends on the order of the alternatives in
// WorkRef.
work::WorkRef task_ref(const Uuid& id) {
  work::WorkRef out;
  out.v.emplace<2>(id);
  return out;
}

// The defaults leave room on both sides of the limits: the window 0 to 10 lies well inside a total
// of 100, and expiry comes one hour after observation. Origin and authority must be passed as a
// matching pair, because the source is invalid when their kinds do not go together.
Source source(std::string key, Origin origin, Authority authority) {
  return Source{std::move(key),
                std::move(origin),
                std::move(authority),
                std::nullopt,
                kDigest,
                SourceWindow{0, 10, 100},
                at("2025-03-01T09:00:00Z"),
                at("2025-03-01T10:00:00Z")};
}

Source product_source() {
  return source("task", Origin{Origin::Product{task_ref(kTask)}},
                Authority{Authority::Work{WorkId{kWork}, 3}});
}
Source observation_source() {
  return source("screen", Origin{Origin::Observation{kObservation}},
                Authority{Authority::Context{kGrant, 1}});
}
Source code_source() {
  RequestBinding::Bytes bytes{};
  bytes[31] = 1;
  return source("code", Origin{Origin::Code{"src/main.cpp", 1, 40}},
                Authority{Authority::Coding{*coding::WorkspacePath::try_new("/home/user/src/kova"),
                                            RequestBinding(bytes)}});
}

// The identity is "ab" 32 times, 64 characters; a bare "ab" fails the event's own rules. Only the
// sequence varies between calls, and within a snapshot it must rise strictly and not pass the
// snapshot's own sequence.
work::Event event(std::uint64_t sequence) {
  return work::Event{WorkId{kWork},
                     3,
                     sequence,
                     repeat("ab", 32),
                     at("2025-03-01T09:00:00Z"),
                     work::EventKind{work::EventKind::UserTurn{"go"}}};
}

// The id is not checked here, so a nil one can be passed to build an operation that the snapshot
// must reject.
Intent day_intent(const Uuid& intent_id) {
  return day::Intent{day::CreateTaskIntent{intent_id, *day::TaskTitle::try_new("Buy milk"),
                                           std::nullopt, std::nullopt, std::nullopt}};
}

// Both lists hold indexes, not ids: requires_ points into the snapshot's entities and after into
// its candidates. Every candidate made here requires entity 0, so a snapshot that uses one needs
// at least one entity.
Candidate candidate(std::string id, CandidateAction action, std::vector<std::uint16_t> after) {
  return Candidate{.id = std::move(id),
                   .lane = Lane::Daily,
                   .description = "a step",
                   .action = std::move(action),
                   .state = CandidateState::Ready,
                   .requires_ = {0},
                   .after = std::move(after)};
}

// A valid snapshot with every kind of entity, two events, two candidates
// (the second after the first), a work choice and an omission.
Snapshot fixture() {
  // Many cases rely on these exact numbers. With three entities, index 2 is the last and 3 is out
  // of range; with sequence 10, an event at 10 is accepted and one at 11 is not.
  Snapshot s{
      .version = 2,
      .work = work_item(kWork),
      .sequence = 10,
      .query = "What next?",
      .entities = {Entity{product_source(), "the task", 3},
                   Entity{observation_source(), "the screen", 4},
                   Entity{code_source(), "int x = 0;", 5}},
      .relations = {Relation{0, 2, RelationKind::DependsOn}},
      .events = {event(1), event(2)},
      .candidates = {},
      .work_choices = {WorkChoice{work_item(kOtherWork, kProject), "Kova"}},
      .omissions = {Omission{"mail", OmissionReason::Revoked}},
      .budget = Budget{100, 10, 12},
  };
  // This one must be pushed first: the next candidate's after list names index 0, and a candidate
  // may only follow an earlier one.
  s.candidates.push_back(
      candidate("create", CandidateAction{CandidateAction::Operation{day_intent(kIntent)}}, {}));
  s.candidates.push_back(candidate(
      "draft", CandidateAction{CandidateAction::Generate{Lane::Documents, "a summary"}}, {0}));
  return s;
}

TEST(CortexSourceTest, Valid) {
  struct Case {
    std::string_view name;
    // A function rather than a value, so that each row edits a new source and no edit leaks into
    // the next row.
    Source (*make)();
    void (*change)(Source&);
    bool valid;
  };
  // Without captures the lambda converts to the plain function pointer that the change field
  // holds.
  const auto keep = [](Source&) {};
  const Case cases[] = {
      {"product under work", &product_source, keep, true},
      {"observation under context", &observation_source, keep, true},
      {"code under coding", &code_source, keep, true},
      {"empty key", &product_source, [](Source& s) { s.key.clear(); }, false},
      {"key of 512 bytes", &product_source, [](Source& s) { s.key = repeat("k", 512); }, true},
      {"key of 513 bytes", &product_source, [](Source& s) { s.key = repeat("k", 513); }, false},
      {"digest in upper case", &product_source,
       [](Source& s) { s.digest = repeat("0123456789ABCDEF", 4); }, false},
      {"digest of 63 digits", &product_source, [](Source& s) { s.digest.pop_back(); }, false},
      {"window start equals end", &product_source,
       [](Source& s) {
         // The window is written as start, end, total. The start must be below the end, so an
         // empty window is refused.
         s.window = {10, 10, 100};
       },
       false},
      {"window end beyond total", &product_source,
       [](Source& s) {
         // The end may equal the total but not pass it: 100 of 100 is accepted in the next case,
         // 101 of 100 is not.
         s.window = {0, 101, 100};
       },
       false},
      {"window end at total", &product_source,
       [](Source& s) {
         s.window = {0, 100, 100};
       },
       true},
      {"total 524288", &product_source,
       [](Source& s) {
         // The total has its own upper limit, 524288 (512 * 1024), whatever the size of the
         // window; one more is rejected below.
         s.window = {0, 1, 524288};
       },
       true},
      {"total 524289", &product_source,
       [](Source& s) {
         s.window = {0, 1, 524289};
       },
       false},
      {"observed at expiry", &product_source, [](Source& s) { s.expires_at = s.observed_at; },
       false},
      {"product under context", &product_source,
       [](Source& s) { s.authority = observation_source().authority; }, false},
      {"product under work revision 0", &product_source,
       [](Source& s) { std::get<Authority::Work>(s.authority.v).revision = 0; }, false},
      {"product of a 63-digit coding link", &product_source,
       [](Source& s) {
         // The authority stays a valid one for a product, so the rejection comes from the
         // reference itself, which is one digit short of 64.
         std::get<Origin::Product>(s.origin.v)
             .reference.v.emplace<work::WorkRef::kCoding>(repeat("a", 63));
       },
       false},
      {"observation under work", &observation_source,
       [](Source& s) { s.authority = product_source().authority; }, false},
      {"observation under context revision 0", &observation_source,
       [](Source& s) { std::get<Authority::Context>(s.authority.v).revision = 0; }, false},
      {"code under work", &code_source, [](Source& s) { s.authority = product_source().authority; },
       false},
      {"code from line 0", &code_source,
       [](Source& s) { std::get<Origin::Code>(s.origin.v).first_line = 0; }, false},
      {"code of one line", &code_source,
       [](Source& s) { std::get<Origin::Code>(s.origin.v).first_line = 40; }, true},
      {"code lines reversed", &code_source,
       [](Source& s) { std::get<Origin::Code>(s.origin.v).first_line = 41; }, false},
      {"code path of 4096 bytes", &code_source,
       [](Source& s) { std::get<Origin::Code>(s.origin.v).path = repeat("p", 4096); }, true},
      {"code path of 4097 bytes", &code_source,
       [](Source& s) { std::get<Origin::Code>(s.origin.v).path = repeat("p", 4097); }, false},
      {"code bound to zero", &code_source,
       [](Source& s) { std::get<Authority::Coding>(s.authority.v).binding = RequestBinding{}; },
       false},
  };
  for (const Case& c : cases) {
    Source s = c.make();
    c.change(s);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed name
    // tells which row failed.
    EXPECT_EQ(s.valid(), c.valid) << c.name;
  }
}

TEST(CortexSnapshotTest, Valid) {
  struct Case {
    std::string_view name;
    void (*change)(Snapshot&);
    bool valid;
  };
  const Case cases[] = {
      {"the fixture", [](Snapshot&) {}, true},
      // The form and the work item.
      {"version 1", [](Snapshot& s) { s.version = 1; }, false},
      {"work without criteria", [](Snapshot& s) { s.work.goal.criteria.clear(); }, false},
      // Counts.
      {"13 candidates",
       [](Snapshot& s) {
         // The fixture's two candidates are removed first, so the loop's count is the total: 13
         // here, one over the limit of 12. The ids c0 to c12 differ because a repeated id would be
         // a second fault.
         s.candidates.clear();
         for (int i = 0; i < 13; ++i) {
           s.candidates.push_back(
               candidate("c" + std::to_string(i),
                         CandidateAction{CandidateAction::Generate{Lane::Daily, "q"}}, {}));
         }
       },
       false},
      {"12 candidates",
       [](Snapshot& s) {
         s.candidates.clear();
         for (int i = 0; i < 12; ++i) {
           s.candidates.push_back(
               candidate("c" + std::to_string(i),
                         CandidateAction{CandidateAction::Generate{Lane::Daily, "q"}}, {}));
         }
       },
       true},
      {"257 omissions",
       [](Snapshot& s) {
         // assign replaces the fixture's own omission, so the list holds exactly 257. Repeats are
         // not the fault, since 256 equal omissions are accepted in the next case.
         s.omissions.assign(257, Omission{"x", OmissionReason::Budget});
       },
       false},
      {"256 omissions",
       [](Snapshot& s) {
         s.omissions.assign(256, Omission{"x", OmissionReason::Budget});
       },
       true},
      {"1025 relations",
       [](Snapshot& s) {
         s.relations.assign(1025, Relation{0, 1, RelationKind::References});
       },
       false},
      // The budget.
      {"used below mandatory",
       [](Snapshot& s) {
         // The budget is written as max, mandatory, used. Valid values satisfy mandatory <= used
         // <= max, with mandatory at least 1 and max at most 2048; here 9 used is below 10
         // mandatory.
         s.budget = {100, 10, 9};
       },
       false},
      {"used above max",
       [](Snapshot& s) {
         s.budget = {100, 10, 101};
       },
       false},
      {"mandatory 0",
       [](Snapshot& s) {
         // Used is 0 as well, so it is not below mandatory and the zero itself is the only fault.
         s.budget = {100, 0, 0};
       },
       false},
      {"max 2049",
       [](Snapshot& s) {
         s.budget = {2049, 10, 12};
       },
       false},
      {"max, used and mandatory 2048",
       [](Snapshot& s) {
         // All three may be equal at the limit. The entities' token counts still add up to 12, so
         // the snapshot does not require used to match that sum.
         s.budget = {2048, 2048, 2048};
       },
       true},
      // Entities.
      {"two sources with one key",
       [](Snapshot& s) { s.entities[2].source.key = s.entities[0].source.key; }, false},
      {"token count 0", [](Snapshot& s) { s.entities[1].token_count = 0; }, false},
      {"source digest in upper case",
       [](Snapshot& s) { s.entities[0].source.digest = repeat("0123456789ABCDEF", 4); }, false},
      {"source window start equals end",
       [](Snapshot& s) {
         // The snapshot applies the source rules to each entity, so a fault inside a source makes
         // the whole snapshot invalid.
         s.entities[0].source.window = {5, 5, 100};
       },
       false},
      {"code origin from line 0",
       [](Snapshot& s) { std::get<Origin::Code>(s.entities[2].source.origin.v).first_line = 0; },
       false},
      // Events.
      {"event of another work item", [](Snapshot& s) { s.events[1].work_id = WorkId{kOtherWork}; },
       false},
      {"two events with one sequence", [](Snapshot& s) { s.events[1].sequence = 1; }, false},
      {"events out of order", [](Snapshot& s) { std::swap(s.events[0], s.events[1]); }, false},
      {"event beyond the snapshot", [](Snapshot& s) { s.events[1].sequence = 11; }, false},
      {"event at the snapshot", [](Snapshot& s) { s.events[1].sequence = 10; }, true},
      {"event newer than the work", [](Snapshot& s) { s.events[1].work_revision = 4; }, false},
      {"event failing its own rules", [](Snapshot& s) { s.events[0].identity = "ab"; }, false},
      // Relations.
      {"relation to the entity count", [](Snapshot& s) { s.relations[0].to = 3; }, false},
      {"relation from the entity count", [](Snapshot& s) { s.relations[0].from = 3; }, false},
      {"relation to the last entity", [](Snapshot& s) { s.relations[0].to = 2; }, true},
      // Work choices.
      {"choice without a project name", [](Snapshot& s) { s.work_choices[0].project_name.reset(); },
       false},
      {"project name without a project",
       [](Snapshot& s) { s.work_choices[0].work.goal.project.reset(); }, false},
      {"project name of 1024 bytes",
       [](Snapshot& s) { s.work_choices[0].project_name = repeat("n", 1024); }, true},
      {"project name of 1025 bytes",
       [](Snapshot& s) { s.work_choices[0].project_name = repeat("n", 1025); }, false},
      {"choice failing Work::valid", [](Snapshot& s) { s.work_choices[0].work.revision = 0; },
       false},
      {"one work offered twice", [](Snapshot& s) { s.work_choices.push_back(s.work_choices[0]); },
       false},
      // Candidates.
      {"first candidate after another", [](Snapshot& s) { s.candidates[0].after = {0}; }, false},
      {"candidate after itself", [](Snapshot& s) { s.candidates[1].after = {1}; }, false},
      {"candidate after an earlier one", [](Snapshot& s) { s.candidates[1].after = {0}; }, true},
      {"13 after entries", [](Snapshot& s) { s.candidates[1].after.assign(13, 0); }, false},
      {"required entity beyond the list", [](Snapshot& s) { s.candidates[0].requires_ = {3}; },
       false},
      {"32 required entities", [](Snapshot& s) { s.candidates[0].requires_.assign(32, 2); }, true},
      {"33 required entities", [](Snapshot& s) { s.candidates[0].requires_.assign(33, 2); }, false},
      {"two candidates with one id", [](Snapshot& s) { s.candidates[1].id = "create"; }, false},
      {"empty candidate id", [](Snapshot& s) { s.candidates[0].id.clear(); }, false},
      {"candidate id of 129 bytes", [](Snapshot& s) { s.candidates[0].id = repeat("i", 129); },
       false},
      {"operation with a nil intent id",
       [](Snapshot& s) {
         s.candidates[0].action.v = CandidateAction::Operation{day_intent(Uuid{})};
       },
       false},
      {"workflow with a nil run",
       [](Snapshot& s) {
         // The revision is a valid 1, which leaves the nil run id as the only fault; the next case
         // does the reverse.
         s.candidates[0].action.v = CandidateAction::Workflow{Uuid{}, 1};
       },
       false},
      {"workflow at revision 0",
       [](Snapshot& s) {
         s.candidates[0].action.v = CandidateAction::Workflow{kRun, 0};
       },
       false},
      {"workflow at revision 1",
       [](Snapshot& s) {
         s.candidates[0].action.v = CandidateAction::Workflow{kRun, 1};
       },
       true},
      {"coding checkpoint",
       [](Snapshot& s) {
         s.candidates[0].action.v = CandidateAction::Coding{kDigest, 1};
       },
       true},
      {"coding checkpoint in upper case",
       [](Snapshot& s) {
         s.candidates[0].action.v = CandidateAction::Coding{repeat("0123456789ABCDEF", 4), 1};
       },
       false},
      {"coding checkpoint at revision 0",
       [](Snapshot& s) {
         s.candidates[0].action.v = CandidateAction::Coding{kDigest, 0};
       },
       false},
      {"generate query of 4000 bytes",
       [](Snapshot& s) {
         // The query may have up to 4000 bytes. The lane to generate for differs from the
         // candidate's own Daily lane, which is allowed.
         s.candidates[1].action.v = CandidateAction::Generate{Lane::Coding, repeat("q", 4000)};
       },
       true},
      {"generate query of 4001 bytes",
       [](Snapshot& s) {
         s.candidates[1].action.v = CandidateAction::Generate{Lane::Coding, repeat("q", 4001)};
       },
       false},
  };
  for (const Case& c : cases) {
    Snapshot s = fixture();
    c.change(s);
    EXPECT_EQ(s.valid(), c.valid) << c.name;
    // An invalid snapshot must yield no binding. The converse holds here because these texts are
    // small; a valid snapshot with too long a text has none either, as the size test below shows.
    EXPECT_EQ(s.binding().has_value(), c.valid) << c.name;
  }
}

std::string sha256_hex(std::string_view text) {
  return base::hex_encode(base::sha256(text));
}

// The fixture with its query padded so that its JSON text is `size` bytes.
Snapshot of_text_size(std::size_t size) {
  // The size must be at least that of the fixture's text with an empty query; below that the
  // unsigned subtraction wraps to a huge count.
  Snapshot s = fixture();
  // The query is emptied before measuring because it is replaced later. Left in, its 10 bytes
  // would be counted in the bare size and the result would come out 10 bytes short.
  s.query.clear();
  const std::size_t bare = json::to_json(s).size();
  // The letter x needs no escape in JSON, so each one adds exactly one byte to the text.
  s.query = repeat("x", size - bare);
  return s;
}

TEST(CortexBindingTest, TextOfAtMost131072Bytes) {
  const Snapshot largest = of_text_size(131072);
  const std::string text = json::to_json(largest);
  ASSERT_EQ(text.size(), 131072U);
  // Both snapshots must be valid, so that the length of the text alone decides. The limit belongs
  // to binding() and not to valid(): at 131073 bytes the snapshot is still valid but has no
  // binding.
  ASSERT_TRUE(largest.valid());
  EXPECT_EQ(largest.binding(), sha256_hex(text));

  const Snapshot too_large = of_text_size(131073);
  ASSERT_EQ(json::to_json(too_large).size(), 131073U);
  ASSERT_TRUE(too_large.valid());
  EXPECT_EQ(too_large.binding(), std::nullopt);
}

// The smallest valid snapshot: a work item and a budget, nothing else.
Snapshot bare() {
  // The budget is 1 throughout because a mandatory count of 0 is invalid. The query has 9 Cyrillic
  // letters of two bytes each in UTF-8, so the expected text also fixes that they are written as
  // they are and not as escapes.
  return Snapshot{.version = 2,
                  .work = work_item(kWork),
                  .sequence = 0,
                  .query = "Что дальше?",
                  .entities = {},
                  .relations = {},
                  .events = {},
                  .candidates = {},
                  .work_choices = {},
                  .omissions = {},
                  .budget = Budget{1, 1, 1}};
}

TEST(CortexBindingTest, IsTheDigestOfTheJsonText) {
  // The exact text is spelled out because the binding hashes its bytes: key order, absent spaces,
  // null for no project and empty lists all count. A change to the writer that alters any of these
  // changes the bindings.
  const std::string expected =
      R"({"version":2,"work":{"id":"11111111-0000-4000-8000-000000000001","revision":3,)"
      R"("goal":{"description":"Ship the release","project":null,"constraints":[],)"
      R"("criteria":[{"id":1,"description":"tests pass","verification":{"kind":"owner"}}]},)"
      R"("state":"active","links":[],"assessments":[],"trainingConsent":false},)"
      R"("sequence":0,"query":"Что дальше?","entities":[],"relations":[],"events":[],)"
      R"("candidates":[],"workChoices":[],"omissions":[],)"
      R"("budget":{"maxTokens":1,"mandatoryTokens":1,"usedTokens":1}})";
  const Snapshot snapshot = bare();
  // The text is compared first and stops the test on a difference, which shows where the text
  // departs; unequal digests alone would not.
  ASSERT_EQ(json::to_json(snapshot), expected);
  EXPECT_EQ(snapshot.binding(), sha256_hex(expected));
  // Computed apart from this code (sha256sum of the text above).
  EXPECT_EQ(snapshot.binding(), "b47ee39a14dc14ed710d6bdeb1c0dcf4af00557099fbb7d31ad972353f480344");
}

TEST(CortexBindingTest, FollowsTheTextAlone) {
  const Snapshot snapshot = fixture();
  const std::optional<std::string> binding = snapshot.binding();
  // This must stop the test on failure, since the optional is dereferenced below.
  ASSERT_TRUE(binding.has_value());
  EXPECT_EQ(binding->size(), 64U);
  EXPECT_EQ(*binding, sha256_hex(json::to_json(snapshot)));
  // Equal snapshots, also one read back from the text, bind alike.
  EXPECT_EQ(fixture().binding(), binding);
  // Reading back and binding again shows that the round trip loses nothing that the text carries.
  const auto read = json::from_text<Snapshot>(json::to_json(snapshot));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->binding(), binding);
  // Any change of the text changes the binding, order of lists included.
  Snapshot requeried = fixture();
  // One added space is enough to give another digest.
  requeried.query = "What next ?";
  EXPECT_NE(requeried.binding(), binding);
  Snapshot reordered = fixture();
  std::swap(reordered.entities[0], reordered.entities[1]);
  // The relation ran from entity 0 to 2. After the swap the former entity 0 sits at index 1, so
  // the relation is rewritten to join the same two entities.
  reordered.relations[0] = Relation{1, 2, RelationKind::DependsOn};
  // Without this check the next line could pass for the wrong reason: an invalid snapshot has no
  // binding, and an empty optional also differs from the digest.
  ASSERT_TRUE(reordered.valid());
  EXPECT_NE(reordered.binding(), binding);
}

}  // namespace
}  // namespace kova::contracts::cortex
