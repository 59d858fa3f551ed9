// The terminal, worktree and agent requests of the system hand-off, on the
// process's terminal and agent run registries and git.
#pragma once

#include "kova/os/native/executor.h"

namespace kova::os::native::code_requests {

[[nodiscard]] NativeOutcome open_terminal(const contracts::Uuid& id,
                                          const coding::OpenTerminalEffect& effect);
[[nodiscard]] NativeOutcome close_terminal(const contracts::Uuid& id,
                                           const coding::CloseTerminalEffect& effect);
[[nodiscard]] NativeOutcome create_worktree(const contracts::Uuid& id,
                                            const coding::CreateWorktreeEffect& effect);
[[nodiscard]] NativeOutcome remove_worktree(const contracts::Uuid& id,
                                            const coding::RemoveWorktreeEffect& effect);
[[nodiscard]] NativeOutcome run_agent(const contracts::Uuid& id,
                                      const coding::RunAgentEffect& effect);
[[nodiscard]] NativeOutcome verify_agent(const contracts::Uuid& id,
                                         const coding::VerifyAgentEffect& effect);
[[nodiscard]] NativeOutcome accept_agent(const contracts::Uuid& id,
                                         const coding::AcceptAgentEffect& effect);

}  // namespace kova::os::native::code_requests
