// JSON form of VoiceDesign: {"sex", "age", "pitch", "whisper", "accent"} in
// that order, each trait by its spelling ("young adult", "low pitch",
// "british accent"); absent traits are left out, "whisper" is always written.
// A reader takes a missing or null trait as absent and a missing "whisper"
// as false. This is the form "voice.json" holds its design in.
#pragma once

#include "kova/contracts/voice.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::voice::VoiceSex);
KOVA_JSON_EXTERN(kova::contracts::voice::VoiceAge);
KOVA_JSON_EXTERN(kova::contracts::voice::VoicePitch);
KOVA_JSON_EXTERN(kova::contracts::voice::VoiceAccent);
KOVA_JSON_EXTERN(kova::contracts::voice::VoiceDesign);
