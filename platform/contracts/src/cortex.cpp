/*
 * Decides whether a cortex snapshot is acceptable and derives a hash that stands for its content.
 * Snapshot::valid checks the version, the list sizes and the budget before it walks the lists,
 * using Source::valid and the helpers here for the parts; it stops at the first failure and gives
 * no reason. Snapshot::binding runs valid first, then hashes the JSON text, so a refused snapshot
 * gets no binding. Separately, a fixed table turns manifest errors into their code texts.
 */
#include "kova/contracts/cortex.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/contracts/json/cortex.h"

namespace kova::contracts::cortex {
namespace {

// Limits named in bytes are compared with size(), so a text with multi-byte characters reaches
// them with fewer characters.
constexpr std::size_t kKeyMaxBytes = 512;
constexpr std::uint32_t kWindowMaxTotal = 524288;
constexpr std::size_t kCodePathMaxBytes = 4096;

// List limits are inclusive: 256 entities pass and 257 fail.
constexpr std::size_t kMaxEntities = 256;
constexpr std::size_t kMaxRelations = 1024;
constexpr std::size_t kMaxEvents = 128;
constexpr std::size_t kMaxCandidates = 12;
constexpr std::size_t kMaxWorkChoices = 32;
constexpr std::size_t kMaxOmissions = 256;

constexpr std::uint32_t kMaxBudgetTokens = 2048;
constexpr std::size_t kProjectNameMaxBytes = 1024;
constexpr std::size_t kCandidateIdMaxBytes = 128;
constexpr std::size_t kMaxRequires = 32;
constexpr std::size_t kMaxAfter = 12;
constexpr std::size_t kGenerateQueryMaxBytes = 4000;

// Upper case is refused, so one digest has one spelling and can be compared as text. An empty text
// fails on its size.
bool is_lower_hex64(std::string_view text) noexcept {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Pairs the kinds: product needs work, observation needs context and code needs coding. In a
// mismatched pair get_if gives null and the answer is false.
bool authority_fits(const Origin& origin, const Authority& authority) noexcept {
  if (const auto* product = std::get_if<Origin::Product>(&origin.v)) {
    const auto* work = std::get_if<Authority::Work>(&authority.v);
    return product->reference.valid() && work != nullptr && work->revision >= 1;
  }
  if (std::holds_alternative<Origin::Observation>(origin.v)) {
    const auto* context = std::get_if<Authority::Context>(&authority.v);
    return context != nullptr && context->revision >= 1;
  }
  const auto& code = std::get<Origin::Code>(origin.v);
  const auto* coding = std::get_if<Authority::Coding>(&authority.v);
  // Lines count from 1 and the range includes both ends: 10 to 10 is one line, while 0 to 5 is
  // refused. The null test must stay ahead of the use of binding.
  return code.path.size() <= kCodePathMaxBytes && code.first_line >= 1 &&
         code.first_line <= code.last_line && coding != nullptr && !coding->binding.is_zero();
}

// Holds the chain 1 <= mandatory <= used <= max <= 2048. With max 1000 and mandatory 300, a used
// count of 700 passes and 200 fails.
bool budget_holds(const Budget& budget) noexcept {
  return budget.max_tokens >= 1 && budget.max_tokens <= kMaxBudgetTokens &&
         budget.mandatory_tokens >= 1 && budget.mandatory_tokens <= budget.used_tokens &&
         budget.used_tokens <= budget.max_tokens;
}

// The case numbers are positions in the action variant, so reordering its alternatives means
// changing this switch too.
bool action_holds(const CandidateAction& action) noexcept {
  switch (action.v.index()) {
    case 0:
      return !std::get<0>(action.v).intent.intent_id().is_nil();
    case 1: {
      const auto& workflow = std::get<1>(action.v);
      return !workflow.run_id.is_nil() && workflow.revision >= 1;
    }
    case 2: {
      const auto& coding = std::get<2>(action.v);
      return is_lower_hex64(coding.checkpoint_key) && coding.revision >= 1;
    }
    default:
      // Only the length is tested, so an empty query passes.
      return std::get<3>(action.v).query.size() <= kGenerateQueryMaxBytes;
  }
}

}  // namespace

bool Source::valid() const noexcept {
  if (key.empty() || key.size() > kKeyMaxBytes) return false;
  if (!is_lower_hex64(digest)) return false;
  // An empty window is refused: 5 to 5 fails, while 0 to 100 of 100 passes. Through the chain the
  // limit on total also bounds start and end.
  if (window.start >= window.end || window.end > window.total || window.total > kWindowMaxTotal) {
    return false;
  }
  // Equal times are refused. The current time plays no part, so a source that has already expired
  // can still be valid here.
  if (!(observed_at < expires_at)) return false;
  return authority_fits(origin, authority);
}

bool Snapshot::valid() const {
  // 1. The form and the work item.
  if (version != kSnapshotVersion || !work.valid()) return false;
  // 2. The counts.
  if (entities.size() > kMaxEntities || relations.size() > kMaxRelations ||
      events.size() > kMaxEvents || candidates.size() > kMaxCandidates ||
      work_choices.size() > kMaxWorkChoices || omissions.size() > kMaxOmissions) {
    return false;
  }
  // 3. The budget.
  if (!budget_holds(budget)) return false;
  // 4. Entities.
  std::set<std::string_view> keys;
  for (const Entity& entity : entities) {
    if (!entity.source.valid() || entity.token_count < 1) return false;
    // The set holds views into the entities' own strings, which stay in place during this call. A
    // second entity with the same key ends the check.
    if (!keys.insert(entity.source.key).second) return false;
  }
  // 5. Events: this work item's log, in order, no newer than the snapshot.
  std::uint64_t last_sequence = 0;
  for (const work::Event& event : events) {
    // The sequence must rise strictly but may have gaps. In a snapshot at sequence 8, events 3, 7,
    // 8 pass, while 3, 3 or a 9 fail. Since last_sequence starts at 0, an event numbered 0 is
    // refused.
    if (!event.valid() || event.work_id != work.id || event.work_revision > work.revision ||
        event.sequence > sequence || event.sequence <= last_sequence) {
      return false;
    }
    last_sequence = event.sequence;
  }
  // 6. Relations between existing entities.
  for (const Relation& relation : relations) {
    // Positions count from 0, so with no entities any relation fails.
    if (relation.from >= entities.size() || relation.to >= entities.size()) return false;
  }
  // 7. Work choices.
  std::set<Uuid> choice_ids;
  for (const WorkChoice& choice : work_choices) {
    if (!choice.work.valid()) return false;
    // A project name is given exactly when the goal has a project; one without the other is
    // refused.
    if (choice.project_name.has_value() != choice.work.goal.project.has_value()) return false;
    if (choice.project_name && choice.project_name->size() > kProjectNameMaxBytes) return false;
    if (!choice_ids.insert(choice.work.id.uuid()).second) return false;
  }
  // 8. Candidates, each in turn; one follows only earlier ones.
  std::set<std::string_view> ids;
  for (std::size_t position = 0; position < candidates.size(); ++position) {
    const Candidate& candidate = candidates[position];
    if (!action_holds(candidate.action)) return false;
    if (candidate.id.empty() || candidate.id.size() > kCandidateIdMaxBytes) return false;
    if (candidate.requires_.size() > kMaxRequires) return false;
    for (const std::uint16_t entity : candidate.requires_) {
      if (entity >= entities.size()) return false;
    }
    if (candidate.after.size() > kMaxAfter) return false;
    for (const std::uint16_t earlier : candidate.after) {
      // Candidate 0 can follow nothing and candidate 2 may name 0 and 1. As links point backwards
      // only, the order can't contain a cycle.
      if (earlier >= position) return false;
    }
    if (!ids.insert(candidate.id).second) return false;
  }
  return true;
}

// Returns the SHA-256 of the JSON text as 64 hex digits. A changed JSON key therefore changes the
// binding of an otherwise equal snapshot.
std::optional<std::string> Snapshot::binding() const {
  if (!valid()) return std::nullopt;
  const std::string text = json::to_json(*this);
  // The limit applies to the JSON text with its keys and escapes, so it can be reached although
  // the list limits hold.
  if (text.size() > kBindingMaxBytes) return std::nullopt;
  return base::hex_encode(base::sha256(text));
}

}  // namespace kova::contracts::cortex

namespace kova::contracts::bundle {

// The error's number is the position in the table, with no range check, so a new error needs its
// text at the same position and a larger array size.
std::string_view code_text(ManifestError error) noexcept {
  static constexpr std::array<std::string_view, 9> kTexts = {
      "model.manifest.schema_unsupported",    "model.manifest.model_id_invalid",
      "model.manifest.artifact_size_invalid", "model.manifest.key_epoch_invalid",
      "model.manifest.compatibility_invalid", "model.manifest.hex_invalid",
      "model.manifest.input_too_large",       "model.manifest.input_unavailable",
      "model.manifest.encoding_invalid"};
  return kTexts[static_cast<std::size_t>(error)];
}

}  // namespace kova::contracts::bundle
