// The cloud voice against a loopback HTTPS server: one POST per piece with
// its headers and body bytes, the answers' audio, a stop between pieces,
// and the session's status byte.
#include "kova/node_voice/cloud_voice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "kova/base/utf8.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/secret_service.h"

namespace cloud_voice_test {

namespace cv = kova::node_voice::cloud_voice;
using kova::http::testing::AnswerGate;
using kova::http::testing::LoopbackServer;
using kova::node_host::scene::voice::AudioLease;
using kova::voice::SpeechChunk;
using kova::voice::SpeechError;

// Ten sentences of 97 characters (Cyrillic words), each ending with ".".
std::string ten_sentences() {
  // 15 words of 6 characters and a last one of 6 make 96, or 97 with the joining space; ten
  // sentences with nine spaces are 969 characters.
  std::string sentence;
  for (int i = 0; i < 15; ++i) sentence += "слово ";
  sentence += "финал.";
  std::string text;
  for (int i = 0; i < 10; ++i) text += (i == 0 ? "" : " ") + sentence;
  return text;
}

// Builds 16-bit PCM with the low byte first, whatever the host's byte order: -1000 is 0xFC18 and
// goes out as 0x18, 0xFC.
std::string pcm(std::initializer_list<std::int16_t> samples) {
  std::string out;
  for (const std::int16_t s : samples) {
    out.push_back(static_cast<char>(s & 0xFF));
    out.push_back(static_cast<char>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
  }
  return out;
}

// One HTTPS server and a client that trusts the shared test authority, which a default client
// would have no reason to accept. A test scripts the answers first and then passes the voice or
// the ports to the code it checks.
struct Service {
  LoopbackServer server{LoopbackServer::Tls{{"localhost"}}};
  std::optional<kova::http::Client> client = cv::voice_client(
      {.resolver = {},
       .extra_trust_anchor_pem = kova::http::testing::TestCa::shared().certificate_pem(),
       .loopback_ports = {}});
  cv::CloudVoice voice(std::uint8_t tone = 1) {
    return {.token = "tok-7", .endpoint = server.url("/v1/voice/tts"), .persona = 0, .tone = tone};
  }
  // The ports of a cloud speech into `speakers`, on a clock the speaking
  // loop moves as it sleeps (each step plays 480 frames).
  cv::CloudSpeechPorts speech_ports(kova::os::audio::FakeAudioBackend& speakers,
                                    std::chrono::steady_clock::time_point& now) {
    // The timing functions keep references to the speakers and the clock, so both must outlive the
    // session that uses these ports.
    return {.speakers = &speakers,
            .client = client,
            .endpoint = server.url("/v1/voice/tts"),
            .timing = {.now = [&now] { return now; },
                       .sleep =
                           [&speakers, &now](std::chrono::milliseconds step) {
                             // Time passes only through this step, so playback does not wait on
                             // the real clock. At 24000 Hz the 480 frames are 20 ms of sound.
                             now += step;
                             speakers.render(480);
                           }}};
  }
};

TEST(CloudVoice, CutsRepliesIntoPiecesAtSentenceEnds) {
  const std::string text = ten_sentences();
  const auto pieces = cv::split_pieces(text);
  // The 969 characters need three pieces, and each must end at a full stop rather than in the
  // middle of a sentence.
  ASSERT_EQ(pieces.size(), 3U);
  for (const auto& piece : pieces) {
    EXPECT_EQ(piece.back(), '.');
    EXPECT_LE(kova::base::utf8::count(piece), cv::kPieceCharacters);
  }
  std::string words;
  // Without a sentence end the cut falls between words: 80 words of 6 characters are 480, less the
  // trailing space 479. The count is in characters, since a Cyrillic letter takes two bytes in
  // UTF-8.
  for (int i = 0; i < 120; ++i) words += "слово ";  // 720 characters, no sentence end
  const auto plain = cv::split_pieces(words);
  ASSERT_EQ(plain.size(), 2U);
  EXPECT_EQ(kova::base::utf8::count(plain[0]), 479U) << "80 words, trimmed";
  EXPECT_EQ(cv::split_pieces("  "), std::vector<std::string>{});
  // A word without a space is never cut, so it may make a piece as long as itself.
  const std::string long_word(600, 'a');
  EXPECT_EQ(cv::split_pieces(long_word), std::vector<std::string>{long_word});
}

TEST(CloudVoice, SendsOnePostPerPieceWithTheHeadersAndBody) {
  Service service;
  // The endpoint is taken from the environment, which the whole process shares; the variable is
  // removed below to check the built-in endpoint as well.
  setenv("KOVA_VOICE_URL", service.server.url("/v1/voice/tts").c_str(), 1);
  EXPECT_EQ(cv::resolve_endpoint(), service.server.url("/v1/voice/tts"));
  // One answer is queued for each of the three pieces expected from the text.
  for (int i = 0; i < 3; ++i) service.server.answer({.body = pcm({1000, -1000})});
  // Tone 0 puts the "[excited] " mark before the text in the request bodies checked below.
  auto voice = service.voice(/*tone=*/0);
  voice.endpoint = cv::resolve_endpoint();
  cv::CloudSynthesis synth(voice, *service.client);
  std::vector<SpeechChunk> chunks;
  const auto summary = synth.synthesize_streaming(ten_sentences(), [&](SpeechChunk chunk) {
    chunks.push_back(std::move(chunk));
    return true;
  });
  ASSERT_TRUE(summary) << static_cast<int>(summary.error());
  // Three chunks of two samples each give 6 samples in all, at 24000 Hz.
  EXPECT_EQ(*summary, (kova::voice::SpeechSummary{3, 6, 24000}));
  ASSERT_EQ(chunks.size(), 3U);
  EXPECT_EQ(chunks[2].index, 2U);
  // Samples are scaled by 32768, so the lowest 16-bit value becomes exactly -1.0 and the highest
  // stays just below 1.0.
  EXPECT_EQ(chunks[0].samples, (std::vector<float>{1000 / 32768.0F, -1000 / 32768.0F}));

  const auto pieces = cv::split_pieces(ten_sentences());
  const auto requests = service.server.requests();
  ASSERT_EQ(requests.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, "/v1/voice/tts");
    EXPECT_EQ(requests[i].header("Authorization"), "Bearer tok-7");
    EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
    // The mark is repeated in every request, as each piece is spoken by a request of its own.
    EXPECT_EQ(requests[i].body, "{\"persona\":\"kova\",\"text\":\"[excited] " + pieces[i] + "\"}");
  }
  unsetenv("KOVA_VOICE_URL");
  EXPECT_EQ(cv::resolve_endpoint(), "https://voice.kova.invalid/v1/voice/tts");
}

TEST(CloudVoice, TheFirstChannelOfEachWholeFrame) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t frame_size;
    std::optional<std::vector<float>> samples;
  };
  // In the first case 10 bytes hold two whole frames of 4: the samples -32768 and 16384 become
  // -1.0 and 0.5, the second channel's 5 and 7 are skipped and "xy" is dropped. Too few bytes for
  // a frame give an empty result, while a frame size below the 2 bytes of one sample gives none at
  // all.
  const Case cases[] = {
      {"two channels, a partial frame after two", pcm({-32768, 5, 16384, 7}) + "xy", 4,
       std::vector<float>{-1.0F, 0.5F}},
      {"mono, a trailing odd byte", pcm({-32768, 16384}) + "x", 2, std::vector<float>{-1.0F, 0.5F}},
      {"less than one frame", pcm({1}), 4, std::vector<float>{}},
      {"a frame of one byte", pcm({1}), 1, std::nullopt},
      {"a frame of no bytes", pcm({1}), 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cv::pcm16_first_channel(c.bytes, c.frame_size), c.samples) << c.name;
  }
  // The mono reader follows the same rules: 5 bytes are two samples, and the odd byte is dropped.
  EXPECT_EQ(cv::pcm16_samples(pcm({-32768, 16384}) + "x"), (std::vector<float>{-1.0F, 0.5F}));
}

