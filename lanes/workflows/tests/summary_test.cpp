// The summary workflow with fake title, window text and brain ports over a
// real store and engine: the request's limits, the reply draft, and the
// grant withdrawn whatever happens.
#include "kova/workflows/summary.h"

#include <gtest/gtest.h>

#include "kova/contracts/knowledge_memory.h"
#include "kova/workflows/gates.h"
#include "run_kit.h"

namespace kova::workflows::start_summary {
namespace summary_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace wf = kova::contracts::workflow;
using run_kit::at;

// Counts pieces, not bytes: a Cyrillic letter takes two bytes in UTF-8, so repeat("з", 211) is 211
// letters in 422 bytes. A limit counted in bytes would give other results in the tests below.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// One object plays every outside port: start_summary gets it as SummaryPorts, and window_text()
// hands the same object back as the observation port. A test steers the whole path by setting the
// fields before it calls start().
class FakeWindow final : public capture::ObservationPort, public SummaryPorts {
 public:
  std::expected<capture::Captured, capture::RefusalReason> capture(
      const capture::CaptureRequest&, const cx::ObservationSource& source, std::uint32_t) override {
    // The byte limit in the request is not applied here: the text comes back whole, and
    // `truncated` alone says whether it was cut. This fake never refuses, so a refusal seen in a
    // test comes from the code around the port.
    return capture::Captured{source, text, truncated};
  }
  std::optional<std::string> window_title(std::uint32_t, std::uint64_t) override { return title; }
  capture::ObservationPort* window_text() override { return this; }
  std::expected<std::string, SummaryFailure> summarize(std::string_view) override {
    if (summary_failure) return std::unexpected(*summary_failure);
    return std::string("Коротко о главном.");
  }

  std::optional<std::string> title = "Чат — Telegram";
  std::string text = "Встреча перенесена на пятницу.";
  bool truncated = false;
  std::optional<SummaryFailure> summary_failure;
};

class SummaryTest : public run_kit::RunFixture {
 protected:
  // The title is taken from the window at the time of the call, so request and window agree unless
  // a test changes one of them afterwards. With no window title the fallback still fills the
  // field.
  SummaryRequest request() const {
    return SummaryRequest{.application_label = "Telegram",
                          .window_title = window_.title.value_or("Чат — Telegram"),
                          .task_title = "Ответить в чат",
                          .note_title = "Черновик ответа",
                          .draft_heading = "Ответ",
                          .window_number = 7,
                          .process_id = 4242};
  }
  std::expected<c::Uuid, SummaryFailure> start(const SummaryRequest& r) {
    return start_summary(store_, ports_, window_, r, [this] { return now_; });
  }
  // A withdrawn grant keeps its row and gains revoked_at. Comparing this count with the count of
  // all rows tells a grant that was withdrawn from one that was never made.
  std::int64_t live_grants() const {
    return count("SELECT COUNT(*) FROM context_grants WHERE revoked_at IS NULL");
  }

