#include "kova/brain_lane/conversation_context.h"

#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"

namespace kova::brain_lane {

namespace {

using json::JsonValue;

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

// A member of `object` that must be a UUID text, or null when it may be.
bool read_uuid(const JsonValue& object, std::string_view key, bool nullable,
               std::optional<contracts::Uuid>& out) {
  const JsonValue* value = object.find(key);
  if (value == nullptr || value->is_null()) {
    out.reset();
    return nullable;
  }
  if (value->kind() != JsonValue::Kind::String) return false;
  out = contracts::Uuid::parse_canonical(value->as_string());
  return out.has_value();
}

bool read_text(const JsonValue& object, std::string_view key, std::optional<std::string>& out) {
  const JsonValue* value = object.find(key);
  if (value == nullptr || value->is_null()) {
    out.reset();
    return true;
  }
  if (value->kind() != JsonValue::Kind::String) return false;
  out = value->as_string();
  return true;
}

std::optional<SelectedMaterial> read_material(const JsonValue& value, bool& ok) {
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
    if (!read_uuid(body, "note_id", false, id)) return std::nullopt;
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
    if (!read_uuid(body, "episode_id", false, episode) ||
        !read_uuid(body, "operation_id", false, operation)) {
      return std::nullopt;
    }
    ok = true;
    return SelectedEpisodeRef{*episode, *operation};
  }
  return std::nullopt;
}

std::optional<NoteReview> read_review(const JsonValue& value, bool& ok) {
  ok = false;
  if (value.is_null()) {
    ok = true;
    return std::nullopt;
  }
  if (value.kind() != JsonValue::Kind::Object) return std::nullopt;
  NoteReview review;
  std::optional<contracts::Uuid> intent;
  std::optional<std::string> at;
  std::optional<std::string> title;
  std::optional<std::string> body;
  if (!read_uuid(value, "intent_id", false, intent) || !read_text(value, "at", at) || !at ||
      !read_text(value, "title", title) || !title || !read_text(value, "body", body) || !body ||
      !read_text(value, "original", review.original) ||
      !read_text(value, "source", review.source) ||
      !read_text(value, "editor_draft", review.editor_draft)) {
    return std::nullopt;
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
  const std::pair<std::string_view, const std::optional<std::string>*> optional[] = {
      {"original", &review.original},
      {"source", &review.source},
      {"editor_draft", &review.editor_draft}};
  for (const auto& [key, text] : optional) {
    if (!*text) continue;
    out += ',';
    json::append_string(out, key);
    out += ':';
    json::append_string(out, **text);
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
  if (!selected_material) {
    out += "null";
  } else if (const auto* note = std::get_if<SelectedNoteRef>(&*selected_material)) {
    out += R"({"Note":{"note_id":)";
    append_uuid(out, note->note_id);
    out += R"(,"version":)" + std::to_string(note->version) + "}}";
  } else {
    const auto& episode = std::get<SelectedEpisodeRef>(*selected_material);
    out += R"({"Episode":{"episode_id":)";
    append_uuid(out, episode.episode_id);
    out += R"(,"operation_id":)";
    append_uuid(out, episode.operation_id);
    out += "}}";
  }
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
  const auto value = json::parse_json(text);
  if (!value || value->kind() != JsonValue::Kind::Object) {
    // The older saved form: the history alone.
    auto bare = conversation::ConversationHistory::from_json(text);
    if (!bare) return false;
    *this = ConversationContext{};
    history = std::move(*bare);
    return true;
  }
  const JsonValue* version = value->find("version");
  if (version == nullptr || version->kind() != JsonValue::Kind::U64 || version->as_u64() != 1) {
    return false;
  }
  ConversationContext next;
  if (!read_text(*value, "pending_action", next.pending_action) ||
      !read_text(*value, "pending_input", next.pending_input) ||
      !pending_fits(next.pending_action) || !pending_fits(next.pending_input)) {
    return false;
  }
  const JsonValue* history_text = value->find("history");
  if (history_text == nullptr || history_text->kind() != JsonValue::Kind::String) return false;
  auto restored = conversation::ConversationHistory::from_json(history_text->as_string());
  if (!restored) return false;
  next.history = std::move(*restored);
  if (!read_uuid(*value, "active_work", true, next.active_work) ||
      !read_uuid(*value, "operation", true, next.operation)) {
    return false;
  }
  bool ok = false;
  static const JsonValue kNull;
  const JsonValue* material = value->find("selected_material");
  next.selected_material = read_material(material != nullptr ? *material : kNull, ok);
  if (!ok) return false;
  const JsonValue* review = value->find("note_review");
  next.note_review = read_review(review != nullptr ? *review : kNull, ok);
  if (!ok) return false;
  *this = std::move(next);
  return true;
}

}  // namespace kova::brain_lane
