// The plain rules of the size layouts, the object view and the row lists:
// which arrangement a screen gets at screen size, what the rest layout shows
// under the orb, what an object view shows at each size, and how a row list
// is cut and a row drawn and clicked. Plain C++, no Qt.
//
//   ScreenArrangement a = screen_arrangement(session.screen());
//   if (a.one_plus_one) ...  // the column and the object side by side
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/surface_session/session.h"
#include "kova/wire/message.h"
#include "kova/wire/view.h"

namespace kova::views {

// ---- Screen layout ----

// How the screen layout arranges the current screen.
struct ScreenArrangement {
  bool grid = false;          // the body is a week or a month
  bool one_plus_one = false;  // split: column and object; otherwise the feed
  bool column = false;        // the side column, 272 wide, is shown (split only)
  // The object's greatest width: 600, none for unlimited (split only).
  std::optional<double> object_max{};
  bool centred = false;      // the object is centred rather than leading
  double leading_inset = 0;  // 56, or 0 for an answer
  friend bool operator==(const ScreenArrangement&, const ScreenArrangement&) = default;
};
[[nodiscard]] ScreenArrangement screen_arrangement(const std::optional<wire::NodeView>& screen);

// The bar's title: the screen's name, "Разговор" when there is no screen or
// it has no name (an empty name stays empty).
[[nodiscard]] std::string bar_title(const std::optional<wire::NodeView>& screen);

// ---- Rest layout ----

// What the rest layout shows under the orb.
struct RestGroup {
  bool stage = false;    // the stage row of the last turn, still being worked on
  bool receipt = false;  // the receipt row under the speech block
  friend bool operator==(const RestGroup&, const RestGroup&) = default;
};
// The stage row when the last turn is working and is not the current turn;
// otherwise the speech block, with the receipt row when the last turn is the
// current turn and has a receipt.
[[nodiscard]] RestGroup rest_group(std::span<const surface_session::FeedTurn> feed,
                                   const surface_session::TurnKey& current_turn);

// ---- Feed ----

// The parts of one turn of the feed, top to bottom.
struct TurnParts {
  enum class Reply : std::uint8_t { None, Live, Line };
  bool bubble = false;  // what the user said
  bool stage = false;   // the stage row of the newest turn while it works
  bool object = false;
  wire::Size object_size = wire::Size::Reply;  // the feed's size on the newest turn
  bool object_live = false;
  bool object_named = true;
  Reply reply = Reply::None;  // the live speech block, or the stored line
  bool receipt = false;
  bool receipt_live = false;
  bool footer = false;        // the time the work took
  bool listen_again = false;  // "Послушать ещё раз" in the footer
  friend bool operator==(const TurnParts&, const TurnParts&) = default;
};
// `last`: the turn is the newest of the feed; `size`: the feed's size;
// `current_turn` and `current_screen`: the session's.
[[nodiscard]] TurnParts turn_parts(const surface_session::FeedTurn& turn, bool last,
                                   wire::Size size, const surface_session::TurnKey& current_turn,
                                   const std::optional<wire::NodeView>& current_screen);

// What a receipt row offers: a tap that opens, and the "Отменить" button.
struct ReceiptLook {
  bool removed = false;  // the glyph and the operation in the error colour
  bool opens = false;
  bool undo = false;
  std::string second_line;  // the two-row form's line: title, then " · " and meta
  friend bool operator==(const ReceiptLook&, const ReceiptLook&) = default;
};
[[nodiscard]] ReceiptLook receipt_look(const wire::Receipt& receipt, bool live);

// ---- Object view ----

// What an object view shows of a screen, top to bottom.
struct ObjectParts {
  bool art = false;
  bool caption = false;
  bool name = false;
  bool large_name = false;                 // the screen size's name step
  std::size_t facts = 0;                   // how many facts, from the first
  bool rows = false;                       // the screen's rows
  std::optional<std::size_t> row_limit{};  // for the rows and the column's rows
  bool column = false;
  bool body = false;
  bool device_code = false;
  friend bool operator==(const ObjectParts&, const ObjectParts&) = default;
};
// At reply size the view shortens: three facts, three rows, and no picture,
// body or pairing code when the screen has rows. The pairing code replaces
// the body on the devices screen ("Устройства", a list) while the device
// state carries a code.
[[nodiscard]] ObjectParts object_parts(const wire::NodeView& view, wire::Size size,
                                       bool with_column, bool named,
                                       const std::optional<wire::DeviceState>& devices);

// ---- Rows ----

// How many rows a list shows and whether it offers "Все" for the rest.
struct RowsShown {
  std::size_t rows = 0;
  bool all = false;
  friend bool operator==(const RowsShown&, const RowsShown&) = default;
};
[[nodiscard]] RowsShown rows_shown(std::size_t count, std::optional<std::size_t> limit, bool more);

// How one row is drawn and clicked.
struct RowLook {
  enum class Leading : std::uint8_t { None, Check, NewDot, Icon };
  enum class Trailing : std::uint8_t { None, Status, Meta };
  Leading leading = Leading::None;
  Trailing trailing = Trailing::None;
  bool button = false;     // the whole row is one button (it opens, it has no check)
  bool struck = false;     // a done check strikes the title through
  bool hoverable = false;  // the row lights up under the pointer (it opens)
  bool selected = false;   // the row is lit whatever the pointer
  friend bool operator==(const RowLook&, const RowLook&) = default;
};
[[nodiscard]] RowLook row_look(const types::Row& row);

}  // namespace kova::views
