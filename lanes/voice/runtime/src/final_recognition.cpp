/*
 * Recognises whole utterances on a detached worker thread and lets a shutdown wait for such
 * workers. spawn_final_worker starts a thread that takes jobs from one channel, decodes them and
 * offers the results on another. Each worker holds a lease counted in a process-wide registry;
 * shutdown_final_asr refuses new leases and waits until the count is zero. Jobs carry an epoch,
 * and those whose epoch is no longer current are dropped without a delivery.
 */
#include "kova/voice/final_recognition.h"

#include <pthread.h>

#include <thread>

#include "kova/base/unicode.h"
#include "kova/contracts/voice.h"

namespace kova::voice {
namespace {

struct Registry {
  std::mutex lock;
  std::condition_variable wake;
  // Once set it stays set, so no worker can be leased again in this process.
  bool shutting_down = false;
  std::uint64_t active = 0;
};

Registry& registry() {
  // A plain static object would be destroyed at exit, while a detached worker may still have to
  // give its lease back.
  static Registry* const instance = new Registry();  // lives as long as the process
  return *instance;
}

void run_final_worker(const std::shared_ptr<const SpeechEngine>& engine,
                      const SherpaOnnxOfflineRecognizer* recogniser, FinalShared& shared) {
  const auto& api = engine->api();
  for (;;) {
    if (transcription::final_asr_stopping()) return;
    bool closed = false;
    // The timeout brings an idle worker back to the shutdown check about every 100 ms.
    auto job = shared.jobs.receive_for(std::chrono::milliseconds(100), closed);
    if (closed) return;
    if (!job) continue;
    // A stale job is dropped here before the costly decoding.
    if (job->epoch != shared.epoch.load(std::memory_order_acquire) ||
        transcription::final_asr_stopping()) {
      continue;
    }
    const SherpaOnnxOfflineStream* stream =
        create_or_null([&] { return api.SherpaOnnxCreateOfflineStream(recogniser); });
    // Without a stream the utterance is recognised as nothing.
    std::optional<std::string> text;
    if (stream != nullptr) {
      api.SherpaOnnxAcceptWaveformOffline(stream, 16000, job->samples.data(),
                                          static_cast<std::int32_t>(job->samples.size()));
      api.SherpaOnnxDecodeOfflineStream(recogniser, stream);
      if (const SherpaOnnxOfflineRecognizerResult* result =
              api.SherpaOnnxGetOfflineStreamResult(stream)) {
        // The text is copied into a string before the result that owns it is destroyed.
        std::string trimmed(base::unicode::trim(result->text != nullptr ? result->text : ""));
        api.SherpaOnnxDestroyOfflineRecognizerResult(result);
        if (!trimmed.empty() && contracts::voice::is_canonical_transcript(trimmed)) {
          text = std::move(trimmed);
        }
      }
      api.SherpaOnnxDestroyOfflineStream(stream);
    }

    // Decoding takes time, so the epoch is checked again under the delivery lock, which is then
    // held until the result is accepted or given up.
    const std::lock_guard delivering(shared.delivery_lock);
    if (job->epoch != shared.epoch.load(std::memory_order_acquire) ||
        transcription::final_asr_stopping()) {
      continue;
    }
    FinalDelivery delivery{job->epoch, RecognitionEmpty{}};
    // Missing text or a reversed sequence range is still delivered, as RecognitionEmpty, so that
    // the job gets an answer.
    if (text && job->last_sequence >= job->first_sequence) {
      delivery.outcome =
          RecognisedText{std::move(*text), job->session, job->first_sequence, job->last_sequence};
    }
    for (int offer = 1;; ++offer) {
      const auto answer = shared.deliveries.try_send(delivery);
      if (answer == BoundedChannel<FinalDelivery>::Offer::Accepted) break;
      if (answer == BoundedChannel<FinalDelivery>::Offer::Closed) return;
      // A full channel is offered the result 40 times with 39 pauses of 50 ms, about 1.95 seconds,
      // before it is counted as lost.
      if (offer == 40) {
        shared.lost_deliveries.fetch_add(1);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

}  // namespace

namespace transcription {

// Waits without a time limit. Flag and count share one lock, so no lease can slip in after the
// flag is set.
void shutdown_final_asr() {
  Registry& r = registry();
  std::unique_lock lock(r.lock);
  r.shutting_down = true;
  r.wake.wait(lock, [&] { return r.active == 0; });
}

bool final_asr_stopping() {
  Registry& r = registry();
  const std::lock_guard lock(r.lock);
  return r.shutting_down;
}

std::uint64_t active_final_workers() {
  Registry& r = registry();
  const std::lock_guard lock(r.lock);
  return r.active;
}

}  // namespace transcription

std::optional<WorkerLease> WorkerLease::acquire() {
  Registry& r = registry();
  const std::lock_guard lock(r.lock);
  if (r.shutting_down) return std::nullopt;
  ++r.active;
  return WorkerLease();
}

WorkerLease::~WorkerLease() {
  // A lease that holds nothing must not lower the count, or one worker would be counted down
  // twice.
  if (!held_) return;
  Registry& r = registry();
  const std::lock_guard lock(r.lock);
  --r.active;
  r.wake.notify_all();
}

// Closing both channels is what ends the worker: it returns at its next receive or offer. An empty
// link closes nothing.
FinalWorkerLink::~FinalWorkerLink() {
  if (shared) {
    shared->jobs.close();
    shared->deliveries.close();
  }
}

// Takes over the recogniser: the worker destroys it when it ends, or this function does when no
// thread can be started.
std::optional<FinalWorkerLink> spawn_final_worker(std::shared_ptr<const SpeechEngine> engine,
                                                  const SherpaOnnxOfflineRecognizer* recogniser,
                                                  WorkerLease lease) {
  auto shared = std::make_shared<FinalShared>();
  try {
    std::thread worker([engine, recogniser, shared, held = std::move(lease)]() mutable {
      ::pthread_setname_np(::pthread_self(), "kova-final-asr");
      run_final_worker(engine, recogniser, *shared);
      engine->api().SherpaOnnxDestroyOfflineRecognizer(recogniser);
      // Closed before the lease goes back, so that once a shutdown returns
      // every later submission is refused and comes back as Dropped instead
      // of waiting for a worker that is gone.
      shared->jobs.close();
      shared->deliveries.close();
      { const WorkerLease returned = std::move(held); }
    });
    worker.detach();
  } catch (const std::system_error&) {
    engine->api().SherpaOnnxDestroyOfflineRecognizer(recogniser);
    return std::nullopt;  // the lease went with the thread's closure
  }
  return FinalWorkerLink(std::move(shared));
}

}  // namespace kova::voice
