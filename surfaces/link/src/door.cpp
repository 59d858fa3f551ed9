/*
 * Turns a data folder into a checked door: the folder is resolved from the environment, the file
 * below it is read whole, and its text is parsed as JSON. One missing or mistyped field discards
 * the whole reading, so callers never get a half-filled door. Parsing does not ask whether the
 * recorded process still exists; that is a separate check on the finished value.
 */
#include "kova/link/door.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>

#include "kova/json/value.h"

namespace kova::link {

namespace {

// A missing key and a value of another kind both come back as null, so the caller needs one test
// for either.
const json::JsonValue* door_member(const json::JsonValue& object, std::string_view key,
                                   json::JsonValue::Kind kind) {
  const json::JsonValue* value = object.find(key);
  if (value == nullptr || value->kind() != kind) return nullptr;
  return value;
}

}  // namespace

std::expected<std::filesystem::path, os::DataDirError> Door::data_folder(
    const Environment& environment) {
  os::DataDirInputs inputs{
      .kova_desktop_data_dir = value_of(environment, "KOVA_DESKTOP_DATA_DIR"),
      .xdg_data_home = value_of(environment, "XDG_DATA_HOME"),
      .home = value_of(environment, "HOME"),
  };
  auto folder = os::resolve_desktop_data_dir(inputs);
  // Only a missing home folder leads to a second attempt; success and every other error are
  // returned as they are, without asking the user database.
  if (folder || folder.error() != os::DataDirError::NoHomeFolder) return folder;
  inputs.home = os::user_database_home();
  return os::resolve_desktop_data_dir(inputs);
}

std::filesystem::path Door::file(const std::filesystem::path& data_folder) {
  return data_folder / "kovad" / "door.json";
}

std::optional<Door> parse_door(std::string_view text) {
  using Kind = json::JsonValue::Kind;
  const auto value = json::parse_json(text);
  if (!value || value->kind() != Kind::Object) return std::nullopt;
  const auto* address = door_member(*value, "address", Kind::String);
  const auto* token = door_member(*value, "token", Kind::String);
  const auto* node = door_member(*value, "node", Kind::String);
  const auto* protocol = door_member(*value, "protocol", Kind::U64);
  // Looked up without a fixed kind because two integer kinds are accepted below. A pid of -5 held
  // as I64 therefore parses, and is_alive() later answers false for it.
  const json::JsonValue* pid = value->find("pid");
  if (address == nullptr || token == nullptr || node == nullptr || protocol == nullptr ||
      pid == nullptr) {
    return std::nullopt;
  }
  // Must come before the narrowing cast at the end, which would turn 4294967296 into 0.
  if (protocol->as_u64() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  std::int64_t pid_value = 0;
  if (pid->kind() == Kind::U64 &&
      pid->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    pid_value = static_cast<std::int64_t>(pid->as_u64());
  } else if (pid->kind() == Kind::I64 &&
             pid->as_i64() >= std::numeric_limits<std::int32_t>::min()) {
    pid_value = pid->as_i64();
  } else {
    return std::nullopt;
  }
  return Door{.address = address->as_string(),
              .token = token->as_string(),
              .node = node->as_string(),
              .pid = static_cast<std::int32_t>(pid_value),
              .protocol = static_cast<std::uint32_t>(protocol->as_u64())};
}

std::optional<Door> Door::read(const std::filesystem::path& data_folder) {
  std::ifstream in(file(data_folder), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return parse_door(text);
}

bool Door::is_alive() const noexcept {
  if (pid < 1) return false;
  if (::kill(pid, 0) == 0) return true;
  return errno == EPERM;
}

}  // namespace kova::link
