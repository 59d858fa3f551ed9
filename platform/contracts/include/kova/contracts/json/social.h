// JSON forms of the social contracts. Records are objects with camelCase keys
// in declaration order (the projection and observed entity write
// "provider_id"); the domain values are {"kind", fields...}. Optional members
// are written as null and read from null or an absent key.
//
//   auto plan = kova::json::from_text<kova::contracts::social::Plan>(text);
#pragma once

#include <cstdint>
#include <string>

#include "kova/contracts/social.h"
#include "kova/json/api.h"
#include "kova/json/codecs.h"

namespace kova::contracts::codec {

// A bounded social text reads as a string, then its rule ("social.invalid_text"):
// bodies and summaries of 4000 characters, platform identifiers of 128,
// titles of 100 and report labels of 80.
template <std::uint32_t Max>
using BoundedSocialText =
    json::Validated<social::BoundedText<Max>, std::string, &social::BoundedText<Max>::str>;
using bounded_text_4000 = BoundedSocialText<4000>;
using bounded_text_128 = BoundedSocialText<128>;
using bounded_text_100 = BoundedSocialText<100>;
using bounded_text_80 = BoundedSocialText<80>;

}  // namespace kova::contracts::codec

namespace kova::json {

template <>
struct Codec<contracts::social::BoundedText<4000>> : contracts::codec::bounded_text_4000 {};
template <>
struct Codec<contracts::social::BoundedText<128>> : contracts::codec::bounded_text_128 {};
template <>
struct Codec<contracts::social::BoundedText<100>> : contracts::codec::bounded_text_100 {};
template <>
struct Codec<contracts::social::BoundedText<80>> : contracts::codec::bounded_text_80 {};

}  // namespace kova::json

KOVA_JSON_EXTERN(kova::contracts::social::Platform);
KOVA_JSON_EXTERN(kova::contracts::social::Metric);
KOVA_JSON_EXTERN(kova::contracts::social::ReadingMethod);
KOVA_JSON_EXTERN(kova::contracts::social::MetricScope);
KOVA_JSON_EXTERN(kova::contracts::social::Visibility);
KOVA_JSON_EXTERN(kova::contracts::social::Account);
KOVA_JSON_EXTERN(kova::contracts::social::MetricValue);
KOVA_JSON_EXTERN(kova::contracts::social::Snapshot);
KOVA_JSON_EXTERN(kova::contracts::social::Comment);
KOVA_JSON_EXTERN(kova::contracts::social::Comments);
KOVA_JSON_EXTERN(kova::contracts::social::Publication);
KOVA_JSON_EXTERN(kova::contracts::social::PublicationWindow);
KOVA_JSON_EXTERN(kova::contracts::social::Payload);
KOVA_JSON_EXTERN(kova::contracts::social::Acknowledgement);
KOVA_JSON_EXTERN(kova::contracts::social::Intent);
KOVA_JSON_EXTERN(kova::contracts::social::Plan);
KOVA_JSON_EXTERN(kova::contracts::social::Effect);
KOVA_JSON_EXTERN(kova::contracts::social::Evidence);
KOVA_JSON_EXTERN(kova::contracts::social::Projection);
KOVA_JSON_EXTERN(kova::contracts::social::ObservedEntity);
