// The social place's screens and the reads of its state they need.
#include "kova/place_social/social_screens.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/session/rows.h"
#include "kova/social/form.h"
#include "kova/social/report_copy.h"
#include "kova/social/text.h"

namespace kova::place_social {
namespace {

namespace steps = social_steps;
using social::analytics::Delta;

// Position is meaningful here: platform_choice_view turns the row index it receives into
// kChoiceOrder[i], so this order has to match the order in which social_platform_rows builds its
// rows. With index 2 the step carries YouTube; reordering one side alone would make a row choose a
// platform other than the one it shows.
constexpr std::array<cs::Platform, 5> kChoiceOrder{cs::Platform::Telegram, cs::Platform::Vk,
                                                   cs::Platform::YouTube, cs::Platform::Instagram,
                                                   cs::Platform::TikTok};

std::string social_platform_name(cs::Platform platform) {
  return std::string(social::display_name(platform));
}

// Turns a refused identifier into an abort, so callers get a plain FieldId with no error to
// handle. That is acceptable only for text built in code, such as "social.token." and a number;
// text typed by a user must not be passed here.
types::FieldId social_field_id(const std::string& text) {
  auto id = types::FieldId::try_from(text);
  // The identifiers built here are short and hold no control character.
  if (!id) std::abort();
  return *std::move(id);
}

// The default covers every state not named, the ended ones included. social_home_view drops ended
// runs through social_run_ended before it asks for this text, so a finished run isn't shown there
// as planned. A new state needs its own case if that wording doesn't fit it.
std::string_view social_run_state_text(contracts::workflow::WorkflowRunState state) {
  using contracts::workflow::WorkflowRunState;
  switch (state) {
    case WorkflowRunState::Running:
      return "Отправляется";
    case WorkflowRunState::WaitingUser:
      return "Ждёт подтверждения";
    case WorkflowRunState::BlockedUnknown:
      return "Исход неизвестен";
    default:
      return "Запланировано";
  }
}

}  // namespace

// BlockedUnknown is deliberately absent from the three states: a run whose outcome is unknown
// still counts as unfinished and keeps its row on the home screen.
bool social_run_ended(contracts::workflow::WorkflowRunState state) noexcept {
  using contracts::workflow::WorkflowRunState;
  return state == WorkflowRunState::Completed || state == WorkflowRunState::Failed ||
         state == WorkflowRunState::Cancelled;
}

// Builds the text in one pass: the scope, the platform, account and publication id, then one line
// per reading in the order the caller passed, with no sorting. A reading with two metrics, the
// first 120 and the second without a number, becomes the time, a colon, the first label with 120,
// a comma, and the second label with kNoData.
std::string publication_report_body(const cs::Account& account, std::string_view resource,
                                    std::span<const cs::Snapshot> history) {
  std::string out(kReportScope);
  out += "\n\nПлощадка: " + social_platform_name(account.platform);
  out += "\n" + std::string(kAccountLabel) + ": " + account.id;
  out += "\nИдентификатор публикации: " + std::string(resource) + "\n";
  for (const cs::Snapshot& reading : history) {
    out += "\n" + social::presentation::moment(reading.captured_at) + ":";
    // Reset for each reading, so that the first metric follows the colon after a space and the
    // later ones follow a comma.
    bool first = true;
    for (const cs::MetricValue& value : reading.values) {
      out += first ? " " : ", ";
      first = false;
      // A missing number and a zero are different results: zero is printed as "0", while an empty
      // optional becomes kNoData.
      out += std::string(social::metric_label_text(value.metric)) + " " +
             (value.value ? std::to_string(*value.value) : std::string(kNoData));
    }
    // Without this a reading that brought no metrics would leave a line ending at its colon.
    if (reading.values.empty()) out += " " + std::string(kNoData);
  }
  return out;
}

// Lists saved drafts first and running publications after them, both in the caller's order. A
// draft row opens by its note id and a publication row by its run id, so the two groups lead to
// different steps even when their titles are equal.
wire::NodeView social_home_view(session::Offers& offers, std::span<const SavedDraft> drafts,
                                std::span<const UnfinishedPublication> unfinished) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Публикации"};
  for (const auto& [draft, note_id] : drafts) {
    types::Row row;
    // The trimmed title is a view into draft.title and is copied into the row before the loop
    // moves on. A title made only of spaces counts as missing and gets the placeholder.
    const std::string_view title = base::unicode::trim(draft.title);
    row.title = title.empty() ? std::string("Без названия") : std::string(title);
    row.detail = social_platform_name(draft.platform);
    row.meta = "Черновик";
    row.open = offers.offer(social_step(steps::OpenSavedDraft{.note_id = note_id}));
    view.rows.push_back(std::move(row));
  }
  for (const UnfinishedPublication& publication : unfinished) {
    // Skipping comes before offers.offer, so no step is offered for a run that has no row.
    if (social_run_ended(publication.state)) continue;
    types::Row row;
    row.title = publication.title;
    row.detail = social_platform_name(publication.platform);
    row.meta = std::string(social_run_state_text(publication.state));
    row.open = offers.offer(social_step(steps::OpenRun{.run_id = publication.run_id}));
    view.rows.push_back(std::move(row));
  }
  // Decided after both loops because it depends on the rows really made: with no drafts and two
  // ended runs the list is empty and the empty line is shown.
  view.line = {view.rows.empty() ? std::string(kHomeEmptyLine) : std::string(), wire::Mark::None};
  view.actions.push_back(
      offers.action(social_step(steps::NewDraft{}), "Новый черновик", wire::Role::Primary));
  view.actions.push_back(
      offers.action(social_step(steps::Platforms{}), "Площадки", wire::Role::Quiet));
  return view;
}

