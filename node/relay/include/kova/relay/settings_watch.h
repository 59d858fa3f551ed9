// The relay thread's pause while this installation has no relay settings
// file: instead of looking again every few seconds, the thread waits until
// the file is made in the folder (or moved there), or until it is told
// to stop.
//
//   relay::SettingsWatch watch(data_dir, "relay.json");
//   for (;;) {
//     watch.arm();                       // what changed before is forgotten
//     cycle();                           // reads the file, if any
//     if (!watch.absent()) { ...timed pause...; continue; }
//     if (watch.wait() == relay::SettingsWatch::Woken::Stopped) break;
//   }
//   ...  // another thread: watch.stop();
//
// A change made after `arm` is never missed: the folder is watched for the
// whole life of the object, and `arm` only drops the changes queued so far.
// Without the system's file notifications (or once the folder itself is
// gone) `watching()` is false and the caller keeps its timed pause.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kova::relay {

class SettingsWatch {
 public:
  SettingsWatch(std::filesystem::path folder, std::string_view file_name);
  ~SettingsWatch();
  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

  enum class Woken {
    Stopped,   // stop() was called
    Written,   // the file was made in the folder or moved there
    Unwatched  // notifications ended (the folder went away, the queue overflowed)
  };

  // Whether changes of the folder reach this watch.
  [[nodiscard]] bool watching() const noexcept;
  // Drops the changes queued so far.
  void arm() noexcept;
  // Whether the file is missing from the folder now.
  [[nodiscard]] bool absent() const;
  // Blocks until the file is made in the folder after the last `arm`,
  // or stop() is called, or notifications end. Changes of other files do
  // not end the wait. Changes queued before a stop still count first.
  [[nodiscard]] Woken wait();
  // Ends a wait under way, and every later one, at once. Any thread.
  void stop() noexcept;

 private:
  std::filesystem::path folder_;
  std::string file_name_;
  int notify_fd_ = -1;
  int stop_fd_ = -1;
  bool lost_ = false;
};

}  // namespace kova::relay
