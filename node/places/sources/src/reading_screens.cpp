/*
 * Builds the screens for reading other windows: choosing a window, consenting, reading it, then
 * analysing the text, editing a selection or acting on a control, along with screenshots and the
 * vision switch. A view turns the state it is given into a NodeView, and its buttons carry
 * ReadingStep values that say what a press asks for next. The row field of a step has several
 * uses, depending on arg: a list position, a reading kind, an analysis or edit mode, or a yes or
 * no. Small helpers turn refusals, receipts and typed criteria into what the views need. Nothing
 * is remembered between calls, so the caller passes in all that a view shows.
 */
#include "kova/place_sources/reading_screens.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "kova/context/presentation.h"
#include "kova/place_sources/web_search_screens.h"
#include "kova/session/rows.h"
#include "kova/session/source_action_screen.h"

namespace kova::place_sources {
namespace {

using Kind = wire::NodeView::Kind;
using wire::Role;

// refusal_line uses the numeric value of the reason as the position, so value 1 reads "Защищённое
// окно." and value 8 "Источник не ответил.". The order must follow the enum. The size is fixed at
// 10: an eleventh text fails to build, but a missing one leaves an empty text at the end and moves
// those after the gap.
constexpr std::array<std::string_view, 10> kRefusalLines = {
    "Источник отказал.",      "Защищённое окно.",          "Язык не поддерживается.",
    "Зрение недоступно.",     "Разрешение отозвано.",      "Источник изменился.",
    "Источник недоступен.",   "Источник слишком большой.", "Источник не ответил.",
    "Предел чтения исчерпан."};

// The last argument is whatever number the step needs, not always a list row;
// reading_allowed_view, for one, puts the reading kind there.
wire::Action reading_button(session::Offers& offers, ReadingStep::Arg arg, std::string_view verb,
                            Role role, std::size_t row = 0) {
  return offers.action(reading_step(arg, row), std::string(verb), role);
}

}  // namespace

session::SessionAction reading_step(ReadingStep::Arg arg, std::size_t row) {
  return session::action::PlaceStep::of(kPlaceName, ReadingStep{.arg = arg, .row = row});
}

// Names the source by id and repeats the limit of the earlier reading, so a second reading does
// not depend on the window list or its order.
session::SessionAction read_again_step(const contracts::Uuid& source_id,
                                       std::uint32_t reading_limit) {
  return session::action::PlaceStep::of(kPlaceName, ReadingStep{.arg = ReadingStep::Arg::ReadAgain,
                                                                .source_id = source_id,
                                                                .reading_limit = reading_limit});
}

session::SessionAction social_read_step(SocialRead read) {
  return session::action::PlaceStep::of(kPlaceName, std::move(read));
}

std::string_view refusal_line(workflows::capture::RefusalReason reason) noexcept {
  return kRefusalLines[static_cast<std::size_t>(reason)];
}

wire::NodeView window_sources_view(const std::vector<os::desktop::WindowEntry>& windows,
                                   std::optional<std::string> line, session::Offers& offers) {
  wire::NodeView view{.kind = Kind::List, .name = "Источники"};
  // The caller's line comes first. Without one, an empty list gets kNoWindowLine, and a list with
  // windows keeps the line text it had at construction.
  if (line) {
    view.line.text = *std::move(line);
  } else if (windows.empty()) {
    view.line.text = std::string(kNoWindowLine);
  }
  // The texts are filled in the order of the windows, so index i in the callback below is also the
  // index of the window that Pick refers to.
  std::vector<session::WindowText> texts;
  texts.reserve(windows.size());
  for (const os::desktop::WindowEntry& window : windows) {
    texts.push_back({.owner = window.owner_name, .title = window.title});
  }
  view.rows = session::window_rows(
      texts, [&](std::size_t i) { return offers.offer(reading_step(ReadingStep::Arg::Pick, i)); });
  // This depends on the list alone, so the button for opening the access settings appears even
  // when the caller supplied its own line.
  if (windows.empty()) {
    view.actions.push_back(
        offers.action(session::action::Setup{.step = session::SetupStep::OpenAccessibilitySettings},
                      "Разрешить доступ", Role::Primary));
  }
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ListSources, "Обновить", Role::Quiet));
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::CaptureScreen, kCaptureName, Role::Quiet));
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::OpenCaptures, kCapturesName, Role::Quiet));
  return view;
}

