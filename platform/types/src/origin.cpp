/*
 * Builds operation origins and converts them to and from column text. skill() trims its input
 * before checking it, while from_column() refuses an untrimmed id; both then share
 * is_usable_skill_id.
 */
#include "kova/types/origin.h"

#include <optional>
#include <string>
#include <string_view>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::types {
namespace {

constexpr std::string_view kSkillPrefix = "skill:";

// Well-formed, 1 to 64 characters, no control character. Trimming is the
// caller's part.
bool is_usable_skill_id(std::string_view id) {
  if (id.empty() || !base::utf8::is_valid(id)) return false;
  // The limit is in characters, not bytes: 64 two-byte letters pass at 128 bytes.
  if (base::utf8::count_up_to(id, OperationOrigin::kMaxSkillIdChars) >
      OperationOrigin::kMaxSkillIdChars) {
    return false;
  }
  return !base::unicode::contains_control(id);
}

}  // namespace

std::optional<OperationOrigin> OperationOrigin::skill(std::string_view text) {
  const std::string_view id = base::unicode::trim(text);
  if (!is_usable_skill_id(id)) return std::nullopt;
  return OperationOrigin(Kind::Skill, std::string(id));
}

std::optional<OperationOrigin> OperationOrigin::from_column(std::string_view text) {
  // The size picks the candidates. "skill:" with nothing after it also has 6 bytes and ends in the
  // second branch with none.
  if (text.size() == 4) {
    if (text == "sync") return sync();
    return std::nullopt;
  }
  if (text.size() == 6) {
    if (text == "spoken") return spoken();
    if (text == "manual") return manual();
    return std::nullopt;
  }
  if (text.size() > kSkillPrefix.size() && text.starts_with(kSkillPrefix)) {
    const std::string_view id = text.substr(kSkillPrefix.size());
    // Trimming here instead would accept "skill: a", which as_column() would then write back as
    // "skill:a", a different text.
    if (!base::unicode::is_trimmed(id) || !is_usable_skill_id(id)) return std::nullopt;
    return OperationOrigin(Kind::Skill, std::string(id));
  }
  return std::nullopt;
}

std::string OperationOrigin::as_column() const {
  switch (kind_) {
    case Kind::Spoken:
      return "spoken";
    case Kind::Sync:
      return "sync";
    case Kind::Skill: {
      std::string column(kSkillPrefix);
      column += skill_id_;
      return column;
    }
    case Kind::Manual:
      return "manual";
  }
  return "manual";  // unreachable: every member is handled above
}

}  // namespace kova::types