// The screens build their steps through this one function, so they all carry the same kPlaceName.
// The action is taken by value and moved on into the step.
session::SessionAction social_step(SocialAction action) {
  return session::action::PlaceStep::of(kPlaceName, std::move(action));
}

// Separates a known failure from an outcome nobody can state. The codes grouped below get
// Mark::Unknown and the promise not to repeat by itself; a code not listed falls to the default
// and reads as a definite failure. A new code after which the action may still have happened
// therefore has to join the group.
wire::Line social_failure_line(std::uint8_t pending_reply) {
  switch (pending_reply) {
    case 1:
      return {"Ключ не подошёл.", wire::Mark::Failed};
    case 2:
      return {"Сохранённого ключа нет.", wire::Mark::Failed};
    case 3:
    case 6:
    case 7:
    case 9:
    case 10:
    case 13:
    case 14:
      return {"Исход неизвестен. Сам не повторяю.", wire::Mark::Unknown};
    case 15:
      return {"Источник недоступен.", wire::Mark::Failed};
    default:
      return {"Не выполнил.", wire::Mark::Failed};
  }
}

// Takes no Offers because the acknowledgement holds just a line, with no rows or actions to press.
wire::NodeView social_failure_view(std::uint8_t pending_reply) {
  return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                        .line = social_failure_line(pending_reply)};
}

// The span points at a constant with static storage, so callers may keep it for as long as the
// program runs.
std::span<const cs::Platform> platform_choice_order() noexcept {
  return kChoiceOrder;
}

// The callback receives a row index and uses it unchecked, so the row helper must not ask for more
// rows than kChoiceOrder has entries. A line given by the caller replaces the usual prompt, even
// when that line is an empty string.
wire::NodeView platform_choice_view(session::Offers& offers, std::optional<std::string> line) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Площадка"};
  view.rows = session::social_platform_rows([&](std::size_t i) {
    return offers.offer(social_step(steps::ChoosePlatform{.platform = kChoiceOrder[i]}));
  });
  view.line = wire::Line{line ? *std::move(line) : std::string(kChoosePlatformLine),
                         wire::Mark::None};
  return view;
}

// Generation 7 gives "social.token.7". Another generation gives another id, so code that looks the
// token up has to use the number the screen was built with.
std::string token_field_id(std::uint32_t generation) {
  return "social.token." + std::to_string(generation);
}

std::string reply_field_id(std::uint32_t generation) {
  return social::field_id(generation, "reply");
}

// Checks the general shape of the identifier first, then lets Account::validate judge it together
// with the platform. connection_view and social_metrics_target both rely on this answer, so a
// change here affects which accounts can be connected and which can be read.
bool account_accepted(cs::Platform platform, std::string_view account) {
  if (!social::bounded_identifier(account)) return false;
  return cs::Account{.platform = platform, .id = std::string(account)}.validate().has_value();
}

