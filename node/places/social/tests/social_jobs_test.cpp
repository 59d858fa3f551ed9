// The social domain jobs on a real store with an in-memory keychain and a
// loopback VK: the failure each job gives, the jobs a monitor and a
// cancelled run chain into, the schedule over the draft notes and social
// runs, the 50 MiB limit of a published file, and the line spoken for each
// kind of result.
#include "kova/node_social/social_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/local_domains/notes.h"
#include "kova/media/social.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_workflows/workflow_wakeups.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/types/origin.h"

namespace kova::node_host {
namespace social_jobs_test {

namespace cs = contracts::social;
namespace cx = contracts::context;
namespace jobs = social::domain_jobs;
namespace answers = social::domain_answers;
namespace km = contracts::knowledge_memory;
using Fake = os::keychain::testing::FakeKeychain;

// Every test gets its own folder, store, in-memory keychain and TLS server, with one VK account
// already connected. Members are destroyed in reverse order of declaration, so the store closes
// and the server stops before dir_ goes, and dir_ must stay declared first.
class SocialJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::testing::open_new_store(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(opened.has_value());
    store_.emplace(*std::move(opened));
    endpoints_.vk = "https://api.test";
    // These three seams work together: the resolver answers api.test from a table, the port map
    // sends the connection to the loopback server, and the test CA makes its certificate
    // acceptable. Leave one out and a request of the monitor no longer reaches server_ over valid
    // TLS.
    endpoints_.seams.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
    endpoints_.seams.loopback_ports = {{"api.test", server_.port()}};
    endpoints_.seams.resolver = std::make_shared<http::testing::TableResolver>(
        std::map<std::string, std::vector<std::string>>{{"api.test", {"93.184.216.34"}}});
    // The account is connected straight through the media layer, not by a ConnectSocial job, so a
    // test of that job starts from its own account. The revision returned here is the one source()
    // and post() must carry: a monitor that names another is refused.
    revision_ = *media::social::connect(keychain_, account_, "vk-token", now_);
  }

  // The ports are built anew for each job, so a test may change now_ or live_clock_ between two
  // jobs and the next one sees it. With live_clock_ false the time stands still at now_, which
  // lets expiry be compared to the second.
  social::DomainJobResult run(const social::DomainJob& job) {
    return social::run_domain_job(
        *store_,
        social::DomainPorts{.keychain = keychain_,
                            .clock = [this] { return live_clock_ ? host_effects::canonical_host_now() : now_; },
                            .endpoints = endpoints_},
        job);
  }
  // Resource 42 under owner -123 is the post that the queued JSON answers describe.
  [[nodiscard]] cx::SocialSource source() const { return {account_, "42", revision_}; }
  // The post is for a Telegram channel, while the revision is that of the VK connection made in
  // SetUp. That is enough for these tests, which go no further than a prepared or scheduled
  // operation. Each call draws a new intent id, so a test that needs the same intent later must
  // keep the returned value, as the schedule test does with its scheduled post.
  [[nodiscard]] cs::PublishIntent post(std::optional<cs::PublicationWindow> schedule = {}) const {
    return cs::PublishIntent{
        .intent_id = contracts::Uuid::new_v4(),
        .payload = cs::Payload{
            .publication = cs::Publication{.account = {cs::Platform::Telegram, "-1001"},
                                           .title = *cs::Title::try_new("Анонс"),
                                           .body = *cs::Body::try_new("Новый выпуск"),
                                           .visibility = cs::Visibility::Public,
                                           .revision = 1},
            .target = std::nullopt,
            .connection_revision = revision_,
            .schedule = std::move(schedule),
            .media = std::nullopt}};
  }
  // A file of `size` bytes in the test's folder.
  [[nodiscard]] std::string file_of(std::uint64_t size, const std::string& name) const {
    const std::string path = dir_.file(name);
    { std::ofstream(path, std::ios::binary) << 'x'; }
    // The inner block above has closed the stream, so its byte is written out before the size
    // changes. Growing the file fills the rest with zeros, which gives a file of exactly the
    // wanted size without writing 50 MiB through a stream.
    std::filesystem::resize_file(path, size);
    return path;
  }

