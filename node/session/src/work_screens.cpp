#include "kova/session/work_screens.h"

#include <array>
#include <string>
#include <utility>

#include "kova/session/rows.h"

namespace kova::session {
namespace {

namespace w = kova::contracts::work;

// The sentence of each work state, in the order of kWorkStateLabels.
constexpr std::array<std::string_view, 4> kWorkStateSentences = {
    "Работа идёт.", "Работа на паузе.", "Работа ждёт проверки.", "Работа завершена."};

constexpr std::string_view kChangeLine = "Внесу это изменение в работу.";

wire::Action work_button(const OfferAction& offer, WorkAction action, std::string_view verb,
                         wire::Role role) {
  return wire::Action{offer(action::Work{std::move(action)}), std::string(verb), role};
}

wire::NodeView work_ack(std::string_view line, wire::Mark mark) {
  return wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                        .line = {.text = std::string(line), .mark = mark}};
}

}  // namespace

std::string_view work_state_label(std::size_t state) noexcept {
  return state < kWorkStateLabels.size() ? kWorkStateLabels[state] : std::string_view();
}

std::string_view work_state_sentence(std::size_t state) noexcept {
  return state < kWorkStateSentences.size() ? kWorkStateSentences[state] : std::string_view();
}

std::vector<types::Row> works_rows(std::span<const w::Work> works, const OfferAction& offer) {
  std::vector<WorkText> texts;
  texts.reserve(works.size());
  for (const w::Work& work : works) {
    texts.push_back({.heading = work::presentation::heading(work.goal.description.str()),
                     .state = static_cast<std::size_t>(work.state)});
  }
  return work_rows(
      texts, [&](std::size_t i) { return offer(action::Work{work_action::OpenWork{works[i]}}); });
}

wire::NodeView work_list_view(const std::expected<std::vector<w::Work>, WorkReadFailed>& works,
                              const OfferAction& offer) {
  if (!works) return work_error_view(kWorkReadFailedLine, offer);
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = "Работы"};
  view.line = works->empty()
                  ? wire::Line{.text = "Пусто", .mark = wire::Mark::None}
                  : wire::Line{.text = "Работа, которую веду.", .mark = wire::Mark::None};
  view.rows = works_rows(*works, offer);
  view.actions.push_back(
      work_button(offer, work_action::NewWork{}, "Начать работу", wire::Role::Primary));
  return view;
}

wire::NodeView work_goal_form_view(const work::presentation::draft::Draft& draft,
                                   const OfferAction& offer, std::string_view line) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup, .name = "Цель"};
  view.line = {.text = std::string(line), .mark = wire::Mark::None};
  view.body = types::Body{
      std::vector<types::Field>{types::Field{.id = *types::FieldId::try_from(draft.field_name()),
                                             .label = "Цель",
                                             .value = draft.text,
                                             .placeholder = "",
                                             .secret = false,
                                             .multiline = true}}};
  view.actions.push_back(
      work_button(offer, work_action::StartWork{}, "Начать работу", wire::Role::Primary));
  return view;
}

wire::NodeView work_change_decision_view(std::size_t state, const w::Change& change,
                                         std::string_view heading,
                                         const WorkConfirmation& confirmation,
                                         const OfferAction& offer) {
  std::string after(work_state_label(state));
  std::string_view line = kChangeLine;
  std::string_view verb = "Подтвердить";
  if (const auto* goal = std::get_if<0>(&change.v)) {
    after = work::presentation::heading(goal->goal.description.str());
    line = "Начну работу по этой цели.";
    verb = "Начать работу";
  } else if (const auto* revised = std::get_if<1>(&change.v)) {
    after = work::presentation::heading(revised->goal.description.str());
  } else if (change.v.index() == 4) {
    after = work_state_label(1);
    line = "Приостановлю работу. Вернуть можно в любой момент.";
    verb = "Приостановить";
  } else if (change.v.index() == 5) {
    after = work_state_label(0);
    line = "Работа продолжится с того же места.";
    verb = "Возобновить";
  }
  wire::NodeView view{
      .kind = wire::NodeView::Kind::Decision, .caption = std::string(heading), .name = "Работа"};
  view.line = {.text = std::string(line), .mark = wire::Mark::None};
  view.body = types::Body{types::Change{.before = std::string(work_state_label(state)),
                                        .after = std::move(after),
                                        .note = std::nullopt}};
  view.actions.push_back(work_button(offer, work_action::DecideWorkChange{true, confirmation}, verb,
                                     wire::Role::Primary));
  view.actions.push_back(work_button(offer, work_action::DecideWorkChange{false, confirmation},
                                     "Отменить", wire::Role::Quiet));
  return view;
}

