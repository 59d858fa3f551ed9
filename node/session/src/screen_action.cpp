/*
 * Turns the buttons of the task and day screens into the session's own actions and offers them as
 * wire actions. to_session_action does the mapping, and both ScreenAction overloads of
 * offer_screen_action run through it before handing over to the SessionAction overload with the
 * same first argument. That overload either asks Offers for the finished action or calls an
 * OfferAction for an id and builds the wire::Action around it.
 */
#include "kova/session/screen_action.h"

#include <utility>

#include "kova/session/offers.h"

namespace kova::session {

namespace {

// There is no catch-all overload, so std::visit stops compiling when ScreenAction gains an
// alternative that none of these accept. ShowDay, CheckDay, CancelEdit and RefreshDay give the
// same Home action, so whoever receives it cannot tell which button was pressed.
struct ToSessionAction {
  SessionAction operator()(screen_action::ShowDay) const { return day_home(); }
  SessionAction operator()(screen_action::CheckDay) const { return day_home(); }
  SessionAction operator()(screen_action::CancelEdit) const { return day_home(); }
  SessionAction operator()(screen_action::RefreshDay) const { return day_home(); }
  SessionAction operator()(screen_action::ShowTalk) const {
    return action::Home{.place = wire::Place::Talk};
  }
  SessionAction operator()(screen_action::OpenCalendar) const { return action::OpenCalendar{}; }
  SessionAction operator()(screen_action::ReviewEdit) const { return action::ReviewTask{}; }

  static SessionAction day_home() { return action::Home{.place = wire::Place::Day}; }
};

}  // namespace

SessionAction to_session_action(ScreenAction action) {
  return std::visit(ToSessionAction{}, action);
}

wire::Action offer_screen_action(session::Offers& offers, ScreenAction action,
                                 std::string_view verb, wire::Role role) {
  // The converted type picks the SessionAction overload; passing `action` on unchanged would call
  // this same function again without end.
  return offer_screen_action(offers, to_session_action(action), verb, role);
}

wire::Action offer_screen_action(const OfferAction& offer, ScreenAction action,
                                 std::string_view verb, wire::Role role) {
  return offer_screen_action(offer, to_session_action(action), verb, role);
}

wire::Action offer_screen_action(session::Offers& offers, SessionAction action,
                                 std::string_view verb, wire::Role role) {
  return offers.action(std::move(action), std::string(verb), role);
}

wire::Action offer_screen_action(const OfferAction& offer, SessionAction action,
                                 std::string_view verb, wire::Role role) {
  return wire::Action{.id = offer(std::move(action)), .verb = std::string(verb), .role = role};
}

}  // namespace kova::session
