// Calls to a number through the real kovad over the user's own SIP
// account: sip-tester plays the provider on a loopback address of its own
// (the account's domain) at the standard SIP port, and a private sound
// server gives the desktop its microphone and speakers. A call is asked for
// on the phone place, consented to, registered, dialled, answered and
// acknowledged. Without a mission it is joined to the desktop's audio and
// hung up by kovad once the callee stays silent; with one the assistant
// conducts it (kovad with the test model keys trusted, a signed speech
// bundle around the stand-in synthesiser and a signed brain bundle around
// the fake llama-server), hangs up after its last line and reports to the
// user. The screen shows each outcome.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kova/node_models/testing/signed_bundle.h"
#include "kova/os/audio/testing/sound_server.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/files.h"
#include "kova/voice/duzadezir_synthesizer.h"
#include "kova/voice/testing/voice_files.h"
#include "kovad_screens.h"
#include "sipp_child.h"
#include "spoken_turn_files.h"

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

  // The user's own account at `address`, with the sound devices of a
  // computer that has a microphone.
  std::vector<std::string> own_account(const std::string& address,
                                       const os::audio::testing::PrivateSoundServer& sound,
                                       std::string_view password = "pw") {
    EXPECT_TRUE(testkit::write_file(
        data_dir() / "phone.json",
        R"({"byoSip": {"enabled": true, "provider": "Тест", "domain": ")" + address +
            R"(", "username": "desk", "password": ")" + std::string(password) + R"("}})"));
    const std::filesystem::path devices = temp_.path() / "pcm";
    EXPECT_TRUE(testkit::write_file(devices, "00-00: Test : Test : playback 1 : capture 1\n"));
    return {"TZ=Europe/Moscow", "PULSE_SERVER=" + sound.address(),
            "KOVA_SOUND_DEVICES=" + devices.string()};
  }

  // Asks for a call to the number on the phone place, with `mission` when
  // given, and consents; the screen after the consent.
  Show ask_for_a_call(std::string_view mission) {
    client_->send(5, say("Телефон"));
    const Show phone = shown();
    const Show menu = act(phone, "Отправить на телефон");
    const Show form = act(menu, "Звонок по номеру");
    fill(form, "phone.call.number.", "+7 999 123-45-67");
    if (!mission.empty()) fill(form, "phone.call.mission.", std::string(mission));
    const Show check = act(form, "Отправить на телефон");
    EXPECT_EQ(check.view.line.text, "Позвоню по номеру.");
    const Show consent = act(check, "Звонок по номеру");
    EXPECT_EQ(consent.view.line.text, "Операция ждёт согласия.");
    EXPECT_EQ(consent.view.name, "+7 999 123-45-67");
    return act(consent, "Отправить на телефон");
  }

  // The journal's receipt of each call: its outcome, error code and whether
  // it may be tried again, as "failed executionFailed 0".
  static std::vector<std::string> call_receipts(const std::filesystem::path& store) {
    std::vector<std::string> receipts;
    auto db = sql::Connection::open(store.string());
    if (!db) return receipts;
    auto s = db->prepare(
        "SELECT json_extract(receipt_json, '$.outcome'), json_extract(receipt_json, "
        "'$.error.code'), json_extract(receipt_json, '$.error.recoverable') "
        "FROM operation_journal WHERE json_extract(receipt_json, '$.capability') IN "
        "('phoneCallPlace', 'phone.call.place')");
    if (!s) return receipts;
    while (s->step().value_or(false)) {
      receipts.push_back(s->column_text(0).value_or("") + " " + s->column_text(1).value_or("") +
                         " " + std::to_string(s->column_int64(2).value_or(-1)));
    }
    return receipts;
  }

  static void expect_confirmed(const Show& ended) {
    EXPECT_EQ(ended.view.name, "Телефон");
    // The call went out over the user's own account: the phone took no part.
    EXPECT_EQ(ended.view.line, (wire::Line{"Позвонил.", wire::Mark::Done}));
    ASSERT_EQ(ended.view.rows.size(), 1U);
    EXPECT_EQ(ended.view.rows[0].title, "+7 999 123-45-67");
    EXPECT_EQ(ended.view.rows[0].detail, "Звонок");
    EXPECT_EQ(ended.view.rows[0].meta, "подтверждено устройством");
  }
};

