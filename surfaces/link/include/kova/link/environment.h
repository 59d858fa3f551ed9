// The process environment as the app reads it: once, at launch, into a map
// from names to values that the data folder and the daemon starter are both
// made from, so that the two see the same variables.
//
//   const kova::link::Environment environment = kova::link::process_environment();
//   auto folder = kova::link::Door::data_folder(environment);
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kova::link {

using Environment = std::map<std::string, std::string, std::less<>>;

// This process's environment now. A name given twice keeps its first value,
// the one getenv answers; an entry without "=" is skipped.
[[nodiscard]] Environment process_environment();

// The value of `name`, when the environment holds it (empty or not).
[[nodiscard]] std::optional<std::string> value_of(const Environment& environment,
                                                  std::string_view name);

}  // namespace kova::link
