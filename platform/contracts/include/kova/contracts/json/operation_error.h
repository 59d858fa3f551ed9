// JSON forms of operation errors.
//
// OperationErrorCode is its camelCase text as a JSON string, read as the
// catalogue's enumerations are (kova/contracts/json/capability.h).
// OperationError is the closed record {"code","recoverable"}, both required,
// written in that order: {"code":"policyDenied","recoverable":false}; its
// array form is ["policyDenied",false].
#pragma once

#include "kova/contracts/error.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::OperationErrorCode);
KOVA_JSON_EXTERN(kova::contracts::OperationError);
