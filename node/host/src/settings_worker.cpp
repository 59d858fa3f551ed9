/*
 * Serves settings requests one at a time on a worker thread: each request taken from the channel
 * is turned into one reply and sent before the next is taken. The profile and voice settings come
 * from the data folder, permissions from the probe, machine facts from the system's own text
 * files, and the relay credential from the keychain. The ports supply these system services, so a
 * caller can pass others than the system ones. The voice settings store and the notification
 * service are set up before the first request and shared by all later ones. The loop ends when no
 * request comes or a reply cannot be sent.
 */
#include "kova/node_host/settings_worker.h"

#include <pthread.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/brain/user_profile.h"
#include "kova/node_host/relay_credential.h"
#include "native_completion.h"

namespace kova::node_host {
namespace {

using Clock = std::chrono::steady_clock;

// The result is a view into the caller's characters, so it is valid only as long as they are. A
// carriage return is dropped at the end only, where a line with a CRLF ending leaves one.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The value after "<key>:" on the first line that starts with `key`.
std::optional<std::string> proc_value(const std::filesystem::path& file, std::string_view key) {
  // A file that cannot be opened yields no lines, so it ends as a missing key does.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view view(line);
    if (!view.starts_with(key)) continue;
    const std::size_t colon = view.find(':');
    if (colon == std::string_view::npos) continue;
    // The prefix test alone would accept a longer key that begins the same way. Trimming matters
    // because the name may be padded before the colon: "model name\t: X" gives "model name", which
    // matches.
    if (trim_blanks(view.substr(0, colon)) != key) continue;
    // Copied out, because the view points into `line`, which ends with this call.
    return std::string(trim_blanks(view.substr(colon + 1)));
  }
  return std::nullopt;
}

}  // namespace

// Each fact is gathered on its own: one that cannot be read is left unset and the others are still
// filled in.
session::MachineProfile read_machine_profile(const std::optional<std::filesystem::path>& data_dir,
                                             const MachineSources& sources) {
  session::MachineProfile facts;
  if (auto total = proc_value(sources.meminfo, "MemTotal")) {
    // "16318480 kB"
    std::uint64_t kib = 0;
    const char* end = total->data() + total->size();
    const auto [ptr, ec] = std::from_chars(total->data(), end, kib);
    // A size of 0 is no size: the fact is left out.
    if (ec == std::errc() && ptr != total->data() && std::string_view(ptr, end) == " kB" &&
        kib > 0 && kib <= UINT64_MAX / 1024) {
      // The checks above make this safe from overflow and from an unknown unit: "16318480 kB"
      // parses to 16318480 with " kB" left over, giving 16710123520 bytes, while a value with any
      // other ending is left out.
      facts.memory_bytes = kib * 1024;
    }
  }
  // The file repeats this key for each processor; the first one found stands for the machine.
  if (auto model = proc_value(sources.cpuinfo, "model name"); model && !model->empty()) {
    facts.model = *std::move(model);
  }
  // Without a data folder no volume is the data's: another volume's space
  // would be a wrong figure, so there is none.
  struct statvfs fs {};
  if (data_dir && ::statvfs(data_dir->c_str(), &fs) == 0) {
    // Counts the blocks open to an unprivileged user, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4096000 bytes. The cast comes first so that the product is made in 64 bits.
    facts.free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  }
  return facts;
}

SettingsPorts system_settings_ports() {
  // The keychain is a function, not an object: it is called anew for each credential request, so
  // nothing is opened until one arrives.
  return SettingsPorts{.probe = os::linux_permission_probe(os::ProbeSources::from_environment()),
                       .notifier = os::session_notifier(),
                       .keychain = [] { return os::secret_service_keychain(); }};
}