TEST_F(KovadPhoneCall, ACallToANumberGoesOutOverTheOwnAccountAndItsOutcomeIsShown) {
  os::audio::testing::PrivateSoundServer sound(24000, 1, "s16le");
  if (!sound.ready()) GTEST_SKIP() << "no pulseaudio here";
  const std::string address = provider_address();
  phone_host::testing::SippChild provider("own_account_provider.xml", 5060, {}, address);
  ASSERT_TRUE(provider.spawned());
  ASSERT_NO_FATAL_FAILURE(start(kKovad, own_account(address, sound)));
  client_.emplace(live(0));
  ASSERT_TRUE(provider_saw(provider, "SIP/2.0 200 OK", 20s))
      << "kovad never registered: " << provider.messages();

  const Show ended = ask_for_a_call("");

  EXPECT_TRUE(provider_saw(provider, "INVITE sip:+79991234567@" + address, 5s))
      << provider.messages();
  EXPECT_TRUE(provider_saw(provider, "ACK sip:callee@", 5s)) << provider.messages();
  expect_confirmed(ended);
  // Nothing comes back from the callee: the desktop's side ends the call.
  EXPECT_TRUE(provider_saw(provider, "BYE sip:callee@", 30s)) << provider.messages();
  const std::string events = testkit::read_file(data_dir() / "diag" / "events.jsonl");
  EXPECT_NE(events.find(R"("event":"phone.byo_link","linked":true)"), std::string::npos) << events;
  EXPECT_EQ(quit_daemon(), 0);
}

// The provider takes "pw" only: with another password the account is
// refused, the phone screen and the asked call say so, and nothing is
// dialled: the call is journaled as failed, not to be tried again as it is.
TEST_F(KovadPhoneCall, AnAccountThePasswordOfWhichIsRefusedIsNamed) {
  os::audio::testing::PrivateSoundServer sound(24000, 1, "s16le");
  if (!sound.ready()) GTEST_SKIP() << "no pulseaudio here";
  const std::string address = provider_address();
  phone_host::testing::SippChild provider("own_account_provider.xml", 5060, {}, address);
  ASSERT_TRUE(provider.spawned());
  ASSERT_NO_FATAL_FAILURE(start(kKovad, own_account(address, sound, "wrong")));
  client_.emplace(live(0));
  const std::filesystem::path events_file = data_dir() / "diag" / "events.jsonl";
  const auto refused = [&] {
    return testkit::read_file(events_file)
               .find(R"("event":"phone.byo_link","linked":false,"refused":true)") !=
           std::string::npos;
  };
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!refused() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(refused()) << provider.messages() << testkit::read_file(events_file);

  const wire::Line named{
      "Провайдер не принял вход в аккаунт SIP: проверьте логин и пароль в настройках телефона.",
      wire::Mark::Failed};
  client_->send(5, say("Телефон"));
  EXPECT_EQ(shown().view.line, named);
  const Show ended = ask_for_a_call("");
  EXPECT_EQ(ended.view.line, named);
  EXPECT_EQ(provider.messages().find("INVITE sip:"), std::string::npos);
  EXPECT_EQ(testkit::read_file(events_file).find("wrong"), std::string::npos);
  EXPECT_EQ(quit_daemon(), 0);
  EXPECT_EQ(call_receipts(store_path()), (std::vector<std::string>{"failed executionFailed 0"}));
}

// The bundles of an errand, signed with the build tree's test keys: the
// stand-in synthesiser as the voice, writing what it says into `spoken`,
// and the fake llama-server, whose every answer is `line` (in the answer's
// JSON form), as the brain.
// The files of each are listed by name.
void errand_bundles(const std::filesystem::path& home, const std::filesystem::path& spoken,
                    std::string_view line) {
  namespace nt = node_models::testing;
  namespace m = models;
  nt::write_signed_bundle(
      home / "bundles/macos/tts",
      {.id = "duzadezir-base-ru",
       .kind = m::ModelKind::SpeechSynthesis,
       .platform = m::ModelPlatform::Macos,
       .architecture = m::ModelArchitecture::Aarch64,
       .files = {{"codec.gguf", "codec"},
                 {"kova-core.voice.json", voice::testing::profile_json({})},
                 {"language.gguf", "log=" + spoken.string() + "\n"},
                 {std::string(voice::kDuzadezirLibrary), testkit::read_file(DUZADEZIR_STANDIN)}}});
  const std::filesystem::path brain = home / "bundles/macos/brain";
  nt::write_signed_bundle(
      brain, {.id = "kova-brain-qwen3.5-4b-q4km",
              .kind = m::ModelKind::Language,
              .platform = m::ModelPlatform::Macos,
              .architecture = m::ModelArchitecture::Aarch64,
              .files = {{"brain.config.json", R"({"schemaVersion":1,"contextTokens":8192,)"
                                              R"("maxOutputTokens":512,"threadsFull":2,)"
                                              R"("batchSize":64,"toolPlanning":true,)"
                                              R"("modelFamily":"qwen","supportedLanguages":["ru"],)"
                                              R"("threadsCore":2})"},
                        {"deltas.txt", R"("{\"answer\":\")" + std::string(line) +
                                           R"(\"}")"
                                           "\n"},
                        {"fake.conf", "transfer=chunked\n"},
                        {"llama-server", testkit::read_file(KOVA_FAKE_LLAMA_SERVER)},
                        {"model.gguf", "GGUF"}}});
  ::chmod((brain / "llama-server").c_str(), 0755);
}

