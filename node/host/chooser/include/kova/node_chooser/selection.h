// The node's folder selection: the desktop's file chooser, run as a child
// program of ours ("kova-file-chooser", beside kovad) that asks the desktop
// portal for a folder or a file and prints the chosen path. The node's
// thread starts it, looks at it without waiting at every poll and, on
// "stop", kills and reaps it. One selection runs per node at a time, shared
// by the places whose forms pick paths; the place that started it is told
// how it ended.
//
//   auto selection = chooser::node_selection(node);   // one per node
//   switch (selection->start(chooser::Pick::Folder, "Выбрать папку",
//                            [this](chooser::Outcome outcome) { show(outcome); })) { ... }
//   selection->reap_child_if_exited();  // in the place's poll: reaps a chooser that ended
//   selection->kill_child_and_reap();   // "stop": kills and reaps it, ends it as cancelled
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/os/process/owned_process.h"

namespace kova::node_host {
class PlaceContext;
}  // namespace kova::node_host

namespace kova::node_host::chooser {

// The program's name beside kovad (lib/kova when installed).
inline constexpr std::string_view kChooserProgram = "kova-file-chooser";
// The most the chooser may print; more counts as a failure.
inline constexpr std::size_t kMaxChooserOutput = 4096;

// The lines with which a form that picked a path is shown again.
inline constexpr std::string_view kChosenLine =
    "Путь выбран. Проверьте разрешение перед индексированием.";
inline constexpr std::string_view kCancelledLine = "Выбор отменён. Можно выбрать снова.";
inline constexpr std::string_view kFailedLine =
    "Не удалось открыть выбор. Можно указать путь вручную.";

enum class Pick : std::uint8_t { Folder, File };

struct Chosen {
  std::string path;
  friend bool operator==(const Chosen&, const Chosen&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct Failed {
  friend bool operator==(const Failed&, const Failed&) = default;
};
using Outcome = std::variant<Chosen, Cancelled, Failed>;

// The line for how a selection ended: kChosenLine, kCancelledLine or
// kFailedLine.
[[nodiscard]] std::string_view ending_line(const Outcome& outcome) noexcept;

// How a chooser that exited with the raw wait status `status` ended, given
// what it printed (`overflowed` when it printed more than
// kMaxChooserOutput bytes): status 0 with a trimmed empty output is a
// cancel, with text the chosen path (as text: invalid UTF-8 replaced); any
// other status a failure.
[[nodiscard]] Outcome outcome_of(int status, std::string_view output, bool overflowed);

// The path a "file://" URI names: percent-decoded, absolute, with no host
// but "localhost", no query or fragment and no NUL; none otherwise.
[[nodiscard]] std::optional<std::string> file_uri_path(std::string_view uri);

// Where the chooser program is: beside the running program or in its
// lib/kova, else where the build wrote it; none when neither holds it.
[[nodiscard]] std::optional<std::filesystem::path> chooser_program();

enum class Start : std::uint8_t {
  Open,         // the chooser runs
  Busy,         // one runs already
  Unavailable,  // this build has no chooser program
  Failed,       // the program could not be started
};

class Selection {
 public:
  using Ending = std::function<void(Outcome)>;

  // A selection that starts `program` (none: chooser_program()).
  explicit Selection(std::optional<std::filesystem::path> program = std::nullopt);
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  // An open chooser is killed and reaped; its ending is not called.
  ~Selection();

  [[nodiscard]] bool open() const noexcept { return child_.has_value(); }
  // When a place that holds the selection wants its next poll: at the
  // daemon's pace (time_point::min()) while a chooser is open, whose end
  // announces nothing; none otherwise.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due() const noexcept;
  // The running chooser's process id; -1 when none runs.
  [[nodiscard]] pid_t pid() const noexcept { return child_ ? child_->pid() : -1; }

  // Starts the chooser for `pick` with the dialog's `title`; `ending` is
  // called once, from reap_child_if_exited or kill_child_and_reap, with how
  // it ended.
  Start start(Pick pick, std::string_view title, Ending ending);
  // Never waits: reads what the chooser printed so far and, when it has
  // exited, reaps it, closes its pipe and calls its ending.
  void reap_child_if_exited();
  // Kills an open chooser, closes its pipe, reaps it and calls its ending
  // with Cancelled; false when none was open.
  bool kill_child_and_reap();

 private:
  void drain();
  void finish(Outcome outcome);

  std::optional<std::filesystem::path> program_;
  std::optional<os::process::OwnedProcess> child_;
  os::UniqueFd out_;
  std::string output_;
  bool overflowed_ = false;
  Ending ending_;
};

// The one selection of `node`, made at the first ask and shared by every
// place that asks with the same node; it goes with the last holder.
[[nodiscard]] std::shared_ptr<Selection> node_selection(const PlaceContext& node);

}  // namespace kova::node_host::chooser
