// A thread's pause while a settings file it needs is missing (or not yet
// usable): instead of looking again every few seconds, the thread waits
// until the file is made in the folder or moved there (with
// `Changes::Writes`: written and closed, whether new or rewritten in
// place, or moved there), or until it is woken or told to stop.
//
//   os::SettingsWatch watch(data_dir, "relay.json");
//   for (;;) {
//     watch.arm();                       // what changed before is forgotten
//     cycle();                           // reads the file, if any
//     if (!watch.absent()) { ...timed pause...; continue; }
//     if (watch.wait() == os::SettingsWatch::Woken::Stopped) break;
//   }
//   ...  // another thread: watch.stop();
//
// A loop that waits elsewhere (an event loop) waits for `descriptor()` to
// be readable and then asks `changed()`.
//
// A change made after `arm` is never missed: the folder is watched for the
// whole life of the object, and `arm` only drops the changes queued so far.
// Without the system's file notifications (or once the folder itself is
// gone) `watching()` is false and the caller keeps its timed pause.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace kova::os {

class SettingsWatch {
 public:
  enum class Changes {
    Arrivals,  // the file made in the folder (as soon as it is made) or moved there
    Writes     // the file closed after a write (new or not) or moved there: a
               // reader woken by it never finds the file half written
  };

  SettingsWatch(std::filesystem::path folder, std::string_view file_name,
                Changes changes = Changes::Arrivals);
  ~SettingsWatch();
  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

  enum class Woken {
    Stopped,    // stop() was called
    Written,    // the file changed as asked for
    Unwatched,  // notifications ended (the folder went away, the queue overflowed)
    Nudged      // wake() was called
  };

  // Whether changes of the folder reach this watch.
  [[nodiscard]] bool watching() const noexcept;
  // Drops the changes queued so far.
  void arm() noexcept;
  // Whether the file is missing from the folder now.
  [[nodiscard]] bool absent() const;
  // Blocks until the file changes as asked for after the last `arm`, or
  // stop() or wake() is called, or notifications end. Changes of other
  // files do not end the wait. Changes queued before a stop still count
  // first.
  [[nodiscard]] Woken wait();
  // Without blocking: whether the file changed as asked for since the last
  // `arm` (or the last call), or notifications ended (then `watching()`
  // turns false). Drops what it read.
  [[nodiscard]] bool changed();
  // Readable while changes are queued; -1 when not watching.
  [[nodiscard]] int descriptor() const noexcept;
  // Ends a wait under way, or else the next one, once. Any thread.
  void wake() noexcept;
  // Ends a wait under way, and every later one, at once. Any thread.
  void stop() noexcept;

 private:
  enum class Drained { Nothing, Written, Lost };
  Drained drain() noexcept;

  std::filesystem::path folder_;
  std::string file_name_;
  int notify_fd_ = -1;
  int stop_fd_ = -1;
  bool lost_ = false;
  std::atomic<bool> stopped_ = false;
};

}  // namespace kova::os