  testkit::TempDir dir_;
  std::optional<store::SqliteStore> store_;
  http::testing::LoopbackServer server_{http::testing::LoopbackServer::Tls{{"api.test"}}};
  Fake keychain_;
  integrations::social::Endpoints endpoints_;
  cs::Account account_{cs::Platform::Vk, "-123"};
  // Taken once when the fixture is built. Tests that set live_clock_ move on from it, and the
  // seven-reading test sets it forward by hand.
  contracts::Timestamp now_ = host_effects::canonical_host_now();
  contracts::Uuid revision_;
  // A monitor's readings are stamped by the workflow's own clock, the
  // system's: the jobs then read its history on the same clock.
  bool live_clock_ = false;
};

// Two accounts serve the refusals: one well formed but never connected, the other with an id VK
// does not accept. The kinds split by cause: a request that is wrong in itself gives InvalidInput,
// while a file or an operation that cannot be found gives NativeUnavailable.
TEST_F(SocialJobsTest, EachJobFailsWithItsOwnKind) {
  using K = DesktopFailureKind;
  const cs::Account unconnected{cs::Platform::Telegram, "-777"};
  const cs::Account invalid{cs::Platform::Vk, "@club"};
  struct Case {
    const char* what;
    social::DomainJob job;
    K kind;
  };
  const std::vector<Case> cases{
      {"unsupported", jobs::Unsupported{"?"}, K::InvalidInput},
      {"connect without a token", jobs::ConnectSocial{unconnected, ""}, K::InvalidInput},
      {"connect an invalid account", jobs::ConnectSocial{invalid, "t"}, K::InvalidInput},
      {"no saved connection", jobs::SocialConnection{unconnected}, K::InvalidInput},
      {"relative file", jobs::PublishFile{post(), "clip.mp4"}, K::InvalidInput},
      {"file with a parent step", jobs::PublishFile{post(), "/tmp/../clip.mp4"}, K::InvalidInput},
      {"missing file", jobs::PublishFile{post(), dir_.file("none.mp4")}, K::NativeUnavailable},
      {"comments of an invalid account", jobs::ReadComments{{invalid, "42", revision_}},
       K::InvalidInput},
      {"metrics of an invalid account", jobs::ReadMetrics{{invalid, "42", revision_}},
       K::InvalidInput},
      {"unknown operation", jobs::ReadOperationStatus{contracts::Uuid::new_v4()},
       K::NativeUnavailable},
      {"monitor of another revision", jobs::MonitorComments{{account_, "42", contracts::Uuid::new_v4()}},
       K::InvalidInput},
      {"history of no run", jobs::MetricHistory{account_, "42", contracts::Uuid::new_v4()},
       K::InvalidInput},
  };
  // The assertion on has_value comes before error() is read, because reading the error of a
  // successful result is undefined. Whatever the kind, the spoken line is the same one, so the
  // kind must be checked separately from the words.
  for (const Case& c : cases) {
    const social::DomainJobResult done = run(c.job);
    ASSERT_FALSE(done.has_value()) << c.what;
    EXPECT_EQ(done.error().kind, c.kind) << c.what;
    EXPECT_EQ(social::closed_social_feedback(done), "Не выполнено.") << c.what;
  }
  // A refused monitor wrote no grant.
  EXPECT_TRUE(store_->recent_context_grants(16)->empty());

  // A key the keychain will not remove; a missing one counts as removed.
  keychain_.inject({Fake::Op::Remove, ""});
  EXPECT_EQ(run(jobs::RemoveCredential{account_}).error().kind, K::NativeUnavailable);
  // A second keychain that has never held the account, used in place of keychain_, which holds its
  // connection. Removal is thus shown to be repeatable: with nothing to delete the job still
  // answers CredentialRemoved.
  Fake empty;
  const auto removed = social::run_domain_job(
      *store_, social::DomainPorts{.keychain = empty, .clock = [this] { return now_; }},
      jobs::RemoveCredential{account_});
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(std::holds_alternative<answers::CredentialRemoved>(*removed));
}

// The answer type holds the account, revision and expiry that the test compares; the token goes in
// with the first job and is not needed to read the connection back.
TEST_F(SocialJobsTest, AConnectionIsSavedAndReadBackWithoutItsToken) {
  const cs::Account channel{cs::Platform::Telegram, "-1001"};
  const auto saved = run(jobs::ConnectSocial{channel, "123:tok"});
  ASSERT_TRUE(saved.has_value());
  const auto& connection = std::get<answers::Connection>(*saved);
  EXPECT_EQ(connection.account, channel);
  // The difference is exact because both the job and the test use the fixed now_: 2'592'000 s is
  // 30 days of 86'400 s.
  EXPECT_EQ(connection.expires.seconds() - now_.seconds(), 2'592'000);
  const auto again = run(jobs::SocialConnection{channel});
  ASSERT_TRUE(again.has_value());
  // Reading must not make a new revision, or every source that carries the old one would stop
  // matching after a mere look at the connection.
  EXPECT_EQ(std::get<answers::Connection>(*again).revision, connection.revision);
  EXPECT_EQ(social::closed_social_feedback(again), std::nullopt);
}

// The monitor is a stored workflow run. Starting it takes the first reading at once, writes the
// grants for all readings ahead, and leaves the run waiting for its next time; cancelling changes
// the state but keeps what was read.
TEST_F(SocialJobsTest, AMonitorAnswersWithItsRunsHistoryAndACancelledRunToo) {
  live_clock_ = true;
  // The first reading happens as the run is advanced once.
  server_.answer({.body = R"({"response":[{"id":42,"owner_id":-123,"views":{"count":5},)"
                          R"("likes":{"count":2},"comments":{"count":1},"reposts":{"count":0}}]})"});
  const auto started = run(jobs::MonitorComments{source()});
  ASSERT_TRUE(started.has_value()) << started.error().code();
  const auto& state = std::get<answers::MonitorState>(*started);
  EXPECT_EQ(state.history.size(), 1U);
  EXPECT_EQ(state.state, contracts::workflow::WorkflowRunState::WaitingTime);
  const auto run_read = store_->workflow_run(state.run_id);
  ASSERT_TRUE(run_read.has_value() && run_read->has_value());
  // Thirteen steps fit seven readings with six waits between them, in line with the seven grants
  // below.
  EXPECT_EQ((*run_read)->definition().steps().size(), 13U);
  // One grant per reading, each for 3660 s.
  const auto grants = store_->recent_context_grants(16).value();
  // Up to 16 grants are asked for, so an eighth would show up here and not be cut off by the
  // limit. A life of 3660 s outlasts the last reading, which falls due 6 times 600 s, or 3600 s,
  // after the start.
  ASSERT_EQ(grants.size(), 7U);
  for (const cx::ContextGrant& grant : grants) {
    EXPECT_EQ(grant.expires_at().seconds() - grant.issued_at().seconds(), 3660);
    EXPECT_EQ(grant.data_kind(), cx::DataKind::SocialStatistics);
  }

  // Of a run that only waits, an id with no run and the monitor, the
  // monitor alone observes a social account first.
  namespace wf = contracts::workflow;
  // A run made of one wait and nothing else: it exists in the store but never reads an account, so
  // it tells apart filtering by content from filtering by existence.
  auto waits = wf::WorkflowDefinition::try_new(
      contracts::Uuid::new_v4(), wf::kWorkflowDefinitionVersion,
      {wf::WorkflowStepDefinition{wf::WorkflowStepDefinition::WaitTime{now_}}});
  ASSERT_TRUE(waits);
  const contracts::Uuid waiting = contracts::Uuid::new_v4();
  ASSERT_TRUE(workflows::create_run::create_run(*store_, waiting, *waits, now_));
  const std::vector<contracts::Uuid> ids{waiting, contracts::Uuid::new_v4(), state.run_id};
  EXPECT_EQ(social_observation_run_ids(*store_, ids), std::vector<contracts::Uuid>{state.run_id});

  // The cancelled monitor answers with its history in the same type as the running one, and the
  // single reading taken before the cancellation is still there.
  const auto cancelled = run(jobs::CancelRun{account_, "42", state.run_id});
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error().code();
  EXPECT_EQ(std::get<answers::MonitorState>(*cancelled).state,
            contracts::workflow::WorkflowRunState::Cancelled);
  EXPECT_EQ(std::get<answers::MonitorState>(*cancelled).history.size(), 1U);
}

TEST_F(SocialJobsTest, AMonitorReadsSevenTimesAndIsReportedFinished) {
  live_clock_ = true;
  // Queues one reply with the given view count. One reply must be queued before each reading, the
  // first included, since starting the monitor already asks the server.
  const auto answer_post = [this](int views) {
    server_.answer({.body = R"({"response":[{"id":42,"owner_id":-123,"views":{"count":)" +
                            std::to_string(views) +
                            R"(},"likes":{"count":2},"comments":{"count":1},"reposts":{"count":0}}]})"});
  };
  answer_post(1);
  const auto started = run(jobs::MonitorComments{source()});
  ASSERT_TRUE(started.has_value()) << started.error().code();
  const contracts::Uuid run_id = std::get<answers::MonitorState>(*started).run_id;
  // The monitor's start: when its grants were issued.
  const contracts::Timestamp start = store_->recent_context_grants(1).value().at(0).issued_at();
  // The wake-ups pass once each wait has come, as the daemon's thread does.
  HostStepPorts ports(*store_, std::shared_ptr<os::Keychain>(std::shared_ptr<void>{}, &keychain_),
                      std::make_shared<const integrations::social::Endpoints>(endpoints_));
  // The keychain pointer in the ports above has an empty owner, so it refers to keychain_ without
  // ever deleting it; keychain_ must outlive the ports, which as a member it does.
  std::vector<std::string> said;
  // Time is passed in, so an hour goes by without waiting. Each pass comes one second after its
  // reading is due: k = 1 runs at start + 601 and reads 2 views, k = 6 runs at start + 3601 and
  // reads 7, still inside the 3660 s of the grants.
  for (int k = 1; k <= 6; ++k) {
    answer_post(1 + k);
    const auto at = *contracts::Timestamp::from_parts(start.seconds() + 600 * k + 1, 0);
    (void)NativeWorkflowWakeups::pass(*store_, ports, at, dir_.path(), [&said](std::string line) {
      said.push_back(std::move(line));
      return true;
    });
  }
  EXPECT_EQ(store_->workflow_run(run_id).value().value().state(),
            contracts::workflow::WorkflowRunState::Completed);
  // Six passes give one line in all: the earlier five say nothing, and the last announces the end
  // once.
  EXPECT_EQ(said, (std::vector<std::string>{std::string(kObservationDoneLine)}));
  // The readings are stamped on the passes' time line: read after the last.
  live_clock_ = false;
  // The last reading is stamped near start + 3601, while the real clock has hardly left start. At
  // start + 3700 all seven readings lie in the past of the job that reads them.
  now_ = *contracts::Timestamp::from_parts(start.seconds() + 3700, 0);
  const auto history = run(jobs::MetricHistory{account_, "42", run_id});
  ASSERT_TRUE(history.has_value()) << history.error().code();
  EXPECT_EQ(std::get<answers::MonitorState>(*history).history.size(), 7U);
  EXPECT_EQ(std::get<answers::MonitorState>(*history).state,
            contracts::workflow::WorkflowRunState::Completed);
}

// The schedule joins two sources: draft notes, known by their title prefix and capped at 32, and
// workflow runs that concern social accounts. The test overfills the first and puts one run of
// each kind into the second.
TEST_F(SocialJobsTest, TheScheduleListsTheFirst32DraftNotesAndTheSocialRuns) {
  live_clock_ = true;
  local_domains::Notes notes(*store_);
  // One note more than the schedule lists, so the cap itself is tested and not just the number of
  // notes present.
  for (int i = 0; i < 33; ++i) {
    ASSERT_TRUE(notes
                    .submit(km::Intent{km::CreateNoteIntent{
                                .intent_id = contracts::Uuid::new_v4(),
                                .title = *km::NoteTitle::try_new("Публикация: " + std::to_string(i)),
                                .body = *km::MemoryText::try_new("текст")}},
                            types::OperationOrigin::manual())
                    .has_value());
  }
  ASSERT_TRUE(notes
                  .submit(km::Intent{km::CreateNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                                          .title = *km::NoteTitle::try_new("Другое"),
                                                          .body = *km::MemoryText::try_new("x")}},
                          types::OperationOrigin::manual())
                  .has_value());
  const auto not_before = *contracts::Timestamp::from_parts(now_.seconds() + 3600, 0);
  // The window opens an hour from now and lasts 300 s. Because of it the job plans a run and says
  // so, where a post with no window would ask to be confirmed at once.
  const cs::PublishIntent scheduled = post(cs::PublicationWindow{
      .not_before = not_before,
      .expires_at = *contracts::Timestamp::from_parts(not_before.seconds() + 300, 0)});
  const auto sent = run(jobs::PublishPost{scheduled});
  ASSERT_TRUE(sent.has_value()) << sent.error().code();
  EXPECT_EQ(social::closed_social_feedback(sent),
            "Запланировано. Для отправки приложение должно работать.");
  // Only views are given. The platform may leave the other counts out, and the monitor must still
  // start.
  server_.answer({.body = R"({"response":[{"id":42,"owner_id":-123,"views":{"count":5}}]})"});
  const auto monitored = run(jobs::MonitorComments{source()});
  ASSERT_TRUE(monitored.has_value()) << monitored.error().code();

