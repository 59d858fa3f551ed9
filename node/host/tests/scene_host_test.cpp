// The scene host on a real data folder and store, with its real worker
// threads: start and stop, announcing threads at the stop, a refused store,
// the retry once the workers run, and the model and code workers.
#include "kova/node_host/scene_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cloud_service_seams.h"
#include "effects_test_support.h"
#include "games_test_support.h"
#include "host_test_support.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/silent_resolver.h"
#include "kova/node_host/routing.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_runtime/lock_file.h"
#include "kova/node_runtime/spawn_named.h"
#include "kova/node_voice/model_worker.h"
#include "kova/os/agent/registry.h"
#include "kova/place_settings/model_downloads.h"
#include "kova/store/sqlite_store.h"
#include "kova/wire/testing/first_run.h"
#include "route_fuzz_request.h"
#include "scene_host_test_support.h"

namespace kova::node_host::testing {
namespace {

std::size_t thread_count() {
  std::error_code error;
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                    std::filesystem::directory_iterator()));
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string name = read_text(entry.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(std::move(name));
  }
  return names;
}

// The times each thread named in `named` (name, count) went to sleep and
// was woken since it started, as the system counts them, by "name tid".
template <std::size_t N>
std::map<std::string, long> stop_test_wakeups(const std::pair<const char*, long> (&named)[N]) {
  std::map<std::string, long> woken;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string name = read_text(entry.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (std::ranges::none_of(named, [&name](const auto& n) { return name == n.first; })) continue;
    std::istringstream status(read_text(entry.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) {
        woken[name + " " + entry.path().filename().string()] =
            std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return woken;
}

// Waits, within a bound, for the process to run no more than `expected`
// threads: a detached joiner that has just reported may still be ending. The
// count may end below `expected`, when such a joiner of an earlier test was
// still running as `expected` was counted.
bool settles_at_most(std::size_t expected) {
  const auto deadline = Clock::now() + 5s;
  while (thread_count() > expected) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool folder_is_free(const std::filesystem::path& dir) {
  auto outcome = node_runtime::instance::lock_file::try_lock(dir);
  return outcome && std::holds_alternative<node_runtime::InstanceOwner>(*outcome);
}

// Whether the recovery's clock was read while a thread that may dispatch an
// operation ran (the phone's notifier and link, the wake-ups).
std::atomic<bool> recovery_saw_a_dispatcher{false};

// Behind the seeded claim (before_the_claim) until "kova-settings-control"
// runs, the system clock from then on.
contracts::Timestamp behind_until_the_workers_run() noexcept {
  const std::vector<std::string> names = thread_names();
  for (const char* dispatcher : {"kova-phone-noti", "kova-phone-link", "kova-workflow-w"}) {
    if (std::ranges::count(names, dispatcher) > 0) recovery_saw_a_dispatcher.store(true);
  }
  if (std::ranges::count(names, "kova-settings-c") == 0) return before_the_claim();
  return SystemRuntime::system_now();
}

TEST_F(SceneHostTest, StartsAndStopsTwentyTimesWithoutLeavingAThread) {
  const std::size_t before = thread_count();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::optional<SceneHost> host = start();
    ASSERT_TRUE(host.has_value());
    EXPECT_TRUE(host->has_store());
    EXPECT_FALSE(folder_is_free(dir_.path()));
    if (round == 0) {
      // The code worker's three queue workers carry its name, as Linux
      // gives a new thread the name of the thread that starts it; they
      // start once the worker has recovered.
      const std::pair<const char*, long> expected[] = {{"kova-scene-host", 1},
                                                       {"kova-scene-hist", 1},
                                                       {"kova-scene-code", 4},
                                                       {"kova-scene-vide", 1},
                                                       {"kova-models", 1}};
      const auto all_there = [&expected] {
        const std::vector<std::string> names = thread_names();
        return std::ranges::all_of(expected, [&names](const auto& named) {
          return std::ranges::count(names, named.first) == named.second;
        });
      };
      const auto deadline = Clock::now() + kPatience;
      while (!all_there() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
      const std::vector<std::string> names = thread_names();
      for (const auto& [name, count] : expected) {
        EXPECT_EQ(std::ranges::count(names, name), count) << name;
      }
    }
  }
  EXPECT_TRUE(settles_at_most(before)) << thread_count() << " threads, " << before << " before";
  EXPECT_TRUE(folder_is_free(dir_.path()));
}

TEST_F(SceneHostTest, AWorkerThatCannotStartFailsTheWholeStart) {
  const std::size_t before = thread_count();
  for (const char* worker :
       {"kova-settings-control", "kova-due-watch", "kova-scene-history", "kova-scene-social",
        "kova-scene-code", "kova-scene-video", "kova-scene-host"}) {
    SCOPED_TRACE(worker);
    node_runtime::refuse_thread_starts(worker);
    const SceneHost::Start refused = SceneHost::start();
    node_runtime::refuse_thread_starts(std::nullopt);
    EXPECT_TRUE(std::holds_alternative<SceneHost::Failed>(refused));
    // Nothing half-started stays: the workers started before it are
    // stopped, the store closed and the folder let go.
    EXPECT_TRUE(settles_at_most(before)) << thread_count() << " threads, " << before << " before";
    EXPECT_TRUE(folder_is_free(dir_.path()));
  }
  std::optional<SceneHost> host = start();
  EXPECT_TRUE(host.has_value()) << "the next start runs";
}

TEST_F(SceneHostTest, TheStartRunsItsStepsInOrderAndStopsAtTheFirstThatFails) {
  // The threads whose place in the start is fixed; a refused one is the
  // last asked for, and none after it is started. The model worker, asked
  // for last, is left out when it cannot start (see below).
  const std::vector<std::string> ordered = {
      "kova-source-revoke", "kova-settings-control", "kova-phone-notify", "kova-phone-link",
      "kova-games-link",    "kova-update",           "kova-due-watch",    "kova-workflow-wakeup",
      "kova-scene-history", "kova-scene-social",     "kova-scene-code",   "kova-scene-video",
      "kova-scene-host"};
  struct Case {
    const char* refused;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"kova-source-revoke", {"kova-source-revoke"}},
      {"kova-settings-control", {"kova-source-revoke", "kova-settings-control"}},
      {"kova-due-watch",
       {"kova-source-revoke", "kova-settings-control", "kova-phone-notify", "kova-phone-link",
        "kova-games-link", "kova-update", "kova-due-watch"}},
      {"kova-scene-history",
       {"kova-source-revoke", "kova-settings-control", "kova-phone-notify", "kova-phone-link",
        "kova-games-link", "kova-update", "kova-due-watch", "kova-workflow-wakeup",
        "kova-scene-history"}},
      {"kova-scene-host", ordered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    node_runtime::refuse_thread_starts(c.refused);
    const SceneHost::Start refused = SceneHost::start();
    std::vector<std::string> asked = node_runtime::thread_starts_asked();
    node_runtime::refuse_thread_starts(std::nullopt);
    EXPECT_TRUE(std::holds_alternative<SceneHost::Failed>(refused));
    std::erase_if(asked, [&ordered](const std::string& name) {
      return std::ranges::find(ordered, name) == ordered.end();
    });
    EXPECT_EQ(asked, c.asked);
    EXPECT_TRUE(folder_is_free(dir_.path()));
  }
}

TEST_F(SceneHostTest, AModelWorkerThatCannotStartLeavesTheHostRunningWithoutIt) {
  const std::size_t before = thread_count();
  node_runtime::refuse_thread_starts("kova-models");
  std::optional<SceneHost> host = start();
  std::vector<std::string> asked = node_runtime::thread_starts_asked();
  node_runtime::refuse_thread_starts(std::nullopt);
  ASSERT_TRUE(host.has_value()) << "the host runs without its model worker";
  std::erase_if(asked, [](const std::string& name) {
    return name != "kova-scene-host" && name != "kova-models";
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"kova-scene-host", "kova-models"}));
  EXPECT_TRUE(host->has_store());
  EXPECT_FALSE(folder_is_free(dir_.path()));
  for (const Worker worker : {Worker::Host, Worker::Social, Worker::Code, Worker::Video}) {
    EXPECT_TRUE(host->has_worker(worker));
  }
  // No job goes to the history worker, but it runs and waits for the stop
  // (the system keeps the first 15 bytes of a thread's name).
  EXPECT_EQ(std::ranges::count(thread_names(), "kova-scene-hist"), 1);
  EXPECT_TRUE(host->settings_requests().has_value());
  EXPECT_TRUE(host->revoke_requests().has_value());
  EXPECT_EQ(std::ranges::count(thread_names(), "kova-models"), 0);
  // A model request finds no worker to take it and is refused at once:
  // nothing waits for a reply that cannot come.
  EXPECT_FALSE(host->model_requests().has_value());
  EXPECT_FALSE(host->model_replies().has_value());
  place_settings::ModelDownloads models;
  EXPECT_FALSE(models.ask_list(host->model_requests()));
  host.reset();
  EXPECT_TRUE(settles_at_most(before)) << thread_count() << " threads, " << before << " before";
  EXPECT_TRUE(folder_is_free(dir_.path()));
}

// The model worker looks the model service's name up while a name server
// never answers: the stop neither waits for that look-up nor for the
// requests that would follow it. The look-up stands in the worker's port
// for the catalogue's own; both go through the worker thread's network stop.
TEST_F(SceneHostTest, TheStopDoesNotWaitForAModelLookUpThatNeverAnswers) {
  node_runtime::refuse_thread_starts("kova-models");
  std::optional<SceneHost> host = start();
  node_runtime::refuse_thread_starts(std::nullopt);
  ASSERT_TRUE(host.has_value());
  const auto resolver = std::make_shared<http::testing::SilentResolver>();
  const auto looked_up = std::make_shared<std::optional<http::DnsError::Kind>>();
  node_voice::ModelWorkerPorts ports;
  ports.home = [home = dir_.path() / "models"] { return home; };
  ports.origin = [resolver, looked_up] {
    const auto found = http::PublicDns(resolver).resolve("models.example.net");
    if (!found) *looked_up = found.error().kind;
    return std::string("https://models.example.net");
  };
  ASSERT_TRUE(host->start_model_worker(std::move(ports)));
  ASSERT_EQ(host->model_requests()->try_send(node_voice::ModelRequest{}),
            node_runtime::SendResult::Sent);
  ASSERT_TRUE(resolver->wait_asked(kPatience));
  // Without the stop heard, the look-up's own limit (30 s) would end it.
  host.reset();
  EXPECT_EQ(resolver->answered(), 0) << "the stop waited for the name server";
  EXPECT_EQ(*looked_up, http::DnsError::Kind::Cancelled);
  resolver->release();
  EXPECT_TRUE(folder_is_free(dir_.path()));
}

TEST_F(SceneHostTest, TheStopEndsEveryIdleWorkerAtOnce) {
  const std::size_t before = thread_count();
  std::optional<SceneHost> host = start();
  ASSERT_TRUE(host.has_value());
  // Every worker and watch is up and has gone past its first look: the due
  // watch's first tick comes a second after the start, and then each waits
  // for work with no deadline of its own nearer than an hour.
  const std::pair<const char*, long> expected[] = {{"kova-scene-code", 4}, {"kova-due-watch", 1},
                                                   {"kova-workflow-w", 1}, {"kova-scene-hist", 1},
                                                   {"kova-scene-vide", 1}, {"kova-scene-soci", 1}};
  const auto all_there = [&expected] {
    const std::vector<std::string> names = thread_names();
    return std::ranges::all_of(expected, [&names](const auto& named) {
      return std::ranges::count(names, named.first) == named.second;
    });
  };
  const auto deadline = Clock::now() + kPatience;
  while (!all_there() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(all_there());
  std::this_thread::sleep_for(1500ms);

  // None of them wakes while idle: a worker that looked at a stop flag
  // every so often would be seen waking here, and would end only at its
  // next look after the stop. Waiting with no deadline, each can end only
  // because the stop woke it. (A wall-clock bound on the stop measures the
  // machine's load as much as the stop: 12-28 ms alone, 55-99 ms with the
  // cores three times over-booked.)
  const std::map<std::string, long> idle = stop_test_wakeups(expected);
  ASSERT_EQ(idle.size(), 9u);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(stop_test_wakeups(expected), idle) << "a worker woke while idle";

  const auto stop_began = Clock::now();
  host.reset();
  const auto took = Clock::now() - stop_began;
  // Every one of them has ended with the stop, none left to the host's join
  // limit.
  for (const auto& [thread, wakeups] : idle) {
    EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + thread.substr(thread.find(' ') + 1)))
        << thread << " still runs";
  }
  EXPECT_LT(took, kWorkerJoinLimit)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_TRUE(settles_at_most(before));
}

TEST_F(SceneHostTest, TheModelWorkerAnswersTheStateOfTheFiveKinds) {
  std::optional<SceneHost> host = start();
  ASSERT_TRUE(host.has_value());
  ASSERT_TRUE(host->model_requests() && host->model_replies());
  EXPECT_FALSE(host->start_model_worker()) << "one model worker";
  ::setenv("KOVA_MODEL_ORIGIN", "https://127.0.0.1:1", 1);  // nothing answers there
  ASSERT_EQ(host->model_requests()->try_send({}), node_runtime::SendResult::Sent);
  auto reply = host->model_replies()->recv_until(Clock::now() + kPatience);
  ::unsetenv("KOVA_MODEL_ORIGIN");
  ASSERT_TRUE(reply.has_value());
  const auto* states = std::get_if<node_voice::ModelStates>(&*reply);
  ASSERT_NE(states, nullptr);
  ASSERT_EQ(states->rows.size(), 5u);
  EXPECT_EQ(states->rows[3].kind, "tts");
  EXPECT_FALSE(states->rows[3].release_found);
}

TEST_F(SceneHostTest, TheStopWaitsForTheModelWorkerBeforeStoppingThePhone) {
  node_runtime::refuse_thread_starts("kova-models");
  std::optional<SceneHost> host = start();
  node_runtime::refuse_thread_starts(std::nullopt);
  ASSERT_TRUE(host.has_value());
  const auto notifier_runs = [] { return std::ranges::count(thread_names(), "kova-phone-noti"); };
  ASSERT_EQ(notifier_runs(), 1);
  // A look-up made straight through a resolver that does not answer, not
  // through the network's own road, which the stop cuts short (above):
  // nothing ends it, and it holds the model worker in its request until
  // the test lets it go.
  const auto held = std::make_shared<http::testing::SilentResolver>();
  node_voice::ModelWorkerPorts ports;
  ports.home = [home = dir_.path() / "models"] { return home; };
  ports.origin = [held] {
    (void)held->lookup("models.example.net", 443);
    return std::string("https://127.0.0.1:1");
  };
  ASSERT_TRUE(host->start_model_worker(std::move(ports)));
  ASSERT_EQ(host->model_requests()->try_send({}), node_runtime::SendResult::Sent);
  ASSERT_TRUE(held->wait_asked(kPatience)) << "the model worker runs its request";

  std::thread stop([&host] { host.reset(); });
  std::this_thread::sleep_for(300ms);
  const long notifier_during_models = notifier_runs();
  held->release();
  stop.join();
  EXPECT_EQ(notifier_during_models, 1) << "the phone was stopped before the model worker";
}

TEST_F(SceneHostTest, AnAnnouncerWaitingOnAFullChannelDoesNotHoldTheStop) {
  const std::size_t before = thread_count();
  std::optional<SceneHost> host = start();
  ASSERT_TRUE(host.has_value());
  auto queued = std::make_shared<std::atomic<int>>(0);
  auto last = std::make_shared<std::atomic<Announcer::Outcome>>(Announcer::Outcome::Queued);
  ASSERT_TRUE(host->start_service_thread("kova-test-notice", [queued, last](Announcer& announcer) {
    for (;;) {
      const Announcer::Outcome outcome = announcer.announce("Пора: Хлеб");
      last->store(outcome);
      if (outcome != Announcer::Outcome::Queued) return;
      ++*queued;
    }
  }));
  // The channel holds four lines; the fifth waits for room.
  const auto deadline = Clock::now() + kPatience;
  while (queued->load() < static_cast<int>(kAnnouncementCapacity) && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(queued->load(), static_cast<int>(kAnnouncementCapacity));
  std::this_thread::sleep_for(3 * Announcer::kSlice);
  EXPECT_EQ(queued->load(), static_cast<int>(kAnnouncementCapacity));

  const auto stop_began = Clock::now();
  host.reset();
  EXPECT_LT(Clock::now() - stop_began, 2s);
  EXPECT_EQ(last->load(), Announcer::Outcome::Stopping);
  EXPECT_TRUE(settles_at_most(before));
}

TEST_F(SceneHostTest, AStoreThatIsRefusedFailsTheStartAndReleasesTheFolder) {
  const std::filesystem::path store = dir_.path() / "kova.sqlite3";
  write_text(store, std::string(4096, 'k') + "this is not an SQLite file\n");
  const std::string before = read_text(store);
  const std::size_t threads = thread_count();

  EXPECT_TRUE(std::holds_alternative<SceneHost::Failed>(SceneHost::start()));
  EXPECT_EQ(read_text(store), before);
  EXPECT_TRUE(folder_is_free(dir_.path()));
  EXPECT_TRUE(settles_at_most(threads));
}

// An operation an earlier run left claimed that the start's recovery cannot
// end is ended by the one retry once the first workers run, before any
// thread that may dispatch one of this run's operations (which the retry
// would end as well) starts; both passes leave their count in the
// diagnostics log.
TEST_F(SceneHostTest, TheRetryOnceTheWorkersRunEndsWhatTheStartLeft) {
  const DayCreation creation = day_creation(uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0"), at(10));
  {
    (void)host_core::services();
    store::SqliteStore store = *store::admission::open((dir_.path() / "kova.sqlite3").string());
    ASSERT_TRUE(seed_claimed(store, creation).has_value());
  }

  recovery_saw_a_dispatcher.store(false);
  SceneHost::Start started = SceneHost::start(&behind_until_the_workers_run);
  auto* host = std::get_if<SceneHost>(&started);
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(recovery_saw_a_dispatcher.load());
  auto record = host->store()->lookup(engine::ByOperation{creation.context.operation_id});
  ASSERT_TRUE(record.has_value() && record->has_value());
  EXPECT_EQ((*record)->state, contracts::OperationState::Unknown);
  ASSERT_TRUE((*record)->receipt.has_value());
  EXPECT_EQ((*record)->receipt->outcome, contracts::ReceiptOutcome::Unknown);
  EXPECT_EQ(diag_lines(dir_.path()),
            (std::vector<std::string>{
                "\"event\":\"recovery.unrecovered\",\"pass\":\"start\",\"unrecovered\":1,"
                "\"complete\":true}",
                "\"event\":\"recovery.unrecovered\",\"pass\":\"retry\",\"unrecovered\":0,"
                "\"complete\":true}"}));
}

// The cloud routing of an utterance runs on "kova-scene-host" and comes
// back to the node with its answer; the worker's own data folder, which
// allows no cloud routing, sends nothing.
TEST_F(SceneHostTest, TheHostWorkerRoutesAnUtteranceAndRecordsTheOutcome) {
  http::testing::LoopbackServer service{
      http::testing::LoopbackServer::Tls{{std::string(llama::testing::kCloudServiceHost)}}};
  const llama::ryx::RouteSeams seams{.endpoint = "https://api.kova.invalid/v1/ai/ryx/route-v2",
                                     .client = llama::testing::cloud_service_seams(service.port())};
  struct Case {
    const char* name;
    bool credential;  // else the worker's data folder decides
    std::string outcome;
  };
  const Case cases[] = {
      {"a credential", true, "proposed"},
      {"the data folder's brain settings", false, "unavailable"},
  };
  std::optional<SceneHost> host = start();
  ASSERT_TRUE(host.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    routing::RoutingContext context{brain::ryx_lane::Generation::begin(flag), flag,
                                    llama::ryx::testing::sample_request()};
    const llama::ryx::RouteRequest& request = context.request;
    service.answer(
        {.status = 200,
         .body = R"({"schema_version":2,"request_id":")" + request.request_id + R"(","revision":)" +
                 std::to_string(request.revision) + R"(,"context_sha256":")" +
                 request.context_sha256 + R"(","catalog_sha256":")" + request.catalog_sha256 +
                 R"(","contract_sha256":")" + request.contract_sha256 +
                 R"(","model":"ryx-1.13.0","decision":"proposed","reason":"matched",)"
                 R"("action_id":"day.task.state.set","slots":[{"slot_id":"state",)"
                 R"("candidate_id":"enum:state:1"}],"missing_slots":[],"confidence":0.75})"});
    const std::size_t asked_before = service.requests().size();
    auto asked_on = std::make_shared<std::string>();
    routing::RouteAccess access;
    if (c.credential) {
      access = [asked_on]() -> std::optional<std::string> {
        char name[16] = {};
        (void)::pthread_getname_np(::pthread_self(), name, sizeof name);
        *asked_on = name;
        return "sk-route";
      };
    }
    std::optional<routing::Routed> routed;
    const JobKey key{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
    ASSERT_EQ(host->send_job(
                  SceneJob{.key = key,
                           .v = scene_jobs::Place{.worker = Worker::Host,
                                                  .job = routing::route_utterance_job(
                                                      std::move(context),
                                                      [&routed](routing::Routed r) { routed = r; },
                                                      access, seams)}}),
              node_runtime::SendResult::Sent);
    const auto answer = host->results()->recv_until(Clock::now() + kPatience);
    ASSERT_TRUE(answer.has_value());
    const auto* placed = std::get_if<job_results::Place>(&answer->v);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->key, key);
    ASSERT_TRUE(placed->job);
    placed->job->finish();
    ASSERT_TRUE(routed.has_value());
    EXPECT_EQ(routed->result.has_value(), c.credential);
    if (routed->result) {
      EXPECT_EQ(routed->result->action_id, "day.task.state.set");
    }
    EXPECT_EQ(routed->context.request, llama::ryx::testing::sample_request());
    EXPECT_EQ(service.requests().size() - asked_before, c.credential ? 1U : 0U);
    if (c.credential) {
      EXPECT_EQ(*asked_on, "kova-scene-host");
    }
    const std::vector<std::string> records = games_testing::diag_lines(dir_.path(), "ryx_routing");
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.back().find("\"outcome\":\"" + c.outcome + "\""), std::string::npos)
        << records.back();
  }
}

TEST_F(SceneHostTest, TheCodeWorkerAnswersAndTheStopClosesAgentAdmission) {
  auto& runs = os::agent::AgentRunRegistry::global();
  const auto admitted = [&runs](std::uint8_t n) {
    contracts::Uuid::Bytes bytes{};
    bytes[0] = 0xc0;
    bytes[15] = n;
    auto state = runs.new_state();
    const bool taken = runs.admit(contracts::Uuid(bytes), state);
    state->finished = true;
    return taken;
  };
  {
    std::optional<SceneHost> host = start();
    ASSERT_TRUE(host.has_value());
    EXPECT_TRUE(admitted(1));
    ASSERT_TRUE(host->has_worker(Worker::Code));
    const JobKey key{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
    // What the checkpoint list and the queue hold, counted on the worker.
    using Counted = std::expected<std::pair<std::size_t, std::size_t>, DesktopFailure>;
    auto counted = std::make_shared<std::optional<Counted>>();
    ASSERT_EQ(host->send_job(SceneJob{
                  .key = key,
                  .v = scene_jobs::Code{.job = code_job(
                                            [](CodeWork& work) -> Counted {
                                              auto checkpoints = work.store.list_coding();
                                              auto queue = work.store.coding_queue();
                                              if (!checkpoints || !queue)
                                                return std::unexpected(DesktopFailure{});
                                              return std::pair(checkpoints->size(), queue->size());
                                            },
                                            [counted](Counted c) { *counted = c; }),
                                        .work_id = {}}}),
              node_runtime::SendResult::Sent);
    const auto answer = host->results()->recv_until(Clock::now() + kPatience);
    ASSERT_TRUE(answer.has_value());
    const auto* code = std::get_if<job_results::Code>(&answer->v);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->key, key);
    ASSERT_TRUE(code->job);
    code->job->finish();
    // The coding lane serves it: nothing checkpointed, nothing queued.
    EXPECT_EQ(*counted, Counted(std::pair<std::size_t, std::size_t>(0, 0)));
  }
  // The stop shut the registry down; the next start opens it again.
  EXPECT_FALSE(admitted(2));
  std::optional<SceneHost> again = start();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(admitted(3));
}

// Whether "kova-due-watch" runs; read on a worker, where nothing may throw
// (a thread may end between the listing and the read of its name).
bool due_watch_runs() {
  std::error_code error;
  std::filesystem::directory_iterator entry("/proc/self/task", error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::ifstream comm(entry->path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "kova-due-watch") return true;
  }
  return false;
}

TEST_F(SceneHostTest, TheStopLetsARunningSocialOrVideoJobEndBeforeTheFolderIsReleased) {
  // These workers share the store, not the folder's ownership: a job left
  // running after the stop would write into a folder that the next owner
  // (the node's second start, an update's new daemon) may hold by then.
  struct Case {
    const char* what;
    Worker worker;
  };
  for (const Case& c : {Case{"social", Worker::Social}, Case{"video", Worker::Video}}) {
    SCOPED_TRACE(c.what);
    std::optional<SceneHost> host = start();
    ASSERT_TRUE(host.has_value());
    auto running = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto wrote = std::make_shared<std::atomic<bool>>(false);
    auto job = place_job(
        [running, ended, wrote](PlaceWork& work) {
          running->store(true);
          // Busy until the stop has ended the due watch, which it does
          // before it closes the job channels, and a while after.
          const auto until = Clock::now() + kPatience;
          while (due_watch_runs() && Clock::now() < until) {
            std::this_thread::sleep_for(2ms);
          }
          std::this_thread::sleep_for(300ms);
          const auto grant =
              contracts::Uuid::parse_canonical("5a1c3e0e-8b1f-4c52-9d0e-2f6a7b8c9d01");
          wrote->store(
              work.store.revoke_context_grant(*grant, SystemRuntime::system_now()).has_value());
          ended->store(true);
          return 0;
        },
        [](int) {});
    ASSERT_EQ(
        host->send_job(SceneJob{.key = {}, .v = scene_jobs::Place{.worker = c.worker, .job = job}}),
        node_runtime::SendResult::Sent);
    const auto deadline = Clock::now() + kPatience;
    while (!running->load() && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(running->load());
    host.reset();
    EXPECT_TRUE(ended->load()) << "the stop returned while the job still ran";
    EXPECT_TRUE(wrote->load()) << "the job's store call failed";
    EXPECT_TRUE(folder_is_free(dir_.path()));
  }
}

}  // namespace
}  // namespace kova::node_host::testing
