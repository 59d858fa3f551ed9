// Device commands read from a typed or spoken text: the order of the
// parsers, what each reads of the machine, and the skill fallback with the
// pack shipped in this build.
#include "kova/node_skills/native_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "kova/node_skills/pack.h"
#include "kova_test_paths.h"

namespace native_command_test {

namespace ns = kova::node_skills;
namespace nc = kova::node_skills::native;
namespace m = kova::contracts::machine;

// A machine with two applications and a volume of 40; counts what is read.
class CountedReads final : public ns::NativeReads {
 public:
  std::vector<std::string> applications() override {
    ++application_reads;
    return {"Telegram", "Firefox"};
  }
  std::optional<std::uint8_t> volume() override {
    ++volume_reads;
    return 40;
  }
  kova::core::SettingContext machine_state() override {
    ++state_reads;
    kova::core::SettingContext context;
    context.wifi = true;
    context.do_not_disturb = false;
    return context;
  }
  int application_reads = 0;
  int volume_reads = 0;
  int state_reads = 0;
};

kova::contracts::Timestamp now_in_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return *kova::contracts::Timestamp::from_unix_millis(
      std::chrono::floor<std::chrono::milliseconds>(since_epoch).count());
}

// Recognises `text`, checks the stamp of a command with a payload (a fresh
// version-4 intent, recognised in whole milliseconds while the call ran)
// and hands the command back without it, to be compared by what it asks.
// `intents` collects the intents drawn.
ns::NativeCommand recognised(std::string_view text, bool nothing_matched, ns::NativeReads& reads,
                             const kova::skills::SkillPack* pack, std::set<std::string>& intents) {
  const kova::contracts::Timestamp before = now_in_millis();
  ns::NativeCommand command = ns::recognise_native_command(text, nothing_matched, reads, pack);
  const kova::contracts::Timestamp after = now_in_millis();
  const nc::Stamp* stamp = ns::stamp_of(command);
  const bool carries = !std::holds_alternative<nc::NotNative>(command) &&
                       !std::holds_alternative<nc::Unresolved>(command) &&
                       !std::holds_alternative<nc::FindPhone>(command);
  EXPECT_EQ(stamp != nullptr, carries) << text;
  if (stamp == nullptr) return command;
  EXPECT_EQ(stamp->intent_id.version(), 4U) << text;
  EXPECT_TRUE(intents.insert(stamp->intent_id.to_string()).second) << text;
  EXPECT_TRUE(stamp->recognised_at.is_whole_millisecond()) << text;
  EXPECT_LE(before, stamp->recognised_at) << text;
  EXPECT_LE(stamp->recognised_at, after) << text;
  std::visit(
      [](auto& variant) {
        if constexpr (requires { variant.stamp; }) variant.stamp = {};
      },
      command);
  return command;
}

const kova::skills::SkillPack* shipped_pack() {
  static const auto pack = ns::admit_core_skill_pack(KOVA_CORE_SKILLS_PACK, ns::core_trust_ring());
  return pack ? &*pack : nullptr;
}