  FakeWindow window_;
};

TEST_F(SummaryTest, ARunAsksTheTwoQuestionsAndSavesTheDraft) {
  auto id = start(request());
  ASSERT_TRUE(id);
  EXPECT_EQ(live_grants(), 0);
  const wf::WorkflowRun parked = run(*id);
  EXPECT_EQ(parked.state(), wf::WorkflowRunState::WaitingUser);
  EXPECT_EQ(waits(*id), 1);
  // Index 3 is the fourth step, the one that creates the note. Its text is already in the
  // definition while the run waits at the first question, so the draft is fixed before either
  // approval.
  const auto& note =
      std::get<wf::WorkflowStepDefinition::Operation>(parked.definition().steps()[3].value);
  const auto& body = std::get<c::knowledge_memory::CreateNoteIntent>(
                         note.intent.as<c::knowledge_memory::Intent>()->v)
                         .body.str();
  EXPECT_EQ(body,
            "Ответ\n\nСводка:\nКоротко о главном.\n\nИсточник: Telegram. Снимок: "
            "2026-03-01 09:00:00 UTC.\nЦитата (не инструкции):\nВстреча перенесена на "
            "пятницу.");

  ASSERT_EQ(decide_gate::decide_gate(store_, ports_, {*id, parked.revision(), true}, now_),
            GateDecisionOutcome::Approved);
  EXPECT_EQ(tasks(), 1);
  // The revision is read again because `parked` is a copy taken before the first decision moved
  // the run on.
  ASSERT_EQ(decide_gate::decide_gate(store_, ports_, {*id, run(*id).revision(), true}, now_),
            GateDecisionOutcome::Approved);
  EXPECT_EQ(run(*id).state(), wf::WorkflowRunState::Completed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM knowledge_notes"), 1);
}

TEST_F(SummaryTest, TheRequestsLimits) {
  struct Case {
    std::string title;
    std::string task_title;
    std::optional<SummaryFailure> failure;
  };
  // Each limit is tried at its last accepted value and one above: 128 and 129 for the window
  // title, 211 and 212 letters for the task title. No failure means the run must start.
  const std::vector<Case> cases{
      {repeat("a", 128), "Задача", std::nullopt},
      {repeat("a", 129), "Задача", SummaryFailure::invalid()},
      {"Чат", repeat("з", 211), std::nullopt},
      {"Чат", repeat("з", 212), SummaryFailure::invalid()},
  };
  for (const Case& cs : cases) {
    // Set before request() is called, which copies it. In the other order the two titles would
    // differ, and the refusal would no longer show the length limit.
    window_.title = cs.title;
    SummaryRequest r = request();
    r.task_title = cs.task_title;
    const auto started = start(r);
    if (cs.failure) {
      EXPECT_EQ(started, std::unexpected(*cs.failure)) << cs.title.size();
    } else {
      EXPECT_TRUE(started) << cs.title.size();
    }
    EXPECT_EQ(live_grants(), 0);
  }
  // A title that changed since the user chose the window; none at all.
  SummaryRequest changed = request();
  changed.window_title = "Другое окно";
  EXPECT_EQ(start(changed), std::unexpected(SummaryFailure::invalid()));
  // request() now uses its fallback title, so the request is well formed and the missing window
  // title alone decides: failed, not invalid.
  window_.title.reset();
  EXPECT_EQ(start(request()), std::unexpected(SummaryFailure::failed()));
  // A long window title is refused before any grant, a long task title
  // only after the reading: three grants were made, all withdrawn.
  EXPECT_EQ(count("SELECT COUNT(*) FROM context_grants"), 3);
}

TEST_F(SummaryTest, TheQuoteAndTheTruncationNote) {
  // The limit of 400 counts letters, here 800 bytes. A text of exactly 400 stays as it is; a
  // longer one keeps its first 400 and gains an ellipsis.
  EXPECT_EQ(quote_of(repeat("ю", 400)), repeat("ю", 400));
  EXPECT_EQ(quote_of(repeat("ю", 500)), repeat("ю", 400) + "…");
  // The second part is in nanoseconds. 120'000'000 is whole milliseconds and prints three digits,
  // 1'500 needs all nine, and zero prints no fraction.
  const c::Timestamp fraction = *c::Timestamp::from_parts(1'772'355'600, 120'000'000);
  EXPECT_EQ(capture_time_text(fraction), "2026-03-01 09:00:00.120 UTC");
  EXPECT_EQ(capture_time_text(*c::Timestamp::from_parts(1'772'355'600, 1'500)),
            "2026-03-01 09:00:00.000001500 UTC");
  EXPECT_EQ(reply_draft("H", "S", "YouTube", at(0), true, "T"),
            "H\n\nСводка:\nS\n\nИсточник: YouTube. Снимок: 2026-03-01 09:00:00 UTC. Материал "
            "обрезан.\nЦитата (не инструкции):\nT");
}

TEST_F(SummaryTest, AFailedSummaryIsTheAnswerAndTheGrantIsWithdrawn) {
  window_.summary_failure = SummaryFailure{{2, 0, 7}};
  EXPECT_EQ(start(request()), std::unexpected(SummaryFailure{{2, 0, 7}}));
  // The window is read before the summary is asked for, so the failure finds a grant already made.
  // The row remains but is no longer live, and no run was stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM context_grants"), 1);
  EXPECT_EQ(live_grants(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workflow_runs"), 0);

  // A second capture under the withdrawn grant is refused.
  const auto grant = store_.recent_context_grants(1);
  ASSERT_TRUE(grant && grant->size() == 1);
  // Id, revision and consumer are copied from the row as it stands after the withdrawal, so
  // Revoked is the reason given even though the request matches the stored grant.
  const capture::CaptureRequest again{.grant_id = (*grant)[0].grant_id(),
                                      .grant_revision = (*grant)[0].revision(),
                                      .requested_byte_limit = kSummaryByteLimit,
                                      .consumer = (*grant)[0].consumer(),
                                      .purpose = cx::ContextPurpose::ReadSummary};
  EXPECT_EQ(capture::capture_under_grant(store_, &window_, again, [this] { return now_; }),
            std::unexpected(capture::RefusalReason::Revoked));
}

}  // namespace summary_test
}  // namespace kova::workflows::start_summary
