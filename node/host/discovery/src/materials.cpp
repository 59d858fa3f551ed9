#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"
#include "kova/node_discovery/discovery.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_discovery {

namespace km = contracts::knowledge_memory;
using json::JsonValue;

namespace {

constexpr std::size_t kMaterialsTitleMaxChars = 300;

void write_item(json::JsonWriter& writer, const Material& item) {
  writer.begin_object();
  writer.key("kind");
  if (const auto* file = std::get_if<FileMaterial>(&item)) {
    writer.string("file");
    writer.key("path");
    writer.string(file->path);
  } else {
    writer.string("application");
    writer.key("name");
    writer.string(std::get<ApplicationMaterial>(item).name);
  }
  writer.end_object();
}

std::string item_json(const Material& item) {
  std::string out;
  json::JsonWriter writer(out);
  write_item(writer, item);
  return out;
}

// {"kind": "file", "path": text} or {"kind": "application", "name": text},
// no other key.
std::optional<Material> read_item(const JsonValue& value) {
  if (value.kind() != JsonValue::Kind::Object || value.as_object().size() != 2) return std::nullopt;
  const JsonValue* kind = value.find("kind");
  if (kind == nullptr || kind->kind() != JsonValue::Kind::String) return std::nullopt;
  const auto text_of = [&](std::string_view key) -> const std::string* {
    const JsonValue* field = value.find(key);
    if (field == nullptr || field->kind() != JsonValue::Kind::String) return nullptr;
    return &field->as_string();
  };
  if (kind->as_string() == "file") {
    if (const std::string* path = text_of("path")) return Material{FileMaterial{*path}};
  } else if (kind->as_string() == "application") {
    if (const std::string* name = text_of("name")) return Material{ApplicationMaterial{*name}};
  }
  return std::nullopt;
}

// Drops every material whose JSON text is `wanted`.
void without_material(std::vector<Material>& items, std::string_view wanted) {
  std::erase_if(items, [&](const Material& item) { return item_json(item) == wanted; });
}

}  // namespace

std::string materials_record_json(std::span<const Material> items) {
  std::string out;
  json::JsonWriter writer(out);
  writer.begin_object();
  writer.key("version");
  writer.u64(1);
  writer.key("items");
  writer.begin_array();
  for (const Material& item : items) write_item(writer, item);
  writer.end_array();
  writer.end_object();
  return out;
}

std::string material_json(const Material& item) {
  std::string out;
  json::JsonWriter writer(out);
  write_item(writer, item);
  return out;
}

std::optional<MaterialsRecord> read_materials_record(std::string_view text) {
  auto parsed = json::StrictJsonValue::parse(text);
  if (!parsed) return std::nullopt;
  const JsonValue& value = parsed->value();
  const JsonValue* version = nullptr;
  const JsonValue* items = nullptr;
  if (value.kind() == JsonValue::Kind::Object) {
    if (value.as_object().size() != 2) return std::nullopt;
    version = value.find("version");
    items = value.find("items");
  } else if (value.kind() == JsonValue::Kind::Array && value.as_array().size() == 2) {
    version = &value.as_array()[0];
    items = &value.as_array()[1];
  }
  if (version == nullptr || items == nullptr || version->kind() != JsonValue::Kind::U64 ||
      items->kind() != JsonValue::Kind::Array) {
    return std::nullopt;
  }
  MaterialsRecord record{.version = version->as_u64(), .items = {}};
  for (const JsonValue& item : items->as_array()) {
    auto material = read_item(item);
    if (!material) return std::nullopt;
    record.items.push_back(std::move(*material));
  }
  return record;
}

contracts::Uuid materials_note_id(const contracts::Uuid& project_id) noexcept {
  return contracts::Uuid::new_v5(project_id, kMaterialsNoteName);
}

namespace read_document {

Result<std::vector<Material>> materials(const store::SqliteStore& store,
                                        const contracts::Uuid& project_id) {
  auto note = store.knowledge_note(materials_note_id(project_id));
  if (!note) return std::unexpected(Failure::StorageUnavailable);
  if (!*note) return std::vector<Material>{};
  auto record = read_materials_record((*note)->body.str());
  if (!record || record->version != 1 || record->items.size() > kMaxMaterials) {
    return std::unexpected(Failure::InvalidInput);
  }
  return std::move(record->items);
}

Result<contracts::OperationStatusProjection> attach(
    const store::SqliteStore& store, const ProjectRef& project, const Candidate& candidate,
    const contracts::Uuid& intent_id, contracts::Timestamp now, const NoteDispatch& dispatch) {
  Material material;
  if (const auto* application = std::get_if<ApplicationCandidate>(&candidate)) {
    material = ApplicationMaterial{application->name};
  } else if (const auto* entry = std::get_if<Entry>(&candidate)) {
    TRY(revalidate(store, *entry, false));
    material = FileMaterial{entry->path};
  } else {
    return std::unexpected(Failure::InvalidInput);
  }
  return write_material::write(store, project, material, intent_id, false, now, dispatch);
}

}  // namespace read_document

namespace write_material {

Result<contracts::OperationStatusProjection> write(const store::SqliteStore& store,
                                                   const ProjectRef& project,
                                                   const Material& material,
                                                   const contracts::Uuid& intent_id, bool remove,
                                                   contracts::Timestamp now,
                                                   const NoteDispatch& dispatch) {
  const contracts::Uuid note_id = materials_note_id(project.id);
  auto stored = store.knowledge_note(note_id);
  if (!stored) return std::unexpected(Failure::StorageUnavailable);
  std::vector<Material> items = TRY(read_document::materials(store, project.id));

  // Two items are the same when their JSON texts are.
  const std::string wanted = item_json(material);
  if (remove) {
    without_material(items, wanted);
  } else if (std::ranges::none_of(
                 items, [&](const Material& item) { return item_json(item) == wanted; })) {
    items.push_back(material);
  }
  if (items.size() > kMaxMaterials) return std::unexpected(Failure::InvalidInput);

  auto body = km::MemoryText::try_new(materials_record_json(items));
  std::string title_text(kMaterialsTitlePrefix);
  title_text += project.name;
  title_text.resize(base::utf8::first_chars(title_text, kMaterialsTitleMaxChars).size());
  auto title = km::NoteTitle::try_new(std::move(title_text));
  if (!body || !title) return std::unexpected(Failure::InvalidInput);

  const km::Intent intent =
      *stored ? km::Intent{km::UpdateNoteIntent{.intent_id = intent_id,
                                                .note_id = note_id,
                                                .expected_version = (*stored)->version,
                                                .title = std::move(*title),
                                                .body = std::move(*body)}}
              : km::Intent{km::CreateNoteIntent{
                    .intent_id = intent_id, .title = std::move(*title), .body = std::move(*body)}};
  return dispatch(intent, now, note_id);
}

}  // namespace write_material

}  // namespace kova::node_discovery
