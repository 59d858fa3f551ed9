/*
 * Runs a worker process for an admitted model and exchanges requests and replies with it over two
 * pipes. Starting verifies the bundle, spawns the worker, waits for a ready message that matches
 * the quality record, and only then records the version floor. Each request is authorized again
 * and then driven by a supervisor, which reaches the worker through RequestRuntime and the
 * client's slot channels. The usage sample, its CPU baseline and the gone_ flag are shared between
 * startup and requests. A client whose worker has gone does not start another one.
 */
#include "kova/models/cortex_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "kova/base/random.h"
#include "kova/contracts/json/cortex.h"
#include "kova/models/floors.h"
#include "kova/models/supervisor.h"
#include "kova/models/verification.h"

extern char** environ;

namespace kova::models::cortex {
namespace {

namespace fs = std::filesystem;
using contracts::cortex::WorkerReply;
using contracts::cortex::WorkerRequest;
using namespace std::chrono_literals;

constexpr auto kStep = 5ms;
// The loops turn every 5 ms but /proc is read at most every 25 ms, so most turns reuse the
// previous sample.
constexpr auto kSampleInterval = 25ms;

std::uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The worker's environment: a few variables of ours, two compute threads.
std::vector<std::string> worker_environment() {
  std::vector<std::string> out;
  for (const char* name : {"SystemRoot", "WINDIR", "TEMP", "TMP", "PATH"}) {
    if (const char* value = std::getenv(name)) out.push_back(std::string(name) + "=" + value);
  }
  out.emplace_back("RAYON_NUM_THREADS=2");
  out.emplace_back("OMP_NUM_THREADS=2");
  return out;
}

struct Spawned {
  pid_t pid = -1;
  os::UniqueFd input;   // the worker's standard input, our end
  os::UniqueFd output;  // the worker's standard output, our end
};

std::optional<Spawned> spawn_worker(const WorkerPaths& paths) {
  int in[2];
  int out[2];
  // Close-on-exec keeps our pipe ends out of the worker, while the copies made by dup2 on 0 and 1
  // stay open across exec. If the worker inherited the write end of its own input, it would not
  // see end of file when we close ours.
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  os::UniqueFd in_read(in[0]);
  os::UniqueFd in_write(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  os::UniqueFd out_read(out[0]);
  os::UniqueFd out_write(out[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  // A spawned process inherits the blocked signals of the calling thread, and an ignored SIGPIPE
  // stays ignored across exec. Both are reset so that the worker starts with the usual behaviour.
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::string program = paths.program.string();
  const std::string bundle = paths.bundle.string();
  const std::string trust = paths.trust_file.string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--cortex-worker"),
                          const_cast<char*>(bundle.c_str()), const_cast<char*>(trust.c_str()),
                          nullptr};
  std::vector<std::string> environment = worker_environment();
  std::vector<char*> envp;
  // envp points into these strings, so the vector must not change or go away before posix_spawn
  // returns.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return std::nullopt;
  return Spawned{pid, std::move(in_write), std::move(out_read)};
}

CortexFailure mapped(SupervisorFailure failure) {
  switch (failure) {
    case SupervisorFailure::DeadlinePassed:
    case SupervisorFailure::BudgetExceeded:
      return CortexFailure::DeadlinePassed;
    case SupervisorFailure::MemoryLimit:
    case SupervisorFailure::CpuLimit:
      return CortexFailure::ResourceLimit;
    default:
      return CortexFailure::Unavailable;
  }
}

JobId random_id() {
  JobId id{};
  base::fill_random(id);
  // Sets the version and variant bits of a random (version 4) UUID and keeps the other bits: a
  // byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

}  // namespace

std::uint8_t RequestRuntime::start() {
  // The request can be started once. It is moved out before sending, so a second call reports
  // nothing to start, even when the first was refused.
  if (!request_) return kRuntimeStartNothing;
  WorkerRequest request = std::move(*request_);
  request_.reset();
  return client_.hand_over(std::move(request)) ? kRuntimeStartSent : kRuntimeStartRefused;
}

RuntimePoll<WorkerReply> RequestRuntime::poll() {
  WorkerUsage usage;
  const bool alive = client_.sample_usage(usage);
  // The supervisor's measure: a length that cannot be told is over any limit.
  const auto measured = [&usage] {
    return RuntimeUsage{usage.peak_rss_bytes, usage.cpu_ms,
                        usage.last_reply_bytes < 0
                            ? 0xFFFF'FFFFU
                            : static_cast<std::uint32_t>(usage.last_reply_bytes)};
  };
  // Liveness is tested before the reply slot, so a reply still queued when the worker is found
  // gone is not delivered.
  if (!alive) return RuntimeFailed{RuntimeLoss::Recoverable, measured()};
  auto taken = client_.take_reply();
  if (std::holds_alternative<std::monostate>(taken)) return RuntimePending{measured()};
  auto& item = std::get<WorkerReplyItem>(taken);
  if (std::holds_alternative<PipeClosed>(item)) {
    return RuntimeFailed{RuntimeLoss::Final, measured()};
  }
  WorkerReply reply = std::move(std::get<WorkerReply>(item));
  // The reply is measured by writing it back to JSON, so the size is that of our own form and not
  // the bytes read from the pipe. A size beyond the int32 range becomes -1, which measured()
  // reports as 0xFFFFFFFF. The lambda holds usage by reference and so sees the new value.
  const std::size_t size = json::to_json(reply).size();
  usage.last_reply_bytes = size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
                               ? -1
                               : static_cast<std::int32_t>(size);
  client_.note_reply_bytes(usage.last_reply_bytes);
  return RuntimeReady<WorkerReply>{std::move(reply), measured()};
}

std::optional<ProcessUsage> ProcSampler::sample(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The process name stands in parentheses and may itself contain spaces or parentheses, as in "42
  // (a) b) S 1". Only the last one ends the name.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string state;
  fields >> state;
  // A zombie still has a /proc entry until it is reaped, so its state has to count as gone.
  if (state == "Z" || state == "X") return std::nullopt;
  std::string skipped;
  for (int i = 0; i < 10; ++i) fields >> skipped;  // ppid .. cmajflt
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  fields >> user >> system;
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(statm >> size >> resident)) return std::nullopt;
  const auto ticks = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Resident memory is counted in pages and CPU time in clock ticks. At 100 ticks per second, 250
  // ticks make 2500 ms.
  return ProcessUsage{resident * page, ticks > 0 ? (user + system) * 1000 / ticks : 0};
}

std::uint64_t request_budget_ms(Clock::duration left) noexcept {
  if (left <= Clock::duration::zero()) return 0;
  // The cast rounds down, so 900 microseconds left give 0, which request_before() treats as a
  // deadline already passed.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(ms), kRequestBudgetLimitMs);
}

Client::Client(AdmittedCortex admitted, WorkerPaths paths, std::unique_ptr<UsageSampler> sampler)
    : admitted_(std::move(admitted)), paths_(std::move(paths)), sampler_(std::move(sampler)) {}

Client::~Client() {
  stop();
  requests_.reset();
  replies_.reset();
}

void Client::stop() {
  // The pid test matters because kill() with 0 or -1 signals whole groups of processes. Once the
  // worker is reaped, a repeated call only drops the request sender, so calling stop() again from
  // the destructor does no harm.
  if (pid_ <= 0 || reaped_) {
    requests_.reset();
    return;
  }
  (void)::kill(pid_, SIGKILL);
  requests_.reset();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A wait that fails otherwise counts as reaped as well: a later stop must
  // not signal the pid, which may belong to another process by then.
  reaped_ = true;
  gone_ = true;
}

bool Client::sample_usage(WorkerUsage& usage) {
  const auto now = Clock::now();
  if (now - last_sample_ >= kSampleInterval) {
    last_sample_ = now;
    // Once gone_ is set, the sampler is not asked again and every later call returns false. The
    // memory peak only grows between resets, and CPU time is counted from the baseline.
    const auto sampled = gone_ ? std::nullopt : sampler_->sample(pid_);
    if (!sampled) {
      gone_ = true;
    } else {
      usage_.peak_rss_bytes = std::max(usage_.peak_rss_bytes, sampled->rss_bytes);
      usage_.cpu_ms = sampled->cpu_ms > cpu_baseline_ ? sampled->cpu_ms - cpu_baseline_ : 0;
    }
  }
  usage = usage_;
  return !gone_;
}

bool Client::hand_over(WorkerRequest request) {
  // The sequence number advances only when the slot took the request, so a refused send leaves no
  // gap.
  if (!requests_ || !requests_->try_send({next_sequence_, std::move(request)})) return false;
  ++next_sequence_;
  return true;
}

std::variant<WorkerReplyItem, std::monostate> Client::take_reply() {
  // A missing receiver and a closed channel both read as PipeClosed; monostate means that nothing
  // has arrived yet.
  if (!replies_) return WorkerReplyItem{PipeClosed{}};
  auto taken = replies_->try_receive();
  if (auto* item = std::get_if<WorkerReplyItem>(&taken)) return std::move(*item);
  if (std::holds_alternative<SlotReceiver<WorkerReplyItem>::Closed>(taken)) {
    return WorkerReplyItem{PipeClosed{}};
  }
  return std::monostate{};
}

std::expected<std::unique_ptr<Client>, CortexFailure> Client::start_before(
    const WorkerPaths& paths, const std::atomic<bool>& stop, Clock::time_point deadline,
    std::unique_ptr<UsageSampler> sampler) {
  auto admitted = run_verification_job<AdmittedCortex>(
      stop, deadline, [paths] { return admission_job(paths.bundle, paths.trust_file); });
  if (!admitted) return std::unexpected(admitted.error());
  if (stop.load(std::memory_order_acquire)) return std::unexpected(CortexFailure::Cancelled);
  if (Clock::now() >= deadline) return std::unexpected(CortexFailure::DeadlinePassed);
  auto spawned = spawn_worker(paths);
  if (!spawned) return std::unexpected(CortexFailure::Unavailable);
  // From here the client owns the process, so each early return below destroys it, and its
  // destructor kills and reaps the worker. The time spent on verification counts against the same
  // deadline.
  std::unique_ptr<Client> client(new Client(std::move(*admitted), paths, std::move(sampler)));
  client->pid_ = spawned->pid;
  auto [requests_in, request_sender] = slot_channel<WorkerRequestItem>();
  auto [replies_out, reply_sender] = slot_channel<WorkerReplyItem>();
  client->requests_.emplace(std::move(request_sender));
  client->replies_.emplace(std::move(replies_out));
  start_writer_thread(std::move(spawned->input), std::move(requests_in), reply_sender);
  start_reader_thread(std::move(spawned->output), std::move(reply_sender));
  // Backdated past the sampling interval so that the first turn of the loop takes a real sample.
  client->last_sample_ = Clock::now() - 1s;

  const auto& quality = client->admitted_.quality;
  for (;;) {
    if (stop.load(std::memory_order_acquire)) return std::unexpected(CortexFailure::Cancelled);
    if (Clock::now() >= deadline) return std::unexpected(CortexFailure::DeadlinePassed);
    WorkerUsage usage;
    if (!client->sample_usage(usage)) return std::unexpected(CortexFailure::Unavailable);
    if (usage.peak_rss_bytes > kWorkerMemoryLimit) {
      return std::unexpected(CortexFailure::ResourceLimit);
    }
    auto taken = client->take_reply();
    if (auto* item = std::get_if<WorkerReplyItem>(&taken)) {
      const auto* reply = std::get_if<WorkerReply>(item);
      const auto* ready = reply ? std::get_if<WorkerReply::Ready>(&reply->v) : nullptr;
      // The first message must be Ready and must name the same model, tokenizer and calibration as
      // the admitted record. Any other reply, or a closed pipe, is a Protocol failure, because the
      // worker may have loaded something else.
      if (ready == nullptr || ready->model_digest != quality.model_digest ||
          ready->tokenizer_digest != quality.tokenizer_digest ||
          ready->calibration != quality.calibration) {
        return std::unexpected(CortexFailure::Protocol);
      }
      break;
    }
    std::this_thread::sleep_for(kStep);
  }

  // The floor is raised only after the worker has proved ready, so a release that fails to start
  // does not block a return to an older one.
  const fs::path floors = paths.floors_file;
  auto recorded = run_verification_job<bool>(
      stop, deadline,
      [floors, manifest = client->admitted_.bundle.manifest,
       digest = client->admitted_.bundle.manifest_digest]() -> VerificationResult<bool> {
        auto floor = record_floor_job(floors, manifest, digest);
        if (!floor) return std::unexpected(floor.error());
        return true;
      });
  if (!recorded) return std::unexpected(recorded.error());
  return client;
}

std::expected<void, CortexFailure> Client::authorized() {
  const std::atomic<bool> never{false};
  return authorize_before(never, Clock::now() + 4s);
}

std::expected<void, CortexFailure> Client::authorize_before(const std::atomic<bool>& stop,
                                                            Clock::time_point deadline) {
  const fs::path trust = paths_.trust_file;
  const fs::path bundle = paths_.bundle;
  const Digest digest = admitted_.bundle.manifest_digest;
  // The lambda holds copies of the paths and the digest, so the job refers neither to this client
  // nor to this frame.
  auto done = run_verification_job<bool>(
      stop, deadline, [trust, bundle, digest]() -> VerificationResult<bool> {
        if (auto ok = authorization_job(trust, bundle, digest); !ok) {
          return std::unexpected(ok.error());
        }
        return true;
      });
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<WorkerReply, CortexFailure> Client::request_before(WorkerRequest request,
                                                                 const std::atomic<bool>& stop,
                                                                 Clock::time_point deadline) {
  const Clock::time_point started = Clock::now();
  const std::uint64_t budget = request_budget_ms(deadline - started);
  // With no time left the worker is stopped as well. Later requests then fail, because gone_ stays
  // set and the request sender has been dropped.
  if (budget == 0) {
    this->stop();
    return std::unexpected(CortexFailure::DeadlinePassed);
  }
  if (auto checked = authorize_before(stop, deadline); !checked) {
    return std::unexpected(checked.error());
  }
  // The worker lives across requests, so its CPU time is cumulative. A forced sample with a zero
  // baseline reads the total so far, which then becomes the baseline: after 4000 ms of earlier
  // work, a reading of 4150 charges this request with 150. Clearing usage_ again also restarts the
  // memory peak.
  last_sample_ = Clock::now() - 1s;
  usage_ = {};
  cpu_baseline_ = 0;
  WorkerUsage first;
  if (!sample_usage(first)) return std::unexpected(CortexFailure::Unavailable);
  cpu_baseline_ = usage_.cpu_ms;  // the accumulated time so far
  usage_ = {};

  RuntimeSupervisor<WorkerReply> supervisor(
      std::make_unique<RequestRuntime>(*this, std::move(request)));
  SupervisedJob job;
  job.memory_limit_bytes = kWorkerMemoryLimit;
  job.cpu_limit_ms = kRequestCpuLimitMs;
  job.budget_ms = budget;
  job.reply_limit_bytes = kReplyLimit;
  job.job_id = random_id();
  job.cancel_id = random_id();
  // The supervisor's times are milliseconds since `started`, which was taken before authorization.
  // With a budget of 3000 and 200 ms spent on authorization, the first step is given about 200,
  // not 0.
  job.valid_from_ms = 0;
  job.deadline_ms = budget;
  if (!supervisor.submit(job, 0)) return std::unexpected(CortexFailure::Unavailable);
  for (;;) {
    if (stop.load(std::memory_order_acquire)) {
      (void)supervisor.cancel(job.cancel_id, elapsed_ms(started));
      return std::unexpected(CortexFailure::Cancelled);
    }
    for (auto& event : supervisor.step(elapsed_ms(started))) {
      if (event.kind == SupervisorEvent<WorkerReply>::Kind::Completed)
        return std::move(*event.reply);
      if (event.kind == SupervisorEvent<WorkerReply>::Kind::Failed) {
        return std::unexpected(mapped(event.failure));
      }
    }
    std::this_thread::sleep_for(kStep);
  }
}

}  // namespace kova::models::cortex
