// The brain port: how the core asks the language model, and how it reads
// the free-text answers back.
//
// Every prompt builder of the core hands one BrainRequest to a BrainPlanner
// (the brain lane owns the model processes) and reads the completion
// strictly. An answer is only ever a proposal: a reply that does not read is
// refused whole, never repaired or partly used.
//
//   BrainRequest request{.answer_limit = 450, .system = kSystem, .user = user,
//                        .max_tokens = 256};
//   auto completion = planner.complete(request);
//   if (!completion) return std::unexpected(lane_failure(completion.error()));
//   auto answer = single_line_answer(completion->text());  // or BrainError::Rejected
//
// Failures of a model call, in this one-byte order: Unavailable, Timeout,
// Overloaded (the local server answered 429 or 503), Protocol, Rejected.
// The core's own functions pass a lane failure on with Rejected folded into
// Protocol (lane_failure), so that Rejected from the core always means the
// core itself refused the input or the model's reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kova::core {

enum class BrainError : std::uint8_t {
  Unavailable = 0,
  Timeout = 1,
  Overloaded = 2,
  Protocol = 3,
  Rejected = 4,
};

// "unavailable", "timeout", "overloaded", "protocol", "rejected".
[[nodiscard]] std::string_view brain_error_name(BrainError error) noexcept;

// A lane failure as the core passes it on: Rejected becomes Protocol, the
// other kinds stay.
[[nodiscard]] constexpr BrainError lane_failure(BrainError error) noexcept {
  return error == BrainError::Rejected ? BrainError::Protocol : error;
}

// One request to the language model.
struct BrainRequest {
  // When set, the lane constrains the reply to {"answer": string} with at
  // most this many characters; when absent it only asks for a JSON object
  // and the prompt describes the members.
  std::optional<std::uint32_t> answer_limit;
  std::string system;  // the system message
  std::string user;    // the user message
  // The output token budget; the lane caps it further by its configuration.
  std::uint16_t max_tokens = 0;

  friend bool operator==(const BrainRequest&, const BrainRequest&) = default;
};

// The longest completion a lane hands back, in characters.
inline constexpr std::size_t kBrainCompletionMaxChars = 2048;

// The raw completion text of one model call, checked as every lane checks
// it before returning: not blank after trimming (else Protocol) and at most
// 2048 characters (else Rejected). The untrimmed text is kept.
class BrainCompletion {
 public:
  [[nodiscard]] static std::expected<BrainCompletion, BrainError> try_new(std::string text);

  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  friend bool operator==(const BrainCompletion&, const BrainCompletion&) = default;

 private:
  explicit BrainCompletion(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Receives partial text while the model writes (streaming calls).
class BrainSink {
 public:
  virtual ~BrainSink() = default;
  virtual void partial(std::string_view text) = 0;
};

// The language model as the core sees it. The core calls `complete` or
// `complete_streaming` once per request, on its caller's thread, and relies
// on nothing else; `warmup` and `cool_down` are for whoever holds the
// planner between requests.
class BrainPlanner {
 public:
  virtual ~BrainPlanner() = default;
  [[nodiscard]] virtual std::expected<BrainCompletion, BrainError> complete(
      const BrainRequest& request) = 0;
  // The same result; partial text reaches `on_delta` while the model writes.
  [[nodiscard]] virtual std::expected<BrainCompletion, BrainError> complete_streaming(
      const BrainRequest& request, BrainSink& on_delta) = 0;
  // Makes the planner ready to answer. A planner with nothing to prepare
  // succeeds at once.
  [[nodiscard]] virtual std::expected<void, BrainError> warmup() { return {}; }
  // Lets go of what `warmup` prepared. A planner with nothing to prepare
  // does nothing.
  virtual void cool_down() {}
};

// The limit at which an answer counts as cut by the model, and how much of
// such an answer is kept before the continuation marker.
inline constexpr std::size_t kLongAnswerChars = 1800;
inline constexpr std::size_t kLongAnswerKeptChars = 1720;
inline constexpr std::size_t kShortAnswerChars = 450;

// The answer of a completion {"answer": string} (or ["string"]), checked and
// normalised: at most `limit` characters, no control character but tab, line
// feed and carriage return; within each line runs of white space become one
// space and edge blanks go; lines are joined by one line feed. With the limit
// 1800 an answer of exactly 1800 characters was cut by the model: it is
// shortened to a whole paragraph or sentence of its first 1720 characters
// and ends with "\n\nЕсть продолжение.". An answer without a word is
// refused, also when it holds line breaks. Every refusal is Rejected.
[[nodiscard]] std::expected<std::string, BrainError> parse_answer_with_limit(
    std::string_view completion, std::size_t limit);

// parse_answer_with_limit with the limit 450, then every run of white space
// (line breaks included) collapsed to one space, so that empty lines at
// either edge of the answer leave one blank there ("\n\nа\n\n" gives " а ").
[[nodiscard]] std::expected<std::string, BrainError> single_line_answer(
    std::string_view completion);

// Asks the model for one short line about `text`, sent as a JSON string
// literal with the given system text (answer limit 450, 256 tokens). The text
// must not be blank and must have at most `max_chars` characters, else
// Rejected before any call.
[[nodiscard]] std::expected<std::string, BrainError> short_answer(std::string_view system,
                                                                  std::string_view text,
                                                                  std::size_t max_chars,
                                                                  BrainPlanner& planner);

// `text` between the markers that tell the model it is data:
// "<untrusted-content>", a line feed, the text unchanged, a line feed,
// "</untrusted-content>".
[[nodiscard]] std::string wrap_untrusted(std::string_view text);

}  // namespace kova::core
