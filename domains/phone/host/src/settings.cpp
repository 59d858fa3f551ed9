/*
 * Turns the phone settings file into a checked PhoneSettings value and answers what that value
 * configures. Loading sweeps old temporary files, reads the bytes, parses them and validates the
 * result. Parsing judges only the JSON types, while the `validate` methods judge the values and
 * how they fit together. Content that fails either step is renamed aside and default settings take
 * its place, so a caller gets settings and no error. Link code must therefore still ask
 * `validate`, `pairing_link_configured` or `byo_usable` before it uses them.
 */
#include "kova/phone_host/settings.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/settings.h"
#include "kova/integrations/pairing.h"
#include "kova/json/value.h"

namespace kova::phone_host {
namespace {

using json::JsonValue;

bool phone_settings_blank(std::string_view text) {
  return base::unicode::trim(text).empty();
}

// Within `limit` characters and free of control characters (below 32, or
// 127 to 159).
bool phone_settings_field_ok(std::string_view text, std::size_t limit) {
  // The limit counts characters, not bytes, so accented text gets the same room as plain text.
  if (base::utf8::count(text) > limit) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const base::utf8::Decoded d = base::utf8::decode(text, pos);
    // A zero length would leave `pos` where it is and the loop would not end.
    if (d.length == 0) break;
    if (d.scalar < 32 || (d.scalar >= 127 && d.scalar <= 159)) return false;
    pos += d.length;
  }
  return true;
}

// What a member that does not read says: its key and what is wrong.
using MemberRead = std::expected<void, std::string>;

// Gives texts such as `"enabled": expected a boolean`; callers may put an outer key in front.
std::unexpected<std::string> phone_settings_wrong(std::string_view key, std::string_view what) {
  return std::unexpected("\"" + std::string(key) + "\": " + std::string(what));
}

// Reads `key` of `object` as a text into `out`; absent keeps the default.
MemberRead phone_settings_text(const JsonValue& object, std::string_view key, std::string& out) {
  const JsonValue* v = object.find(key);
  if (v == nullptr) return {};
  if (v->kind() != JsonValue::Kind::String) return phone_settings_wrong(key, "expected a string");
  out = v->as_string();
  return {};
}

// Only JSON true and false are taken: 1 or "true" is an error, and an absent key leaves `out` as
// it was.
MemberRead phone_settings_bool(const JsonValue& object, std::string_view key, bool& out) {
  const JsonValue* v = object.find(key);
  if (v == nullptr) return {};
  if (v->kind() != JsonValue::Kind::Bool) return phone_settings_wrong(key, "expected a boolean");
  out = v->as_bool();
  return {};
}

// "udp", or the one-key object {"udp": null}, read as every setting name is.
MemberRead phone_settings_transport(const JsonValue& object, ByoSipTransport& out) {
  const JsonValue* v = object.find("transport");
  if (v == nullptr) return {};
  auto read = json::from_value<ByoSipTransport>(*v);
  if (!read) return phone_settings_wrong("transport", read.error().message());
  out = *read;
  return {};
}

// The six reads in the list all run before the loop looks at them, filling `c` as they go. The
// loop then reports the first failure in list order, for example `"byoSip"."enabled": expected a
// boolean`.
std::expected<ByoSipConfig, std::string> phone_settings_byo(const JsonValue& v) {
  if (v.kind() != JsonValue::Kind::Object)
    return phone_settings_wrong("byoSip", "expected an object");
  ByoSipConfig c;
  for (const MemberRead& read :
       {phone_settings_text(v, "provider", c.provider), phone_settings_text(v, "domain", c.domain),
        phone_settings_text(v, "username", c.username),
        phone_settings_text(v, "password", c.password), phone_settings_transport(v, c.transport),
        phone_settings_bool(v, "enabled", c.enabled)}) {
    if (!read) return std::unexpected("\"byoSip\"." + read.error());
  }
  return c;
}

std::uint64_t phone_settings_wall_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0; the cast below would turn a negative count into a huge
  // number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Removes ".phone.json.*.tmp" among the first 64 entries of `folder`.
void phone_settings_remove_leftovers(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  int looked = 0;
  // Every entry counts towards the 64, matching or not, so a crowded folder cannot hold up
  // loading.
  for (; it != std::filesystem::directory_iterator() && looked < 64; it.increment(ec), ++looked) {
    if (ec) return;
    const std::string name = base::utf8::to_valid(it->path().filename().string());
    if (name.starts_with(".phone.json.") && name.ends_with(".tmp")) {
      // A file that cannot be removed is passed over and the sweep goes on.
      std::error_code remove_ec;
      std::filesystem::remove(it->path(), remove_ec);
    }
  }
}

}  // namespace

// Lengths and control characters are checked even for a disabled account. Only an enabled one also
// needs a host, a user name and a password, so a disabled account with blank fields is valid.
bool ByoSipConfig::validate() const {
  if (!phone_settings_field_ok(provider, 32) || !phone_settings_field_ok(domain, 253) ||
      !phone_settings_field_ok(username, 64) || !phone_settings_field_ok(password, 128)) {
    return false;
  }
  if (!enabled) return true;
  return byo_domain_host(domain).has_value() && !phone_settings_blank(username) &&
         !phone_settings_blank(password);
}

