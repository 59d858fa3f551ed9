/*
 * Applies edits to the order drafts and turns their values into labels, notes and screens. An edit
 * names its target by field key, and a draft takes it only if the key matches the one built from
 * its own prefix and id. The same key goes through prompt_field, the one function here that
 * reports an error. Nothing is kept between calls outside the drafts.
 */
#include "kova/media_domain/presentation.h"

#include <utility>

#include "kova/media_domain/drafts.h"

namespace kova::media_domain {

std::string ImageDraft::field_key() const {
  return std::string(kImageFieldPrefix) + id;
}

bool ImageDraft::fill(std::string_view key, std::string value) {
  // Compares the prefix as well, so an image and a video draft with the same id never take each
  // other's text. A mismatch returns before the prompt is touched.
  if (key != field_key()) return false;
  prompt = std::move(value);
  return true;
}

std::string VideoDraft::field_key() const {
  return std::string(kVideoFieldPrefix) + id;
}

bool VideoDraft::fill(std::string_view key, std::string value) {
  if (key != field_key()) return false;
  prompt = std::move(value);
  return true;
}

std::string draft_id(const contracts::Uuid& uuid) {
  std::string simple;
  for (const char c : uuid.to_string()) {
    // Hyphens are skipped, not counted: "1a2b3c4d-5e6f-..." gives "1a2b3c4d".
    if (c != '-') simple.push_back(c);
    if (simple.size() == 8) break;
  }
  return simple;
}

std::string_view size_label(contracts::image::ImageSize size) noexcept {
  return contracts::image::binding_text(size);
}

unsigned duration_seconds(contracts::video::VideoDuration duration) noexcept {
  using contracts::video::VideoDuration;
  switch (duration) {
    case VideoDuration::S4:
      return 4;
    case VideoDuration::S5:
      return 5;
    case VideoDuration::S6:
      return 6;
    case VideoDuration::S8:
      return 8;
    // S10 leaves the switch for the final return, so every path yields a value. Without a default,
    // compilers can warn when a new duration has no case.
    case VideoDuration::S10:
      break;
  }
  return 10;
}

std::string duration_label(contracts::video::VideoDuration duration) {
  return std::to_string(duration_seconds(duration)) + " с";
}

std::string_view resolution_label(contracts::video::VideoResolution resolution) noexcept {
  return contracts::video::binding_text(resolution);
}

namespace presentation {

std::expected<types::Field, types::IdError> prompt_field(std::string key, std::string prompt) {
  auto id = types::FieldId::try_from(std::move(key));
  // A refused key returns its error before any field is built.
  if (!id) return std::unexpected(id.error());
  return types::Field{.id = std::move(*id),
                      .label = std::string(kPromptLabel),
                      .value = std::move(prompt),
                      .placeholder = {},
                      .secret = false,
                      .multiline = true};
}

std::string commission_note(const std::vector<std::string>& parts,
                            const std::optional<std::string>& destination) {
  std::string note;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // An empty part still gets its separator, so callers should leave out parts with no text.
    if (i > 0) note += kNoteSeparator;
    note += parts[i];
  }
  if (destination) {
    // Added even when there are no parts: the destination "Галерея" alone gives " · Куда:
    // Галерея".
    note += kNoteSeparator;
    note += kDestinationLabel;
    note += ": ";
    note += *destination;
  }
  return note;
}

}  // namespace presentation

namespace views {

wire::NodeView in_progress(std::string text) {
  using types::StepState;
  // The states are fixed, so this screen does not advance as the job proceeds.
  std::vector<types::Step> steps{{std::string(kStepAccepted), StepState::Done},
                                 {std::string(kStepCloudWorks), StepState::Now},
                                 {std::string(kStepSaving), StepState::Next}};
  return wire::NodeView{.kind = wire::NodeView::Kind::Process,
                        .body = types::Body{std::move(steps)},
                        .line = {.text = std::move(text), .mark = wire::Mark::Loading}};
}

wire::NodeView unreadable(std::string text) {
  return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                        .line = {.text = std::move(text), .mark = wire::Mark::Failed}};
}

}  // namespace views
}  // namespace kova::media_domain
