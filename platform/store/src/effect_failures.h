// How the store's executor and verifier translate what went wrong into the
// outcomes the engine finishes an operation with.
#pragma once

#include "kova/contracts/error.h"
#include "kova/engine/ports.h"
#include "kova/sql/error.h"

namespace kova::store::effects {

using contracts::OperationError;
using contracts::OperationErrorCode;

// The effect is not the claimed one, its evidence is not what the store
// asked for, or the store does not execute its domain: nothing happened.
inline engine::ExecutionOutcome effect_mismatch() {
  return engine::ExecutionOutcome::failed(
      OperationError{OperationErrorCode::EffectMismatch, false});
}

// The store could not tell whether its write stands; worth trying again.
inline engine::ExecutionOutcome storage_unavailable() {
  return engine::ExecutionOutcome::unknown(
      OperationError{OperationErrorCode::StorageUnavailable, true});
}

// A store failure during execution. Broken stored data or a value that
// cannot be written leaves nothing written (the transaction is rolled
// back); every other failure (busy, a missing row, a claim time after now,
// stale sync heads) may pass on a later try.
inline engine::ExecutionOutcome execution_failure(sql::StoreFailure failure) {
  if (failure == sql::StoreFailure::Invalid || failure == sql::StoreFailure::InvalidInput) {
    return engine::ExecutionOutcome::failed(
        OperationError{OperationErrorCode::EvidenceMismatch, false});
  }
  return storage_unavailable();
}

// The evidence cannot be checked here: another domain's, or a domain
// without a checker.
inline engine::VerificationOutcome no_checker() {
  return engine::VerificationOutcome::unknown(
      OperationError{OperationErrorCode::EvidenceMismatch, false});
}

// A store failure during verification: the effect did happen, so the
// outcome is never "failed".
inline engine::VerificationOutcome verification_failure(sql::StoreFailure failure) {
  if (failure == sql::StoreFailure::Invalid || failure == sql::StoreFailure::InvalidInput) {
    return no_checker();
  }
  return engine::VerificationOutcome::unknown(
      OperationError{OperationErrorCode::StorageUnavailable, true});
}

}  // namespace kova::store::effects
