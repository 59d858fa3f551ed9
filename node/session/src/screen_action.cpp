#include "kova/session/screen_action.h"

#include <utility>

#include "kova/session/offers.h"

namespace kova::session {

namespace {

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
  SessionAction operator()(screen_action::OpenTask&& open) const {
    return action::OpenTask{.task = std::move(open.task), .edit = open.edit};
  }
  SessionAction operator()(screen_action::ToggleTask&& toggle) const {
    return action::ToggleTask{.task = std::move(toggle.task)};
  }
  SessionAction operator()(screen_action::EditTask&& edit) const {
    return action::EditTask{.draft = std::move(edit.draft)};
  }
  SessionAction operator()(screen_action::SaveTask&& save) const {
    return action::SaveTask{.save = std::move(save.save), .draft = std::move(save.draft)};
  }
  SessionAction operator()(screen_action::CreateTask&& create) const {
    return action::CreateTask{.creation = std::move(create.creation)};
  }
  SessionAction operator()(screen_action::CreateFromText&& create) const {
    return action::CreateTaskFromText{.text = std::move(create.text)};
  }
  SessionAction operator()(screen_action::DeleteTask&& remove) const {
    return action::DeleteTask{.task = std::move(remove.task), .request = remove.request};
  }

  static SessionAction day_home() { return action::Home{.place = wire::Place::Day}; }
};

}  // namespace

SessionAction to_session_action(ScreenAction action) {
  return std::visit(ToSessionAction{}, std::move(action));
}

wire::Action offer_screen_action(session::Offers& offers, ScreenAction action,
                                 std::string_view verb, wire::Role role) {
  return offers.action(to_session_action(std::move(action)), std::string(verb), role);
}

wire::Action offer_screen_action(const OfferAction& offer, ScreenAction action,
                                 std::string_view verb, wire::Role role) {
  return wire::Action{
      .id = offer(to_session_action(std::move(action))), .verb = std::string(verb), .role = role};
}

}  // namespace kova::session
