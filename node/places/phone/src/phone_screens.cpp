// The phone place's screens and the words of a commission's states.
#include "kova/place_phone/phone_screens.h"

#include <string>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/speech.h"
#include "kova/session/rows.h"

namespace kova::place_phone {
namespace {

namespace cp = contracts::phone;
using Kind = wire::NodeView::Kind;
using session::Offers;
using wire::NodeView;
using wire::Role;

// This and the next constant are the before and after texts of a task or reminder; the two after
// them do the same for a call by number.
constexpr std::string_view kOnComputer = "Задача только на компьютере";
constexpr std::string_view kOnPhoneList = "Напоминание в списке на телефоне";
constexpr std::string_view kNoCall = "Вызова нет";
constexpr std::string_view kNumberCall = "Вызов по номеру";
constexpr std::string_view kOnlyAnswerConfirms = "Подтвердит только ответ на вызов.";
constexpr std::string_view kSendVerb = "Отправить на телефон";

// Wraps the action as a step of this place and registers it in `offers`. The returned button
// belongs to that table, so callers clear the table before building a view, not after.
wire::Action phone_offer(Offers& offers, PhoneAction action, std::string_view verb, Role role) {
  return offers.action(phone_step(std::move(action)), std::string(verb), role);
}

types::Body phone_change(std::string_view before, std::string_view after,
                         std::optional<std::string> note) {
  return types::Body{types::Change{
      .before = std::string(before), .after = std::string(after), .note = std::move(note)}};
}

// A reminder on the phone's list: `title` due at `due` when given.
std::optional<cp::Intent> phone_reminder_intent(std::string_view title,
                                                const std::optional<contracts::Timestamp>& due) {
  // A title the phone's list cannot hold gives no intent at all, instead of a shortened title.
  auto valid = cp::PhoneStoreTitle::try_new(std::string(title));
  if (!valid) return std::nullopt;
  std::optional<cp::PhoneStoreDateTime> written;
  if (due) {
    // The due time is written in UTC: 18:00 in a zone three hours ahead goes out as 15:00Z. If it
    // cannot be written the whole intent is dropped, so a reminder does not silently lose its
    // time.
    auto at = cp::PhoneStoreDateTime::try_new(contracts::format_utc_rfc3339(*due));
    if (!at) return std::nullopt;
    written = std::move(*at);
  }
  // The intent and the event get separate ids. commission_id reads intent_id, so that is the one
  // the place tracks.
  return cp::Intent{cp::PhoneStoreWriteIntent{
      .intent_id = new_phone_request_id(),
      .event_id = new_phone_request_id(),
      .what = cp::PhoneStoreWhat{
          cp::StoreReminder{cp::ReminderPayload{.title = std::move(*valid), .due = written}}}}};
}

}  // namespace

// The enum's value is the index into the shared label table, so the order of CommissionKind must
// match it. The modulo keeps an unexpected value inside the table: with three labels, value 3
// would read label 0.
std::string_view kind_word(CommissionKind kind) noexcept {
  return session::kErrandKindLabels[static_cast<std::size_t>(kind) %
                                    session::kErrandKindLabels.size()];
}

// Indexed like kind_word, so the order of CommissionState has to match kErrandStateLabels.
// Inserting a state in the middle shifts the labels after it.
std::string_view state_word(CommissionState state) noexcept {
  return session::kErrandStateLabels[static_cast<std::size_t>(state) %
                                     session::kErrandStateLabels.size()];
}

// There is no default case, so compilers that check enum switches can point out a new state.
// NoAnswer breaks to the final return, which also covers a value outside the enum.
std::string_view state_sentence(CommissionState state) noexcept {
  switch (state) {
    case CommissionState::AwaitingConsent:
      return "Отправка ждёт согласия.";
    case CommissionState::AwaitingTransfer:
      return "Сохранено здесь — уйдёт при связи.";
    case CommissionState::AwaitingPhone:
      return "Поручение ждёт телефон.";
    case CommissionState::Confirmed:
      return "Телефон подтвердил.";
    case CommissionState::Refused:
      return "Телефон отказался принимать.";
    case CommissionState::NoAnswer:
      break;
  }
  return "Ответ телефона не пришёл. Сам повторять не буду.";
}

// The states that still wait for something have no mark. A new state falls into the default and
// gets none either, until it is given a case.
wire::Mark state_mark(CommissionState state) noexcept {
  switch (state) {
    case CommissionState::Confirmed:
      return wire::Mark::Done;
    case CommissionState::Refused:
      return wire::Mark::Failed;
    case CommissionState::NoAnswer:
      return wire::Mark::Unknown;
    default:
      break;
  }
  return wire::Mark::None;
}

// Joins sentence and mark for a bare state. It is used directly when there is no entry to
// describe, as after a recheck whose entry is gone.
wire::Line state_line(CommissionState state) {
  return wire::Line{std::string(state_sentence(state)), state_mark(state)};
}

std::string phone_errand_text(const CommissionEntry& entry) {
  return entry.title;
}

contracts::Uuid new_phone_request_id() noexcept {
  return contracts::Uuid::new_v4();
}

// True for a call to a number. Reminders and the ring of the linked phone, whose target is
// Intercom, give false, and this decides which entries the account refusal applies to.
bool dialled_here(const PhoneCommission& commission) noexcept {
  const auto* call = std::get_if<cp::PhoneCallPlaceIntent>(&commission.intent.v);
  return call != nullptr && std::holds_alternative<cp::NumberTarget>(call->target.v);
}

// A confirmed call by number gets the shared speech line for a finished call instead of the
// sentence about the phone confirming. Other cases use the plain state line.
wire::Line state_line(const CommissionEntry& entry) {
  if (entry.dialled_here && entry.state == CommissionState::Confirmed) {
    return wire::Line{std::string(core::completion_line(core::CompletionLine::Called)),
                      state_mark(entry.state)};
  }
  return state_line(entry.state);
}

// Every intent alternative must have an intent_id for this visitor to compile. The result refers
// into the commission, so it must not outlive it; do not keep the reference from a temporary.
const contracts::Uuid& commission_id(const PhoneCommission& commission) noexcept {
  return std::visit([](const auto& intent) -> const contracts::Uuid& { return intent.intent_id; },
                    commission.intent.v);
}

// Reduces a stored status to what the user is told. A missing status and a receipt with an Unknown
// outcome both become NoAnswer: neither proves that the errand was done or that it failed.
CommissionState state_of(
    const std::optional<contracts::OperationStatusProjection>& status) noexcept {
  if (!status) return CommissionState::NoAnswer;
  if (const auto* pending = std::get_if<contracts::PendingOperation>(&status->v)) {
    // A pending operation is split in two: one that awaits confirmation needs the user, and any
    // other pending state is shown as waiting for the phone.
    return pending->state == contracts::OperationState::AwaitingConfirmation
               ? CommissionState::AwaitingConsent
               : CommissionState::AwaitingPhone;
  }
  // With PendingOperation ruled out, the rest is taken to be a TerminalOperation. Another
  // alternative would make std::get throw, and since the function is noexcept that would end the
  // program.
  switch (std::get<contracts::TerminalOperation>(status->v).receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return CommissionState::Confirmed;
    case contracts::ReceiptOutcome::Failed:
      return CommissionState::Refused;
    case contracts::ReceiptOutcome::Unknown:
      break;
  }
  return CommissionState::NoAnswer;
}

// The counterpart of PhonePlace::act, which takes the PhoneAction out again by its type. The
// action has to be stored as PhoneAction itself, not as the single step, for that lookup to match.
session::SessionAction phone_step(PhoneAction action) {
  return session::action::PlaceStep::of(kPlaceName, std::move(action));
}

std::vector<types::Row> commission_rows(std::span<const CommissionEntry> entries, Offers& offers) {
  std::vector<session::ErrandText> errands;
  errands.reserve(entries.size());
  for (const CommissionEntry& entry : entries) {
    // Kind and state are passed as plain indexes, which is why both enums must keep the order of
    // the session label tables.
    errands.push_back({.text = phone_errand_text(entry),
                       .kind = static_cast<std::size_t>(entry.kind),
                       .state = static_cast<std::size_t>(entry.state)});
  }
  // `errands` is filled in the order of `entries` without skipping, so index i names the same
  // commission in both. Filtering one of them would make rows open the wrong entry.
  return session::errand_rows(errands, [&](std::size_t i) {
    // The offer holds a copy of the entry, so a tap can still open something if the entry has
    // since left the list.
    return offers.offer(phone_step(phone_steps::OpenCommission{.entry = entries[i]}));
  });
}

// The account refusal explains why a call by number is not through, so it replaces the state line
// there. A confirmed call keeps its result, and a reminder waiting for the phone keeps its own
// sentence.
wire::Line commission_line(const CommissionEntry& entry, bool account_refused) {
  if (account_refused && entry.dialled_here && entry.state != CommissionState::Confirmed) {
    return wire::Line{std::string(kAccountRefusedLine), wire::Mark::Failed};
  }
  return state_line(entry);
}

NodeView phone_screen_view(std::span<const CommissionEntry> entries, bool reachable, Offers& offers,
                           bool account_refused) {
  NodeView view{.kind = Kind::List, .name = "Телефон"};
  // One line is shown, and the order sets which: account refused, then phone offline, then empty
  // list. With a refused account and no entries, the refusal is what the user reads.
  if (account_refused) {
    view.line = wire::Line{std::string(kAccountRefusedLine), wire::Mark::Failed};
  } else if (!reachable) {
    view.line.text = std::string(kPhoneOfflineLine);
  } else if (entries.empty()) {
    view.line.text = std::string(kNoCommissionsLine);
  }
  view.rows = commission_rows(entries, offers);
  view.actions.push_back(phone_offer(offers, phone_steps::Menu{}, kSendVerb, Role::Primary));
  // One unanswered entry is enough for the extra button, and the loop stops there: three entries
  // without an answer still give a single button.
  for (const CommissionEntry& entry : entries) {
    if (entry.state != CommissionState::NoAnswer) continue;
    view.actions.push_back(phone_offer(offers, phone_steps::Show{}, "Проверить", Role::Quiet));
    break;
  }
  return view;
}

// The choices are rows that open on a tap, not action buttons, and appear in the order of the add
// calls below.
NodeView phone_menu_view(Offers& offers) {
  NodeView view{
      .kind = Kind::List, .name = "Что отправить", .line = {.text = "Поручение выполнит телефон."}};
  // Captures `view` and `offers` by reference, so each call registers its action and appends its
  // row at once.
  const auto add = [&](std::string_view title, PhoneAction action) {
    types::Row row;
    row.title = std::string(title);
    row.open = offers.offer(phone_step(std::move(action)));
    view.rows.push_back(std::move(row));
  };
  add("Задачу из дня", phone_steps::ChooseTask{});
  add("Напоминание", phone_steps::NewReminder{});
  add(kRingTitle, phone_steps::CallLinkedPhone{});
  add("Звонок по номеру", phone_steps::NewCall{});
  add(kFindTitle, phone_steps::FindPhone{});
  return view;
}

// Makes a row for each task not completed, in the order given. The result can be empty although
// `tasks` is not.
std::vector<types::Row> phone_task_choice_rows(
    std::span<const contracts::day::TaskProjection> tasks, const core::LocalNow& now,
    Offers& offers) {
  std::vector<types::Row> rows;
  for (const contracts::day::TaskProjection& task : tasks) {
    if (task.state == contracts::day::TaskState::Completed) continue;
    types::Row row;
    row.title = task.title.str();
    // The detail stays empty for a task without a due time. The offset in `now` is passed along
    // because the due time is to be read on the user's own clock.
    if (task.due_at)
      row.detail = phone::presentation::errand::wall(*task.due_at, now.offset_seconds);
    // The whole task goes into the offer, so the next screen is built without another read of the
    // day, from the task as it was when this list was drawn.
    row.open = offers.offer(phone_step(phone_steps::TaskChosen{.task = task}));
    rows.push_back(std::move(row));
  }
  return rows;
}

NodeView phone_task_list_view(std::span<const contracts::day::TaskProjection> tasks,
                              const core::LocalNow& now, Offers& offers) {
  NodeView view{.kind = Kind::List, .name = "Задачи"};
  view.rows = phone_task_choice_rows(tasks, now, offers);
  // The line depends on the rows, not on `tasks`: two tasks that are both completed leave no rows,
  // and the user reads that there are no open tasks.
  view.line.text = view.rows.empty() ? "Открытых задач нет." : "Какую задачу отправить?";
  return view;
}

// Turns a chosen task into a screen that asks before sending. Nothing is sent until its primary
// button brings the Commit step back to PhonePlace.
NodeView task_errand_view(const contracts::day::TaskProjection& task, const core::LocalNow& now,
                          Offers& offers) {
  std::optional<cp::Intent> intent;
  // The title has to pass the reminder text rule here and the phone list's title rule inside
  // phone_reminder_intent. Failing either, or having a due time that cannot be written, leaves
  // `intent` empty.
  if (phone::ReminderText::try_new(task.title.str()))
    intent = phone_reminder_intent(task.title.str(), task.due_at);
  if (!intent) {
    // An acknowledgement with no actions: there is no form behind a task in which its title could
    // be corrected.
    return NodeView{.kind = Kind::Ack,
                    .line = {std::string(kNeedReminderTextLine), wire::Mark::Failed}};
  }
  NodeView view{.kind = Kind::Decision,
                .name = task.title.str(),
                .line = {.text = "Перенесу задачу в список на телефоне."}};
  std::optional<std::string> note;
  if (task.due_at) note = phone::presentation::errand::wall(*task.due_at, now.offset_seconds);
  view.body = phone_change(kOnComputer, kOnPhoneList, std::move(note));
  view.actions.push_back(
      phone_offer(offers,
                  phone_steps::Commit{.commission = {.kind = CommissionKind::Task,
                                                     .title = task.title.str(),
                                                     .intent = std::move(*intent)}},
                  kSendVerb, Role::Primary));
  // Goes back to choosing a task, which reads the day again, not to the phone's main list.
  view.actions.push_back(phone_offer(offers, phone_steps::ChooseTask{}, "Отмена", Role::Quiet));
  return view;
}

// Draws the draft as typed, without trimming, so that a failed check gives back exactly what was
// entered. `line` is the reason of that failure, or empty when the form is first opened.
NodeView reminder_form_view(const phone::ReminderDraft& draft, std::string_view line,
                            Offers& offers) {
  NodeView view{.kind = Kind::Setup, .name = "Напоминание", .line = {.text = std::string(line)}};
  view.body = types::Body{std::vector<types::Field>{
      phone::presentation::draft::field(draft.title_field(), "Что напомнить", draft.title),
      phone::presentation::draft::field(draft.due_field(), "Когда, дд.мм чч:мм", draft.due)}};
  // The button leads to the check and not to sending. The checked screen is where the Commit step
  // is offered.
  view.actions.push_back(
      phone_offer(offers, phone_steps::CheckReminder{}, kSendVerb, Role::Primary));
  view.actions.push_back(phone_offer(offers, phone_steps::Back{}, "Отмена", Role::Quiet));
  return view;
}

// Checks the draft and returns the decision screen, or the line to show above the form. Error
// returns come before any offer is added, so a failed check leaves `offers` as it found it.
std::expected<NodeView, std::string_view> reminder_check_view(const phone::ReminderDraft& draft,
                                                              const core::LocalNow& now,
                                                              Offers& offers) {
  // The trimmed text is what gets checked and what becomes the commission's title, so spaces
  // around it neither fail the check nor show in the list.
  const std::string text(base::unicode::trim(draft.title));
  if (!phone::ReminderText::try_new(text)) return std::unexpected(kNeedReminderTextLine);
  std::optional<contracts::Timestamp> due;
  // An empty due field means a reminder without a time, and so does one holding just spaces. Text
  // that cannot be read as a time is an error, so a typing slip does not quietly produce a
  // reminder with no time.
  if (!base::unicode::trim(draft.due).empty()) {
    due = draft.due_at(now);
    if (!due) return std::unexpected(kNeedDueLine);
  }
  // The ids are fixed when the screen is built and stay in the button's commission. Two presses
  // therefore send one and the same id, while going through the check again makes new ones.
  auto intent = draft.intent(new_phone_request_id(), new_phone_request_id(), now);
  if (!intent) return std::unexpected(kNeedReminderTextLine);
  NodeView view{.kind = Kind::Decision,
                .name = "Напоминание",
                .line = {.text = "Перенесу в список «Кова» на телефоне."}};
  std::optional<std::string> note;
  if (due) note = phone::presentation::errand::wall(*due, now.offset_seconds);
  view.body = phone_change(kOnComputer, kOnPhoneList, std::move(note));
  view.actions.push_back(
      phone_offer(offers,
                  phone_steps::Commit{.commission = {.kind = CommissionKind::Reminder,
                                                     .title = text,
                                                     .intent = cp::Intent{std::move(*intent)}}},
                  kSendVerb, Role::Primary));
  // Returns to the form through NewReminder, which continues the draft that is still open, so the
  // typed text is not lost.
  view.actions.push_back(phone_offer(offers, phone_steps::NewReminder{}, "Править", Role::Quiet));
  return view;
}

// The caller supplies the id, so this function makes none of its own and the view is fully
// determined by its arguments.
NodeView phone_ring_view(const contracts::Uuid& request_id, Offers& offers) {
  NodeView view{.kind = Kind::Decision,
                .name = std::string(kRingTitle),
                .line = {.text = "Позвоню на связанный телефон."}};
  view.body = phone_change("Телефон молчит", "Вызов на телефоне", std::string(kOnlyAnswerConfirms));
  // The Intercom target marks a ring of the linked phone. dialled_here is false for it, so a
  // refused account does not change its line.
  PhoneCommission ring{
      .kind = CommissionKind::Call,
      .title = std::string(kRingTitle),
      .intent = cp::Intent{cp::PhoneCallPlaceIntent{
          .intent_id = request_id, .target = cp::PhoneCallTarget{cp::Intercom{}}, .mission = {}}}};
  view.actions.push_back(phone_offer(offers, phone_steps::Commit{.commission = std::move(ring)},
                                     kRingTitle, Role::Primary));
  view.actions.push_back(phone_offer(offers, phone_steps::Back{}, "Отмена", Role::Quiet));
  return view;
}

// Offers two ways to use the same number: the primary button goes through the check to a
// commission, the quiet one asks the phone to dial. The mission is part of the draft but is not in
// the dial notice.
NodeView phone_call_form_view(const phone::CallDraft& draft, std::string_view line,
                              Offers& offers) {
  NodeView view{
      .kind = Kind::Setup, .name = "Звонок по номеру", .line = {.text = std::string(line)}};
  view.body = types::Body{std::vector<types::Field>{
      phone::presentation::draft::field(draft.number_field(), "Номер", draft.number),
      phone::presentation::draft::field(draft.mission_field(), "Задание на звонок",
                                        draft.mission)}};
  view.actions.push_back(phone_offer(offers, phone_steps::CheckCall{}, kSendVerb, Role::Primary));
  // The phone itself dials the number: nothing is placed from here.
  view.actions.push_back(phone_offer(offers, phone_steps::DialOnPhone{}, kDialVerb, Role::Quiet));
  view.actions.push_back(phone_offer(offers, phone_steps::Back{}, "Отмена", Role::Quiet));
  return view;
}

// The call counterpart of reminder_check_view: a draft that gives no intent returns the line
// asking for a number, and `offers` is left untouched.
std::expected<NodeView, std::string_view> phone_call_check_view(const phone::CallDraft& draft,
                                                                Offers& offers) {
  auto intent = draft.intent(new_phone_request_id());
  if (!intent) return std::unexpected(kNeedNumberLine);
  NodeView view{
      .kind = Kind::Decision, .name = "Звонок по номеру", .line = {.text = "Позвоню по номеру."}};
  view.body = phone_change(kNoCall, kNumberCall, std::string(kOnlyAnswerConfirms));
  // `target` refers into `intent`, so it must not be used once the intent has been moved from
  // below.
  const auto& target = std::get<cp::NumberTarget>(intent->target.v);
  // Members are initialized in the order written, so the title is copied out of `target` before
  // the intent is moved. Declaring `intent` ahead of `title` in the struct would break this.
  PhoneCommission call{.kind = CommissionKind::Call,
                       .title = target.number.str(),
                       .intent = cp::Intent{std::move(*intent)}};
  view.actions.push_back(phone_offer(offers, phone_steps::Commit{.commission = std::move(call)},
                                     "Звонок по номеру", Role::Primary));
  // Goes back through NewCall, so the user edits the number there and has to pass the check again
  // before sending.
  view.actions.push_back(phone_offer(offers, phone_steps::NewCall{}, "Править", Role::Quiet));
  return view;
}

// The caller's text is used for the Asked outcome alone. A missing link is marked Offline, and
// NotSent, like any value not listed, ends in the failure line.
wire::Line phone_ask_line(PhoneAsk outcome, std::string asked) {
  switch (outcome) {
    case PhoneAsk::Asked:
      return {.text = std::move(asked), .mark = wire::Mark::Done};
    case PhoneAsk::NoLink:
      return {.text = std::string(kNoPairedPhoneLine), .mark = wire::Mark::Offline};
    case PhoneAsk::NotSent:
      break;
  }
  return {.text = std::string(kPhoneNotAskedLine), .mark = wire::Mark::Failed};
}

// Shows one commission with its kind and state. The facts give the stored state even when the line
// above them is about a refused account.
NodeView commission_state_view(const CommissionEntry& entry, bool account_refused, Offers& offers) {
  NodeView view{.kind = Kind::Object,
                .name = phone_errand_text(entry),
                .line = commission_line(entry, account_refused)};
  view.facts.push_back(wire::Fact{.label = "Что", .value = std::string(kind_word(entry.kind))});
  view.facts.push_back(
      wire::Fact{.label = "Состояние", .value = std::string(state_word(entry.state))});
  // A recheck is offered when there was no answer; for the other states the screen has no actions.
  if (entry.state == CommissionState::NoAnswer) {
    view.actions.push_back(phone_offer(offers, phone_steps::Recheck{.commission = entry.id},
                                       "Проверить", Role::Primary));
  }
  return view;
}

// Asks for consent to an operation that has been stored but is waiting for confirmation. It
// differs from the check screens in that its buttons decide on that operation and do not create
// another.
NodeView phone_consent_view(const CommissionEntry& entry,
                            const contracts::ConfirmationDescriptor& waiting, Offers& offers) {
  NodeView view{.kind = Kind::Decision,
                .name = phone_errand_text(entry),
                .line = {.text = "Операция ждёт согласия."}};
  view.body = entry.kind == CommissionKind::Call
                  ? phone_change(kNoCall, kNumberCall, std::nullopt)
                  : phone_change(kOnComputer, kOnPhoneList, std::nullopt);
  // Both buttons carry the same three ids and differ in `decline` alone. The operation and
  // confirmation ids come from the descriptor, so the answer applies to the confirmation that was
  // shown.
  const auto decide = [&](bool decline) {
    return phone_steps::Decide{.commission = entry.id,
                               .operation = waiting.operation_id,
                               .confirmation = waiting.confirmation_id,
                               .decline = decline};
  };
  view.actions.push_back(phone_offer(offers, decide(false), kSendVerb, Role::Primary));
  // Cancelling here sends a refusal to the store, whereas "Отмена" on a form simply drops the
  // draft.
  view.actions.push_back(phone_offer(offers, decide(true), "Отмена", Role::Quiet));
  return view;
}

}  // namespace kova::place_phone
