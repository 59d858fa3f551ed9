// The PulseAudio client over its threaded main loop. Every call into the
// library holds the loop's lock; stream callbacks run on the loop's thread.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "kova/base/shared_library.h"
#include "kova/os/audio/audio_backend.h"

namespace kova::os::audio {
namespace {

// libpulse, loaded the first time a backend is made rather than at every
// start of a program that may play or record sound: it and the 11
// libraries it needs were about a sixth of the dynamic loader's work at
// each start. None when the
// library or one of its functions cannot be had: the backend then stays
// unconnected, as without a sound server.
#define KOVA_PULSE_FUNCTIONS(X)         \
  X(pa_context_connect)                 \
  X(pa_context_disconnect)              \
  X(pa_context_get_server_info)         \
  X(pa_context_get_sink_info_by_name)   \
  X(pa_context_get_source_info_by_name) \
  X(pa_context_get_state)               \
  X(pa_context_new)                     \
  X(pa_context_set_state_callback)      \
  X(pa_context_set_subscribe_callback)  \
  X(pa_context_subscribe)               \
  X(pa_context_unref)                   \
  X(pa_frame_size)                      \
  X(pa_operation_get_state)             \
  X(pa_operation_unref)                 \
  X(pa_sample_spec_valid)               \
  X(pa_stream_begin_write)              \
  X(pa_stream_connect_playback)         \
  X(pa_stream_connect_record)           \
  X(pa_stream_disconnect)               \
  X(pa_stream_drop)                     \
  X(pa_stream_get_state)                \
  X(pa_stream_new)                      \
  X(pa_stream_peek)                     \
  X(pa_stream_readable_size)            \
  X(pa_stream_set_read_callback)        \
  X(pa_stream_set_state_callback)       \
  X(pa_stream_set_write_callback)       \
  X(pa_stream_unref)                    \
  X(pa_stream_write)                    \
  X(pa_threaded_mainloop_free)          \
  X(pa_threaded_mainloop_get_api)       \
  X(pa_threaded_mainloop_lock)          \
  X(pa_threaded_mainloop_new)           \
  X(pa_threaded_mainloop_signal)        \
  X(pa_threaded_mainloop_start)         \
  X(pa_threaded_mainloop_stop)          \
  X(pa_threaded_mainloop_unlock)        \
  X(pa_threaded_mainloop_wait)          \
  X(pa_usec_to_bytes)

struct PulseFunctions {
#define KOVA_PULSE_FIELD(name) decltype(&::name) name;
  KOVA_PULSE_FUNCTIONS(KOVA_PULSE_FIELD)
#undef KOVA_PULSE_FIELD
};

std::optional<PulseFunctions> load_pulse() {
  return KOVA_LOAD_FUNCTION_TABLE(PulseFunctions, "libpulse.so.0",
                                  base::SharedLibrary::Binding::Now, "", KOVA_PULSE_FUNCTIONS);
}

// The library's functions, loaded once; null when it cannot be had.
const PulseFunctions* pulse_library() {
  static const std::optional<PulseFunctions> loaded = load_pulse();
  return loaded ? &*loaded : nullptr;
}

// The functions, once a backend found them loaded.
const PulseFunctions& pulse() {
  return *pulse_library();
}

class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    pulse().pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() { pulse().pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

std::optional<SampleFormat> format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16LE:
      return SampleFormat::S16;
    case PA_SAMPLE_FLOAT32LE:
      return SampleFormat::F32;
    default:
      return SampleFormat::Other;
  }
}

// One record or playback stream and the callbacks it serves.
class PulseStream final : public AudioStream {
 public:
  PulseStream(pa_threaded_mainloop* loop, pa_stream* stream, bool input, InputCallbacks in,
              OutputCallbacks out)
      : loop_(loop), stream_(stream), input_(input), in_(std::move(in)), out_(std::move(out)) {}

