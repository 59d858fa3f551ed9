/*
 * Decides when the plate is shown, which feed turn belongs on it, and when the view hands over to
 * another. The session's state is first copied into plain flags, so the decision itself needs no
 * session. RecentLine supplies the one timed input: a flag that rises with a line of text and
 * falls after kHold.
 */
#include "kova/views/pet.h"

namespace kova::views {

PlateInputs plate_inputs(const surface_session::Session& session, bool typing, bool recent) {
  return PlateInputs{.typing = typing,
                     .recent = recent,
                     .working = session.working(),
                     .streaming = !session.streaming().empty(),
                     .listening = session.voice().listening,
                     .speaking = session.voice().viseme.has_value(),
                     .actions = !session.actions().empty(),
                     .presence = session.presence()};
}

bool pet_plate(const PlateInputs& in) noexcept {
  // One reason is enough. A presence other than Live brings up the plate even when nothing else is
  // going on.
  return in.typing || in.recent || in.working || in.streaming || in.listening || in.speaking ||
         in.actions || in.presence != surface_session::Presence::Live;
}

const surface_session::FeedTurn* pet_turn(const std::vector<surface_session::FeedTurn>& feed,
                                          const surface_session::TurnKey& turn) noexcept {
  if (feed.empty()) return nullptr;
  const surface_session::FeedTurn& last = feed.back();
  // The pointer leads into feed and is good only until that vector changes. A last turn that is
  // neither current nor working gives null.
  return last.is_current(turn) || last.working ? &last : nullptr;
}

bool hands_over(const std::optional<wire::NodeView>& screen, wire::Size size) noexcept {
  using Kind = wire::NodeView::Kind;
  // These two kinds hand over at any size; other screens do so only at Screen size.
  if (screen && (screen->kind == Kind::Decision || screen->kind == Kind::Setup)) return true;
  return size == wire::Size::Screen;
}

RecentLine::~RecentLine() {
  // The pending callback holds this, so it must not run once the object is gone.
  if (fading_) scheduler_.cancel(*fading_);
}

void RecentLine::line(const wire::Line& line) {
  // The earlier hold is dropped first, so a new line gets the full kHold again. Otherwise the
  // older timer would clear the flag too early.
  if (fading_) scheduler_.cancel(*fading_);
  fading_.reset();
  set(!line.text.empty());
  // An empty line lowers the flag at once and needs no timer.
  if (!recent_) return;
  fading_ = scheduler_.after(kHold, [this] {
    // The timer is spent by now; forgetting its handle keeps a later line or the destructor from
    // cancelling it.
    fading_.reset();
    set(false);
  });
}

void RecentLine::set(bool recent) {
  // Listeners hear only real changes: a second line within the hold renews the timer without
  // calling changed_.
  if (recent == recent_) return;
  recent_ = recent;
  if (changed_) changed_(recent_);
}

}  // namespace kova::views
