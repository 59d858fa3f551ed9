// JSON forms of the contract envelopes: dispatch on "kind" to the domain
// readers, and the domain writers as they are.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/contracts/json/automation_agents.h"
#include "kova/contracts/json/calendar.h"
#include "kova/contracts/json/code.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/json/machine.h"
#include "kova/contracts/json/phone.h"
#include "kova/contracts/json/projects.h"
#include "kova/contracts/json/social.h"
#include "kova/contracts/json/web.h"
#include "kova/contracts/json/work.h"
#include "kova/contracts/kind_tables.h"
#include "kova/contracts/validation.h"
#include "kova/json/declare.h"
#include "kova/json/source.h"
#include "kova/json/text_reader.h"

namespace kova::contracts {
namespace {

using Lookup = std::optional<ContractDomain> (*)(std::string_view) noexcept;

// How many EnvelopeTextReads live on this thread.
thread_local std::size_t straight_text_reads = 0;

// The domain named by the string "kind" that opens the object at the text
// source's place; none when the value is not an object whose first key is
// "kind" with a string naming a domain. The source itself does not move.
std::optional<ContractDomain> leading_kind(json::Source& source, Lookup lookup) {
  // The writer's layout is looked at in place: what the reading below
  // would find there.
  if (std::string_view name;
      static_cast<json::TextSource&>(source).reader().peek_first_string_member("kind", name)) {
    return lookup(name);
  }
  json::TextReader ahead = static_cast<json::TextSource&>(source).reader();
  if (!ahead.begin_object()) return std::nullopt;
  const auto key = ahead.next_key();
  if (!key || !*key || **key != "kind") return std::nullopt;
  const auto kind = ahead.peek();
  if (!kind || *kind != json::TokenKind::String) return std::nullopt;
  const auto name = ahead.read_string();
  if (!name) return std::nullopt;
  return lookup(*name);
}

// Reads the domain value of alternative I straight from `source`.
template <class Envelope, std::size_t I>
Envelope read_alternative_straight(json::Source& source) {
  using Domain = std::variant_alternative_t<I, typename Envelope::Variant>;
  return Envelope(json::decode<Domain>(source));
}

template <class Envelope, std::size_t... I>
constexpr auto make_straight_readers(std::index_sequence<I...>) {
  using Reader = Envelope (*)(json::Source&);
  return std::array<Reader, sizeof...(I)>{&read_alternative_straight<Envelope, I>...};
}

// Reads the domain value of alternative I from the strict value.
template <class Envelope, std::size_t I>
std::expected<Envelope, json::Error> read_alternative(const json::JsonValue& value) {
  using Domain = std::variant_alternative_t<I, typename Envelope::Variant>;
  std::expected<Domain, json::Error> domain_value = json::from_value<Domain>(value);
  if (!domain_value) return std::unexpected(std::move(domain_value).error());
  return Envelope(std::move(*domain_value));
}

template <class Envelope, std::size_t... I>
constexpr auto make_readers(std::index_sequence<I...>) {
  using Reader = std::expected<Envelope, json::Error> (*)(const json::JsonValue&);
  return std::array<Reader, sizeof...(I)>{&read_alternative<Envelope, I>...};
}

// One reader for the six envelopes, parameterised by the role's kind table.
// It keeps the canonical note: read straight, the domain's reader keeps it,
// and the strict value ends it.
template <class Envelope, Lookup kLookup>
struct EnvelopeCodec {
  static constexpr bool keeps_canonical = true;
  static constexpr std::size_t kDomains = std::variant_size_v<typename Envelope::Variant>;
  static_assert(kDomains == kContractDomainCount);

  static Envelope read(json::Source& source) {
    if (straight_text_reads != 0 && source.path() == json::Source::Path::Text) {
      if (const std::optional<ContractDomain> domain = leading_kind(source, kLookup)) {
        static constexpr auto kStraight =
            make_straight_readers<Envelope>(std::make_index_sequence<kDomains>{});
        return kStraight[static_cast<std::size_t>(*domain)](source);
      }
    }
    // Repeated keys and non-finite numbers are refused here, before any
    // dispatch; the domain then reads the parsed object in key order.
    const json::StrictJsonValue strict = source.take_strict_value();
    const json::JsonValue& value = strict.value();
    const json::JsonValue* kind =
        value.kind() == json::JsonValue::Kind::Object ? value.find("kind") : nullptr;
    if (kind == nullptr || kind->kind() != json::JsonValue::Kind::String) {
      source.fail(json::Error::custom(std::string(kEnvelopeRequiresStringKind)));
    }
    const std::optional<ContractDomain> domain = kLookup(kind->as_string());
    if (!domain) source.fail(json::Error::custom(unknown_envelope_kind_message(kind->as_string())));

    static constexpr auto kReaders = make_readers<Envelope>(std::make_index_sequence<kDomains>{});
    std::expected<Envelope, json::Error> envelope =
        kReaders[static_cast<std::size_t>(*domain)](value);
    if (!envelope) source.fail(std::move(envelope).error());
    return std::move(*envelope);
  }

  static void write(json::JsonWriter& writer, const Envelope& envelope) {
    std::visit([&writer](const auto& domain_value) { json::encode(writer, domain_value); },
               envelope.value());
  }
};

}  // namespace

EnvelopeTextReads::EnvelopeTextReads() noexcept {
  ++straight_text_reads;
}

EnvelopeTextReads::~EnvelopeTextReads() {
  --straight_text_reads;
}

}  // namespace kova::contracts

namespace kova::json {

template <>
struct Describe<contracts::Intent> {
  using codec = contracts::EnvelopeCodec<contracts::Intent, &contracts::intent_domain_for_kind>;
};
template <>
struct Describe<contracts::Plan> {
  using codec =
      contracts::EnvelopeCodec<contracts::Plan, &contracts::persisted_plan_domain_for_kind>;
};
template <>
struct Describe<contracts::Effect> {
  using codec = contracts::EnvelopeCodec<contracts::Effect, &contracts::effect_domain_for_kind>;
};
template <>
struct Describe<contracts::Evidence> {
  using codec = contracts::EnvelopeCodec<contracts::Evidence, &contracts::evidence_domain_for_kind>;
};
template <>
struct Describe<contracts::Projection> {
  using codec =
      contracts::EnvelopeCodec<contracts::Projection, &contracts::projection_domain_for_kind>;
};
template <>
struct Describe<contracts::ObservedEntity> {
  using codec = contracts::EnvelopeCodec<contracts::ObservedEntity,
                                         &contracts::observed_entity_domain_for_kind>;
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::Intent);
KOVA_JSON_DECLARE(kova::contracts::Plan);
KOVA_JSON_DECLARE(kova::contracts::Effect);
KOVA_JSON_DECLARE(kova::contracts::Evidence);
KOVA_JSON_DECLARE(kova::contracts::Projection);
KOVA_JSON_DECLARE(kova::contracts::ObservedEntity);
