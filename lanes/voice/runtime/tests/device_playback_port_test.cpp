/*
 * Plays 24 kHz mono speech through the playback port into a fake output device, whose render()
 * pulls buffers as a real device callback would. Written samples are converted to the device rate,
 * queued, and spread over the device's channels as buffers are rendered. The tests follow that
 * path: the queue limit, underruns, the cutoff flag, and the two taps for lip sync and echo
 * reference that are fed from rendering. Cutoff and lip-sync monitor are picked up at a start, so
 * they have to be attached while the port is stopped.
 */
#include "kova/voice/device_playback_port.h"

#include <gtest/gtest.h>

#include "kova/os/audio/fake_audio_backend.h"

namespace device_playback_port_test {

using kova::media::DeviceFault;
using kova::media::PlaybackAccepted;
using kova::media::PlaybackFull;
using kova::media::PlaybackRefusal;
using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;
using kova::voice::DevicePlaybackPort;

// The speech format the port accepts, with no device named; naming one is refused as Unavailable.
constexpr kova::media::DeviceStart kSpeech{24000, 1, {}};

// The limit is 30 s at the device rate, here 1,440,000 samples. A block is taken whole or not at
// all.
TEST(DevicePlaybackPort, QueuesAtTheDeviceRateUpToThirtySeconds) {
  FakeAudioBackend fake({}, StreamConfig{48000, 1, SampleFormat::S16});
  DevicePlaybackPort port(fake);
  const auto session = port.start_playback(kSpeech);
  ASSERT_TRUE(session);
  const std::vector<std::int16_t> second(24000, 100);
  // 24,000 samples at twice the rate would be 48,000; the resampler still owes the last two, which
  // arrive with the next block.
  EXPECT_EQ(port.write_playback(*session, second),
            kova::media::WriteOutcome(PlaybackAccepted{47998}));
  EXPECT_EQ(port.playback_depth(*session), 47998U) << "device-rate samples";
  for (int i = 0; i < 28; ++i)
    ASSERT_TRUE(std::holds_alternative<PlaybackAccepted>(port.write_playback(*session, second)));
  // The depth so far is 47,998 + 28 x 48,000 = 1,391,998. These 12,001 samples add 24,002 and
  // bring it to exactly 1,416,000; the odd one makes up for the two held back.
  ASSERT_TRUE(std::holds_alternative<PlaybackAccepted>(
      port.write_playback(*session, std::span(second).first(12001))));
  ASSERT_EQ(port.playback_depth(*session), 1'416'000U) << "29.5 s";
  // Another second would reach 1,464,000, past the limit, so the write is refused and the answer
  // carries the present depth.
  EXPECT_EQ(port.write_playback(*session, second),
            kova::media::WriteOutcome(PlaybackFull{1'416'000}));
  EXPECT_EQ(port.playback_depth(*session), 1'416'000U) << "nothing queued";

  struct Case {
    const char* name;
    std::uint64_t session;
    std::size_t samples;
    PlaybackRefusal refusal;
  };
  for (const Case& c : {Case{"empty", *session, 0, PlaybackRefusal::Empty},
                        Case{"192,001 samples", *session, 192'001, PlaybackRefusal::TooLarge},
                        Case{"earlier session", *session - 1, 10, PlaybackRefusal::OtherSession}}) {
    const std::vector<std::int16_t> block(c.samples, 1);
    EXPECT_EQ(port.write_playback(c.session, block), kova::media::WriteOutcome(c.refusal))
        << c.name;
  }
  // Asking for another session's depth gives 0 rather than a fault.
  EXPECT_EQ(port.playback_depth(*session - 1), 0U);
  EXPECT_EQ(port.stop_playback(*session - 1), kova::media::StopOutcome::OtherSession);
  // Still Stopped and not NotStarted, so the stop that named the earlier session left this one
  // playing.
  EXPECT_EQ(port.stop_playback(*session), kova::media::StopOutcome::Stopped);
  EXPECT_EQ(port.write_playback(*session, second),
            kova::media::WriteOutcome(PlaybackRefusal::NotStarted));
  EXPECT_EQ(port.stop_playback(*session), kova::media::StopOutcome::NotStarted);
}

// Device and speech rates match, so each written sample becomes one device frame, copied to both
// channels. Samples are divided by 32768: 16384 gives 0.5, -32768 gives -1.0 and 8192 gives 0.25.
TEST(DevicePlaybackPort, RendersToEveryChannelAndCountsUnderrunsPerBuffer) {
  FakeAudioBackend fake({}, StreamConfig{24000, 2, SampleFormat::F32});
  DevicePlaybackPort port(fake);
  const auto session = port.start_playback(kSpeech);
  ASSERT_TRUE(session);
  ASSERT_TRUE(std::holds_alternative<PlaybackAccepted>(
      port.write_playback(*session, std::vector<std::int16_t>{16384, -32768, 8192})));
  // Five frames are asked for and three are queued; the last two are filled with silence. The
  // buffer counts as one underrun however many frames it lacks.
  const auto buffer = fake.render(5);
  EXPECT_EQ(buffer, (std::vector<float>{0.5F, 0.5F, -1.0F, -1.0F, 0.25F, 0.25F, 0, 0, 0, 0}));
  EXPECT_EQ(port.underruns(), 1U) << "one per buffer that ran dry";
  fake.render(5);
  EXPECT_EQ(port.underruns(), 2U);

  // The cutoff silences what is queued; writes still succeed.
  auto cutoff = std::make_shared<std::atomic<bool>>(false);
  port.attach_cutoff(cutoff);  // ignored while playing
  ASSERT_EQ(port.stop_playback(*session), kova::media::StopOutcome::Stopped);
  port.attach_cutoff(cutoff);
  const auto next = port.start_playback(kSpeech);
  ASSERT_TRUE(next);
  cutoff->store(true);
  EXPECT_TRUE(std::holds_alternative<PlaybackAccepted>(
      port.write_playback(*next, std::vector<std::int16_t>(100, 1000))));
  // Ten frames are rendered but all 100 queued samples are gone afterwards: the cutoff empties the
  // queue instead of muting it.
  EXPECT_EQ(fake.render(10), std::vector<float>(20, 0.0F));
  EXPECT_EQ(port.playback_depth(*next), 0U);
  cutoff->store(false);
  ASSERT_TRUE(std::holds_alternative<PlaybackAccepted>(
      port.write_playback(*next, std::vector<std::int16_t>(4, 16384))));
  // The first frame is the new 0.5, so nothing written during the cutoff is heard once it is
  // lowered.
  EXPECT_EQ(fake.render(1), (std::vector<float>{0.5F, 0.5F}));

  fake.raise_output_error();
  // A failed stream answers Stopped, which a writer can tell from the NotStarted of a session that
  // was ended.
  EXPECT_EQ(port.write_playback(*next, std::vector<std::int16_t>(4, 1)),
            kova::media::WriteOutcome(PlaybackRefusal::Stopped));
}

// The monitor sees speech as it is rendered, not as it is written, so its figures advance with the
// two render calls.
TEST(DevicePlaybackPort, FeedsTheLipSyncMonitorWhileItPlays) {
  FakeAudioBackend fake({}, StreamConfig{24000, 1, SampleFormat::S16});
  DevicePlaybackPort port(fake);
  kova::voice::PlaybackMonitor monitor;
  port.observe_lip_sync(monitor, "first");
  const auto session = port.start_playback(kSpeech);
  ASSERT_TRUE(session);
  port.observe_lip_sync(kova::voice::PlaybackMonitor(), "ignored while playing");
  ASSERT_TRUE(std::holds_alternative<PlaybackAccepted>(
      port.write_playback(*session, std::vector<std::int16_t>(1500, 6000))));
  fake.render(750);
  fake.render(750);
  const auto snap = monitor.snapshot();
  ASSERT_TRUE(snap);
  // The playback id is still the first one, so the monitor offered during playback did not replace
  // it.
  EXPECT_EQ(snap->playback_id, "first");
  EXPECT_EQ(snap->windows, 2U);
  // 1,500 samples at 24 kHz last 62.5 ms; the half millisecond is dropped.
  EXPECT_EQ(snap->rendered_ms, 62U);
  EXPECT_NE(snap->viseme, 0);
  ASSERT_EQ(port.stop_playback(*session), kova::media::StopOutcome::Stopped);
  EXPECT_FALSE(monitor.snapshot()) << "stopping ends the analysis";
}

// Nothing is written here, so the device plays only silence, and the reference is fed all the
// same. One reference frame covers 10 ms: 480 device frames at 48 kHz or 160 at 16 kHz.
TEST(DevicePlaybackPort, TapsTheEchoReferenceAtSixteenKilohertz) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames_per_reference;
  };
  for (const Case c : {Case{48000, 480}, Case{16000, 160}}) {
    FakeAudioBackend fake({}, StreamConfig{c.rate, 1, SampleFormat::S16});
    DevicePlaybackPort port(fake);
    kova::voice::PlaybackReference reference;
    port.observe_reference(reference);
    const auto first = port.start_playback(kSpeech);
    ASSERT_TRUE(first);
    // Two and a half reference frames' worth, of which only the two whole ones are published.
    fake.render(c.frames_per_reference * 2 + c.frames_per_reference / 2);
    EXPECT_EQ(reference.depth(), 2U) << c.rate;
    ASSERT_EQ(port.stop_playback(*first), kova::media::StopOutcome::Stopped);
    const auto second = port.start_playback(kSpeech);
    ASSERT_TRUE(second);
    fake.render(c.frames_per_reference + c.frames_per_reference / 2);
    // The first two taken belong to the first playback: frames already published outlast its stop
    // and come before those of the second.
    EXPECT_EQ(reference.take()->sequence, 1U);
    EXPECT_EQ(reference.take()->sequence, 2U);
    EXPECT_EQ(reference.take()->sequence, 1U) << "a new playback numbers from 1 again";
  }
  FakeAudioBackend fake({}, StreamConfig{16000, 1, SampleFormat::S16});
  DevicePlaybackPort port(fake);
  kova::voice::PlaybackReference reference;
  port.observe_reference(reference);
  ASSERT_TRUE(port.start_playback(kSpeech));
  // One buffer worth 164 reference frames. The reference keeps 64 and overwrites the oldest 100,
  // so the next one taken is number 101.
  fake.render(164 * 160);
  EXPECT_EQ(reference.overwritten_frames(), 100U);
  EXPECT_EQ(reference.take()->sequence, 101U);
}

