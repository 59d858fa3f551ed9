// JSON forms of the context consumer and observation source, the texts the
// store keeps in its consumer_json and source_json columns. The consumer is
// {"kind", snake_case fields...}; the source is the object of its variant
// without a tag (a window reference, {"web_query"}, or a social source) and
// is read by trying the three forms in that order. DataKind and
// ContextPurpose, as a workflow's observe step holds them, are
// {"kind": <name>}.
#pragma once

#include "kova/contracts/context.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::context::DataKind);
KOVA_JSON_EXTERN(kova::contracts::context::ContextPurpose);
KOVA_JSON_EXTERN(kova::contracts::context::ContextConsumer);
KOVA_JSON_EXTERN(kova::contracts::context::WebSearch);
KOVA_JSON_EXTERN(kova::contracts::context::SocialSource);
KOVA_JSON_EXTERN(kova::contracts::context::ObservationSource);