TEST_F(KovadPhoneCall, AnErrandCallIsConductedByTheAssistantAndItsReportReachesTheUser) {
  os::audio::testing::PrivateSoundServer sound(24000, 1, "s16le");
  if (!sound.ready()) GTEST_SKIP() << "no pulseaudio here";
  const std::string address = provider_address();
  phone_host::testing::SippChild provider("own_account_provider.xml", 5060, {}, address);
  ASSERT_TRUE(provider.spawned());
  const std::filesystem::path home = temp_.path() / "model-home";
  const std::filesystem::path spoken = temp_.path() / "spoken.log";
  ASSERT_NO_FATAL_FAILURE(errand_bundles(home, spoken, "[END] Спасибо, всего доброго."));
  const std::filesystem::path listening = temp_.path() / "listening";
  node_host::testing::standin_listening_models(listening, "да, работаем");
  std::vector<std::string> env = own_account(address, sound);
  for (std::string value :
       {"KOVA_MODEL_HOME=" + home.string(), "XDG_DATA_HOME=" + (temp_.path() / "xdg").string(),
        "KOVA_SPEECH_ENGINE_LIBRARY=" + std::string(SPEECH_ENGINE_STANDIN),
        std::string("KOVA_MODELS_ALLOW_UNADMITTED=1"),
        "KOVA_VOICE_KWS_MODEL_DIR=" + listening.string(),
        "KOVA_VOICE_KEYWORDS_FILE=" + (listening / "keywords.txt").string(),
        "KOVA_VOICE_ASR_MODEL_DIR=" + listening.string(),
        "KOVA_VOICE_VAD_MODEL_DIR=" + listening.string()}) {
    env.push_back(std::move(value));
  }
  ASSERT_NO_FATAL_FAILURE(start(KOVAD_TEST_MODELS, env));
  client_.emplace(live(0));
  ASSERT_TRUE(provider_saw(provider, "SIP/2.0 200 OK", 20s))
      << "kovad never registered: " << provider.messages();

  Show ended = ask_for_a_call("Узнать, работает ли аптека в субботу");
  // The assistant prepares its voice and its first answer before dialling:
  // the confirmation may follow a screen that still waits for the answer.
  for (int i = 0; i < 10 && ended.view.line.mark != wire::Mark::Done; ++i) {
    std::optional<Show> next = next_show();
    if (!next) break;
    ended = *std::move(next);
  }

  EXPECT_TRUE(provider_saw(provider, "INVITE sip:+79991234567@" + address, 5s))
      << provider.messages();
  expect_confirmed(ended);
  // The assistant says its introduction and its last line, then hangs up.
  EXPECT_TRUE(provider_saw(provider, "BYE sip:callee@", 30s)) << provider.messages();
  std::optional<Show> report = next_show();
  while (report && report->view.line.text != "Разговор завершён без ответа по поручению.") {
    report = next_show();
  }
  EXPECT_TRUE(report) << "the errand's report never reached the user";
  std::vector<std::string> said;
  std::istringstream log(testkit::read_file(spoken));
  for (std::string line; std::getline(log, line);) said.push_back(line.substr(0, line.find('|')));
  EXPECT_EQ(said, (std::vector<std::string>{"Здравствуйте, я Кова, голосовой помощник.",
                                            "Звоню по поручению.", "Спасибо, всего доброго."}));
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
