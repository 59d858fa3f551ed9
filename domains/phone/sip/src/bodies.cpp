// The MESSAGE bodies of the phone companion and the de-duplication of its
// actions.
#include <algorithm>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/phone_sip/domain.h"

namespace kova::phone_sip {

namespace {

using json::JsonValue;

std::size_t chars(std::string_view text) {
  return base::utf8::count(text);
}

bool chars_between(std::string_view text, std::size_t low, std::size_t high) {
  if (text.empty()) return low == 0;
  const std::uint64_t n = base::utf8::count_up_to(text, high);
  return n >= low && n <= high;
}

const std::string* string_member(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  if (v == nullptr || v->kind() != JsonValue::Kind::String) return nullptr;
  return &v->as_string();
}

bool two_digits(std::string_view text, std::size_t at, int low, int high) {
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  const int value = (a - '0') * 10 + (b - '0');
  return value >= low && value <= high;
}

bool valid_time(std::string_view t) {
  return t.size() == 5 && t[2] == ':' && two_digits(t, 0, 0, 23) && two_digits(t, 3, 0, 59);
}

bool valid_bday(std::string_view t) {
  return t.size() == 5 && t[2] == '-' && two_digits(t, 0, 1, 12) && two_digits(t, 3, 1, 31);
}

// A JSON number written as a non-negative integer.
std::optional<std::uint64_t> integer(const JsonValue* v) {
  if (v == nullptr || v->kind() != JsonValue::Kind::U64) return std::nullopt;
  return v->as_u64();
}

std::optional<std::string> trimmed_member(const JsonValue& object, std::string_view key,
                                          std::size_t max_chars) {
  const std::string* text = string_member(object, key);
  if (text == nullptr) return std::nullopt;
  const std::string_view trimmed = base::unicode::trim(*text);
  if (trimmed.empty() || chars(trimmed) > max_chars) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> untrimmed_member(const JsonValue& object, std::string_view key,
                                            std::size_t max_chars) {
  const std::string* text = string_member(object, key);
  if (text == nullptr || !chars_between(*text, 1, max_chars)) return std::nullopt;
  return *text;
}

// An absent or null member gives an empty list; otherwise an array of at
// most 4 strings of 1 to 32 characters.
std::optional<std::vector<std::string>> short_list(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  if (v == nullptr || v->is_null()) return std::vector<std::string>{};
  if (v->kind() != JsonValue::Kind::Array || v->as_array().size() > 4) return std::nullopt;
  std::vector<std::string> out;
  for (const JsonValue& e : v->as_array()) {
    if (e.kind() != JsonValue::Kind::String || !chars_between(e.as_string(), 1, 32)) {
      return std::nullopt;
    }
    out.push_back(e.as_string());
  }
  return out;
}

std::optional<ContactEntry> read_contact(const JsonValue& element) {
  if (element.kind() != JsonValue::Kind::Object) return std::nullopt;
  ContactEntry entry;
  std::optional<std::string> name = untrimmed_member(element, "name", 100);
  if (!name) return std::nullopt;
  entry.name = std::move(*name);
  std::optional<std::vector<std::string>> phones = short_list(element, "phones");
  std::optional<std::vector<std::string>> emails = short_list(element, "emails");
  if (!phones || !emails) return std::nullopt;
  entry.phones = std::move(*phones);
  entry.emails = std::move(*emails);
  const JsonValue* bday = element.find("bday");
  if (bday != nullptr && !bday->is_null()) {
    if (bday->kind() != JsonValue::Kind::String || !valid_bday(bday->as_string())) {
      return std::nullopt;
    }
    entry.bday = bday->as_string();
  }
  return entry;
}

}  // namespace

std::optional<JsonValue> read_body_envelope(std::string_view text, std::string_view kind) {
  if (text.size() > kMaxBodyBytes) return std::nullopt;
  auto parsed = json::parse_json(text);
  if (!parsed || parsed->kind() != JsonValue::Kind::Object) return std::nullopt;
  std::optional<std::uint64_t> v = integer(parsed->find("v"));
  if (!v || *v != 1) return std::nullopt;
  const std::string* body_kind = string_member(*parsed, "kind");
  if (body_kind == nullptr || *body_kind != kind) return std::nullopt;
  return std::move(*parsed);
}

std::string_view fingerprint_name(IntercomActionKind kind, MediaCommand media) {
  switch (kind) {
    case IntercomActionKind::Snooze:
      return "snooze";
    case IntercomActionKind::Done:
      return "done";
    case IntercomActionKind::Ping:
      return "ping";
    case IntercomActionKind::Say:
      return "say";
    case IntercomActionKind::Morning:
      return "morning";
    case IntercomActionKind::Approve:
      return "approve";
    case IntercomActionKind::Deny:
      return "deny";
    case IntercomActionKind::Geofence:
      return "geofence";
    case IntercomActionKind::Call:
      return "call";
    case IntercomActionKind::Media:
      break;
  }
  switch (media) {
    case MediaCommand::Play:
      return "media.play";
    case MediaCommand::Pause:
      return "media.pause";
    case MediaCommand::VolUp:
      return "media.vol_up";
    case MediaCommand::VolDown:
      return "media.vol_down";
    case MediaCommand::Mute:
      break;
  }
  return "media.mute";
}

std::optional<IntercomAction> parse_action_body(std::string_view text) {
  std::optional<JsonValue> body = read_body_envelope(text, "action");
  if (!body) return std::nullopt;
  const std::string* word = string_member(*body, "action");
  if (word == nullptr) return std::nullopt;
  IntercomAction action;
  const auto timed = [&](IntercomActionKind kind) -> std::optional<IntercomAction> {
    const std::string* time = string_member(*body, "time");
    std::optional<std::string> title = untrimmed_member(*body, "title", 300);
    if (time == nullptr || !valid_time(*time) || !title) return std::nullopt;
    return IntercomAction{kind, MediaCommand::Play, *time, std::move(*title)};
  };
  if (*word == "snooze") return timed(IntercomActionKind::Snooze);
  if (*word == "done") return timed(IntercomActionKind::Done);
  if (*word == "ping") return IntercomAction{IntercomActionKind::Ping, MediaCommand::Play, {}, {}};
  if (*word == "morning") {
    return IntercomAction{IntercomActionKind::Morning, MediaCommand::Play, {}, {}};
  }
  if (*word == "say") {
    std::optional<std::string> said = untrimmed_member(*body, "text", 500);
    if (!said) return std::nullopt;
    return IntercomAction{IntercomActionKind::Say, MediaCommand::Play, {}, std::move(*said)};
  }
  if (*word == "approve" || *word == "deny") {
    std::optional<std::string> target = trimmed_member(*body, "target", 64);
    if (!target) return std::nullopt;
    return IntercomAction{
        *word == "approve" ? IntercomActionKind::Approve : IntercomActionKind::Deny,
        MediaCommand::Play,
        {},
        std::move(*target)};
  }
  if (*word == "geofence") {
    const std::string* state = string_member(*body, "state");
    std::optional<std::string> zone = untrimmed_member(*body, "zone", 40);
    if (state == nullptr || (*state != "entered" && *state != "exited") || !zone) {
      return std::nullopt;
    }
    return IntercomAction{IntercomActionKind::Geofence, MediaCommand::Play, *state,
                          std::move(*zone)};
  }
  if (*word == "call") {
    std::optional<std::string> number = trimmed_member(*body, "number", 32);
    if (!number) return std::nullopt;
    const bool allowed = std::all_of(number->begin(), number->end(), [](char c) {
      return (c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == '+' || c == '-';
    });
    if (!allowed) return std::nullopt;
    return IntercomAction{IntercomActionKind::Call, MediaCommand::Play, {}, std::move(*number)};
  }
  if (*word == "media") {
    const std::string* command = string_member(*body, "media");
    if (command == nullptr) return std::nullopt;
    static constexpr std::pair<std::string_view, MediaCommand> kCommands[] = {
        {"play", MediaCommand::Play},    {"pause", MediaCommand::Pause},
        {"vol_up", MediaCommand::VolUp}, {"vol_down", MediaCommand::VolDown},
        {"mute", MediaCommand::Mute},
    };
    for (const auto& [name, value] : kCommands) {
      if (*command == name) return IntercomAction{IntercomActionKind::Media, value, {}, {}};
    }
  }
  return std::nullopt;
}

std::uint32_t fnv1a32(std::string_view bytes) noexcept {
  std::uint32_t hash = 0x811C9DC5u;
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::uint32_t action_fingerprint(std::string_view name, std::string_view detail,
                                 std::string_view subject) {
  std::string bytes;
  bytes.reserve(name.size() + detail.size() + subject.size() + 2);
  bytes.append(name);
  bytes.push_back('\0');
  bytes.append(detail);
  bytes.push_back('\0');
  bytes.append(subject);
  return fnv1a32(bytes);
}

std::uint32_t action_fingerprint(const IntercomAction& action) {
  return action_fingerprint(fingerprint_name(action.kind, action.media), action.detail,
                            action.subject);
}

bool ActionDedup::seen(std::uint32_t fingerprint, TimePoint now) {
  const auto age = [now](TimePoint at) {
    return at > now ? TimePoint::duration::zero() : now - at;
  };
  for (const auto& [print, at] : entries_) {
    if (print == fingerprint && age(at) < kWindow) return true;
  }
  while (!entries_.empty() && age(entries_.front().second) >= kWindow) entries_.pop_front();
  while (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.emplace_back(fingerprint, now);
  return false;
}

std::optional<ContactsBody> parse_contacts_body(std::string_view text) {
  std::optional<JsonValue> body = read_body_envelope(text, "contacts");
  if (!body) return std::nullopt;
  const JsonValue* grant = body->find("grant");
  if (grant == nullptr) return std::nullopt;
  if (grant->is_null()) return ContactsBody{};
  ContactsBody out;
  if (grant->kind() != JsonValue::Kind::String || !chars_between(grant->as_string(), 1, 36)) {
    return std::nullopt;
  }
  out.grant = grant->as_string();
  std::optional<std::string> expires = untrimmed_member(*body, "expires_at", 32);
  if (!expires) return std::nullopt;
  out.expires_at = std::move(*expires);
  std::optional<std::uint64_t> seq = integer(body->find("seq"));
  std::optional<std::uint64_t> of = integer(body->find("of"));
  if (!seq || !of || *seq < 1 || *seq > *of || *of > 20) return std::nullopt;
  out.seq = static_cast<std::uint32_t>(*seq);
  out.of = static_cast<std::uint32_t>(*of);
  const JsonValue* slice = body->find("slice");
  if (slice == nullptr || slice->kind() != JsonValue::Kind::Array ||
      slice->as_array().size() > 40) {
    return std::nullopt;
  }
  for (const JsonValue& element : slice->as_array()) {
    std::optional<ContactEntry> entry = read_contact(element);
    if (!entry) return std::nullopt;
    out.contacts.push_back(std::move(*entry));
  }
  return out;
}

std::optional<TelemetryBody> parse_telemetry_body(std::string_view text) {
  std::optional<JsonValue> body = read_body_envelope(text, "telemetry");
  if (!body) return std::nullopt;
  TelemetryBody out;
  const JsonValue* battery = body->find("battery");
  if (battery != nullptr && !battery->is_null()) {
    std::optional<std::uint64_t> level = integer(battery);
    if (!level || *level > 100) return std::nullopt;
    out.battery = static_cast<std::uint8_t>(*level);
  }
  const JsonValue* charging = body->find("charging");
  if (charging != nullptr && !charging->is_null()) {
    if (charging->kind() != JsonValue::Kind::Bool) return std::nullopt;
    out.charging = charging->as_bool();
  }
  const std::string* network = string_member(*body, "network");
  if (network == nullptr) return std::nullopt;
  if (*network == "wifi") {
    out.network = NetworkState::Wifi;
  } else if (*network == "cellular") {
    out.network = NetworkState::Cellular;
  } else if (*network == "offline") {
    out.network = NetworkState::Offline;
  } else if (*network == "unknown") {
    out.network = NetworkState::Unknown;
  } else {
    return std::nullopt;
  }
  return out;
}

std::optional<StoreResultBody> parse_store_result_body(std::string_view text) {
  std::optional<JsonValue> body = read_body_envelope(text, "store_result");
  if (!body) return std::nullopt;
  StoreResultBody out;
  std::optional<std::string> event_id = untrimmed_member(*body, "event_id", 36);
  if (!event_id) return std::nullopt;
  out.event_id = std::move(*event_id);
  const std::string* store = string_member(*body, "store");
  if (store == nullptr) return std::nullopt;
  if (*store == "contact") {
    out.store = StoreResultTarget::Contact;
  } else if (*store == "calendar") {
    out.store = StoreResultTarget::Calendar;
  } else if (*store == "reminder") {
    out.store = StoreResultTarget::Reminder;
  } else {
    return std::nullopt;
  }
  const JsonValue* ok = body->find("ok");
  if (ok == nullptr || ok->kind() != JsonValue::Kind::Bool) return std::nullopt;
  out.ok = ok->as_bool();
  return out;
}

}  // namespace kova::phone_sip
