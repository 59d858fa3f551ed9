// The meeting requests as place jobs on a real scene host's worker, under
// the process-wide audio lease.
#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/place.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/place_meetings/meeting_requests.h"
#include "scene_host_test_support.h"

namespace kova::place_meetings {
namespace meeting_host_worker_test {

using node_host::JobKey;
using node_host::JobResult;
using node_host::SceneHost;
using node_host::SceneJob;
using node_host::scene::voice::AudioLease;
using node_host::testing::Clock;
using node_host::testing::kPatience;
namespace job_results = node_host::job_results;
namespace scene_jobs = node_host::scene_jobs;

class MeetingHostWorkerTest : public node_host::testing::SceneHostTest {};

TEST_F(MeetingHostWorkerTest, TheHostWorkerAnswersMeetingRequestsUnderTheProcessAudioLease) {
  std::optional<SceneHost> host = start();
  ASSERT_TRUE(host.has_value());
  const auto ask = [&host](MeetingRequest request) -> std::optional<MeetingReply> {
    const JobKey key{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
    std::optional<MeetingReply> reply;
    const auto job = node_host::place_job(
        [request = std::move(request)](node_host::PlaceWork& work) {
          return run_meeting_request(work, request);
        },
        [&reply](MeetingReply answered) { reply = std::move(answered); });
    if (host->send_job(SceneJob{
            .key = key, .v = scene_jobs::Place{.worker = node_host::Worker::Host, .job = job}}) !=
        node_runtime::SendResult::Sent) {
      return std::nullopt;
    }
    auto answer = host->results()->recv_until(Clock::now() + kPatience);
    if (!answer) return std::nullopt;
    const auto* placed = std::get_if<job_results::Place>(&answer->v);
    if (placed == nullptr || placed->key != key || placed->job != job) return std::nullopt;
    placed->job->finish();
    return reply;
  };
  using meeting_requests::HostFailure;
  const auto journals_of = [](const std::optional<MeetingReply>& reply) {
    EXPECT_TRUE(reply.has_value());
    const auto* journals = reply ? std::get_if<meeting_reply::Journals>(&reply->v) : nullptr;
    EXPECT_NE(journals, nullptr);
    return journals != nullptr ? journals->journals : std::unexpected(HostFailure::Failed);
  };

  // A fresh store and data folder: no meetings, no journals.
  const auto sessions = ask({meeting_request::ListSessions{}});
  ASSERT_TRUE(sessions.has_value());
  EXPECT_EQ(*sessions, MeetingReply{meeting_reply::Sessions{{}}});
  EXPECT_EQ(
      journals_of(ask({meeting_request::ListJournals{}})),
      (std::expected<std::vector<voice::host::meeting_journal::JournalEntry>, HostFailure>{}));

  // While a listener holds the audio devices a journal is not touched; the
  // lease stays with its holder.
  const meeting_request::ManageJournal manage{
      .discard = true, .confirmed = true, .journal = contracts::Uuid::new_v4()};
  {
    auto listening = AudioLease::acquire();
    ASSERT_TRUE(listening);
    EXPECT_EQ(journals_of(ask({manage})), std::unexpected(HostFailure::Busy));
    EXPECT_TRUE(listening->owns());
  }
  // Free again: the journal's own answer (there is no such journal), and
  // the worker gave the lease back.
  const auto managed = journals_of(ask({manage}));
  EXPECT_NE(managed, std::unexpected(HostFailure::Busy));
  EXPECT_FALSE(AudioLease::held());
}

}  // namespace meeting_host_worker_test
}  // namespace kova::place_meetings
