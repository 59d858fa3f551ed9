// The browser the assistant owns, as a place of the node: whether its
// bridge is connected or waits for the user, the connection asked for, the
// tabs it has open, one tab's page as its snapshot shows it with its page
// read, a click on one of its elements, and the model's next step towards
// a goal the user types, which is then acted on. Each request runs on
// "kova-scene-host" through the node host's browser requests; a
// connection, a page read and an act on a page wait for the user's
// confirmation, which the operations screens take. The computer screen's
// «Браузер» opens it by the step that opens a place's screen
// (node_host::open_screen).
//
//   register_place(place_browser::module());   // once, by the composition root
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/operation.h"
#include "kova/node_host/browser_requests.h"
#include "kova/node_host/place.h"
#include "kova/session/offers.h"

namespace kova::place_browser {

inline constexpr std::string_view kPlaceName = "browser";
inline constexpr std::string_view kBrowserName = "Браузер Ковы";
inline constexpr std::string_view kNotConnectedLine = "Браузер Ковы не подключён.";
inline constexpr std::string_view kUnavailableLine = "Браузер Ковы недоступен.";
// The longest bridge session a connection asks for.
inline constexpr std::uint16_t kBridgeSeconds = 600;
inline constexpr std::string_view kGoalField = "browser.goal";

// A button of the browser screens.
struct BrowserStep {
  enum class Arg : std::uint8_t {
    Open,
    Connect,
    Tabs,
    ReadTab,
    Page,
    Click,
    GoalForm,
    Suggest,
    ActSuggested,
    // The operations that wait for the user, on the operations place's screen.
    Operations
  };
  Arg arg = Arg::Open;
  // ReadTab, Page: the tab's place in the list shown; Click: the element's
  // place among the page's clickable ones.
  std::size_t row = 0;
  friend bool operator==(const BrowserStep&, const BrowserStep&) = default;
};

[[nodiscard]] session::SessionAction browser_step(BrowserStep::Arg arg, std::size_t row = 0);

// Which request a status screen answers.
enum class BridgeAct : std::uint8_t { Connect, ReadPage, ActOnPage };

// The bridge as the pending connection leaves it: none («Подключить»), one
// that waits for the user (to the operations), or one under way.
[[nodiscard]] wire::NodeView bridge_view(
    const std::optional<contracts::OperationStatusProjection>& pending, session::Offers& offers);
// Where a connection or a page read stands after its request.
[[nodiscard]] wire::NodeView bridge_status_view(BridgeAct act,
                                                const contracts::OperationStatusProjection& status,
                                                session::Offers& offers);
// The tabs of the owned browser, each opening its page read.
[[nodiscard]] wire::NodeView tabs_view(const node_host::browser_requests::TabList& tabs,
                                       session::Offers& offers);
// The elements of a page that may be clicked, as `page_view` lists them.
[[nodiscard]] std::vector<core::browser::BrowserCandidate> clickable(
    const contracts::browser::PageSnapshot& page);
// One tab's page: its address, a row for each clickable element, its page
// read (the tab's place `tab`) and the model's next step.
[[nodiscard]] wire::NodeView page_view(const contracts::browser::PageSnapshot& page,
                                       std::size_t tab, session::Offers& offers);
// The goal the next step is asked for.
[[nodiscard]] wire::NodeView goal_form_view(std::string_view goal, bool refused,
                                            session::Offers& offers);
// The model's next step: an act offered to be carried out, the goal seen
// reached, or no way on.
[[nodiscard]] wire::NodeView suggestion_view(const core::browser::BrowserSuggestion& suggestion,
                                             session::Offers& offers);
// A request the browser or the store could not answer.
[[nodiscard]] wire::NodeView bridge_failed_view(const node_host::DesktopFailure& failure,
                                                session::Offers& offers);

class BrowserPlace final : public node_host::Place {
 public:
  explicit BrowserPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  bool fill(std::string_view field, const std::string& value) override;
  // Cancels the next step the model is working out; the stop goes on.
  bool stop() override;
  void close_editors() override { goal_open_ = false; }

 private:
  // Runs one browser request on the scene host and shows its reply.
  node_host::Answer request(node_host::browser_requests::BrowserRequest request,
                            std::optional<BridgeAct> act);
  void answered(const node_host::browser_requests::BrowserReply& reply,
                std::optional<BridgeAct> act);

  node_host::PlaceContext& node_;
  node_host::browser_requests::TabList tabs_;
  // The page shown and the tab it is of, the goal typed for it, the
  // steps carried out towards it, the act the model offered, and the
  // cancel flag of the step being worked out.
  std::optional<contracts::browser::PageSnapshot> page_;
  std::size_t page_tab_ = 0;
  std::string goal_;
  bool goal_open_ = false;
  std::vector<std::string> steps_;
  std::optional<core::browser::BrowserSuggestion::Action> offered_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

// What the browser requests of this process reach instead of the owned
// browser and the brain lane's model; none: those. Tests give scripted
// ones.
void use_browser_seams(std::optional<node_host::browser_requests::BrowserSeams> seams);

}  // namespace kova::place_browser
