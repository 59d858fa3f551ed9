// dispatch_code and NativeCodeState (code_lane.h).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <variant>

#include "code_lane.h"
#include "kova/base/overloaded.h"
#include "kova/code/planning.h"
#include "kova/core/planning_context.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/workspace.h"
#include "kova/os/agent/registry.h"

namespace kova::node_host::coding_lane {
namespace {

namespace coding = contracts::coding;
using os::terminal::TerminalRegistry;

// One refusal stands for an unowned session, oversized input and a registry call that fails, so a
// caller of read or write cannot tell which it met.
constexpr JobError kCodeRefused = JobError::Refused;
constexpr DesktopFailure kCodeNoFolder{DesktopFailureKind::InvalidInput};
constexpr DesktopFailure kCodeNoStatus{DesktopFailureKind::StorageUnavailable};

// Reached when locking an ownership mutex throws. The process ends with the lock's name on stderr,
// so no caller goes on with a set it could not lock.
[[noreturn]] void code_lock_poisoned(const char* lock) {
  std::fputs(lock, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

const contracts::Uuid& code_intent_id(const coding::Intent& intent) {
  return std::visit([](const auto& formed) -> const contracts::Uuid& { return formed.intent_id; },
                    intent.v);
}

// The folder the intent works in; none for a close.
const coding::WorkspacePath* code_folder(const coding::Intent& intent) {
  // A kind without its own branch here must have a `repo` member or the visit does not compile.
  // The pointer refers into the intent, which must outlive it.
  return std::visit(base::Overloaded{
                        [](const coding::OpenTerminalIntent& i) -> const coding::WorkspacePath* {
                          return &i.root;
                        },
                        [](const coding::CloseTerminalIntent&) -> const coding::WorkspacePath* {
                          return nullptr;
                        },
                        [](const auto& i) -> const coding::WorkspacePath* { return &i.repo; },
                    },
                    intent.v);
}

// The planner's code context: the session or run the intent names.
core::CodeContext code_context(const coding::Intent& intent) {
  return std::visit(
      base::Overloaded{
          [](const coding::OpenTerminalIntent& i) {
            // The id is derived from the intent id and this label. NativeCodeState::dispatch
            // derives it again with the same label to know the session, so the two must change
            // together; the agent-run label is bound the same way.
            return core::CodeContext{kova::code::kTerminalSessionTag,
                                     host_effects::derived_id(i.intent_id, "terminal-session")};
          },
          [](const coding::CloseTerminalIntent& i) {
            return core::CodeContext{kova::code::kTerminalSessionTag, i.session_id.uuid()};
          },
          [](const coding::RunAgentIntent& i) {
            return core::CodeContext{kova::code::kAgentRunTag,
                                     host_effects::derived_id(i.intent_id, "agent-run")};
          },
          [](const auto&) {
            return core::CodeContext{kova::code::kNoAllocationTag, {}};
          },
      },
      intent.v);
}

bool is_directory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(path), error) && !error;
}

}  // namespace

CodeDispatchResult dispatch_code(store::SqliteStore& store, const coding::Intent& intent) {
  // Checked before the engine is used, so a missing folder ends here with no operation stored. A
  // close has no folder and skips the check, which lets a terminal be closed after its folder is
  // gone.
  if (const coding::WorkspacePath* folder = code_folder(intent);
      folder != nullptr && !is_directory(folder->str())) {
    return std::unexpected(kCodeNoFolder);
  }
  const contracts::Uuid& intent_id = code_intent_id(intent);
  return with_host_engine(store, [&](const engine::OperationEngine& engine) -> CodeDispatchResult {
    host_effects::PlanningContext context = host_effects::planning_context(
        intent_id, host_effects::canonical_host_now(), host_effects::NoBinding{});
    if (auto kept = keep_stored_time(engine, context); !kept) {
      return std::unexpected(DesktopFailure::from_engine(kept.error()));
    }

    auto plan = host_core::services().plan(contracts::Intent{intent},
                                           context.for_domain(code_context(intent)));
    if (!plan)
      return std::unexpected(DesktopFailure::from_engine(engine::EngineError::core(plan.error())));
    if (auto dispatched = engine.dispatch_plan(*plan, std::nullopt); !dispatched) {
      return std::unexpected(DesktopFailure::from_engine(dispatched.error()));
    }
    // The answer is read back by intent id. It comes in two layers: the outer one fails when the
    // read fails, the inner one is empty when no operation is found, which becomes
    // StorageUnavailable.
    auto status = engine.operation_status(engine::ByIntent{intent_id});
    if (!status) return std::unexpected(DesktopFailure::from_engine(status.error()));
    if (!*status) return std::unexpected(kCodeNoStatus);
    return std::move(**status);
  });
}

// ---------------------------------------------------------------- ownership

struct NativeCodeState::NativeCodeOwnership {
  using Id = contracts::Uuid;

  // Runs when the last NativeCodeState sharing this record goes. Each set is swapped out under its
  // own lock and worked through after the release, so no ownership mutex is held during a registry
  // call. Results are dropped, so one failed close does not keep the others from being tried.
  ~NativeCodeOwnership() {
    std::set<Id> sessions_left;
    std::set<Id> runs_left;
    {
      const std::lock_guard lock(sessions_mutex);
      sessions_left.swap(sessions);
    }
    {
      const std::lock_guard lock(runs_mutex);
      runs_left.swap(runs);
    }
    for (const Id& id : sessions_left) (void)TerminalRegistry::global().close(id.bytes());
    for (const Id& id : runs_left) (void)os::agent::AgentRunRegistry::global().stop(id);
  }

