#include "kova/work/event_identity.h"

#include <span>
#include <variant>

#include "kova/base/hex.h"
#include "kova/base/sha.h"

namespace kova::work {
namespace {

namespace w = kova::contracts::work;

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_kind(std::string& out, const w::EventKind& kind) {
  std::visit(
      [&out](const auto& event) {
        using T = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<T, w::EventKind::UserTurn>) {
          out += R"({"kind":"userTurn","text":)";
          append_json_string(out, event.text);
        } else if constexpr (std::is_same_v<T, w::EventKind::Correction>) {
          out += R"({"kind":"correction","decisionId":)";
          append_json_string(out, event.decision_id);
          out += R"(,"text":)";
          append_json_string(out, event.text);
        } else if constexpr (std::is_same_v<T, w::EventKind::Observed>) {
          out += R"({"kind":"observed","operationId":")";
          event.operation_id.append_to(out);
          out.push_back('"');
        } else if constexpr (std::is_same_v<T, w::EventKind::Decision>) {
          out += R"({"kind":"decision","proposalId":)";
          append_json_string(out, event.proposal_id);
          out += R"(,"citedSources":[)";
          for (std::size_t i = 0; i < event.cited_sources.size(); ++i) {
            if (i != 0) out.push_back(',');
            append_json_string(out, event.cited_sources[i]);
          }
          out.push_back(']');
        } else {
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
  append_json_string(out, source_key);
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