TEST(CloudVoice, AnswersBecomeAudioOrFailures) {
  struct Case {
    const char* name;
    kova::http::testing::ScriptedAnswer answer;
    std::expected<std::uint64_t, SpeechError> samples;
  };
  // The status is judged before the body, so a refusal stays Request even when its body is broken
  // off or too long. With a good status, 4 bytes sent of 40 declared are BodyRead, and an empty
  // body is BadAudio. The limit is 30 s × 24000 = 720000 samples, so 720001 is the first count
  // over it.
  const Case cases[] = {
      {"three bytes: one sample", {.body = pcm({7}) + "x"}, 1},
      {"empty body", {.body = ""}, std::unexpected(SpeechError::BadAudio)},
      {"refused", {.status = 500, .body = pcm({1})}, std::unexpected(SpeechError::Request)},
      {"broken off",
       {.body = pcm({1, 2}), .declared_length = 40},
       std::unexpected(SpeechError::BodyRead)},
      {"refused, its body broken off",
       {.status = 500, .body = pcm({1, 2}), .declared_length = 40},
       std::unexpected(SpeechError::Request)},
      {"refused with a body over 30 s of audio",
       {.status = 503, .body = std::string(720001 * 2, 'a')},
       std::unexpected(SpeechError::Request)},
      {"over 30 s of audio",
       {.body = std::string(720001 * 2, 'a')},
       std::unexpected(SpeechError::BadAudio)},
  };
  for (const Case& c : cases) {
    // A new server for each case keeps an answer or a connection from one case out of the next.
    Service service;
    service.server.answer(c.answer);
    cv::CloudSynthesis synth(service.voice(), *service.client);
    const auto summary = synth.synthesize_streaming("Я здесь.", [](SpeechChunk) { return true; });
    // Reduces the summary to its sample count, so that success and failure compare against one
    // expected value.
    const auto samples = summary ? std::expected<std::uint64_t, SpeechError>(summary->samples)
                                 : std::unexpected(summary.error());
    EXPECT_EQ(samples, c.samples) << c.name;
  }
}

