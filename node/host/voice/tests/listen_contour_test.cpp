// The resident listening contour: which models it is built from, one user
// at a time with the same contour for the next, and the listening thread
// that gives it back when the microphone is withdrawn.
#include "kova/node_voice/listen_contour.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>

#include "kova/models/manifest.h"
#include "kova/node_models/testing/signed_bundle.h"
#include "kova/node_voice/call_recognizer.h"
#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace listen_contour_test {

namespace fs = std::filesystem;
namespace m = kova::models;
namespace nv = kova::node_voice;
using kova::node_models::testing::write_signed_bundle;
using kova::testkit::ScopedEnv;
using namespace std::chrono_literals;

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so the file is flushed and closed by the end of the statement and can be read
// straight after.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Model folders the stand-in engine takes, hearing `text` and `keyword`.
void standin_models(const fs::path& dir, std::string_view keyword = "conversation.kova") {
  // The contents are placeholders, but the files have to be there: with encoder.onnx or
  // silero_vad.onnx removed, a claim fails with RecognitionError::Model.
  for (const char* f :
       {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
    write(dir / f, "model");
  }
  // This file decides what the engine hears, whatever the samples are: one line for the recognised
  // text, one for the spotted keyword. The default keyword is also the name after "@" in the first
  // line of keywords.txt below.
  write(dir / "standin.txt", "text=создай задачу\nkeyword=" + std::string(keyword) + "\n");
  write(dir / "keywords.txt", "k o v a @conversation.kova\ns t o p @interrupt.stop\n");
}

// Writes the model files and describes them in one step, so a test that spoils the folder has to
// do so after this call. The digest byte is what sets two configs over the same folder apart: with
// 1 and then 2 the slot takes them for different models and builds again.
nv::ListenConfig standin_config(const fs::path& dir, std::uint8_t digest) {
  standin_models(dir);
  std::array<std::uint8_t, 32> d{};
  d.fill(digest);
  // The fields are filled by position: three digests, the wake word folder, the keywords file, the
  // recogniser folder and the detector folder. One folder serves all three models here.
  return {{d, d, d}, dir, dir / "keywords.txt", dir, dir, 2};
}

// The slot is given the address of the backend, so the backend is declared first: members are
// destroyed in reverse order, and the slot goes before the audio it points to.
struct Slot {
  kova::os::audio::FakeAudioBackend audio{
      kova::os::audio::StreamConfig{16000, 1, kova::os::audio::SampleFormat::S16}, {}};
  nv::ListenSlot slot{{.audio = &audio, .engine = SPEECH_ENGINE_STANDIN}};
};

// Three signed bundles lie in the model home for the whole table, while the KOVA_VOICE_* variables
// name folders under /m. The paths in the resolved config therefore tell which of the two sources
// was chosen.
TEST(ListenConfig, TheUnadmittedModelsVariableTable) {
  kova::testkit::TempDir temp;
  const fs::path home = temp.path() / "home";
  const auto model = m::BundleFileRole::Auxiliary;
  write_signed_bundle(home / "bundles/common/wake-word",
                      {.id = "kova-kws-ru-vosk",
                       .files = {{"model.onnx", "w", model},
                                 {"keywords.txt", "k @x\n", m::BundleFileRole::WakeWordKeywords}}});
  write_signed_bundle(home / "bundles/common/streaming-asr",
                      {.id = "t-one-streaming-ru", .files = {{"model.onnx", "a", model}}});
  write_signed_bundle(home / "bundles/common/vad",
                      {.id = "silero-vad", .files = {{"model.onnx", "v", model}}});
  // Both roots point into the temporary folder, so bundles installed on the machine running the
  // test cannot decide the result.
  const ScopedEnv data("XDG_DATA_HOME", (temp.path() / "data").string());
  const ScopedEnv model_home("KOVA_MODEL_HOME", home.string());

  struct Case {
    const char* name;
    std::optional<std::string> allow;
    bool with_vad_variable;
    // True means the config comes from the signed bundles, false that it comes from the folders in
    // the variables.
    std::optional<bool> admitted;  // none: no config
  };
  // The second row is the strict one: with "1" set and the detector variable absent, the result is
  // no config at all, although three good bundles could have answered. Any value but "1" in this
  // table leaves the choice with the bundles.
  const Case cases[] = {
      {"allowed, four folders", "1", true, false},
      {"allowed, three folders: nothing, admitted bundles untried", "1", false, std::nullopt},
      {"\"true\" is ignored", "true", true, true},
      {"not set", std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    const ScopedEnv allow("KOVA_MODELS_ALLOW_UNADMITTED", c.allow);
    const ScopedEnv kws("KOVA_VOICE_KWS_MODEL_DIR", "/m/kws");
    const ScopedEnv keywords("KOVA_VOICE_KEYWORDS_FILE", "/m/kws/keywords.txt");
    const ScopedEnv asr("KOVA_VOICE_ASR_MODEL_DIR", "/m/asr");
    // An empty optional stands for a variable that is not set, which is how the three-folder row
    // loses its detector.
    const ScopedEnv vad("KOVA_VOICE_VAD_MODEL_DIR",
                        c.with_vad_variable ? std::optional<std::string>("/m/vad") : std::nullopt);
    const auto config = nv::resolve_listen_config(std::nullopt);
    // Comparing the two has_value() results first makes both dereferences below valid: once config
    // holds a value, c.admitted does too.
    ASSERT_EQ(config.has_value(), c.admitted.has_value()) << c.name;
    if (!config) continue;
    if (*c.admitted) {
      // One digest for each bundle. The config built from the variables has an empty list instead,
      // as the comparison in the other branch shows.
      EXPECT_EQ(config->digests.size(), 3U) << c.name;
      // The config holds resolved paths, so the expected side is made canonical as well; a
      // temporary folder reached through a symbolic link would otherwise compare unequal.
      EXPECT_EQ(config->wake_word_dir, fs::canonical(home / "bundles/common/wake-word")) << c.name;
      EXPECT_EQ(config->keywords_file.filename(), "keywords.txt") << c.name;
      EXPECT_EQ(config->vad_dir, fs::canonical(home / "bundles/common/vad")) << c.name;
    } else {
      // The test never creates these folders. The config carries the variables as they were
      // written, and resolving it does not depend on the models being there.
      EXPECT_EQ(*config,
                (nv::ListenConfig{{}, "/m/kws", "/m/kws/keywords.txt", "/m/asr", "/m/vad", 2}))
          << c.name;
    }
  }
  // The variables set in the loop went out of scope with its last case, so the bundles are the one
  // source left. Two of the three remain, and that is not enough.
  fs::remove_all(home / "bundles/common/vad");
  EXPECT_FALSE(nv::resolve_listen_config(std::nullopt)) << "a contour needs its detector";
}

TEST(ListenConfig, KeywordListKeepsTheLinesWithAnAt) {
  // Traced: the first line loses its carriage return, "note" has no "@" and is dropped, the third
  // line loses the spaces around it, and each kept line ends with one newline.
  EXPECT_EQ(nv::keyword_list("k o v a @conversation.kova\r\n  note\n s t o p @interrupt.stop  "),
            "k o v a @conversation.kova\ns t o p @interrupt.stop\n");
  // With no line kept the result is a lone newline, not an empty string, so a caller cannot use
  // empty() to find out that there are no keywords.
  EXPECT_EQ(nv::keyword_list("no keyword here\n"), "\n");
}

// The serial identifies one built contour and built() counts how many were made. Together they
// show whether a claim got the parked contour or a new one.
TEST(ListenSlot, ASecondClaimWaitsAndGetsTheSameContour) {
  kova::testkit::TempDir temp;
  Slot s;
  const auto config = standin_config(temp.path(), 1);
  auto first = s.slot.claim_resident(config, 10s);
  ASSERT_TRUE(first);
  // A claim blocks while the contour is out, so the second one needs a thread of its own. Its 10 s
  // limit also bounds the future's destructor, which waits for the task if the test leaves early.
  auto second = std::async(std::launch::async, [&] { return s.slot.claim_resident(config, 10s); });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout) << "the second claim waits";
  // Read before the release, because the contour is moved out of `first` on the next line.
  const std::uint64_t serial = (*first)->serial;
  s.slot.release_resident(*std::move(first));
  auto reused = second.get();
  ASSERT_TRUE(reused);
  EXPECT_EQ((*reused)->serial, serial);
  EXPECT_EQ(s.slot.built(), 1U) << "nothing was loaded again";

  // The contour is still held in `reused`, so this claim runs through its 120 ms and ends as Busy
  // instead of building a second contour beside the first.
  EXPECT_EQ(s.slot.claim_resident(config, 120ms).error(), nv::ClaimFailure::Busy);
  s.slot.release_resident(*std::move(reused));
  // The folder and its files are the same as before, and just the digest byte went from 1 to 2.
  // That is enough for the parked contour to be passed over and serial 2 to be made. No waiting
  // time is needed because the slot is free.
  EXPECT_EQ((*s.slot.claim_resident(standin_config(temp.path(), 2), 0ms))->serial, 2U)
      << "other models: built afresh";
}

// A contour that cannot be made ends the claim with the failure that
// stopped it, and leaves the slot free for the next claim.
TEST(ListenSlot, AClaimThatCannotBuildEndsWithItsFailure) {
  using kova::voice::RecognitionError;
  struct Case {
    const char* name;
    // Runs after the models are written and before the claim, so each case differs from a working
    // folder in a single file.
    std::function<void(const fs::path&)> spoil;
    nv::ClaimFailure failure;
  };
  // The two keyword rows end differently: a missing file is reported as Keywords by the claim
  // itself, while a file without an "@" line gets as far as the engine and comes back as Engine
  // with RecognitionError::Keywords.
  const Case cases[] = {
      {"no keywords file", [](const fs::path& d) { fs::remove(d / "keywords.txt"); },
       nv::ClaimFailure::Keywords},
      {"keywords without a word",
       [](const fs::path& d) { write(d / "keywords.txt", "k o v a\n"); },
       {nv::ClaimFailure::Engine, RecognitionError::Keywords}},
      {"no spotter model",
       [](const fs::path& d) { fs::remove(d / "encoder.onnx"); },
       {nv::ClaimFailure::Engine, RecognitionError::Model}},
      {"no detector model",
       [](const fs::path& d) { fs::remove(d / "silero_vad.onnx"); },
       {nv::ClaimFailure::Engine, RecognitionError::Model}},
  };
  for (const Case& c : cases) {
    kova::testkit::TempDir temp;
    Slot s;
    const auto config = standin_config(temp.path(), 1);
    c.spoil(temp.path());
    // The slot is new and nobody holds it, so even with no waiting time the error is the build's
    // own and not Busy.
    const auto claimed = s.slot.claim_resident(config, 0ms);
    ASSERT_FALSE(claimed) << c.name;
    EXPECT_EQ(claimed.error(), c.failure) << c.name;
    // The claim has to be undone when the build fails. Were the slot left marked as claimed, the
    // mended claim below would find it busy.
    EXPECT_FALSE(s.slot.claimed()) << c.name;
    EXPECT_EQ(s.slot.built(), 0U) << c.name;
    // Writes the whole set again, which repairs any of the four spoilings. The config itself is
    // unchanged, so a failed build is not remembered against it.
    standin_models(temp.path());
    EXPECT_TRUE(s.slot.claim_resident(config, 0ms)) << c.name << ": mended, it is made";
  }
}

TEST(ListenSlot, AnErrandCallBorrowsTheContourAndGivesItBackOnRelease) {
  kova::testkit::TempDir temp;
  Slot s;
  const auto config = standin_config(temp.path(), 1);
  auto recognizer = nv::acquire_call_recognizer(s.slot, config);
  ASSERT_TRUE(recognizer);
  EXPECT_TRUE(s.slot.claimed());
  // 16,000 samples are one second at the 16 kHz of the fake microphone.
  const std::vector<std::int16_t> utterance(16'000, 4000);  // loud enough to be speech
  EXPECT_EQ(recognizer->transcribe(utterance), "создай задачу");
  // The recogniser holds the contour from the moment it is acquired, not just while it
  // transcribes, so a second one cannot be had until release().
  EXPECT_FALSE(nv::acquire_call_recognizer(s.slot, config)) << "one user at a time";

  recognizer->release();
  EXPECT_FALSE(s.slot.claimed());
  // Parked and not merely unclaimed: the contour is kept for the next user instead of being
  // destroyed.
  EXPECT_EQ(s.slot.parked(), 1U) << "the contour is back in its slot";
  EXPECT_FALSE(recognizer->transcribe(utterance)) << "released: it hears nothing";
  EXPECT_TRUE(nv::acquire_call_recognizer(s.slot, config)) << "free again";
}

// A one-shot transcription borrows the contour only while it hears: the
// recording is heard whole, the contour goes back to the slot and serves the
// next one; without models or a contour it hears nothing and leaves the slot
// free.
TEST(ListenSlot, AOneShotTranscriptionHearsTheWholeRecordingAndGivesTheContourBack) {
  const std::vector<std::int16_t> recording(480'000, 4000);  // 30 s of speech
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;  // empty: models as made
    bool models;
    std::optional<std::string> text;
    std::uint64_t built;  // contours made after two transcriptions
  };
  const Case cases[] = {
      {"heard, the contour reused", {}, true, "создай задачу", 1},
      {"no listening models", {}, false, std::nullopt, 0},
      {"the contour cannot be made", [](const fs::path& d) { fs::remove(d / "keywords.txt"); },
       true, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    kova::testkit::TempDir temp;
    Slot s;
    const auto config = standin_config(temp.path(), 1);
    // Calling an empty std::function throws, so the rows without a spoil step have to be skipped
    // here.
    if (c.spoil) c.spoil(temp.path());
    // The models are passed as a callable that may answer with nothing, which is how the second
    // row has no listening models. It refers to locals of this iteration and is used only within
    // it.
    const nv::ListenModels models = [&]() -> std::optional<nv::ListenConfig> {
      if (!c.models) return std::nullopt;
      return config;
    };
    // Two rounds are what make the built count telling: it stays at 1 when the second
    // transcription reuses the contour, and would be 2 if each made its own.
    for (int note = 0; note < 2; ++note) {
      EXPECT_EQ(nv::transcribe_with_resident(recording, models, &s.slot), c.text) << c.name;
      EXPECT_FALSE(s.slot.claimed()) << c.name;
    }
    EXPECT_EQ(s.slot.built(), c.built) << c.name;
    // Whatever was built must be parked again: 1 in the first row, 0 in the rows where no contour
    // came about.
    EXPECT_EQ(s.slot.parked(), c.built) << c.name;
  }
}

// A probe whose microphone state the test changes.
class FakeProbe final : public kova::os::PermissionProbe {
 public:
  // Builds a new snapshot from the current state at each call, so a change made by the test is
  // seen at the listener's next check. The other permissions keep their defaults.
  std::optional<kova::os::PermissionSnapshot> snapshot() override {
    kova::os::PermissionSnapshot s;
    s.microphone = microphone.load();
    return s;
  }
  kova::os::PermissionState request(kova::os::Permission) override { return microphone.load(); }
  // Atomic because the test changes it while the listening thread may be reading it through the
  // check.
  std::atomic<kova::os::PermissionState> microphone{kova::os::PermissionState::Granted};
};

TEST(ListeningThread, AWithdrawnMicrophoneStopsItAndTheContourGoesBack) {
  kova::testkit::TempDir temp;
  Slot s;
  auto config = standin_config(temp.path(), 3);
  auto probe = std::make_shared<FakeProbe>();
  nv::RuntimeStart start;
  start.checks.microphone_granted = nv::microphone_granted_by(probe);
  auto runtime = nv::start_voice_runtime(s.slot, config, std::move(start));
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(s.slot.claimed());
  // Gives the thread time to be listening, so that the change below is a withdrawal and not a
  // refusal at the start.
  std::this_thread::sleep_for(100ms);
  probe->microphone = kova::os::PermissionState::Denied;
  std::optional<kova::voice::ListeningEvent> last;
  // One deadline for the whole drain, not 5 s for each event. The loop below ends when the channel
  // is closed and empty or when this moment passes, and `last` then holds the final event
  // received.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (auto event = runtime->events.recv_until(deadline)) last = std::move(event);
  ASSERT_TRUE(last) << "the channel closed after the final event";
  EXPECT_EQ(last->code, 16);
  EXPECT_EQ(last->value, nv::kListenEnded);
  // The reason for the end travels in the detail byte, beside code 16 and the value kListenEnded.
  EXPECT_EQ(last->detail, static_cast<std::uint8_t>(nv::ListenEnd::Stopped));
  // The slot is looked at after stop(), because the listening thread is what gives the contour
  // back and it may still be finishing when its last event arrives.
  runtime->stop();
  EXPECT_FALSE(s.slot.claimed());
  EXPECT_EQ(s.slot.parked(), 1U) << "the contour is back in its slot";
}

// The meeting's listener hears only while the microphone is allowed: it
// does not start when it is refused, and stops at its next look when it is
// withdrawn; either way its last word is «stopped» and the contour goes back.
TEST(ListeningThread, TheMeetingListenerHearsOnlyWhileTheMicrophoneIsAllowed) {
  struct Case {
    const char* name;
    bool granted_at_start;
  };
  const Case cases[] = {{"refused before the start", false}, {"withdrawn while listening", true}};
  for (const Case& c : cases) {
    kova::testkit::TempDir temp;
    Slot s;
    auto config = standin_config(temp.path(), 4);
    auto probe = std::make_shared<FakeProbe>();
    // The refusal does not make the start fail: the runtime is still handed out, and the thread
    // reports the refusal through its final event. Both cases can therefore share the checks
    // below.
    if (!c.granted_at_start) probe->microphone = kova::os::PermissionState::Denied;
    // As the meeting starts it: no end after an utterance.
    nv::RuntimeStart how;
    // With this off, the end of an utterance cannot be what finishes the thread, so the final
    // event has to come from the microphone check.
    how.end_after_utterance = false;
    how.checks.microphone_granted = nv::microphone_granted_by(probe);
    auto runtime = nv::start_voice_runtime(s.slot, config, std::move(how));
    ASSERT_TRUE(runtime) << c.name;
    if (c.granted_at_start) {
      std::this_thread::sleep_for(100ms);
      probe->microphone = kova::os::PermissionState::Denied;
    }
    std::optional<kova::voice::ListeningEvent> last;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (auto event = runtime->events.recv_until(deadline)) last = std::move(event);
    ASSERT_TRUE(last) << c.name << ": the channel closed after the final event";
    EXPECT_EQ(last->code, 16) << c.name;
    EXPECT_EQ(last->value, nv::kListenEnded) << c.name;
    EXPECT_EQ(last->detail, static_cast<std::uint8_t>(nv::ListenEnd::Stopped)) << c.name;
    runtime->stop();
    EXPECT_FALSE(s.slot.claimed()) << c.name;
    EXPECT_EQ(s.slot.parked(), 1U) << c.name << ": the contour is back in its slot";
  }
}

// A stop message from the voice glue ends the thread without a last word:
// only a failed check tells that the listening stopped.
TEST(ListeningThread, AStopMessageEndsItWithoutAFinalEvent) {
  kova::testkit::TempDir temp;
  Slot s;
  auto config = standin_config(temp.path(), 5);
  // A default RuntimeStart sets no microphone check, so the Stop message is what ends this thread.
  auto runtime = nv::start_voice_runtime(s.slot, config, {});
  ASSERT_TRUE(runtime);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(runtime->control.try_send(nv::ListenControl::Stop),
            kova::node_runtime::SendResult::Sent);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Other events may come through while the thread winds down; the one ruled out is the pair of
  // code 16 and kListenEnded.
  while (auto event = runtime->events.recv_until(deadline)) {
    EXPECT_FALSE(event->code == 16 && event->value == nv::kListenEnded)
        << "ended with detail " << int(event->detail);
  }
  // The loop above also ends when its 5 s run out. A disconnected channel shows that the sending
  // side is really gone.
  EXPECT_TRUE(runtime->events.disconnected()) << "the thread ended";
  // This test ends the thread by message and not through stop(), so it joins the thread itself
  // before looking at the slot, which the thread frees on its way out.
  if (runtime->thread.joinable()) runtime->thread.join();
  EXPECT_FALSE(s.slot.claimed());
  EXPECT_EQ(s.slot.parked(), 1U) << "the contour is back in its slot";
}

// Capacity 1 lets three calls on one channel show the three results: the first fills it, the
// second waits in vain because nothing is read, and the third finds the reader gone.
TEST(ListeningThread, EventsThatMustNotBeLostWaitForRoomBriefly) {
  auto [tx, rx] = kova::node_runtime::make_channel<kova::voice::ListeningEvent>(1);
  EXPECT_EQ(nv::send_runtime_event(tx, {}), 0) << "room";
  EXPECT_EQ(nv::send_runtime_event(tx, {}), 1) << "still full after the wait: dropped";
  { auto gone = std::move(rx); }
  // The channel is still full here, yet the answer is 2 and not 1: a missing reader is told apart
  // from a lack of room.
  EXPECT_EQ(nv::send_runtime_event(tx, {}), 2) << "nobody reads";
}

// Level (9) and partial text (11) may be dropped; a final text (6), a voice
// state (5) or an utterance end (12) that cannot be sent ends the flush.
TEST(ListeningThread, FlushingDropsWhatMayBeLostAndStopsAtALosslessEventNotSent) {
  using nv::FlushResult;
  struct Case {
    const char* what;
    std::size_t capacity;
    bool reader;
    std::vector<std::uint8_t> batch;
    FlushResult result;
    std::vector<std::uint8_t> received;
    // Tells whether the batch held an utterance end (12), even one that was never sent.
    bool turn_ended;
  };
  // Second row traced with capacity 2: 6 and 9 fill the channel, 11 finds no room and is dropped,
  // 5 cannot be sent and ends the flush as TimedOut, so 12 and the last 6 are never tried. The
  // turn still counts as ended, because 12 was in the batch.
  const Case cases[] = {
      {"room for all", 8, true, {9, 6, 11, 12}, FlushResult::SentAll, {9, 6, 11, 12}, true},
      {"full: lossy dropped, the lossless one ends the flush and the rest goes",
       2,
       true,
       {6, 9, 11, 5, 12, 6},
       FlushResult::TimedOut,
       {6, 9},
       true},
      {"full with lossy events only", 1, true, {9, 9, 11}, FlushResult::SentAll, {9}, false},
      {"nobody reads: lossy events are dropped",
       8,
       false,
       {9, 11},
       FlushResult::SentAll,
       {},
       false},
      {"nobody reads: a lossless event ends the flush",
       8,
       false,
       {9, 6, 11},
       FlushResult::Closed,
       {},
       false},
  };
  for (const Case& c : cases) {
    auto [tx, rx] = kova::node_runtime::make_channel<kova::voice::ListeningEvent>(c.capacity);
    // Destroying the receiver before the flush is what makes the channel closed, as opposed to
    // full.
    if (!c.reader) {
      auto gone = std::move(rx);
    }
    std::vector<kova::voice::ListeningEvent> batch;
    for (const std::uint8_t code : c.batch) {
      kova::voice::ListeningEvent event;
      event.code = code;
      batch.push_back(event);
    }
    bool turn_ended = false;
    EXPECT_EQ(nv::flush_listening_events(std::move(batch), tx, turn_ended), c.result) << c.what;
    std::vector<std::uint8_t> received;
    // The channel is read after the flush, so nothing makes room during it and the capacity is the
    // exact limit. Without a reader `rx` has been moved from and must not be used.
    if (c.reader) {
      while (auto event = rx.try_recv()) received.push_back(event->code);
    }
    EXPECT_EQ(received, c.received) << c.what;
    EXPECT_EQ(turn_ended, c.turn_ended) << c.what;
  }
}

}  // namespace listen_contour_test
