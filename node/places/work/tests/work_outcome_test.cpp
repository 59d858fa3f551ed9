// Finished work jobs shown by the node: each result as its job asked, a
// result that does not answer its job never shown as a stale list.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/place_work/place.h"
#include "kova/testkit/temp_dir.h"
#include "kova/wire/testing/first_run.h"
#include "legacy_node_test_support.h"

namespace kova::node_host {
namespace work_outcome_test {

namespace c = kova::contracts;
namespace w = kova::contracts::work;
namespace work_jobs = place_work::work_jobs;

c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'780'000'000 + seconds, 0);
}

w::Work work(std::uint8_t n, std::string description, w::WorkState state) {
  c::Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  const w::WorkText text = *w::WorkText::try_new(std::move(description));
  return w::Work{c::WorkId{c::Uuid(bytes)},
                 1,
                 w::Goal{text,
                         std::nullopt,
                         {*w::WorkText::try_new("без спешки")},
                         {w::Criterion{0, text, w::CriterionVerification{w::OwnerVerifies{}}}}},
                 state,
                 {},
                 {},
                 false};
}

class WorkOutcome : public legacy_node_testing::LegacyNodeTest {
 protected:
  void SetUp() override {
    LegacyNodeTest::SetUp();
    LegacyNode::Options options;
    options.clock = [] { return core::LocalNow{.utc = at(100), .offset_seconds = 0}; };
    node_ = legacy_node_testing::assemble_over_test_workers(temp_.path(), std::move(options), jobs_,
                                                            results_, chunks_);
    (void)shown();
  }

  wire::NodeView outcome(const work_jobs::PendingWorkJob& pending,
                         const work_jobs::WorkJobResult& result) {
    EXPECT_TRUE(work_place().show_work_outcome(pending, result));
    auto view = shown();
    EXPECT_TRUE(view.has_value());
    return view.value_or(wire::NodeView{});
  }

  // The node's work place.
  [[nodiscard]] place_work::WorkPlace& work_place() const {
    auto* place = dynamic_cast<place_work::WorkPlace*>(node_->find_place(place_work::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no work place");
    return *place;
  }

};

TEST_F(WorkOutcome, EachJobShowsItsOwnResult) {
  const std::vector<w::Work> read = {work(1, "Отпуск", w::WorkState::Active),
                                     work(2, "Ремонт", w::WorkState::Paused)};
  wire::NodeView view = outcome(work_jobs::ReadWorks{}, work_jobs::WorksRead{read});
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.rows.size(), 2U);
  EXPECT_EQ(work_place().works(), read);
  EXPECT_EQ(node_->offers().size(), 4U);  // two rows, "Начать работу" and "Найти по цели"

  view = outcome(work_jobs::ReadWorks{}, work_jobs::ReadFailed{});
  EXPECT_EQ(view.line, (wire::Line{"Работы прочитать не удалось.", wire::Mark::Failed}));
  EXPECT_EQ(work_place().works(), read);

  const w::Work started = work(3, "Выучить испанский", w::WorkState::Active);
  view = outcome(work_jobs::StartWork{}, work_jobs::WorkStarted{started});
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(view.name, "Выучить испанский");
  EXPECT_EQ(view.line, (wire::Line{"Работа идёт.", wire::Mark::Done}));
  EXPECT_EQ(view.body, (types::Body{std::string("Выучить испанский\n\n- без спешки")}));
  EXPECT_EQ(work_place().works(), std::vector{started});

  w::Work paused = started;
  paused.state = w::WorkState::Paused;
  c::TerminalOperation ended;
  ended.receipt.outcome = c::ReceiptOutcome::Succeeded;
  view = outcome(work_jobs::ChangeWork{"Выучить испанский", 0,
                                       w::Change{decltype(w::Change::v){std::in_place_index<4>}}},
                 work_jobs::WorkChanged{paused, c::OperationStatusProjection{ended}});
  EXPECT_EQ(view.line, (wire::Line{"Работа идёт.", wire::Mark::Done}));
  EXPECT_EQ(work_place().works(), std::vector{paused});
}

TEST_F(WorkOutcome, AResultThatDoesNotAnswerItsJobShowsNoStaleList) {
  const std::vector<w::Work> read = {work(1, "Отпуск", w::WorkState::Active)};
  (void)outcome(work_jobs::ReadWorks{}, work_jobs::WorksRead{read});
  struct Case {
    const char* name;
    work_jobs::PendingWorkJob pending;
    work_jobs::WorkJobResult result;
  };
  const Case cases[] = {
      {"a start answered by a list", work_jobs::StartWork{}, work_jobs::WorksRead{read}},
      {"a change answered by a start",
       work_jobs::ChangeWork{"Отпуск", 0,
                             w::Change{decltype(w::Change::v){std::in_place_index<4>}}},
       work_jobs::WorkStarted{read.front()}},
      {"a read answered by a start", work_jobs::ReadWorks{}, work_jobs::WorkStarted{read.front()}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const wire::NodeView view = outcome(test.pending, test.result);
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_NE(view.line.mark, wire::Mark::Done);
    EXPECT_EQ(work_place().works(), read);
  }
}

}  // namespace work_outcome_test
}  // namespace kova::node_host
