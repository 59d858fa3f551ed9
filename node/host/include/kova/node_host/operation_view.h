// The node's summary of where one operation stands, as screens and job
// results carry it: a status code, the operation's identifier, and the
// receipt of an ended operation or the identifiers of a pending one. Every
// identifier is canonical lower-case text and every time RFC 3339 in UTC with
// exactly three fractional digits and "Z".
//
//   OperationView view = operation_view(status);   // view.status == Status::Succeeded
//   OperationView none = missing_operation_view(looked_up);   // Status::NotFound
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"

namespace kova::node_host {

struct OperationView {
  // For an ended operation, 2 plus the receipt's outcome.
  enum class Status : std::uint8_t {
    NotFound = 0,
    Pending = 1,
    Succeeded = 2,
    Failed = 3,
    Unknown = 4,
  };
  struct Receipt {
    std::string receipt_id;
    std::string operation_id;
    std::string created_at;
    contracts::ReceiptOutcome outcome = contracts::ReceiptOutcome::Succeeded;
    friend bool operator==(const Receipt&, const Receipt&) = default;
  };
  struct Pending {
    std::string intent_id;
    std::string operation_id;
    std::string plan_id;
    std::string effect_id;
    // The confirmation's request and expiry times; none without a confirmation.
    std::optional<std::string> confirmation_requested_at;
    std::optional<std::string> confirmation_expires_at;
    contracts::Capability capability = contracts::Capability::DayTaskCreate;
    contracts::OperationState state = contracts::OperationState::Received;
    friend bool operator==(const Pending&, const Pending&) = default;
  };

  Status status = Status::NotFound;
  std::string operation_id;        // for NotFound, the identifier looked up
  std::optional<Receipt> receipt;  // exactly for an ended operation
  std::optional<Pending> pending;  // exactly for a pending operation
  friend bool operator==(const OperationView&, const OperationView&) = default;
};

[[nodiscard]] OperationView operation_view(const contracts::OperationStatusProjection& status);
// The view of an operation the journal does not hold.
[[nodiscard]] OperationView missing_operation_view(const contracts::Uuid& looked_up);

}  // namespace kova::node_host
