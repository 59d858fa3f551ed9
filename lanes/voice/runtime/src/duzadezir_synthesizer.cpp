/*
 * Loads a speech engine from a shared library at run time and streams its audio to a caller's
 * sink. new_ checks the files, takes the library's functions, starts a context and stores the
 * voice with it. synthesize_streaming cuts the text into short pieces and calls the engine once
 * for each, in order. During such a call the engine hands audio to a callback and asks another
 * whether to stop; the callbacks report through a StreamState that lives on the caller's stack.
 * The first failure or stop ends the whole call.
 */
#include "kova/voice/duzadezir_synthesizer.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "kova/base/shared_library.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/voice.h"
#include "kova/voice/duzadezir_abi.h"

namespace kova::voice {

// The destructor's body runs before the members are destroyed, so free still points into a loaded
// library. When new_ gives up before a context exists, context is null and free, which may be null
// too, is not called.
struct DuzadezirSynthesizer::Engine {
  std::optional<base::SharedLibrary> library;
  void* context = nullptr;
  OvFreeFn free = nullptr;
  OvSynthesizeFn synthesize = nullptr;
  OvAudioFreeFn audio_free = nullptr;

  ~Engine() {
    // The context goes before its library closes.
    if (context != nullptr) free(context);
  }
};

namespace {

// Counted in Unicode scalars, not in bytes.
constexpr std::size_t kPieceChars = 72;
// The limit for all pieces of one synthesize_streaming call together, not for each piece.
constexpr std::uint64_t kMaxCallSamples = 14'400'000;
constexpr std::int32_t kMaxChunkSamples = 720'000;

// The state one call shares with the library's callbacks.
struct StreamState {
  std::mutex mutex;
  const SpeechSink* sink = nullptr;
  std::uint64_t chunks = 0;
  std::uint64_t samples = 0;
  StopFlag stop;
  // The two flags keep apart why a callback answered 0, so that the caller can report BadAudio for
  // the one and Stopped for the other.
  bool bad_audio = false;
  bool consumer_stopped = false;

  [[nodiscard]] bool stop_raised() const { return stop->load(std::memory_order_acquire); }
};

// Here user is the bare stop flag, not a StreamState. The caller's own shared pointer keeps the
// flag alive while the engine runs; a null user counts as a request to cancel.
extern "C" std::int32_t duzadezir_should_cancel(void* user) {
  if (user == nullptr) return 1;
  return static_cast<std::atomic<bool>*>(user)->load(std::memory_order_acquire) ? 1 : 0;
}

// Answers 1 to go on and 0 to end the synthesis. The lock is held while the sink runs, so the sink
// gets one chunk at a time, in the order of their numbers.
extern "C" std::int32_t duzadezir_on_chunk(const float* samples, std::int32_t count, void* user) {
  if (user == nullptr) return 0;
  auto& state = *static_cast<StreamState*>(user);
  const std::lock_guard lock(state.mutex);
  if (state.stop_raised()) return 0;
  // A count of zero or less is ruled out before the cast, which would turn a negative one into a
  // huge number. With 14,399,000 samples already delivered, a chunk of 1,000 still fits and one of
  // 1,001 is refused.
  if (count <= 0 || samples == nullptr ||
      state.samples + static_cast<std::uint64_t>(count) > kMaxCallSamples) {
    state.bad_audio = true;
    return 0;
  }
  if (count > kMaxChunkSamples) {
    state.bad_audio = true;
    return 0;
  }
  // The sink is given its own copy, so it may keep the chunk after this callback returns and the
  // engine's buffer is gone.
  std::vector<float> copy(samples, samples + count);
  // One NaN or infinite sample refuses the whole chunk, before the sink sees any of it.
  for (const float s : copy) {
    if (!std::isfinite(s)) {
      state.bad_audio = true;
      return 0;
    }
  }
  // The counters move only after the sink has accepted, so the first chunk is number 0 and a
  // refused one is not counted.
  if ((*state.sink)(SpeechChunk{std::move(copy), state.chunks, kSpeechSampleRate})) {
    if (state.chunks != std::numeric_limits<std::uint64_t>::max()) ++state.chunks;
    state.samples += static_cast<std::uint64_t>(count);
    return 1;
  }
  state.consumer_stopped = true;
  return 0;
}

extern "C" void duzadezir_discard_log(const char* /*line*/, void* /*user*/) {}

// stat follows symbolic links, so a link to a regular file passes, while a directory or a missing
// file does not.
bool engine_file_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The part after the last dot of the file name; a name that starts with its
// only dot, "..", or one without a dot has none.
bool has_runtime_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  // Equal lengths let the loop index both texts with one counter.
  if (extension.size() != kDuzadezirExtension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    // Only ASCII letters are folded, whatever the locale, so kDuzadezirExtension has to be in
    // lower case to match.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kDuzadezirExtension[i]) return false;
  }
  return true;
}

// The path as a NUL-terminated text when it is valid UTF-8 without NUL.
std::optional<std::string> path_text(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.find('\0') != std::string::npos || !base::utf8::is_valid(text)) return std::nullopt;
  return text;
}

