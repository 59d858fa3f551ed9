/*
 * Checks how a work item moves from one revision to the next when a change effect is applied. A
 * table pairs a stored item and a change with either an edit describing the expected result or a
 * refusal, and one loop runs it. Two further tests feed each result into the next call, where the
 * expected revision has to follow the item's own. An accepted change raises the revision by one,
 * even when nothing else in the item changes.
 */
#include "kova/work/state.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "work_values.h"

namespace kova::work {
namespace state_test {

using namespace kova::work::testing;
using w::WorkState;

// This is 2^53 - 1, the top of the range in which a double holds every integer exactly. An item
// already there cannot be changed, since its next revision would leave that range.
constexpr std::uint64_t kMaxRevision = 9'007'199'254'740'991ULL;

struct Case {
  const char* name;
  // Empty when no item is stored yet, which is the state a creation needs.
  std::optional<w::Work> current;
  std::uint64_t expected_revision;
  w::Change change;
  // How the current item (or a new one) becomes the result, revision aside;
  // none when the change is refused.
  std::optional<std::function<void(w::Work&)>> edit;
  // Comes last with a default so that just the rows about a wrong or nil id have to give it.
  c::WorkId work_id = kItem;
};

// For changes that are accepted yet alter nothing but the revision, such as pausing a paused item.
// This differs from an empty edit, which means a refusal.
const auto kSame = std::function<void(w::Work&)>([](w::Work&) {});

// Works on its own copy, so the stored item in the table row is not touched.
w::Work with(w::Work work, const std::function<void(w::Work&)>& edit) {
  edit(work);
  return work;
}

// The sample goal has two criteria: the owner proves 0 and operation 0xA0 proves 1. Both are
// assessed here, as a completed item requires.
const w::Work kCompleted = item(5, WorkState::Completed, {by_owner(0), by_operation(1, 0xA0)});
const w::Work kReviewed = item(5, WorkState::NeedsReview, {by_owner(0)});
// Paused while holding an assessment, to show that a pause keeps earlier proofs.
const w::Work kPaused = item(5, WorkState::Paused, {by_owner(0)});

// Fills the item to its limit of 64 links, using numbers 0x80 to 0xBF. The table then adds 0x10,
// which is not among them, so the refusal is due to the count and not to a repeat.
w::Work full_of_links() {
  w::Work work = item(5);
  for (std::uint8_t n = 0; n < 64; ++n) work.links.push_back(record_ref(0x80 + n));
  return work;
}

w::Work linked(std::vector<w::WorkRef> links, bool consent = false) {
  w::Work work = item(5);
  work.links = std::move(links);
  work.training_consent = consent;
  return work;
}

const std::string kHex64(64, 'a');

std::vector<Case> cases() {
  // Builds an edit that sets the state and leaves links, assessments and consent to be compared
  // unchanged.
  const auto state_is = [](WorkState s) {
    return std::function<void(w::Work&)>([s](w::Work& x) { x.state = s; });
  };
  // Revising drops all assessments and returns the item to Active, even from Paused. Resuming
  // works from Paused alone and gives Active although an assessment is held, whereas assessing a
  // paused item gives NeedsReview. Assessing a criterion again replaces its entry and puts it at
  // the end, so proofs for 0 and 1 become 1 and 0. A proof must be of the kind its criterion asks
  // for and, for an operation, name that same operation. Clearing the history withdraws consent
  // and keeps the links.
  return {
      {"create", std::nullopt, 0, create(), [](w::Work& x) { x = item(0); }},
      {"create expecting 1", std::nullopt, 1, create(), std::nullopt},
      {"create over a stored item", item(5), 5, create(), std::nullopt},
      {"revise of a missing item", std::nullopt, 0, revise(), std::nullopt},
      {"nil item", std::nullopt, 0, create(), std::nullopt, c::WorkId{}},
      {"another item's id", item(5), 5, pause(), std::nullopt, c::WorkId{id(0x02)}},
      {"older expected revision", item(5), 4, pause(), std::nullopt},
      {"invalid stored item", item(5, WorkState::Completed), 5, pause(), std::nullopt},
      {"revision at the safe limit", item(kMaxRevision), kMaxRevision, pause(), std::nullopt},
      {"revise of a completed item", kCompleted, 5, revise(),
       [](w::Work& x) {
         x.assessments.clear();
         x.state = WorkState::Active;
       }},
      {"revise of a paused item", kPaused, 5, revise(),
       [](w::Work& x) {
         x.assessments.clear();
         x.state = WorkState::Active;
       }},
      {"link appends", linked({record_ref(7)}), 5, link(record_ref(8)),
       [](w::Work& x) { x.links.push_back(record_ref(8)); }},
      {"link of a present reference", linked({record_ref(7)}), 5, link(record_ref(7)), kSame},
      {"link of a 65th reference", full_of_links(), 5, link(record_ref(0x10)), std::nullopt},
      {"link of a coding key", item(5), 5, link(coding_ref(kHex64)),
       [&](w::Work& x) { x.links.push_back(coding_ref(kHex64)); }},
      {"link of a 63-digit coding key", item(5), 5, link(coding_ref(std::string(63, 'a'))),
       std::nullopt},
      {"link of a coding key with g", item(5), 5, link(coding_ref(std::string(63, 'A') + "g")),
       std::nullopt},
      {"unlink keeps the others' order", linked({record_ref(7), record_ref(8), record_ref(9)}), 5,
       unlink(record_ref(8)),
       [](w::Work& x) {
         x.links = {record_ref(7), record_ref(9)};
       }},
      {"unlink of an absent reference", linked({record_ref(7)}), 5, unlink(record_ref(8)), kSame},
      {"pause active", item(5), 5, pause(), state_is(WorkState::Paused)},
      {"pause paused", kPaused, 5, pause(), kSame},
      {"pause in review", kReviewed, 5, pause(), state_is(WorkState::Paused)},
      {"pause completed", kCompleted, 5, pause(), std::nullopt},
      {"resume active", item(5), 5, resume(), std::nullopt},
      {"resume in review", kReviewed, 5, resume(), std::nullopt},
      {"resume completed", kCompleted, 5, resume(), std::nullopt},
      {"resume paused with assessments", kPaused, 5, resume(), state_is(WorkState::Active)},
      {"assess the first of two", item(5), 5, assess(by_owner(0)),
       [](w::Work& x) {
         x.assessments = {by_owner(0)};
         x.state = WorkState::NeedsReview;
       }},
      {"assess the second of two", kReviewed, 5, assess(by_operation(1, 0xA0)),
       [](w::Work& x) {
         x.assessments.push_back(by_operation(1, 0xA0));
         x.state = WorkState::Completed;
       }},
      {"assess again a completed item", kCompleted, 5, assess(by_owner(0)),
       [](w::Work& x) {
         x.assessments = {by_operation(1, 0xA0), by_owner(0)};
       }},
      {"assess a paused item", kPaused, 5, assess(by_owner(0)), state_is(WorkState::NeedsReview)},
      {"owner proof of an operation criterion", item(5), 5, assess(by_owner(1)), std::nullopt},
      {"proof by another operation", item(5), 5, assess(by_operation(1, 0xA1)), std::nullopt},
      {"operation proof of an owner criterion", item(5), 5, assess(by_operation(0, 0xA0)),
       std::nullopt},
      {"assess a missing criterion", item(5), 5, assess(by_owner(2)), std::nullopt},
      {"grant consent", item(5), 5, consent(true), [](w::Work& x) { x.training_consent = true; }},
      {"grant consent twice", linked({}, true), 5, consent(true), kSame},
      {"withdraw consent", linked({}, true), 5, consent(false),
       [](w::Work& x) { x.training_consent = false; }},
      {"clear history", linked({record_ref(7)}, true), 5, clear_history(),
       [](w::Work& x) { x.training_consent = false; }},
      {"clear history of a completed item", kCompleted, 5, clear_history(), kSame},
  };
}

TEST(WorkApply, FollowsTheTransitionTable) {
  for (const Case& test : cases()) {
    SCOPED_TRACE(test.name);
    // A copy taken first, to show that apply leaves its input alone whether it accepts or refuses.
    const std::optional<w::Work> before = test.current;
    const w::ChangeEffect effect{test.work_id, test.expected_revision, test.change};
    auto next = state::apply(test.current, effect);
    EXPECT_EQ(test.current, before);
    if (!test.edit) {
      EXPECT_FALSE(next.has_value());
      continue;
    }
    ASSERT_TRUE(next.has_value());
    // A creation has no current item, so the edit starts from a blank sample that it then
    // overwrites.
    w::Work expected = with(test.current.value_or(item(0)), *test.edit);
    // Set after the edit so that no row has to state it: a creation expecting 0 ends at 1, a
    // change to revision 5 ends at 6.
    expected.revision = test.expected_revision + 1;
    EXPECT_EQ(*next, expected);
    // An accepted result must itself pass as a stored item, or the next change to it would be
    // refused.
    EXPECT_TRUE(next->valid());
  }
}

TEST(WorkApply, LinkingTwiceAddsOneLinkAndTwoRevisions) {
  auto first = state::apply(item(1), {kItem, 1, link(record_ref(7))});
  ASSERT_TRUE(first.has_value());
  // The second call has to expect 2, the revision the first one produced. It succeeds without
  // adding a link, and the item still reaches revision 3.
  auto second = state::apply(*first, {kItem, 2, link(record_ref(7))});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->revision, 3u);
  EXPECT_EQ(second->links, std::vector{record_ref(7)});
}

TEST(WorkApply, CompletesOnlyOnceEveryCriterionIsAssessed) {
  std::optional<w::Work> work = *state::apply(std::nullopt, {kItem, 0, create()});
  // One proof of two leaves the item in review and the second completes it. Proving criterion 0
  // again keeps it complete, because the other proof is still there.
  const std::vector<std::pair<w::Change, WorkState>> steps = {
      {assess(by_owner(0)), WorkState::NeedsReview},
      {assess(by_operation(1, 0xA0)), WorkState::Completed},
      {assess(by_owner(0)), WorkState::Completed},
      {revise(), WorkState::Active},
  };
  for (const auto& [step, state] : steps) {
    // The loop variable named state does not hide the namespace here, since a name before :: is
    // looked up among namespaces and types and skips variables.
    auto next = state::apply(work, {kItem, work->revision, step});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->state, state);
    work = std::move(*next);
  }
  EXPECT_TRUE(work->assessments.empty());
  // Creation gives revision 1 and the four steps add one each.
  EXPECT_EQ(work->revision, 5u);
}

}  // namespace state_test
}  // namespace kova::work
