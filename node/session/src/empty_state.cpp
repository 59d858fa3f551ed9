/*
 * Chooses the picture of a finished view and, when the view is a recognised empty state, also its
 * explanatory body text. apply_empty_state is the entry point: it asks empty_state_of first, takes
 * the look from kLooks on a match, and otherwise falls back to plain_art. Recognition works on the
 * Russian names, hints and lines the user sees, so rewording a screen can silently lose its
 * picture.
 */
#include "kova/session/empty_state.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/session/permission_rules.h"

namespace kova::session {
namespace {

using wire::Art;
using wire::NodeView;

// What each empty state shows, in the order of EmptyState.
struct EmptyLook {
  Art art;
  std::string_view text;
  std::string_view name;  // set when the view has no name; empty for none
};

// Indexed by the numeric value of EmptyState, so a new enumerator needs its entry at the same
// position.
constexpr std::array<EmptyLook, 7> kLooks{{
    {Art::Notes, "Скажите «Кова, запиши заметку план на завтра» — и она появится здесь.", ""},
    {Art::TaskList,
     "Скажите «Кова, напомни в девять вечера позвонить маме» — и задача появится здесь.", ""},
    {Art::Planning, "Скажите «Кова, добавь встречу с юристом в 19:00» — и событие появится здесь.",
     ""},
    {Art::CaughtUp, "Новые письма появятся здесь.", "Почта"},
    {Art::Chats, "Люди, которых вы добавите, появятся здесь.", ""},
    {Art::TaskList, "Покупки, дела, вещи в дорогу — создайте первый список.", ""},
    {Art::CaughtUp, "Срочное появится здесь, как только будет.", "Утренний обзор"},
}};

bool named(const NodeView& view, std::string_view name) {
  return view.name && *view.name == name;
}

bool asks_permission(const types::Row& row) {
  return row.status && (row.status->kind == types::StatusKind::Ask ||
                        row.status->kind == types::StatusKind::Denied);
}

// The picture of a view that is not empty, or none.
std::optional<Art> plain_art(const NodeView& view) {
  if (named(view, "Первый запуск")) return first_start_art(view);
  if (named(view, "Обновление Ковы")) return Art::Update;
  if (named(view, "Разрешения") && std::ranges::any_of(view.rows, asks_permission)) {
    return Art::Permissions;
  }
  // Reached when no name matched, so the mark decides. A failed Ack stays without a picture, while
  // other failed views get Trouble.
  switch (view.line.mark) {
    case wire::Mark::Failed:
      if (view.kind == NodeView::Kind::Ack) return std::nullopt;
      return Art::Trouble;
    case wire::Mark::Access:
      return Art::Permissions;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<EmptyState> empty_state_of(const NodeView& view) noexcept {
  if (view.kind != NodeView::Kind::Answer && view.kind != NodeView::Kind::List) {
    return std::nullopt;
  }
  // A column without rows still counts as empty; a body of any sort does not, which also keeps
  // apply_empty_state from replacing it.
  if (!view.rows.empty() || view.body || (view.column && !view.column->rows.empty())) {
    return std::nullopt;
  }
  const std::string_view line = view.line.text;
  if (named(view, "Заметки")) return EmptyState::Notes;
  if (view.hint && *view.hint == "Какую задачу добавить?") return EmptyState::Tasks;
  // The week, month and day views count as empty only with no mark, so one marked Failed goes on
  // to plain_art and gets Trouble. The view named "Календарь" matches with any mark.
  if (((named(view, "Неделя") || named(view, "Месяц") || named(view, "День")) &&
       view.line.mark == wire::Mark::None) ||
      named(view, "Календарь")) {
    return EmptyState::Calendar;
  }
  if (line == "Во входящих пусто.") return EmptyState::Mail;
  if (named(view, "Люди")) return EmptyState::People;
  if (line == "Списков пока нет.") return EmptyState::Lists;
  if (line == "На сегодня срочных задач нет.") return EmptyState::Urgent;
  return std::nullopt;
}

// The order sets the priority: while a microphone row is usable it wins over the brain rows, and
// Ready is left when neither is.
Art first_start_art(const NodeView& view) noexcept {
  if (any_named_usable(view, {"Микрофон", "Проверка микрофона"})) return Art::Microphone;
  if (any_named_usable(view, {"Мозг", "Мозг · Qwen 4B"})) return Art::Brain;
  return Art::Ready;
}

void apply_empty_state(NodeView& view) {
  // A picture set earlier is kept, and the body and name are then left alone too.
  if (view.art) return;
  const std::optional<EmptyState> state = empty_state_of(view);
  if (!state) {
    view.art = plain_art(view).transform([](Art art) { return std::string(wire::to_text(art)); });
    return;
  }
  const EmptyLook& look = kLooks[static_cast<std::size_t>(*state)];
  view.art = std::string(wire::to_text(look.art));
  view.body = types::Body{std::string(look.text)};
  // Only fills a missing name; a review that already has its own title keeps it.
  if (!view.name && !look.name.empty()) view.name = std::string(look.name);
}

}  // namespace kova::session
