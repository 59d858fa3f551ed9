/*
 * Keeps social account connections as JSON in the keychain and uses them to carry out and confirm
 * social effects. Connecting writes an item with a fresh revision; loading reads it back, parses
 * it strictly and tests its account, revision and expiry. An effect names the revision it was
 * prepared with, and execution obtains a credential only while the stored connection still has
 * that revision. The platform's answer then becomes evidence, which verification compares with the
 * effect. Failures are kept apart by whether the platform may already have acted.
 */
#include <span>
#include <utility>
#include <variant>

#include "kova/base/unicode.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/envelope_variants.h"
#include "kova/json/value.h"
#include "kova/media/social.h"
#include "kova/os/credentials.h"

namespace kova::media::social {

namespace cs = contracts::social;
using json::JsonValue;

namespace {

// Indexed by the numeric value of cs::Platform in both directions, so the order must follow that
// enum. The names are also the stored form: changing one makes saved connections that use it
// unreadable.
constexpr std::array<std::string_view, 5> kPlatformNames{"youTube", "telegram", "vk", "instagram",
                                                         "tikTok"};

std::string_view platform_name(cs::Platform platform) noexcept {
  return kPlatformNames[static_cast<std::size_t>(platform)];
}

// Takes the name as a plain string or as an object with that single key and a null value, so "vk"
// and {"vk":null} read alike. The match is exact, including case.
std::optional<cs::Platform> platform_of(const JsonValue& value) {
  const std::string* name = nullptr;
  if (value.kind() == JsonValue::Kind::String) {
    name = &value.as_string();
  } else if (value.kind() == JsonValue::Kind::Object && value.as_object().size() == 1 &&
             value.as_object().front().second.is_null()) {
    name = &value.as_object().front().first;
  }
  if (name == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < kPlatformNames.size(); ++i) {
    if (*name == kPlatformNames[i]) return static_cast<cs::Platform>(i);
  }
  return std::nullopt;
}

// Goes through the JSON writer so that quotes, backslashes and control characters in an id or
// token cannot break the hand-built object.
void append_string(std::string& out, std::string_view text) {
  out += json::to_json_text(JsonValue::string(std::string(text)));
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A UUID in any standard text form: hyphenated, simple (32 digits), braced
// or as a URN; digits in either case.
std::optional<contracts::Uuid> read_uuid(std::string_view text) {
  // The prefix is matched in lower case only. What follows it may be the hyphenated or the
  // 32-digit form, but not the braced one.
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      // Refuses both a missing hyphen at its four places and a hyphen anywhere else, so exactly 32
      // characters are left for the digits.
      if (hyphen != (text[i] == '-')) return std::nullopt;
      if (!hyphen) digits += text[i];
    }
  } else if (text.size() == 32) {
    digits = text;
  } else {
    return std::nullopt;
  }
  contracts::Uuid::Bytes bytes{};
  // Two digits make one byte, the high half first: "a7" gives 10 * 16 + 7 = 167. Characters that
  // are not hexadecimal are caught here, not in the length checks above.
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_value(digits[2 * i]);
    const int low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return contracts::Uuid(bytes);
}

// Turns the four stored values into a connection, or nothing if one of them does not fit. It
// checks form only; whether the connection is expired or belongs to the requested account is left
// to load_connection.
std::optional<SavedConnection> from_values(const JsonValue& account, const JsonValue& token,
                                           const JsonValue& revision, const JsonValue& expires) {
  const JsonValue* platform = nullptr;
  const JsonValue* id = nullptr;
  if (account.kind() == JsonValue::Kind::Object) {
    // With both keys also required below, a size of two leaves no room for an unknown key.
    if (account.as_object().size() != 2) return std::nullopt;
    platform = account.find("platform");
    id = account.find("id");
  } else if (account.kind() == JsonValue::Kind::Array && account.as_array().size() == 2) {
    platform = &account.as_array()[0];
    id = &account.as_array()[1];
  }
  // Also the way out for an account that is neither an object nor a two-value array, as both
  // pointers are then still null.
  if (platform == nullptr || id == nullptr) return std::nullopt;
  const auto which = platform_of(*platform);
  if (!which || id->kind() != JsonValue::Kind::String ||
      !cs::is_bounded_text(id->as_string(), 128)) {
    return std::nullopt;
  }
  if (token.kind() != JsonValue::Kind::String || revision.kind() != JsonValue::Kind::String ||
      expires.kind() != JsonValue::Kind::String) {
    return std::nullopt;
  }
  const auto uuid = read_uuid(revision.as_string());
  const auto until = contracts::parse_rfc3339_strict(expires.as_string());
  if (!uuid || !until) return std::nullopt;
  return SavedConnection{.account = {*which, id->as_string()},
                         .token = token.as_string(),
                         .revision = *uuid,
                         .expires = until->utc};
}

// A fresh version-4 revision from the system's entropy source.
contracts::Uuid draw_revision() noexcept {
  return contracts::Uuid::new_v4();
}

// kFailed goes with a failed outcome and kMayHaveActed with an unknown one. They differ only in
// the flag, which is true when the platform may have carried out the effect.
constexpr contracts::OperationError kFailed{contracts::OperationErrorCode::ExecutionFailed, false};
constexpr contracts::OperationError kMayHaveActed{contracts::OperationErrorCode::ExecutionFailed,
                                                  true};
constexpr contracts::OperationError kMismatch{contracts::OperationErrorCode::EffectMismatch,
                                              false};

}  // namespace

