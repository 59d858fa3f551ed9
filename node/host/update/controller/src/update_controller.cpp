/*
 * Carries an update from a signed manifest to a running new program, on one detached thread. The
 * controller and that thread share a StateBox for the state and the wake callback, and a one-slot
 * channel carries the commands the other way. A check must verify a release before a download has
 * anything to fetch. The download then goes through size, digest, unpacking and swap, each of
 * which can end the attempt. After an applied swap the worker starts the new program and either
 * asks the old one to leave or puts the renames back.
 */
#include "kova/node_update/update_controller.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kova/base/overloaded.h"
#include "kova/http/http.h"
#include "kova/node_models/models.h"
#include "kova/node_runtime/channel.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/os/file.h"
#include "kova/os/process.h"
#include "kova/update/feed.h"
#include "kova/update/manifest.h"
#include "kova/update/swap.h"
#include "kova/update/takeover.h"

extern char** environ;

namespace kova::node_host {
namespace {

namespace fs = std::filesystem;

enum class UpdateCommand : std::uint8_t { Check, Download };

// In bytes, so a manifest may be at most 64 KiB. A larger one comes back as TooLarge, which the
// check treats like any other failed fetch.
constexpr std::size_t kManifestLimit = 65536;
constexpr std::chrono::seconds kManifestTimeout{10};
constexpr std::chrono::seconds kPackageTimeout{120};

// Refused means the address was turned down before a client was made, so nothing went out. Both
// callers accept Complete alone and treat the other three alike.
enum class FetchOutcome : std::uint8_t { Failed, TooLarge, Refused, Complete };

// One GET under the update's own rules: only "https://" addresses under the
// origin, no redirects followed (the origin check covers the address asked
// for, so a redirect is an answer that is not a success), the system
// resolver, no user agent.
FetchOutcome update_fetch(const UpdateSettings& settings, const std::string& url, std::size_t limit,
                          std::chrono::seconds timeout,
                          const std::function<void(std::span<const std::uint8_t>)>& sink) {
  if (!update::fetch_allowed(url, settings.origin)) return FetchOutcome::Refused;
  http::BoundedClientSettings client_settings{
      .redirect = http::NoRedirects{},
      .timeout = timeout,
      .connect_timeout = std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(10)),
      .user_agent = {},
      .system_resolver = true,
      .https_only = true};
  http::ClientTestSeams seams;
  seams.extra_trust_anchor_pem = settings.extra_trust_anchor_pem;
  auto client = http::bounded_gateway_client(client_settings, std::move(seams));
  if (!client) return FetchOutcome::Failed;
  http::Request request;
  request.url = url;
  request.body_limit = limit;
  request.body_sink = [&](std::uint16_t status, const http::HeaderList&, std::string_view piece) {
    // The status is tested for each piece, so the body of an error page or a redirect never
    // reaches the sink and cannot end up in the manifest text or the package file.
    if (status < 200 || status > 299) return false;
    sink(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    return true;
  };
  auto answer =
      http::run_blocking([&](http::Runtime& runtime) { return client->send(runtime, request); },
                         http::HttpError{http::HttpErrorKind::Transport});
  if (!answer) {
    return answer.error().kind == http::HttpErrorKind::BodyTooLarge ? FetchOutcome::TooLarge
                                                                    : FetchOutcome::Failed;
  }
  // The status is tested again here because an answer without a body may never call the sink. A
  // 204 passes this test, and it is then up to the caller to reject the empty content.
  return answer->status >= 200 && answer->status <= 299 ? FetchOutcome::Complete
                                                        : FetchOutcome::Failed;
}

// The worker's fetch: update_fetch under the settings' origin. Made where it
// is used, so it never outlives the settings it reads.
struct HttpsUpdateFetch {
  const UpdateSettings& settings;
  [[nodiscard]] FetchOutcome get(
      const std::string& url, std::size_t limit, std::chrono::seconds timeout,
      const std::function<void(std::span<const std::uint8_t>)>& sink) const {
    return update_fetch(settings, url, limit, timeout, sink);
  }
};

node_runtime::diag::DiagEvent event_of(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::CheckFailed:
      return node_runtime::diag::UpdateCheckFailed{};
    case UpdateOutcome::Verified:
      return node_runtime::diag::UpdateVerified{};
    case UpdateOutcome::DownloadFailed:
      return node_runtime::diag::UpdateDownloadFailed{};
    case UpdateOutcome::DigestMismatch:
      return node_runtime::diag::UpdateDigestMismatch{};
    case UpdateOutcome::ApplyFailed:
      return node_runtime::diag::UpdateApplyFailed{};
    case UpdateOutcome::Applied:
      return node_runtime::diag::UpdateApplied{};
    case UpdateOutcome::Rollback:
      return node_runtime::diag::UpdateRollback{};
    case UpdateOutcome::StartFailed:
      return node_runtime::diag::UpdateStartFailed{};
  }
  // Reached only for a value outside the enumerators, since every case above returns. The switch
  // has no default, so a compiler that warns about unhandled enumerators can point at a new
  // outcome.
  return node_runtime::diag::UpdateApplyFailed{};
}

// Copies the environment without any inherited take-over entry before adding its own, so the child
// sees exactly one. A daemon that was itself started by an update has the variable set already,
// and copying it would leave two entries with the same name.
std::vector<std::string> takeover_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("KOVA_UPDATE_TAKEOVER=")) env.emplace_back(text);
  }
  env.emplace_back("KOVA_UPDATE_TAKEOVER=1");
  return env;
}

