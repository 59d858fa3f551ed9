// Opening the node: the scene host, the voice choice, the first events and
// the first screen.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "domain_worker.h"
#include "kova/json/value.h"
#include "kova/node_host/host_runtime.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/local_time.h"
#include "kova/node_host/open_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/process_stop.h"
#include "kova/node_host/voice_slot.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/node_voice/voice_choice.h"
#include "kova/os/keychain.h"
#include "kova/os/permissions.h"
#include "native_glue.h"

namespace kova::node_host {
namespace {

// Requests to the local-domains reader and its replies, each way.
constexpr std::size_t kLocalJobCapacity = 16;

constexpr std::string_view kDoneMarker = "onboarding-permissions.done";

// Whether `name` exists in `folder`, by its metadata alone; a path that
// cannot be formed or read counts as absent.
bool file_exists(const std::filesystem::path& folder, std::string_view name) {
  const std::string path = (folder / name).string();
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The failure's event in the diagnostics log, where the folder takes it.
void log_start_failure(daemon::StartProblem problem) {
  namespace diag = node_runtime::diag;
  std::optional<diag::StartFailure> reason;
  switch (problem) {
    case daemon::StartProblem::ReadOnlyDataFolder:
      reason = diag::StartFailure::ReadOnlyDataFolder;
      break;
    case daemon::StartProblem::DiskFull:
      reason = diag::StartFailure::DiskFull;
      break;
    case daemon::StartProblem::StoreRefused:
      reason = diag::StartFailure::StoreRefused;
      break;
    case daemon::StartProblem::ReadOnlyStore:
      reason = diag::StartFailure::ReadOnlyStore;
      break;
    case daemon::StartProblem::NewerStore:
      reason = diag::StartFailure::NewerStore;
      break;
    case daemon::StartProblem::Other:
      break;
  }
  const auto data_dir = host_runtime::desktop_data_dir();
  if (reason && data_dir) diag::ryx_outcome::write(*data_dir, diag::StartFailed{*reason});
}

}  // namespace

daemon::NodeOpening open_node() {
  return LegacyNode::open();
}

daemon::NodeOpening LegacyNode::open() {
  SceneHost::Start started = SceneHost::start();
  if (std::holds_alternative<SceneHost::Failed>(started)) {
    // One more attempt after a second; sleep_for resumes after a signal.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    started = SceneHost::start();
    if (const auto* failed = std::get_if<SceneHost::Failed>(&started)) {
      log_start_failure(failed->problem);
      return daemon::OpenFailed{failed->problem};
    }
  }
  if (!host_runtime::desktop_data_dir()) return daemon::OpenFailed{};
  if (std::holds_alternative<SceneHost::HandedOver>(started)) return daemon::HandedOver{};
  auto& host = std::get<SceneHost>(started);
  Options options;
  const voice_backends::Make make_voice = voice_backends::registered_make();
  if (make_voice == nullptr) stop_process("no voice backend registered");
  options.voice = make_voice(host.data_dir());
  // "listen" reads the microphone through the probe the settings read, on
  // a connection to the sound server of its own.
  options.microphone = [probe = std::shared_ptr<os::PermissionProbe>(
                            os::linux_permission_probe(os::ProbeSources::from_environment()))] {
    return microphone_access(*probe);
  };
  return assemble(std::move(host), std::move(options));
}

std::unique_ptr<LegacyNode> LegacyNode::assemble(SceneHost host, Options options) {
  std::unique_ptr<LegacyNode> node(new LegacyNode(std::move(host), std::move(options)));
  node->make_places();
  node->open_screens();
  return node;
}

LegacyNode::LegacyNode(SceneHost host, Options options)
    : host_(std::move(host)), options_(std::move(options)), session_id_(contracts::Uuid::new_v4()) {
  if (!options_.voice) options_.voice = absent_voice_backend();
  if (!options_.clock) options_.clock = [] { return local_now(); };
  if (!options_.microphone) options_.microphone = [] { return std::optional<MicrophoneAccess>(); };
  if (!options_.keychain) options_.keychain = [] { return os::secret_service_keychain(); };
  // With a store the local-domains reader starts on its own handle of the
  // store's connection (the places' workers start on theirs as the places
  // are made). The voice settings are the defaults.
  if (std::optional<store::SqliteStore> store = host_.store()) {
    auto requests = node_runtime::make_channel<LocalJob>(kLocalJobCapacity);
    auto replies = node_runtime::make_channel<LocalReply>(kLocalJobCapacity);
    try {
      local_reader_ = std::thread([in = DomainWorkerInputs{.jobs = std::move(requests.second),
                                                           .replies = std::move(replies.first),
                                                           .store = *std::move(store)}]() mutable {
        run_domain_worker(std::move(in));
      });
      local_requests_.emplace(std::move(requests.first));
      local_replies_.emplace(std::move(replies.second));
    } catch (const std::system_error& error) {
      // A node with a store but no reader would refuse every local job
      // while its store is there: the daemon does not go on.
      const std::string why = std::string("local-domains reader not started: ") + error.what();
      stop_process(why.c_str());
    }
  }
}

// The node goes before its scene host: the reader's channel closes and the
// reader is joined, then the places go with their workers, then the host's
// channels close and its threads end.
LegacyNode::~LegacyNode() {
  local_requests_.reset();
  if (local_reader_.joinable()) local_reader_.join();
  local_replies_.reset();
}

void LegacyNode::open_screens() {
  const std::filesystem::path& data_dir = host_.data_dir();
  // The settings place keeps the choice it read when it was made, just
  // before; the client hears of it first.
  outbox_.push_back(
      wire::Event{wire::Event::VoiceChoice{.choice = load_cloud_voice_settings(data_dir)}});
  outbox_.push_back(palette_.rebuild());

  if (file_exists(data_dir, kDoneMarker)) {
    present(wire::NodeView{.kind = wire::NodeView::Kind::Answer,
                           .line = {.text = std::string(kHomeLine), .mark = wire::Mark::None}});
  } else {
    first_run_ = true;
    for (const std::unique_ptr<Place>& place : places_) place->begin_first_run();
  }

  // The calendar's place looks up a calendar write an earlier run left.
  for (const std::unique_ptr<Place>& place : places_) place->opened();
  (void)read_day();
}

bool LegacyNode::finish_first_run() {
  if (!first_run_) return false;
  first_run_ = false;
  // A failed write is ignored: the next start runs the first run again.
  std::ofstream done(host_.data_dir() / kDoneMarker, std::ios::binary | std::ios::trunc);
  done << "1\n";
  return true;
}

}  // namespace kova::node_host
