// The phone settings: "phone.json" in the data folder, read only.
//
//   PhoneSettings s = PhoneSettingsStore::load(data_dir).current();
//   if (pairing_link_configured(s)) ...   // the phone link may be started
//   if (byo_usable(s)) ...                // calls to numbers may be dialled
//
// Every load reads the file afresh and tidies the folder: leftovers of an
// interrupted replacement (".phone.json.*.tmp") are removed, and a file that
// cannot be read as settings, or whose settings are not valid, is moved aside
// as "phone.corrupt.<ms>.json" so that the next start begins clean. The file
// holds the operator token and the account password: nothing here logs or
// shows them.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/settings.h"

namespace kova::phone_host {

inline constexpr std::string_view kPhoneSettingsFile = "phone.json";

using ByoSipTransport = contracts::settings::SipTransport;

struct ByoSipConfig {
  std::string provider;
  std::string domain;
  std::string username;
  std::string password;
  ByoSipTransport transport = ByoSipTransport::Udp;
  bool enabled = false;

  // Lengths (in characters) and no control characters in every field; an
  // enabled account also needs a plain host name as its domain and a user
  // name and password that are not blank.
  [[nodiscard]] bool validate() const;
  friend bool operator==(const ByoSipConfig&, const ByoSipConfig&) = default;
};

struct PhoneSettings {
  std::string pbx_base_url;
  std::string operator_token;
  std::string peer_username;
  std::optional<std::string> download_page_url;
  bool allow_insecure_http = false;
  std::optional<ByoSipConfig> byo_sip;

  // Either the pairing link (a pairing URL, a token and a peer user name) or
  // only an own account; an https download page when one is given.
  [[nodiscard]] bool validate() const;
  friend bool operator==(const PhoneSettings&, const PhoneSettings&) = default;
};

// The lower-cased host of a BYO domain: letters, digits, '-', '.', '_',
// 1..253 bytes after trimming, no leading, trailing or doubled dot.
[[nodiscard]] std::optional<std::string> byo_domain_host(std::string_view domain);

// The pairing URL has a scheme the pairing client accepts and the token and
// peer user name are not blank.
[[nodiscard]] bool pairing_link_configured(const PhoneSettings& settings);
// An own SIP account that is present, enabled and valid.
[[nodiscard]] bool byo_usable(const PhoneSettings& settings);

// "phone.json" in `data_dir` holds valid settings of the pairing link: the
// phone notifier can push, so due reminders get a "phone_push" delivery.
[[nodiscard]] bool phone_pushes_configured(const std::filesystem::path& data_dir);

// Reads settings from the text of "phone.json"; an error naming what is
// wrong when the text is not one JSON object of the settings' shape (wrong
// types, a repeated key, a transport other than udp).
[[nodiscard]] std::expected<PhoneSettings, std::string> parse_phone_settings(std::string_view text);

class PhoneSettingsStore {
 public:
  // The settings of "phone.json" in `data_dir`, or the defaults (see above).
  [[nodiscard]] static PhoneSettingsStore load(const std::filesystem::path& data_dir);
  explicit PhoneSettingsStore(PhoneSettings settings) : settings_(std::move(settings)) {}
  PhoneSettingsStore(PhoneSettingsStore&& other) noexcept : settings_(other.current()) {}

  [[nodiscard]] PhoneSettings current() const;

 private:
  mutable std::mutex mutex_;
  PhoneSettings settings_;
};

}  // namespace kova::phone_host
