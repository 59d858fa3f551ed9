#include "settings_wake.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "kova/phone_host/settings.h"

namespace kova::phone_host {

PhoneSettingsWake::PhoneSettingsWake(const asio::any_io_executor& executor,
                                     const std::filesystem::path& data_dir,
                                     std::shared_ptr<sip::Notifier> wake)
    : watch_(data_dir, kPhoneSettingsFile, os::SettingsWatch::Changes::Writes),
      wake_(std::move(wake)) {
  if (!watch_.watching()) return;
  // The event loop owns a copy of the descriptor; the watch keeps its own.
  const int copy = ::dup(watch_.descriptor());
  if (copy < 0) return;
  std::error_code error;
  readable_.emplace(executor);
  readable_->assign(copy, error);
  if (error) {
    ::close(copy);
    readable_.reset();
  }
}

PhoneSettingsWake::~PhoneSettingsWake() = default;

bool PhoneSettingsWake::watching() const noexcept {
  return readable_.has_value() && watch_.watching();
}

void PhoneSettingsWake::arm() {
  watch_.arm();
  readiness_->ready = false;
}

bool PhoneSettingsWake::changed() {
  // The wake is asked for only while the loop looks here, so that the
  // folder's other writes do not wake the loop while it is configured.
  listen();
  if (!readiness_->ready) return false;
  readiness_->ready = false;
  if (watch_.changed()) return true;
  listen();
  return false;
}

void PhoneSettingsWake::listen() {
  if (!watching() || readiness_->waiting) return;
  readiness_->waiting = true;
  readable_->async_wait(asio::posix::stream_descriptor::wait_read,
                        [readiness = readiness_, wake = wake_](const std::error_code& error) {
                          readiness->waiting = false;
                          if (error) return;
                          readiness->ready = true;
                          wake->notify();
                        });
}

}  // namespace kova::phone_host
