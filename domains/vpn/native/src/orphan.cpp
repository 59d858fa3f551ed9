#include "kova/vpn_native/orphan.h"

#include <algorithm>
#include <thread>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/vpn_native/command.h"
#include "tool_text.h"

namespace kova::vpn_native::orphan {

namespace {

// The fields of `line` split at runs of white space.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  const base::utf8::Scalars scalars(line);
  std::size_t start = std::string_view::npos;
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    if (base::unicode::is_white_space(*it)) {
      if (start != std::string_view::npos)
        fields.push_back(line.substr(start, it.offset() - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = it.offset();
    }
  }
  if (start != std::string_view::npos) fields.push_back(line.substr(start));
  return fields;
}

// A character that may belong to a path.
bool inside_path(char32_t c) {
  return c == '-' || c == '.' || c == '/' || c == '_' || base::unicode::is_alphabetic(c) ||
         base::unicode::is_numeric(c);
}

}  // namespace

std::vector<std::uint32_t> listeners_in_listing(std::string_view output, std::uint16_t port) {
  const std::string text = base::utf8::to_valid(output);
  const std::string suffix = ":" + std::to_string(port);
  std::vector<std::uint32_t> pids;
  const std::vector<std::string_view> lines = tool_text::lines_of(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::vector<std::string_view> fields = fields_of(line);
    const bool on_port = std::any_of(fields.begin(), fields.end(),
                                     [&suffix](std::string_view f) { return f.ends_with(suffix); });
    if (!on_port || fields.size() < 2) continue;
    if (const auto pid = tool_text::read_decimal(fields[1], 0xFFFF'FFFFu)) pids.push_back(*pid);
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

std::expected<std::vector<std::uint32_t>, std::string> listening_pids(std::uint16_t port) {
  auto listing = command::run_command(
      {"/usr/sbin/lsof", "-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN"});
  if (!listing) return std::unexpected(std::move(listing).error());
  return listeners_in_listing(listing->stdout_bytes, port);
}

std::optional<std::string> process_command_line(std::uint32_t pid) {
  const auto shown = command::run_command({"/bin/ps", "-p", std::to_string(pid), "-o", "command="});
  if (!shown || shown->status != 0) return std::nullopt;
  if (!base::utf8::is_valid(shown->stdout_bytes)) return std::nullopt;
  const std::string_view line = base::unicode::trim(shown->stdout_bytes);
  if (line.empty() || line.size() > kMaxCommandLineBytes) return std::nullopt;
  return std::string(line);
}

bool command_mentions_path(std::string_view command_line, std::string_view path) {
  std::string line(command_line);
  std::string needle(path);
  std::replace(line.begin(), line.end(), '\\', '/');
  std::replace(needle.begin(), needle.end(), '\\', '/');
  if (needle.empty()) return false;
  for (std::size_t at = line.find(needle); at != std::string::npos;
       at = line.find(needle, at + 1)) {
    bool clear_before = true;
    if (at > 0) {
      // The character that ends right before the occurrence.
      std::size_t start = at - 1;
      while (start > 0 && !base::utf8::is_char_boundary(line, start)) --start;
      clear_before = !inside_path(base::utf8::decode(line, start).scalar);
    }
    const std::size_t after = at + needle.size();
    const bool clear_after =
        after >= line.size() || !inside_path(base::utf8::decode(line, after).scalar);
    if (clear_before && clear_after) return true;
  }
  return false;
}

bool kill_process(std::uint32_t pid) {
  const auto done = command::run_command({"/bin/kill", std::to_string(pid)});
  return done && done->status == 0;
}

OrphanCoreOutcome clear_orphan_core(std::uint16_t port, std::string_view path, OrphanWait wait) {
  const auto listeners = listening_pids(port);
  if (!listeners) return OrphanCoreOutcome::Undetermined;
  if (listeners->empty()) return OrphanCoreOutcome::PortFree;
  bool signalled = false;
  for (const std::uint32_t pid : *listeners) {
    const std::optional<std::string> line = process_command_line(pid);
    if (!line) return OrphanCoreOutcome::Undetermined;
    if (command_mentions_path(*line, path)) {
      (void)kill_process(pid);
      signalled = true;
    }
  }
  if (!signalled) return OrphanCoreOutcome::ForeignListener;
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    const auto remaining = listening_pids(port);
    if (remaining && remaining->empty()) return OrphanCoreOutcome::PortFree;
    if (std::chrono::steady_clock::now() - start >= wait.limit) {
      return OrphanCoreOutcome::StillListening;
    }
    std::this_thread::sleep_for(wait.poll);
  }
}

}  // namespace kova::vpn_native::orphan
