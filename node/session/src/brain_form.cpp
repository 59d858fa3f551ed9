#include "kova/session/brain_form.h"

#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/session/session_action.h"

namespace kova::session {
namespace {

std::optional<std::string> trimmed_or_none(std::string_view text) {
  const std::string_view trimmed = base::unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string_view allowed_text(bool allowed) {
  return allowed ? "разрешено" : "запрещено";
}

types::Row brain_provider_row(const OfferAction& offer, bool local, bool chosen) {
  types::Row row;
  row.title = local ? "Локальная модель" : "Ruvov (облако)";
  if (chosen) row.detail = "разрешено";
  row.open = offer(action::Brain{.step = local ? BrainStep::ChooseLocal : BrainStep::ChooseCloud,
                                 .value = false});
  return row;
}

wire::Action brain_option(const OfferAction& offer, BrainStep option, bool allowed) {
  return wire::Action{.id = offer(action::Brain{.step = option, .value = !allowed}),
                      .verb = allowed ? "Запретить" : "Разрешить",
                      .role = wire::Role::Danger};
}

}  // namespace

BrainForm BrainForm::loaded(const BrainChange& read) {
  BrainForm form;
  form.server_ = read.server.value_or("");
  form.model_ = read.model.value_or("");
  form.local_ = read.local;
  form.cloud_dialogue_ = read.cloud_dialogue;
  form.cloud_commands_ = read.cloud_commands;
  return form;
}

std::string BrainForm::field_id(std::string_view name) const {
  return "brain." + std::string(name) + "." + std::to_string(generation_);
}

bool BrainForm::fill(std::string_view field, const std::string& value) {
  if (field == field_id("base")) {
    server_ = value;
  } else if (field == field_id("model")) {
    model_ = value;
  } else if (field == field_id("key")) {
    if (base::unicode::trim(value).empty()) {
      new_key_.reset();
    } else {
      new_key_ = value;
    }
  } else {
    return false;
  }
  return true;
}

BrainChange BrainForm::change() const {
  return BrainChange{
      .server = trimmed_or_none(server_),
      .key = new_key_ ? trimmed_or_none(*new_key_) : std::nullopt,
      .model = trimmed_or_none(model_),
      .local = local_,
      .cloud_dialogue = cloud_dialogue_,
      .cloud_commands = cloud_commands_,
  };
}

// One text field of the form: its id is "brain.", the name, "." and the
// form's generation, so an edit to an older form names no field here; only
// the secret field has a placeholder.
types::Field brain_form_field(const BrainForm& form, std::string_view name, std::string label,
                              std::string value, bool secret) {
  return types::Field{
      .id = *types::FieldId::try_from(form.field_id(name)),
      .label = std::move(label),
      .value = std::move(value),
      .placeholder = secret ? std::string(kBrainKeyPlaceholder) : std::string(),
      .secret = secret,
      .multiline = false,
  };
}

wire::NodeView BrainForm::view(std::optional<wire::Line> line, const OfferAction& offer) const {
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup, .name = std::string(kBrainScreenName)};
  view.line = line ? *std::move(line) : wire::Line{.text = std::string(kBrainScreenName)};
  view.facts.push_back(
      wire::Fact{.label = "Диалог в облаке", .value = std::string(allowed_text(cloud_dialogue_))});
  view.facts.push_back(
      wire::Fact{.label = "Облачные команды", .value = std::string(allowed_text(cloud_commands_))});
  view.rows.push_back(brain_provider_row(offer, false, !local_));
  view.rows.push_back(brain_provider_row(offer, true, local_));
  // The stored key is never shown, nor what was typed since.
  view.body = types::Body{std::vector<types::Field>{
      brain_form_field(*this, "base", "Адрес сервера", server_, false),
      brain_form_field(*this, "model", "Модель", model_, false),
      brain_form_field(*this, "key", "Ключ", std::string(), true),
  }};
  view.actions.push_back(brain_option(offer, BrainStep::Dialogue, cloud_dialogue_));
  view.actions.push_back(brain_option(offer, BrainStep::Commands, cloud_commands_));
  view.actions.push_back(wire::Action{.id = offer(action::Brain{.step = BrainStep::Save}),
                                      .verb = "Сохранить",
                                      .role = wire::Role::Primary});
  view.actions.push_back(
      wire::Action{.id = offer(action::Setup{.step = SetupStep::ModelCheck, .model = {}}),
                   .verb = "Проверить модель",
                   .role = wire::Role::Quiet});
  return view;
}

}  // namespace kova::session
