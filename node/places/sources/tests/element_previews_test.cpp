// Element previews on a real store file: the grant checks of a capture and
// the refusal it ends with, and previews used at most once and void from
// their expiry on, to the nanosecond.
#include "kova/place_sources/element_previews.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kova/contracts/wall_clock.h"
#include "kova/contracts/web_context.h"
#include "kova/node_host/local_reads.h"
#include "kova/os/native/executor.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::place_sources {
namespace element_previews_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
using Reason = workflows::capture::RefusalReason;
using c::machine::ElementAction;

c::machine::WindowRef preview_window() {
  return *c::machine::WindowRef::try_new(*c::machine::ApplicationName::try_new("Telegram"), 4242, 7,
                                         "win-7");
}

// The time a test's checks read.
c::Timestamp checked_at;
// Handed to the checks as a plain function pointer, which can't capture anything, so the time
// travels through checked_at. A test sets that before it passes the clock on.
c::Timestamp checked_clock() noexcept {
  return checked_at;
}

class ElementPreviewsTest : public ::testing::Test {
 protected:
  ElementPreviewsTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {}

  // Lifetime is in whole seconds from now and keeps the nanoseconds of now, so the default grant
  // is still in force at the checks that read a time five minutes on.
  cx::ContextGrant grant(cx::ObservationSource source, cx::ContextConsumer consumer,
                         std::int64_t lifetime = 600) {
    const c::Timestamp now = c::wall_clock_now();
    return grant_until(std::move(source), std::move(consumer),
                       *c::Timestamp::from_parts(now.seconds() + lifetime, now.nanos()));
  }
  // Puts the grant into the store as well as returning it, because captures and acts look it up
  // there by its id.
  cx::ContextGrant grant_until(cx::ObservationSource source, cx::ContextConsumer consumer,
                               c::Timestamp expires_at) {
    cx::ContextGrant made = *cx::ContextGrant::try_new(
        c::Uuid::new_v4(), std::move(consumer), std::move(source), cx::DataKind::VisibleText,
        cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly, 4096,
        c::wall_clock_now(), expires_at);
    EXPECT_TRUE(store_.insert_context_grant(made));
    return made;
  }

  // The grant id is a new one that no stored grant has, so a test that wants an act prepared must
  // set grant_id and grant_revision itself. The expiry falls on a whole second: with expires_in of
  // -1 and a clock at 10.4 s it is 9.0 s, already past.
  ElementPreview preview(std::int64_t expires_in, std::vector<ElementAction> allowed) {
    const c::Timestamp now = c::wall_clock_now();
    return ElementPreview{.preview_id = c::Uuid::new_v4(),
                          .target = preview_window(),
                          .element_runtime_id = *c::machine::ElementRuntimeId::try_new("ax2:send"),
                          .fingerprint = {},
                          .grant_id = c::Uuid::new_v4(),
                          .grant_revision = 1,
                          .expires_at = *c::Timestamp::from_parts(now.seconds() + expires_in, 0),
                          .allowed = std::move(allowed)};
  }

  // Declared before store_, since the store's file lies in this directory: members are built in
  // this order and destroyed in reverse, so the store closes before the directory goes.
  testkit::TempDir dir_;
  store::SqliteStore store_;
  ElementPreviews previews_;
};

