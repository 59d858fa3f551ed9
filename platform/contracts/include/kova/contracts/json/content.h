// JSON forms of the image, video and content contracts. Domain values are
// {"kind", fields...}; the content job is tagged by "kind" the same way.
// Prompts are read as text and normalised; a prompt that breaks its rule is
// refused with its dotted code ("video.prompt.too_long"). Sizes, durations and
// resolutions are written by their names ("K1", "S10", "P720").
//
//   auto job = kova::json::from_text<kova::contracts::content::Job>(text);
#pragma once

#include <string>

#include "kova/contracts/content.h"
#include "kova/contracts/json/social.h"
#include "kova/json/api.h"
#include "kova/json/codecs.h"

namespace kova::json {

template <>
struct Codec<contracts::image::Prompt>
    : Validated<contracts::image::Prompt, std::string, &contracts::image::Prompt::str> {};

template <>
struct Codec<contracts::video::Prompt>
    : Validated<contracts::video::Prompt, std::string, &contracts::video::Prompt::str> {};

}  // namespace kova::json

KOVA_JSON_EXTERN(kova::contracts::content::MediaFile);

KOVA_JSON_EXTERN(kova::contracts::image::ImageSize);
KOVA_JSON_EXTERN(kova::contracts::image::Intent);
KOVA_JSON_EXTERN(kova::contracts::image::Plan);
KOVA_JSON_EXTERN(kova::contracts::image::Effect);
KOVA_JSON_EXTERN(kova::contracts::image::Evidence);
KOVA_JSON_EXTERN(kova::contracts::image::Projection);
KOVA_JSON_EXTERN(kova::contracts::image::ObservedEntity);

KOVA_JSON_EXTERN(kova::contracts::video::VideoDuration);
KOVA_JSON_EXTERN(kova::contracts::video::VideoResolution);
KOVA_JSON_EXTERN(kova::contracts::video::Intent);
KOVA_JSON_EXTERN(kova::contracts::video::Plan);
KOVA_JSON_EXTERN(kova::contracts::video::Effect);
KOVA_JSON_EXTERN(kova::contracts::video::Evidence);
KOVA_JSON_EXTERN(kova::contracts::video::Projection);
KOVA_JSON_EXTERN(kova::contracts::video::ObservedEntity);

KOVA_JSON_EXTERN(kova::contracts::content::ReportLabels);
KOVA_JSON_EXTERN(kova::contracts::content::Job);
KOVA_JSON_EXTERN(kova::contracts::content::Artifact);
KOVA_JSON_EXTERN(kova::contracts::content::Intent);
KOVA_JSON_EXTERN(kova::contracts::content::Plan);
KOVA_JSON_EXTERN(kova::contracts::content::Effect);
KOVA_JSON_EXTERN(kova::contracts::content::Evidence);
KOVA_JSON_EXTERN(kova::contracts::content::Projection);
KOVA_JSON_EXTERN(kova::contracts::content::ObservedEntity);