// The mutex guards both the state and the callback pointer. Worker and controller each own the box
// through a shared_ptr, so a detached worker can still publish after the controller is gone.
struct StateBox {
  mutable std::mutex mutex;
  UpdateState state = update_states::Idle{};
  std::shared_ptr<const std::function<void()>> on_change;
};

// What the worker keeps between commands and the steps it takes for one.
class UpdateWorker {
 private:
  friend void run_update_worker(node_runtime::Receiver<UpdateCommand> commands,
                                std::shared_ptr<StateBox> box, fs::path data_dir,
                                UpdateSettings settings);

  UpdateWorker(fs::path data_dir, UpdateSettings settings, std::shared_ptr<StateBox> box)
      : data_dir_(std::move(data_dir)), settings_(std::move(settings)), box_(std::move(box)) {}

  using Record = std::variant<UpdateState, UpdateOutcome>;
  // What an applied swap leaves for restart(): the program to start and the renames that bring the
  // old installation back if that start fails.
  struct Restart {
    fs::path executable;
    std::vector<update::Rename> undo;
  };

  void record(UpdateState state) { records_.emplace_back(std::move(state)); }
  void record(UpdateOutcome outcome) { records_.emplace_back(outcome); }
  void flush() {
    for (Record& r : records_) {
      if (auto* state = std::get_if<UpdateState>(&r)) {
        publish(std::move(*state));
      } else {
        write(std::get<UpdateOutcome>(r));
      }
    }
    records_.clear();
  }
  void publish(UpdateState state) {
    std::shared_ptr<const std::function<void()>> wake;
    {
      const std::lock_guard lock(box_->mutex);
      box_->state = std::move(state);
      // Only the pointer is copied under the lock, and the call comes after the lock is released.
      // The callback may call state(), which takes the same mutex, so calling it while locked
      // would deadlock. The copy also keeps the function alive if on_change() replaces it
      // meanwhile.
      wake = box_->on_change;
    }
    if (wake) (*wake)();
  }
  void write(UpdateOutcome outcome) {
    node_runtime::diag::ryx_outcome::write(data_dir_, event_of(outcome));
  }
  // The number in Failed is the outcome's own enumerator value, so reordering UpdateOutcome
  // changes what readers of the state see. The literals 0 in check() and 7 in run_update_worker()
  // depend on that numbering as well.
  void fail(UpdateOutcome outcome) {
    record(outcome);
    record(update_states::Failed{static_cast<std::uint8_t>(outcome)});
  }

  [[nodiscard]] HttpsUpdateFetch fetch() const { return {settings_}; }

  [[nodiscard]] std::string feed() const {
    return update::feed_url(update::FeedSettings{.origin = settings_.origin,
                                                 .trust_file = {},
                                                 .platform = settings_.platform,
                                                 .arch = settings_.arch});
  }

  void check() {
    record(update_states::Checking{});
    // A background check that fails says so too: the idle state would read
    // as "nothing newer".
    const auto failed = [&] {
      record(UpdateOutcome::CheckFailed);
      record(update_states::Failed{0});
    };
    // The trust file is parsed before any request, so a ring that cannot be read fails the check
    // without touching the network.
    auto ring = update::TrustRing::from_json(settings_.trust_file);
    if (!ring) return failed();
    std::string body;
    const FetchOutcome fetched =
        fetch().get(feed() + "/manifest.json", kManifestLimit, kManifestTimeout,
                    [&](std::span<const std::uint8_t> piece) {
                      body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                    });
    if (fetched != FetchOutcome::Complete) return failed();
    // The body is used only after the ring has verified it. The version, file name, size and
    // digest that download() relies on all come from this verified release.
    auto release = ring->verify(body);
    if (!release) return failed();
    switch (update::accept(update::running_version(), *release)) {
      case update::Acceptance::NothingNew:
        record(update_states::UpToDate{});
        return;
      case update::Acceptance::Refused:
        return failed();
      case update::Acceptance::Available:
        break;
    }
    // Taken before the next line moves the release out, because release->version may be empty
    // after that.
    const std::string version = release->version.text();
    // Only an available release replaces the stored one. A later check that fails or finds nothing
    // newer leaves the old value here, but the state is then no longer Available, so
    // request_download() refuses it.
    release_ = *std::move(release);
    record(UpdateOutcome::Verified);
    record(update_states::Available{version});
  }

