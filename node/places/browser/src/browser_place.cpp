#include <atomic>
#include <memory>
#include <utility>

#include "kova/brain_lane/lane_state.h"
#include "kova/place_browser/place.h"
#include "kova/place_operations/place.h"

namespace kova::place_browser {
namespace {

namespace c = kova::contracts;
namespace br = kova::node_host::browser_requests;
using node_host::Answer;
using Kind = wire::NodeView::Kind;
using Arg = BrowserStep::Arg;

// "Работаю".
constexpr auto kBrowserJob = static_cast<node_host::JobKind>(35);

const node_host::PlaceModule kBrowserModule{.name = kPlaceName,
                                            .make = node_host::make_place<BrowserPlace>};

wire::Action browser_button(session::Offers& offers, session::SessionAction action,
                            std::string_view verb, wire::Role role) {
  return wire::Action{
      .id = offers.offer(std::move(action)), .verb = std::string(verb), .role = role};
}

wire::NodeView browser_screen(std::string_view line, wire::Mark mark) {
  return wire::NodeView{.kind = Kind::List,
                        .name = std::string(kBrowserName),
                        .line = {.text = std::string(line), .mark = mark}};
}

// The operations that wait for the user, where the confirmation is given.
void browser_to_operations(wire::NodeView& view, session::Offers& offers) {
  view.actions.push_back(browser_button(
      offers, place_operations::operation_step(place_operations::operation_steps::ShowPending{}),
      "К операциям", wire::Role::Primary));
}

bool browser_awaits_user(const c::OperationStatusProjection& status) {
  const auto* pending = std::get_if<c::PendingOperation>(&status.v);
  return pending != nullptr && pending->state == c::OperationState::AwaitingConfirmation;
}

}  // namespace

session::SessionAction browser_step(BrowserStep::Arg arg, std::size_t row) {
  return session::action::PlaceStep::of(kPlaceName, BrowserStep{.arg = arg, .row = row});
}

wire::NodeView bridge_view(const std::optional<c::OperationStatusProjection>& pending,
                           session::Offers& offers) {
  if (!pending) {
    wire::NodeView view = browser_screen(kNotConnectedLine, wire::Mark::None);
    view.actions.push_back(
        browser_button(offers, browser_step(Arg::Connect), "Подключить", wire::Role::Primary));
    view.actions.push_back(
        browser_button(offers, browser_step(Arg::Tabs), "Вкладки", wire::Role::Quiet));
    return view;
  }
  return bridge_status_view(BridgeAct::Connect, *pending, offers);
}

wire::NodeView bridge_status_view(BridgeAct act, const c::OperationStatusProjection& status,
                                  session::Offers& offers) {
  const bool connect = act == BridgeAct::Connect;
  if (browser_awaits_user(status)) {
    wire::NodeView view = browser_screen(connect ? "Подключение браузера ждёт подтверждения."
                                                 : "Чтение страницы ждёт подтверждения.",
                                         wire::Mark::None);
    browser_to_operations(view, offers);
    return view;
  }
  const auto* ended = std::get_if<c::TerminalOperation>(&status.v);
  if (ended == nullptr) {
    wire::NodeView view =
        browser_screen(connect ? "Браузер подключается." : "Читаю страницу.", wire::Mark::Loading);
    browser_to_operations(view, offers);
    return view;
  }
  wire::NodeView view = browser_screen("", wire::Mark::None);
  switch (ended->receipt.outcome) {
    case c::ReceiptOutcome::Succeeded:
      view.line = {.text = connect ? "Браузер Ковы подключён." : "Страницу прочитал.",
                   .mark = wire::Mark::Done};
      break;
    case c::ReceiptOutcome::Failed:
      view.line = {.text = connect ? "Браузер не подключился." : "Страницу прочитать не удалось.",
                   .mark = wire::Mark::Failed};
      break;
    case c::ReceiptOutcome::Unknown:
      view.line = {.text = connect ? "Не знаю, подключился ли браузер. Сам не повторяю."
                                   : "Не знаю, прочитана ли страница. Сам не повторяю.",
                   .mark = wire::Mark::Unknown};
      break;
  }
  view.actions.push_back(
      browser_button(offers, browser_step(Arg::Tabs), "Вкладки", wire::Role::Quiet));
  return view;
}

wire::NodeView tabs_view(const br::TabList& tabs, session::Offers& offers) {
  wire::NodeView view =
      browser_screen(tabs.empty() ? "Вкладок нет." : "Открытые вкладки.", wire::Mark::None);
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    types::Row row;
    row.title = tabs[i].title.empty() ? tabs[i].url : tabs[i].title;
    row.detail = tabs[i].url;
    row.open = offers.offer(browser_step(Arg::ReadTab, i));
    view.rows.push_back(std::move(row));
  }
  return view;
}

