/*
 * Builds the screen where the user chooses how to be addressed, and keeps the state of the small
 * editor for the name. Each choice row offers a save of a complete profile, so nothing has to be
 * merged when the row is picked. The editor holds unsaved text across open, leave and close, and
 * its view shows a field whose id ties typed text to one editing session.
 */
#include "kova/session/profile_screen.h"

#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/session/session_action.h"

namespace kova::session {
namespace {

using Profile = core::UserProfile;

types::Row profile_choice_row(const OfferAction& offer, std::string title, bool selected,
                              Profile changed) {
  types::Row row;
  row.title = std::move(title);
  if (selected) {
    row.meta = "Выбрано";
    row.mark = types::RowMark::Selected;
  }
  row.open = offer(action::SaveProfile{.profile = std::move(changed)});
  return row;
}

}  // namespace

Profile default_screen_profile() {
  Profile profile;
  profile.name.clear();
  profile.address = Profile::Address::Neutral;
  profile.register_ = Profile::Register::Polite;
  return profile;
}

wire::NodeView profile_view(const Profile& profile, std::optional<wire::Line> line,
                            const OfferAction& offer) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Как к вам обращаться"};
  view.line = line ? *std::move(line) : wire::Line{.text = std::string(kProfileLine)};
  types::Row name;
  name.title = "Имя";
  name.meta = profile.name.empty() ? std::string("не указано") : profile.name;
  name.open = offer(action::EditProfileName{});
  view.rows.push_back(std::move(name));
  const std::pair<const char*, Profile::Address> genders[] = {
      {"Мужской род", Profile::Address::Masculine},
      {"Женский род", Profile::Address::Feminine},
      {"Без рода", Profile::Address::Neutral},
  };
  for (const auto& [title, gender] : genders) {
    // Start from a copy of the whole profile, so a save keeps the name and the other choice: with
    // Neutral and Polite set, the "На ты" row offers Neutral and Familiar.
    Profile changed = profile;
    changed.address = gender;
    view.rows.push_back(
        profile_choice_row(offer, title, profile.address == gender, std::move(changed)));
  }
  const std::pair<const char*, Profile::Register> forms[] = {
      {"На ты", Profile::Register::Familiar},
      {"На вы", Profile::Register::Polite},
  };
  for (const auto& [title, form] : forms) {
    Profile changed = profile;
    changed.register_ = form;
    view.rows.push_back(
        profile_choice_row(offer, title, profile.register_ == form, std::move(changed)));
  }
  return view;
}

void ProfileNameEditor::open(std::string name) {
  editing_ = true;
  // A draft put aside by leave() wins over the name passed in. Its generation comes back with it,
  // so the field id is the one shown before leaving.
  if (auto kept = left_.take_up({})) {
    text_ = std::move(kept->text);
    generation_ = kept->generation;
    return;
  }
  text_ = std::move(name);
  // A new session gets a new field id, say "profile.name.4" after "profile.name.3", and
  // fill_profile_name then refuses text sent for the older field.
  ++generation_;
}

void ProfileNameEditor::leave() {
  // Without this check a second leave() would put aside the already emptied text.
  if (!editing_) return;
  left_.leave({}, Draft{.text = std::exchange(text_, {}), .generation = generation_});
  editing_ = false;
}

// Also drops the draft put aside, so the next open() starts from the name it is given.
void ProfileNameEditor::close() noexcept {
  text_.clear();
  editing_ = false;
  left_.drop();
}

std::string ProfileNameEditor::field_id() const {
  return "profile.name." + std::to_string(generation_);
}

bool ProfileNameEditor::fill_profile_name(std::string_view field, const std::string& value) {
  if (!editing_ || field != field_id()) return false;
  text_ = value;
  return true;
}

std::optional<Profile> ProfileNameEditor::named(Profile profile) const {
  // Trims only the copy that goes into the profile; text_ stays as typed.
  profile.name = std::string(base::unicode::trim(text_));
  if (!profile.validate()) return std::nullopt;
  return profile;
}

wire::NodeView ProfileNameEditor::view(std::optional<wire::Line> line,
                                       const OfferAction& offer) const {
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup, .name = "Имя"};
  view.line = line ? *std::move(line) : wire::Line{.text = std::string(kProfileNameRuleLine)};
  view.body = types::Body{std::vector<types::Field>{types::Field{
      .id = *types::FieldId::try_from(field_id()),
      .label = "Имя",
      .value = text_,
      .placeholder = "Имя — по желанию",
      .secret = false,
      .multiline = false,
  }}};
  view.actions.push_back(wire::Action{
      .id = offer(action::SaveProfileName{}), .verb = "Сохранить", .role = wire::Role::Primary});
  return view;
}

}  // namespace kova::session
