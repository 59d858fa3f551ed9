// A call to a number through the real kovad over the user's own SIP
// account: sip-tester plays the provider on a loopback address of its own
// (the account's domain) at the standard SIP port, and a private sound
// server gives the desktop its microphone and speakers. The call is asked
// for on the phone place, consented to, registered, dialled, answered and
// acknowledged, joined to the desktop's audio and hung up by kovad once the
// callee stays silent; the screen shows the outcome.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "kova/os/audio/testing/sound_server.h"
#include "kova/testkit/files.h"
#include "kovad_screens.h"
#include "sipp_child.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

class KovadPhoneCall : public KovadScreens {
 protected:
  void SetUp() override {
    if (std::string(KOVA_SIPP).empty()) GTEST_SKIP() << "sipp (Debian sip-tester) is not installed";
    past_first_run();
  }

  // A loopback address of this test's own, so that the provider can take
  // the standard port beside whatever else listens on 127.0.0.1.
  static std::string provider_address() {
    return "127.0.0." + std::to_string(2 + ::getpid() % 250);
  }

  // Waits until `text` appears in the provider's message trace.
  static bool provider_saw(const phone_host::testing::SippChild& sipp, std::string_view text,
                           std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (sipp.messages().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

TEST_F(KovadPhoneCall, ACallToANumberGoesOutOverTheOwnAccountAndItsOutcomeIsShown) {
  os::audio::testing::PrivateSoundServer sound(24000, 1, "s16le");
  if (!sound.ready()) GTEST_SKIP() << "no pulseaudio here";
  const std::string address = provider_address();
  phone_host::testing::SippChild provider("own_account_provider.xml", 5060, {}, address);
  ASSERT_TRUE(provider.spawned());
  ASSERT_TRUE(testkit::write_file(
      data_dir() / "phone.json",
      R"({"byoSip": {"enabled": true, "provider": "Тест", "domain": ")" + address +
          R"(", "username": "desk", "password": "pw"}})"));
  const std::filesystem::path devices = temp_.path() / "pcm";
  ASSERT_TRUE(testkit::write_file(devices, "00-00: Test : Test : playback 1 : capture 1\n"));
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow", "PULSE_SERVER=" + sound.address(),
                                         "KOVA_SOUND_DEVICES=" + devices.string()}));
  client_.emplace(live(0));
  ASSERT_TRUE(provider_saw(provider, "SIP/2.0 200 OK", 20s))
      << "kovad never registered: " << provider.messages();

  client_->send(5, say("Телефон"));
  const Show phone = shown();
  const Show menu = act(phone, "Отправить на телефон");
  const Show form = act(menu, "Звонок по номеру");
  fill(form, "phone.call.number.", "+7 999 123-45-67");
  const Show check = act(form, "Отправить на телефон");
  EXPECT_EQ(check.view.line.text, "Позвоню по номеру.");
  const Show consent = act(check, "Звонок по номеру");
  EXPECT_EQ(consent.view.line.text, "Операция ждёт согласия.");
  EXPECT_EQ(consent.view.name, "+7 999 123-45-67");
  const Show ended = act(consent, "Отправить на телефон");

  EXPECT_TRUE(provider_saw(provider, "INVITE sip:+79991234567@" + address, 5s))
      << provider.messages();
  EXPECT_TRUE(provider_saw(provider, "ACK sip:callee@", 5s)) << provider.messages();
  EXPECT_EQ(ended.view.name, "Телефон");
  EXPECT_EQ(ended.view.line, (wire::Line{"Телефон подтвердил.", wire::Mark::Done}));
  ASSERT_EQ(ended.view.rows.size(), 1U);
  EXPECT_EQ(ended.view.rows[0].title, "+7 999 123-45-67");
  EXPECT_EQ(ended.view.rows[0].detail, "Звонок");
  EXPECT_EQ(ended.view.rows[0].meta, "подтверждено устройством");
  // Nothing comes back from the callee: the desktop's side ends the call.
  EXPECT_TRUE(provider_saw(provider, "BYE sip:callee@", 30s)) << provider.messages();
  const std::string events = testkit::read_file(data_dir() / "diag" / "events.jsonl");
  EXPECT_NE(events.find(R"("event":"phone.byo_link","linked":true)"), std::string::npos) << events;
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