  void download() {
    if (!release_) {
      record(update_states::Idle{});
      return;
    }
    const update::VerifiedRelease& release = *release_;
    record(update_states::Downloading{DownloadProgress{0, release.bytes}});
    const fs::path folder = data_dir_ / "update";
    const fs::path package = folder / release.file_name;
    const fs::path partial = folder / (release.file_name + ".partial");
    // Either name may be missing at any given step, and unlink on a missing file does no harm. So
    // every failure path can call this without knowing how far the download got.
    const auto drop_files = [&] { remove_two_files(partial, package); };
    std::error_code error;
    fs::create_directories(folder, error);
    // O_TRUNC discards what an interrupted earlier download left, so a fetch starts from the first
    // byte and the file holds the same bytes as the digest. O_CLOEXEC keeps the descriptor out of
    // the program spawned later.
    os::UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (error || !fd.valid()) {
      drop_files();
      return fail(UpdateOutcome::DownloadFailed);
    }
    UpdateDownload sink(std::move(fd), release.bytes, [this](const DownloadProgress& progress) {
      record(update_states::Downloading{progress});
    });
    const FetchOutcome fetched =
        fetch().get(feed() + "/" + release.file_name, update::kPackageLimit, kPackageTimeout,
                    [&](std::span<const std::uint8_t> piece) { download_chunk_sink(sink, piece); });
    // Three separate ways to fall short: the transfer did not complete, a write to disk failed, or
    // the length differs from the manifest. If the manifest announces 10241 bytes and 10240 arrive
    // in a complete answer, only the last test catches it, and the outcome is DownloadFailed
    // rather than DigestMismatch.
    if (fetched != FetchOutcome::Complete || sink.failed() || sink.received() != release.bytes) {
      drop_files();
      return fail(UpdateOutcome::DownloadFailed);
    }
    const bool digest_matches = std::move(sink).finish_digest() == release.digest;
    if (!digest_matches) {
      drop_files();
      return fail(UpdateOutcome::DigestMismatch);
    }
    // The package gets its final name only after size and digest have matched, so a file still
    // being written is found only under the ".partial" name.
    if (::rename(partial.c_str(), package.c_str()) != 0) {
      drop_files();
      return fail(UpdateOutcome::DownloadFailed);
    }
    record(update_states::Installing{});

    const auto root = update::installation_root(executable_);
    if (!root) {
      drop_files();
      return fail(UpdateOutcome::ApplyFailed);
    }
    // Staging lies beside the installation root, so the swap can normally rename within one
    // filesystem; rename() cannot cross to another. For "apps/Kova.app" and version 0.3.0 the
    // folder is "apps/.kova-update-0.3.0".
    const fs::path staging =
        root->parent_path() / (std::string(update::kStagingPrefix) + release.version.text());
    // Leftovers of an earlier attempt at the same version go first, so old files cannot mix with
    // the unpacked ones. If they cannot be removed, error is set and the extraction is skipped.
    fs::remove_all(staging, error);
    const bool unpacked = !error && update::extract_install_dir(package, staging);
    // The archive is not needed once extraction has ended, whichever way it went, so the files are
    // dropped before the result is looked at.
    drop_files();
    if (!unpacked) return fail(UpdateOutcome::ApplyFailed);

    const update::SwapPlan plan = update::plan_swap(executable_, staging);
    update::clear_stale_aside(executable_, settings_.model_home, [this] {
      node_runtime::diag::ryx_outcome::write(data_dir_, node_runtime::diag::UpdateModelsAdopted{});
    });
    std::vector<update::Rename> undo = update::undo_plan(plan);
    switch (update::apply_swap(plan)) {
      case update::SwapOutcome::Applied:
        record(UpdateOutcome::Applied);
        // The restart is only noted here. The worker loop acts on it after flush(), so
        // "update.applied" is in the log before any rollback that restart() writes.
        restart_ = Restart{plan.relaunch.value_or(executable_), std::move(undo)};
        return;
      case update::SwapOutcome::RolledBack:
        // Two events in this order, "update.rollback" and then "update.apply_failed", and the
        // state ends as Failed with the ApplyFailed number. The cases below log only the second
        // event.
        record(UpdateOutcome::Rollback);
        return fail(UpdateOutcome::ApplyFailed);
      case update::SwapOutcome::Failed:
      case update::SwapOutcome::NoBundle:
        return fail(UpdateOutcome::ApplyFailed);
    }
  }

