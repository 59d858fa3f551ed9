#include <type_traits>
#include <variant>

#include "kova/engine/ports.h"

namespace kova::engine {

std::optional<JournalFailure> EngineError::journal_failure() const noexcept {
  if (const auto* journal = std::get_if<EngineErrorJournal>(&v)) return journal->failure;
  return std::nullopt;
}

bool operator==(const EngineError& a, const EngineError& b) noexcept {
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&b](const auto& left) {
        using Member = std::decay_t<decltype(left)>;
        const auto& right = std::get<Member>(b.v);
        if constexpr (std::is_same_v<Member, EngineErrorCore>) {
          return left.error == right.error;
        } else if constexpr (std::is_same_v<Member, EngineErrorJournal>) {
          return left.failure == right.failure;
        } else if constexpr (std::is_same_v<Member, EngineErrorInvalidState>) {
          return left.state == right.state;
        } else if constexpr (std::is_same_v<Member, EngineErrorReceiptInvariant>) {
          return left.code == right.code;
        } else {
          return true;  // the members without data
        }
      },
      a.v);
}

}  // namespace kova::engine
