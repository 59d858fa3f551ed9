// Values of the games integration that its records store and write.
//
// RejectionCode classifies every request that the game state listener
// refuses; it is written as its JSON string (a record field that may hold
// no code writes null):
//
//   json::to_json(RejectionCode::RateLimited);   // "\"rate_limited\""
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kova/json/api.h"

namespace kova::games {

// In this order; the position is the code's number.
enum class RejectionCode : std::uint8_t {
  MethodNotAllowed,        // "method_not_allowed"
  PathNotAllowed,          // "path_not_allowed"
  ContentTypeNotAllowed,   // "content_type_not_allowed"
  HeaderTooLarge,          // "header_too_large"
  BodyTooLarge,            // "body_too_large"
  MalformedRequest,        // "malformed_request"
  ReadTimeout,             // "read_timeout"
  QueueOverflow,           // "queue_overflow"
  RateLimited,             // "rate_limited"
  MalformedJson,           // "malformed_json"
  MissingAuth,             // "missing_auth"
  InvalidToken,            // "invalid_token"
  UnknownSchema,           // "unknown_schema"
  UnknownProviderVersion,  // "unknown_provider_version"
  GameMismatch,            // "game_mismatch"
  FieldOutOfRange,         // "field_out_of_range"
  DuplicatePayload,        // "duplicate_payload"
  OutOfOrderSequence,      // "out_of_order_sequence"
  ListenerClosed,          // "listener_closed"
};
inline constexpr std::size_t kRejectionCodeCount = 19;

// The game state integration's refusals of a payload are these codes: the
// payload parser and the ingest produce the ones from "body_too_large" on
// (less "queue_overflow" and "listener_closed", which only the listener
// knows).
using GsiRefusal = RejectionCode;

// The codes' names, by position: the JSON strings and the diagnostics
// log's words.
inline constexpr std::array<std::string_view, kRejectionCodeCount> kRejectionCodeNames = {
    "method_not_allowed",
    "path_not_allowed",
    "content_type_not_allowed",
    "header_too_large",
    "body_too_large",
    "malformed_request",
    "read_timeout",
    "queue_overflow",
    "rate_limited",
    "malformed_json",
    "missing_auth",
    "invalid_token",
    "unknown_schema",
    "unknown_provider_version",
    "game_mismatch",
    "field_out_of_range",
    "duplicate_payload",
    "out_of_order_sequence",
    "listener_closed"};

// How much the games coach talks ("games.json" "coachIntensity").
enum class CoachIntensity : std::uint8_t { Silent, Critical, Balanced, Verbose };

}  // namespace kova::games

KOVA_JSON_EXTERN(kova::games::RejectionCode);
KOVA_JSON_EXTERN(kova::games::CoachIntensity);