// Asks before anything is read. The image flag selects the promise made, the change shown and the
// step behind the consent button, and these must agree: Allow goes with the visible text,
// AllowScreen with the picture.
wire::NodeView reading_consent_view(const os::desktop::WindowEntry& window, std::size_t row,
                                    session::Offers& offers, bool image) {
  wire::NodeView view{.kind = Kind::Decision, .name = window.owner_name};
  view.line.text = image ? "Пиксели и распознанный текст не сохраняются; ответ готовится локально."
                         : "Только видимый текст окна, локально, 10 минут.";
  // A window may have no title, and then kUntitled takes its place after the owner's name.
  view.body = types::Body{types::Change{
      .before = "Окно закрыто для чтения",
      .after = image ? "Изображение окна" : "Видимый текст окна",
      .note = window.owner_name + " · " + window.title.value_or(std::string(kUntitled))}};
  if (image) {
    view.actions.push_back(reading_button(offers, ReadingStep::Arg::AllowScreen,
                                          "Разрешить чтение экрана", Role::Primary, row));
  } else {
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::Allow, "Разрешить чтение", Role::Primary, row));
    // Only the text question offers the picture as another choice; it passes on the same row, so
    // the window stays the same.
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::PickScreen, "Изображение окна", Role::Quiet, row));
  }
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ListSources, "Отменить", Role::Quiet));
  return view;
}

wire::NodeView reading_allowed_view(session::Offers& offers, bool image) {
  wire::NodeView view{.kind = Kind::Ack,
                      .line = {.text = "Чтение разрешено.", .mark = wire::Mark::Done}};
  // The row slot holds the reading kind here. With image set, "Прочитать" carries kReadImage and
  // the second button kDescribeScreen, so one Read step serves all three kinds.
  view.actions.push_back(reading_button(offers, ReadingStep::Arg::Read, "Прочитать", Role::Primary,
                                        image ? kReadImage : kReadText));
  if (image) {
    view.actions.push_back(reading_button(offers, ReadingStep::Arg::Read, "Описать экран",
                                          Role::Quiet, kDescribeScreen));
  }
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ShowGrant, "Разрешение", Role::Quiet));
  // The vision switch concerns pictures of windows, so it is left out after consent to text.
  if (image) {
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::VisionMenu, "Зрение", Role::Quiet));
  }
  return view;
}

wire::NodeView vision_view(session::Offers& offers) {
  // Designated initializers must follow the order in which the members are declared, which is why
  // body stands before line here.
  wire::NodeView view{
      .kind = Kind::Decision,
      .name = "Зрение",
      .body = types::Body{types::Change{.before = "Снимки окон даю локальной модели",
                                        .after = "Снимки окон никому не даю",
                                        .note = std::string("Описание экрана станет недоступно.")}},
      .line = {.text = "Выключить зрение?", .mark = wire::Mark::None}};
  // The 0 is the value given to SetVision for switching off, not a row. It equals the default but
  // is written out because it has a meaning.
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::SetVision, "Выключить зрение", Role::Primary, 0));
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ListSources, "К источникам", Role::Quiet));
  return view;
}

// Both results are worded for switching off, so this view does not suit a change in the other
// direction.
wire::NodeView vision_set_view(bool written, session::Offers& offers) {
  wire::NodeView view{.kind = Kind::Ack, .name = "Зрение"};
  view.line = written ? wire::Line{.text = "Зрение выключено.", .mark = wire::Mark::Done}
                      : wire::Line{.text = "Не выключил зрение.", .mark = wire::Mark::Failed};
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ListSources, "К источникам", Role::Quiet));
  return view;
}

wire::NodeView window_picture_view(std::string_view origin, std::uint32_t width,
                                   std::uint32_t height, std::size_t bytes,
                                   session::Offers& offers) {
  wire::NodeView view{.kind = Kind::Ack,
                      .name = std::string(origin),
                      .line = {.text = "Снимок окна получен.", .mark = wire::Mark::Done}};
  // These facts are filled by position, label first and value second; a width of 800 and a height
  // of 600 read "800 × 600 пикселей".
  view.facts.push_back(
      {"Изображение", std::to_string(width) + " × " + std::to_string(height) + " пикселей"});
  view.facts.push_back({"Размер", std::to_string(bytes) + " байт"});
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ShowGrant, "Разрешение", Role::Quiet));
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ListSources, "К источникам", Role::Quiet));
  return view;
}

wire::NodeView screen_reading_refused_view(workflows::capture::RefusalReason reason,
                                           session::Offers& offers) {
  wire::NodeView view{
      .kind = Kind::Ack,
      .name = std::string(kScreenReadingName),
      .line = {.text = std::string(refusal_line(reason)), .mark = wire::Mark::Failed}};
  // The reason is already in the line, so the body tells what still works: reading the visible
  // text after its own consent.
  view.body =
      types::Body{std::string("Экран этим способом пока не читаю. Видимый текст окна читаю по "
                              "разрешению «Разрешить чтение».")};
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ListSources, "К источникам", Role::Quiet));
  return view;
}

