// JSON forms of the capability catalogue's enumerations: each value is its
// text as a JSON string ("day.task.create", "readOnly", "notRequired").
//
// Read from a string equal to one of the texts, byte for byte, or from a
// one-key object whose key is such a text and whose value is null (on a
// buffered value also {}). Another text is an unknown variant listing every
// text in declaration order; another kind "string or map" (from JSON text,
// the syntax error "expected value").
//
//   auto risk = kova::json::from_text<kova::contracts::RiskClass>(R"("readOnly")");
//
// Declaration files hold these types as fields without more ado.
#pragma once

#include "kova/contracts/capability.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::Capability);
KOVA_JSON_EXTERN(kova::contracts::RiskClass);
KOVA_JSON_EXTERN(kova::contracts::ConfirmationRequirement);
