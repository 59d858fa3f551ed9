// The operations as a place of the node: the operations that wait for the
// user or are under way, 32 to a page, the journal's recent ones (64, on
// the history screen), where one operation stands and the user's
// confirmation of one that waits, each read or decided on the local-domains
// reader through the node host's decisions. "открой историю" opens it.
//
//   register_place(place_operations::module());   // once, by the composition root
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/operation.h"
#include "kova/node_host/decisions.h"
#include "kova/node_host/place.h"
#include "kova/session/offers.h"

namespace kova::place_operations {

inline constexpr std::string_view kPlaceName = "operations";
inline constexpr std::string_view kNothingPendingLine = "Ничего не ждёт решения.";
inline constexpr std::string_view kPendingLine = "Ждут решения или ещё идут.";
inline constexpr std::string_view kJournalUnreadLine = "Журнал прочитать не удалось.";

namespace operation_steps {
// The page of unfinished operations after `cursor` (the first without one).
struct ShowPending {
  std::optional<std::string> cursor;
  friend bool operator==(const ShowPending&, const ShowPending&) = default;
};
// The journal's newest operations.
struct ShowRecent {
  friend bool operator==(const ShowRecent&, const ShowRecent&) = default;
};
struct ShowStatus {
  contracts::OperationId operation_id;
  friend bool operator==(const ShowStatus&, const ShowStatus&) = default;
};
// The user's word on an operation that waits for it.
struct Decide {
  contracts::ConfirmationIntent decision;
  friend bool operator==(const Decide&, const Decide&) = default;
};
}  // namespace operation_steps

using OperationStep = std::variant<operation_steps::ShowPending, operation_steps::ShowRecent,
                                   operation_steps::ShowStatus, operation_steps::Decide>;

[[nodiscard]] session::SessionAction operation_step(OperationStep step);

// The unfinished operations: one row per operation (its title and state),
// each opening its status; "Показать ещё" while a page follows, and
// "Недавние".
[[nodiscard]] wire::NodeView pending_operations_view(session::Offers& offers,
                                                     const node_host::decisions::PendingPage& page);

// Where the operation stands, as the history's status screen shows it, with
// "Подтвердить" first while its confirmation can still be answered at `now`.
[[nodiscard]] wire::NodeView decision_status_view(
    session::Offers& offers, const std::optional<contracts::OperationStatusProjection>& status,
    contracts::Timestamp now);

class OperationsPlace final : public node_host::Place {
 public:
  explicit OperationsPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer understood(std::string_view text, const intake::Understood& phrase) override;

  node_host::Answer handle(const OperationStep& step);

 private:
  void show_status(const node_host::decisions::StatusAnswer& answer);

  node_host::PlaceContext& node_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_operations
