// The operation history and status screens: each action reads through the
// local-domains reader, and its reply is shown when it arrives.
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/node_host/legacy_node.h"
#include "kova/session/history_screens.h"

namespace kova::node_host {

Answer LegacyNode::handle_desk_action(const session::DeskAction& action) {
  using Screen = continuations::Desk::Screen;
  return std::visit(
      base::Overloaded{
          [this](const session::desk_action::ReadHistory& read) {
            return submit_domain_job(JobKind::History, local_jobs::HistoryPage{read.before},
                                     continuations::Desk{Screen::History});
          },
          [this](const session::desk_action::ReadOperationStatus& read) {
            return submit_domain_job(JobKind::OperationCheck,
                                     local_jobs::OperationStatus{read.operation},
                                     continuations::Desk{Screen::Status});
          },
          [this](const session::desk_action::CancelOperation& cancel) {
            return submit_domain_job(
                JobKind::OperationCheck,
                local_jobs::HostDecision{contracts::ConfirmationIntent{
                    contracts::CancelIntent{cancel.confirmation, cancel.operation}}},
                continuations::Desk{Screen::Cancel});
          },
      },
      action);
}

void LegacyNode::apply_desk_reply(const continuations::Desk& desk, const LocalReply& reply) {
  using Screen = continuations::Desk::Screen;
  // A reply of another kind than the screen expects is dropped.
  switch (desk.screen) {
    case Screen::History:
      if (const auto* history = std::get_if<local_replies::History>(&reply.v)) {
        offers_.clear();
        present(session::history_view(offers_, history->page));
      }
      return;
    case Screen::Status:
      if (const auto* read = std::get_if<local_replies::OperationStatus>(&reply.v)) {
        offers_.clear();
        present(session::operation_status_view(offers_, read->status, options_.clock().utc));
      }
      return;
    case Screen::Cancel:
      if (const auto* decided = std::get_if<local_replies::HostDecision>(&reply.v)) {
        engine::EngineResult<engine::OperationOutcome> answer =
            std::unexpected(engine::EngineError::integrity());
        if (decided->outcome) answer = *decided->outcome;
        offers_.clear();
        present(session::cancel_outcome_view(offers_, answer));
      }
      return;
  }
}

}  // namespace kova::node_host
