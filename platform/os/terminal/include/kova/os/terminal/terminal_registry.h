// Shell sessions on pseudo-terminals, polled by cursor.
//
//   auto& terminals = terminal::TerminalRegistry::global();
//   terminals.open(id, "/home/me/project", true);     // "/bin/zsh"
//   terminals.write(id, "ls\n");
//   auto out = terminals.read_output(id, cursor);     // cursor = out->next_cursor
//   terminals.close(id);
//
// Nothing here waits for the shell: reads return what is buffered, writes
// return once written, and close returns right after the kill (a waiter
// thread reaps the shell). At most four sessions, exited ones included until
// they are closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kova::os::terminal {

inline constexpr std::size_t kMaxSessions = 4;
inline constexpr unsigned short kTerminalRows = 30;
inline constexpr unsigned short kTerminalColumns = 120;
inline constexpr std::size_t kMaxReadBytes = 262'144;
inline constexpr std::size_t kMaxWriteBytes = 65'536;
// The shells, by the names the tool table maps to programs.
inline constexpr std::string_view kZshProgram = "/bin/zsh";
inline constexpr std::string_view kPowershellProgram = "powershell.exe";

using TerminalSessionId = std::array<std::uint8_t, 16>;

enum class TerminalOpenOutcome : std::uint8_t {
  NotADirectory = 0,
  AlreadyOpen = 1,
  LimitReached = 2,
  StartFailed = 3,
  SetupFailed = 4,
  Opened = 5,
};

enum class TerminalWriteOutcome : std::uint8_t {
  UnknownSession = 0,
  TooLarge = 1,
  NotWritable = 2,
  Written = 3,
};

struct TerminalCloseOutcome {
  enum class Kind : std::uint8_t { NotFound, StillRunning, Closed };
  Kind kind = Kind::NotFound;
  bool killed = false;  // Closed: the shell still ran when the close began
  friend bool operator==(const TerminalCloseOutcome&, const TerminalCloseOutcome&) = default;
};

struct TerminalOutput {
  std::string bytes;  // raw, not decoded
  std::optional<std::uint32_t> exit_code;
  std::uint64_t next_cursor = 0;
  bool truncated = false;  // output before the first held byte was lost
  bool exited = false;
};

class TerminalRegistry {
 public:
  TerminalRegistry();
  ~TerminalRegistry();
  TerminalRegistry(const TerminalRegistry&) = delete;
  TerminalRegistry& operator=(const TerminalRegistry&) = delete;

  // The process's registry, created on first use and never dropped.
  [[nodiscard]] static TerminalRegistry& global();

  // Starts "/bin/zsh" (with `zsh` set) or "powershell.exe" in `cwd` with
  // the daemon's environment, on a 30 x 120 terminal.
  [[nodiscard]] TerminalOpenOutcome open(const TerminalSessionId& id,
                                         const std::filesystem::path& cwd, bool zsh);
  // At most 262,144 bytes from `cursor`; nothing for an unknown id.
  [[nodiscard]] std::optional<TerminalOutput> read_output(const TerminalSessionId& id,
                                                          std::uint64_t cursor);
  // Writes and flushes at most 65,536 bytes to a running session.
  [[nodiscard]] TerminalWriteOutcome write(const TerminalSessionId& id, std::string_view bytes);
  [[nodiscard]] TerminalCloseOutcome close(const TerminalSessionId& id);

 private:
  struct Session;
  struct IdHash {
    std::size_t operator()(const TerminalSessionId& id) const noexcept;
  };

  std::mutex open_mutex_;   // held for a whole open; before table_mutex_
  std::mutex table_mutex_;
  std::unordered_map<TerminalSessionId, std::shared_ptr<Session>, IdHash> sessions_;  // table_mutex_
};

}  // namespace kova::os::terminal