// Takes the button out of a finished list of actions by comparing its verb. source_read_view
// builds that button from the same constant; a label typed by hand there would no longer match and
// the button would stay.
void without_choose_element(std::vector<wire::Action>& actions) {
  std::erase_if(actions,
                [](const wire::Action& action) { return action.verb == kChooseElementVerb; });
}

// Works like without_choose_element, and source_read_view likewise takes the label from
// kAnalyseVerb.
void without_analysis(std::vector<wire::Action>& actions) {
  std::erase_if(actions, [](const wire::Action& action) { return action.verb == kAnalyseVerb; });
}

wire::NodeView elements_refused_view(workflows::capture::RefusalReason reason,
                                     session::Offers& offers) {
  wire::NodeView view{
      .kind = Kind::Ack,
      .name = std::string(kElementsName),
      .line = {.text = std::string(refusal_line(reason)), .mark = wire::Mark::Failed}};
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ShowRead, "К прочитанному", Role::Quiet));
  return view;
}

// A control without a label goes by its role; if both are empty, so is the name.
std::string offered_element_name(const os::desktop::ElementEntry& element) {
  return element.label.empty() ? element.role : element.label;
}

wire::NodeView offered_elements_view(const std::vector<OfferedElement>& elements,
                                     session::Offers& offers) {
  wire::NodeView view{.kind = Kind::List,
                      .name = std::string(kElementsName),
                      .line = {.text = "Что сделать в окне?", .mark = wire::Mark::None}};
  std::vector<session::ElementText> texts;
  texts.reserve(elements.size());
  for (const OfferedElement& element : elements) {
    // The cast takes the act's number as a SourceVerb, so the two must keep the same numbering.
    std::string detail(session::source_verb_text(static_cast<session::SourceVerb>(element.act)));
    // The role goes in front when there is one: role "button" gives "button · " and then the verb,
    // while an empty role leaves the verb alone with no stray separator.
    if (!element.role.empty()) detail = element.role + " · " + detail;
    // Only controls that can be acted on are offered here.
    texts.push_back({.label = element.name, .detail = std::move(detail), .actionable = true});
  }
  // The row number is the position in elements, because texts was filled in that order.
  view.rows = session::element_rows(texts, [&](std::size_t i) {
    return offers.offer(reading_step(ReadingStep::Arg::PickElement, i));
  });
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ShowRead, "К прочитанному", Role::Quiet));
  return view;
}

// Joins two ids into one key, the confirmation in bytes 0 to 15 and the operation in bytes 16 to
// 31. Both must be 16 bytes long to fill the array exactly, and swapping them would give a
// different key for the same pair.
std::array<std::uint8_t, 32> element_act_key(const contracts::ConfirmationId& confirmation,
                                             const contracts::OperationId& operation) {
  std::array<std::uint8_t, 32> key{};
  std::copy(confirmation.bytes().begin(), confirmation.bytes().end(), key.begin());
  std::copy(operation.bytes().begin(), operation.bytes().end(), key.begin() + 16);
  return key;
}

context::presentation::Outcome receipt_outcome(
    const std::optional<contracts::OperationStatusProjection>& status) {
  using context::presentation::Outcome;
  // A missing status and an operation that has not ended both give a null pointer here, so both
  // come out as NoReceipt.
  const auto* ended = status ? std::get_if<contracts::TerminalOperation>(&status->v) : nullptr;
  if (ended == nullptr) return Outcome::NoReceipt;
  if (ended->receipt.outcome == contracts::ReceiptOutcome::Succeeded) return Outcome::Succeeded;
  if (ended->receipt.outcome == contracts::ReceiptOutcome::Failed) return Outcome::Failed;
  // An operation that ended with any other receipt counts as Unknown, so it is never shown as a
  // success or a failure.
  return Outcome::Unknown;
}

wire::NodeView element_act_outcome_view(
    const std::optional<contracts::OperationStatusProjection>& status) {
  return context::presentation::elements::element_outcome(receipt_outcome(status));
}

