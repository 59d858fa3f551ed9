/*
 * Sends speech down one of two routes: straight into the streaming recogniser, or, while
 * final_active() holds, into a buffer that goes to a worker as one job per utterance. Audio enters
 * through accept, finish_utterance closes the utterance, and poll_egress hands out results. Jobs
 * and deliveries carry an epoch; raising it makes earlier results stale, which is how begin_turn
 * and cancel discard work already sent.
 */
#include "kova/voice/sherpa_asr.h"

#include <system_error>

namespace kova::voice {
namespace {

// Upper limit for one gathered utterance: at the required 16000 Hz this is 25 seconds.
constexpr std::size_t kFinalSamples = 400'000;

}  // namespace

std::expected<std::unique_ptr<SherpaAsr>, RecognitionError> SherpaAsr::create(
    const SherpaStreamingAsrConfig& config) {
  std::unique_ptr<SherpaAsr> asr(new SherpaAsr());
  const auto folder = config.model_dir / "final-asr";
  std::error_code error;
  // The folder decides whether the final route exists. If it is there, a missing file or a failed
  // load fails the whole creation instead of falling back to streaming alone. An error from the
  // lookup itself counts as absent.
  if (std::filesystem::exists(folder, error)) {
    auto lease = WorkerLease::acquire();
    if (!lease) return std::unexpected(RecognitionError::Model);
    const auto encoder = folder / "encoder.int8.onnx";
    const auto decoder = folder / "decoder.onnx";
    const auto joiner = folder / "joiner.onnx";
    const auto tokens = folder / "tokens.txt";
    for (const auto& file : {encoder, decoder, joiner, tokens}) {
      if (!model_file(file)) return std::unexpected(RecognitionError::Model);
    }
    auto engine = SpeechEngine::load(config.engine);
    if (!engine) return std::unexpected(RecognitionError::Model);
    // The settings hold raw pointers into these strings, so they need names that live past the
    // create call below.
    const std::string encoder_text = encoder.string();
    const std::string decoder_text = decoder.string();
    const std::string joiner_text = joiner.string();
    const std::string tokens_text = tokens.string();
    SherpaOnnxOfflineRecognizerConfig settings{};
    settings.feat_config = {.sample_rate = 16000, .feature_dim = 64};
    settings.model_config.transducer = {.encoder = encoder_text.c_str(),
                                        .decoder = decoder_text.c_str(),
                                        .joiner = joiner_text.c_str()};
    settings.model_config.tokens = tokens_text.c_str();
    settings.model_config.model_type = "nemo_transducer";
    settings.model_config.num_threads = static_cast<std::int32_t>(config.num_threads);
    settings.model_config.provider = "cpu";
    settings.model_config.debug = 0;
    settings.decoding_method = "greedy_search";
    settings.max_active_paths = 4;
    settings.lm_config = {.model = nullptr, .scale = 1.0F};
    settings.hotwords_file = nullptr;
    settings.rule_fsts = nullptr;
    settings.rule_fars = nullptr;
    settings.hr = {};
    const SherpaOnnxOfflineRecognizer* recogniser =
        create_or_null([&] { return engine->api().SherpaOnnxCreateOfflineRecognizer(&settings); });
    if (recogniser == nullptr) return std::unexpected(RecognitionError::Model);
    auto link = spawn_final_worker(engine, recogniser, std::move(*lease));
    if (!link) return std::unexpected(RecognitionError::Model);
    asr->final_.emplace(std::move(*link));
  }
  auto streaming = SherpaStreamingAsr::create(config);
  if (!streaming) {
    // The worker has already been spawned here, so the epoch moves on before the half-built object
    // is given up.
    if (asr->final_) asr->final_->link.shared->epoch.fetch_add(1, std::memory_order_release);
    return std::unexpected(streaming.error());
  }
  asr->streaming_ = std::move(*streaming);
  return asr;
}

SherpaAsr::~SherpaAsr() = default;

// Forgets the gathered audio, the jobs in flight and the results not yet polled. It also clears
// dropped_owed, so a caller that owes a drop has to set the flag after this call, as
// finish_utterance does.
void SherpaAsr::reset_final() {
  if (!final_) return;
  FinalShared& shared = *final_->link.shared;
  const std::lock_guard lock(shared.delivery_lock);
  shared.epoch.fetch_add(1, std::memory_order_acq_rel);
  final_->samples.clear();
  final_->pending.reset();
  final_->in_flight = 0;
  final_->dropped_owed = false;
  shared.lost_deliveries.store(0);
  while (shared.deliveries.try_receive()) {
  }
}

void SherpaAsr::begin_turn(bool final_mode) {
  // Both routes are cleared before the mode changes, so nothing from the last turn appears in the
  // new one.
  streaming_->restart();
  reset_final();
  final_mode_ = final_mode;
}

std::expected<void, RecognitionError> SherpaAsr::accept(const media::AudioFrame& frame,
                                                        std::uint64_t session) {
  if (!final_active()) return streaming_->accept(frame, session);
  if (frame.sample_rate != 16000 || frame.channels != 1) {
    return std::unexpected(RecognitionError::Format);
  }
  // An utterance that grows too long is discarded, not cut: 399,900 samples held plus 320 new ones
  // exceed the limit. A frame from another session has the same effect, and jobs in flight go
  // stale too.
  if (final_->samples.size() + frame.samples.size() > kFinalSamples ||
      (final_->pending && final_->pending->first != session)) {
    reset_final();
    return std::unexpected(RecognitionError::Format);
  }
  // Set by the first frame of the utterance, so the session and first sequence stay fixed while
  // last_sequence moves on.
  if (!final_->pending) final_->pending.emplace(session, frame.sequence);
  final_->last_sequence = frame.sequence;
  samples_to_float(frame.samples, scratch_);
  final_->samples.insert(final_->samples.end(), scratch_.begin(), scratch_.end());
  return {};
}

void SherpaAsr::finish_utterance() {
  if (!final_active()) {
    streaming_->finish_utterance();
    return;
  }
  const auto pending = std::exchange(final_->pending, std::nullopt);
  // With no frame accepted since the last finish there is nothing to recognise, and no outcome is
  // reported.
  if (!pending) return;
  // Two jobs may be in flight. A third utterance resets the route, giving up those two as well,
  // and the next poll reports a single RecognitionDropped.
  if (final_->in_flight == 2) {
    reset_final();
    final_->dropped_owed = true;
    return;
  }
  FinalShared& shared = *final_->link.shared;
  // Taking the samples out leaves an empty buffer for the next utterance, and the epoch stamped
  // here is what poll_egress compares later.
  FinalJob job{.samples = std::exchange(final_->samples, {}),
               .epoch = shared.epoch.load(std::memory_order_acquire),
               .session = pending->first,
               .first_sequence = pending->second,
               .last_sequence = final_->last_sequence};
  if (shared.jobs.try_send(job) == BoundedChannel<FinalJob>::Offer::Accepted) {
    ++final_->in_flight;
    return;
  }
  reset_final();
  final_->dropped_owed = true;
}

std::optional<RecognitionOutcome> SherpaAsr::poll_egress() {
  if (!final_active()) return streaming_->poll();
  // Drops are reported ahead of results. Several lost deliveries collapse into one
  // RecognitionDropped, because the exchange clears the whole count.
  if (std::exchange(final_->dropped_owed, false)) return RecognitionDropped{};
  FinalShared& shared = *final_->link.shared;
  if (shared.lost_deliveries.exchange(0) != 0) return RecognitionDropped{};
  while (auto delivery = shared.deliveries.try_receive()) {
    // A result from before a reset is skipped and does not lower in_flight, which that reset
    // already set to 0.
    if (delivery->epoch != shared.epoch.load(std::memory_order_acquire)) continue;
    if (final_->in_flight > 0) --final_->in_flight;
    return std::move(delivery->outcome);
  }
  return std::nullopt;
}

std::expected<void, media::near_end::AsrFault> SherpaAsr::accept(
    const media::near_end::ProcessedNearEndFrame& frame) {
  if (!accept(frame.frame, frame.session))
    return std::unexpected(media::near_end::AsrFault::Format);
  return {};
}

// The session argument is ignored: both routes are cleared whichever session is named.
std::expected<void, media::near_end::AsrFault> SherpaAsr::cancel(std::uint64_t) {
  reset_final();
  streaming_->restart();
  return {};
}

}  // namespace kova::voice
