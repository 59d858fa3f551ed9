/*
 * Loads and saves the choice of cloud voice and persona as a small JSON file in the data folder.
 * Loading tells a missing file, which turns the cloud voice on, from a damaged one, which turns it
 * off; both give the Kova persona. The read, the syntax, the shape and the persona are checked in
 * that order, and the first failure ends the load. Saving renders the choice as text and replaces
 * the file through a temporary beside it.
 */
#include "kova/node_voice/voice_choice.h"

#include <optional>
#include <system_error>

#include "kova/contracts/ids.h"
#include "kova/contracts/json/settings.h"
#include "kova/json/value.h"
#include "kova/os/file.h"

namespace kova::node_host {

std::expected<wire::Persona, json::Error> read_persona(const json::JsonValue& value) {
  using contracts::settings::CloudVoicePersona;
  // Only a text names a persona: the declared reader would also take a
  // variant written as a one-key object.
  if (value.kind() == json::JsonValue::Kind::Object) {
    return std::unexpected(json::Error::invalid_type(json::Unexpected::map(), "a string"));
  }
  auto persona = json::from_value<CloudVoicePersona>(value);
  if (!persona) return std::unexpected(persona.error());
  // Default shares the final return, which also catches a value outside the enumeration.
  switch (*persona) {
    case CloudVoicePersona::Kova:
      return wire::Persona::Kova;
    case CloudVoicePersona::Roderi:
      return wire::Persona::Roderi;
    case CloudVoicePersona::Ridizodo:
      return wire::Persona::Ridizodo;
    case CloudVoicePersona::Default:
      break;
  }
  return wire::Persona::Default;
}

wire::VoiceChoice load_cloud_voice_settings(const std::filesystem::path& data_dir) {
  constexpr wire::VoiceChoice kDamaged{.cloud = false, .persona = wire::Persona::Kova};
  // The file is a few dozen bytes; a record padded with white space is still
  // read, within the bound of a settings file.
  constexpr std::size_t kLimit = 1024 * 1024;
  const std::filesystem::path path = data_dir / kVoiceCloudFile;
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  // An error from the check itself does not count as absence: the read below then decides, so a
  // path that cannot be examined does not turn the cloud voice on by itself.
  if (!error && !exists) return wire::VoiceChoice{.cloud = true, .persona = wire::Persona::Kova};
  // A folder or an unreadable file in its place is damaged too.
  const auto read = os::read_file_limited(path, kLimit);
  if (!read) return kDamaged;
  const std::string& text = *read;
  const auto value = json::parse_json(text);
  if (!value || value->kind() != json::JsonValue::Kind::Object) return kDamaged;
  const json::JsonValue* cloud = value->find("cloud");
  const json::JsonValue* persona = value->find("persona");
  // Both members are required: {"cloud": true} alone counts as damaged and yields cloud off, never
  // half a record.
  if (cloud == nullptr || persona == nullptr || cloud->kind() != json::JsonValue::Kind::Bool) {
    return kDamaged;
  }
  const auto named = read_persona(*persona);
  if (!named) return kDamaged;
  return wire::VoiceChoice{.cloud = cloud->as_bool(), .persona = *named};
}

std::string cloud_voice_text(wire::VoiceChoice choice) {
  // The names are fixed words without quotes or backslashes, so they go into the JSON unescaped.
  const char* persona = "kova";
  switch (choice.persona) {
    case wire::Persona::Kova:
      break;
    case wire::Persona::Roderi:
      persona = "roderi";
      break;
    case wire::Persona::Ridizodo:
      persona = "ridizodo";
      break;
    case wire::Persona::Default:
      persona = "default";
      break;
  }
  return std::string("{\n  \"cloud\": ") + (choice.cloud ? "true" : "false") +
         ",\n  \"persona\": \"" + persona + "\"\n}";
}

bool write_settings_file(const std::filesystem::path& target, std::string_view text,
                         std::string_view tag) {
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return false;
  // For a target "a.json" and the tag "7" this is ".a.json.7.tmp" in the same folder, so the
  // replacement stays within one directory.
  const std::filesystem::path temporary =
      target.parent_path() / ("." + target.filename().string() + "." + std::string(tag) + ".tmp");
  return os::replace_file_through(target, temporary, text, os::TemporaryCreate::Exclusive, 0666,
                                  os::FailedTemporary::Keep)
      .has_value();
}

bool save_cloud_voice_settings(const std::filesystem::path& data_dir, wire::VoiceChoice choice) {
  // A fresh tag for each save keeps two saves at the same time from sharing a temporary, which is
  // created exclusively.
  return write_settings_file(data_dir / kVoiceCloudFile, cloud_voice_text(choice),
                             contracts::Uuid::new_v4().to_string());
}

}  // namespace kova::node_host