// One screen with two stages. Until the account is accepted it holds the account field and the way
// back; afterwards the token field and the connect action join them. The connect step carries the
// account as it was when the view was built, so a changed account needs a new view.
wire::NodeView connection_view(session::Offers& offers, cs::Platform platform,
                               std::string_view account, std::uint32_t generation) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup, .caption = social_platform_name(platform)};
  std::vector<types::Field> fields{
      social::connection::account_field(generation, std::string(account))};
  if (!account_accepted(platform, account)) {
    // An untouched field isn't an error: blank text, or only spaces, shows the keychain line
    // without a mark. Text that is present but refused shows the mismatch as a failure.
    const bool blank = base::unicode::trim(account).empty();
    view.line = blank ? wire::Line{std::string(kKeychainPromiseLine), wire::Mark::None}
                      : wire::Line{std::string(social::kAccountMismatch), wire::Mark::Failed};
    // The vector is moved away here, which is sound because this branch returns before the token
    // field would be added to it.
    view.body = types::Body{std::move(fields)};
    view.actions.push_back(offers.action(social_step(steps::Platforms{}), "Назад", wire::Role::Quiet));
    return view;
  }
  view.line = wire::Line{std::string(kKeychainPromiseLine), wire::Mark::None};
  view.facts.push_back(wire::Fact{std::string(kAccountLabel), std::string(account)});
  // The value starts empty and the field is marked secret. The ConnectAccount step below is given
  // the account alone, so the token isn't carried by the step.
  fields.push_back(types::Field{.id = social_field_id(token_field_id(generation)),
                                .label = "Токен доступа",
                                .value = "",
                                .placeholder = "",
                                .secret = true,
                                .multiline = false});
  view.body = types::Body{std::move(fields)};
  const cs::Account target{.platform = platform, .id = std::string(account)};
  view.actions.push_back(offers.action(social_step(steps::ConnectAccount{.account = target}),
                                       "Подключить", wire::Role::Primary));
  view.actions.push_back(offers.action(social_step(steps::Platforms{}), "Назад", wire::Role::Quiet));
  return view;
}

// The dangerous action leads to ConfirmDisconnect, not to Disconnect, so removing access takes two
// presses: one here and one in disconnect_confirmation_view.
wire::NodeView access_saved_view(session::Offers& offers, const cs::Account& account) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Object,
                      .name = social_platform_name(account.platform)};
  view.facts.push_back(wire::Fact{std::string(kAccountLabel), account.id});
  view.line = wire::Line{std::string(kAccessSavedLine), wire::Mark::Done};
  view.actions.push_back(offers.action(social_step(steps::ConfirmDisconnect{.account = account}),
                                       "Отключить", wire::Role::Danger));
  return view;
}

wire::NodeView disconnect_confirmation_view(session::Offers& offers, const cs::Account& account) {
  // Has to stay ahead of the two offers made below: clearing after them would discard the very
  // steps this decision screen shows.
  offers.clear();
  wire::NodeView view{.kind = wire::NodeView::Kind::Decision,
                      .name = social_platform_name(account.platform)};
  view.line = wire::Line{"Уберу ключ из связки. Черновики и сохранённые цифры останутся.",
                         wire::Mark::None};
  view.body = types::Body{types::Change{.before = std::string(kAccessSavedLine),
                                        .after = std::string(kDisconnectedLine),
                                        .note = account.id}};
  view.actions.push_back(offers.action(social_step(steps::Disconnect{.account = account}),
                                       "Отключить", wire::Role::Primary));
  view.actions.push_back(offers.action(social_step(steps::Platforms{}), "Назад", wire::Role::Quiet));
  return view;
}

// Writes the sign by hand and the magnitude as an unsigned number: -5 gives "-5", 12 gives "+12",
// and 0 isn't a fall, so it gives "+0". The sign has to be taken before the cast, since the
// unsigned number no longer holds it.
std::string signed_change(Delta delta) {
  // Two 64-bit readings differ by less than 2^64 either way: the magnitude
  // fits an unsigned 64-bit number.
  const bool fall = delta < 0;
  const Delta magnitude = fall ? -delta : delta;
  return (fall ? "-" : "+") + std::to_string(static_cast<std::uint64_t>(magnitude));
}