struct Scalar {
  std::size_t offset;
  char32_t value;
};

std::vector<Scalar> scalars_of(std::string_view text) {
  std::vector<Scalar> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = base::utf8::decode(text, at);
    out.push_back({at, decoded.scalar});
    // A decode of length 0 still moves on by one byte; otherwise the loop would not end.
    at += decoded.length == 0 ? 1 : decoded.length;
  }
  return out;
}

// Appends the trimmed sentence, cut into pieces of at most kPieceChars characters. A blank
// sentence adds nothing.
void split_sentence(std::string_view sentence, std::vector<std::string>& pieces) {
  std::string_view rest = base::unicode::trim(sentence);
  while (!rest.empty()) {
    const auto scalars = scalars_of(rest);
    if (scalars.size() <= kPieceChars) {
      pieces.emplace_back(rest);
      return;
    }
    // The last white space whose preceding part has at most 72 characters.
    std::size_t cut = scalars[kPieceChars].offset;
    // Searches backwards from index 72, since white space there leaves exactly 72 characters
    // before it. Index 0 is left out because a cut there would not shorten the rest. For 100
    // characters with spaces at 40 and 72, the piece has 72 characters and the rest 27. Without
    // white space the cut falls after 72 characters, inside the word.
    for (std::size_t i = kPieceChars + 1; i-- > 1;) {
      if (base::unicode::is_white_space(scalars[i].value)) {
        cut = scalars[i].offset;
        break;
      }
    }
    pieces.emplace_back(base::unicode::trim(rest.substr(0, cut)));
    rest = base::unicode::trim(rest.substr(cut));
  }
}

}  // namespace

std::vector<std::string> split_speech_text(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // These five are ASCII and cannot occur inside a multi-byte UTF-8 character, so scanning bytes
    // is enough. The mark stays with its sentence: "Hi. Go!" gives "Hi." and "Go!", and "3.5"
    // gives "3." and "5".
    if (c == '\n' || c == '!' || c == '.' || c == ';' || c == '?') {
      split_sentence(text.substr(start, i + 1 - start), pieces);
      start = i + 1;
    }
  }
  split_sentence(text.substr(start), pieces);
  return pieces;
}

std::expected<std::unique_ptr<DuzadezirSynthesizer>, SpeechError> DuzadezirSynthesizer::new_(
    const DuzadezirConfig& config) {
  if (!engine_file_exists(config.runtime) || !has_runtime_extension(config.runtime)) {
    return std::unexpected(SpeechError::EngineUnavailable);
  }
  auto profile = read_voice_profile(config.voice_profile);
  if (!profile) return std::unexpected(profile.error());
  // Stands in when no reference is used. The samples are then empty, and synthesize_streaming
  // passes null for both audio and text.
  ReferenceAudio reference{.samples = {}, .text = std::string(1, '\0')};
  if (config.use_reference) {
    auto read = read_reference_audio(config.reference_audio, profile->ref_text);
    if (!read) return std::unexpected(read.error());
    reference = std::move(*read);
  }
  if (!engine_file_exists(config.language_model) || !engine_file_exists(config.codec)) {
    return std::unexpected(SpeechError::EngineUnavailable);
  }

  // From here on, each early return destroys the engine, and with it the context if one was made.
  auto engine = std::make_unique<Engine>();
  engine->library =
      base::SharedLibrary::open(config.runtime.c_str(), base::SharedLibrary::Binding::Lazy);
  if (!engine->library) return std::unexpected(SpeechError::EngineUnavailable);
  const base::SharedLibrary& library = *engine->library;
  OvInitFn init = nullptr;
  OvLogSetFn log_set = nullptr;
  if (!library.take("ov_init", init) || !library.take("ov_free", engine->free) ||
      !library.take("ov_synthesize", engine->synthesize) ||
      !library.take("ov_audio_free", engine->audio_free) || !library.take("ov_log_set", log_set)) {
    return std::unexpected(SpeechError::EngineIncomplete);
  }
  // Set before init, so that lines logged during initialisation are dropped as well.
  log_set(&duzadezir_discard_log, nullptr);

  const auto language_model = path_text(config.language_model);
  const auto codec = path_text(config.codec);
  if (!language_model || !codec) return std::unexpected(SpeechError::EngineUnavailable);
  // The parameters point into the two local strings, which therefore have to outlive the call to
  // init.
  const OvInitParams params{.abi_version = OV_ABI_VERSION,
                            .language_model = language_model->c_str(),
                            .codec = codec->c_str(),
                            .flag_24 = 1};
  engine->context = init(&params);
  if (engine->context == nullptr) return std::unexpected(SpeechError::EngineNotReady);
  // An initialised runtime may keep threads of its own running after it is
  // freed (the espeak voice's does): it stays loaded for the rest of the
  // process, so that no thread runs in unmapped code.
  engine->library->keep();

  auto design = contracts::voice::VoiceDesign::parse_instruct(profile->instruct);
  if (!design) return std::unexpected(SpeechError::InvalidVoice);

  std::unique_ptr<DuzadezirSynthesizer> synth(new DuzadezirSynthesizer());
  // The profile is moved only now, because the design was parsed from its instruct text above.
  synth->profile_ = std::move(*profile);
  synth->design_ = design->to_instruct();
  synth->reference_samples_ = std::move(reference.samples);
  synth->reference_text_ = std::move(reference.text);
  synth->engine_ = std::move(engine);
  synth->stop_ = std::make_shared<std::atomic<bool>>(false);
  return synth;
}

