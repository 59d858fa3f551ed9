// JSON forms of the shared setting names.
#pragma once

#include "kova/contracts/settings.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::settings::CloudVoicePersona);
KOVA_JSON_EXTERN(kova::contracts::settings::PresenceDisplayMode);
KOVA_JSON_EXTERN(kova::contracts::settings::PresenceAnchor);
KOVA_JSON_EXTERN(kova::contracts::settings::SipTransport);
KOVA_JSON_EXTERN(kova::contracts::settings::TakeoverState);
KOVA_JSON_EXTERN(kova::contracts::settings::ContextRefusalReason);
