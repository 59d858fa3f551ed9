// The browser the assistant owns, as a place of the node: whether its
// bridge is connected or waits for the user, the connection asked for, the
// tabs it has open and one tab's page read. Each request runs on
// "kova-scene-host" through the node host's browser requests; a connection
// or a page read waits for the user's confirmation, which the operations
// screens take. The computer screen's «Браузер» opens it.
//
//   register_place(place_browser::module());   // once, by the composition root
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

// A button of the browser screens.
struct BrowserStep {
  enum class Arg : std::uint8_t { Open, Connect, Tabs, ReadTab };
  Arg arg = Arg::Open;
  // ReadTab: the tab's place in the list shown.
  std::size_t row = 0;
  friend bool operator==(const BrowserStep&, const BrowserStep&) = default;
};

[[nodiscard]] session::SessionAction browser_step(BrowserStep::Arg arg, std::size_t row = 0);

// Which request a status screen answers.
enum class BridgeAct : std::uint8_t { Connect, ReadPage };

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
// A request the browser or the store could not answer.
[[nodiscard]] wire::NodeView bridge_failed_view(const node_host::DesktopFailure& failure,
                                                session::Offers& offers);

class BrowserPlace final : public node_host::Place {
 public:
  explicit BrowserPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;

 private:
  // Runs one browser request on the scene host and shows its reply.
  node_host::Answer request(node_host::browser_requests::BrowserRequest request,
                            std::optional<BridgeAct> act);
  void answered(const node_host::browser_requests::BrowserReply& reply,
                std::optional<BridgeAct> act);

  node_host::PlaceContext& node_;
  node_host::browser_requests::TabList tabs_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_browser
