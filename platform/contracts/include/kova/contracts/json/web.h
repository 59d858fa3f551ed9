// JSON forms of the web contracts (kova/contracts/web.h): every value is
// tagged by "kind" with its fields beside it; optional members (a page
// read's tab, the handler of an opened link) are written as null.
#pragma once

#include "kova/contracts/json/browser.h"
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/json/web_context.h"
#include "kova/contracts/web.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::web::Intent);
KOVA_JSON_EXTERN(kova::contracts::web::Plan);
KOVA_JSON_EXTERN(kova::contracts::web::Effect);
KOVA_JSON_EXTERN(kova::contracts::web::Evidence);
KOVA_JSON_EXTERN(kova::contracts::web::Projection);
KOVA_JSON_EXTERN(kova::contracts::web::ObservedEntity);
