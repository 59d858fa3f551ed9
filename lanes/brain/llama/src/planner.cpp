/*
 * Runs brain requests against a llama server process that it starts, watches and stops. warmup()
 * starts the server, or refuses for a while after repeated failures; complete() and
 * complete_streaming() need it running and never start it themselves. Both send one HTTP request
 * over loopback, turn the response into a completion or an error, and end in after_exchange(),
 * which stops the server and records the failure when the result suggests it is unwell. The
 * cancellation flag and the list of recent failure times are shared by all these steps.
 */
#include "kova/llama/planner.h"

#include <algorithm>
#include <utility>

#include "kova/json/value.h"
#include "kova/json/writer.h"
#include "kova/llama/answer_extractor.h"

namespace kova::llama {
namespace {

using core::BrainCompletion;
using Completion = std::expected<BrainCompletion, BrainError>;

constexpr std::string_view kCompletionsPath = "/v1/chat/completions";

// The choice matters beyond the caller: Unavailable and Timeout make after_exchange() stop the
// server, while Protocol leaves it running.
BrainError exchange_failure(LoopbackError error) {
  switch (error) {
    case LoopbackError::ConnectFailed:
    case LoopbackError::Io:
    case LoopbackError::Cancelled:
      return BrainError::Unavailable;
    case LoopbackError::TimedOut:
      return BrainError::Timeout;
    case LoopbackError::Malformed:
    case LoopbackError::TooLarge:
      return BrainError::Protocol;
  }
  return BrainError::Protocol;
}

// An empty result means the status is good and the body may be read.
std::optional<BrainError> status_failure(std::uint16_t status) {
  if (status == 200) return std::nullopt;
  if (status == 429 || status == 503) return BrainError::Overloaded;
  return BrainError::Protocol;
}

// {"choices":[{"message":{"content":<text>}}, ...]}: the first choice's text.
Completion decode_whole(std::string_view body) {
  const auto protocol = std::unexpected(BrainError::Protocol);
  auto value = json::parse_json(body);
  if (!value || value->kind() != json::JsonValue::Kind::Object) return protocol;
  const json::JsonValue* choices = value->find("choices");
  if (choices == nullptr || choices->kind() != json::JsonValue::Kind::Array ||
      choices->as_array().empty()) {
    return protocol;
  }
  // Every choice must have the right shape, though only the first is used, so one malformed later
  // choice fails the whole answer.
  for (const json::JsonValue& choice : choices->as_array()) {
    if (choice.kind() != json::JsonValue::Kind::Object) return protocol;
    const json::JsonValue* message = choice.find("message");
    if (message == nullptr || message->kind() != json::JsonValue::Kind::Object) return protocol;
    const json::JsonValue* content = message->find("content");
    if (content == nullptr || content->kind() != json::JsonValue::Kind::String) return protocol;
  }
  // The find() results are dereferenced without tests because the loop above has checked them for
  // each choice.
  return BrainCompletion::try_new(
      choices->as_array().front().find("message")->find("content")->as_string());
}

}  // namespace

std::string chat_request_body(const core::BrainRequest& request, std::uint16_t cap, bool stream) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("model");
  w.string("kova-brain");
  w.key("messages");
  w.begin_array();
  for (const auto& [role, text] :
       {std::pair<std::string_view, const std::string&>{"system", request.system},
        {"user", request.user}}) {
    w.begin_object();
    w.key("role");
    w.string(role);
    w.key("content");
    w.string(text);
    w.end_object();
  }
  w.end_array();
  w.key("temperature");
  // Written as raw text so that the number appears exactly as 0.0.
  w.raw("0.0");
  w.key("max_tokens");
  // The smaller value wins: a request for 4096 tokens under a cap of 1024 asks for 1024.
  w.u64(std::min(request.max_tokens, cap));
  w.key("stream");
  w.boolean(stream);
  w.key("response_format");
  w.begin_object();
  // With a limit, the schema allows only an object with one string "answer" of 1 to answer_limit
  // characters. Without one, any JSON object will do.
  if (request.answer_limit) {
    w.key("type");
    w.string("json_schema");
    w.key("json_schema");
    w.begin_object();
    w.key("name");
    w.string("kova_answer");
    w.key("schema");
    w.begin_object();
    w.key("additionalProperties");
    w.boolean(false);
    w.key("properties");
    w.begin_object();
    w.key("answer");
    w.begin_object();
    w.key("maxLength");
    w.u64(*request.answer_limit);
    w.key("minLength");
    w.u64(1);
    w.key("type");
    w.string("string");
    w.end_object();
    w.end_object();
    w.key("required");
    w.begin_array();
    w.string("answer");
    w.end_array();
    w.key("type");
    w.string("object");
    w.end_object();
    w.key("strict");
    w.boolean(true);
    w.end_object();
  } else {
    w.key("type");
    w.string("json_object");
  }
  w.end_object();
  w.key("chat_template_kwargs");
  w.begin_object();
  w.key("enable_thinking");
  w.boolean(false);
  w.end_object();
  w.end_object();
  return out;
}

LlamaBrainPlanner::LlamaBrainPlanner(BrainBundleConfig config,
                                     std::optional<std::filesystem::path> guard_path,
                                     CancelFlag cancel, BrainClock clock, PlannerLimits limits)
    : config_(std::move(config)),
      guard_path_(std::move(guard_path)),
      cancel_(std::move(cancel)),
      clock_(std::move(clock)),
      limits_(limits) {}

