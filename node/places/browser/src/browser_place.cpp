/*
 * Turns button presses into browser requests run as background jobs, and turns each reply into the
 * next screen. A press reaches `act`, which checks it against the tabs, page, goal or offered step
 * kept from earlier replies, then hands a request to `request`; the reply comes back through
 * `answered`, which updates that state before building a view. Buttons and rows carry positions,
 * not objects, so the kept state has to match the screen shown. The view builders hold no state of
 * their own and register their buttons in the offers passed to them. The request seams are shared
 * by the process and guarded by a mutex.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/node_host/place_screen.h"
#include "kova/place_browser/place.h"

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

// Guards the value behind `given_browser_seams`; both the reader and the setter below take it.
std::mutex browser_seams_mutex;
// Hands out a reference to the shared value without locking, so the caller must already hold
// `browser_seams_mutex`.
std::optional<br::BrowserSeams>& given_browser_seams() {
  static std::optional<br::BrowserSeams> seams;
  return seams;
}
// Returns a copy made under the lock, so a job can go on using it after the lock is released and
// after the seams are replaced.
std::optional<br::BrowserSeams> current_browser_seams() {
  std::lock_guard lock(browser_seams_mutex);
  return given_browser_seams();
}

// The goal as typed, without its surrounding white space; none when blank
// or longer than the model takes.
std::optional<std::string> browser_goal(std::string_view typed) {
  // Trimming comes first, so surrounding white space neither counts towards the limit nor makes a
  // blank goal look filled.
  const std::string_view trimmed = base::unicode::trim(typed);
  std::size_t characters = 0;
  for (const char byte : trimmed) {
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose top two bits
    // are 10. «Цель» takes 8 bytes but counts as 4: 0xD0 & 0xC0 is 0xC0 and is counted, while 0xA6
    // & 0xC0 is 0x80 and is not.
    if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) ++characters;
  }
  // A goal of exactly `kMaxGoalChars` characters is still accepted.
  if (trimmed.empty() || characters > core::browser::kMaxGoalChars) return std::nullopt;
  return std::string(trimmed);
}

// The action itself goes into `offers`, and the button keeps just the id given for it. The view
// must therefore be presented together with the same offers it was built with.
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
  view.actions.push_back(
      browser_button(offers, browser_step(Arg::Operations), "К операциям", wire::Role::Primary));
}

// True for a pending operation in the one state that needs the user; other pending states give
// false and are shown as under way by `bridge_status_view`.
bool browser_awaits_user(const c::OperationStatusProjection& status) {
  const auto* pending = std::get_if<c::PendingOperation>(&status.v);
  return pending != nullptr && pending->state == c::OperationState::AwaitingConfirmation;
}

}  // namespace

// Wraps the step under this place's name; `BrowserPlace::act` unwraps it again with
// `get<BrowserStep>`, so the two must agree on the type.
session::SessionAction browser_step(BrowserStep::Arg arg, std::size_t row) {
  return session::action::PlaceStep::of(kPlaceName, BrowserStep{.arg = arg, .row = row});
}

wire::NodeView bridge_view(const std::optional<c::OperationStatusProjection>& pending,
                           session::Offers& offers) {
  // No pending connection does not rule out a running browser, so the tabs are offered beside the
  // connect button.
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

// Sorts a status into waiting, under way or ended, then picks the sentence from the table of the
// request it answers. The waiting test must come before the under-way one: an operation awaiting
// confirmation is not terminal either, and would otherwise be shown as loading.
wire::NodeView bridge_status_view(BridgeAct act, const c::OperationStatusProjection& status,
                                  session::Offers& offers) {
  // The lines of each request: waiting, under way, done, failed, unknown.
  struct Lines {
    // Views of string literals, so the tables below can be constants and nothing they point to
    // expires.
    std::string_view waiting, running, done, failed, unknown;
  };
  static constexpr Lines kConnect{"Подключение браузера ждёт подтверждения.",
                                  "Браузер подключается.", "Браузер Ковы подключён.",
                                  "Браузер не подключился.",
                                  "Не знаю, подключился ли браузер. Сам не повторяю."};
  static constexpr Lines kRead{"Чтение страницы ждёт подтверждения.", "Читаю страницу.",
                               "Страницу прочитал.", "Страницу прочитать не удалось.",
                               "Не знаю, прочитана ли страница. Сам не повторяю."};
  static constexpr Lines kAct{"Действие на странице ждёт подтверждения.", "Действую на странице.",
                              "Сделал на странице.", "На странице сделать не удалось.",
                              "Не знаю, сделано ли на странице. Сам не повторяю."};
  const Lines& lines = act == BridgeAct::Connect    ? kConnect
                       : act == BridgeAct::ReadPage ? kRead
                                                    : kAct;
  if (browser_awaits_user(status)) {
    wire::NodeView view = browser_screen(lines.waiting, wire::Mark::None);
    browser_to_operations(view, offers);
    return view;
  }
  const auto* ended = std::get_if<c::TerminalOperation>(&status.v);
  if (ended == nullptr) {
    wire::NodeView view = browser_screen(lines.running, wire::Mark::Loading);
    browser_to_operations(view, offers);
    return view;
  }
  // The line starts empty and is filled by the outcome; a new outcome without a case here would
  // leave the screen with no text.
  wire::NodeView view = browser_screen("", wire::Mark::None);
  switch (ended->receipt.outcome) {
    case c::ReceiptOutcome::Succeeded:
      view.line = {.text = std::string(lines.done), .mark = wire::Mark::Done};
      break;
    case c::ReceiptOutcome::Failed:
      view.line = {.text = std::string(lines.failed), .mark = wire::Mark::Failed};
      break;
    // Unknown is kept apart from failed because the effect may have happened; the text tells the
    // user that nothing is repeated automatically.
    case c::ReceiptOutcome::Unknown:
      view.line = {.text = std::string(lines.unknown), .mark = wire::Mark::Unknown};
      break;
  }
  view.actions.push_back(
      browser_button(offers, browser_step(Arg::Tabs), "Вкладки", wire::Role::Quiet));
  return view;
}

// Row `i` offers the step `Page` with `row = i`, which `act` later uses as an index into `tabs_`.
// The list passed here must be the one kept there, in the same order.
wire::NodeView tabs_view(const br::TabList& tabs, session::Offers& offers) {
  wire::NodeView view =
      browser_screen(tabs.empty() ? "Вкладок нет." : "Открытые вкладки.", wire::Mark::None);
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    types::Row row;
    // A tab without a title shows its address in both places, so the row is never left without a
    // title when the address is known.
    row.title = tabs[i].title.empty() ? tabs[i].url : tabs[i].title;
    row.detail = tabs[i].url;
    row.open = offers.offer(browser_step(Arg::Page, i));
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
  // A step refused before or after the model's work: the page changed, or
  // the step was stopped.
  if (failure.kind == node_host::DesktopFailureKind::InvalidInput) {
    wire::NodeView view =
        browser_screen("Страница изменилась или шаг остановлен.", wire::Mark::Failed);
    view.actions.push_back(
        browser_button(offers, browser_step(Arg::Tabs), "Вкладки", wire::Role::Primary));
    return view;
  }
  // Every other kind of failure gets a plain line with no button.
  return browser_screen(kUnavailableLine, wire::Mark::Failed);
}

// Called both to draw the rows and to resolve a click, so row numbers agree as long as both calls
// get the same snapshot. Filtering keeps the relative order of the candidates.
std::vector<core::browser::BrowserCandidate> clickable(const c::browser::PageSnapshot& page) {
  std::vector<core::browser::BrowserCandidate> found = core::browser::candidates(page);
  std::erase_if(found, [](const core::browser::BrowserCandidate& candidate) {
    // Dropping candidates without a node lets `page_view` and the click step dereference `node`
    // unchecked.
    return candidate.operation != "click" || !candidate.node;
  });
  return found;
}

wire::NodeView page_view(const c::browser::PageSnapshot& page, std::size_t tab,
                         session::Offers& offers) {
  wire::NodeView view = browser_screen(page.url, wire::Mark::None);
  const std::vector<core::browser::BrowserCandidate> found = clickable(page);
  for (std::size_t i = 0; i < found.size(); ++i) {
    types::Row row;
    row.title = found[i].label;
    // The candidate lacks the role, so it is looked up by node id in the snapshot. If no node
    // matches, the detail stays empty.
    for (const c::browser::PageNode& node : page.nodes) {
      if (node.id == *found[i].node) row.detail = node.role;
    }
    row.meta = "Нажать";
    row.open = offers.offer(browser_step(Arg::Click, i));
    view.rows.push_back(std::move(row));
  }
  // `tab` is the position in the tab list, not the snapshot's own tab id, because `ReadTab` is
  // checked against `tabs_` by position.
  view.actions.push_back(browser_button(offers, browser_step(Arg::ReadTab, tab),
                                        "Прочитать страницу", wire::Role::Primary));
  view.actions.push_back(
      browser_button(offers, browser_step(Arg::GoalForm), "Следующий шаг", wire::Role::Quiet));
  view.actions.push_back(
      browser_button(offers, browser_step(Arg::Tabs), "Вкладки", wire::Role::Quiet));
  return view;
}

// The goal is put back into the field even when refused, so the user corrects the text instead of
// typing it again.
wire::NodeView goal_form_view(std::string_view goal, bool refused, session::Offers& offers) {
  wire::NodeView view{
      .kind = Kind::Setup,
      .name = std::string(kBrowserName),
      .line = {.text = refused ? "Нужна цель до 2000 знаков." : "Какой цели добиться на странице?",
               .mark = wire::Mark::None}};
  view.body = types::Body{std::vector<types::Field>{
      types::Field{.id = *types::FieldId::try_from(std::string(kGoalField)),
                   .label = "Цель",
                   .value = std::string(goal),
                   .placeholder = "",
                   .secret = false,
                   .multiline = false}}};
  view.actions.push_back(
      browser_button(offers, browser_step(Arg::Suggest), "Предложить шаг", wire::Role::Primary));
  return view;
}

wire::NodeView suggestion_view(const core::browser::BrowserSuggestion& suggestion,
                               session::Offers& offers) {
  using S = core::browser::BrowserSuggestion;
  // An act with an empty label gets a general sentence, which avoids showing empty quotation
  // marks.
  if (const auto* act = std::get_if<S::Action>(&suggestion.v)) {
    wire::NodeView view =
        browser_screen(act->label.empty() ? std::string("Предлагаю следующий шаг на странице.")
                                          : "Предлагаю: «" + act->label + "».",
                       wire::Mark::None);
    view.actions.push_back(
        browser_button(offers, browser_step(Arg::ActSuggested), "Выполнить", wire::Role::Primary));
    view.actions.push_back(
        browser_button(offers, browser_step(Arg::GoalForm), "Другая цель", wire::Role::Quiet));
    return view;
  }
  if (const auto* reached = std::get_if<S::Result>(&suggestion.v)) {
    return browser_screen("Цель достигнута: " + reached->evidence, wire::Mark::Done);
  }
  // Reached by whatever is neither an act nor a reached goal.
  wire::NodeView view = browser_screen("Дальше без вас не пройти.", wire::Mark::Failed);
  view.actions.push_back(
      browser_button(offers, browser_step(Arg::Tabs), "Вкладки", wire::Role::Quiet));
  return view;
}

// Applies to requests started afterwards; a job already started keeps the copy it took. Passing
// none returns to the daemon's seams.
void use_browser_seams(std::optional<br::BrowserSeams> seams) {
  std::lock_guard lock(browser_seams_mutex);
  given_browser_seams() = std::move(seams);
}

const node_host::PlaceModule& module() noexcept {
  return kBrowserModule;
}

node_host::PlaceRoutes BrowserPlace::routes() const {
  return {};
}

// Refuses as stale a step that is not this place's, or one whose tab, page, form or offer is no
// longer kept. Most steps return once the job has started, and their screen appears later from
// `answered`.
Answer BrowserPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step != nullptr && step->get<node_host::OpenScreen>() != nullptr) {
    return request(br::requests::PendingConnection{}, std::nullopt);
  }
  const BrowserStep* own = step != nullptr ? step->get<BrowserStep>() : nullptr;
  if (own == nullptr) return std::unexpected(wire::Refusal::Stale);
  switch (own->arg) {
    case Arg::Open:
      return request(br::requests::PendingConnection{}, std::nullopt);
    case Arg::Connect:
      // Each press makes a new intent id, so two presses are two separate intents.
      return request(br::requests::Connect{c::web::BridgeConnectIntent{
                         .intent_id = c::Uuid::new_v4(), .max_seconds = kBridgeSeconds}},
                     BridgeAct::Connect);
    case Arg::Tabs:
      return request(br::requests::Tabs{br::bridge_session()}, std::nullopt);
    case Arg::ReadTab:
      // Rows are checked against the last list received: with two tabs, rows 0 and 1 pass and row
      // 2 is stale; with no list yet, every row is stale.
      if (own->row >= tabs_.size()) return std::unexpected(wire::Refusal::Stale);
      return request(
          br::requests::Read{c::web::PageReadIntent{.intent_id = c::Uuid::new_v4(),
                                                    .tab = static_cast<std::uint32_t>(own->row)}},
          BridgeAct::ReadPage);
    case Arg::Page: {
      if (own->row >= tabs_.size()) return std::unexpected(wire::Refusal::Stale);
      Answer started =
          request(br::requests::Snapshot{br::bridge_session(), tabs_[own->row].id}, std::nullopt);
      // The comparison must come before `page_tab_` is assigned. Going from tab 0 to tab 2 clears
      // the steps, since they belong to another page's goal; opening tab 2 again keeps them. With
      // the lines swapped the two would be equal and the steps would never be cleared.
      if (started && own->row != page_tab_) steps_.clear();
      if (started) page_tab_ = own->row;
      return started;
    }
    case Arg::Click: {
      if (!page_) return std::unexpected(wire::Refusal::Stale);
      // The list is rebuilt from the kept snapshot, and the row is then checked against it before
      // its node is used.
      const std::vector<core::browser::BrowserCandidate> found = clickable(*page_);
      if (own->row >= found.size()) return std::unexpected(wire::Refusal::Stale);
      c::browser::Action click{c::browser::Action::Click{.node = *found[own->row].node}};
      // Session, tab and document come from the snapshot, so the act names the page the user was
      // looking at, not just a tab.
      return request(
          br::requests::Act{c::web::BrowserActionIntent{.intent_id = c::Uuid::new_v4(),
                                                        .request = {.session = page_->session,
                                                                    .tab = page_->tab,
                                                                    .document = page_->document,
                                                                    .action = std::move(click)}}},
          BridgeAct::ActOnPage);
    }
    case Arg::GoalForm: {
      if (!page_) return std::unexpected(wire::Refusal::Stale);
      goal_open_ = true;
      node_.take_editor(*this);
      session::Offers& offers = node_.screen_offers();
      // Must come before the view is built, because building it registers the new buttons in these
      // same offers.
      offers.clear();
      node_.present(goal_form_view(goal_, false, offers));
      return {};
    }
    case Arg::Suggest: {
      if (!page_ || !goal_open_) return std::unexpected(wire::Refusal::Stale);
      const std::optional<std::string> goal = browser_goal(goal_);
      // A refused goal is not an error for the caller: the form is shown again with its hint, and
      // `goal_open_` stays set so the user can go on typing.
      if (!goal) {
        session::Offers& offers = node_.screen_offers();
        offers.clear();
        node_.present(goal_form_view(goal_, true, offers));
        return {};
      }
      // One flag shared by the request and this place: `stop` sets it while the job holds its own
      // reference.
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      Answer started = request(
          br::requests::Suggest{
              .goal = *goal,
              .steps = steps_,
              .page = {.session = page_->session, .tab = page_->tab, .document = page_->document},
              .cancel = cancel},
          std::nullopt);
      // If the job did not start, the form stays open and an earlier cancel flag is left in place.
      if (started) {
        goal_open_ = false;
        cancel_ = std::move(cancel);
      }
      return started;
    }
    case Arg::ActSuggested: {
      if (!page_ || !offered_) return std::unexpected(wire::Refusal::Stale);
      // The offer is taken out before use, so a second press finds none and is stale. Moving from
      // the optional leaves it engaged, hence the explicit reset.
      const core::browser::BrowserSuggestion::Action offered = *std::move(offered_);
      offered_.reset();
      steps_.push_back(offered.label);
      return request(
          br::requests::Act{c::web::BrowserActionIntent{.intent_id = c::Uuid::new_v4(),
                                                        .request = {.session = page_->session,
                                                                    .tab = page_->tab,
                                                                    .document = page_->document,
                                                                    .action = offered.action}}},
          BridgeAct::ActOnPage);
    }
    case Arg::Operations:
      // The operations place takes the history's screen phrase.
      return node_.carry_out(
          "", intake::Understood{.v = intake::Understood::Screen{.code = core::Section::History}});
  }
  return std::unexpected(wire::Refusal::Stale);
}

// Keeps the text exactly as typed; trimming and the length check wait until a step is asked for.
// Returns false for a foreign field or a closed form.
bool BrowserPlace::fill(std::string_view field, const std::string& value) {
  if (field != kGoalField || !goal_open_) return false;
  goal_ = value;
  return true;
}

bool BrowserPlace::stop() {
  // Its reply says the step was stopped; the stop goes on.
  if (cancel_) cancel_->store(true, std::memory_order_release);
  return false;
}

// The first lambda does the work and owns copies of what it needs, touching no member of the
// place; the second passes the reply and `act` to `answered`. The seams are read here, when the
// job is created, not when it runs.
Answer BrowserPlace::request(br::BrowserRequest request, std::optional<BridgeAct> act) {
  return node_.start_job(
      kBrowserJob, node_host::Worker::Host,
      node_host::place_job(
          [request = std::move(request),
           given = current_browser_seams()](node_host::PlaceWork& work) {
            // Given seams win over the daemon's, even when the worker has a brain lane.
            if (given) return br::handle_request(work.store, request, *given);
            if (work.brain) {
              return br::handle_request(work.store, request, br::daemon_seams(*work.brain));
            }
            // Without a lane from the worker, a temporary one is made. Its flag starts false and
            // nothing here sets it; a suggestion is cancelled through the flag in its own request.
            const auto lane = brain_lane::BrainLaneState::with_cancellation(
                std::make_shared<std::atomic<bool>>(false));
            return br::handle_request(work.store, request, br::daemon_seams(lane));
          },
          [this, act](const br::BrowserReply& reply) { answered(reply, act); }));
}

// Matches the reply by type, updates the kept state, and presents one screen. The old offers are
// cleared once up front, before any branch builds its view.
void BrowserPlace::answered(const br::BrowserReply& reply, std::optional<BridgeAct> act) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  if (const auto* failed = std::get_if<node_host::DesktopFailure>(&reply)) {
    cancel_.reset();
    node_.present(bridge_failed_view(*failed, offers));
    return;
  }
  if (const auto* pending = std::get_if<br::PendingConnectionStatus>(&reply)) {
    node_.present(bridge_view(pending->status, offers));
    return;
  }
  if (const auto* page = std::get_if<c::browser::PageSnapshot>(&reply)) {
    page_ = *page;
    // An act offered for the previous snapshot must not be carried out on the new one, so it is
    // dropped with the page it was made for.
    offered_.reset();
    node_.present(page_view(*page_, page_tab_, offers));
    return;
  }
  if (const auto* suggestion = std::get_if<core::browser::BrowserSuggestion>(&reply)) {
    cancel_.reset();
    offered_.reset();
    // The offer is kept just for an act; after a reached goal or a dead end `offered_` stays
    // empty, and `ActSuggested` is refused.
    if (const auto* step = std::get_if<core::browser::BrowserSuggestion::Action>(&suggestion->v)) {
      offered_ = *step;
    }
    node_.present(suggestion_view(*suggestion, offers));
    return;
  }
  if (const auto* tabs = std::get_if<br::TabList>(&reply)) {
    // Stored before the view is built, so the row numbers on the screen index this list.
    tabs_ = *tabs;
    node_.present(tabs_view(tabs_, offers));
    return;
  }
  if (const auto* status = std::get_if<c::OperationStatusProjection>(&reply)) {
    // A status that arrives for a request started without an act is worded as a connection.
    node_.present(bridge_status_view(act.value_or(BridgeAct::Connect), *status, offers));
    return;
  }
  node_.present(browser_screen(kUnavailableLine, wire::Mark::Failed));
}

}  // namespace kova::place_browser
