// JSON forms of the work contracts (kova/contracts/work.h). Records are
// written with all their keys (a goal's "project" as null when absent); the
// changes, verifications, proofs and event kinds are tagged by "kind" with
// their fields beside it; a link is {"kind": K, "id": value}. A goal or
// assessment text, a user's turn or a correction that breaks the work text
// rule is refused with "work.text".
#pragma once

#include <string>

#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/work.h"
#include "kova/json/api.h"
#include "kova/json/codecs.h"

namespace kova::json {

template <>
struct Codec<contracts::work::WorkText>
    : contracts::codec::ValidatedText<contracts::work::WorkText> {};

}  // namespace kova::json

namespace kova::contracts::codec {

// A text held as a plain string but read under the work text rule
// ("work.text"): what the model is told and what the user said.
struct WorkTextString {
  static std::string read(json::Source& source);
  static void write(json::JsonWriter& writer, const std::string& value);
};

}  // namespace kova::contracts::codec

KOVA_JSON_EXTERN(kova::contracts::work::WorkState);
KOVA_JSON_EXTERN(kova::contracts::work::CriterionVerification);
KOVA_JSON_EXTERN(kova::contracts::work::Criterion);
KOVA_JSON_EXTERN(kova::contracts::work::Goal);
KOVA_JSON_EXTERN(kova::contracts::work::CriterionProof);
KOVA_JSON_EXTERN(kova::contracts::work::Assessment);
KOVA_JSON_EXTERN(kova::contracts::work::WorkRef);
KOVA_JSON_EXTERN(kova::contracts::work::Work);
KOVA_JSON_EXTERN(kova::contracts::work::Change);
KOVA_JSON_EXTERN(kova::contracts::work::ChangeEffect);
KOVA_JSON_EXTERN(kova::contracts::work::Intent);
KOVA_JSON_EXTERN(kova::contracts::work::Plan);
KOVA_JSON_EXTERN(kova::contracts::work::Effect);
KOVA_JSON_EXTERN(kova::contracts::work::Evidence);
KOVA_JSON_EXTERN(kova::contracts::work::Projection);
KOVA_JSON_EXTERN(kova::contracts::work::ObservedEntity);
KOVA_JSON_EXTERN(kova::contracts::work::EventKind);
KOVA_JSON_EXTERN(kova::contracts::work::Event);
