#include "kova/brain_lane/conversation_context.h"

#include <algorithm>
#include <array>
#include <span>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/timestamp.h"
#include "kova/json/api.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"

namespace kova::brain_lane {

namespace {

using json::JsonValue;

constexpr std::size_t kReviewTitleMaxChars = 300;
constexpr std::size_t kReviewBodyMaxChars = 65536;

void append_uuid_or_null(std::string& out, const std::optional<contracts::Uuid>& id) {
  if (!id) {
    out += "null";
    return;
  }
  out += '"';
  id->append_to(out);
  out += '"';
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::append_string(out, *text);
  } else {
    out += "null";
  }
}

void append_uuid(std::string& out, const contracts::Uuid& id) {
  out += '"';
  id.append_to(out);
  out += '"';
}

void append_material(std::string& out, const std::optional<SelectedMaterial>& material) {
  if (!material) {
    out += "null";
  } else if (const auto* note = std::get_if<SelectedNoteRef>(&*material)) {
    out += R"({"Note":{"note_id":)";
    append_uuid(out, note->note_id);
    out += R"(,"version":)" + std::to_string(note->version) + "}}";
  } else {
    const auto& episode = std::get<SelectedEpisodeRef>(*material);
    out += R"({"Episode":{"episode_id":)";
    append_uuid(out, episode.episode_id);
    out += R"(,"operation_id":)";
    append_uuid(out, episode.operation_id);
    out += "}}";
  }
}

// Whether every key of `object` is one of `keys`; the strict reading has
// already refused a key given twice.
bool only_keys(const JsonValue& object, std::span<const std::string_view> keys) {
  return std::ranges::all_of(object.as_object(), [&](const auto& member) {
    return std::ranges::find(keys, member.first) != keys.end();
  });
}

bool absent(const JsonValue* value) {
  return value == nullptr || value->is_null();
}

// A UUID text; null or no value is none, allowed when `optional`.
bool read_uuid(const JsonValue* value, bool optional, bool nil_allowed,
               std::optional<contracts::Uuid>& out) {
  out.reset();
  if (absent(value)) return optional;
  if (value->kind() != JsonValue::Kind::String) return false;
  out = contracts::Uuid::parse_canonical(value->as_string());
  return out && (nil_allowed || !out->is_nil());
}

bool read_text(const JsonValue* value, std::optional<std::string>& out) {
  out.reset();
  if (absent(value)) return true;
  if (value->kind() != JsonValue::Kind::String) return false;
  out = value->as_string();
  return true;
}

std::optional<SelectedMaterial> read_material(const JsonValue& value, bool& ok) {
  static constexpr std::array<std::string_view, 2> kNoteKeys = {"note_id", "version"};
  static constexpr std::array<std::string_view, 2> kEpisodeKeys = {"episode_id", "operation_id"};
  ok = false;
  if (value.is_null()) {
    ok = true;
    return std::nullopt;
  }
  if (value.kind() != JsonValue::Kind::Object || value.as_object().size() != 1) return std::nullopt;
  const auto& [tag, body] = value.as_object().front();
  if (body.kind() != JsonValue::Kind::Object) return std::nullopt;
  if (tag == "Note") {
    std::optional<contracts::Uuid> id;
    if (!only_keys(body, kNoteKeys) || !read_uuid(body.find("note_id"), false, true, id)) {
      return std::nullopt;
    }
    const JsonValue* version = body.find("version");
    // The version must be a non-zero safe integer.
    if (version == nullptr || version->kind() != JsonValue::Kind::U64 || version->as_u64() == 0 ||
        version->as_u64() > kMaxSafeInteger) {
      return std::nullopt;
    }
    ok = true;
    return SelectedNoteRef{*id, version->as_u64()};
  }
  if (tag == "Episode") {
    std::optional<contracts::Uuid> episode;
    std::optional<contracts::Uuid> operation;
    if (!only_keys(body, kEpisodeKeys) ||
        !read_uuid(body.find("episode_id"), false, true, episode) ||
        !read_uuid(body.find("operation_id"), false, false, operation)) {
      return std::nullopt;
    }
    ok = true;
    return SelectedEpisodeRef{*episode, *operation};
  }
  return std::nullopt;
}

bool review_title_fits(std::string_view title) {
  return !base::unicode::is_blank(title) && base::unicode::trim(title).size() == title.size() &&
         base::utf8::count_up_to(title, kReviewTitleMaxChars) <= kReviewTitleMaxChars;
}

bool review_body_fits(std::string_view body) {
  return !base::unicode::is_blank(body) &&
         base::utf8::count_up_to(body, kReviewBodyMaxChars) <= kReviewBodyMaxChars;
}

bool read_original(const JsonValue* value,
                   std::optional<contracts::knowledge_memory::NoteProjection>& out) {
  out.reset();
  if (absent(value)) return true;
  auto note =
      json::from_text<contracts::knowledge_memory::NoteProjection>(json::to_json_text(*value));
  if (!note) return false;
  out = std::move(*note);
  return true;
}

bool read_editor_draft(const JsonValue* value, std::optional<EditorDraft>& out) {
  out.reset();
  if (absent(value)) return true;
  if (value->kind() != JsonValue::Kind::Array || value->as_array().size() != 2) return false;
  const JsonValue& title = value->as_array()[0];
  const JsonValue& body = value->as_array()[1];
  if (title.kind() != JsonValue::Kind::String || body.kind() != JsonValue::Kind::String) {
    return false;
  }
  out = EditorDraft{title.as_string(), body.as_string()};
  return true;
}

std::optional<NoteReview> read_review(const JsonValue& value, bool& ok) {
  static constexpr std::array<std::string_view, 7> kReviewKeys = {
      "intent_id", "at", "title", "body", "original", "source", "editor_draft"};
  ok = false;
  if (value.is_null()) {
    ok = true;
    return std::nullopt;
  }
  if (value.kind() != JsonValue::Kind::Object || !only_keys(value, kReviewKeys)) {
    return std::nullopt;
  }
  NoteReview review;
  std::optional<contracts::Uuid> intent;
  std::optional<std::string> at;
  std::optional<std::string> title;
  std::optional<std::string> body;
  if (!read_uuid(value.find("intent_id"), false, false, intent) ||
      !read_text(value.find("at"), at) || !at || !contracts::parse_rfc3339_strict(*at) ||
      !read_text(value.find("title"), title) || !title || !review_title_fits(*title) ||
      !read_text(value.find("body"), body) || !body || !review_body_fits(*body) ||
      !read_original(value.find("original"), review.original) ||
      !read_editor_draft(value.find("editor_draft"), review.editor_draft)) {
    return std::nullopt;
  }
  const JsonValue* source = value.find("source");
  if (!absent(source)) {
    bool source_ok = false;
    review.source = read_material(*source, source_ok);
    if (!source_ok) return std::nullopt;
  }
  review.intent_id = *intent;
  review.at = std::move(*at);
  review.title = std::move(*title);
  review.body = std::move(*body);
  ok = true;
  return review;
}

bool pending_fits(const std::optional<std::string>& text) {
  return !text || base::utf8::count_up_to(*text, kPendingMaxChars) <= kPendingMaxChars;
}

// The record's keys, in the order of its array form.
constexpr std::array<std::string_view, 8> kCarryKeys = {
    "active_work", "version",        "history",       "selected_material",
    "operation",   "pending_action", "pending_input", "note_review"};

// The conversation context record read whole, its history still a text.
struct ConversationCarry {
  std::uint64_t version = 0;
  std::string history;
  ConversationContext rest;  // every field but the history
};

std::optional<ConversationCarry> read_carry(const JsonValue& value) {
  std::array<const JsonValue*, kCarryKeys.size()> values{};
  if (value.kind() == JsonValue::Kind::Array) {
    if (value.as_array().size() != kCarryKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = &value.as_array()[i];
  } else if (value.kind() == JsonValue::Kind::Object) {
    for (const auto& [key, member] : value.as_object()) {
      const auto* at = std::ranges::find(kCarryKeys, key);
      if (at == kCarryKeys.end()) return std::nullopt;
      values[static_cast<std::size_t>(at - kCarryKeys.begin())] = &member;
    }
  } else {
    return std::nullopt;
  }
  const auto [active_work, version, history, material, operation, action, input, review] = values;
  ConversationCarry carry;
  if (version == nullptr || version->kind() != JsonValue::Kind::U64) return std::nullopt;
  carry.version = version->as_u64();
  if (history == nullptr || history->kind() != JsonValue::Kind::String) return std::nullopt;
  carry.history = history->as_string();
  ConversationContext& next = carry.rest;
  if (!read_uuid(active_work, true, true, next.active_work) ||
      !read_uuid(operation, true, false, next.operation) ||
      !read_text(action, next.pending_action) || !read_text(input, next.pending_input)) {
    return std::nullopt;
  }
  static const JsonValue kNull;
  bool ok = false;
  next.selected_material = read_material(material != nullptr ? *material : kNull, ok);
  if (!ok) return std::nullopt;
  next.note_review = read_review(review != nullptr ? *review : kNull, ok);
  if (!ok) return std::nullopt;
  return carry;
}

}  // namespace

void append_note_review(std::string& out, const NoteReview& review) {
  out += R"({"intent_id":)";
  append_uuid(out, review.intent_id);
  out += R"(,"at":)";
  json::append_string(out, review.at);
  out += R"(,"title":)";
  json::append_string(out, review.title);
  out += R"(,"body":)";
  json::append_string(out, review.body);
  out += R"(,"original":)";
  if (review.original) {
    out += json::to_json(*review.original);
  } else {
    out += "null";
  }
  out += R"(,"source":)";
  append_material(out, review.source);
  out += R"(,"editor_draft":)";
  if (review.editor_draft) {
    out += '[';
    json::append_string(out, review.editor_draft->title);
    out += ',';
    json::append_string(out, review.editor_draft->body);
    out += ']';
  } else {
    out += "null";
  }
  out += '}';
}

std::optional<std::string> ConversationContext::history_json() const {
  const std::optional<std::string> history_text = history.to_json();
  if (!history_text) return std::nullopt;
  std::string out = R"({"active_work":)";
  append_uuid_or_null(out, active_work);
  out += R"(,"version":1,"history":)";
  json::append_string(out, *history_text);
  out += R"(,"selected_material":)";
  append_material(out, selected_material);
  out += R"(,"operation":)";
  append_uuid_or_null(out, operation);
  out += R"(,"pending_action":)";
  append_text_or_null(out, pending_action);
  out += R"(,"pending_input":)";
  append_text_or_null(out, pending_input);
  out += R"(,"note_review":)";
  if (note_review) {
    append_note_review(out, *note_review);
  } else {
    out += "null";
  }
  out += '}';
  if (out.size() > kCarryMaxBytes) return std::nullopt;
  return out;
}

bool ConversationContext::restore_history(std::string_view text) {
  if (text.size() > kCarryMaxBytes) return false;
  const auto value = json::StrictJsonValue::parse(text);
  std::optional<ConversationCarry> carry = value ? read_carry(value->value()) : std::nullopt;
  if (!carry) {
    // The older saved form: the history alone.
    auto bare = conversation::ConversationHistory::from_json(text);
    if (!bare) return false;
    *this = ConversationContext{};
    history = std::move(*bare);
    return true;
  }
  if (carry->version != 1) return false;
  if (!pending_fits(carry->rest.pending_action) || !pending_fits(carry->rest.pending_input)) {
    return false;
  }
  auto restored = conversation::ConversationHistory::from_json(carry->history);
  if (!restored) return false;
  carry->rest.history = std::move(*restored);
  *this = std::move(carry->rest);
  return true;
}

}  // namespace kova::brain_lane
