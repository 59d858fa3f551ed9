// The application update worker "kova-update": it checks the maker's signed
// manifest, downloads and verifies the package it names, unpacks it beside
// the running program, swaps it into place, records the pending take-over
// and starts the new daemon; once that has survived 2 s this daemon leaves
// through its orderly stop.
//
//   auto updates = update::apply_outcome::start(data_dir, UpdateSettings::built_in());
//   if (updates && updates->request_check()) ...;           // node thread
//   UpdateState now = updates->state();
//
// Every outcome is also a diagnostics event of the data folder ("update.*").
// On Linux there is no application bundle: a download ends "apply_failed".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/node_update/download_sink.h"

namespace kova::node_host {

namespace update_states {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Checking {
  friend bool operator==(const Checking&, const Checking&) = default;
};
struct Available {
  std::string version;
  friend bool operator==(const Available&, const Available&) = default;
};
struct Downloading {
  DownloadProgress progress;
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Installing {
  friend bool operator==(const Installing&, const Installing&) = default;
};
struct Failed {
  std::uint8_t reason = 0;  // an UpdateOutcome code
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
}  // namespace update_states

// Its copies, moves and equality are compiled once, in update_controller.cpp.
KOVA_COMPILED_VARIANT(UpdateState, update_states::Idle, update_states::Checking,
                      update_states::Available, update_states::Downloading,
                      update_states::Installing, update_states::Failed, update_states::UpToDate);

enum class UpdateOutcome : std::uint8_t {
  CheckFailed = 0,     // "update.check_failed"
  Verified = 1,        // "update.verified"
  DownloadFailed = 2,  // "update.download_failed"
  DigestMismatch = 3,  // "update.digest_mismatch"
  ApplyFailed = 4,     // "update.apply_failed"
  Applied = 5,         // "update.applied"
  Rollback = 6,        // "update.rollback"
  StartFailed = 7,     // "update.start_failed"
};

// What the worker works with; built_in() is this build's, tests replace
// parts of it.
struct UpdateSettings {
  std::string origin;      // empty: every check fails
  std::string trust_file;  // the release trust ring's text
  std::string platform;
  std::string arch;
  // The running program; none: this process's executable.
  std::optional<std::filesystem::path> executable;
  std::filesystem::path model_home;
  // How long the first wait for a command lasts before a background check
  // (none without an origin).
  std::chrono::milliseconds first_wait{30000};
  // How long the new daemon must live before this one leaves.
  std::chrono::milliseconds survival{2000};
  // Asks this daemon's orderly stop, as "quit" does (by default SIGTERM to
  // this process, which the daemon handles as "quit").
  std::function<void()> leave;
  // A test's certificate authority, trusted besides the system's.
  std::string extra_trust_anchor_pem;

  [[nodiscard]] static UpdateSettings built_in();
};

class UpdateController;

}  // namespace kova::node_host

namespace kova::update::apply_outcome {

// Starts "kova-update" for `data_dir`; none when no thread can be made.
[[nodiscard]] std::optional<node_host::UpdateController> start(std::filesystem::path data_dir,
                                                               node_host::UpdateSettings settings);

}  // namespace kova::update::apply_outcome

namespace kova::node_host {

class UpdateController {
 public:
  UpdateController(UpdateController&&) noexcept;
  UpdateController& operator=(UpdateController&&) noexcept;
  // Closes the command channel and lets the thread go (not joined).
  ~UpdateController();

  [[nodiscard]] UpdateState state() const;
  // Has `wake` called on the worker's thread after each change of state()
  // from now on (empty: no longer).
  void on_change(std::function<void()> wake);
  // Sent in Idle, Available, Failed and UpToDate, when the channel has room.
  [[nodiscard]] bool request_check();
  // Sent only in Available.
  [[nodiscard]] bool request_download();

  struct Shared;

 private:
  friend std::optional<UpdateController> update::apply_outcome::start(std::filesystem::path,
                                                                      node_host::UpdateSettings);
  UpdateController() = default;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kova::node_host