// Gives a target only while the draft still names the account that the stored publication belongs
// to. If the draft moves from account A to account B, the old publication stops being a target,
// and the metrics screen then has no read action.
std::optional<MetricsTarget> social_metrics_target(const social::Draft& draft,
                                                   const std::optional<StoredPublication>& stored) {
  if (!stored) return std::nullopt;
  if (!account_accepted(draft.platform, draft.account)) return std::nullopt;
  if (stored->account.platform != draft.platform || stored->account.id != draft.account) {
    return std::nullopt;
  }
  return MetricsTarget{.account = stored->account, .resource = stored->resource};
}

// An empty reading returns early with just the no-data line, so neither the facts nor the read
// action appear, even when a target is given. Otherwise the rows follow the order of
// reading.values, and changes are matched to them by metric.
wire::NodeView social_metrics_view(session::Offers& offers, const cs::Snapshot& reading,
                                   std::span<const social::analytics::MetricChange> changes,
                                   const std::optional<MetricsTarget>& target) {
  if (reading.values.empty()) {
    return wire::NodeView{.kind = wire::NodeView::Kind::Object,
                          .line = {std::string(kNoData), wire::Mark::None}};
  }
  wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Метрики"};
  view.facts = {{"Площадка", social_platform_name(reading.account.platform)},
                {std::string(kAccountLabel), reading.account.id},
                {"Идентификатор публикации", reading.resource.str()},
                {"Прочитано", social::presentation::moment(reading.captured_at)}};
  for (const cs::MetricValue& value : reading.values) {
    types::Row row;
    row.title = std::string(social::metric_label_text(value.metric));
    for (const social::analytics::MetricChange& change : changes) {
      // The first change with the same metric is used. A metric without one keeps an empty detail,
      // which differs from a change of "+0".
      if (change.metric != value.metric) continue;
      row.detail = "Изменение " + signed_change(change.delta);
      break;
    }
    row.meta = value.value ? std::to_string(*value.value) : std::string(kNoData);
    view.rows.push_back(std::move(row));
  }
  // The read goes to the target's account and publication, not to those of the reading on screen.
  if (target) {
    view.actions.push_back(offers.action(
        social_step(steps::ReadMetrics{.account = target->account, .resource = target->resource}),
        "Прочитать метрики", wire::Role::Primary));
  }
  return view;
}

// Expects readings from oldest to newest. For each metric the change comes from the nearest older
// reading that can be compared. Say the readings are r0 with views and likes, r1 with views alone,
// and r2 with both: views compares r1 with r2, likes compares r0 with r2.
std::vector<social::analytics::MetricChange> reading_changes(std::span<const cs::Snapshot> readings) {
  std::vector<social::analytics::MetricChange> out;
  // Guards back() as well: an empty span has no last reading, and a single one has nothing to be
  // compared with.
  if (readings.size() < 2) return out;
  const cs::Snapshot& latest = readings.back();
  // A metric the reading just before lacks still has its change against an
  // older reading that gave it a number.
  for (std::size_t i = readings.size() - 1; i-- > 0;) {
    auto changes = social::analytics::compare(readings[i], latest);
    // A pair that can't be compared is passed over instead of ending the walk, because a still
    // older reading may be comparable.
    if (!changes) continue;
    for (const social::analytics::MetricChange& change : *changes) {
      // The walk starts from the newest, so a metric already in the list has its closest change,
      // and an older one must not replace or repeat it.
      if (std::ranges::find(out, change.metric, &social::analytics::MetricChange::metric) ==
          out.end()) {
        out.push_back(change);
      }
    }
  }
  // The list so far is in the order of discovery. Rebuilding it from latest.values gives the order
  // of the latest reading and leaves out changes for metrics it doesn't hold.
  std::vector<social::analytics::MetricChange> ordered;
  for (const cs::MetricValue& value : latest.values) {
    const auto found =
        std::ranges::find(out, value.metric, &social::analytics::MetricChange::metric);
    if (found != out.end()) ordered.push_back(*found);
  }
  return ordered;
}

// Looks at the end of the path, so a report inside a folder is found without splitting the path.
// prepared_files_view picks its screen by this answer, and report_view sorts files by the same
// ending; the two endings have to stay equal.
bool has_report_pdf(std::span<const std::string> files) noexcept {
  constexpr std::string_view kReport = "report.pdf";
  for (const std::string& file : files) {
    if (file.size() >= 10 && std::string_view(file).ends_with(kReport)) return true;
  }
  return false;
}

}  // namespace kova::place_social