  const auto listed = run(jobs::PublicationSchedule{});
  ASSERT_TRUE(listed.has_value()) << listed.error().code();
  const auto& schedule = std::get<answers::Schedule>(*listed);
  EXPECT_EQ(schedule.note_ids.size(), 32U);
  ASSERT_EQ(schedule.entries.size(), 2U);
  std::size_t publications = 0;
  // The order of entries is not relied on: the publication flag decides which id is expected.
  // Together with the count of two entries and one publication below, this proves that there is
  // one of each.
  for (const answers::ScheduleEntry& entry : schedule.entries) {
    if (entry.publication) {
      ++publications;
      // The run id of a planned post is computed from its intent id, so a caller holding the
      // intent can find the run without storing a second id.
      EXPECT_EQ(entry.run_id, social::schedule_run_id(scheduled.intent_id));
    } else {
      EXPECT_EQ(entry.run_id, std::get<answers::MonitorState>(*monitored).run_id);
    }
  }
  EXPECT_EQ(publications, 1U);
  EXPECT_EQ(social::closed_social_feedback(listed), std::nullopt);

  // Each run shows what it is: the publication's status, the monitor's
  // history.
  const auto publication_view =
      run(jobs::WorkflowRunStatus{social::schedule_run_id(scheduled.intent_id)});
  ASSERT_TRUE(publication_view.has_value()) << publication_view.error().code();
  // The run and the job that planned it must speak of one operation; otherwise a confirmation
  // given from the run's view would reach another operation than the one announced.
  EXPECT_EQ(std::get<answers::Status>(*publication_view).status.operation_id(),
            std::get<answers::Status>(*sent).status.operation_id());
  // with a copy of the publication it sends;
  EXPECT_EQ(std::get<answers::Status>(*publication_view).intent,
            std::optional(contracts::Intent{cs::Intent{scheduled}}));
  const auto monitor_view =
      run(jobs::WorkflowRunStatus{std::get<answers::MonitorState>(*monitored).run_id});
  ASSERT_TRUE(monitor_view.has_value()) << monitor_view.error().code();
  EXPECT_EQ(std::get<answers::MonitorState>(*monitor_view).history.size(), 1U);
  EXPECT_EQ(run(jobs::WorkflowRunStatus{contracts::Uuid::new_v4()}).error().kind,
            DesktopFailureKind::InvalidInput);
}