TEST(CloudVoiceToken, IsTheKeychainItemWhenItCanGoIntoTheHeader) {
  // This comes before the keychain is opened, so that the items stored below go to the private
  // service.
  ASSERT_TRUE(kova::os::keychain::testing::use_private_secret_service());
  const auto keychain = kova::os::secret_service_keychain();
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // none: no item
    std::optional<std::string> token;
  };
  // The length limit is inclusive: 4096 characters pass and 4097 do not. A space, a line feed or a
  // non-ASCII letter rejects the whole token; nothing is trimmed to make it fit, as a line feed
  // would end the header line.
  const Case cases[] = {
      {"no item", std::nullopt, std::nullopt},
      {"a token", "tok-7.Ab_9~", "tok-7.Ab_9~"},
      {"4096 characters", std::string(4096, 'a'), std::string(4096, 'a')},
      {"4097 characters", std::string(4097, 'a'), std::nullopt},
      {"a space in it", "tok 7", std::nullopt},
      {"a line feed at its end", "tok-7\n", std::nullopt},
      {"not ASCII", "ток", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one item, so each one overwrites it or removes it; otherwise "no item" could
    // see a token left from before. The result of the removal is ignored, because there may be
    // nothing to remove.
    if (c.stored) {
      const std::vector<std::uint8_t> bytes(c.stored->begin(), c.stored->end());
      ASSERT_TRUE(keychain->store(cv::kAccessTokenService, cv::kAccessTokenAccount, bytes));
    } else {
      (void)keychain->remove(cv::kAccessTokenService, cv::kAccessTokenAccount);
    }
    EXPECT_EQ(cv::cloud_voice_access_token(std::filesystem::temp_directory_path()), c.token);
  }
}

TEST(CloudVoice, AStopBetweenPiecesSendsNoFurtherRequest) {
  Service service;
  for (int i = 0; i < 3; ++i) service.server.answer({.body = pcm({1, 2})});
  auto voice = service.voice();
  // The flag is shared, so raising this copy of the pointer also reaches the synthesis.
  auto cancel = voice.cancel;
  cv::CloudSynthesis synth(voice, *service.client);
  const auto summary = synth.synthesize_streaming(ten_sentences(), [&](SpeechChunk) {
    // The sink still returns true, so the stop can come only from the flag.
    cancel->store(true);  // the user stops while the first piece plays
    return true;
  });
  EXPECT_EQ(summary.error(), SpeechError::Stopped);
  // Three answers were ready, yet only the first piece was requested.
  EXPECT_EQ(service.server.requests().size(), 1U);
}

