// The voice choice file "voice-cloud.json": whether the assistant speaks
// with the cloud voice, and with which persona.
//
//   wire::VoiceChoice choice = load_cloud_voice_settings(data_dir);
//   if (!save_cloud_voice_settings(data_dir, {.cloud = true, .persona = wire::Persona::Roderi}))
//     ...;  // the previous file stays
//
// The file is one object, written with two-space indentation and no final
// newline: {"cloud": true, "persona": "roderi"} on four lines.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/json/error.h"
#include "kova/wire/request.h"

namespace kova::json {
class JsonValue;
}

namespace kova::node_host {

inline constexpr std::string_view kVoiceCloudFile = "voice-cloud.json";

// A persona as the voice choice record names it: "kova", "roderi",
// "ridizodo" or "default", compared byte for byte; any other value is the
// JSON reader's error, which names the four.
[[nodiscard]] std::expected<wire::Persona, json::Error> read_persona(const json::JsonValue& value);

// The cloud voice with "kova" when the file is missing; the local voice with
// "kova" when it cannot be read or is damaged. Reading never changes the
// file.
[[nodiscard]] wire::VoiceChoice load_cloud_voice_settings(const std::filesystem::path& data_dir);

// The file's text for `choice`.
[[nodiscard]] std::string cloud_voice_text(wire::VoiceChoice choice);

// Replaces `target` whole with the settings text `text` through
// "." + its name + "." + `tag` + ".tmp" in the same folder (created new with
// mode 0666 before the process mask, fsynced, renamed over it), creating the
// folder when missing; false when any step failed (the previous file stays,
// and so does a temporary file the write made).
[[nodiscard]] bool write_settings_file(const std::filesystem::path& target, std::string_view text,
                                       std::string_view tag);

// Replaces the file whole through write_settings_file, tagged with a fresh
// UUID: ".voice-cloud.json.<uuid>.tmp".
[[nodiscard]] bool save_cloud_voice_settings(const std::filesystem::path& data_dir,
                                             wire::VoiceChoice choice);

}  // namespace kova::node_host
