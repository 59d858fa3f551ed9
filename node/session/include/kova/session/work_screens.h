// The work screens: the list of works, the goal form, the decision before a
// change of a work is carried out, the outcome of a change, and the error
// line. The work screen handler that answers their actions comes with the
// work lane; these only build the screens from what its jobs returned.
//
//   wire::NodeView list = work_list_view(works, offer);
//   wire::NodeView ask = work_change_decision_view(0, change, heading, confirmation, offer);
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/work.h"
#include "kova/session/session_action.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"
#include "kova/work/presentation.h"

namespace kova::session {

inline constexpr std::string_view kWorkGoalPromptLine = "Какая цель работы?";
inline constexpr std::string_view kWorkGoalRefusedLine = "Нужна цель до 2000 знаков.";
inline constexpr std::string_view kWorkReadFailedLine = "Работы прочитать не удалось.";
inline constexpr std::string_view kWorkChangeFailedLine =
    "Не получилось. Повторите после проверки.";
inline constexpr std::string_view kWorkCannotContinueLine = "Продолжить работу сейчас не могу.";

// A read of the works that failed.
struct WorkReadFailed {
  friend bool operator==(const WorkReadFailed&, const WorkReadFailed&) = default;
};

// The label of a work state by its index ("Идёт", "Приостановлено", "Ждёт
// проверки", "Завершено") and the sentence shown after a start ("Работа
// идёт.", ...); empty for an index past the last state.
[[nodiscard]] std::string_view work_state_label(std::size_t state) noexcept;
[[nodiscard]] std::string_view work_state_sentence(std::size_t state) noexcept;

// One row per work, in order: the heading of its goal as title, the label
// of its state as meta, opening with OpenWork.
[[nodiscard]] std::vector<types::Row> works_rows(std::span<const contracts::work::Work> works,
                                                 const OfferAction& offer);

// The works in the order read (works_rows), and "Начать
// работу"; "Пусто" when there are none; a read that failed offers
// "Повторить".
[[nodiscard]] wire::NodeView work_list_view(
    const std::expected<std::vector<contracts::work::Work>, WorkReadFailed>& works,
    const OfferAction& offer);

// The goal form of `draft` with `line`, its one multiline field named after
// the draft, and "Начать работу".
[[nodiscard]] wire::NodeView work_goal_form_view(const work::presentation::draft::Draft& draft,
                                                 const OfferAction& offer, std::string_view line);

// The decision before `change` of the work headed `heading` in state
// `state`: what the work becomes, the confirming verb and "Отменить", both
// answering `confirmation`.
[[nodiscard]] wire::NodeView work_change_decision_view(std::size_t state,
                                                       const contracts::work::Change& change,
                                                       std::string_view heading,
                                                       const WorkConfirmation& confirmation,
                                                       const OfferAction& offer);

// What became of a change, from the status the engine returned: the
// decision again while its confirmation can still be answered at `now`,
// "Работа идёт." after a success, the error screen after a failure, and
// otherwise a line that offers nothing.
[[nodiscard]] wire::NodeView work_change_outcome_view(
    const contracts::OperationStatusProjection& status, const contracts::work::Change& change,
    std::string_view heading, std::size_t state, contracts::Timestamp now,
    const OfferAction& offer);

// One work: its state as caption, its heading as name, the sentence of its
// state as line, its criteria assessed, constraints and links as facts and
// the reading of its goal as body.
[[nodiscard]] wire::NodeView work_item_view(const contracts::work::Work& work);

// The same with the action its state offers, under `intent_id`:
// "Приостановить" (quiet) on an active work, "Возобновить" (primary) on a
// paused one, none on a work waiting for review or completed.
[[nodiscard]] wire::NodeView work_item_view(const contracts::work::Work& work,
                                            const OfferAction& offer,
                                            const contracts::Uuid& intent_id);

// `line` as a failure, with "Повторить" reading the works again.
[[nodiscard]] wire::NodeView work_error_view(std::string_view line, const OfferAction& offer);

}  // namespace kova::session
