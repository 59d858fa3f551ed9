// The state record's updaters: what they change, what they report and the
// one diagnostics event of the link.
#include "kova/phone_host/state.h"

#include <gtest/gtest.h>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace kova::phone_host {
namespace {

int phone_state_link_lines(const std::filesystem::path& data_dir) {
  const std::string log = testkit::read_file(data_dir / "diag" / "events.jsonl");
  int n = 0;
  for (std::size_t at = log.find("\"phone.link\""); at != std::string::npos;
       at = log.find("\"phone.link\"", at + 1)) {
    ++n;
  }
  return n;
}

TEST(PhoneStateProjection, LinkChangesWriteOneEventEach) {
  testkit::TempDir dir;
  PhoneStateCell cell;
  EXPECT_TRUE(projection::set_link(cell, PhoneLinkState::Linked, dir.path()));
  EXPECT_FALSE(projection::set_link(cell, PhoneLinkState::Linked, dir.path()));
  EXPECT_EQ(phone_state_link_lines(dir.path()), 1);
  EXPECT_NE(testkit::read_file(dir.path() / "diag" / "events.jsonl").find("\"linked\":true"),
            std::string::npos);
  EXPECT_TRUE(projection::set_link(cell, PhoneLinkState::Connecting, dir.path()));
  EXPECT_EQ(phone_state_link_lines(dir.path()), 2);
  EXPECT_EQ(cell.snapshot().link, PhoneLinkState::Connecting);
}

TEST(PhoneStateProjection, CallSequenceAndResets) {
  PhoneStateCell cell;
  EXPECT_FALSE(projection::reset(cell));
  EXPECT_TRUE(projection::record_call_failed(cell));
  EXPECT_EQ(cell.snapshot().last_call, PhoneCallOutcome::Failed);
  EXPECT_TRUE(projection::record_call_dialling(cell));
  EXPECT_EQ(cell.snapshot().last_call, std::nullopt);
  EXPECT_EQ(cell.snapshot().call, PhoneCallPhase::Dialling);
  EXPECT_TRUE(projection::record_call_connected(cell));
  EXPECT_TRUE(projection::record_call_ended(cell));
  EXPECT_EQ(cell.snapshot().call, PhoneCallPhase::Idle);
  EXPECT_EQ(cell.snapshot().last_call, PhoneCallOutcome::Ended);
  EXPECT_TRUE(projection::record_call_refused(cell));
  EXPECT_FALSE(projection::record_call_refused(cell));

  EXPECT_TRUE(projection::set_clients_registered(cell, true));
  EXPECT_TRUE(projection::start_link(cell));
  PhoneState s = cell.snapshot();
  EXPECT_EQ(s.link, PhoneLinkState::Connecting);
  EXPECT_EQ(s.last_call, std::nullopt);
  EXPECT_EQ(s.clients_registered, std::nullopt);
  EXPECT_TRUE(projection::set_byo_link(cell, PhoneLinkState::Linked));
  EXPECT_TRUE(projection::stop_link(cell));
  EXPECT_EQ(cell.snapshot().byo_link, PhoneLinkState::Linked);  // the own account is not the link
  EXPECT_TRUE(projection::reset(cell));
  EXPECT_EQ(cell.snapshot(), PhoneState{});
}

TEST(PhoneStateProjection, TelemetryComparedFieldByField) {
  PhoneStateCell cell;
  PhoneTelemetry t{.battery = 80, .charging = false, .network = PhoneNetwork::Wifi};
  EXPECT_TRUE(projection::set_telemetry(cell, t));
  EXPECT_FALSE(projection::set_telemetry(cell, t));
  t.charging = true;
  EXPECT_TRUE(projection::set_telemetry(cell, t));
}

TEST(PhoneStateProjection, PoisonedCellChangesNothing) {
  PhoneStateCell cell;
  ASSERT_TRUE(projection::record_call_dialling(cell));
  EXPECT_FALSE(cell.update([](PhoneState& s) {
    s.byo_call_active = true;
    throw 1;
  }));
  EXPECT_FALSE(projection::record_call_failed(cell));
  EXPECT_FALSE(projection::set_byo_call_active(cell));
  EXPECT_EQ(cell.snapshot(), PhoneState{});
}

}  // namespace
}  // namespace kova::phone_host
