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

}  // namespace kova::contracts

KOVA_JSON_EXTERN(kova::contracts::Intent);
KOVA_JSON_EXTERN(kova::contracts::Plan);
KOVA_JSON_EXTERN(kova::contracts::Effect);
KOVA_JSON_EXTERN(kova::contracts::Evidence);
KOVA_JSON_EXTERN(kova::contracts::Projection);
KOVA_JSON_EXTERN(kova::contracts::ObservedEntity);
