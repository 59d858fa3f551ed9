// Persona classification on the local sentence encoder: before a
// conversation turn reaches the model, a short social line («пока», «ты
// тут?») may be recognised as a persona situation that the persona layer
// answers itself.
//
//   if (auto situation = persona_situation(lane, text, last_failed)) reply(*situation);
//
// The encoder server starts on the first classification after the switch
// in "vision.json" went on, is reused while it runs and is stopped after a
// failed classification; after a failed start, a failed scoring or an
// exchange that timed out or broke the protocol, no server is started for
// 60 s. Every attempt is logged as "persona.encoded".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "kova/brain/persona_encoder.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/core/persona_tone.h"
#include "kova/llama/loopback_http.h"
#include "kova/llama/server.h"

namespace kova::brain_lane {

// The classifier's answer, two small codes: tag 3 with a situation index
// (2 to 14) or 17 for no situation; tag 6 with a failure kind.
struct PersonaVerdict {
  static constexpr std::uint8_t kSituation = 3;
  static constexpr std::uint8_t kFailed = 6;
  static constexpr std::uint8_t kNone = 17;
  enum class Failure : std::uint8_t { Unavailable = 0, Timeout = 1, Protocol = 3, Rejected = 4 };

  std::uint8_t tag = kSituation;
  std::uint8_t value = kNone;

  [[nodiscard]] static constexpr PersonaVerdict none() noexcept { return {kSituation, kNone}; }
  [[nodiscard]] static constexpr PersonaVerdict failed(Failure failure) noexcept {
    return {kFailed, static_cast<std::uint8_t>(failure)};
  }
  friend bool operator==(const PersonaVerdict&, const PersonaVerdict&) = default;
};

class EncoderPersonaClassifier {
 public:
  // `events` receives the outcome of every attempt ("persona.encoded").
  EncoderPersonaClassifier(brain::EncoderBundle bundle, llama::CancelFlag cancel,
                           LaneEventSink events,
                           llama::BrainClock clock = llama::BrainClock::system());

  // The situation of `text`; `skip` answers no situation without asking.
  [[nodiscard]] PersonaVerdict classify(std::string_view text, bool skip);

  [[nodiscard]] bool has_server() const noexcept { return server_.has_value(); }
  [[nodiscard]] std::optional<int> server_pid() const noexcept;

 private:
  // Stops the server, logs the failure and answers its kind.
  [[nodiscard]] PersonaVerdict fail(std::uint8_t code, std::chrono::steady_clock::time_point start);
  void log(bool ok, std::chrono::steady_clock::time_point start) const;

  brain::EncoderBundle bundle_;
  std::optional<brain::EncoderServer> server_;
  std::optional<std::chrono::steady_clock::time_point> retry_after_;
  llama::CancelFlag cancel_;
  LaneEventSink events_;
  llama::BrainClock clock_;
};

// Where the admitted persona-encoder bundle is: none when it is absent or
// does not verify.
using EncoderLocator = std::function<std::optional<std::filesystem::path>()>;

// The model home's admitted bundle (the node's model admission).
[[nodiscard]] std::optional<std::filesystem::path> admitted_encoder_bundle();

// The persona situation of `text` (2 to 14), or none: when the lane is
// cancelled, the text asks about the past or is an information question,
// the encoder is switched off, its slot is busy, or nothing applies.
[[nodiscard]] std::optional<core::PersonaSituation> persona_situation(const BrainLaneState& lane,
                                                                      std::string_view text,
                                                                      bool skip);

// Reached only from tests: where the lane finds the encoder bundle and which
// clock its classifier reads.
void set_encoder_seams(const BrainLaneState& lane, EncoderLocator locator, llama::BrainClock clock);

}  // namespace kova::brain_lane
