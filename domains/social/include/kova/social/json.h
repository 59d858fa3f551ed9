// JSON forms of the draft envelope (declared in social_json.cpp): compact,
// keys in declaration order, every key written; read from an object in any
// key order ("deal" and "manualUrl" may be absent) or the array form.
//
//   auto envelope = kova::json::from_text<kova::social::Envelope>(text);
#pragma once

#include "kova/json/api.h"
#include "kova/social/draft.h"

KOVA_JSON_EXTERN(kova::social::DealStage);
KOVA_JSON_EXTERN(kova::social::Deal);
KOVA_JSON_EXTERN(kova::social::Envelope);
