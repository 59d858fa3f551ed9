// The brain's llama-server child: start, readiness, guard file, stop, and the
// clean-up of servers an earlier run left behind.
#include "kova/llama/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <thread>

#include "kova/base/hex.h"
#include "kova/base/random.h"
#include "kova/base/utf8.h"
#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "kova/json/writer.h"
#include "kova/os/file.h"
#include "kova/os/process.h"
#include "kova/os/process/owned_process.h"

// Runs a local llama-server as a child process and cleans up after runs that did not stop theirs.
// start checks the files, draws a key, picks a port, spawns the server and polls /health until it
// answers 200; only then may a guard file with the pid and model path be written. stop kills the
// child and then removes the guard if it still names that pid. For leftovers, reap_stale_server
// follows a guard file, and reap_orphaned_servers searches the process list without one. Both go
// through the ps and kill tools.
extern char** environ;

namespace kova::llama {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kProbeTimeout{5000};
constexpr milliseconds kReadinessPause{100};
constexpr std::size_t kToolOutputLimit = 16 * 1024 * 1024;

// A key of 64 lower-case hexadecimal digits from 32 entropy bytes; none
// when the entropy source fails.
std::optional<std::string> draw_server_key() {
  std::array<std::uint8_t, 32> bytes{};
  if (!base::try_fill_random(bytes)) return std::nullopt;
  std::string key = base::hex_encode(bytes);
  bytes.fill(0);
  return key;
}

// Runs a tool from the table with its output captured; none when it cannot
// run. The exit status comes with the output.
struct ToolRun {
  // The raw wait status, not an exit code; succeeded takes it apart.
  int status = 0;
  std::string output;
};

// Reads the output to its end before waiting. Waiting first could hang, since a child that fills
// the pipe blocks until someone reads it.
std::optional<ToolRun> run_tool(std::vector<std::string> argv) {
  auto child = os::process::OwnedProcess::spawn(
      {.argv = os::tool_command(std::move(argv)), .pipe_out = true});
  if (!child) return std::nullopt;
  const os::UniqueFd out = child->take_stdout();
  ToolRun run;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t got = ::read(out.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Past the limit the output is still read but dropped, so the child can finish writing. The
    // size is tested before the append, so the result may exceed the limit by up to 4095 bytes.
    if (run.output.size() < kToolOutputLimit)
      run.output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  auto status = child->wait();
  if (!status) return std::nullopt;
  run.status = *status;
  return run;
}

bool succeeded(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Without a signal option, kill sends SIGTERM. The outcome is ignored, so callers learn that a
// signal was attempted, not that the process ended.
void signal_with_kill_tool(std::uint32_t pid) {
  (void)run_tool({"kill", std::to_string(pid)});
}

std::string_view trim_blank(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text must be a decimal number that fits: "812" gives 812, while "812x", "-1",
// "4294967296" and an empty text give none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Writes the guard through its ".tmp" companion; false when it could not.
bool write_guard(const std::filesystem::path& guard_path, const ServerGuard& guard) {
  std::error_code error;
  if (guard_path.has_parent_path()) {
    std::filesystem::create_directories(guard_path.parent_path(), error);
    if (error) return false;
  }
  std::filesystem::path temporary = guard_path;
  // `+=` appends to the file name itself, so "run/guard" becomes "run/guard.tmp" in the same
  // directory; `/=` would make a path below it.
  temporary += ".tmp";
  return os::replace_file_through(guard_path, temporary, server_guard_json(guard),
                                  os::TemporaryCreate::Truncate)
      .has_value();
}

}  // namespace

BrainClock BrainClock::system() {
  // The steady clock does not jump when the system time is set, so a start deadline keeps its
  // length.
  return {.now = [] { return std::chrono::steady_clock::now(); },
          .sleep = [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); }};
}

// Accepts exactly one "pid" and one "modelPath", in either order, with nothing after the object.
// The pid read here may later be signalled, so a doubtful record gives none instead of a partial
// guard.
std::optional<ServerGuard> parse_server_guard(std::string_view text) {
  json::TextReader reader(text);
  auto value = json::BufferedValue::read(reader);
  if (!value || !reader.finish() || value->kind != json::BufferedValue::Kind::Map) {
    return std::nullopt;
  }
  std::optional<std::uint32_t> pid;
  std::optional<std::string> model_path;
  for (const auto& [key, member] : value->map) {
    if (key.kind != json::BufferedValue::Kind::String) return std::nullopt;
    // The `!pid` test makes a second "pid" fall through to the refusal below, as do unknown keys,
    // wrong types and a pid above 4294967295.
    if (key.text == "pid" && !pid && member.kind == json::BufferedValue::Kind::U64 &&
        member.u64 <= UINT32_MAX) {
      pid = static_cast<std::uint32_t>(member.u64);
    } else if (key.text == "modelPath" && !model_path &&
               member.kind == json::BufferedValue::Kind::String) {
      model_path = member.text;
    } else {
      return std::nullopt;
    }
  }
  if (!pid || !model_path) return std::nullopt;
  return ServerGuard{*pid, std::move(*model_path)};
}

std::string server_guard_json(const ServerGuard& guard) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("pid");
  w.u64(guard.pid);
  w.key("modelPath");
  w.string(guard.model_path);
  w.end_object();
  return out;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one. The
// socket closes on return, leaving the port for the server to bind.
std::optional<std::uint16_t> pick_loopback_port() {
  const os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  return ntohs(address.sin_port);
}

// Copies this process's environment with the key set. An inherited LLAMA_API_KEY is dropped first,
// as two entries of one name would leave open which one the server sees. The "=" in the prefix
// keeps longer names such as LLAMA_API_KEY_FILE.
std::vector<std::string> environment_with_key(std::string_view key) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("LLAMA_API_KEY=")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("LLAMA_API_KEY=" + std::string(key));
  return environment;
}

// Returns only a server that has answered its health check. Until then each early return drops
// `child`, so a failed, cancelled or late start leaves no process running.
std::expected<LlamaServerProcess, BrainError> LlamaServerProcess::start(
    const BrainBundleConfig& config, const std::optional<std::filesystem::path>& guard_path,
    CancelFlag cancel, const BrainClock& clock) {
  const auto unavailable = std::unexpected(BrainError::Unavailable);
  auto model = config.model_path();
  if (!model) return std::unexpected(model.error());
  auto projector = config.mmproj_path();
  if (!projector) return std::unexpected(projector.error());
  const std::filesystem::path executable = server_executable(config.bundle_folder);
  if (!regular_file_at(executable)) return unavailable;

  std::optional<std::string> drawn = draw_server_key();
  if (!drawn) return unavailable;
  std::string key = *std::move(drawn);
  const std::string model_text = base::utf8::to_valid(model->native());
  std::vector<std::string> argv = {executable.string(),
                                   "--model",
                                   model_text,
                                   "--host",
                                   "127.0.0.1",
                                   "--ctx-size",
                                   std::to_string(config.context_size),
                                   "--threads",
                                   std::to_string(config.threads),
                                   "--batch-size",
                                   std::to_string(config.batch_size),
                                   "--parallel",
                                   "1",
                                   "--jinja",
                                   "--no-context-shift",
                                   "--no-webui"};
  if (config.vision && config.projector_switch && *projector) {
    argv.push_back("--mmproj");
    argv.push_back(base::utf8::to_valid((*projector)->native()));
  }
  const std::optional<std::uint16_t> port = pick_loopback_port();
  if (!port) return unavailable;
  argv.push_back("--port");
  argv.push_back(std::to_string(*port));

  // The server starts nothing of its own: once it has been reaped, dropping
  // it sends no signal.
  auto spawned = os::process::OwnedProcess::spawn({.argv = std::move(argv),
                                                   .environment = environment_with_key(key),
                                                   .spare_group_once_reaped = true});
  if (!spawned) return unavailable;
  auto child = std::make_unique<os::process::OwnedProcess>(std::move(*spawned));
  LoopbackEndpoint endpoint{.port = *port,
                            .key = std::move(key),
                            .cancel = cancel,
                            .request_timeout = config.request_timeout};
  // Reads `child` by reference, so it may only be called before the child is moved into the server
  // object. A failed status query counts as an exit.
  const auto exited = [&child]() {
    auto status = child->try_wait();
    return !status || status->has_value();
  };
  // Dropping `child` kills and reaps it.
  const auto deadline = clock.now() + config.start_deadline;
  for (;;) {
    if (is_set(cancel)) return unavailable;
    if (exited()) return unavailable;
    const auto probe = read_response(endpoint, "GET", "/health", std::nullopt, kProbeTimeout);
    if (probe && probe->status == 200) break;
    // Asked again after the probe, so a server that died meanwhile is reported as unavailable and
    // not as a timeout. The deadline comes last, which gives even a zero start_deadline one probe.
    if (exited()) return unavailable;
    if (clock.now() >= deadline) return std::unexpected(BrainError::Timeout);
    clock.sleep(kReadinessPause);
  }
  LlamaServerProcess server(std::move(child), std::move(endpoint));
  if (guard_path) {
    const ServerGuard guard{static_cast<std::uint32_t>(server.pid()), model_text};
    // to_valid may have altered the path, and a guard with altered text would not name the real
    // model, so none is written then. A guard that cannot be written does not fail the start;
    // guard_path_ just stays empty and stop leaves the file alone.
    if (model->native() == model_text && write_guard(*guard_path, guard)) {
      server.guard_path_ = guard_path;
    }
  }
  return server;
}

LlamaServerProcess::LlamaServerProcess(std::unique_ptr<os::process::OwnedProcess> child,
                                       LoopbackEndpoint endpoint)
    : child_(std::move(child)), endpoint_(std::move(endpoint)) {}

LlamaServerProcess::LlamaServerProcess(LlamaServerProcess&& other) noexcept
    : child_(std::move(other.child_)),
      endpoint_(std::move(other.endpoint_)),
      guard_path_(std::move(other.guard_path_)) {
  // A moved-from optional still holds a value, so it has to be cleared by hand to leave `other`
  // without a guard path.
  other.guard_path_.reset();
}

LlamaServerProcess& LlamaServerProcess::operator=(LlamaServerProcess&& other) noexcept {
  // Without this test a self-assignment would stop its own server. For another object, stop must
  // run before the members are replaced, while the old child and its guard path are still known.
  if (this != &other) {
    stop();
    child_ = std::move(other.child_);
    endpoint_ = std::move(other.endpoint_);
    guard_path_ = std::move(other.guard_path_);
    other.guard_path_.reset();
  }
  return *this;
}

LlamaServerProcess::~LlamaServerProcess() {
  stop();
}

pid_t LlamaServerProcess::pid() const noexcept {
  return child_ ? child_->pid() : -1;
}

// False once the child has exited, after stop or a move, and when its status cannot be read.
bool LlamaServerProcess::running() {
  if (!child_) return false;
  auto status = child_->try_wait();
  return status && !status->has_value();
}

// Does nothing without a child, so repeated calls and the destructor after an explicit stop are
// harmless. The pid is taken before the reset because the guard comparison needs it afterwards.
void LlamaServerProcess::stop() noexcept {
  if (!child_) return;
  const auto pid = static_cast<std::uint32_t>(child_->pid());
  child_.reset();  // SIGKILL, then a wait repeated while interrupted
  if (guard_path_) {
    auto text = os::read_file_limited(*guard_path_, 1 << 20);
    if (text) {
      const std::optional<ServerGuard> guard = parse_server_guard(*text);
      // The file may by now hold the record of another server, so it is removed only if it still
      // names the pid just stopped.
      if (guard && guard->pid == pid) (void)os::remove_if_exists(*guard_path_);
    }
    guard_path_.reset();
  }
}

// Returns true when a signal was attempted for the process the guard names. A missing file leaves
// `text` empty and ends in false with nothing to remove; read errors other than a missing or
// oversized file leave the guard untouched.
bool reap_stale_server(const std::filesystem::path& guard_path) {
  std::string text;
  bool over_long = false;
  if (auto read = os::read_file_limited(guard_path, 1 << 20)) {
    text = std::move(*read);
  } else if (read.error().code == EFBIG) {
    over_long = true;  // no guard record is that long
  } else if (read.error().code != ENOENT) {
    return false;
  }
  const std::optional<ServerGuard> guard = over_long ? std::nullopt : parse_server_guard(text);
  if (!guard) {
    if (over_long || !text.empty()) (void)os::remove_if_exists(guard_path);
    return false;
  }
  const std::optional<ToolRun> listed =
      run_tool({"ps", "-p", std::to_string(guard->pid), "-o", "command="});
  if (!listed || !succeeded(listed->status)) return false;
  // trim_blank returns a view into a temporary string, so the result is copied before that
  // temporary ends with this statement.
  const std::string command(trim_blank(base::utf8::to_valid(listed->output)));
  bool signalled = false;
  // The system may have given the pid to an unrelated process since the guard was written. Only a
  // command line with both the program name and the recorded model path is signalled; the guard is
  // removed in either case.
  if (command.find("llama-server") != std::string::npos &&
      command.find(guard->model_path) != std::string::npos) {
    signal_with_kill_tool(guard->pid);
    signalled = true;
  }
  (void)os::remove_if_exists(guard_path);
  return signalled;
}

// Finds servers of this bundle whose parent is pid 1, meaning the process that started them is
// gone. Returns how many of them were signalled.
std::size_t reap_orphaned_servers(const std::filesystem::path& bundle_folder) {
  const std::string expected = base::utf8::to_valid(server_executable(bundle_folder).native());
  const std::optional<ToolRun> listed = run_tool({"ps", "-axo", "pid=,ppid=,command="});
  if (!listed) return 0;
  // Must stay alive for the whole loop, as `rest`, `line` and the fields are views into it.
  const std::string output = base::utf8::to_valid(listed->output);
  std::size_t signalled = 0;
  std::string_view rest = output;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // Skips leading blanks, cuts the next word off `line` and returns it. On "  812     1
  // /b/llama-server --model m" two calls give "812" and "1" and leave the command with its leading
  // space.
  const auto next_field = [&blank](std::string_view& line) {
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    std::size_t n = 0;
    while (n < line.size() && !blank(line[n])) ++n;
    const std::string_view field = line.substr(0, n);
    line.remove_prefix(n);
    return field;
  };
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line feed gives npos; the rest is then consumed whole, so the loop
    // ends.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::optional<std::uint32_t> pid = parse_u32(next_field(line));
    const std::optional<std::uint32_t> parent = parse_u32(next_field(line));
    if (!pid || !parent || *parent != 1) continue;
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (!line.starts_with(expected)) continue;
    const std::string_view after = line.substr(expected.size());
    // The path must end where the match ends: with "/b/llama-server" expected, "/b/llama-server
    // --port 1" counts but "/b/llama-server-old" does not.
    if (!after.empty() && after.front() != ' ') continue;
    signal_with_kill_tool(*pid);
    ++signalled;
  }
  return signalled;
}

}  // namespace kova::llama
