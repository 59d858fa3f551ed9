// OperationOrigin: what started an operation.
//
// The journal keeps it as text in the `origin` column of operation_journal:
// "spoken", "sync", "skill:" followed by the skill id, or "manual".
//
//   auto origin = OperationOrigin::skill("  weather ");   // Skill, id "weather"
//   origin->as_column();                                  // "skill:weather"
//   OperationOrigin::from_column("skill:weather") == origin;
//   OperationOrigin::from_column("Spoken");               // none
//
// A skill id is 1 to 64 characters (Unicode scalar values), holds no control
// character (U+0000..U+001F, U+007F..U+009F) and has no white space at either
// end. Texts that are not well-formed UTF-8 are never skill ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kova::types {

class OperationOrigin {
 public:
  // The members, in this order.
  enum class Kind : std::uint8_t { Spoken, Sync, Skill, Manual };

  // The longest skill id, in characters.
  static constexpr std::size_t kMaxSkillIdChars = 64;

  [[nodiscard]] static OperationOrigin spoken() { return OperationOrigin(Kind::Spoken); }
  [[nodiscard]] static OperationOrigin sync() { return OperationOrigin(Kind::Sync); }
  [[nodiscard]] static OperationOrigin manual() { return OperationOrigin(Kind::Manual); }

  // The origin of an operation that a skill started. The text is trimmed of
  // white space at both ends; none when the rest is empty, longer than 64
  // characters or holds a control character.
  [[nodiscard]] static std::optional<OperationOrigin> skill(std::string_view text);

  // Reads a column text back, byte for byte and case-sensitively. Any text
  // that as_column() does not write gives none (never an error).
  [[nodiscard]] static std::optional<OperationOrigin> from_column(std::string_view text);

  // The column text: "spoken", "sync", "skill:<id>" or "manual".
  [[nodiscard]] std::string as_column() const;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] bool is_skill() const noexcept { return kind_ == Kind::Skill; }
  // The skill id of a Skill origin; none for the other members.
  [[nodiscard]] std::optional<std::string_view> skill_id() const noexcept {
    if (kind_ != Kind::Skill) return std::nullopt;
    return std::string_view(skill_id_);
  }

  friend bool operator==(const OperationOrigin&, const OperationOrigin&) = default;

 private:
  explicit OperationOrigin(Kind kind, std::string skill_id = {})
      : kind_(kind), skill_id_(std::move(skill_id)) {}

  Kind kind_;
  std::string skill_id_;  // empty unless kind_ == Kind::Skill
};

}  // namespace kova::types