void LlamaBrainPlanner::set_cancellation(CancelFlag cancel) {
  cancel_ = std::move(cancel);
  // A running server holds a flag of its own, so it must be given the new one too.
  if (server_) server_->set_cancellation(cancel_);
}

std::optional<pid_t> LlamaBrainPlanner::server_pid() const {
  if (!server_) return std::nullopt;
  return server_->pid();
}

void LlamaBrainPlanner::stop_server() {
  server_.reset();
}

bool LlamaBrainPlanner::server_usable() {
  // The flag is read first, so a cancelled planner reports its server unusable even while the
  // process still runs.
  return !is_set(cancel_) && server_ && server_->running();
}

void LlamaBrainPlanner::record_failure(std::chrono::steady_clock::time_point at) {
  failures_.push_back(at);
  // Failures are added in time order, so the oldest is at the front and dropping can stop at the
  // first one inside the window. One exactly failure_window old is kept.
  while (!failures_.empty() && at - failures_.front() > limits_.failure_window) {
    failures_.pop_front();
  }
}

std::expected<void, BrainError> LlamaBrainPlanner::warmup() {
  if (is_set(cancel_)) {
    stop_server();
    return std::unexpected(BrainError::Unavailable);
  }
  if (server_ && server_->running()) return {};
  stop_server();
  const auto now = clock_.now();
  // Counted afresh, because old entries are dropped only when a new failure is recorded.
  const auto recent = std::count_if(failures_.begin(), failures_.end(), [&](const auto& at) {
    return now - at <= limits_.failure_window;
  });
  // With a limit of 3 and a cool-down of 30 s, three recent failures block a start 10 s after the
  // last one and allow it after 30 s. The empty test protects back() when the limit is zero.
  if (!failures_.empty() && recent >= limits_.failure_limit &&
      now - failures_.back() < limits_.cool_down) {
    return std::unexpected(BrainError::Unavailable);
  }
  auto started = LlamaServerProcess::start(config_, guard_path_, cancel_, clock_);
  if (started) {
    // One successful start wipes the record, so earlier failures no longer count toward the limit.
    failures_.clear();
    server_.emplace(std::move(*started));
    return {};
  }
  // A start given up because of the flag says nothing about the server's health, so it is not
  // counted.
  if (!is_set(cancel_)) record_failure(now);
  return std::unexpected(started.error());
}

void LlamaBrainPlanner::cool_down() {
  stop_server();
}

void LlamaBrainPlanner::after_exchange(const Completion& result) {
  // Success, Overloaded and Protocol leave the server running: it did answer, even if the answer
  // was no use.
  if (result ||
      (result.error() != BrainError::Unavailable && result.error() != BrainError::Timeout)) {
    return;
  }
  stop_server();
  if (!is_set(cancel_)) record_failure(clock_.now());
}

std::expected<core::BrainCompletion, BrainError> LlamaBrainPlanner::complete(
    const core::BrainRequest& request) {
  if (!server_usable()) {
    stop_server();
    return std::unexpected(BrainError::Unavailable);
  }
  const std::string body = chat_request_body(request, config_.output_token_cap, false);
  const LoopbackEndpoint& endpoint = server_->endpoint();
  const auto response =
      read_response(endpoint, "POST", kCompletionsPath, body, endpoint.request_timeout);
  Completion result = [&]() -> Completion {
    if (!response) return std::unexpected(exchange_failure(response.error()));
    if (auto failure = status_failure(response->status)) return std::unexpected(*failure);
    return decode_whole(response->body);
  }();
  // This may destroy the server, so it must come after the last use of endpoint.
  after_exchange(result);
  return result;
}

std::expected<core::BrainCompletion, BrainError> LlamaBrainPlanner::complete_streaming(
    const core::BrainRequest& request, core::BrainSink& on_delta) {
  if (!server_usable()) {
    stop_server();
    return std::unexpected(BrainError::Unavailable);
  }
  const std::string body = chat_request_body(request, config_.output_token_cap, true);
  // Declared before the exchange because the sink below holds a reference to it. Text already
  // passed to on_delta is not taken back if the exchange fails later.
  AnswerExtractor extractor(request.answer_limit.value_or(kDefaultStreamAnswerLimit),
                            [&on_delta](std::string_view piece) { on_delta.partial(piece); });
  const auto status =
      stream_response(server_->endpoint(), kCompletionsPath, body,
                      [&extractor](std::string_view slice) { extractor.feed(slice); });
  Completion result = [&]() -> Completion {
    if (!status) return std::unexpected(exchange_failure(status.error()));
    if (auto failure = status_failure(*status)) return std::unexpected(*failure);
    return BrainCompletion::try_new(std::move(extractor).take_content());
  }();
  after_exchange(result);
  return result;
}

// Saves the planner's current flag before replacing it. The planner is held by reference and must
// outlive the scope.
JobCancellationScope::JobCancellationScope(LlamaBrainPlanner& planner, CancelFlag job)
    : planner_(planner), earlier_(planner.cancellation()) {
  planner_.set_cancellation(std::move(job));
}

JobCancellationScope::~JobCancellationScope() {
  // Puts the earlier flag back on every way out of the scope; nested scopes must end in reverse
  // order for the right one to return.
  planner_.set_cancellation(std::move(earlier_));
}

}  // namespace kova::llama