// A reader of the reference learns from closed() that no port feeds it any more. The inner scope
// destroys the port while the reference lives on.
TEST(DevicePlaybackPort, ClosesTheEchoReferenceWhenItGoes) {
  FakeAudioBackend fake({}, StreamConfig{16000, 1, SampleFormat::S16});
  kova::voice::PlaybackReference reference;
  EXPECT_FALSE(reference.closed()) << "nothing has fed it yet";
  {
    DevicePlaybackPort port(fake);
    port.observe_reference(reference);
    // Attaching the same reference again must not close it as though it had been replaced.
    port.observe_reference(reference);
    EXPECT_FALSE(reference.closed());
  }
  EXPECT_TRUE(reference.closed()) << "the port that fed it is gone";
  DevicePlaybackPort next(fake);
  next.observe_reference(reference);
  EXPECT_FALSE(reference.closed()) << "a new port feeds it again";
}

// The capture port's rules for output: each row has one fault, and a named device is Unavailable
// even when the format is right. A second start while playing is Busy.
TEST(DevicePlaybackPort, StartKeepsItsOrderOfChecks) {
  struct Case {
    const char* name;
    std::optional<StreamConfig> device;
    kova::media::DeviceStart start;
    DeviceFault fault;
  };
  const StreamConfig out{48000, 2, SampleFormat::F32};
  const Case cases[] = {
      {"22,050 Hz", out, {22050, 1, {}}, DeviceFault::Unsupported},
      {"stereo speech", out, {24000, 2, {}}, DeviceFault::Unsupported},
      {"a chosen device", out, {24000, 1, "hdmi"}, DeviceFault::Unavailable},
      {"no output device", std::nullopt, kSpeech, DeviceFault::Unavailable},
      {"24-bit device", StreamConfig{48000, 2, SampleFormat::Other}, kSpeech,
       DeviceFault::Unsupported},
  };
  for (const Case& c : cases) {
    FakeAudioBackend fake({}, c.device);
    DevicePlaybackPort port(fake);
    const auto session = port.start_playback(c.start);
    ASSERT_FALSE(session) << c.name;
    EXPECT_EQ(session.error(), c.fault) << c.name;
  }
  FakeAudioBackend fake({}, out);
  DevicePlaybackPort port(fake);
  ASSERT_TRUE(port.start_playback(kSpeech));
  EXPECT_EQ(port.start_playback(kSpeech).error(), DeviceFault::Busy);
}

}  // namespace device_playback_port_test
