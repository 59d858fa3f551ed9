// A notice of the background (a due reminder, an alarm, the phone) through
// the node with every place installed: it never takes the place of a
// screen that holds a decision, a form or a reply, which stays and still
// acts; it is said beside it. At rest on the home screen it is shown, and
// over the day screen the day is read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/place_calendar/calendar_actions.h"
#include "kova/session/session_action.h"
#include "kova/wire/request.h"
#include "kova/wire/testing/first_run.h"
#include "node_screens_test_support.h"

namespace kova::node_host {
namespace background_events_test {

using Show = wire::Event::Show;
using CalendarKind = place_calendar::CalendarAction::Kind;

constexpr std::string_view kReminder = "Напоминаю: позвонить маме.";


class BackgroundEvents : public testing::NodeScreensTest {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    LegacyNode::Options options;
    options.voice = std::make_unique<testing::SpokenLines>(spoken_);
    node_ = LegacyNode::assemble(std::move(*host), std::move(options));
    (void)settle();
  }

  // The notice as a service thread hands it over, and what the node showed
  // once it had taken it and read the day again; what it said is in
  // spoken_.
  std::vector<Show> notice(Announcement::Kind kind = Announcement::Kind::Notice,
                           std::string_view text = kReminder) {
    spoken_->clear();
    std::optional<Announcer> announcer = node_->host().announcer();
    EXPECT_TRUE(announcer);
    if (!announcer) return {};
    EXPECT_EQ(announcer->announce(Announcement{.kind = kind, .text = std::string(text)}),
              Announcer::Outcome::Queued);
    std::vector<Show> shows;
    for (int i = 0; i < 400; ++i) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) shows.push_back(std::move(*show));
      }
      // Taken: shown or said, and the day read it starts under way.
      if (!shows.empty() || !spoken_->empty() || node_->pending_jobs() > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (Show& show : shows_until_settled()) shows.push_back(std::move(show));
    return shows;
  }

 public:
  // A new event of the local calendar, checked and waiting for its decision.
  Show calendar_decision() {
    EXPECT_TRUE(
        node_->dispatch_session_action(place_calendar::calendar_action(CalendarKind::Close)));
    (void)settle();
    EXPECT_TRUE(node_->dispatch_session_action(place_calendar::calendar_action(CalendarKind::Add)));
    const Show form = settled();
    const auto& fields = std::get<std::vector<types::Field>>(form.view.body.value().v);
    EXPECT_TRUE(fill(fields.front().id.value(), "Обзор бюджета"));
    return act(form, "Проверить");
  }

