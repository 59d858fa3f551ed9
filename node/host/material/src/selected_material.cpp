#include "kova/node_material/selected_material.h"

#include <utility>

#include "kova/store/sqlite_store.h"

namespace kova::node_material {
namespace {

namespace km = contracts::knowledge_memory;

// The material read again after the brain: a read failure, or NotFound when
// its title or text is no longer the one the brain worked from.
std::expected<void, MaterialError> still_same(const store::SqliteStore& store,
                                              const SelectedMaterial& material,
                                              const core::SelectedNote& before) {
  auto after = brain_lane::selected_material_context(store, material);
  if (!after) return std::unexpected(after.error());
  if (after->title != before.title || after->body != before.body) {
    return std::unexpected(MaterialError::NotFound);
  }
  return {};
}

// The selected note as the store holds it, only at the selected version.
std::expected<km::NoteProjection, MaterialError> selected_note(
    const store::SqliteStore& store, const std::optional<SelectedMaterial>& material) {
  const auto* ref = material ? std::get_if<brain_lane::SelectedNoteRef>(&*material) : nullptr;
  if (ref == nullptr) return std::unexpected(MaterialError::NotFound);
  auto note = store.knowledge_note(ref->note_id);
  if (!note) return std::unexpected(MaterialError::Store);
  if (!*note || (*note)->version != ref->version) return std::unexpected(MaterialError::NotFound);
  return std::move(**note);
}

}  // namespace

std::expected<brain_lane::ConversationReply, MaterialError> answer_with_selected_material(
    const store::SqliteStore& store, const std::optional<SelectedMaterial>& material,
    const AnswerRequest& request) {
  if (!material) {
    return brain_lane::conversation_with_material(request.lane, store, request.text,
                                                  request.carried, nullptr, request.sink);
  }
  auto before = brain_lane::selected_material_context(store, *material);
  if (!before) return std::unexpected(before.error());
  brain_lane::ConversationReply reply = brain_lane::conversation_with_material(
      request.lane, store, request.text, request.carried, &*before, request.sink);
  if (std::holds_alternative<brain_lane::ConversationReply::Failed>(reply.v)) return reply;
  if (auto same = still_same(store, *material, *before); !same) {
    return std::unexpected(same.error());
  }
  return reply;
}

std::expected<brain_lane::ConversationReply, MaterialError> conversation_with_context(
    const store::SqliteStore& store, const AnswerRequest& request) {
  if (std::optional<std::string> line = brain_lane::profile_answer(request.text)) {
    return brain_lane::ConversationReply{brain_lane::ConversationReply::Answer{std::move(*line)}};
  }
  return answer_with_selected_material(store, request.carried.selected_material, request);
}

std::expected<MaterialPlan, PlanFailure> plan_with_selected_material(
    const store::SqliteStore& store, const std::optional<SelectedMaterial>& material,
    const PlanRequest& request) {
  std::optional<core::SelectedNote> before;
  if (material) {
    auto read = brain_lane::selected_material_context(store, *material);
    if (!read) return std::unexpected(read.error());
    before = std::move(*read);
  }
  auto proposal =
      brain_lane::contextual_request(request.lane, {.text = request.text,
                                                    .history = request.history,
                                                    .selected_note = before ? &*before : nullptr,
                                                    .pending_request = request.pending_request});
  if (!proposal) return std::unexpected(proposal.error());

  auto prepared = [&](km::NoteTitle title, km::MemoryText body,
                      std::optional<km::NoteProjection> note) {
    return MaterialPlan{PreparedNoteWrite{std::move(title), std::move(body), std::move(note),
                                          material, contracts::Uuid::new_v4(), request.now()}};
  };
  auto completed = [&]() -> std::expected<MaterialPlan, PlanFailure> {
    if (auto* command = std::get_if<core::PlannedCommand>(&proposal->v)) {
      if (auto* create = std::get_if<core::PlannedCommand::CreateNote>(&command->v)) {
        return prepared(std::move(create->title), std::move(create->body), std::nullopt);
      }
      return MaterialPlan{std::move(*command)};
    }
    if (auto* update = std::get_if<core::UpdateSelectedNote>(&proposal->v)) {
      auto note = selected_note(store, material);
      if (!note) return std::unexpected(note.error());
      return prepared(std::move(update->title), std::move(update->body), std::move(*note));
    }
    return MaterialPlan{ClarifyingQuestion{std::move(std::get<core::Ask>(proposal->v).answer)}};
  }();
  if (!completed) return completed;
  if (material) {
    if (auto same = still_same(store, *material, *before); !same) {
      return std::unexpected(same.error());
    }
  }
  return completed;
}

}  // namespace kova::node_material
