// A brain bundle folder around the fake llama-server, for the tests that
// start real children.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kova/llama/bundle.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace llama_fake_bundle {

class FakeBundle {
 public:
  explicit FakeBundle(std::string_view conf = "", std::string_view model_name = "model.gguf") {
    // The folder has to exist before the link and the files are put into it.
    std::filesystem::create_directories(folder());
    std::filesystem::create_symlink(std::filesystem::path(KOVA_FAKE_LLAMA_SERVER),
                                    folder() / "llama-server");
    // Four bytes stand in for the model: the magic that opens a GGUF file, with no weights behind
    // it.
    kova::testkit::write_file(folder() / model_name, "GGUF");
    set_conf(conf);
  }

  [[nodiscard]] std::filesystem::path folder() const { return dir_.path() / "bundle"; }
  [[nodiscard]] std::filesystem::path data() const { return dir_.path() / "data"; }
  [[nodiscard]] std::filesystem::path guard() const { return data() / "brain-server.guard.json"; }

  // Also works on a running server: planner tests switch from chat_status=503 to chat_mode=stall
  // between two requests without a restart.
  void set_conf(std::string_view conf) const {
    (void)kova::testkit::write_file(folder() / "fake.conf", conf);
  }
  void set_deltas(const std::vector<std::string>& deltas) const {
    (void)kova::testkit::write_file(folder() / "deltas.txt", lines(deltas));
  }
  // The deltas of the server's `n`-th chat request (from 1), over those of
  // set_deltas.
  void set_deltas_of_request(int n, const std::vector<std::string>& deltas) const {
    (void)kova::testkit::write_file(folder() / ("deltas." + std::to_string(n) + ".txt"),
                                    lines(deltas));
  }
  // Splits at line ends, so an argument that contains a newline would come back as two.
  [[nodiscard]] std::vector<std::string> argv() const {
    std::vector<std::string> lines;
    std::istringstream in(kova::testkit::read_file(folder() / "argv.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  [[nodiscard]] std::string last_body() const {
    return kova::testkit::read_file(folder() / "last_body.json");
  }

  // Short deadlines, so that no test waits out the daemon's own.
  [[nodiscard]] kova::llama::BrainBundleConfig config() const {
    return {.bundle_folder = folder(),
            .start_deadline = std::chrono::seconds(10),
            .request_timeout = std::chrono::seconds(10),
            .context_size = 4096,
            .output_token_cap = 512,
            .threads = 6,
            .batch_size = 64,
            .vision = false,
            .projector_switch = false};
  }

 private:
  // Puts one delta on each line: {"a", "b"} becomes "a\nb\n". A delta must therefore not contain a
  // raw newline.
  static std::string lines(const std::vector<std::string>& deltas) {
    std::string text;
    for (const std::string& delta : deltas) text += delta + "\n";
    return text;
  }

  kova::testkit::TempDir dir_;
};

// Whether `pid` names a process that runs (not a zombie).
inline bool process_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The name in parentheses may itself contain spaces and ")", so the search runs from the end. In
  // "42 (a) b) Z 1" the last ")" is followed by a space and the state Z.
  const auto close = text.rfind(')');
  // The npos test must come first: npos + 2 wraps round to 1 and would pass the bounds check.
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Whether `pid` exists at all (zombies included).
inline bool process_exists(pid_t pid) {
  // Signal 0 delivers nothing and only checks the pid. A child counts until it has been reaped, so
  // a false here shows that its parent also waited for it.
  return ::kill(pid, 0) == 0;
}

}  // namespace llama_fake_bundle