// Builds the text by hand to fix the key order, with each value written as a JSON string.
// read_connection must keep accepting whatever this writes.
std::string write_connection(const SavedConnection& connection) {
  std::string out = R"({"account":{"platform":)";
  append_string(out, platform_name(connection.account.platform));
  out += R"(,"id":)";
  append_string(out, connection.account.id);
  out += R"(},"token":)";
  append_string(out, connection.token);
  out += R"(,"revision":)";
  append_string(out, connection.revision.to_string());
  out += R"(,"expires":)";
  append_string(out, contracts::format_timestamp(connection.expires,
                                                 contracts::TimestampForm::Automatic));
  out += '}';
  return out;
}

std::expected<SavedConnection, SocialError> read_connection(std::string_view data) {
  // The strict reader refuses a key given twice at any depth.
  auto value = json::StrictJsonValue::parse(data);
  if (!value) return std::unexpected(SocialError::Invalid);
  const JsonValue& root = value->value();
  std::optional<SavedConnection> read;
  if (root.kind() == JsonValue::Kind::Object) {
    const JsonValue* account = root.find("account");
    const JsonValue* token = root.find("token");
    const JsonValue* revision = root.find("revision");
    const JsonValue* expires = root.find("expires");
    // Since repeated keys were refused by the parser, four entries with all four names found means
    // there is no other key.
    if (root.as_object().size() == 4 && account && token && revision && expires) {
      read = from_values(*account, *token, *revision, *expires);
    }
  } else if (root.kind() == JsonValue::Kind::Array && root.as_array().size() == 4) {
    const auto& a = root.as_array();
    // In the array form the position alone gives the meaning: account, token, revision, expires.
    read = from_values(a[0], a[1], a[2], a[3]);
  }
  if (!read) return std::unexpected(SocialError::Invalid);
  return std::move(*read);
}

std::expected<contracts::Uuid, SocialError> connect(os::Keychain& keychain,
                                                    const cs::Account& account, std::string token,
                                                    contracts::Timestamp now) {
  if (!account.validate()) return std::unexpected(SocialError::Invalid);
  // Tests a copy, because the token itself is still needed for the stored text. The same
  // construction is repeated in credential when the token is read back.
  if (auto checked = Credential::try_new(token); !checked) return std::unexpected(checked.error());
  const contracts::Uuid revision = draw_revision();
  // 2,592,000 seconds are 30 days of 86,400; the nanoseconds carry over unchanged. A sum outside
  // the timestamp's range gives Invalid before anything is saved.
  const auto expires =
      contracts::Timestamp::from_parts(now.seconds() + kConnectionLifetimeSeconds, now.nanos());
  if (!expires) return std::unexpected(SocialError::Invalid);
  const std::string data = write_connection(
      {.account = account, .token = std::move(token), .revision = revision, .expires = *expires});
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (os::credentials::save(keychain, account, std::span(bytes, data.size())) !=
      os::credentials::CredentialOutcome::Ok) {
    return std::unexpected(integrations::social::kUnavailable);
  }
  // Returned only once the item is saved. The caller must keep it, since credential refuses a
  // connection whose revision differs, and connecting the account again draws a new one.
  return revision;
}

std::expected<SavedConnection, SocialError> load_connection(os::Keychain& keychain,
                                                            const cs::Account& account,
                                                            contracts::Timestamp now) {
  const auto key = os::credentials::account_key(account);
  if (!key) return std::unexpected(integrations::social::kDenied);
  const auto data = os::credentials::find(keychain, *key);
  if (!data) return std::unexpected(integrations::social::kDenied);
  auto connection = read_connection(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!connection) return std::unexpected(connection.error());
  // The account inside the item must equal the requested one, not just sit under its key. Expiry
  // is exclusive: a connection made at second 1,000 expires at 2,593,000, so it is usable at
  // 2,592,999 and denied at 2,593,000.
  if (connection->account != account || connection->revision.is_nil() ||
      !(now < connection->expires)) {
    return std::unexpected(integrations::social::kDenied);
  }
  return connection;
}

