/*
 * Works out what a screen, a feed turn, a receipt, an object and its rows should show, as small
 * structs of flags, counts and limits. It draws nothing and keeps no state, so the same input
 * gives the same answer. Results start from their defaults, and an absent optional mostly leaves a
 * default standing. Many of the rules turn on whether a turn is the last in the feed, whether it
 * is the current one, and which wire::Size applies.
 */
#include "kova/views/layout_rules.h"

#include <algorithm>

#include "kova/views/icons.h"
#include "kova/views/words.h"

namespace kova::views {

namespace {

// A view without a body is no grid, whatever its kind; the body's kind decides, not the view's.
bool is_grid(const wire::NodeView& view) {
  if (!view.body) return false;
  const auto kind = view.body->kind();
  return kind == types::Body::Kind::Week || kind == types::Body::Kind::Month;
}

}  // namespace

ScreenArrangement screen_arrangement(const std::optional<wire::NodeView>& screen) {
  ScreenArrangement arrangement;
  if (!screen) return arrangement;
  using Kind = wire::NodeView::Kind;
  // An answer's column never earns it one_plus_one. Only a week or month body does, so centred and
  // the zero inset below are reached by an answer that carries such a grid.
  const bool answer = screen->kind == Kind::Answer;
  arrangement.grid = is_grid(*screen);
  arrangement.one_plus_one =
      arrangement.grid || (screen->column.has_value() && !answer && screen->kind != Kind::List);
  if (!arrangement.one_plus_one) return arrangement;
  // Decided apart from one_plus_one, because a grid gets that arrangement even when the screen has
  // no column.
  arrangement.column = screen->column.has_value() && !answer;
  // A grid keeps the default object_max; the 600 limit is for other objects beside a column.
  if (!arrangement.grid) arrangement.object_max = 600;
  arrangement.centred = answer;
  arrangement.leading_inset = answer ? 0 : 56;
  return arrangement;
}

std::string bar_title(const std::optional<wire::NodeView>& screen) {
  // A missing screen and a screen without a name both fall back to the general word. A name that
  // is present but empty is returned as it is.
  if (screen && screen->name) return *screen->name;
  return std::string(words::talk);
}

RestGroup rest_group(std::span<const surface_session::FeedTurn> feed,
                     const surface_session::TurnKey& current_turn) {
  // back() on an empty span is undefined, so an empty feed has to leave first.
  if (feed.empty()) return RestGroup{};
  const surface_session::FeedTurn& last = feed.back();
  const bool current = last.is_current(current_turn);
  // Stage and receipt exclude each other. A working last turn that is not the current one shows
  // its stage and hides any receipt; a receipt shows only for the current turn.
  if (last.working && !current) return RestGroup{.stage = true};
  return RestGroup{.receipt = current && last.receipt.has_value()};
}

TurnParts turn_parts(const surface_session::FeedTurn& turn, bool last, wire::Size size,
                     const surface_session::TurnKey& current_turn,
                     const std::optional<wire::NodeView>& current_screen) {
  TurnParts parts;
  parts.bubble = turn.said.has_value();
  parts.stage = turn.working && last;
  parts.object = turn.screen.has_value() && surface_session::has_object(*turn.screen);
  if (parts.object) {
    // Only the last turn follows the window's size. Earlier ones stay at Reply size, so growing
    // the window does not enlarge the whole feed.
    parts.object_size = last ? size : wire::Size::Reply;
    parts.object_live = last;
    const std::optional<std::string> current_name =
        current_screen ? current_screen->name : std::nullopt;
    // The name is dropped when the last turn's object carries the same name as the current screen
    // at Reply or Screen size. Two absent names compare equal as well. At Rest, and in earlier
    // turns, this flag stays true.
    parts.object_named = !(last && size != wire::Size::Rest && turn.screen->name == current_name);
  }
  // Live is tested first, so the current last turn is Live even when its own line has text.
  // Another turn with an empty line keeps the default reply.
  if (last && turn.is_current(current_turn)) {
    parts.reply = TurnParts::Reply::Live;
  } else if (!turn.line.text.empty()) {
    parts.reply = TurnParts::Reply::Line;
  }
  parts.receipt = turn.receipt.has_value();
  parts.receipt_live = parts.receipt && last;
  // Work done at once shows its time too, as "0,0 с".
  parts.footer = !turn.working && turn.took.has_value();
  // Builds on the footer, so a turn that is still working, or has no measured time, cannot offer
  // this.
  parts.listen_again = parts.footer && last && !turn.line.text.empty();
  return parts;
}

ReceiptLook receipt_look(const wire::Receipt& receipt, bool live) {
  ReceiptLook look;
  look.removed = receipt.tone == wire::Tone::Removed;
  // An earlier receipt keeps its text and tone but offers neither opening nor undoing, even when
  // it carries the ids for them.
  look.opens = live && receipt.open.has_value();
  look.undo = live && receipt.undo.has_value();
  look.second_line = receipt.title;
  // Title "A" with meta "B" gives "A · B"; without meta the separator is left out too.
  if (receipt.meta) look.second_line += " · " + *receipt.meta;
  return look;
}

ObjectParts object_parts(const wire::NodeView& view, wire::Size size, bool with_column, bool named,
                         const std::optional<wire::DeviceState>& devices) {
  const bool reply = size == wire::Size::Reply;
  // At Reply size rows take the place of art, body and device code. A view without rows keeps
  // those at any size.
  const bool shortened = reply && !view.rows.empty();
  // The device code stands in for the body, so both never show together. The list is recognised by
  // its exact name, and that text has to match what the view carries.
  const bool device_code = view.kind == wire::NodeView::Kind::List && view.name == "Устройства" &&
                           devices.has_value() && devices->code.has_value();
  ObjectParts parts;
  parts.art = view.art.has_value() && !shortened;
  parts.caption = view.caption.has_value();
  parts.name = named && view.name.has_value();
  parts.large_name = size == wire::Size::Screen;
  // Five facts become three at Reply size, two stay two, and other sizes show them all.
  parts.facts = reply ? std::min<std::size_t>(view.facts.size(), 3) : view.facts.size();
  // A week or month draws its own grid, so its rows are not listed a second time.
  parts.rows = !view.rows.empty() && !is_grid(view);
  if (reply) parts.row_limit = 3;
  parts.column = with_column && view.column.has_value() && !view.column->rows.empty();
  parts.body = view.body.has_value() && !device_code && !shortened;
  parts.device_code = device_code && !shortened;
  return parts;
}

RowsShown rows_shown(std::size_t count, std::optional<std::size_t> limit, bool more) {
  if (!limit) return RowsShown{.rows = count};
  // With a limit of 3, five rows give rows = 3 and all = true if more is set. Three rows give all
  // = false, since nothing is held back.
  return RowsShown{.rows = std::min(count, *limit), .all = more && *limit < count};
}

RowLook row_look(const types::Row& row) {
  using L = RowLook::Leading;
  using T = RowLook::Trailing;
  RowLook look;
  // One leading slot, filled by priority: a check beats the new dot, which beats the icon. An icon
  // that icon_of does not know leaves the slot at its default.
  if (row.check) {
    look.leading = L::Check;
  } else if (row.mark == types::RowMark::New) {
    look.leading = L::NewDot;
  } else if (icon_of(row.icon)) {
    look.leading = L::Icon;
  }
  if (row.status) {
    look.trailing = T::Status;
  } else if (row.meta) {
    look.trailing = T::Meta;
  }
  // A row with a check is not a button as a whole, yet it still reacts to hovering when it can be
  // opened.
  look.button = row.open.has_value() && !row.check.has_value();
  look.struck = row.check.has_value() && row.check->done;
  look.hoverable = row.open.has_value();
  look.selected = row.mark == types::RowMark::Selected;
  return look;
}

}  // namespace kova::views