TEST(NativeCommand, TheParsersAreTriedInOrderAndReadOnlyWhatTheyNeed) {
  m::Setting wifi_off;
  wifi_off.v.emplace<4>(m::Setting::Switch{false});
  const struct {
    const char* text;
    ns::NativeCommand expected;
    int state_reads;
    int application_reads;
  } cases[] = {
      {"позвони 112 и узнай адрес",
       nc::Call{{.number = *kova::contracts::phone::PhoneNumber::try_new("112"),
                 .mission = *kova::contracts::phone::PhoneStoreTitle::try_new("узнай адрес")}},
       0, 0},
      {"Набери +7 999 1234567",
       nc::Call{{.number = *kova::contracts::phone::PhoneNumber::try_new("+7 999 1234567"),
                 .mission = std::nullopt}},
       0, 0},
      {"позвони маме", nc::NotNative{}, 0, 0},
      {"Кова, где мой телефон?", nc::FindPhone{}, 0, 0},
      {"следующий трек", nc::Media{m::MediaAction::Next}, 0, 0},
      {"Заблокируй экран", nc::SessionAction{m::SessionAction::Lock}, 0, 0},
      {"выключи вайфай", nc::Setting{wifi_off}, 1, 0},
      {"закрой телеграм", nc::QuitApplication{"Telegram"}, 0, 1},
      // "закрой" alone is no command; a quit naming nothing installed goes
      // on to the fallback's gate, which it does not pass.
      {"закрой", nc::NotNative{}, 0, 0},
      {"закрой блокнот", nc::NotNative{}, 0, 1},
      {"что нового", nc::NotNative{}, 0, 0},
      {"громче, пожалуйста", nc::NotNative{}, 0, 0},
      // Past the gate without a pack: it looked like a command.
      {"открой блокнот", nc::Unresolved{}, 0, 0},
      {"  ГРОМЧЕ ", nc::Unresolved{}, 0, 0},
      // Any Unicode white space at the edges reads as none.
      {"\u00A0ГРОМЧЕ\u3000", nc::Unresolved{}, 0, 0},
      {"\u3000открой блокнот\u00A0", nc::Unresolved{}, 0, 0},
      {"\u2003закрой телеграм\u00A0", nc::QuitApplication{"Telegram"}, 0, 1},
  };
  std::set<std::string> intents;
  for (const auto& kase : cases) {
    CountedReads reads;
    EXPECT_EQ(recognised(kase.text, true, reads, nullptr, intents), kase.expected) << kase.text;
    EXPECT_EQ(reads.state_reads, kase.state_reads) << kase.text;
    EXPECT_EQ(reads.application_reads, kase.application_reads) << kase.text;
    // What cannot be a command is told apart without reading anything.
    if (!ns::may_be_native(kase.text)) {
      EXPECT_EQ(kase.expected, ns::NativeCommand{nc::NotNative{}}) << kase.text;
    }
  }
}

TEST(NativeCommand, TheShippedPackOpensApplicationsAndSetsTheVolume) {
  const kova::skills::SkillPack* pack = shipped_pack();
  ASSERT_NE(pack, nullptr);
  CountedReads reads;
  std::set<std::string> intents;
  EXPECT_EQ(recognised("Открой телеграм", true, reads, pack, intents),
            ns::NativeCommand{nc::OpenApplication{"Telegram"}});
  EXPECT_EQ(recognised("запусти Firefox", true, reads, pack, intents),
            ns::NativeCommand{nc::OpenApplication{"Firefox"}});
  // The same words again are another request, under an intent of their own.
  EXPECT_EQ(recognised("Открой телеграм", true, reads, pack, intents),
            ns::NativeCommand{nc::OpenApplication{"Telegram"}});
  const ns::NativeCommand louder = recognised("  сделай громче ", true, reads, pack, intents);
  const auto* set = std::get_if<nc::SetVolume>(&louder);
  ASSERT_NE(set, nullptr);
  EXPECT_GT(set->percent, 40);
  EXPECT_LE(set->percent, 100);
  EXPECT_EQ(reads.volume_reads, 4);
  // An application that is not installed, or a planner that matched
  // something in the text: nothing comes of it.
  EXPECT_EQ(recognised("открой блокнот", true, reads, pack, intents),
            ns::NativeCommand{nc::Unresolved{}});
  EXPECT_EQ(recognised("громче", false, reads, pack, intents), ns::NativeCommand{nc::Unresolved{}});
  // The pack reads the command without the white space at its edges.
  EXPECT_EQ(recognised("\u3000Открой телеграм\u00A0", true, reads, pack, intents),
            ns::NativeCommand{nc::OpenApplication{"Telegram"}});
}

}  // namespace native_command_test