wire::NodeView work_change_outcome_view(const contracts::OperationStatusProjection& status,
                                        const w::Change& change, std::string_view heading,
                                        std::size_t state, contracts::Timestamp now,
                                        const OfferAction& offer) {
  if (const auto* pending = std::get_if<contracts::PendingOperation>(&status.v)) {
    const auto& confirmation = pending->confirmation;
    if (pending->state == contracts::OperationState::AwaitingConfirmation && confirmation &&
        confirmation->status == contracts::ConfirmationStatus::Awaiting &&
        now < confirmation->descriptor.expires_at) {
      return work_change_decision_view(state, change, heading,
                                       WorkConfirmation{confirmation->descriptor.confirmation_id,
                                                        confirmation->descriptor.operation_id},
                                       offer);
    }
  } else {
    const auto& receipt = std::get<contracts::TerminalOperation>(status.v).receipt;
    if (receipt.outcome == contracts::ReceiptOutcome::Succeeded) {
      return work_ack(work_state_sentence(0), wire::Mark::Done);
    }
    if (receipt.outcome == contracts::ReceiptOutcome::Failed) {
      return work_error_view(kWorkChangeFailedLine, offer);
    }
  }
  return work_ack(kWorkCannotContinueLine, wire::Mark::Unknown);
}

wire::NodeView work_item_view(const w::Work& work) {
  const auto state = static_cast<std::size_t>(work.state);
  wire::NodeView view{.kind = wire::NodeView::Kind::Object,
                      .caption = std::string(work_state_label(state)),
                      .name = work::presentation::heading(work.goal.description.str())};
  view.line = {.text = std::string(work_state_sentence(state)), .mark = wire::Mark::None};
  view.facts.push_back({"Критерии", std::to_string(work.assessments.size()) + " из " +
                                        std::to_string(work.goal.criteria.size())});
  if (!work.goal.constraints.empty()) {
    view.facts.push_back({"Ограничения", std::to_string(work.goal.constraints.size())});
  }
  if (!work.links.empty()) view.facts.push_back({"Связано", std::to_string(work.links.size())});
  view.body = types::Body{work::presentation::reading(work.goal)};
  return view;
}

wire::NodeView work_item_view(const w::Work& work, const OfferAction& offer,
                              const contracts::Uuid& intent_id) {
  wire::NodeView view = work_item_view(work);
  if (work.state == w::WorkState::Active) {
    view.actions.push_back(work_button(offer, work_action::ChangeWorkState{work.id, intent_id, true},
                                       "Приостановить", wire::Role::Quiet));
  } else if (work.state == w::WorkState::Paused) {
    view.actions.push_back(work_button(offer, work_action::ChangeWorkState{work.id, intent_id, false},
                                       "Возобновить", wire::Role::Primary));
  }
  return view;
}

wire::NodeView work_error_view(std::string_view line, const OfferAction& offer) {
  wire::NodeView view = work_ack(line, wire::Mark::Failed);
  view.actions.push_back(
      work_button(offer, work_action::ListWorks{}, "Повторить", wire::Role::Primary));
  return view;
}

}  // namespace kova::session
