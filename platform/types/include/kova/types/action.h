// ActionId and FieldId: the identifiers of a surface's actions and form fields
// as the local wire requests carry them.
//
// Each owns one text of 1 to 128 bytes (bytes, not characters) of UTF-8 that
// holds no control character (U+0000..U+001F, U+007F..U+009F). The text is
// kept exactly as given: no trimming.
//
//   auto id = ActionId::try_from("task.open");
//   if (!id) log(message(id.error()));  // "invalid id"
//   id->value();                        // "task.open"
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace kova::types {

// The one failure of ActionId::try_from and FieldId::try_from.
enum class IdError : std::uint8_t {
  Invalid,  // "invalid id"
};

inline constexpr std::string_view kInvalidIdMessage = "invalid id";

// "invalid id".
[[nodiscard]] constexpr std::string_view message(IdError) noexcept {
  return kInvalidIdMessage;
}

// The longest identifier, in bytes.
inline constexpr std::size_t kMaxIdBytes = 128;

// True when `text` is a usable identifier: 1 to 128 bytes of well-formed
// UTF-8 without control characters.
[[nodiscard]] bool is_valid_id_text(std::string_view text) noexcept;

// An identifier of one surface, distinct by Tag. Use ActionId and FieldId.
template <class Tag>
class SurfaceId {
 public:
  // The identifier owning `text`, or IdError::Invalid (the text is dropped).
  [[nodiscard]] static std::expected<SurfaceId, IdError> try_from(std::string text) {
    if (!is_valid_id_text(text)) return std::unexpected(IdError::Invalid);
    return SurfaceId(std::move(text));
  }

  [[nodiscard]] const std::string& value() const noexcept { return value_; }

  friend bool operator==(const SurfaceId&, const SurfaceId&) = default;
  friend std::strong_ordering operator<=>(const SurfaceId&, const SurfaceId&) = default;

 private:
  explicit SurfaceId(std::string value) noexcept : value_(std::move(value)) {}
  std::string value_;
};

using ActionId = SurfaceId<struct ActionIdTag>;
using FieldId = SurfaceId<struct FieldIdTag>;

// The text of an identifier as a screen carries it: any text, kept as
// written. A peer may send one that is no usable identifier; only acting on
// it checks it (checked()), so one bad id fails that act, not the whole screen.
template <class Tag>
class SurfaceIdText {
 public:
  SurfaceIdText() = default;
  SurfaceIdText(std::string text) noexcept : value_(std::move(text)) {}
  SurfaceIdText(const char* text) : value_(text) {}
  SurfaceIdText(const SurfaceId<Tag>& id) : value_(id.value()) {}

  [[nodiscard]] const std::string& value() const noexcept { return value_; }
  [[nodiscard]] std::expected<SurfaceId<Tag>, IdError> checked() const {
    return SurfaceId<Tag>::try_from(value_);
  }

  friend bool operator==(const SurfaceIdText&, const SurfaceIdText&) = default;

 private:
  std::string value_;
};

using ActionText = SurfaceIdText<ActionIdTag>;
using FieldText = SurfaceIdText<FieldIdTag>;

// Whether the form field `field` is the editor's `prefix`, ".", and the
// draft's `id` text, as the editors name their fields:
// names_draft_field("note.title.<id>", "note.title", "<id>") is true.
[[nodiscard]] bool names_draft_field(std::string_view field, std::string_view prefix,
                                     std::string_view id) noexcept;

}  // namespace kova::types

template <class Tag>
struct std::hash<kova::types::SurfaceId<Tag>> {
  std::size_t operator()(const kova::types::SurfaceId<Tag>& id) const noexcept {
    return std::hash<std::string>{}(id.value());
  }
};
