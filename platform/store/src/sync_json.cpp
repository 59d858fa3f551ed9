// JSON forms of the sync records: the change as it is stored and carried
// between devices, and the sync input an operation is admitted with.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/declare.h"
#include "kova/store/sync.h"

namespace store_sync = kova::store::sync;
namespace codec = kova::contracts::codec;

namespace kova::json {

template <>
struct Describe<store_sync::EntityKind> {
  static constexpr std::string_view name = "SyncEntityKind";
  static constexpr auto names =
      std::to_array<std::string_view>({"task", "note", "memory", "person", "mailDraft"});
};

template <>
struct Describe<store_sync::Entity> {
  static constexpr std::string_view name = "Entity";
  static constexpr auto fields = json::fields(req<&store_sync::Entity::kind>("kind"),
                                              req<&store_sync::Entity::id, codec::LenientUuid>("id"));
};

template <>
struct Describe<store_sync::Change> {
  static constexpr std::string_view name = "Change";
  static constexpr auto fields =
      json::fields(req<&store_sync::Change::change_id, codec::LenientUuid>("changeId"),
                   req<&store_sync::Change::entity>("entity"),
                   req<&store_sync::Change::author, codec::LenientUuid>("author"),
                   req<&store_sync::Change::bases, codec::List<codec::LenientUuid>>("bases"),
                   req<&store_sync::Change::schema>("schema"), req<&store_sync::Change::deleted>("deleted"),
                   req<&store_sync::Change::value>("value"));
};

template <>
struct Describe<store_sync::SyncInput> {
  static constexpr std::string_view name = "SyncInput";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&store_sync::SyncInput::v>(
      struct_variant<0>(
          "incoming", "Incoming", req<&store_sync::SyncInput::Incoming::change>("change"),
          req<&store_sync::SyncInput::Incoming::heads, codec::List<codec::LenientUuid>>("heads"),
          req<&store_sync::SyncInput::Incoming::selected>("selected")),
      struct_variant<1>(
          "local", "Local", req<&store_sync::SyncInput::Local::entity>("entity"),
          req<&store_sync::SyncInput::Local::heads, codec::List<codec::LenientUuid>>("heads"),
          req<&store_sync::SyncInput::Local::deleted>("deleted")));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(store_sync::EntityKind);
KOVA_JSON_DECLARE(store_sync::Entity);
KOVA_JSON_DECLARE(store_sync::Change);
KOVA_JSON_DECLARE(store_sync::SyncInput);

namespace kova::store::sync {

namespace {

constexpr std::array<std::string_view, kEntityKindCount> kKindNames = {"task", "note", "memory",
                                                                       "person", "mailDraft"};

// Every text a record holds must be UTF-8 for its JSON form to exist.
bool texts_are_utf8(const Change& change) {
  return base::utf8::is_valid(change.value);
}

}  // namespace

std::string_view kind_name(EntityKind kind) noexcept {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<EntityKind> kind_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<EntityKind>(i);
  }
  return std::nullopt;
}

std::string Entity::key() const {
  std::string out(kind_name(kind));
  out += ':';
  id.append_to(out);
  return out;
}

bool Entity::has_key(std::string_view text) const noexcept {
  const std::string_view name = kind_name(kind);
  return text.size() > name.size() && text.starts_with(name) && text[name.size()] == ':' &&
         Uuid::parse_canonical(text.substr(name.size() + 1)) == id;
}

Uuid local_change_id(const contracts::OperationId& operation_id) noexcept {
  return Uuid::new_v5(operation_id, "sync-change");
}

std::expected<std::string, sql::StoreFailure> write_change(const Change& change) {
  if (!texts_are_utf8(change)) return std::unexpected(sql::StoreFailure::InvalidInput);
  return json::to_json(change);
}

std::expected<Change, std::string> read_change(std::string_view text) {
  auto change = json::from_text<Change>(text);
  if (!change) return std::unexpected(change.error().text());
  return std::move(*change);
}

std::expected<std::string, sql::StoreFailure> write_sync_input(const SyncInput& input) {
  const bool utf8 = std::visit(
      [](const auto& v) {
        if constexpr (requires { v.selected; }) {
          return texts_are_utf8(v.change) && base::utf8::is_valid(v.selected);
        } else {
          return true;
        }
      },
      input.v);
  if (!utf8) return std::unexpected(sql::StoreFailure::InvalidInput);
  return json::to_json(input);
}

std::expected<SyncInput, std::string> read_sync_input(std::string_view text) {
  auto input = json::from_text<SyncInput>(text);
  if (!input) return std::unexpected(input.error().text());
  return std::move(*input);
}

}  // namespace kova::store::sync