  // The overview once its brain summary is read (it is shown again then).
  Show settings_overview() {
    EXPECT_TRUE(node_->dispatch_session_action(
        session::action::Setup{.step = session::SetupStep::Settings}));
    // Both background reads back: the brain summary and the look at the
    // system's permissions (which the connections row counts).
    const auto brain_read = [](const Show& show) {
      if (show.view.name != "Настройки" || !show.view.body) return false;
      const auto& groups = std::get<std::vector<types::RowGroup>>(show.view.body->v);
      const auto filled = [&](std::string_view title) {
        return std::ranges::any_of(groups, [&](const types::RowGroup& group) {
          return std::ranges::any_of(group.rows, [&](const types::Row& row) {
            return row.title == title && row.meta.has_value();
          });
        });
      };
      return filled("Мозг и модель") && filled("Почта и календари");
    };
    // The overview fills in its rows as its background reads come back:
    // the last one shown once both are in, no read is pending and none came
    // for 200 ms.
    const auto deadline = testing::Clock::now() + testing::kPatience;
    std::optional<Show> last;
    auto quiet_since = testing::Clock::now();
    while (testing::Clock::now() < deadline) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v); show != nullptr) {
          if (brain_read(*show) || last) last = *show;
          quiet_since = testing::Clock::now();
        }
      }
      if (last && node_->pending_jobs() == 0 &&
          testing::Clock::now() - quiet_since > std::chrono::milliseconds(200)) {
        return *last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the overview never had its brain summary";
    return Show{};
  }

  Show setup_step(session::SetupStep step) {
    EXPECT_TRUE(node_->dispatch_session_action(session::action::Setup{.step = step}));
    return settled();
  }

 protected:
  std::shared_ptr<std::vector<std::string>> spoken_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(BackgroundEvents, ANoticeLeavesADecisionAFormAndAReplyOnScreenAndIsSaidBesideThem) {
  struct Case {
    const char* what;
    std::function<Show(BackgroundEvents&)> open;
    // The screen still acts after the notice: its verb and the line it gives.
    const char* verb;
    const char* after;
  };
  const Case cases[] = {
      {"a calendar event waiting for its decision",
       [](BackgroundEvents& t) { return t.calendar_decision(); }, "Записать",
       "Записал в календарь"},
      {"the settings overview", [](BackgroundEvents& t) { return t.settings_overview(); },
       "Настроить Кову", nullptr},
      {"the profile form",
       [](BackgroundEvents& t) { return t.setup_step(session::SetupStep::Profile); }, nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Show before = c.open(*this);
    const std::vector<Show> shows = notice();
    EXPECT_TRUE(shows.empty()) << shows.front().view.line.text;
    EXPECT_EQ(*spoken_, std::vector<std::string>{std::string(kReminder)});
    if (c.verb != nullptr) {
      // The screen's offers are still the ones shown.
      const Show acted = act(before, c.verb);
      if (c.after != nullptr) {
        EXPECT_EQ(acted.view.line.text, c.after);
      }
    }
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Home{}));
    (void)settle();
  }
}

TEST_F(BackgroundEvents, AtRestTheNoticeIsShownAndOverTheDayTheDayIsReadAgain) {
  // The opening's greeting, nothing pending: at rest.
  std::vector<Show> shows = notice();
  ASSERT_EQ(shows.size(), 1U);
  EXPECT_EQ(shows[0].view.line.text, kReminder);
  EXPECT_EQ(shows[0].view.kind, wire::NodeView::Kind::Ack);
  // A second notice over the first is still at rest.
  shows = notice();
  ASSERT_EQ(shows.size(), 1U);
  EXPECT_EQ(shows[0].view.line.text, kReminder);

  // The day screen is read again in its place, the line said beside it.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
  const Show day = settled();
  shows = notice();
  ASSERT_EQ(shows.size(), 1U);
  EXPECT_EQ(shows[0].view.name, day.view.name);
  EXPECT_EQ(shows[0].view.kind, day.view.kind);
  EXPECT_EQ(*spoken_, std::vector<std::string>{std::string(kReminder)});

  // Settings opened from the day: the day's read leaves them be (the
  // overview may still fill in its own rows meanwhile).
  const Show settings = settings_overview();
  EXPECT_EQ(settings.view.name, "Настройки");
  for (const Show& shown : notice()) EXPECT_EQ(shown.view.name, "Настройки");
}

// An errand's report is the reply to what the user asked: it takes the
// screen's place unless a decision or a form stands there.
TEST_F(BackgroundEvents, AnErrandsReportIsShownUnlessADecisionOrAFormStands) {
  constexpr std::string_view kReport = "Разговор завершён без ответа по поручению.";
  const Show decision = calendar_decision();
  std::vector<Show> shows = notice(Announcement::Kind::Report, kReport);
  EXPECT_TRUE(shows.empty());
  EXPECT_EQ(*spoken_, std::vector<std::string>{std::string(kReport)});
  EXPECT_EQ(act(decision, "Записать").view.line.text, "Записал в календарь");

  (void)settings_overview();
  shows = notice(Announcement::Kind::Report, kReport);
  ASSERT_EQ(shows.size(), 1U);
  EXPECT_EQ(shows[0].view.line.text, kReport);
  EXPECT_TRUE(spoken_->empty());
}

}  // namespace background_events_test
}  // namespace kova::node_host
