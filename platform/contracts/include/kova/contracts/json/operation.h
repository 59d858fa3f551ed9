// JSON forms of the operation records.
//
// Every record is a closed object written with its keys in declaration
// order and every optional member written as null:
//   PendingOperation   intentId operationId planId effectId requestBinding
//                      capability state confirmation
//   Receipt            receiptId operationId effectId capability outcome
//                      verification observed error createdAt
//   PreparedEffect     effectId operationId planId capability risk
//                      confirmation preparedAt effect
//   ConfirmationDescriptor  confirmationId operationId planId capability risk
//                      requestedAt expiresAt prompt
//   ConfirmationProjection  descriptor status
// TerminalOperation is the "terminal" payload: intentId operationId planId
// effectId requestBinding capability receipt projection confirmation.
// OperationStatusProjection is {"status": "pending"|"terminal", "payload"},
// ConfirmationIntent {"decision": "confirm"|"cancel", "payload"}; the two
// keys are read in either order. The string enums are read as text or as a
// one-key object with a null value (on a buffered value also {}).
//
// Reading: keys in any order, unknown keys refused, an optional member
// absent or null reads as none. The intent, operation and effect
// identifiers refuse the nil UUID ("nil identity"); plan, receipt and
// confirmation identifiers accept it. Every record also reads from the
// array of its values in key order, except the terminal payload ("invalid
// type: sequence, expected struct variant
// OperationStatusProjection::Terminal"). No reader checks one member
// against another: that is invariant_error's work.
//
//   auto status = kova::json::from_text<OperationStatusProjection>(text);
//   if (status && status->invariant_error()) ...   // read, yet inconsistent
#pragma once

#include "kova/contracts/json/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::OperationState);
KOVA_JSON_EXTERN(kova::contracts::ReceiptOutcome);
KOVA_JSON_EXTERN(kova::contracts::ReceiptVerification);
KOVA_JSON_EXTERN(kova::contracts::ConfirmationStatus);
KOVA_JSON_EXTERN(kova::contracts::ConfirmationPrompt);
KOVA_JSON_EXTERN(kova::contracts::ConfirmationDescriptor);
KOVA_JSON_EXTERN(kova::contracts::ConfirmationProjection);
KOVA_JSON_EXTERN(kova::contracts::ConfirmIntent);
KOVA_JSON_EXTERN(kova::contracts::CancelIntent);
KOVA_JSON_EXTERN(kova::contracts::ConfirmationIntent);
KOVA_JSON_EXTERN(kova::contracts::PendingOperation);
KOVA_JSON_EXTERN(kova::contracts::Receipt);
KOVA_JSON_EXTERN(kova::contracts::TerminalOperation);
KOVA_JSON_EXTERN(kova::contracts::OperationStatusProjection);
KOVA_JSON_EXTERN(kova::contracts::PreparedEffect);
