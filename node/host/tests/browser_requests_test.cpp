// The browser screen's requests: operations through the real engine on a
// real store, and the suggestion's checks against a scripted browser and
// model.
#include "kova/node_host/browser_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "effects_test_support.h"
#include "kova/os/native/executor.h"

namespace browser_requests_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
using namespace kova::node_host::browser_requests;
namespace c = contracts;
namespace cw = contracts::web;

// Derived from a fixed name, so each run reaches the same session; suggest() uses it unless a case
// passes another.
const c::Uuid kBridge =
    host_effects::derived_id(host_effects::kDnsNamespace, "kova.bridge.session");

// A page whose document the test changes, and a model that answers one
// step; both count their calls.
struct Scripted {
  // Goes into each snapshot. The requests of suggest() name "doc-1", so with another value here
  // the page no longer matches them.
  std::string document = "doc-1";
  // When not empty, it replaces document while the model works, as if the page had changed under
  // it. The change outlasts the call.
  std::string after_suggestion;
  int snapshots = 0;
  int suggestions = 0;
  // When set, the model raises this flag before it answers; the test passes the same flag in the
  // request.
  std::shared_ptr<std::atomic<bool>> cancel_during;

  // The snapshot and suggest lambdas hold this, so the Scripted must stay in place and outlive the
  // seams it gave out.
  BrowserSeams seams() {
    return BrowserSeams{
        .tabs =
            [](const c::Uuid&) {
              return std::optional<TabList>(TabList{{"t1", "Почта", "https://mail.example.org/"}});
            },
        .snapshot = [this](const c::Uuid& session,
                           const std::string& tab) -> std::optional<c::browser::PageSnapshot> {
          ++snapshots;
          c::browser::PageSnapshot page;
          page.session = session;
          page.tab = tab;
          page.document = document;
          return page;
        },
        .suggest = [this](std::shared_ptr<std::atomic<bool>>, std::string_view,
                          const c::browser::PageSnapshot&, std::span<const std::string>)
            -> std::expected<core::browser::BrowserSuggestion, brain::NodeFailure> {
          ++suggestions;
          if (!after_suggestion.empty()) document = after_suggestion;
          if (cancel_during) cancel_during->store(true);
          return core::browser::BrowserSuggestion{core::browser::BrowserSuggestion::Blocked{}};
        }};
  }
};

// Matches a fresh Scripted: tab "t1" with "doc-1". The flag is shared rather than copied, so
// raising it during the call reaches the request already under way.
requests::Suggest suggest(std::shared_ptr<std::atomic<bool>> cancel, c::Uuid session = kBridge) {
  return requests::Suggest{.goal = "Открыть письмо",
                           .steps = {},
                           .page = PageRequest{session, "t1", "doc-1"},
                           .cancel = std::move(cancel)};
}

// A foreign session, a changed page and a cancellation all get this same answer, so the cases tell
// them apart by the counters of Scripted.
const BrowserReply kRefused = DesktopFailure{DesktopFailureKind::InvalidInput};

class BrowserRequests : public HostStoreTest {
 protected:
  // Each call makes a new adapter, so a connection that one request leaves for the next has to be
  // found through the store.
  NativeEffects native() { return NativeEffects{dir_.path(), std::make_shared<RecordingAdapter>()}; }
};

