// "Что делал Кова": the operation history, newest first, one operation's
// status and the outcome of cancelling it. Nothing on these screens
// repeats an operation: reading only reads the journal.
//
//   present(history_view(offers, page));                  // or the read's failure
//   present(operation_status_view(offers, status, now));  // after "Проверить"
//   present(cancel_outcome_view(offers, answer));
#pragma once

#include <expected>
#include <optional>

#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/history/page.h"
#include "kova/session/offers.h"
#include "kova/sql/error.h"
#include "kova/types/body.h"
#include "kova/wire/view.h"

namespace kova::session {

// The label of a history entry's state ("Получено" ... "Исход неизвестен").
[[nodiscard]] std::string_view history_state_label(contracts::OperationState state) noexcept;

// One entry: its operation's title, its state, its terminal time (else its
// claim time) in local time as "%d.%m %H:%M"; it opens the operation's
// status only while it waits for a decision or its outcome is unknown.
[[nodiscard]] types::Row history_row(Offers& offers, const history::OperationHistoryEntry& entry);

// The page as a list, with "Показать ещё" when more entries follow; a read
// failure as an acknowledgement with "Повторить".
[[nodiscard]] wire::NodeView history_view(
    Offers& offers, const std::expected<history::OperationHistoryPage, sql::StoreFailure>& page);

// Where the operation stands: unknown without a status; waiting for
// confirmation, with "Отменить" while the confirmation can still be
// answered at `now`; or the receipt's outcome.
[[nodiscard]] wire::NodeView operation_status_view(
    Offers& offers, const std::optional<contracts::OperationStatusProjection>& status,
    contracts::Timestamp now);

// What cancelling did: done when the engine ended the operation without
// carrying it out, failed for any other answer.
[[nodiscard]] wire::NodeView cancel_outcome_view(
    Offers& offers, const engine::EngineResult<engine::OperationOutcome>& answer);

}  // namespace kova::session