TEST_F(ElementPreviewsTest, ACaptureChecksItsGrantAndFindsNoProvider) {
  const cx::ContextConsumer session{cx::Interactive{c::Uuid::new_v4()}};
  const c::Uuid run = c::Uuid::new_v4();
  const cx::ContextConsumer step{cx::WorkflowStep{run, 0}};
  const cx::ContextGrant window = grant(cx::ObservationSource{preview_window()}, session);
  const cx::ContextGrant web = grant(
      cx::ObservationSource{cx::WebSearch{*c::web_context::WebQuery::new_("погода")}}, session);
  const cx::ContextGrant revoked = grant(cx::ObservationSource{preview_window()}, session);
  ASSERT_TRUE(store_.revoke_context_grant(revoked.grant_id(), c::wall_clock_now()));
  // One second of lifetime is long over at the checked time, five minutes on, without the test
  // having to wait.
  const cx::ContextGrant brief = grant(cx::ObservationSource{preview_window()}, session, 1);
  // The checks read a time 0.4 ms into a second five minutes on. The store
  // keeps a grant's times to the millisecond: one grant ran out at the start
  // of that second, another runs out a millisecond into it.
  const std::int64_t later = c::wall_clock_now().seconds() + 300;
  checked_at = *c::Timestamp::from_parts(later, 400'000);
  // With the checks at 0.4 ms into the second, this grant ended 0.4 ms earlier and the next one
  // has 0.6 ms left. A comparison in whole seconds could not tell the two apart.
  const cx::ContextGrant just_over = grant_until(cx::ObservationSource{preview_window()}, session,
                                                 *c::Timestamp::from_parts(later, 0));
  const cx::ContextGrant just_in = grant_until(cx::ObservationSource{preview_window()}, session,
                                               *c::Timestamp::from_parts(later, 1'000'000));
  // Still in force at the checked time, so the refusal can come only from the observations
  // recorded below.
  const cx::ContextGrant spent = grant(cx::ObservationSource{preview_window()}, step);
  // Eight records under one grant and one run use up what a run may observe. Each has an id of its
  // own, while source, times and digest may repeat.
  for (std::uint8_t n = 0; n < 8; ++n) {
    const cx::ObservationRecord record{
        c::Uuid::new_v4(),
        spent.grant_id(),
        1,
        cx::ObservationSource{preview_window()},
        spent.issued_at(),
        *c::Timestamp::from_parts(spent.issued_at().seconds() + 60, 0),
        cx::ObservationPayload{"x"}.digest(),
        false,
        std::nullopt,
        std::nullopt,
        cx::ReadingMethod::WindowText};
    ASSERT_TRUE(store_.insert_observation_record_for_run(record, run, 1, spent.issued_at()));
  }

  struct Case {
    std::string name;
    c::Uuid grant_id;
    Reason expected;
  };
  // A grant that passes every check ends in Unavailable, since no provider reads the window here;
  // Denied, Revoked and BudgetExhausted show which check stopped the others. The web grant is in
  // force too, but its source is a search and not a window.
  const std::vector<Case> cases = {
      {"window text", window.grant_id(), Reason::Unavailable},
      {"web search", web.grant_id(), Reason::Denied},
      {"revoked", revoked.grant_id(), Reason::Revoked},
      {"expired", brief.grant_id(), Reason::Denied},
      {"expired less than a millisecond ago", just_over.grant_id(), Reason::Denied},
      {"in force for less than a millisecond", just_in.grant_id(), Reason::Unavailable},
      {"unknown", c::Uuid::new_v4(), Reason::Denied},
      {"run with 8 observations", spent.grant_id(), Reason::BudgetExhausted},
  };
  for (const Case& c : cases) {
    // Compares the names of the reasons, so a failure prints words that can be read.
    EXPECT_EQ(workflows::capture::name(previews_.capture(store_, c.grant_id, &checked_clock)),
              workflows::capture::name(c.expected))
        << c.name;
  }
  // A capture that ends in a refusal leaves no preview behind.
  EXPECT_EQ(previews_.held(), 0u);
}

TEST_F(ElementPreviewsTest, APreviewIsUsedOnceAndVoidAfterItsExpiry) {
  const ElementPreview expired = preview(-1, {ElementAction::Invoke});
  const ElementPreview press_only = preview(60, {ElementAction::Invoke});
  previews_.hold(expired);
  previews_.hold(press_only);
  // Works on the list it is given and leaves previews_ as it was, with both previews still held
  // for the checks below.
  EXPECT_EQ(without_expired_previews({expired, press_only}, c::wall_clock_now()).size(), 1u);
  {
    // A second holder keeps drop_expired away from previews_, whose expired preview must still be
    // there for prepare to refuse.
    ElementPreviews dropping;
    dropping.hold(expired);
    dropping.hold(press_only);
    dropping.drop_expired(c::wall_clock_now());
    EXPECT_EQ(dropping.held(), 1u);
    EXPECT_TRUE(dropping.prepare(store_, expired.preview_id, ElementAction::Invoke).error() ==
                node_host::JobError::Refused);
    // Looking up the dropped preview finds nothing and must not take out the one that remains.
    EXPECT_EQ(dropping.held(), 1u);
  }

  EXPECT_EQ(previews_.prepare(store_, expired.preview_id, ElementAction::Invoke).error(),
            node_host::JobError::Refused);
  // Toggle is not among the allowed acts of this preview. The refusal still uses the preview up,
  // which is why Invoke, though allowed, is refused further down.
  EXPECT_EQ(previews_.prepare(store_, press_only.preview_id, ElementAction::Toggle).error(),
            node_host::JobError::Refused);
  // Both were taken out by their first look-up.
  EXPECT_EQ(previews_.held(), 0u);
  EXPECT_EQ(previews_.prepare(store_, press_only.preview_id, ElementAction::Invoke).error(),
            node_host::JobError::Refused);
  EXPECT_EQ(previews_.prepare(store_, c::Uuid::new_v4(), ElementAction::Invoke).error(),
            node_host::JobError::Refused);
}

TEST_F(ElementPreviewsTest, APreviewIsVoidFromItsExpiryToTheNanosecond) {
  // This grant lasts ten minutes and the act is asked for after five, so only the preview's own
  // expiry decides each case.
  const cx::ContextGrant granted = grant(cx::ObservationSource{preview_window()},
                                         cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}});
  // The act is asked for 0.7 ms into a second five minutes on.
  const std::int64_t later = c::wall_clock_now().seconds() + 300;
  checked_at = *c::Timestamp::from_parts(later, 700'000);
  struct Case {
    std::uint32_t expires_nanos;
    bool in_force;
  };
  // Against a clock at 700,000 ns, 900,000 is still ahead, 700,000 is void because the expiry
  // itself no longer counts, and 300,000 is past. All three lie within the same millisecond, so
  // times cut to milliseconds would give one answer for all.
  for (const Case& c : {Case{900'000, true}, Case{700'000, false}, Case{300'000, false}}) {
    SCOPED_TRACE(c.expires_nanos);
    // The expiry and the grant set by the helper are replaced below; the id, window and allowed
    // act are kept.
    ElementPreview held = preview(0, {ElementAction::Invoke});
    held.grant_id = granted.grant_id();
    held.grant_revision = granted.revision();
    held.expires_at = *c::Timestamp::from_parts(later, c.expires_nanos);
    previews_.hold(held);
    const auto status =
        previews_.prepare(store_, held.preview_id, ElementAction::Invoke, &checked_clock);
    if (c.in_force) {
      ASSERT_TRUE(status.has_value());
      // A prepared act is not carried out yet: what comes back asks for a confirmation.
      EXPECT_TRUE(status->confirmation().has_value());
    } else {
      EXPECT_EQ(status, std::unexpected(node_host::JobError::Refused));
    }
  }
  // Each round's prepare took its preview out, whether it was accepted or refused.
  EXPECT_EQ(previews_.held(), 0u);
}

// Records the element acts it is asked to carry out, and does them.
class PreviewActRecorder final : public os::native::NativeAdapter {
 public:
  // Keeps only element acts but answers Done to every request, so the operation under test ends as
  // a success. The lock lets execute run on another thread than the one that reads the acts.
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    std::lock_guard lock(mutex_);
    if (const auto* act = std::get_if<c::machine::ActEffect>(&request.payload))
      acts_.push_back(*act);
    return os::native::NativeOutcome{.operation_id = request.operation_id,
                                     .status = os::native::NativeStatus::Done,
                                     .data = os::native::Completed{}};
  }
  // Returns a copy made under the lock, so the test can go through it while execute may still add
  // more.
  std::vector<c::machine::ActEffect> acts() {
    std::lock_guard lock(mutex_);
    return acts_;
  }

 private:
  std::mutex mutex_;
  std::vector<c::machine::ActEffect> acts_;
};

TEST_F(ElementPreviewsTest, ListedElementsBecomePreviewsWhoseActExpectsTheElementAsListed) {
  os::desktop::ElementEntry send{
      .element_id = "ax2:send", .role = "push button", .label = "Отправить", .actions = {"click"}};
  // The two elements with acts get different fingerprints, so the check at the end would notice if
  // the act carried the wrong element's.
  send.fingerprint.fill(7);
  const os::desktop::ElementEntry field{
      .element_id = "ax2:field", .role = "text", .label = "", .actions = {}, .editable = true};
  os::desktop::ElementEntry more{
      .element_id = "ax2:more", .role = "toggle button", .label = "Ещё", .actions = {"toggle"}};
  more.fingerprint.fill(9);
  const std::vector<os::desktop::ElementEntry> listed{send, field, more};
  // The act runs only under a grant in force for the window.
  const cx::ContextGrant granted = grant(cx::ObservationSource{preview_window()},
                                         cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}});
  const c::Uuid grant_id = granted.grant_id();
  const c::Timestamp now = c::wall_clock_now();
  const c::Timestamp expires_at = *c::Timestamp::from_parts(now.seconds() + 60, 0);
  // Gives one slot for each listed element, in the listed order; a slot stays empty where no
  // preview was held. The ids can therefore be matched to the elements by position.
  const auto ids =
      previews_.hold_listed(preview_window(), listed, grant_id, granted.revision(), expires_at);
  ASSERT_EQ(ids.size(), 3u);
  // The field has no act to offer.
  EXPECT_TRUE(ids[0] && !ids[1] && ids[2]);
  EXPECT_EQ(previews_.held(), 2u);
  // The toggle does not expand.
  EXPECT_FALSE(previews_.prepare(store_, *ids[2], ElementAction::Expand));

  const auto status = previews_.prepare(store_, *ids[0], ElementAction::Invoke);
  ASSERT_TRUE(status);
  const auto& confirmation = status->confirmation();
  ASSERT_TRUE(confirmation);
  const auto recorder = std::make_shared<PreviewActRecorder>();
  // The recorder gets the act only through this call, and the intent has to name both the
  // confirmation and its operation as prepare returned them.
  const auto decided = node_host::decide_operation(
      store_,
      c::ConfirmationIntent{c::ConfirmIntent{confirmation->descriptor.confirmation_id,
                                             confirmation->descriptor.operation_id}},
      recorder);
  EXPECT_TRUE(decided.outcome);
  const auto acts = recorder->acts();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].element_runtime_id.str(), "ax2:send");
  // The act takes along what was true at listing time: fingerprint, grant, grant revision and
  // expiry. With these the side that executes it can tell a changed element or grant from the one
  // that was confirmed.
  ASSERT_TRUE(acts[0].expected);
  EXPECT_EQ(acts[0].expected->fingerprint, send.fingerprint);
  EXPECT_EQ(acts[0].expected->grant_id, grant_id);
  EXPECT_EQ(acts[0].expected->grant_revision, granted.revision());
  EXPECT_EQ(acts[0].expected->expires_at, expires_at);
}

}  // namespace element_previews_test
}  // namespace kova::place_sources