// The first four calls share one page and depend on their order: the third leaves the document at
// "doc-2", which the fourth needs. The flag is raised only in the last part, so no earlier refusal
// comes from it.
TEST_F(BrowserRequests, ASuggestionHoldsOnlyForTheUnchangedUncancelledPage) {
  Scripted page;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  EXPECT_TRUE(std::holds_alternative<core::browser::BrowserSuggestion>(
      handle_request(*store_, suggest(cancel), page.seams())));

  // Another session is refused before any snapshot.
  const int before = page.snapshots;
  EXPECT_EQ(handle_request(*store_, suggest(cancel, c::Uuid::new_v4()), page.seams()), kRefused);
  EXPECT_EQ(page.snapshots, before);

  // The page changes while the model works.
  page.after_suggestion = "doc-2";
  // The document is still "doc-1" when this request starts, so the model is reached; its finished
  // suggestion is dropped because the page has become "doc-2" by then.
  EXPECT_EQ(handle_request(*store_, suggest(cancel), page.seams()), kRefused);

  // The page is not the one the screen showed: the model is never asked.
  const int asked = page.suggestions;
  EXPECT_EQ(handle_request(*store_, suggest(cancel), page.seams()), kRefused);
  EXPECT_EQ(page.suggestions, asked);

  // Cancelled while the model works.
  Scripted cancelled;
  // A fresh Scripted shows "doc-1" again, which leaves the flag as the one cause of refusal.
  cancelled.cancel_during = cancel;
  EXPECT_EQ(handle_request(*store_, suggest(cancel), cancelled.seams()), kRefused);
  // The flag stays raised from the call before, so this request is refused without asking the
  // model and the count stays at 1.
  EXPECT_EQ(handle_request(*store_, suggest(cancel), cancelled.seams()), kRefused);
  EXPECT_EQ(cancelled.suggestions, 1);
}

TEST_F(BrowserRequests, ABridgeConnectionWaitsAndIsFoundAsThePendingOne) {
  Scripted page;
  // With nothing waiting the answer is an empty status, not a failure.
  EXPECT_EQ(handle_request(*store_, requests::PendingConnection{}, page.seams(), native()),
            BrowserReply(PendingConnectionStatus{}));
  const cw::BridgeConnectIntent connect{.intent_id = c::Uuid::new_v4(), .max_seconds = 120};
  const auto connected =
      handle_request(*store_, requests::Connect{connect}, page.seams(), native());
  const auto* status = std::get_if<c::OperationStatusProjection>(&connected);
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(status->is_pending());

  const auto found = handle_request(*store_, requests::PendingConnection{}, page.seams(), native());
  const auto* pending = std::get_if<PendingConnectionStatus>(&found);
  ASSERT_NE(pending, nullptr);
  ASSERT_TRUE(pending->status);
  EXPECT_EQ(pending->status->operation_id(), status->operation_id());

  const auto tabs = handle_request(*store_, requests::Tabs{kBridge}, page.seams());
  ASSERT_TRUE(std::holds_alternative<TabList>(tabs));
  EXPECT_EQ(std::get<TabList>(tabs).size(), 1U);
  // Without a tabs seam the answer is NativeUnavailable, not an empty list, so a caller can tell a
  // missing browser from one without tabs.
  EXPECT_EQ(handle_request(*store_, requests::Tabs{kBridge}, BrowserSeams{}),
            BrowserReply(DesktopFailure{DesktopFailureKind::NativeUnavailable}));
}

// A decision on the waiting connection is the workspace's: cancelled, the
// connection is no longer the pending one, and its status says it ended.
TEST_F(BrowserRequests, ADecisionOnTheWaitingConnectionEndsIt) {
  Scripted page;
  const cw::BridgeConnectIntent connect{.intent_id = c::Uuid::new_v4(), .max_seconds = 60};
  const auto connected = handle_request(*store_, requests::Connect{connect}, page.seams());
  const auto* status = std::get_if<c::OperationStatusProjection>(&connected);
  ASSERT_NE(status, nullptr);
  const auto* pending = std::get_if<c::PendingOperation>(&status->v);
  ASSERT_NE(pending, nullptr);
  // The cancel below has to name both this confirmation and its operation, so an operation waiting
  // without a confirmation could not be decided here.
  ASSERT_TRUE(pending->confirmation);
  const c::ConfirmationIntent cancel{
      c::CancelIntent{.confirmation_id = pending->confirmation->descriptor.confirmation_id,
                      .operation_id = status->operation_id()}};
  const auto decided = handle_request(*store_, requests::Decide{cancel}, page.seams());
  const auto* ended = std::get_if<c::OperationStatusProjection>(&decided);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->operation_id(), status->operation_id());
  EXPECT_FALSE(ended->is_pending());
  EXPECT_EQ(handle_request(*store_, requests::PendingConnection{}, page.seams()),
            BrowserReply(PendingConnectionStatus{}));
  // The same decision again changes nothing: it is answered where the
  // operation stands.
  EXPECT_EQ(handle_request(*store_, requests::Decide{cancel}, page.seams()), decided);
}

}  // namespace browser_requests_test