  ~PulseStream() override {
    const LoopLock lock(loop_);
    pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_disconnect(stream_);
    pulse().pa_stream_unref(stream_);
  }

  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const pa_stream_state_t state = pulse().pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      if (self->ready_.load(std::memory_order_acquire)) {
        const auto& error = self->input_ ? self->in_.error : self->out_.error;
        if (error) error();
      }
    }
    pulse().pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void on_read(pa_stream* s, std::size_t /*bytes*/, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const void* data = nullptr;
    std::size_t size = 0;
    while (pulse().pa_stream_readable_size(s) > 0) {
      if (pulse().pa_stream_peek(s, &data, &size) < 0 || size == 0) return;
      if (data != nullptr) {
        if (self->format_ == SampleFormat::S16 && self->in_.s16) {
          self->in_.s16({static_cast<const std::int16_t*>(data), size / sizeof(std::int16_t)});
        } else if (self->format_ == SampleFormat::F32 && self->in_.f32) {
          self->in_.f32({static_cast<const float*>(data), size / sizeof(float)});
        }
      }
      pulse().pa_stream_drop(s);
    }
  }

  static void on_write(pa_stream* s, std::size_t bytes, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    void* data = nullptr;
    std::size_t size = bytes;
    if (pulse().pa_stream_begin_write(s, &data, &size) < 0 || data == nullptr) return;
    const std::size_t frame = self->frame_bytes_;
    size -= size % frame;
    if (self->format_ == SampleFormat::S16) {
      self->out_.s16({static_cast<std::int16_t*>(data), size / sizeof(std::int16_t)});
    } else {
      self->out_.f32({static_cast<float*>(data), size / sizeof(float)});
    }
    pulse().pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE);
  }

  pa_threaded_mainloop* loop_;
  pa_stream* stream_;
  bool input_;
  InputCallbacks in_;
  OutputCallbacks out_;
  SampleFormat format_ = SampleFormat::S16;
  std::size_t frame_bytes_ = 2;
  std::atomic<bool> ready_{false};
};

class PulseBackend final : public AudioBackend {
 public:
  explicit PulseBackend(std::string name) : name_(std::move(name)) {
    if (pulse_library() == nullptr) return;
    loop_ = pulse().pa_threaded_mainloop_new();
    if (loop_ == nullptr) return;
    if (pulse().pa_threaded_mainloop_start(loop_) < 0) {
      pulse().pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
      return;
    }
    const LoopLock lock(loop_);
    connect();
  }

  ~PulseBackend() override {
    if (loop_ == nullptr) return;
    {
      const LoopLock lock(loop_);
      drop_context();
    }
    pulse().pa_threaded_mainloop_stop(loop_);
    pulse().pa_threaded_mainloop_free(loop_);
  }

  std::expected<StreamConfig, AudioError> default_input() override { return device(true).config; }
  std::expected<StreamConfig, AudioError> default_output() override { return device(false).config; }
  // The answer is asked of the server once per connection and again only
  // after the server told of a change of its sources or of its defaults
  // (its subscription), so that a caller asking every few seconds wakes
  // nobody while nothing changed.
  std::expected<bool, AudioError> has_microphone() override {
    if (loop_ != nullptr) {
      const LoopLock lock(loop_);
      if (connected() && microphone_ && microphone_->first == connection_ &&
          !sources_changed_.exchange(false, std::memory_order_acq_rel)) {
        return microphone_->second;
      }
    }
    const std::uint64_t asked_on = connection_;
    const Device input = device(true);
    if (!input.config) {
      if (input.config.error() == AudioError::Unavailable) return false;
      return std::unexpected(input.config.error());
    }
    const LoopLock lock(loop_);
    microphone_.emplace(asked_on, !input.monitor);
    return !input.monitor;
  }

  std::expected<std::unique_ptr<AudioStream>, AudioError> open_input(
      const StreamConfig& config, InputCallbacks callbacks) override {
    return open(config, true, std::move(callbacks), {});
  }
  std::expected<std::unique_ptr<AudioStream>, AudioError> open_output(
      const StreamConfig& config, OutputCallbacks callbacks) override {
    return open(config, false, {}, std::move(callbacks));
  }