// Gives the confirmation only while it can still be answered. An operation that is not pending,
// has no confirmation, or has one with a status other than Awaiting gives nothing, and
// capture_status_view then shows a result in place of the question.
std::optional<contracts::ConfirmationProjection> awaited_confirmation(
    const contracts::OperationStatusProjection& status) {
  const auto* pending = std::get_if<contracts::PendingOperation>(&status.v);
  if (pending == nullptr || !pending->confirmation) return std::nullopt;
  if (pending->confirmation->status != contracts::ConfirmationStatus::Awaiting) return std::nullopt;
  return pending->confirmation;
}

wire::NodeView capture_status_view(
    CaptureAct act, const std::optional<contracts::OperationStatusProjection>& status,
    session::Offers& offers) {
  const std::string name(act == CaptureAct::Capture ? kCaptureName : kCapturesName);
  // An open question is handled first and returns early, so the result texts below apply only when
  // there is nothing left to decide.
  if (status && awaited_confirmation(*status)) {
    wire::NodeView view{.kind = Kind::Decision,
                        .name = name,
                        .body = types::Body{types::Change{
                            .before = "Ничего не выполняю", .after = name, .note = std::nullopt}},
                        .line = {.text = "Выполню ровно это действие.", .mark = wire::Mark::None}};
    // Both buttons use the Decide step; the answer itself, kConfirm or kDecline, travels in the
    // row slot.
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::Decide, "Выполнить", Role::Primary, kConfirm));
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::Decide, "Не выполнять", Role::Quiet, kDecline));
    return view;
  }
  wire::NodeView view{.kind = Kind::Ack, .name = name};
  // The unknown outcome is the starting point and is replaced only on clear evidence. It therefore
  // remains for a pending operation without an open question and for a receipt that is neither
  // Succeeded nor Failed.
  view.line = {.text = "Исход неизвестен. Сам не повторяю.", .mark = wire::Mark::Unknown};
  // No status at all is reported as not done, unlike a status whose outcome cannot be told.
  if (!status) {
    view.line = {.text = "Не выполнил.", .mark = wire::Mark::Failed};
  } else if (const auto* ended = std::get_if<contracts::TerminalOperation>(&status->v)) {
    if (ended->receipt.outcome == contracts::ReceiptOutcome::Succeeded) {
      view.line = {
          .text = act == CaptureAct::Capture ? "Снимок сохранён." : "Папка снимков открыта.",
          .mark = wire::Mark::Done};
    } else if (ended->receipt.outcome == contracts::ReceiptOutcome::Failed) {
      view.line = {.text = "Не выполнил.", .mark = wire::Mark::Failed};
    }
  }
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ListSources, "К источникам", Role::Quiet));
  return view;
}

wire::NodeView source_read_view(const SourceRead& read, contracts::Timestamp now,
                                session::Offers& offers) {
  // The comparison is strict: a reading whose fresh_until equals now already counts as stale.
  const bool fresh = now < read.fresh_until;
  wire::NodeView view{.kind = Kind::Object, .name = read.origin};
  view.line.text =
      fresh ? "Прочитал источник." : "Чтение устарело. Перед новой задачей прочитаю заново.";
  view.facts = {
      wire::Fact{.label = "Источник", .value = read.origin},
      wire::Fact{.label = "Прочитано", .value = context::presentation::moment(read.read_at)},
      wire::Fact{.label = "Свежесть до", .value = context::presentation::moment(read.fresh_until)},
      wire::Fact{.label = "Как прочитано", .value = read.how_read},
  };
  // The fact appears only for a shortened text; a complete one gets no "нет" entry.
  if (read.truncated) view.facts.push_back(wire::Fact{.label = "Усечён", .value = "да"});
  view.body = types::Body{read.text};
  // Steps that work on the text just read are offered only while it is fresh. A stale reading
  // still shows its text, but the only way on is to read again.
  if (fresh) {
    view.actions.push_back(reading_button(offers, ReadingStep::Arg::AnalysisMenu,
                                          std::string(kAnalyseVerb), Role::Primary));
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::ChooseEdit, "Изменить выделение", Role::Quiet));
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::ChooseElement, kChooseElementVerb, Role::Quiet));
  } else {
    view.actions.push_back(offers.action(read_again_step(read.source_id, read.reading_limit),
                                         "Прочитать заново", Role::Primary));
  }
  return view;
}

