#include "kova/os/terminal/terminal_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "kova/os/process.h"
#include "kova/os/process/owned_process.h"
#include "kova/os/process/workers.h"

namespace kova::os::terminal {

struct TerminalRegistry::Session {
  std::shared_ptr<process::TerminalStatus> status;
  std::shared_ptr<process::TerminalOutputBuffer> output;
  std::shared_ptr<process::TerminalWriter> writer;  // none after a failed set-up
  std::mutex kill_mutex;
  pid_t pid = -1;  // the shell, leader of its session and group

  [[nodiscard]] bool closing_or_exited() const {
    return status->closing.load(std::memory_order_acquire) ||
           status->exited.load(std::memory_order_acquire);
  }
  [[nodiscard]] bool kill() {
    const std::lock_guard lock(kill_mutex);
    return process::kill_process_group(pid).has_value();
  }
};

std::size_t TerminalRegistry::IdHash::operator()(const TerminalSessionId& id) const noexcept {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, id.data(), sizeof low);
  std::memcpy(&high, id.data() + sizeof low, sizeof high);
  return std::hash<std::uint64_t>{}(low ^ (high * 0x9E3779B97F4A7C15ULL));
}

TerminalRegistry::TerminalRegistry() = default;
TerminalRegistry::~TerminalRegistry() = default;

TerminalRegistry& TerminalRegistry::global() {
  static auto* registry = new TerminalRegistry();
  return *registry;
}

TerminalOpenOutcome TerminalRegistry::open(const TerminalSessionId& id,
                                           const std::filesystem::path& cwd, bool zsh) {
  struct stat info {};
  if (::stat(cwd.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return TerminalOpenOutcome::NotADirectory;
  }
  const std::lock_guard open_lock(open_mutex_);
  {
    const std::lock_guard table_lock(table_mutex_);
    if (sessions_.contains(id)) return TerminalOpenOutcome::AlreadyOpen;
    if (sessions_.size() >= kMaxSessions) return TerminalOpenOutcome::LimitReached;
  }
  const std::string shell = tool_program(zsh ? kZshProgram : kPowershellProgram);
  auto started = process::OwnedProcess::spawn_on_terminal(
      {.argv = {shell}, .working_directory = cwd.string()}, kTerminalRows, kTerminalColumns);
  if (!started) return TerminalOpenOutcome::StartFailed;

  auto session = std::make_shared<Session>();
  session->status = std::make_shared<process::TerminalStatus>();
  session->output = std::make_shared<process::TerminalOutputBuffer>();
  session->pid = started->process.pid();
  auto master = std::make_shared<UniqueFd>(std::move(started->master));
  auto child = std::make_shared<process::OwnedProcess>(std::move(started->process));

  // A failed set-up gives the session up: kept (without a writer) only
  // when its shell could not be killed, so that a close can try again.
  const auto setup_failed = [&] {
    session->status->closing.store(true, std::memory_order_release);
    if (!session->status->exited.load(std::memory_order_acquire) && !session->kill() &&
        !session->status->exited.load(std::memory_order_acquire)) {
      const std::lock_guard table_lock(table_mutex_);
      sessions_.emplace(id, session);
    }
    return TerminalOpenOutcome::SetupFailed;
  };

  auto writer = std::make_shared<process::TerminalWriter>();
  writer->input = UniqueFd(::fcntl(master->get(), F_DUPFD_CLOEXEC, 0));
  if (!writer->input.valid()) return setup_failed();
  auto reader_fd = std::make_shared<UniqueFd>(::fcntl(master->get(), F_DUPFD_CLOEXEC, 0));
  if (!reader_fd->valid()) return setup_failed();
  if (!process::try_start_detached("code-terminal-reader", [reader_fd, status = session->status,
                                                            writer, output = session->output] {
        process::terminal_reader(std::move(*reader_fd), status, writer, output);
      })) {
    return setup_failed();
  }
  if (!process::try_start_detached("code-terminal-waiter",
                                   [child, status = session->status, master] {
                                     process::terminal_waiter(std::move(*child), status, master);
                                   })) {
    return setup_failed();
  }
  session->writer = std::move(writer);
  const std::lock_guard table_lock(table_mutex_);
  sessions_.emplace(id, std::move(session));
  return TerminalOpenOutcome::Opened;
}

std::optional<TerminalOutput> TerminalRegistry::read_output(const TerminalSessionId& id,
                                                            std::uint64_t cursor) {
  std::shared_ptr<Session> session;
  {
    const std::lock_guard table_lock(table_mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return std::nullopt;
    session = found->second;
  }
  auto slice = session->output->read(cursor, kMaxReadBytes);
  TerminalOutput out{.bytes = std::move(slice.bytes),
                     .exit_code = std::nullopt,
                     .next_cursor = slice.next_cursor,
                     .truncated = slice.truncated,
                     .exited = session->status->exited.load(std::memory_order_acquire)};
  const std::lock_guard status_lock(session->status->mutex);
  out.exit_code = session->status->exit_code;
  return out;
}

TerminalWriteOutcome TerminalRegistry::write(const TerminalSessionId& id, std::string_view bytes) {
  if (bytes.size() > kMaxWriteBytes) return TerminalWriteOutcome::TooLarge;
  std::shared_ptr<Session> session;
  {
    const std::lock_guard table_lock(table_mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return TerminalWriteOutcome::UnknownSession;
    session = found->second;
  }
  if (session->closing_or_exited() || !session->writer) return TerminalWriteOutcome::NotWritable;
  const std::lock_guard writer_lock(session->writer->mutex);
  if (session->closing_or_exited() || !session->writer->input.valid()) {
    return TerminalWriteOutcome::NotWritable;
  }
  if (!write_all(session->writer->input.get(), bytes)) return TerminalWriteOutcome::NotWritable;
  return session->closing_or_exited() ? TerminalWriteOutcome::NotWritable
                                      : TerminalWriteOutcome::Written;
}

TerminalCloseOutcome TerminalRegistry::close(const TerminalSessionId& id) {
  using Kind = TerminalCloseOutcome::Kind;
  std::shared_ptr<Session> session;
  {
    const std::lock_guard table_lock(table_mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return {.kind = Kind::NotFound};
    session = found->second;
    if (session->status->closing.load(std::memory_order_acquire) &&
        !session->status->exited.load(std::memory_order_acquire)) {
      return {.kind = Kind::StillRunning};
    }
    session->status->closing.store(true, std::memory_order_release);
  }
  const bool running = !session->status->exited.load(std::memory_order_acquire);
  if (running && !session->kill() && !session->status->exited.load(std::memory_order_acquire)) {
    return {.kind = Kind::StillRunning};
  }
  {
    const std::lock_guard table_lock(table_mutex_);
    if (const auto found = sessions_.find(id);
        found != sessions_.end() && found->second == session) {
      sessions_.erase(found);
    }
  }
  return {.kind = Kind::Closed, .killed = running};
}

}  // namespace kova::os::terminal