  // Undoes the swap: "update.rollback" when every rename went back, then
  // "update.apply_failed" and Failed.
  void roll_back(const std::vector<update::Rename>& undo, update::MarkerOnUndo marker) {
    if (update::undo_swap(data_dir_, undo, marker)) write(UpdateOutcome::Rollback);
    write(UpdateOutcome::ApplyFailed);
    publish(update_states::Failed{static_cast<std::uint8_t>(UpdateOutcome::ApplyFailed)});
  }

  // True when the new daemon runs and this one leaves.
  bool restart() {
    Restart restart = *std::move(restart_);
    // Moving out of an optional leaves it engaged, so it has to be reset. Otherwise the loop would
    // find restart_ set after the next command and try to start the same program again.
    restart_.reset();
    if (!release_ ||
        !update::record_pending(data_dir_, update::kRunningVersionText, release_->version.text())) {
      roll_back(restart.undo, update::MarkerOnUndo::KeepWhenHalfUndone);
      return false;
    }
    const std::vector<std::string> argv = {restart.executable.string()};
    const std::vector<std::string> environment = takeover_environment();
    auto pid = os::spawn_process(argv, {}, {.environment = &environment});
    if (!pid) {
      roll_back(restart.undo, update::MarkerOnUndo::Clear);
      return false;
    }
    update::StartedChild child{.pid = *pid, .exit_status = std::nullopt};
    // True means the child ended within the survival time. The old daemon stays up during this
    // wait and asks to leave only once the child has outlasted it; a child that exits after 1 s of
    // a 2 s limit leads to the rollback below.
    if (!update::wait_for_early_death(child, settings_.survival)) {
      if (settings_.leave) settings_.leave();
      return true;
    }
    roll_back(restart.undo, update::MarkerOnUndo::Clear);
    return false;
  }

  fs::path data_dir_;
  UpdateSettings settings_;
  std::shared_ptr<StateBox> box_;
  fs::path executable_;
  std::optional<update::VerifiedRelease> release_;
  std::vector<Record> records_;
  std::optional<Restart> restart_;
};

// The body of "kova-update": serves the commands until the controller is gone
// or the new daemon has taken over.
void run_update_worker(node_runtime::Receiver<UpdateCommand> commands,
                       std::shared_ptr<StateBox> box, fs::path data_dir, UpdateSettings settings) {
  UpdateWorker worker(std::move(data_dir), std::move(settings), std::move(box));
  if (worker.settings_.executable) {
    worker.executable_ = *worker.settings_.executable;
  } else {
    std::error_code error;
    worker.executable_ = fs::read_symlink("/proc/self/exe", error);
    // Without the program's own path there is nothing to swap or relaunch, so the worker ends
    // before taking a command.
    if (error) return;
  }
  update::sweep_stale(worker.executable_);
  if (update::read_rollback_note(worker.data_dir_)) {
    // The note is cleared as soon as it is found, so a failed start of an updated program is
    // reported by one run and not again at each later start.
    update::clear_rollback_note(worker.data_dir_);
    worker.write(UpdateOutcome::StartFailed);
    worker.publish(update_states::Failed{7});
  }
  // A build that names no update service has nothing to look at: it checks
  // only when asked, so its user meets no failed check of its own.
  bool first = !worker.settings_.origin.empty();
  for (;;) {
    const auto deadline =
        first ? node_runtime::Receiver<UpdateCommand>::Clock::now() + worker.settings_.first_wait
              : node_runtime::Receiver<UpdateCommand>::Clock::time_point::max();
    std::optional<UpdateCommand> command = commands.recv_until(deadline);
    // An empty result can mean a passed deadline or a closed channel, and only the first may lead
    // to a check. Since first is cleared after one wait, a command that arrives earlier replaces
    // the background check: with a wait of 1 h and a request after 5 min, no automatic check
    // follows.
    const bool timed_out = !command && first && !commands.disconnected();
    first = false;
    if (!command && !timed_out) return;  // the controller is gone
    if (timed_out || *command == UpdateCommand::Check) {
      worker.check();
    } else {
      worker.download();
    }
    worker.flush();
    // A failed restart returns false and the loop goes on, so the user can check again from the
    // Failed state.
    if (worker.restart_ && worker.restart()) return;
  }
}

}  // namespace

