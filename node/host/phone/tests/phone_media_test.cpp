// The phone's media actions: the computer intent each becomes, and one run
// through the engine, the host's effects and a real store, with an adapter
// that records what reached the machine and the outcome in the log.
#include "kova/node_phone/phone_media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "effects_test_support.h"

namespace phone_media_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
namespace m = contracts::machine;
namespace diag = node_runtime::diag;

const contracts::Uuid kMediaIntent{contracts::Uuid::Bytes{1, 2, 3, 4, 5, 6, 0x47, 8, 0x89, 10}};

m::Intent volume_at(std::uint8_t level) {
  return m::Intent{m::SetVolumeIntent{kMediaIntent, *m::VolumeLevel::try_new(level)}};
}

TEST(PhoneMediaIntent, EachActionAndTheVolumeSteps) {
  struct Case {
    diag::MediaControl action;
    std::optional<std::uint8_t> volume;
    std::optional<m::Intent> intent;
  };
  const m::Intent play_pause{m::MediaControlIntent{kMediaIntent, m::MediaAction::PlayPause}};
  const m::Intent mute{m::SetSettingIntent{
      kMediaIntent,
      m::Setting{.v = decltype(m::Setting::v){std::in_place_index<1>, m::Setting::Switch{true}}}}};
  const std::vector<Case> cases{
      {diag::MediaControl::Play, std::nullopt, play_pause},
      {diag::MediaControl::Pause, std::nullopt, play_pause},
      {diag::MediaControl::VolUp, 40, volume_at(50)},
      {diag::MediaControl::VolUp, 95, volume_at(100)},
      {diag::MediaControl::VolUp, 100, volume_at(100)},
      {diag::MediaControl::VolDown, 5, volume_at(0)},
      {diag::MediaControl::VolDown, 100, volume_at(90)},
      {diag::MediaControl::VolDown, 111, std::nullopt},
      {diag::MediaControl::VolUp, std::nullopt, std::nullopt},
      {diag::MediaControl::VolDown, std::nullopt, std::nullopt},
      {diag::MediaControl::Mute, std::nullopt, mute},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phone_media_intent(c.action, kMediaIntent, c.volume), c.intent)
        << diag::name(c.action) << " at " << (c.volume ? int{*c.volume} : -1);
  }
  EXPECT_EQ(std::get<m::SetSettingIntent>(mute.v).setting.kind(), m::SettingKind::Mute);
}

class PhoneMediaRun : public HostStoreTest {
 protected:
  diag::ActionOutcome run(diag::MediaControl action, std::optional<std::uint8_t> volume) {
    return run_phone_media_action(*store_, dir_.path(), action,
                                  PhoneMediaPorts{.volume = [volume] { return volume; },
                                                  .native = NativeEffects{dir_.path(), adapter_}});
  }
  std::string log() {
    std::ifstream in(dir_.path() / "diag" / "events.jsonl");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::shared_ptr<RecordingAdapter> adapter_ = std::make_shared<RecordingAdapter>();
};

TEST_F(PhoneMediaRun, AnAppliedActionAndAnUnreadableVolumeThatJournalsNothing) {
  EXPECT_EQ(run(diag::MediaControl::VolDown, std::nullopt), diag::ActionOutcome::Failed);
  EXPECT_TRUE(adapter_->requests.empty());
  EXPECT_TRUE(texts("SELECT DISTINCT operation_id FROM operation_journal").empty());
  EXPECT_NE(log().find(R"("action":{"media":"vol_down"},"outcome":"failed")"), std::string::npos);

  EXPECT_EQ(run(diag::MediaControl::VolUp, 40), diag::ActionOutcome::Applied);
  EXPECT_EQ(adapter_->requests.size(), 1U);
  EXPECT_EQ(texts("SELECT DISTINCT operation_id FROM operation_journal").size(), 1U);
  EXPECT_NE(log().find(R"("event":"phone.action","action":{"media":"vol_up"},"outcome":"applied")"),
            std::string::npos);
}

}  // namespace phone_media_test
