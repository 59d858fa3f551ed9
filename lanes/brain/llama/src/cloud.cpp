/*
 * Sends a brain request to a remote chat-completions service as one HTTPS exchange and turns the
 * outcome into a completion or a BrainError. A planner is built only from a usable key, a runtime
 * and a client, and its time budget starts running at that moment. complete() writes the JSON
 * body, gives CloudExchange whatever is left of the budget and checks the decoded answer strictly.
 * The first failure of an exchange or its answer is kept in State and returned by later calls
 * without another request. complete_streaming() is built on complete(), so its sink hears nothing
 * until the whole answer has passed.
 */
#include "kova/llama/cloud.h"

#include <utility>

#include "cloud_exchange.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"

#ifndef KOVA_AI_SERVICE_ENDPOINT
// A build may define its own base. It needs no trailing slash, since cloud_completions_endpoint()
// appends "/chat/completions".
#define KOVA_AI_SERVICE_ENDPOINT "https://api.kova.invalid/v1/ai"
#endif

namespace kova::llama {
namespace {

using core::BrainCompletion;
using CloudCompletion = std::expected<BrainCompletion, BrainError>;
using JsonKind = json::JsonValue::Kind;

// Counted in bytes, not characters; a key of exactly 1024 bytes still passes.
constexpr std::size_t kKeyMaxBytes = 1024;
constexpr std::chrono::seconds kCloudConnectTimeout{5};

// Folds the outcomes into the few errors a caller acts on: status 504 becomes Timeout, 429
// Overloaded, and 401 Unavailable. complete() calls this for outcomes other than Decoded; that
// case is listed so that the switch names it too.
BrainError outcome_failure(const ExchangeOutcome& outcome) {
  switch (outcome.kind) {
    case ExchangeOutcome::Kind::Cancelled:
    case ExchangeOutcome::Kind::TransportFailure:
      return BrainError::Unavailable;
    case ExchangeOutcome::Kind::DeadlineElapsed:
    case ExchangeOutcome::Kind::TransportTimeout:
      return BrainError::Timeout;
    case ExchangeOutcome::Kind::HttpStatus:
      if (outcome.status == 408 || outcome.status == 504) return BrainError::Timeout;
      if (outcome.status == 429 || outcome.status == 503) return BrainError::Overloaded;
      return BrainError::Unavailable;
    case ExchangeOutcome::Kind::BodyTooLarge:
      return BrainError::Rejected;
    case ExchangeOutcome::Kind::BodyUnreadable:
    case ExchangeOutcome::Kind::Decoded:
      return BrainError::Protocol;
  }
  return BrainError::Unavailable;
}

// The answer checks: one choice, finished by "stop", no tool calls, a string
// content that makes a completion.
CloudCompletion decode_answer(std::string_view body) {
  const auto protocol = std::unexpected(BrainError::Protocol);
  auto value = json::parse_json(body);
  if (!value || value->kind() != JsonKind::Object) return protocol;
  const json::JsonValue* choices = value->find("choices");
  // Exactly one choice is accepted, so an answer with two fails even when the first is good.
  if (choices == nullptr || choices->kind() != JsonKind::Array || choices->as_array().size() != 1) {
    return protocol;
  }
  const json::JsonValue& choice = choices->as_array().front();
  if (choice.kind() != JsonKind::Object) return protocol;
  const json::JsonValue* finish = choice.find("finish_reason");
  // An answer that ended for another reason, such as "length" for one cut off at the token limit,
  // is refused rather than passed on incomplete.
  if (finish == nullptr || finish->kind() != JsonKind::String || finish->as_string() != "stop") {
    return protocol;
  }
  const json::JsonValue* message = choice.find("message");
  if (message == nullptr || message->kind() != JsonKind::Object) return protocol;
  const json::JsonValue* tool_calls = message->find("tool_calls");
  // A missing or null "tool_calls" passes, but an empty array does not.
  if (tool_calls != nullptr && !tool_calls->is_null()) return protocol;
  const json::JsonValue* content = message->find("content");
  if (content == nullptr || content->kind() != JsonKind::String) return protocol;
  return BrainCompletion::try_new(content->as_string());
}

}  // namespace

// Members are destroyed in reverse order, so the client goes before the runtime it was used with.
// Keep that order when adding fields.
struct CloudBrainPlanner::State {
  http::RuntimeHandle runtime;
  std::string api_key;
  std::string endpoint;
  // Start of the one budget that all calls on this planner share; a later call gets less time than
  // an earlier one.
  std::chrono::steady_clock::time_point created_at;
  CancelFlag cancel;
  http::Client client;
  BrainClock clock;
  // Set by complete() and not cleared here: once it holds an error, this planner is finished and a
  // new one is needed.
  std::optional<BrainError> failure;
};

std::string cloud_completions_endpoint() {
  return std::string(KOVA_AI_SERVICE_ENDPOINT) + "/chat/completions";
}

bool usable_cloud_key(std::string_view key) noexcept {
  // Validity is checked before the loop because the loop decodes scalar by scalar and relies on
  // well-formed input to advance.
  if (key.empty() || key.size() > kKeyMaxBytes || !base::utf8::is_valid(key)) return false;
  for (std::size_t pos = 0; pos < key.size();) {
    const base::utf8::Decoded decoded = base::utf8::decode(key, pos);
    // The key is put into an Authorization header line, where a control character such as a line
    // break would end the value early.
    if (base::unicode::is_control(decoded.scalar)) return false;
    pos += decoded.length;
  }
  return true;
}

std::string cloud_request_body(const core::BrainRequest& request) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("chat_template_kwargs");
  w.begin_object();
  w.key("enable_thinking");
  w.boolean(false);
  w.end_object();
  w.key("max_tokens");
  // Sent as the request gives it, with no cap applied here.
  w.u64(request.max_tokens);
  w.key("messages");
  w.begin_array();
  // The pairs hold references to the request's strings, so the texts are not copied before they
  // are written.
  for (const auto& [role, text] :
       {std::pair<std::string_view, const std::string&>{"system", request.system},
        {"user", request.user}}) {
    w.begin_object();
    w.key("content");
    w.string(text);
    w.key("role");
    w.string(role);
    w.end_object();
  }
  w.end_array();
  w.key("model");
  w.string("ruvov-3.0-flash");
  w.key("response_format");
  w.begin_object();
  w.key("type");
  w.string("json_object");
  w.end_object();
  w.key("stream");
  // decode_answer() parses the body as one JSON value, so the service must not send it as a stream
  // of events.
  w.boolean(false);
  w.end_object();
  return out;
}