TEST_F(SocialJobsTest, AFileOfExactly50MiBIsPublishedAndOneByteMoreIsNot) {
  // The file is one byte too long, and the failure is InvalidInput, not the NativeUnavailable of a
  // file that cannot be found.
  const auto refused =
      run(jobs::PublishFile{post(), file_of(social::kMaxPublishedFileBytes + 1, "big.mp4")});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, DesktopFailureKind::InvalidInput);

  const std::string path = file_of(social::kMaxPublishedFileBytes, "clip.mp4");
  // The blanks around the path are there on purpose: this job trims them and answers with the bare
  // path. The content lane's media_file does the opposite and refuses such a path, so the two are
  // not interchangeable.
  const auto sent = run(jobs::PublishFile{post(), "  " + path + " "});
  ASSERT_TRUE(sent.has_value()) << sent.error().code();
  const auto& file = std::get<answers::PublishedFile>(*sent);
  EXPECT_EQ(file.path, path);
  EXPECT_EQ(file.fingerprint.size_bytes, social::kMaxPublishedFileBytes);
  EXPECT_EQ(file.fingerprint.content_hash.size(), 64U);
  // The file has been read and fingerprinted, but the operation still waits for the user's word.
  EXPECT_EQ(social::closed_social_feedback(sent), "Нужно подтверждение.");
}

}  // namespace social_jobs_test
}  // namespace kova::node_host