// A stop while a piece's request is under way drops that request at once:
// the answer the service is still holding is never waited for.
TEST(CloudVoice, AStopWhileARequestRunsDropsIt) {
  Service service;
  auto gate = std::make_shared<AnswerGate>();
  service.server.answer({.body = pcm({1, 2}), .gate = gate});
  auto voice = service.voice();
  auto cancel = voice.cancel;
  // Stops only once the request has reached the server, so the test covers a request under way and
  // not one that was never sent. The 20 s bound keeps a missing request from blocking the thread
  // for good.
  std::thread user([&] {
    if (gate->wait_arrived(std::chrono::seconds(20))) cancel->store(true);
  });
  cv::CloudSynthesis synth(voice, *service.client);
  const auto summary = synth.synthesize_streaming("Я здесь.", [](SpeechChunk) { return true; });
  user.join();
  // The gate opens only after the synthesis has returned, which shows that it did not wait for the
  // answer; opening it lets the server finish.
  gate->open();
  EXPECT_EQ(summary.error(), SpeechError::Stopped);
  EXPECT_EQ(service.server.requests().size(), 1U);
}

// The session takes no audio lease: it starts while another holds the
// lease, and while it speaks the lease stays free, so a listen during a
// cloud reply opens the microphone at once; it ends with its status as
// before, whatever the end.
TEST(CloudVoice, TheSessionTakesNoAudioLease) {
  enum class End { Answered, Refused, Stopped };
  struct Case {
    const char* name;
    End end;
    std::uint8_t status;
  };
  // The status byte is 0 for a reply played to its end, 1 for a stop and 2 for a failure before
  // any audio.
  const Case cases[] = {
      {"played to the end", End::Answered, 0},
      {"failed before any audio", End::Refused, 2},
      {"stopped while it waits for audio", End::Stopped, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(AudioLease::held());
    Service service;
    // The gate holds the answer back, so the lease can be checked while the session is certainly
    // still running.
    auto gate = std::make_shared<AnswerGate>();
    service.server.answer({.status = static_cast<std::uint16_t>(c.end == End::Refused ? 503 : 200),
                           .body = pcm({3000, -3000, 3000, -3000}),
                           .gate = gate});
    kova::os::audio::FakeAudioBackend speakers(
        {}, kova::os::audio::StreamConfig{24000, 1, kova::os::audio::SampleFormat::S16});
    std::chrono::steady_clock::time_point now{};
    auto before = AudioLease::acquire();  // a listening session, say
    ASSERT_TRUE(before);
    auto session =
        cv::start_cloud_speech("Я здесь.", "tok", 0, 1, service.speech_ports(speakers, now));
    ASSERT_TRUE(session) << "the cloud voice starts whoever holds the lease";
    // The outside lease must go before the check below, or held() would report this holder and say
    // nothing about the session.
    before->release();
    ASSERT_TRUE(gate->wait_arrived(std::chrono::seconds(20)));
    EXPECT_FALSE(AudioLease::held()) << "the speaking cloud voice holds no lease";
    auto during = AudioLease::acquire();
    EXPECT_TRUE(during) << "a listen during cloud speech opens the microphone";
    // The stopped case leaves the gate closed, so the session ends without having received any
    // audio.
    if (c.end == End::Stopped) {
      session->stop();
    } else {
      gate->open();
    }
    // poll() gives nothing until the session has ended, then its status. The wait uses real time
    // because the session runs on its own, apart from the test's clock.
    std::optional<std::uint8_t> status;
    while (!(status = session->poll())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(*status, c.status);
    if (during) during->release();
    // Frees the server in the stopped case, where it still holds the answer; in the other cases
    // the gate is already open.
    gate->open();
  }
}

TEST(CloudVoice, TheSessionReportsWhetherAudioWasPlayed) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::uint8_t expected;
  };
  // No gate and no lease here: the answer comes at once, and the status alone must tell a played
  // reply from one that failed with 503.
  for (const Case c : {Case{"played to the end", 200, 0}, Case{"failed before audio", 503, 2}}) {
    Service service;
    service.server.answer({.status = c.status, .body = pcm({3000, -3000, 3000, -3000})});
    kova::os::audio::FakeAudioBackend speakers(
        {}, kova::os::audio::StreamConfig{24000, 1, kova::os::audio::SampleFormat::S16});
    std::chrono::steady_clock::time_point now{};
    auto session =
        cv::start_cloud_speech("Я здесь.", "tok", 0, 1, service.speech_ports(speakers, now));
    ASSERT_TRUE(session);
    std::optional<std::uint8_t> status;
    while (!(status = session->poll())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(*status, c.expected) << c.name;
  }
}

}  // namespace cloud_voice_test