  // Runs f on the set with the mutex held. f must not call with_sessions again: the mutex is not
  // recursive. Locking is deferred into the try so that only a failed lock aborts; an exception
  // from f passes through.
  template <class F>
  auto with_sessions(F&& f) {
    std::unique_lock lock(sessions_mutex, std::defer_lock);
    try {
      lock.lock();
    } catch (const std::system_error&) {
      code_lock_poisoned("session ownership");
    }
    return f(sessions);
  }
  template <class F>
  auto with_runs(F&& f) {
    std::unique_lock lock(runs_mutex, std::defer_lock);
    try {
      lock.lock();
    } catch (const std::system_error&) {
      code_lock_poisoned("run ownership");
    }
    return f(runs);
  }

  std::mutex sessions_mutex;  // "session ownership"
  std::set<Id> sessions;      // guarded by sessions_mutex
  std::mutex runs_mutex;      // "run ownership"; never held with sessions_mutex
  std::set<Id> runs;          // guarded by runs_mutex
};

NativeCodeState::NativeCodeState() : owned_(std::make_shared<NativeCodeOwnership>()) {}

// A snapshot: the lock is gone by the time the caller sees the answer, so the session may be given
// up right after.
bool NativeCodeState::owns_session(const contracts::TerminalSessionId& session) const {
  return owned_->with_sessions(
      [&](const std::set<contracts::Uuid>& sessions) { return sessions.contains(session.uuid()); });
}

CodeResult<os::terminal::TerminalOutput> NativeCodeState::read(
    const contracts::TerminalSessionId& session, std::uint64_t cursor) const {
  if (!owns_session(session)) return std::unexpected(kCodeRefused);
  auto output = TerminalRegistry::global().read_output(session.uuid().bytes(), cursor);
  if (!output) return std::unexpected(kCodeRefused);
  return std::move(*output);
}

CodeResult<void> NativeCodeState::write(const contracts::TerminalSessionId& session,
                                        std::string_view input) const {
  // The limit itself is allowed: 65,536 bytes pass and 65,537 are refused.
  if (!owns_session(session) || input.size() > kMaxTerminalInputBytes) {
    return std::unexpected(kCodeRefused);
  }
  if (TerminalRegistry::global().write(session.uuid().bytes(), input) !=
      os::terminal::TerminalWriteOutcome::Written) {
    return std::unexpected(kCodeRefused);
  }
  return {};
}

CodeResult<contracts::OperationStatusProjection> NativeCodeState::dispatch(
    store::SqliteStore& store, const coding::Intent& intent) const {
  // A close of a session this state does not own is turned away before dispatch_code, so it never
  // reaches the engine.
  if (const auto* close = std::get_if<coding::CloseTerminalIntent>(&intent.v);
      close != nullptr && !owns_session(close->session_id)) {
    return std::unexpected(kCodeRefused);
  }
  // Every branch below dispatches.
  CodeDispatchResult result = std::unexpected(kCodeNoStatus);
  if (const auto* open = std::get_if<coding::OpenTerminalIntent>(&intent.v)) {
    // Sessions the registry no longer knows leave the set first.
    owned_->with_sessions([](std::set<contracts::Uuid>& sessions) {
      // A read from cursor 0 serves as the test of whether the registry still knows the session.
      // It runs with sessions_mutex held.
      std::erase_if(sessions, [](const contracts::Uuid& id) {
        return !TerminalRegistry::global().read_output(id.bytes(), 0).has_value();
      });
    });
    const contracts::Uuid id = host_effects::derived_id(open->intent_id, "terminal-session");
    result = dispatch_code(store, intent);
    // The registry decides, not the result: a terminal that opened although the dispatch then
    // reported a failure is still owned, and so gets closed with the state.
    if (TerminalRegistry::global().read_output(id.bytes(), 0).has_value()) {
      owned_->with_sessions([&](std::set<contracts::Uuid>& sessions) { sessions.insert(id); });
    }
  } else if (const auto* run = std::get_if<coding::RunAgentIntent>(&intent.v)) {
    const contracts::Uuid id = host_effects::derived_id(run->intent_id, "agent-run");
    // Held for the length of the dispatch, whether it succeeds or fails. If dispatch_code throws,
    // the erase is skipped and the destructor asks the registry to stop the run.
    owned_->with_runs([&](std::set<contracts::Uuid>& runs) { runs.insert(id); });
    result = dispatch_code(store, intent);
    owned_->with_runs([&](std::set<contracts::Uuid>& runs) { runs.erase(id); });
  } else {
    result = dispatch_code(store, intent);
  }

  // A close that ended with the terminal no longer running gives it up.
  if (result) {
    const auto* ended = std::get_if<contracts::TerminalOperation>(&result->v);
    // The kind of intent is not asked: what counts is a succeeded receipt whose projection shows a
    // session no longer running. A session just opened is still running and stays owned.
    if (ended != nullptr && !result->invariant_error() &&
        ended->receipt.outcome == contracts::ReceiptOutcome::Succeeded && ended->projection) {
      if (const auto* code_projection = ended->projection->as<coding::Projection>()) {
        if (const auto* session =
                std::get_if<coding::TerminalSessionProjection>(&code_projection->v);
            session != nullptr && !session->running) {
          owned_->with_sessions([&](std::set<contracts::Uuid>& sessions) {
            sessions.erase(session->session_id.uuid());
          });
        }
      }
    }
  }
  // The failure is narrowed to a JobError here; a missing folder, InvalidInput from dispatch_code,
  // comes out as Refused.
  if (!result) return std::unexpected(workspace::job_error(result.error()));
  return std::move(*result);
}

}  // namespace kova::node_host::coding_lane