// Holds the only sender kept after start(). When the controller goes, the channel closes, and that
// is how a waiting worker learns to end.
struct UpdateController::Shared {
  std::shared_ptr<StateBox> box;
  node_runtime::Sender<UpdateCommand> commands;
};

UpdateSettings UpdateSettings::built_in() {
  const update::FeedSettings feed = update::built_in_feed();
  UpdateSettings settings;
  settings.origin = feed.origin;
  settings.trust_file = feed.trust_file;
  settings.platform = feed.platform;
  settings.arch = feed.arch;
  settings.model_home = node_models::default_model_home();
  // SIGTERM to its own process lets the daemon leave the way it does when asked to stop from
  // outside.
  settings.leave = [] { (void)::kill(::getpid(), SIGTERM); };
  return settings;
}

}  // namespace kova::node_host

namespace kova::update::apply_outcome {

std::optional<node_host::UpdateController> start(std::filesystem::path data_dir,
                                                 node_host::UpdateSettings settings) {
  using node_host::UpdateController;
  // The diagnostics log's folder is made now, before other threads watch
  // the data folder: an outcome written later is then a write inside it,
  // and no new entry of the data folder wakes them.
  std::error_code made;
  // The error is collected but does not stop the start: updates still work if the folder cannot be
  // made.
  std::filesystem::create_directories(data_dir / node_runtime::diag::kDiagFolderName, made);
  auto box = std::make_shared<node_host::StateBox>();
  // One slot: try_send does not wait, so a request that finds the slot taken returns false to its
  // caller instead of queuing behind the other.
  auto [sender, receiver] = node_runtime::make_channel<node_host::UpdateCommand>(1);
  auto thread = node_runtime::spawn_named(
      "kova-update", [commands = std::move(receiver), box, data_dir = std::move(data_dir),
                      settings = std::move(settings)]() mutable {
        node_host::run_update_worker(std::move(commands), std::move(box), std::move(data_dir),
                                     std::move(settings));
      });
  if (!thread) return std::nullopt;
  // Not joined when the controller drops: closing the channel ends only a
  // worker that waits for a command, while a download runs on for up to
  // 120 s and a restart waits for the new daemon, so a join would hold up
  // the daemon's quit. After a restart the worker asks that quit itself.
  thread->detach();
  UpdateController controller;
  controller.shared_ = std::make_shared<UpdateController::Shared>(
      UpdateController::Shared{std::move(box), std::move(sender)});
  return controller;
}

}  // namespace kova::update::apply_outcome

namespace kova::node_host {

UpdateController::UpdateController(UpdateController&&) noexcept = default;
UpdateController& UpdateController::operator=(UpdateController&&) noexcept = default;
UpdateController::~UpdateController() = default;

UpdateState UpdateController::state() const {
  // A moved-from controller has no shared part. It reads as Idle, and the other methods do nothing
  // or return false.
  if (!shared_) return update_states::Idle{};
  const std::lock_guard lock(shared_->box->mutex);
  return shared_->box->state;
}

// An empty function removes the callback. The callback runs on the worker's thread, and a call
// that has already begun may still be running when this returns, so what it captures has to
// outlive that call. Setting one does not call it for the current state.
void UpdateController::on_change(std::function<void()> wake) {
  if (!shared_) return;
  std::shared_ptr<const std::function<void()>> kept;
  if (wake) kept = std::make_shared<const std::function<void()>>(std::move(wake));
  const std::lock_guard lock(shared_->box->mutex);
  shared_->box->on_change = std::move(kept);
}

bool UpdateController::request_check() {
  if (!shared_) return false;
  const UpdateState now = state();
  // Checking, Downloading and Installing are the states that turn a new check away.
  const bool allowed = std::holds_alternative<update_states::Idle>(now) ||
                       std::holds_alternative<update_states::Available>(now) ||
                       std::holds_alternative<update_states::Failed>(now) ||
                       std::holds_alternative<update_states::UpToDate>(now);
  return allowed &&
         shared_->commands.try_send(UpdateCommand::Check) == node_runtime::SendResult::Sent;
}

bool UpdateController::request_download() {
  if (!shared_) return false;
  // Any failed attempt leaves the Available state, so a download can be retried only after another
  // check has offered the release again.
  return std::holds_alternative<update_states::Available>(state()) &&
         shared_->commands.try_send(UpdateCommand::Download) == node_runtime::SendResult::Sent;
}

KOVA_COMPILED_VARIANT_MEMBERS(UpdateState)

}  // namespace kova::node_host
