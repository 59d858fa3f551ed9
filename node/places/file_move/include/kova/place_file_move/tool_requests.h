// The scene-host worker's tool requests: the file search and the organise
// preview, opening and organising files as operations, the user's decision
// on a pending item, mail reads, mail actions and the saved drafts. Each
// request gives one tagged result the worker sends back to the session.
//
//   ToolResult done = execute_tool_request(store, mail, request);
//
// Operations are planned now (whole milliseconds) under identifiers derived
// from the request's intent id, so a repeated request is answered from the
// journal. A dispatch that fails is {2, code}, the code by the engine's
// failure table (below 20 -> 0, 20 -> 2, 25 -> 1, every other -> 4).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/machine.h"
#include "kova/contracts/operation.h"
#include "kova/mail_storage/drafts.h"
#include "kova/node_mail/mail_sessions.h"
#include "kova/place_file_move/file_move.h"
#include "kova/place_file_move/file_search.h"
#include "kova/place_mail/mail_actions.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_file_move {

struct DispatchRefusal {
  std::uint8_t kind = 2;
  std::uint8_t code = 0;
  friend bool operator==(const DispatchRefusal&, const DispatchRefusal&) = default;
};
using OperationResult = std::expected<contracts::OperationStatusProjection, DispatchRefusal>;

namespace tool_requests {
struct Search {
  std::string root;
  std::string query;
};
struct OrganizePreview {
  std::string source;
  std::string destination;
};
struct OpenFile {
  contracts::machine::FileOpenIntent intent;
};
struct Organize {
  contracts::machine::FileOrganizeIntent intent;
};
struct Decide {
  contracts::ConfirmationIntent decision;
};
struct ReadMail {
  node_host::mail::MailRequest request;
};
struct MailAction {
  place_mail::MailActionRequest request;
};
struct MeetingDrafts {};
}  // namespace tool_requests

using ToolRequest =
    std::variant<tool_requests::Search, tool_requests::OrganizePreview, tool_requests::OpenFile,
                 tool_requests::Organize, tool_requests::Decide, tool_requests::ReadMail,
                 tool_requests::MailAction, tool_requests::MeetingDrafts>;

// The results by tag: 0 search, 1 preview, 2 operation, 3 mail read, 4 mail
// action (run only while the mail access covers its letter), 5 drafts (a
// store failure {2, 2}).
using DraftList =
    std::expected<std::vector<mail_storage::CommunicationDraftSummary>, DispatchRefusal>;
using ToolResult =
    std::variant<std::expected<FileSearchResult, JobError>, std::expected<FileMoveCheck, JobError>,
                 OperationResult, node_host::mail::MailResult, place_mail::MailActionResult,
                 DraftList>;

inline constexpr std::uint64_t kDraftLimit = 64;

[[nodiscard]] ToolResult execute_tool_request(const store::SqliteStore& store,
                                              node_host::mail::MailSessions& mail,
                                              const ToolRequest& request);

}  // namespace kova::place_file_move