std::expected<Credential, SocialError> credential(os::Keychain& keychain,
                                                  const cs::Account& account,
                                                  const contracts::Uuid& expected_revision,
                                                  contracts::Timestamp now) {
  auto connection = load_connection(keychain, account, now);
  if (!connection) return std::unexpected(connection.error());
  // Ties the caller to the connection it was given: after a reconnect the account has a usable
  // token, but work prepared under the former revision is denied.
  if (connection->revision != expected_revision) {
    return std::unexpected(integrations::social::kDenied);
  }
  return Credential::try_new(std::move(connection->token));
}

// Carries out one effect: credential, reviewed media if the payload names a file, platform call,
// evidence. Every exit before the platform call is a plain failure, because nothing has been sent
// by then.
engine::ExecutionOutcome SocialEffects::execute(const engine::PreparedEffect& prepared,
                                                const engine::ClaimToken&,
                                                const engine::EvidenceId& evidence_id,
                                                engine::Timestamp observed_at) {
  const auto* effect = prepared.effect.as<cs::Effect>();
  if (effect == nullptr || !ports_.keychain) return engine::ExecutionOutcome::failed(kFailed);
  const cs::Payload& payload = cs::payload(*effect);
  const cs::Account& account = payload.publication.account;
  // Asked anew at each credential check, so time spent reading the file counts towards expiry.
  // Without a clock both checks use observed_at, and the second can then notice only a changed or
  // removed connection.
  auto now = [&] { return ports_.now ? ports_.now() : observed_at; };
  auto granted = credential(*ports_.keychain, account, payload.connection_revision, now());
  if (!granted) return engine::ExecutionOutcome::failed(kFailed);
  std::optional<std::string> bytes;
  if (payload.media) {
    if (ports_.read_reviewed) bytes = ports_.read_reviewed(*payload.media, kMediaReadLimit);
    // Missing bytes end the effect rather than letting it fall through to the call without media,
    // which would publish something other than what was reviewed.
    if (!bytes) return engine::ExecutionOutcome::failed(kFailed);
    // A connection replaced, removed or expired while the file was read
    // ends the effect here.
    if (!credential(*ports_.keychain, account, payload.connection_revision, now())) {
      return engine::ExecutionOutcome::failed(kFailed);
    }
  }
  auto id = bytes ? integrations::social::media::publish_media(*effect, *granted,
                                                               std::move(*bytes), ports_.endpoints)
                  : integrations::social::execute(*effect, *granted, ports_.endpoints);
  // Only an indeterminate error is reported as unknown, since the request may have taken effect;
  // the other kinds become a definite failure.
  if (!id) {
    return id.error() == integrations::social::kIndeterminate
               ? engine::ExecutionOutcome::unknown(kMayHaveActed)
               : engine::ExecutionOutcome::failed(kFailed);
  }
  auto evidence = cs::Evidence::from_ack(cs::Acknowledgement{
      .evidence_id = evidence_id,
      .operation_id = prepared.operation_id,
      .effect_id = prepared.effect_id,
      .observed_at = observed_at,
      .payload = payload,
      .capability = cs::capability(*effect),
      .provider_id = std::move(*id),
  });
  // The platform acted; evidence that cannot be formed leaves it open.
  if (!evidence) return engine::ExecutionOutcome::unknown(kMayHaveActed);
  return engine::ExecutionOutcome::observed(std::move(*evidence));
}

// Compares the effect with its recorded evidence and contacts neither the platform nor the
// keychain. Other effect or evidence types and a pair that does not match all end as the same
// mismatch.
engine::VerificationOutcome SocialEffects::verify(const engine::Effect& effect,
                                                  const engine::Evidence& evidence) {
  const auto* social_effect = effect.as<cs::Effect>();
  const auto* social_evidence = evidence.as<cs::Evidence>();
  if (social_effect == nullptr || social_evidence == nullptr ||
      !social_effect->matches_evidence(*social_evidence)) {
    return engine::VerificationOutcome::failed(kMismatch);
  }
  const cs::Acknowledgement& ack = social_evidence->ack();
  const cs::Account& account = ack.payload.publication.account;
  // The projection and the observed resource are both built from the acknowledged account and
  // provider id, and the result is marked as resting on the provider's receipt.
  return engine::VerificationOutcome::verified(engine::VerifiedEffect{
      .projection = cs::Projection{cs::AcknowledgementView{account, ack.provider_id}},
      .observed = cs::ObservedEntity{cs::Resource{account, ack.provider_id}},
      .verification = contracts::ReceiptVerification::ProviderReceipt,
  });
}

}  // namespace kova::media::social
