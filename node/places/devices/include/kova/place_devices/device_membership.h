// This device's membership in the user's group of paired devices: its
// pairing code, pairing and unpairing, the account's recovery key, and the
// state the devices screen shows. Runs on the node's worker
// "kova-device-membership"; every relay call is made there.
//
//   DeviceState state = run_device_command(store, data_dir, *keychain,
//                                          DeviceCommand{DeviceCommand::PairingCode{}});
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/node_host/place.h"
#include "kova/node_runtime/channel.h"
#include "kova/relay/wire.h"
#include "kova/store/sqlite_store.h"

namespace kova::os {
class Keychain;
}
namespace kova::local_domains {
class RelaySync;
}

namespace kova::place_devices {

struct DeviceCommand {
  struct Refresh {};
  struct PairingCode {};
  struct SaveRecovery {};
  struct Pair {
    std::string code;
    std::vector<relay::EntityKind> scopes;
  };
  struct Revoke {
    std::string device;
  };
  std::variant<Refresh, PairingCode, SaveRecovery, Pair, Revoke> v;
};

struct DevicePeer {
  std::string device;
  std::vector<relay::EntityKind> scopes;
  friend bool operator==(const DevicePeer&, const DevicePeer&) = default;
};

struct DeviceState {
  enum class Status : std::uint8_t { Missing, Waiting, Ready, Failed };
  Status status = Status::Missing;
  std::string line;
  std::optional<std::string> code;
  std::optional<std::string> recovery_seed;  // 64 lower-case hexadecimal digits
  std::vector<DevicePeer> devices;

  [[nodiscard]] static DeviceState with_line(Status status, std::string line);
  friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

namespace device_lines {
inline constexpr std::string_view kNotSetUp =
    "Связь с сервером синхронизации не настроена на этом устройстве.";
inline constexpr std::string_view kNoIdentity =
    "Вставьте код с другого устройства и выберите данные.";
inline constexpr std::string_view kKeyChanged = "Ключ устройства изменился. Связку не продолжаю.";
inline constexpr std::string_view kRelayDown =
    "Не удалось связаться с сервером синхронизации. Попробуйте снова.";
inline constexpr std::string_view kCodeRejected = "Код связки не подходит этому аккаунту.";
inline constexpr std::string_view kAwaiting = "Жду подтверждения на другом устройстве.";
inline constexpr std::string_view kAlone = "Устройство готово к связке.";
inline constexpr std::string_view kAdmitted =
    "Устройство допущено. Добавьте код другого устройства и выберите данные.";
inline constexpr std::string_view kPaired = "Устройства связаны для выбранных данных.";
inline constexpr std::string_view kSaveRecovery =
    "Сохраните ключ восстановления отдельно от устройства.";
}  // namespace device_lines

// Runs one command against the relay setup of `data_dir` (see relay_setup.h);
// every failure is a state with status `missing` or `failed`.
[[nodiscard]] DeviceState run_device_command(const store::SqliteStore& store,
                                             const std::filesystem::path& data_dir,
                                             os::Keychain& keychain, const DeviceCommand& command);

// The membership as the directory and the pins show it, with `code`.
[[nodiscard]] DeviceState membership_state(local_domains::RelaySync& sync,
                                           std::optional<std::string> code);

// The worker "kova-device-membership" (the name shows cut to 15 bytes):
// runs each command in the order sent and answers it with one state; ends
// when the command channel closes or a state cannot be delivered. It takes
// its keychain from `keychain_source` at its first command, and again at
// each later one while it has none; without one the state is `missing`.
void run_device_worker(node_runtime::Receiver<DeviceCommand> commands,
                       node_runtime::Sender<DeviceState> states, store::SqliteStore store,
                       std::filesystem::path data_dir,
                       const node_host::KeychainSource& keychain_source);

}  // namespace kova::place_devices