wire::NodeView source_actions_view(session::Offers& offers) {
  wire::NodeView view{.kind = Kind::List, .name = "Разбор источника"};
  view.line.text = "Что сделать с прочитанным?";
  // The first two rows start an analysis at once, with the mode in the row slot. Comparing needs
  // criteria first, so its row opens the form, and the form's button then sends Analyze with
  // kCompare.
  const std::array<std::pair<std::string_view, session::SessionAction>, 3> kChoices = {{
      {"Пересказать", reading_step(ReadingStep::Arg::Analyze, kRetell)},
      {"Объяснить", reading_step(ReadingStep::Arg::Analyze, kExplain)},
      {"Сравнить", reading_step(ReadingStep::Arg::CompareForm)},
  }};
  for (const auto& [title, action] : kChoices) {
    types::Row row{.title = std::string(title),
                   .detail = std::nullopt,
                   .meta = std::nullopt,
                   .mark = types::RowMark::None,
                   .open = offers.offer(action),
                   .check = std::nullopt,
                   .status = std::nullopt,
                   .icon = std::nullopt};
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::Analyze, "Список шагов", Role::Quiet, kChecklist));
  return view;
}

// Criteria holds what was typed before, so after a refusal the person corrects the text and need
// not type it again.
wire::NodeView compare_form_view(std::string_view criteria, bool refused, session::Offers& offers) {
  wire::NodeView view{.kind = Kind::Setup, .name = "Разбор источника"};
  view.line.text =
      refused ? "Нужны критерии до 300 знаков." : "Чем сравнить варианты из материала?";
  // The result of try_from is used without a check, so kCompareField must remain a valid field id.
  view.body = types::Body{std::vector<types::Field>{types::Field{
      .id = *types::FieldId::try_from(std::string(kCompareField)),
      .label = "Критерии сравнения",
      .value = std::string(criteria),
      .placeholder = "",
      .secret = false,
      .multiline = false,
  }}};
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::Analyze, "Сравнить", Role::Primary, kCompare));
  return view;
}

// Trims the typed text and returns it, or nothing when it is blank or too long. Blanks at both
// ends are dropped before counting, so they do not use up the limit, while blanks inside are kept
// and counted.
std::optional<std::string> compare_criteria(std::string_view typed) {
  const auto blank = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  };
  while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
  if (typed.empty()) return std::nullopt;
  std::size_t characters = 0;
  // Counts UTF-8 characters rather than bytes by skipping continuation bytes, whose top two bits
  // are 10. "да" is D0 B4 D0 B0: B4 and B0 are skipped, so four bytes count as 2.
  for (const char ch : typed) {
    if ((static_cast<unsigned char>(ch) & 0xC0U) != 0x80U) ++characters;
  }
  // A text of exactly kCompareLongest characters is accepted. The form's refusal names 300 in its
  // own wording, so a new limit needs a new text there.
  if (characters > kCompareLongest) return std::nullopt;
  return std::string(typed);
}

wire::NodeView selection_choice_view(session::Offers& offers) {
  wire::NodeView view{.kind = Kind::List, .name = "Правка выделения"};
  view.line.text = "Что сделать с выделением?";
  // The position is the mode that EditSelection carries, from 0 for "Сократить" to 3 for "На
  // английский". Reordering the labels changes what each number means.
  static const std::array<std::string, 4> kEdits = {"Сократить", "Переформулировать", "На русский",
                                                    "На английский"};
  view.rows = session::selection_edit_rows(kEdits, [&offers](std::size_t mode) {
    return offers.offer(reading_step(ReadingStep::Arg::EditSelection, mode));
  });
  return view;
}

// Shows the old and the proposed text side by side, with the target and the time of reading in the
// note, so the person can judge whether the selection is still the one that was read.
wire::NodeView selection_preview_view(std::string_view selected, std::string_view proposed,
                                      std::string_view target, contracts::Timestamp read_at,
                                      session::Offers& offers, bool awaiting) {
  wire::NodeView view{.kind = Kind::Decision, .name = "Правка выделения"};
  view.line.text = "Предпросмотр. Заменю только это выделение в том же поле.";
  view.body = types::Body{
      types::Change{.before = std::string(selected),
                    .after = std::string(proposed),
                    .note = std::string(target) + " · " + context::presentation::moment(read_at)}};
  // The labels are the same in both states but the steps differ. While awaiting, the press answers
  // through DecideEdit with kConfirm or kDecline; otherwise ApplyEdit or DropEdit is sent, and
  // neither carries a mode.
  if (awaiting) {
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::DecideEdit, "Заменить", Role::Primary, kConfirm));
    view.actions.push_back(
        reading_button(offers, ReadingStep::Arg::DecideEdit, "Не менять", Role::Quiet, kDecline));
    return view;
  }
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::ApplyEdit, "Заменить", Role::Primary));
  view.actions.push_back(
      reading_button(offers, ReadingStep::Arg::DropEdit, "Не менять", Role::Quiet));
  return view;
}

}  // namespace kova::place_sources