 private:
  struct Query {
    pa_threaded_mainloop* loop;
    std::string name;
    bool done = false;
    bool found = false;
    bool monitor = false;  // a source that records a sink's output
    pa_sample_spec spec{};
  };

  // A default device: its format, and whether the source is a sink's monitor.
  struct Device {
    std::expected<StreamConfig, AudioError> config;
    bool monitor = false;
  };

  // The answer to a source or sink query: its sample format.
  template <class Info>
  static void on_info(pa_context* /*context*/, const Info* i, int eol, void* user) {
    auto* q = static_cast<Query*>(user);
    if (i != nullptr && !q->found) {
      q->spec = i->sample_spec;
      if constexpr (std::is_same_v<Info, pa_source_info>) {
        q->monitor = i->monitor_of_sink != PA_INVALID_INDEX;
      }
      q->found = true;
    }
    if (eol != 0) q->done = true;
    pulse().pa_threaded_mainloop_signal(q->loop, 0);
  }

  // Runs `operation` and waits for its answer.
  void wait_for(pa_operation* operation, Query& query) {
    if (operation == nullptr) return;
    while (!query.done && pulse().pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      pulse().pa_threaded_mainloop_wait(loop_);
    }
    pulse().pa_operation_unref(operation);
  }

  // Drops the connection, under the loop's lock.
  void drop_context() {
    if (context_ == nullptr) return;
    pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
    pulse().pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pulse().pa_context_disconnect(context_);
    pulse().pa_context_unref(context_);
    context_ = nullptr;
  }

