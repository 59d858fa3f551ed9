// The JSON declarations of the update's records.
#include "kova/contracts/json/settings.h"
#include "kova/json/declare.h"
#include "update_forms.h"

namespace f = kova::update::forms;

namespace kova::json {

// Ties each member to its key in the JSON text; the keys are part of the file format, while the
// C++ names may change freely.
template <>
struct Describe<f::AppPackage> {
  using T = f::AppPackage;
  static constexpr std::string_view name = "AppPackage";
  static constexpr auto fields =
      json::fields(req<&T::file_name>("fileName"), req<&T::sha256>("sha256"),
                   req<&T::bytes>("bytes"), req<&T::format>("format"));
};

// The package member is a nested object, read through the AppPackage description above.
template <>
struct Describe<f::AppManifest> {
  using T = f::AppManifest;
  static constexpr std::string_view name = "AppManifest";
  static constexpr auto fields = json::fields(
      req<&T::schema_version>("schemaVersion"), req<&T::version>("version"),
      req<&T::revision>("revision"), req<&T::channel>("channel"), req<&T::package>("package"),
      req<&T::min_supported_version>("minSupportedVersion"), req<&T::published_at>("publishedAt"));
};

// read_rollback_note accepts only schemaVersion 1, so the struct's default of 0 does not pass for
// a valid note.
template <>
struct Describe<f::RollbackNote> {
  using T = f::RollbackNote;
  static constexpr std::string_view name = "RollbackNote";
  static constexpr auto fields = json::fields(req<&T::schema_version>("schemaVersion"),
                                              req<&T::failed_version>("failedVersion"));
};

// marker_text and read_marker share this description. A renamed key would no longer match markers
// already on disk.
template <>
struct Describe<kova::update::TakeoverMarker> {
  using T = kova::update::TakeoverMarker;
  static constexpr std::string_view name = "TakeoverMarker";
  static constexpr auto fields =
      json::fields(req<&T::schema_version>("schemaVersion"), req<&T::state>("state"),
                   req<&T::from_version>("fromVersion"), req<&T::to_version>("toVersion"),
                   req<&T::attempts>("attempts"), req<&T::migrations_ran>("migrationsRan"));
};

}  // namespace kova::json

// These follow the descriptions because a specialization must be declared before its first use.
// Each type here also has its KOVA_JSON_EXTERN line in update_forms.h.
KOVA_JSON_DECLARE(f::AppPackage);
KOVA_JSON_DECLARE(f::AppManifest);
KOVA_JSON_DECLARE(f::RollbackNote);
KOVA_JSON_DECLARE(kova::update::TakeoverMarker);
