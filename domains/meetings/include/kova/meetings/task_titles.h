// The tasks a saved meeting protocol proposes: its lines that begin with
// "Задача:".
//
//   std::vector<std::string> titles = meetings::task_titles(protocol);  // at most 10
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kova::meetings {

inline constexpr std::size_t kMaxProposedTasks = 10;

// Each line (split at line feeds, one carriage return before it dropped)
// that begins exactly with "Задача:" gives the rest of the line, trimmed,
// when that is a valid task title not taken before; the first ten, in line
// order.
[[nodiscard]] std::vector<std::string> task_titles(std::string_view protocol);

}  // namespace kova::meetings
