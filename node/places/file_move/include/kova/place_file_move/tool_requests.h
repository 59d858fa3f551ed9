// The scene-host worker's tool requests: the file search and the organise
// preview, opening and organising files as operations, the user's decision
// on a pending item, mail reads, mail actions and the saved drafts. Each
// request gives one tagged result the worker sends back to the session.
//
//   ToolResult done = execute_tool_request(store, mail, actions, request);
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
#include "kova/store/sqlite_store.h"

namespace kova::place_file_move {

struct DispatchRefusal {
  std::uint8_t kind = 2;
  std::uint8_t code = 0;
  friend bool operator==(const DispatchRefusal&, const DispatchRefusal&) = default;
};
using OperationResult = std::expected<contracts::OperationStatusProjection, DispatchRefusal>;

// A mail action of the mail screen (a task, a person or a reply draft from
// the letter, a decision), on the letter as the screen saw it: the access
// token it was read under, and its key (folder, session, reference and the
// digest of its text).
struct MailActionRequest {
  contracts::Uuid token{};
  node_host::mail::MessageKey letter{};
  std::string request;
};
// Carries out mail actions; none is built yet, and without one every action
// answers the unsupported-request refusal.
class MailActions {
 public:
  virtual ~MailActions() = default;
  [[nodiscard]] virtual OperationResult act(const MailActionRequest& request) = 0;
};
// The refusal of a request nothing here carries out, and of one the mail
// access no longer covers: {2, 0}.
inline constexpr DispatchRefusal kUnsupported{2, 0};

// A mail action, only while the access still covers exactly its letter:
// the session is live, before its 300 s, and the letter it read last is the
// request's, digest and all. The action runs while the access is held, so
// no read replaces the letter meanwhile; every other request is {2, 0}.
[[nodiscard]] OperationResult route_mail_tool_request(node_host::mail::MailSessions& mail,
                                                      MailActions* actions,
                                                      const MailActionRequest& request);

// A reply worded by `compose` from the letter's text. The model never runs
// while the access is held: the text is copied out, composed, and the reply
// kept only when the access still covers the same letter afterwards (not
// replaced by another letter, re-read under a new token or expired); {2, 0}
// otherwise. A failure of `compose` is returned unchanged.
using ReplyComposer = std::function<std::expected<std::string, DispatchRefusal>(std::string_view)>;
[[nodiscard]] std::expected<std::string, DispatchRefusal> compose_mail_reply(
    const node_host::mail::MailSessions& mail, const MailActionRequest& request,
    const ReplyComposer& compose);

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
  MailActionRequest request;
};
struct MeetingDrafts {};
}  // namespace tool_requests

using ToolRequest =
    std::variant<tool_requests::Search, tool_requests::OrganizePreview, tool_requests::OpenFile,
                 tool_requests::Organize, tool_requests::Decide, tool_requests::ReadMail,
                 tool_requests::MailAction, tool_requests::MeetingDrafts>;

// The results by tag: 0 search, 1 preview, 2 operation, 3 mail read, 4 mail
// action, 5 drafts (a store failure {2, 2}).
using DraftList =
    std::expected<std::vector<mail_storage::CommunicationDraftSummary>, DispatchRefusal>;
using ToolResult =
    std::variant<std::expected<FileSearchResult, JobError>, FileMoveCheck, OperationResult,
                 node_host::mail::MailResult, OperationResult, DraftList>;

inline constexpr std::uint64_t kDraftLimit = 64;

[[nodiscard]] ToolResult execute_tool_request(const store::SqliteStore& store,
                                              node_host::mail::MailSessions& mail,
                                              MailActions* actions, const ToolRequest& request);

}  // namespace kova::place_file_move
