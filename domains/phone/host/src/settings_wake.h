// The link loop's wake-up on "phone.json": while the settings are not
// usable the loop sleeps on its commands and on this, instead of reading
// the file again on a timer.
//
//   PhoneSettingsWake settings(executor, data_dir, wake);
//   settings.arm();                 // before the file is read
//   ... read it; not usable:
//   while (!settings.changed()) co_await wake->wait();   // and the commands
//
// Without the system's file notifications `watching()` is false and the
// loop keeps what it did before.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <filesystem>
#include <memory>
#include <optional>

#include "kova/os/settings_watch.h"
#include "kova/sip/wake.h"

namespace kova::phone_host {

class PhoneSettingsWake {
 public:
  PhoneSettingsWake(const asio::any_io_executor& executor, const std::filesystem::path& data_dir,
                    std::shared_ptr<sip::Notifier> wake);
  ~PhoneSettingsWake();
  PhoneSettingsWake(const PhoneSettingsWake&) = delete;
  PhoneSettingsWake& operator=(const PhoneSettingsWake&) = delete;

  [[nodiscard]] bool watching() const noexcept;
  // Drops the changes seen so far.
  void arm();
  // Whether the file was written since `arm` (or the watching ended); when
  // not, a later change (or a write of another file in the folder)
  // notifies the wake.
  [[nodiscard]] bool changed();

 private:
  struct Readiness {
    bool waiting = false;
    bool ready = false;
  };
  void listen();

  os::SettingsWatch watch_;
  std::shared_ptr<sip::Notifier> wake_;
  std::shared_ptr<Readiness> readiness_ = std::make_shared<Readiness>();
  std::optional<asio::posix::stream_descriptor> readable_;
};

}  // namespace kova::phone_host
