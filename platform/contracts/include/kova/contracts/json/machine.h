// JSON forms of the desktop automation contracts (kova/contracts/machine.h).
//
// Intents, plans, effects, evidence, projections and entities are tagged by
// "kind" with their fields beside it; the capture target is {"kind",
// "payload"}. A validated field that breaks its rule is refused with its
// dotted code ("machine.application.not_canonical"); a window whose process
// or runtime identifier is unusable with "invalid source".
//
//   auto intent = kova::json::from_text<machine::Intent>(text);
#pragma once

#include <cstdint>
#include <string>

#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/machine.h"
#include "kova/json/api.h"
#include "kova/json/codecs.h"

namespace kova::contracts::codec {

// The text typed into another application: at most 8192 characters, empty
// allowed ("machine.insert_text.too_long"), then no control character
// ("machine.insert_text.not_canonical").
using bounded_text_8192 = ValidatedText<machine::InsertTextValue>;

}  // namespace kova::contracts::codec

// The validated values read as their base form, then through their rule;
// other domains' records (a browser fill's text) hold them as fields too.
namespace kova::json {

template <>
struct Codec<contracts::machine::ApplicationName>
    : contracts::codec::ValidatedText<contracts::machine::ApplicationName> {};
template <>
struct Codec<contracts::machine::ElementRuntimeId>
    : contracts::codec::ValidatedText<contracts::machine::ElementRuntimeId> {};
template <>
struct Codec<contracts::machine::InsertTextValue> : contracts::codec::bounded_text_8192 {};
template <>
struct Codec<contracts::machine::InputSourceId>
    : contracts::codec::ValidatedText<contracts::machine::InputSourceId> {};
template <>
struct Codec<contracts::machine::FilePath>
    : contracts::codec::ValidatedText<contracts::machine::FilePath> {};
template <>
struct Codec<contracts::machine::VolumeLevel>
    : Validated<contracts::machine::VolumeLevel, std::uint8_t,
                &contracts::machine::VolumeLevel::value> {};
template <>
struct Codec<contracts::machine::Percent>
    : Validated<contracts::machine::Percent, std::uint8_t, &contracts::machine::Percent::value> {};

}  // namespace kova::json

KOVA_JSON_EXTERN(kova::contracts::machine::WindowRef);
KOVA_JSON_EXTERN(kova::contracts::machine::ElementExpectation);
KOVA_JSON_EXTERN(kova::contracts::machine::SelectionExpectation);
KOVA_JSON_EXTERN(kova::contracts::machine::FileFingerprint);
KOVA_JSON_EXTERN(kova::contracts::machine::ScreenCaptureTarget);
KOVA_JSON_EXTERN(kova::contracts::machine::Setting);
KOVA_JSON_EXTERN(kova::contracts::machine::SettingKind);
KOVA_JSON_EXTERN(kova::contracts::machine::MediaAction);
KOVA_JSON_EXTERN(kova::contracts::machine::SessionAction);
KOVA_JSON_EXTERN(kova::contracts::machine::ElementAction);
KOVA_JSON_EXTERN(kova::contracts::machine::CaptureSource);
KOVA_JSON_EXTERN(kova::contracts::machine::Intent);
KOVA_JSON_EXTERN(kova::contracts::machine::Plan);
KOVA_JSON_EXTERN(kova::contracts::machine::Effect);
KOVA_JSON_EXTERN(kova::contracts::machine::Evidence);
KOVA_JSON_EXTERN(kova::contracts::machine::Projection);
KOVA_JSON_EXTERN(kova::contracts::machine::ObservedEntity);
