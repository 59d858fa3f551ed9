// Element previews on a real store file: the grant checks of a capture and
// the refusal it ends with, and previews used at most once and void after
// their expiry.
#include "kova/place_sources/element_previews.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kova/contracts/wall_clock.h"
#include "kova/contracts/web_context.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::place_sources {
namespace element_previews_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
using Reason = workflows::capture::RefusalReason;
using c::machine::ElementAction;

c::machine::WindowRef preview_window() {
  return *c::machine::WindowRef::try_new(*c::machine::ApplicationName::try_new("Telegram"), 4242,
                                         7, "win-7");
}

class ElementPreviewsTest : public ::testing::Test {
 protected:
  ElementPreviewsTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {}

  cx::ContextGrant grant(cx::ObservationSource source, cx::ContextConsumer consumer,
                         std::int64_t lifetime = 600) {
    const c::Timestamp now = c::wall_clock_now();
    cx::ContextGrant made = *cx::ContextGrant::try_new(
        c::Uuid::new_v4(), std::move(consumer), std::move(source), cx::DataKind::VisibleText,
        cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly, 4096, now,
        *c::Timestamp::from_parts(now.seconds() + lifetime, now.nanos()));
    EXPECT_TRUE(store_.insert_context_grant(made));
    return made;
  }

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
  const cx::ContextGrant brief = grant(cx::ObservationSource{preview_window()}, session, 1);
  const cx::ContextGrant spent = grant(cx::ObservationSource{preview_window()}, step);
  for (std::uint8_t n = 0; n < 8; ++n) {
    const cx::ObservationRecord record{c::Uuid::new_v4(), spent.grant_id(), 1,
                                       cx::ObservationSource{preview_window()}, spent.issued_at(),
                                       *c::Timestamp::from_parts(spent.issued_at().seconds() + 60, 0),
                                       cx::ObservationPayload{"x"}.digest(), false, std::nullopt,
                                       std::nullopt, cx::ReadingMethod::WindowText};
    ASSERT_TRUE(store_.insert_observation_record_for_run(record, run, 1, spent.issued_at()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  struct Case {
    std::string name;
    c::Uuid grant_id;
    Reason expected;
  };
  const std::vector<Case> cases = {
      {"window text", window.grant_id(), Reason::Unavailable},
      {"web search", web.grant_id(), Reason::Denied},
      {"revoked", revoked.grant_id(), Reason::Revoked},
      {"expired", brief.grant_id(), Reason::Denied},
      {"unknown", c::Uuid::new_v4(), Reason::Denied},
      {"run with 8 observations", spent.grant_id(), Reason::BudgetExhausted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workflows::capture::name(previews_.capture(store_, c.grant_id)),
              workflows::capture::name(c.expected))
        << c.name;
  }
  EXPECT_EQ(previews_.held(), 0u);
}

TEST_F(ElementPreviewsTest, APreviewIsUsedOnceAndVoidAfterItsExpiry) {
  const ElementPreview expired = preview(-1, {ElementAction::Invoke});
  const ElementPreview press_only = preview(60, {ElementAction::Invoke});
  previews_.hold(expired);
  previews_.hold(press_only);
  EXPECT_EQ(without_expired_previews({expired, press_only}, c::wall_clock_now()).size(), 1u);

  EXPECT_EQ(previews_.prepare(store_, expired.preview_id, ElementAction::Invoke).error(),
            node_host::JobError::Refused);
  EXPECT_EQ(previews_.prepare(store_, press_only.preview_id, ElementAction::Toggle).error(),
            node_host::JobError::Refused);
  // Both were taken out by their first look-up.
  EXPECT_EQ(previews_.held(), 0u);
  EXPECT_EQ(previews_.prepare(store_, press_only.preview_id, ElementAction::Invoke).error(),
            node_host::JobError::Refused);
  EXPECT_EQ(previews_.prepare(store_, c::Uuid::new_v4(), ElementAction::Invoke).error(),
            node_host::JobError::Refused);
}

}  // namespace element_previews_test
}  // namespace kova::place_sources
