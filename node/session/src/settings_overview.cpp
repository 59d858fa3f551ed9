/*
 * Builds the settings overview and the voice choice list, along with the short summaries that can
 * stand beside the overview's rows. The summary functions turn state into text, using nullopt for
 * state that is not known, and settings_overview_view takes finished texts through
 * SettingsSummaries. Each row or button gets its target by passing an action to the caller's
 * OfferAction, so building a view registers offers but changes no setting.
 */
#include "kova/session/settings_overview.h"

#include <utility>

#include "kova/session/rows.h"
#include "kova/session/setup_step.h"

namespace kova::session {
namespace {

types::Row settings_row(const OfferAction& offer, SetupStep step, std::string title,
                        const std::optional<std::string>& meta, types::IconName icon) {
  types::Row row;
  row.title = std::move(title);
  row.open = offer(action::Setup{.step = step, .model = {}});
  row.icon = icon;
  // An absent and an empty summary are treated alike: the row keeps its title and icon and gets no
  // meta. Callers can therefore pass an unknown value straight through.
  if (meta && !meta->empty()) row = row_with_meta(std::move(row), *meta);
  return row;
}

}  // namespace

std::optional<std::string> profile_address_summary(
    const std::optional<core::UserProfile>& profile) {
  if (!profile) return std::nullopt;
  std::string address =
      profile->register_ == core::UserProfile::Register::Polite ? "на вы" : "на ты";
  // Without a name the form of address stands alone, as "на вы", so the text never starts with a
  // bare separator.
  if (profile->name.empty()) return address;
  return profile->name + " · " + address;
}

std::string voice_summary(wire::VoiceChoice choice) {
  if (!choice.cloud) return "локально";
  // An index past the labels shows the last one: with 4 labels, persona 9 reads as label 3. This
  // relies on kPersonaLabels not being empty, since size() - 1 would wrap around.
  const auto persona = static_cast<std::size_t>(choice.persona);
  return std::string(
      kPersonaLabels[persona < kPersonaLabels.size() ? persona : kPersonaLabels.size() - 1]);
}

std::optional<std::string> brain_summary(const std::optional<BrainSummary>& brain) {
  if (!brain) return std::nullopt;
  // The order matters: a local brain is reported as local whether or not the cloud is set up, and
  // the model name is only looked at once the cloud is known to be set up.
  if (brain->local) return "локально";
  if (!brain->cloud_set_up) return "облако не настроено";
  if (brain->model.empty()) return "облако";
  return brain->model + " · облако";
}

std::optional<std::string> permissions_summary(
    const std::optional<os::PermissionSnapshot>& snapshot) {
  if (!snapshot) return std::nullopt;
  int shown = 0;
  int granted = 0;
  for (os::PermissionState state : {snapshot->microphone, snapshot->calendar,
                                    snapshot->notifications, snapshot->accessibility}) {
    // An unavailable permission counts on neither side, so the total covers only those that can be
    // granted here. With two granted, one denied and one unavailable the result is "2 из 3"; with
    // all four unavailable it is "0 из 0".
    if (state == os::PermissionState::Unavailable) continue;
    ++shown;
    if (state == os::PermissionState::Granted) ++granted;
  }
  return std::to_string(granted) + " из " + std::to_string(shown);
}

std::optional<std::string> connections_summary(
    const std::optional<os::PermissionSnapshot>& snapshot, bool mail_connected) {
  // Without a snapshot the calendar's state is unknown, so no count is given even when mail is
  // connected. With one, the count runs from 0 to 2, and a calendar in any state other than
  // Granted adds nothing.
  if (!snapshot) return std::nullopt;
  const int count =
      (mail_connected ? 1 : 0) + (snapshot->calendar == os::PermissionState::Granted ? 1 : 0);
  if (count == 0) return "не подключено";
  return std::to_string(count) + " подключено";
}

wire::NodeView voice_choice_view(wire::VoiceChoice choice, wire::Line line,
                                 const OfferAction& offer) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Голос"};
  view.line = std::move(line);
  const auto row = [&](std::string title, bool selected, action::ChooseVoice chosen) {
    types::Row out;
    out.title = std::move(title);
    out.meta = selected ? "Выбран" : "";
    out.mark = selected ? types::RowMark::Selected : types::RowMark::None;
    out.open = offer(chosen);
    return out;
  };
  // A local voice passes nullopt as the selected persona, so the local row added below is the one
  // marked as chosen. The cloud rows come from persona_rows, which gets the action for a persona
  // index through the callback.
  view.rows = persona_rows(
      choice.cloud ? std::optional<std::size_t>(static_cast<std::size_t>(choice.persona))
                   : std::nullopt,
      [&](std::size_t persona) {
        return offer(
            action::ChooseVoice{.cloud = true, .persona = static_cast<std::uint8_t>(persona)});
      });
  // The local choice still carries the current persona, so picking it does not replace the persona
  // number with another one.
  view.rows.push_back(row("Только на этом компьютере", !choice.cloud,
                          {.cloud = false, .persona = static_cast<std::uint8_t>(choice.persona)}));
  return view;
}

wire::NodeView settings_overview_view(const SettingsSummaries& s, const OfferAction& offer) {
  using types::IconName;
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Настройки"};
  view.line.text = "Как Кова настроен сейчас.";
  // Both groups exist from the start because the rows below are added by index: how Kova speaks
  // and thinks first, then access, devices and updates.
  std::vector<types::RowGroup> groups(2);
  groups[0].rows.push_back(
      settings_row(offer, SetupStep::Profile, "Как ко мне обращаться", s.profile, IconName::User));
  groups[0].rows.push_back(
      settings_row(offer, SetupStep::Voice, "Голос", s.voice, IconName::Speaker));
  groups[0].rows.push_back(
      settings_row(offer, SetupStep::Brain, "Мозг и модель", s.brain, IconName::Brain));
  groups[1].rows.push_back(
      settings_row(offer, SetupStep::Permissions, "Разрешения", s.permissions, IconName::Shield));
  groups[1].rows.push_back(settings_row(offer, SetupStep::MailAccess, "Почта и календари",
                                        s.connections, IconName::Mail));
  groups[1].rows.push_back(settings_row(offer, SetupStep::RelayCredential,
                                        "Связь между устройствами", s.relay, IconName::Phone));
  // The version is shown even without update news: version "1.4" gives "1.4", and with an update
  // text X it gives "1.4 · X".
  groups[1].rows.push_back(settings_row(offer, SetupStep::Update, "Обновление Ковы",
                                        s.update ? s.version + " · " + *s.update : s.version,
                                        IconName::Refresh));
  view.body = types::Body{std::move(groups)};
  view.actions.push_back(
      wire::Action{.id = offer(action::Setup{.step = SetupStep::SetupMenu, .model = {}}),
                   .verb = "Настроить Кову",
                   .role = wire::Role::Primary});
  return view;
}

}  // namespace kova::session