bool PhoneSettings::validate() const {
  // Either the pairing server is set up in full or not at all. One of address and token makes both
  // of them and the peer name necessary; with both blank, the peer name must be blank too and an
  // own account must be present.
  if (!phone_settings_blank(pbx_base_url) || !phone_settings_blank(operator_token)) {
    if (!integrations::pairing::base_url_scheme(pbx_base_url)) return false;
    if (phone_settings_blank(operator_token) || phone_settings_blank(peer_username)) return false;
  } else {
    if (!phone_settings_blank(peer_username) || !byo_sip) return false;
  }
  if (download_page_url) {
    // A result without a value also compares unequal to "https", so an address whose scheme is not
    // recognised is refused too.
    if (integrations::pairing::base_url_scheme(*download_page_url) != "https") return false;
  }
  return !byo_sip || byo_sip->validate();
}

std::optional<std::string> byo_domain_host(std::string_view domain) {
  const std::string_view t = base::unicode::trim(domain);
  if (t.empty() || t.size() > 253) return std::nullopt;
  std::string out;
  out.reserve(t.size());
  for (char c : t) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '.' && c != '_') return std::nullopt;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // `front` and `back` need the non-empty text ensured above. Empty labels, as in "a..b" or
  // "example.com.", are refused.
  if (out.front() == '.' || out.back() == '.' || out.find("..") != std::string::npos) {
    return std::nullopt;
  }
  return out;
}

// Valid settings may hold only an own account, so this is asked besides `validate` before linking.
bool pairing_link_configured(const PhoneSettings& s) {
  return integrations::pairing::base_url_scheme(s.pbx_base_url).has_value() &&
         !phone_settings_blank(s.operator_token) && !phone_settings_blank(s.peer_username);
}

bool byo_usable(const PhoneSettings& s) {
  // `validate` accepts a disabled account, hence the separate look at `enabled`.
  return s.byo_sip && s.byo_sip->enabled && s.byo_sip->validate();
}

// Null counts as absent only for `downloadPageUrl` and `byoSip`; for the other members it is a
// type error. Value rules are left to `validate`.
std::expected<PhoneSettings, std::string> parse_phone_settings(std::string_view text) {
  auto parsed = json::StrictJsonValue::parse(text);
  if (!parsed) return std::unexpected(parsed.error().message());
  const JsonValue& v = parsed->value();
  if (v.kind() != JsonValue::Kind::Object) return std::unexpected("expected an object");
  PhoneSettings s;
  for (const MemberRead& read :
       {phone_settings_text(v, "pbxBaseUrl", s.pbx_base_url),
        phone_settings_text(v, "operatorToken", s.operator_token),
        phone_settings_text(v, "peerUsername", s.peer_username),
        phone_settings_bool(v, "allowInsecureHttp", s.allow_insecure_http)}) {
    if (!read) return std::unexpected(read.error());
  }
  if (const JsonValue* page = v.find("downloadPageUrl"); page != nullptr && !page->is_null()) {
    if (page->kind() != JsonValue::Kind::String) {
      return phone_settings_wrong("downloadPageUrl", "expected a string or null");
    }
    s.download_page_url = page->as_string();
  }
  if (const JsonValue* byo = v.find("byoSip"); byo != nullptr && !byo->is_null()) {
    auto config = phone_settings_byo(*byo);
    if (!config) return std::unexpected(config.error());
    s.byo_sip = *std::move(config);
  }
  return s;
}

PhoneSettingsStore PhoneSettingsStore::load(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / kPhoneSettingsFile;
  if (path.has_parent_path()) phone_settings_remove_leftovers(path.parent_path());
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened or read stays in place; only content that was read and refused is
  // renamed.
  if (!in) return PhoneSettingsStore(PhoneSettings{});
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return PhoneSettingsStore(PhoneSettings{});
  in.close();
  if (std::expected<PhoneSettings, std::string> parsed = parse_phone_settings(bytes);
      parsed && parsed->validate()) {
    return PhoneSettingsStore(std::move(*parsed));
  }
  // Moving the file keeps its content for inspection and lets the next load start without it. A
  // failed rename is ignored and defaults are returned all the same.
  std::error_code ec;
  std::filesystem::rename(
      path,
      path.parent_path() /
          ("phone.corrupt." + std::to_string(phone_settings_wall_millis()) + ".json"),
      ec);
  return PhoneSettingsStore(PhoneSettings{});
}

PhoneSettings PhoneSettingsStore::current() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

bool phone_pushes_configured(const std::filesystem::path& data_dir) {
  // Reads the disk on each call, with the sweep and the possible rename that loading brings.
  const PhoneSettings settings = PhoneSettingsStore::load(data_dir).current();
  return settings.validate() && pairing_link_configured(settings);
}

}  // namespace kova::phone_host
