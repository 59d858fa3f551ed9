/*
 * Carries out one tool request and returns its answer in a numbered slot of the result variant.
 * execute_tool_request tries the request kinds in turn and passes each to the search, the organize
 * preview, the intent dispatcher, the workspace, the mail sessions or the store. Opening,
 * organizing and deciding share slot 2, so the slot alone does not tell them apart. Errors from
 * dispatch, decisions and the draft list are reduced to a DispatchRefusal.
 */
#include "kova/place_file_move/tool_requests.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/workspace.h"

namespace kova::place_file_move {
namespace {

namespace c = contracts;
namespace host_effects = node_host::host_effects;

// Each call plans with a fresh host time and no binding. A failure keeps just the desktop kind of
// the error, narrowed to one byte.
OperationResult dispatch_file_intent(const store::SqliteStore& store, const c::Uuid& intent_id,
                                     c::machine::Intent intent) {
  const auto context = host_effects::planning_context(intent_id, host_effects::canonical_host_now(),
                                                      host_effects::NoBinding{});
  auto status = node_host::dispatch_intent(store, c::Intent{std::move(intent)}, context,
                                           core::MachineContext{});
  if (!status) {
    return std::unexpected(
        DispatchRefusal{2, static_cast<std::uint8_t>(status.error().desktop().kind)});
  }
  return *std::move(status);
}

// Picks the slot by index, not by type, so the choice stays unambiguous even if two slots hold the
// same type.
template <std::size_t Tag, class Value>
ToolResult tagged(Value&& value) {
  return ToolResult(std::in_place_index<Tag>, std::forward<Value>(value));
}

}  // namespace

ToolResult execute_tool_request(const store::SqliteStore& store,
                                node_host::mail::MailSessions& mail, const ToolRequest& request) {
  using namespace tool_requests;
  if (const auto* search = std::get_if<Search>(&request)) {
    return tagged<0>(search_filesystem(search->root, search->query));
  }
  if (const auto* preview = std::get_if<OrganizePreview>(&request)) {
    return tagged<1>(preview_file_organize(preview->source, preview->destination));
  }
  if (const auto* open = std::get_if<OpenFile>(&request)) {
    return tagged<2>(dispatch_file_intent(store, open->intent.intent_id, {open->intent}));
  }
  if (const auto* organize = std::get_if<Organize>(&request)) {
    return tagged<2>(dispatch_file_intent(store, organize->intent.intent_id, {organize->intent}));
  }
  if (const auto* decide = std::get_if<Decide>(&request)) {
    namespace workspace = node_host::workspace;
    auto answered =
        workspace::read_context_source(store, workspace::source::Decision{decide->decision});
    auto* decided = std::get_if<workspace::answer::Operation>(&answered);
    // A decision has to be answered with an operation; any other alternative is a broken internal
    // contract, so the process stops instead of returning a refusal.
    if (decided == nullptr) {
      std::fputs("internal error: entered unreachable code: decision returns an operation\n",
                 stderr);
      std::abort();
    }
    if (!decided->status) {
      return tagged<2>(OperationResult(std::unexpected(
          DispatchRefusal{2, static_cast<std::uint8_t>(decided->status.error().kind)})));
    }
    return tagged<2>(OperationResult(*std::move(decided->status)));
  }
  if (const auto* read = std::get_if<ReadMail>(&request)) {
    return tagged<3>(mail.handle(read->request));
  }
  if (const auto* action = std::get_if<MailAction>(&request)) {
    return tagged<4>(place_mail::run_mail_action(store, mail, action->request));
  }
  // Reached by whatever request matched no branch above. A new request kind therefore needs its
  // own branch before this point, or it would be answered with the draft list.
  auto drafts = store.list_communication_drafts(kDraftLimit);
  if (!drafts) return tagged<5>(DraftList(std::unexpected(DispatchRefusal{2, 2})));
  return tagged<5>(DraftList(*std::move(drafts)));
}

}  // namespace kova::place_file_move
