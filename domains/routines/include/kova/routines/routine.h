// A routine: a named list of at most 16 simple desktop steps (open an
// application, hand a link to the browser, set the volume) that the user
// composes and runs as a workflow. Routines are stored as knowledge notes
// whose body is the routine's `Definition`.
//
//   if (!routines::valid(name, steps)) return Refused;
//   std::string body = routines::definition_json({.version = 1, .steps = steps});
//   // {"version":1,"steps":[{"kind":"app","application":"Telegram"}]}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/timestamp.h"

namespace kova::routines {

inline constexpr std::size_t kMaxSteps = 16;
inline constexpr std::size_t kMaxNameBytes = 120;
inline constexpr std::uint8_t kMaxVolume = 100;
inline constexpr std::size_t kMaxLinkChars = 2048;
inline constexpr std::size_t kMaxApplicationChars = 128;

struct RoutineStep {
  struct App {
    std::string application;
    friend bool operator==(const App&, const App&) = default;
  };
  struct Link {
    std::string link;
    friend bool operator==(const Link&, const Link&) = default;
  };
  struct Volume {
    std::uint8_t percent = 0;
    friend bool operator==(const Volume&, const Volume&) = default;
  };
  std::variant<App, Link, Volume> v;
  friend bool operator==(const RoutineStep&, const RoutineStep&) = default;
};

// A routine as stored: the note's identifier (canonical lower-case text),
// name, steps, creation time and version.
struct SavedRoutine {
  std::string id;
  std::string name;
  std::vector<RoutineStep> steps;
  contracts::Timestamp created_at;
  std::uint64_t revision = 0;
  friend bool operator==(const SavedRoutine&, const SavedRoutine&) = default;
};

// The body of a routine's note.
struct Definition {
  std::uint8_t version = 1;
  std::vector<RoutineStep> steps;
  friend bool operator==(const Definition&, const Definition&) = default;
};

// The older routines file, read once.
struct LegacyRoutines {
  std::vector<SavedRoutine> routines;
  friend bool operator==(const LegacyRoutines&, const LegacyRoutines&) = default;
};

enum class LinkError : std::uint8_t { Empty, TooLong, SchemeNotAllowed, Invalid };
enum class ApplicationError : std::uint8_t { Empty, TooLong, Invalid };

// An http or https link, accepted unchanged: trimmed, at most 2048
// characters, no control or white-space character or double quote, and a
// host after the "//".
[[nodiscard]] std::expected<std::string, LinkError> link_rule(std::string_view text);
// An application name: trimmed, at most 128 characters, no control
// character and none of ! " % & ' / < > \ ^ |.
[[nodiscard]] std::expected<std::string, ApplicationError> application_rule(std::string_view text);

// Whether name and steps form a storable routine: a trimmed name of 1 to
// 120 bytes, 1 to 16 steps, each by its rule (volume at most 100).
[[nodiscard]] bool valid(std::string_view name, std::span<const RoutineStep> steps);

// The compact JSON forms and their readers; a reader's error is its message.
[[nodiscard]] std::string step_json(const RoutineStep& step);
[[nodiscard]] std::expected<RoutineStep, std::string> step_from_text(std::string_view text);
[[nodiscard]] std::string definition_json(const Definition& definition);
[[nodiscard]] std::expected<Definition, std::string> definition_from_text(std::string_view text);
[[nodiscard]] std::string saved_routine_json(const SavedRoutine& routine);
[[nodiscard]] std::expected<SavedRoutine, std::string> saved_routine_from_text(
    std::string_view text);
[[nodiscard]] std::expected<LegacyRoutines, std::string> legacy_routines_from_text(
    std::string_view text);

}  // namespace kova::routines
