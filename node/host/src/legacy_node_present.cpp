// The current screen: presenting a view, turns and receipts.
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/store_writes.h"
#include "kova/session/empty_state.h"

namespace kova::node_host {
namespace {

using Kind = wire::NodeView::Kind;

// The voice tone of a line: 0 done, 1 failed or access, 2 unknown or
// offline, 3 the home greeting, 4 any other.
std::uint8_t tone_of(const wire::Line& line) {
  // The mark decides first and the text only for None and Loading: the home line marked Failed
  // gives 1, unmarked it gives 3, and any other unmarked line gives 4.
  switch (line.mark) {
    case wire::Mark::Done:
      return 0;
    case wire::Mark::Failed:
    case wire::Mark::Access:
      return 1;
    case wire::Mark::Unknown:
    case wire::Mark::Offline:
      return 2;
    case wire::Mark::None:
    case wire::Mark::Loading:
      break;
  }
  return line.text == kHomeLine ? 3 : 4;
}

wire::Size size_of(const wire::NodeView& view) {
  // Three rows can still be a Reply; a fourth makes it a Screen whatever else the view holds.
  if (view.kind == Kind::Scene || view.column || view.rows.size() > 3) return wire::Size::Screen;
  if (view.body) {
    switch (view.body->kind()) {
      case types::Body::Kind::Fields:
      case types::Body::Kind::Timeline:
      case types::Body::Kind::Groups:
      case types::Body::Kind::Week:
      case types::Body::Kind::Month:
        return wire::Size::Screen;
      default:
        break;
    }
    // Bodies of the remaining kinds are judged by length: four reading lines stay a Reply, five
    // become a Screen.
    if (types::reading_lines(*view.body) > 4) return wire::Size::Screen;
  }
  if (view.name || view.body || !view.rows.empty() || !view.facts.empty()) {
    return wire::Size::Reply;
  }
  return wire::Size::Rest;
}

}  // namespace

void LegacyNode::present(wire::NodeView view) {
  const bool loading = view.line.mark == wire::Mark::Loading;

  // The outcome of an operation finished in this turn goes with its reply.
  if (!view.receipt && !loading) {
    // Both pending values are taken out before the turn is compared, so a receipt recorded in turn
    // 4 and first met by a view of turn 5 is dropped along with its follow-up, not kept for later.
    // A loading view, or one with its own receipt, never gets here and leaves them waiting.
    std::optional<PendingReceipt> receipt = std::exchange(pending_receipt_, std::nullopt);
    std::optional<session::SessionAction> follow_up =
        std::exchange(pending_follow_up_, std::nullopt);
    if (receipt && receipt->turn == turn_) {
      view.receipt = std::move(receipt->receipt);
      if (follow_up) view.receipt->undo = offers_.offer(*std::move(follow_up));
    }
  }

  // A screen with nothing to show gets its friendly text and picture; a
  // screen still loading is not empty yet and gets neither.
  if (!loading) session::apply_empty_state(view);
  // While the disk refuses the store's writes, a reply that stored nothing says so.
  if (!loading) store_writes::name_failing_disk(view);

  // A loading view or an empty line leaves speak_next_ set, so a spoken request still gets its
  // real reply read aloud after the "saving" screen.
  if (!loading && !view.line.text.empty()) {
    options_.voice->set_tone(tone_of(view.line));
    const std::string* body_text = view.body ? std::get_if<std::string>(&view.body->v)
                                             : static_cast<const std::string*>(nullptr);
    const std::string spoken =
        body_text != nullptr && !base::unicode::is_blank(*body_text) ? *body_text : view.line.text;
    if (std::exchange(speak_next_, false)) {
      // The error is only stored. Presenting it here would start a second view inside this one;
      // poll_voice() says it on the next poll, and next_poll_due() asks for that poll at once.
      if (auto error = options_.voice->speak(spoken)) voice_error_ = std::move(error);
    }
    last_spoken_ = spoken;
  }

  const wire::Size size = size_of(view);
  const bool greeting = view.kind == Kind::Answer && view.line.text == kHomeLine &&
                        view.rows.empty() && view.actions.empty() && !view.body;
  input_shown_ = view.kind == Kind::Decision || view.kind == Kind::Setup ||
                 (view.body && view.body->kind() == types::Body::Kind::Fields);
  // Counts the views shown. A greeting shown as view 7 sets rest_shown_at_ to 7; view 8 moves only
  // the counter, and at_rest() turns false.
  ++presented_;
  if (greeting) rest_shown_at_ = presented_;
  outbox_.push_back(wire::Event{wire::Event::Show{
      .view = std::move(view),
      .version = offers_.generation(),
      .size = size,
      .turn = wire::Turn{.id = turn_, .said = said_},
  }});
}

bool LegacyNode::at_rest() const noexcept {
  return rest_shown_at_ == presented_ && pending_.empty();
}

void LegacyNode::say(Kind kind, std::string_view text, wire::Mark mark) {
  present(wire::NodeView{.kind = kind, .line = {.text = std::string(text), .mark = mark}});
}

void LegacyNode::record_receipt(wire::Receipt receipt,
                                std::optional<session::SessionAction> follow_up) {
  // There is room for one receipt: a second one recorded before the next view replaces the first,
  // and a missing follow_up clears the earlier one. The turn stamp is what present() checks.
  pending_receipt_ = PendingReceipt{.receipt = std::move(receipt), .turn = turn_};
  pending_follow_up_ = std::move(follow_up);
}

void LegacyNode::new_turn(std::string_view text) {
  // The id moves on even when the text is blank, so receipts stamped with the earlier turn stop
  // matching in present().
  ++turn_;
  const std::string_view trimmed = base::unicode::trim(text);
  if (trimmed.empty()) {
    said_.reset();
  } else {
    said_ = std::string(base::utf8::first_chars(trimmed, kSaidLimit));
  }
}

Answer LegacyNode::not_here() {
  say(Kind::Answer, kNotHereLine, wire::Mark::None);
  return {};
}

}  // namespace kova::node_host
