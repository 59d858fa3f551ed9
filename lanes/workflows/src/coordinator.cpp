/*
 * Serializes work on workflow runs through one process-wide lock, remembers which waits were
 * persisted for each run, and picks the domain context for a step's intent. If an exception
 * destroys a Held, the broken flag is set and later lock() calls fail with Storage; nothing here
 * clears it. The memo has its own mutex, so it can be used with or without the coordinator lock.
 */
#include "kova/workflows/coordinator.h"

#include <atomic>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>

namespace kova::workflows::coordinator {
namespace {

namespace c = kova::contracts;

struct UuidHash {
  std::size_t operator()(const c::Uuid& id) const noexcept {
    std::size_t h = 0;
    // Unsigned overflow wraps by definition, so the hash is well defined for any id.
    for (const std::uint8_t b : id.bytes()) h = h * 131 + b;
    return h;
  }
};

struct MemoEntry {
  std::string kind;
  c::Timestamp wake_at;
};

// Created on first use and kept for the whole process.
std::mutex& coordinator_mutex() {
  // Never deleted, so code running during process exit can still lock it.
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

std::atomic<bool>& broken_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

struct Memo {
  std::mutex mutex;
  std::unordered_map<c::Uuid, MemoEntry, UuidHash> entries;
};

Memo& memo() {
  static Memo* const value = new Memo;
  return *value;
}

}  // namespace

Held::~Held() {
  // A holder left by an exception may have stopped halfway through a
  // change: nobody may build on what it left.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) mark_broken();
}

std::expected<Held, WorkflowFailure> lock() {
  if (broken()) return std::unexpected(WorkflowFailure::Storage);
  std::unique_lock<std::mutex> held(coordinator_mutex());
  // Checked again because the previous holder may have failed while this caller was waiting.
  if (broken()) return std::unexpected(WorkflowFailure::Storage);
  return Held(std::move(held), std::uncaught_exceptions());
}

void mark_broken() noexcept {
  broken_flag().store(true);
}

bool broken() noexcept {
  return broken_flag().load();
}

// Without a wake_at any stored time matches. False means only that the memo cannot confirm the
// waits, not that none are persisted.
bool waits_persisted(const c::Uuid& run_id, std::string_view kind,
                     std::optional<c::Timestamp> wake_at) noexcept {
  Memo& m = memo();
  const std::lock_guard held(m.mutex);
  const auto found = m.entries.find(run_id);
  if (found == m.entries.end() || found->second.kind != kind) return false;
  return !wake_at || found->second.wake_at == *wake_at;
}

void note_persisted_waits(const c::Uuid& run_id, std::string_view kind,
                          c::Timestamp wake_at) noexcept {
  Memo& m = memo();
  const std::lock_guard held(m.mutex);
  // Drops everything instead of choosing a victim; a lost entry merely makes waits_persisted
  // answer false.
  if (m.entries.size() > kMemoEmptiedAbove) m.entries.clear();
  m.entries.insert_or_assign(run_id, MemoEntry{std::string(kind), wake_at});
}

void note_cleared_waits(const c::Uuid& run_id) noexcept {
  Memo& m = memo();
  const std::lock_guard held(m.mutex);
  m.entries.erase(run_id);
}

std::size_t memo_size() noexcept {
  Memo& m = memo();
  const std::lock_guard held(m.mutex);
  return m.entries.size();
}

void forget_waits() noexcept {
  Memo& m = memo();
  const std::lock_guard held(m.mutex);
  m.entries.clear();
}

std::optional<core::DomainContext> domain_context_for(const c::Intent& step_intent,
                                                      const c::Uuid& step_intent_id,
                                                      c::Timestamp reference) {
  // The two creation kinds are tested before the domain because they need ids. A version 5 UUID is
  // derived from its inputs, so the same step always yields the same task or note id.
  const std::string kind = intent_kind(step_intent);
  if (kind == "dayTaskCreate") {
    return core::DomainContext{
        core::DayContext{.task_id = c::TaskId{c::Uuid::new_v5(step_intent_id, "workflow-task")},
                         .day_id = reference.utc_date()}};
  }
  if (kind == "knowledgeNoteCreate") {
    // The allocation's tag names the note creation, the first memory kind.
    return core::DomainContext{core::KnowledgeMemoryContext{
        .tag = 0, .id = c::Uuid::new_v5(step_intent_id, "workflow-note")}};
  }
  switch (step_intent.domain()) {
    case c::ContractDomain::Web:
      return core::DomainContext{c::ContractDomain::Web};
    case c::ContractDomain::Machine:
      if (kind.starts_with("automation")) return core::DomainContext{c::ContractDomain::Machine};
      return std::nullopt;
    case c::ContractDomain::Social:
      return core::DomainContext{c::ContractDomain::Social};
    default:
      return std::nullopt;
  }
}

}  // namespace kova::workflows::coordinator
