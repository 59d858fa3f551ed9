/*
 * Maps a machine plan to the effect it describes, for the two file plans alone.
 */
#include "kova/files/operation.h"

#include <type_traits>
#include <variant>

namespace kova::files::operation {

namespace m = contracts::machine;

std::optional<m::Effect> effect(const m::Plan& plan) {
  return std::visit(
      [](const auto& held) -> std::optional<m::Effect> {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, m::FileOpenPlan>) {
          return m::Effect{m::FileOpenEffect{.path = held.path}};
        } else if constexpr (std::is_same_v<T, m::FileOrganizePlan>) {
          return m::Effect{m::FileOrganizeEffect{
              .source = held.source, .destination = held.destination, .expected = held.expected}};
        } else {
          // Catches each remaining plan alternative, so a newly added file plan compiles without a
          // branch and yields no effect until one is written.
          return std::nullopt;
        }
      },
      plan.v);
}

}  // namespace kova::files::operation
