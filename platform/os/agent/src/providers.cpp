#include "kova/os/agent/providers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "kova/base/ascii.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/os/agent/owned.h"
#include "kova/os/process.h"

namespace kova::os::agent {
namespace {

constexpr std::chrono::seconds kStatusLimit{5};
constexpr std::chrono::milliseconds kStatusPoll{50};
constexpr unsigned short kLoginRows = 30;
constexpr unsigned short kLoginColumns = 120;

std::span<const std::string_view> candidates(CodeAgentProvider provider) {
  static constexpr std::string_view kCodex[] = {
      "codex", "/Applications/ChatGPT.app/Contents/Resources/codex"};
  static constexpr std::string_view kClaude[] = {"claude", "/opt/homebrew/bin/claude",
                                                 "/usr/local/bin/claude"};
  static constexpr std::string_view kOpenCode[] = {"opencode"};
  switch (provider) {
    case CodeAgentProvider::Codex:
      return kCodex;
    case CodeAgentProvider::ClaudeCode:
      return kClaude;
    case CodeAgentProvider::OpenCode:
      return kOpenCode;
    case CodeAgentProvider::KovaRuvov:
      break;
  }
  return {};
}

std::vector<std::string> login_arguments(CodeAgentProvider provider) {
  switch (provider) {
    case CodeAgentProvider::Codex:
      return {"login"};
    case CodeAgentProvider::ClaudeCode:
      return {"auth", "login", "--claudeai"};
    case CodeAgentProvider::OpenCode:
      return {"auth", "login", "-p", "opencode"};
    case CodeAgentProvider::KovaRuvov:
      break;
  }
  return {};
}

std::vector<std::string> status_arguments(CodeAgentProvider provider) {
  switch (provider) {
    case CodeAgentProvider::Codex:
      return {"login", "status"};
    case CodeAgentProvider::ClaudeCode:
      return {"auth", "status"};
    case CodeAgentProvider::OpenCode:
      return {"auth", "list"};
    case CodeAgentProvider::KovaRuvov:
      break;
  }
  return {};
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}


bool logged_in_by(CodeAgentProvider provider, std::string_view text) {
  switch (provider) {
    case CodeAgentProvider::Codex:
      return text.find("logged in") != std::string_view::npos &&
             text.find("not logged in") == std::string_view::npos;
    case CodeAgentProvider::ClaudeCode:
      return text.find("\"loggedin\": true") != std::string_view::npos;
    case CodeAgentProvider::OpenCode:
      return has_stored_credentials(text);
    case CodeAgentProvider::KovaRuvov:
      break;
  }
  return false;
}

enum class Drained : std::uint8_t { Failed, More, Ended };

// Reads what is there without blocking, keeping at most one byte over the
// limit (enough to know it was passed).
Drained drain(int fd, std::string& out) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN ? Drained::More : Drained::Failed;
    if (got == 0) return Drained::Ended;
    const std::size_t room =
        kStatusOutputMaxBytes + 1 - std::min(out.size(), kStatusOutputMaxBytes + 1);
    out.append(buffer, std::min(static_cast<std::size_t>(got), room));
  }
}

}  // namespace

std::optional<std::string> resolve_provider(CodeAgentProvider provider) {
  for (const std::string_view candidate : candidates(provider)) {
    const std::size_t slash = candidate.rfind('/');
    const std::string_view file =
        slash == std::string_view::npos ? candidate : candidate.substr(slash + 1);
    if (!file.empty() && file != "." && file != "..") {
      if (auto found = os::find_on_path(file)) return found;
    }
    if (candidate.starts_with('/') && is_regular_file(std::string(candidate))) {
      return std::string(candidate);
    }
  }
  return std::nullopt;
}

bool provider_login(CodeAgentProvider provider) {
  const auto program = resolve_provider(provider);
  if (!program) return false;
  std::vector<std::string> argv = {*program};
  for (std::string& arg : login_arguments(provider)) argv.push_back(std::move(arg));
  auto started = process::OwnedProcess::spawn_on_terminal({.argv = std::move(argv)}, kLoginRows,
                                                          kLoginColumns);
  if (!started) return false;
  auto login = std::make_shared<process::TerminalChild>(std::move(*started));
  // Without the thread nothing waits for it: dropping the handle ends and
  // reaps it.
  (void)process::try_start_detached("kova-agent-login", [login] {
    // The terminal's output is read and dropped until the program ends.
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(login->master.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
    }
    process::login_reaper(std::move(login->process));
    login->master.reset();
  });
  return true;
}

ProviderStatus provider_status(CodeAgentProvider provider) {
  if (provider == CodeAgentProvider::KovaRuvov) {
    return {.available = true, .logged_in = owned::configured()};
  }
  const auto program = resolve_provider(provider);
  if (!program) return {};
  std::vector<std::string> argv = {*program};
  for (std::string& arg : status_arguments(provider)) argv.push_back(std::move(arg));
  auto child = process::OwnedProcess::spawn({.argv = std::move(argv), .pipe_out = true});
  const ProviderStatus not_logged_in{.available = true, .logged_in = false};
  if (!child) return not_logged_in;
  UniqueFd out = child->take_stdout();
  if (!out.valid() || ::fcntl(out.get(), F_SETFL, O_NONBLOCK) != 0) return not_logged_in;
  // The output is read while the command runs, so a long answer cannot
  // hold it up on a full pipe, and to its end within the same 5 s.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kStatusLimit;
  bool exited = false;
  for (;;) {
    const Drained drained = drain(out.get(), text);
    if (drained == Drained::Failed) return not_logged_in;
    if (!exited) {
      const auto polled = child->try_wait();
      if (!polled) return not_logged_in;
      if (polled->has_value()) {
        exited = true;
        // What the command left in its group cannot keep the pipe open.
        (void)child->kill();
        continue;
      }
    } else if (drained == Drained::Ended) {
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return not_logged_in;
    std::this_thread::sleep_for(kStatusPoll);
  }
  if (text.size() > kStatusOutputMaxBytes || !base::utf8::is_valid(text)) return not_logged_in;
  // The status rules look for ASCII text only.
  return {.available = true, .logged_in = logged_in_by(provider, base::ascii_lowered(text))};
}

bool has_stored_credentials(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.size() - start
                                                                               : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (const std::size_t at = line.find("credentials"); at != std::string_view::npos) {
      const std::string_view before = line.substr(0, at);
      // The first word before "credentials", split at Unicode white space.
      std::size_t pos = 0;
      std::string word;
      while (pos < before.size()) {
        const base::utf8::Decoded decoded = base::utf8::decode(before, pos);
        if (base::unicode::is_white_space(decoded.scalar)) {
          if (!word.empty()) break;
        } else {
          word.append(before.substr(pos, decoded.length));
        }
        pos += decoded.length;
      }
      bool digits = !word.empty();
      for (const char c : word) digits = digits && c >= '0' && c <= '9';
      if (digits && (word.size() >= 2 || word != "0")) return true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace kova::os::agent