std::expected<CloudBrainPlanner, BrainError> CloudBrainPlanner::new_(std::string api_key,
                                                                     CancelFlag cancel) {
  return new_with(std::move(api_key), std::move(cancel),
                  CloudPlannerSeams{.endpoint = cloud_completions_endpoint(), .client = {}});
}

std::expected<CloudBrainPlanner, BrainError> CloudBrainPlanner::new_with(std::string api_key,
                                                                         CancelFlag cancel,
                                                                         CloudPlannerSeams seams) {
  const auto unavailable = std::unexpected(BrainError::Unavailable);
  if (!usable_cloud_key(api_key)) return unavailable;
  // Read before the runtime and client are made, so the time spent building them counts against
  // the budget.
  const auto created_at = seams.clock.now();
  http::RuntimeHandle runtime = http::make_runtime();
  if (!runtime) return unavailable;
  // The client's own time-out is the full budget; each request also carries a time limit holding
  // only what remains of it.
  std::optional<http::Client> client =
      http::bounded_gateway_client({.redirect = http::NoRedirects{},
                                    .timeout = kCloudBudget,
                                    .connect_timeout = kCloudConnectTimeout,
                                    .user_agent = {}},
                                   std::move(seams.client));
  if (!client) return unavailable;
  return CloudBrainPlanner(std::make_unique<State>(State{.runtime = std::move(runtime),
                                                         .api_key = std::move(api_key),
                                                         .endpoint = std::move(seams.endpoint),
                                                         .created_at = created_at,
                                                         .cancel = std::move(cancel),
                                                         .client = std::move(*client),
                                                         .clock = std::move(seams.clock),
                                                         .failure = std::nullopt}));
}

