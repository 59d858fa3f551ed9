// JSON forms of the contract envelopes.
//
// An envelope is written as the JSON of the domain value it holds; it adds
// no wrapper. Reading takes one strict JSON value (a repeated key at any
// depth or a non-finite number is refused first), requires an object with a
// string "kind", finds the domain by the role's kind table and reads the
// whole object as that domain's value:
//
//   auto plan = kova::json::from_text<kova::contracts::Plan>(plan_json);
//   // {"kind": 5}          -> "domain envelope requires a string kind"
//   // {"kind": "nope"}     -> "unknown domain envelope kind: nope"
//
// Stored plans also accept the older machine kinds "openFile" and
// "organizeFile". A domain reader's refusal is passed on with its own
// message. Declaration files may hold envelopes as fields.
#pragma once

#include <string_view>

#include "kova/contracts/envelope.h"
#include "kova/json/api.h"

namespace kova::contracts {

inline constexpr std::string_view kEnvelopeRequiresStringKind =
    "domain envelope requires a string kind";

// While one lives on a thread, an envelope read there from JSON text whose
// object opens with a string "kind" naming a domain is read straight from
// the text by the domain's reader, without the strict value. No tree is
// built, but the reads are not the strict ones: a repeated key may pass
// where the domain ignores it, the entries are met in document order, and
// a tagged value nested in the domain whose content comes before its tag
// is read as held aside. For readers that hold what they read against the
// text it came from (the text the writer makes of it) and read anything
// else again without one:
//
//   {
//     const EnvelopeTextReads straight;
//     auto plan = json::from_text<Plan>(text);
//     if (plan && json::to_json(*plan) == text) return *plan;
//   }
//   return json::from_text<Plan>(text);
class EnvelopeTextReads {
 public:
  EnvelopeTextReads() noexcept;
  ~EnvelopeTextReads();
  EnvelopeTextReads(const EnvelopeTextReads&) = delete;
  EnvelopeTextReads& operator=(const EnvelopeTextReads&) = delete;
};

}  // namespace kova::contracts

KOVA_JSON_EXTERN(kova::contracts::Intent);
KOVA_JSON_EXTERN(kova::contracts::Plan);
KOVA_JSON_EXTERN(kova::contracts::Effect);
KOVA_JSON_EXTERN(kova::contracts::Evidence);
KOVA_JSON_EXTERN(kova::contracts::Projection);
KOVA_JSON_EXTERN(kova::contracts::ObservedEntity);