wire::NodeView bridge_failed_view(const node_host::DesktopFailure& failure,
                                  session::Offers& offers) {
  // The owned browser does not answer while no session of it runs.
  if (failure.kind == node_host::DesktopFailureKind::NativeUnavailable) {
    wire::NodeView view = browser_screen("Браузер Ковы не отвечает.", wire::Mark::Failed);
    view.actions.push_back(
        browser_button(offers, browser_step(Arg::Connect), "Подключить", wire::Role::Primary));
    return view;
  }
  return browser_screen(kUnavailableLine, wire::Mark::Failed);
}

const node_host::PlaceModule& module() noexcept {
  return kBrowserModule;
}

node_host::PlaceRoutes BrowserPlace::routes() const {
  return {};
}

Answer BrowserPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  const BrowserStep* own = step != nullptr ? step->get<BrowserStep>() : nullptr;
  if (own == nullptr) return std::unexpected(wire::Refusal::Stale);
  switch (own->arg) {
    case Arg::Open:
      return request(br::requests::PendingConnection{}, std::nullopt);
    case Arg::Connect:
      return request(br::requests::Connect{c::web::BridgeConnectIntent{
                         .intent_id = c::Uuid::new_v4(), .max_seconds = kBridgeSeconds}},
                     BridgeAct::Connect);
    case Arg::Tabs:
      return request(br::requests::Tabs{br::bridge_session()}, std::nullopt);
    case Arg::ReadTab:
      if (own->row >= tabs_.size()) return std::unexpected(wire::Refusal::Stale);
      return request(
          br::requests::Read{c::web::PageReadIntent{.intent_id = c::Uuid::new_v4(),
                                                    .tab = static_cast<std::uint32_t>(own->row)}},
          BridgeAct::ReadPage);
  }
  return std::unexpected(wire::Refusal::Stale);
}

Answer BrowserPlace::request(br::BrowserRequest request, std::optional<BridgeAct> act) {
  return node_.start_job(
      kBrowserJob, node_host::Worker::Host,
      node_host::place_job(
          [request = std::move(request)](node_host::PlaceWork& work) {
            if (work.brain) {
              return br::handle_request(work.store, request, br::daemon_seams(*work.brain));
            }
            const auto lane = brain_lane::BrainLaneState::with_cancellation(
                std::make_shared<std::atomic<bool>>(false));
            return br::handle_request(work.store, request, br::daemon_seams(lane));
          },
          [this, act](const br::BrowserReply& reply) { answered(reply, act); }));
}

void BrowserPlace::answered(const br::BrowserReply& reply, std::optional<BridgeAct> act) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  if (const auto* failed = std::get_if<node_host::DesktopFailure>(&reply)) {
    node_.present(bridge_failed_view(*failed, offers));
    return;
  }
  if (const auto* pending = std::get_if<br::PendingConnectionStatus>(&reply)) {
    node_.present(bridge_view(pending->status, offers));
    return;
  }
  if (const auto* tabs = std::get_if<br::TabList>(&reply)) {
    tabs_ = *tabs;
    node_.present(tabs_view(tabs_, offers));
    return;
  }
  if (const auto* status = std::get_if<c::OperationStatusProjection>(&reply)) {
    node_.present(bridge_status_view(act.value_or(BridgeAct::Connect), *status, offers));
    return;
  }
  node_.present(browser_screen(kUnavailableLine, wire::Mark::Failed));
}

}  // namespace kova::place_browser