// Defined here, where Engine is a complete type, as destroying the unique_ptr requires.
DuzadezirSynthesizer::~DuzadezirSynthesizer() = default;

std::string DuzadezirSynthesizer::voice_identity() const {
  // Minus zero is the neutral start of a sum: without samples the text reads -0.000000, whereas
  // all-zero samples give 0.000000.
  double energy = -0.0;
  for (const float s : reference_samples_)
    energy += static_cast<double>(s) * static_cast<double>(s);
  // Fixed notation with six decimals, a point in every locale (any finite
  // double fits).
  char energy_text[400];
  const auto written = std::to_chars(energy_text, energy_text + sizeof energy_text, energy,
                                     std::chars_format::fixed, 6);
  // The reference audio enters by its length and energy, not by its samples.
  std::string id = "abi=3;voice=" + profile_.voice_id + ";seed=" + std::to_string(profile_.seed) +
                   ";steps=" + std::to_string(steps_) + ";lang=" + profile_.language_hint +
                   ";design=" + design_ + ";ref_text=" + profile_.ref_text +
                   ";ref_len=" + std::to_string(reference_samples_.size()) + ";ref_energy=";
  id.append(energy_text, written.ptr);
  return id;
}

std::expected<SpeechSummary, SpeechError> DuzadezirSynthesizer::synthesize_streaming(
    std::string_view text, const SpeechSink& sink) {
  // The pieces go to the engine as C strings, which would end at an embedded NUL.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(SpeechError::InvalidText);
  const StopFlag stop = stop_;
  if (stop->load(std::memory_order_acquire)) return std::unexpected(SpeechError::Stopped);
  const std::string language = profile_.language_hint;
  const std::string design = design_;

  // One state serves all pieces, so chunk numbers and the sample total run on from piece to piece.
  StreamState state;
  state.sink = &sink;
  state.stop = stop;
  const std::vector<std::string> pieces = split_speech_text(text);
  const bool has_reference = !reference_samples_.empty();

  for (const std::string& piece : pieces) {
    const OvSynthesisRequest request{
        .abi_version = OV_ABI_VERSION,
        .text = piece.c_str(),
        .language = language.c_str(),
        .design = design.c_str(),
        .u32_32 = 0,
        .f32_36 = 3.0F,
        .f32_40 = 4.5F,
        .u8_44 = 1,
        .u8_45 = 1,
        .steps = steps_,
        .f32_52 = 2.0F,
        .f32_56 = 0.1F,
        .f32_60 = 5.0F,
        .f32_64 = 5.0F,
        .u32_68 = 0,
        .seed = profile_.seed,
        .u64_80 = 0,
        .u32_88 = 0,
        .reference = has_reference ? reference_samples_.data() : nullptr,
        .reference_len = static_cast<std::uint32_t>(reference_samples_.size()),
        .reference_text = has_reference ? reference_text_.c_str() : nullptr,
        .u64_120 = 0,
        .should_cancel = &duzadezir_should_cancel,
        .cancel_user = stop.get(),
        .on_chunk = &duzadezir_on_chunk,
        .chunk_user = &state,
        .u8_160 = 1};
    OvAudio audio{};
    const std::int32_t status = engine_->synthesize(engine_->context, &request, &audio);
    // Audio is expected through the callback alone; anything returned here as well is freed and
    // refused.
    if (audio.data != nullptr || audio.u32_8 != 0 || audio.u32_12 != 0) {
      engine_->audio_free(&audio);
      return std::unexpected(SpeechError::BadAudio);
    }
    const bool third = audio.u32_16 != 0;
    engine_->audio_free(&audio);
    const std::lock_guard lock(state.mutex);
    // Bad audio is tested before the status: a callback that answered 0 may make the engine report
    // a cancellation, which would hide the cause. A stop is likewise tested before the general
    // failure.
    if (third || state.bad_audio) return std::unexpected(SpeechError::BadAudio);
    if (status == OV_STATUS_CANCELLED) return std::unexpected(SpeechError::Stopped);
    if (state.stop_raised() || state.consumer_stopped) return std::unexpected(SpeechError::Stopped);
    if (status != OV_STATUS_OK) return std::unexpected(SpeechError::EngineFailed);
  }

  const std::lock_guard lock(state.mutex);
  // Blank text yields no pieces, so the loop does not run and the call ends here as BadAudio with
  // 0 chunks.
  if (state.bad_audio || state.chunks == 0) return std::unexpected(SpeechError::BadAudio);
  if (state.stop_raised() || state.consumer_stopped) return std::unexpected(SpeechError::Stopped);
  return SpeechSummary{
      .chunks = state.chunks, .samples = state.samples, .sample_rate = kSpeechSampleRate};
}

}  // namespace kova::voice
