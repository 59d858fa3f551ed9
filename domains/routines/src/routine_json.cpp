// The JSON declarations of routines.
#include <string>

#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"
#include "kova/routines/routine.h"

namespace kova::json {

namespace rt = kova::routines;
using Step = rt::RoutineStep;

// The numbers 0, 1 and 2 are positions in the variant RoutineStep::v, so they must follow its
// order of App, Link, Volume. The "kind" key selects the alternative and sits beside its value, as
// in {"kind":"volume","percent":40}. Nothing here limits percent to 100; valid() does.
template <>
struct Describe<Step> {
  static constexpr std::string_view name = "RoutineStep";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&Step::v>(
      struct_variant<0>("app", "App", req<&Step::App::application>("application")),
      struct_variant<1>("link", "Link", req<&Step::Link::link>("link")),
      struct_variant<2>("volume", "Volume", req<&Step::Volume::percent>("percent")));
};

// The keys are the stored spelling and need not match the members: created_at is written as
// "createdAt". Changing a key changes the text that is written and read.
template <>
struct Describe<rt::SavedRoutine> {
  static constexpr std::string_view name = "SavedRoutine";
  static constexpr auto fields = json::fields(
      req<&rt::SavedRoutine::id>("id"), req<&rt::SavedRoutine::name>("name"),
      req<&rt::SavedRoutine::steps>("steps"), req<&rt::SavedRoutine::created_at>("createdAt"),
      req<&rt::SavedRoutine::revision>("revision"));
};

// This is the body of a routine's note, so its keys must keep matching notes already stored.
template <>
struct Describe<rt::Definition> {
  static constexpr std::string_view name = "Definition";
  static constexpr auto fields =
      json::fields(req<&rt::Definition::version>("version"), req<&rt::Definition::steps>("steps"));
};

// Each entry under "routines" takes the SavedRoutine form declared above.
template <>
struct Describe<rt::LegacyRoutines> {
  static constexpr std::string_view name = "LegacyRoutines";
  static constexpr bool array_form = false;
  static constexpr auto fields = json::fields(req<&rt::LegacyRoutines::routines>("routines"));
};

}  // namespace kova::json

// These follow the Describe specializations because a specialization must be declared before
// anything instantiates it.
KOVA_JSON_DECLARE(kova::routines::RoutineStep);
KOVA_JSON_DECLARE(kova::routines::SavedRoutine);
KOVA_JSON_DECLARE(kova::routines::Definition);
KOVA_JSON_DECLARE(kova::routines::LegacyRoutines);

namespace kova::routines {
namespace {

// Shared by the four readers. It reduces the JSON error to its text, which keeps the JSON
// library's error type out of routine.h.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  auto read = json::from_text<T>(text);
  if (!read) return std::unexpected(read.error().text());
  return std::move(*read);
}

}  // namespace

std::string step_json(const RoutineStep& step) {
  return json::to_json(step);
}
std::expected<RoutineStep, std::string> step_from_text(std::string_view text) {
  return read_text<RoutineStep>(text);
}
std::string definition_json(const Definition& definition) {
  return json::to_json(definition);
}
// Reading does not apply the routine rules: call valid() on the steps before relying on their
// limits.
std::expected<Definition, std::string> definition_from_text(std::string_view text) {
  return read_text<Definition>(text);
}
std::string saved_routine_json(const SavedRoutine& routine) {
  return json::to_json(routine);
}
std::expected<SavedRoutine, std::string> saved_routine_from_text(std::string_view text) {
  return read_text<SavedRoutine>(text);
}
std::expected<LegacyRoutines, std::string> legacy_routines_from_text(std::string_view text) {
  return read_text<LegacyRoutines>(text);
}

}  // namespace kova::routines
