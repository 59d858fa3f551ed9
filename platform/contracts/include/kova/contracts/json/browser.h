// JSON forms of the browser actions: an action is tagged by "kind" with its
// members beside it ({"kind":"fill","node":3,"text":"..."}); a request is
// {"session", "tab", "document", "action"}, tab and document written as null
// when absent. The reader checks the form only (see Request::valid).
#pragma once

#include "kova/contracts/browser.h"
#include "kova/contracts/json/machine.h"
#include "kova/contracts/json/web_context.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::browser::Action);
KOVA_JSON_EXTERN(kova::contracts::browser::Request);