  // Connects to the server the environment names and waits until the
  // connection is ready or has failed; under the loop's lock.
  bool connect() {
    context_ = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(loop_), name_.c_str());
    if (context_ == nullptr) return false;
    pulse().pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) {
          pulse().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        loop_);
    if (pulse().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      drop_context();
      return false;
    }
    for (;;) {
      const pa_context_state_t state = pulse().pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        ++connection_;
        subscribe();
        return true;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) {
        drop_context();
        return false;
      }
      pulse().pa_threaded_mainloop_wait(loop_);
    }
  }

  // Asks the server to tell of changes of its sources and of its defaults;
  // under the loop's lock, on a ready connection.
  void subscribe() {
    sources_changed_.store(true, std::memory_order_release);
    pulse().pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* user) {
          static_cast<PulseBackend*>(user)->sources_changed_.store(true, std::memory_order_release);
        },
        this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pulse().pa_context_subscribe(context_, mask, nullptr, nullptr)) {
      pulse().pa_operation_unref(op);
    }
  }

  // A ready connection, made again when the server went away or was not
  // there before (it may have been restarted since); under the loop's lock.
  bool connected() {
    if (loop_ == nullptr) return false;
    if (context_ != nullptr && pulse().pa_context_get_state(context_) == PA_CONTEXT_READY) {
      return true;
    }
    drop_context();
    return connect();
  }

  Device device(bool input) {
    if (loop_ == nullptr) return {std::unexpected(AudioError::Unavailable)};
    const LoopLock lock(loop_);
    if (!connected()) return {std::unexpected(AudioError::Unavailable)};
    Query server{.loop = loop_, .name = {}};
    wait_for(pulse().pa_context_get_server_info(
                 context_,
                 [](pa_context*, const pa_server_info* info, void* user) {
                   auto* q = static_cast<Query*>(user);
                   if (info != nullptr) {
                     // Filled by the caller below from whichever name it needs.
                     q->name =
                         std::string(info->default_source_name ? info->default_source_name : "") +
                         '\n' + (info->default_sink_name ? info->default_sink_name : "");
                     q->found = true;
                   }
                   q->done = true;
                   pulse().pa_threaded_mainloop_signal(q->loop, 0);
                 },
                 &server),
             server);
    if (!server.found) {
      // A connection that broke while it was asked (the server went away
      // before the connection noticed) means no sound server, not a fault
      // of a running one.
      const bool broke = pulse().pa_context_get_state(context_) != PA_CONTEXT_READY;
      return {std::unexpected(broke ? AudioError::Unavailable : AudioError::DeviceLayer)};
    }
    const auto cut = server.name.find('\n');
    const std::string name = input ? server.name.substr(0, cut) : server.name.substr(cut + 1);
    if (name.empty()) return {std::unexpected(AudioError::Unavailable)};
    Query info{.loop = loop_, .name = {}};
    if (input) {
      wait_for(pulse().pa_context_get_source_info_by_name(context_, name.c_str(),
                                                          &on_info<pa_source_info>, &info),
               info);
    } else {
      wait_for(pulse().pa_context_get_sink_info_by_name(context_, name.c_str(),
                                                        &on_info<pa_sink_info>, &info),
               info);
    }
    if (!info.found) return {std::unexpected(AudioError::Unavailable)};
    return {StreamConfig{.sample_rate = info.spec.rate,
                         .channels = info.spec.channels,
                         .format = *format_of(info.spec.format)},
            info.monitor};
  }

  std::expected<std::unique_ptr<AudioStream>, AudioError> open(const StreamConfig& config,
                                                               bool input, InputCallbacks in,
                                                               OutputCallbacks out) {
    if (loop_ == nullptr) return std::unexpected(AudioError::Unavailable);
    if (config.format == SampleFormat::Other) return std::unexpected(AudioError::Unsupported);
    const pa_sample_spec spec{
        .format = config.format == SampleFormat::S16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE,
        .rate = config.sample_rate,
        .channels = static_cast<std::uint8_t>(config.channels)};
    if (pulse().pa_sample_spec_valid(&spec) == 0) return std::unexpected(AudioError::Unsupported);
    const LoopLock lock(loop_);
    if (!connected()) return std::unexpected(AudioError::Unavailable);
    pa_stream* stream =
        pulse().pa_stream_new(context_, input ? "kova-capture" : "kova-playback", &spec, nullptr);
    if (stream == nullptr) return std::unexpected(AudioError::DeviceLayer);
    auto owned = std::make_unique<PulseStream>(loop_, stream, input, std::move(in), std::move(out));
    owned->format_ = config.format;
    owned->frame_bytes_ = pulse().pa_frame_size(&spec);
    pulse().pa_stream_set_state_callback(stream, &PulseStream::on_state, owned.get());
    // The sound server's own choice for a stream left to it is about 2 s,
    // nothing like a sound card's own period; buffers of about 10 ms, a
    // device's usual period, keep the audio path's delay low.
    const std::uint32_t ten_ms =
        static_cast<std::uint32_t>(pulse().pa_usec_to_bytes(10'000, &spec));
    pa_buffer_attr attr{.maxlength = UINT32_MAX,
                        .tlength = input ? UINT32_MAX : 4 * ten_ms,
                        .prebuf = input ? UINT32_MAX : 0,
                        .minreq = input ? UINT32_MAX : ten_ms,
                        .fragsize = input ? ten_ms : UINT32_MAX};
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    int connected = 0;
    if (input) {
      pulse().pa_stream_set_read_callback(stream, &PulseStream::on_read, owned.get());
      connected = pulse().pa_stream_connect_record(stream, nullptr, &attr, flags);
    } else {
      pulse().pa_stream_set_write_callback(stream, &PulseStream::on_write, owned.get());
      connected =
          pulse().pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr);
    }
    if (connected < 0) return std::unexpected(AudioError::DeviceLayer);
    for (;;) {
      const pa_stream_state_t state = pulse().pa_stream_get_state(stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(AudioError::DeviceLayer);
      pulse().pa_threaded_mainloop_wait(loop_);
    }
    owned->ready_.store(true, std::memory_order_release);
    return owned;
  }

  std::string name_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // Counts the connections made; under the loop's lock.
  std::uint64_t connection_ = 0;
  // The last microphone answer and the connection it was had on.
  std::optional<std::pair<std::uint64_t, bool>> microphone_;
  // Set by the server's change events (on the loop's thread).
  std::atomic<bool> sources_changed_{true};
};

}  // namespace

std::unique_ptr<AudioBackend> pulse_backend(const std::string& application_name) {
  return std::make_unique<PulseBackend>(application_name);
}

}  // namespace kova::os::audio
