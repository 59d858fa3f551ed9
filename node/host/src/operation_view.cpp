// The operation view of an operation status.
#include "kova/node_host/operation_view.h"

#include <variant>

#include "kova/base/overloaded.h"
#include "kova/contracts/timestamp.h"

namespace kova::node_host {
namespace {

std::string view_millis_text(contracts::Timestamp at) {
  return contracts::format_timestamp(at.truncated_to_millis(), contracts::TimestampForm::Millis);
}

}  // namespace

OperationView operation_view(const contracts::OperationStatusProjection& status) {
  return std::visit(
      base::Overloaded{
          [](const contracts::PendingOperation& op) {
            OperationView::Pending pending{.intent_id = op.intent_id.to_string(),
                                           .operation_id = op.operation_id.to_string(),
                                           .plan_id = op.plan_id.to_string(),
                                           .effect_id = op.effect_id.to_string(),
                                           .confirmation_requested_at = std::nullopt,
                                           .confirmation_expires_at = std::nullopt,
                                           .capability = op.capability,
                                           .state = op.state};
            if (op.confirmation) {
              pending.confirmation_requested_at =
                  view_millis_text(op.confirmation->descriptor.requested_at);
              pending.confirmation_expires_at = view_millis_text(op.confirmation->descriptor.expires_at);
            }
            return OperationView{.status = OperationView::Status::Pending,
                                 .operation_id = op.operation_id.to_string(),
                                 .receipt = std::nullopt,
                                 .pending = std::move(pending)};
          },
          [](const contracts::TerminalOperation& op) {
            const contracts::Receipt& receipt = op.receipt;
            return OperationView{
                .status = static_cast<OperationView::Status>(
                    2 + static_cast<std::uint8_t>(receipt.outcome)),
                .operation_id = op.operation_id.to_string(),
                .receipt = OperationView::Receipt{.receipt_id = receipt.receipt_id.to_string(),
                                                  .operation_id = receipt.operation_id.to_string(),
                                                  .created_at = view_millis_text(receipt.created_at),
                                                  .outcome = receipt.outcome},
                .pending = std::nullopt};
          },
      },
      status.v);
}

OperationView missing_operation_view(const contracts::Uuid& looked_up) {
  return OperationView{.status = OperationView::Status::NotFound,
                       .operation_id = looked_up.to_string(),
                       .receipt = std::nullopt,
                       .pending = std::nullopt};
}

}  // namespace kova::node_host