void run_settings_worker(SettingsWorkerInputs in) {
  voice::host::VoiceSettingsStore voices = voice::host::VoiceSettingsStore::load(in.data_dir);
  // Takes a new snapshot and rereads the machine facts at each call, so a reply built after a
  // permission request shows the state that followed it. An empty data folder is passed on as
  // none, which leaves the free space out.
  const auto permissions = [&in] {
    return settings_replies::Permissions{
        .snapshot = in.ports.probe->snapshot(),
        .machine = read_machine_profile(
            in.data_dir.empty() ? std::nullopt : std::optional(in.data_dir), in.ports.machine)};
  };
  // The test notification's answers come from the bus on threads of their
  // own; each is awaited within its limit.
  const std::shared_ptr<completion::NotificationService> notifications =
      in.ports.notifier != nullptr ? completion::bus_notifications(std::shared_ptr<os::Notifier>(
                                         std::move(in.ports.notifier)))
                                   : nullptr;
  const auto opened = [](std::expected<void, os::OsError> done) {
    return settings_replies::PaneOpened{.opened = done.has_value()};
  };
  while (std::optional<SettingsRequest> request =
             in.requests.recv_until(Clock::time_point::max())) {
    // The visit must cover every request kind, so a new one does not compile until it has a
    // handler here. Handlers take the request by mutable reference, which lets them move the
    // profile out and overwrite the credential in place.
    SettingsReply reply = std::visit(
        base::Overloaded{
            [&](settings_requests::LoadProfile&) -> SettingsReply {
              return settings_replies::Profile{brain::user_profile::load(in.data_dir)};
            },
            [&](settings_requests::SaveProfile& save) -> SettingsReply {
              return settings_replies::Profile{
                  brain::user_profile::save(in.data_dir, std::move(save.profile))};
            },
            [&](settings_requests::ReadVoiceSettings&) -> SettingsReply {
              return settings_replies::VoiceSettings{voices.current()};
            },
            [&](settings_requests::UpdateVoiceSettings& update) -> SettingsReply {
              return settings_replies::VoiceSettings{voices.update(update.settings)};
            },
            [&](settings_requests::ReadPermissions&) -> SettingsReply { return permissions(); },
            [&](settings_requests::RequestMicrophone&) -> SettingsReply {
              (void)in.ports.probe->request(os::Permission::Microphone);
              // The request's own result is dropped; the snapshot taken next is the answer.
              return permissions();
            },
            [&](settings_requests::OpenMicrophoneSettings&) -> SettingsReply {
              return opened(os::open_microphone_settings());
            },
            [&](settings_requests::RequestCalendar&) -> SettingsReply {
              // This computer's calendar answers at once (unavailable without
              // a system calendar); the answer is awaited within its limit.
              const std::optional<os::PermissionState> asked =
                  completion::ask_within<os::PermissionState>(
                      completion::kCalendarAccessLimit,
                      [&in](completion::Completion<os::PermissionState> done) {
                        done(in.ports.probe->request(os::Permission::Calendar));
                      });
              // No answer within the limit is reported the same way as no calendar.
              return settings_replies::CalendarAnswer{
                  asked.value_or(os::PermissionState::Unavailable)};
            },
            // This computer has no system calendar, so it has no pane for one.
            [&](settings_requests::OpenCalendarSettings&) -> SettingsReply {
              return settings_replies::PaneOpened{.opened = false};
            },
            [&](settings_requests::RequestNotifications&) -> SettingsReply {
              (void)in.ports.probe->request(os::Permission::Notifications);
              return permissions();
            },
            [&](settings_requests::OpenNotificationSettings&) -> SettingsReply {
              return opened(os::open_notification_settings());
            },
            [&](settings_requests::PostNotification& post) -> SettingsReply {
              // Without a notifier the service is null, and the reply is simply not delivered.
              const bool delivered =
                  notifications != nullptr &&
                  completion::deliver_notification(*notifications, post.title, post.body) ==
                      NotificationDelivery::Delivered;
              return settings_replies::NotificationPosted{.delivered = delivered};
            },
            [&](settings_requests::ReadRelayCredential&) -> SettingsReply {
              const auto keychain = in.ports.keychain ? in.ports.keychain() : nullptr;
              if (!keychain) return settings_replies::RelayCredential{};
              auto found = keychain->find(kRelayCredentialService, kRelayCredentialAccount);
              // A missing item is a real answer and goes on to report stored as false; any other
              // error returns the reply without setting it, as when there is no keychain.
              if (!found && found.error() != os::KeychainError::NotFound) {
                return settings_replies::RelayCredential{};
              }
              const bool stored = found && !found->empty();
              // The reply tells only whether a non-empty credential exists, so the bytes read are
              // overwritten before their buffer is freed.
              if (found) std::fill(found->begin(), found->end(), std::uint8_t{0});
              return settings_replies::RelayCredential{.stored = stored};
            },
            [&](settings_requests::StoreRelayCredential& store) -> SettingsReply {
              const auto keychain = in.ports.keychain ? in.ports.keychain() : nullptr;
              std::vector<std::uint8_t> bytes(store.credential.begin(), store.credential.end());
              // The request's text is overwritten once copied, and the copy after the keychain
              // call has returned. Both happen without a keychain too, and an empty credential is
              // answered as not stored without reaching it.
              std::fill(store.credential.begin(), store.credential.end(), '\0');
              const bool stored =
                  keychain && !bytes.empty() &&
                  keychain->store(kRelayCredentialService, kRelayCredentialAccount, bytes);
              std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
              return settings_replies::RelayCredentialStored{.stored = stored};
            },
        },
        *request);
    if (in.replies.send_until(std::move(reply), Clock::time_point::max()) !=
        node_runtime::SendResult::Sent) {
      // The replies can no longer be taken, so serving further requests would have no reader.
      return;
    }
  }
}

}  // namespace kova::node_host