// These members are defined here because State is complete only in this file, and unique_ptr needs
// the complete type to delete it. A moved-from planner holds no State and must not be asked to
// complete anything.
CloudBrainPlanner::CloudBrainPlanner(std::unique_ptr<State> state) : state_(std::move(state)) {}
CloudBrainPlanner::CloudBrainPlanner(CloudBrainPlanner&&) noexcept = default;
CloudBrainPlanner& CloudBrainPlanner::operator=(CloudBrainPlanner&&) noexcept = default;
CloudBrainPlanner::~CloudBrainPlanner() = default;

std::expected<core::BrainCompletion, BrainError> CloudBrainPlanner::complete(
    const core::BrainRequest& request) {
  State& state = *state_;
  if (state.failure) return std::unexpected(*state.failure);
  // This refusal and the size check below are not stored in failure, so a later call may still
  // succeed. A cancellation seen during the exchange is stored.
  if (is_set(state.cancel)) return std::unexpected(BrainError::Unavailable);
  const std::string body = cloud_request_body(request);
  if (body.size() > kCloudBodyLimit) return std::unexpected(BrainError::Protocol);
  const auto now = state.clock.now();
  // A clock reading earlier than the creation time counts as no time elapsed, so the budget can't
  // grow.
  const auto elapsed =
      now > state.created_at ? now - state.created_at : std::chrono::steady_clock::duration::zero();
  // Never negative, and rounded down: 300.7 ms left becomes 300 ms. With zero left the exchange
  // still runs and reports the elapsed deadline, which becomes Timeout.
  const auto remaining =
      elapsed >= kCloudBudget
          ? std::chrono::milliseconds(0)
          : std::chrono::duration_cast<std::chrono::milliseconds>(kCloudBudget - elapsed);
  // CloudExchange keeps references, so body and the State members must stay alive until run()
  // returns.
  const ExchangeOutcome outcome = CloudExchange{.client = state.client,
                                                .runtime = *state.runtime,
                                                .endpoint = state.endpoint,
                                                .key = state.api_key,
                                                .body = body,
                                                .cancel = state.cancel,
                                                .deadline = remaining,
                                                .connect_timeout = kCloudConnectTimeout,
                                                .body_limit = kCloudBodyLimit}
                                      .run();
  CloudCompletion result = outcome.kind == ExchangeOutcome::Kind::Decoded
                               ? decode_answer(outcome.body)
                               : CloudCompletion(std::unexpect, outcome_failure(outcome));
  if (!result) state.failure = result.error();
  return result;
}

std::expected<core::BrainCompletion, BrainError> CloudBrainPlanner::complete_streaming(
    const core::BrainRequest& request, core::BrainSink& on_delta) {
  CloudCompletion result = complete(request);
  if (!result) return result;
  auto value = json::parse_json(result->text());
  // Only an object whose single member is a string "answer" reaches the sink, in one piece:
  // {"answer":"Hi"} sends "Hi", while {"answer":"Hi","x":1} sends nothing. The result is returned
  // unchanged in both cases.
  if (value && value->kind() == JsonKind::Object && value->as_object().size() == 1) {
    const json::JsonValue* answer = value->find("answer");
    if (answer != nullptr && answer->kind() == JsonKind::String)
      on_delta.partial(answer->as_string());
  }
  return result;
}

}  // namespace kova::llama
