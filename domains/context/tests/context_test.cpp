// Grant specifications and the context screens.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kova/context/presentation.h"
#include "kova/context/spec.h"

namespace context_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace ctx = kova::context;
namespace p = kova::context::presentation;
using kova::wire::Mark;
using kova::wire::NodeView;

// Bytes 6 and 8 carry the version 4 and variant bits of a standard UUID; n in the first byte keeps
// the test's ids apart.
c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return c::Uuid(bytes);
}

// Each call builds an equal value, so a specification can be compared with one made from another
// call.
cx::ObservationSource window() {
  return {*c::machine::WindowRef::try_new(*c::machine::ApplicationName::try_new("Safari"), 42, 7,
                                          "window-7")};
}

TEST(ContextGrantSpecs, ExpireExactlyAfterTheirLifetime) {
  // 10:00:00.250 UTC on 2025-03-01.
  const c::Timestamp issued = *c::Timestamp::from_parts(1'740'823'200, 250'000'000);
  const cx::ContextConsumer consumer{cx::Interactive{.session_id = id(3)}};
  const ctx::ContextGrantSpec text =
      ctx::spec::text_grant_spec(window(), consumer, ctx::kWebSearchByteLimit, issued,
                                 ctx::kReadingLifetime);
  // Comparing the whole structure also covers the purpose and destination that the caller does not
  // pass. The expiry is 1'740'823'200 + 600 = 1'740'823'800 s, with the 250 ms kept.
  EXPECT_EQ(text, (ctx::ContextGrantSpec{.consumer = consumer,
                                         .issued_at = issued,
                                         .expires_at = *c::Timestamp::from_parts(1'740'823'800,
                                                                                  250'000'000),
                                         .byte_limit = 32'768,
                                         .source = window(),
                                         .purpose = cx::ContextPurpose::ReadSummary,
                                         .destination = cx::ContextDestination::LocalOnly,
                                         .data_kind = cx::DataKind::VisibleText}));
  ctx::ContextGrantSpec screen = ctx::spec::screen_grant_spec(
      window(), consumer, ctx::kWebSearchByteLimit, issued, ctx::kReadingLifetime);
  EXPECT_EQ(screen.data_kind, cx::DataKind::ScreenReading);
  // With the kind overwritten the two must be equal, which proves that the kind is their sole
  // difference.
  screen.data_kind = cx::DataKind::VisibleText;
  EXPECT_EQ(screen, text);
  // Nanoseconds carry into the seconds, to the nanosecond.
  const ctx::ContextGrantSpec carried = ctx::spec::text_grant_spec(
      window(), consumer, 1, *c::Timestamp::from_parts(100, 999'999'999), {.seconds = 0, .nanos = 2});
  // 100 s and 999'999'999 ns plus 2 ns is 101 s and 1 ns, even with a lifetime of zero whole
  // seconds.
  EXPECT_EQ(carried.expires_at, *c::Timestamp::from_parts(101, 1));
  // Both uses of the node pass the grant's own bounds.
  const cx::ContextConsumer step{cx::WorkflowStep{.run_id = id(4), .step = 2}};
  for (const auto& s :
       {text, ctx::spec::text_grant_spec(window(), step, ctx::kWorkflowSummaryByteLimit, issued,
                                         ctx::kReadingLifetime)}) {
    EXPECT_TRUE(cx::ContextGrant::try_new(id(5), s.consumer, s.source, s.data_kind, s.purpose,
                                          s.destination, s.byte_limit, s.issued_at, s.expires_at));
  }
}

// Gives each test a fixed local zone. TZ belongs to the whole process, so the former value is put
// back afterwards and other tests see no change.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because setenv may invalidate the pointer from getenv. An empty saved_
    // means that TZ was not set at all, which differs from being set to an empty text.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // In the POSIX notation the sign counts westward, so -3 means three hours ahead of UTC. The
    // rule is complete in itself and needs no zone database.
    set_zone("<+03>-3");
  }
  void TearDown() override {
    if (saved_) {
      set_zone(saved_->c_str());
    } else {
      unsetenv("TZ");
      tzset();
    }
  }
  static void set_zone(const char* zone) {
    setenv("TZ", zone, 1);
    // localtime_r is not required to look at TZ again by itself, so the change is made to take
    // effect here.
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LocalZone, MomentAndAnswerInTheLocalZone) {
  // 2025-03-01 21:05 UTC.
  const c::Timestamp read_at = *c::Timestamp::from_parts(1'740'863'100, 0);
  // 21:05 UTC plus three hours passes midnight, so the day changes as well as the hour.
  EXPECT_EQ(p::moment(read_at), "02.03 00:05");
  // Changing the zone within the test shows that moment uses the zone in force at each call.
  set_zone("UTC0");
  EXPECT_EQ(p::moment(read_at), "01.03 21:05");
  EXPECT_EQ(p::analysis::answer("Safari", read_at, "Текст ответа"),
            (NodeView{.kind = NodeView::Kind::Answer,
                      .facts = {{.label = "Источник", .value = "Safari"},
                                {.label = "Прочитано", .value = "01.03 21:05"}},
                      .body = kova::types::Body{std::string("Текст ответа")},
                      .line = {.text = "Готово по источнику.", .mark = Mark::None}}));
}

TEST(ContextScreens, OutcomeLines) {
  // Fields not named here keep their defaults, so equality also demands that the screens add no
  // facts or body.
  const auto ack = [](const char* text, Mark mark) {
    return NodeView{.kind = NodeView::Kind::Ack, .line = {.text = text, .mark = mark}};
  };
  EXPECT_EQ(p::analysis::model_offline(), ack("Модель недоступна.", Mark::Failed));
  struct Case {
    p::Outcome outcome;
    NodeView element;
    NodeView edit;
  };
  // Unknown and NoReceipt must give the same node on both screens, with the Unknown mark and not
  // Failed.
  const std::vector<Case> cases = {
      {p::Outcome::Succeeded, ack("Выполнил.", Mark::Done), ack("Заменил выделение.", Mark::Done)},
      {p::Outcome::Failed, ack("Не выполнил.", Mark::Failed), ack("Не заменил.", Mark::Failed)},
      {p::Outcome::Unknown, ack("Исход неизвестен. Сам не повторяю.", Mark::Unknown),
       ack("Исход замены неизвестен. Сам не повторяю.", Mark::Unknown)},
      {p::Outcome::NoReceipt, ack("Исход неизвестен. Сам не повторяю.", Mark::Unknown),
       ack("Исход замены неизвестен. Сам не повторяю.", Mark::Unknown)},
  };
  // Inside the loop c is the row and hides the namespace alias of that name.
  for (const Case& c : cases) {
    EXPECT_EQ(p::elements::element_outcome(c.outcome), c.element);
    EXPECT_EQ(p::editing::applied(c.outcome), c.edit);
  }
}

}  // namespace context_test
