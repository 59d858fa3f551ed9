/*
 * Builds the identity text by hand, then hashes it with SHA-256 and writes the digest as hex.
 * append_kind supplies the last element of the array. Because the digest covers the exact bytes, a
 * change to key names, key order or escaping would give the same event another identity.
 */
#include "kova/work/event_identity.h"

#include <span>
#include <variant>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/json/writer.h"

namespace kova::work {
namespace {

namespace w = kova::contracts::work;

// Each branch leaves its object open, and the brace after the visit closes it.
void append_kind(std::string& out, const w::EventKind& kind) {
  std::visit(
      [&out](const auto& event) {
        using T = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<T, w::EventKind::UserTurn>) {
          out += R"({"kind":"userTurn","text":)";
          json::append_string(out, event.text);
        } else if constexpr (std::is_same_v<T, w::EventKind::Correction>) {
          out += R"({"kind":"correction","decisionId":)";
          json::append_string(out, event.decision_id);
          out += R"(,"text":)";
          json::append_string(out, event.text);
        } else if constexpr (std::is_same_v<T, w::EventKind::Observed>) {
          // json::append_string brings its own quotes but append_to does not, so those around the
          // identifier are written here.
          out += R"({"kind":"observed","operationId":")";
          event.operation_id.append_to(out);
          out.push_back('"');
        } else if constexpr (std::is_same_v<T, w::EventKind::Decision>) {
          out += R"({"kind":"decision","proposalId":)";
          json::append_string(out, event.proposal_id);
          out += R"(,"citedSources":[)";
          // Sources keep their given order, so reordering them changes the identity; an empty list
          // gives [].
          for (std::size_t i = 0; i < event.cited_sources.size(); ++i) {
            if (i != 0) out.push_back(',');
            json::append_string(out, event.cited_sources[i]);
          }
          out.push_back(']');
        } else {
          // Every alternative not named above lands here, so a new event kind needs its own branch
          // to be told apart from a stopped one.
          out += R"({"kind":"stopped")";
        }
      },
      kind.v);
  out.push_back('}');
}

}  // namespace

std::string event_identity_text(const contracts::WorkId& work_id, std::string_view source_key,
                                const w::EventKind& kind) {
  std::string out = "[\"";
  work_id.uuid().append_to(out);
  out += "\",";
  json::append_string(out, source_key);
  out.push_back(',');
  append_kind(out, kind);
  out.push_back(']');
  return out;
}

std::string event_identity(const contracts::WorkId& work_id, std::string_view source_key,
                           const w::EventKind& kind) {
  const base::Sha256Digest digest = base::sha256(event_identity_text(work_id, source_key, kind));
  return base::hex_encode(digest);
}

}  // namespace kova::work
