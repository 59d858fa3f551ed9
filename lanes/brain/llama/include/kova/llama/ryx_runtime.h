// The cloud routing runtime: the three documents built into the daemon (the
// wire contract, the action catalog and the slot map) with their digests,
// the validity check of a route request, the check of a route response
// against the request it answers, and the routing call itself.
//
//   RouteRequest request = ...;          // catalog_sha256(), contract_sha256()
//   auto response = ryx::route(key, request, generation_flag);
//   if (!response) fall back to the local path (response.error() says why);
//
// The runtime never trusts the service: a response reaches the caller only
// after every rule holds, and the values it selects are always candidates
// the host offered or enum values of the slot map. Nothing is cached: the
// documents are read from their built-in bytes on every use.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/ryx.h"
#include "kova/http/http.h"
#include "kova/llama/loopback_http.h"
#include "kova/llama/server.h"

namespace kova::llama::ryx {

using contracts::ryx::Candidate;
using contracts::ryx::RouteRequest;
using contracts::ryx::RouteResponse;

// How a routing call failed; the numbers are stable.
enum class RouteError : std::uint8_t {
  Cancelled = 0,    // the flag was seen set
  Unavailable = 1,  // no runtime or client, a transport failure, a status other than 200 and 429
  RateLimited = 2,  // status 429
  Timeout = 3,      // the connect or request time-out, or the call's 10 s deadline
  Rejected = 4,     // a bad key or request, a body over its limit, any failed response rule
};

inline constexpr std::string_view kRouteModel = "ryx-1.13.0";
inline constexpr std::size_t kRouteRequestLimit = 98304;
inline constexpr std::size_t kRouteResponseLimit = 32768;
inline constexpr std::chrono::seconds kRouteDeadline{10};
inline constexpr std::chrono::seconds kRouteConnectTimeout{3};

// ---------------------------------------------------------------- documents

// The built-in bytes of the wire contract, the action catalog and the slot
// map (UTF-8 JSON, two-space indentation, LF line ends).
[[nodiscard]] std::string_view wire_contract() noexcept;
[[nodiscard]] std::string_view action_catalog() noexcept;
[[nodiscard]] std::string_view slot_map() noexcept;

// SHA-256 of the catalog's bytes, computed when the program was built; 64
// lower-case hexadecimal digits.
[[nodiscard]] std::string_view catalog_sha256() noexcept;
// SHA-256 of the wire contract's bytes immediately followed by the slot
// map's; 64 lower-case hexadecimal digits.
[[nodiscard]] std::string contract_sha256();

struct Action {
  std::string action_id;
  std::string status;  // "implemented", "partial" or "planned"
  friend bool operator==(const Action&, const Action&) = default;
};

struct Slot {
  std::string slot_id;
  std::string kind;
  bool required = false;
  std::vector<std::string> enum_values;  // empty unless the kind is "enum"
  friend bool operator==(const Slot&, const Slot&) = default;
};

struct ActionSlots {
  std::vector<Slot> slots;  // in the action's argument order
  friend bool operator==(const ActionSlots&, const ActionSlots&) = default;
};

using SlotMap = std::map<std::string, ActionSlots, std::less<>>;

// A catalog document as its actions; "action_id" and "status" are required,
// other members are not read. None when the bytes do not read.
[[nodiscard]] std::optional<std::vector<Action>> read_catalog(
    std::string_view bytes = action_catalog());
// A slot map document by action id; "slots", "slot_id", "kind" and
// "required" are required, "enum_values" defaults to none. None when the
// bytes do not read.
[[nodiscard]] std::optional<SlotMap> read_slot_map(std::string_view bytes = slot_map());

// ---------------------------------------------------------------- checks

// Whether the request may be sent: schema 2 and cloud allowed, a well-formed
// request id and context digest, the built-in digests, non-blank utterances
// of at most 4096 bytes, 1 to 295 distinct offered actions that the catalog
// marks implemented or partial, and at most 128 candidates with distinct
// well-formed ids, known kinds and values (CandidateSource::value).
struct RequestValidation {
  [[nodiscard]] static bool valid(const RouteRequest& request);
};

// The text a candidate offers: a slice of an utterance on character
// boundaries, or a host object's label of at most 512 bytes; none when it
// cannot yield one. The text is borrowed from `request`.
struct CandidateSource {
  [[nodiscard]] static std::optional<std::string_view> value(const Candidate& candidate,
                                                             const RouteRequest& request);
};

// The response in `body` when it answers `request` under every rule
// (exactly its thirteen members, the request's binding fields echoed, the
// model, a permitted decision and reason, selections that resolve against
// the slot map and the offered candidates); else Rejected.
[[nodiscard]] std::expected<RouteResponse, RouteError> decode_route_response(
    std::string_view body, const RouteRequest& request);

// ---------------------------------------------------------------- the call

// The service endpoint: the service base (a build setting, path "/v1/ai")
// followed by "/ryx/route-v2".
[[nodiscard]] std::string route_endpoint();

// Reached only from tests: where the call goes and which clock measures its
// deadline.
struct RouteSeams {
  std::string endpoint;
  http::ClientTestSeams client;
  BrainClock clock = BrainClock::system();
};

// One routing call, blocking this thread: checks the flag, the key (1 to
// 1024 bytes, no control character) and the request before anything is
// sent, then one HTTPS POST with the key as bearer credential, no user
// agent, no redirect and no retry (connect 3 s, request 10 s), raced
// against the flag (read every 25 ms) and a 10 s deadline; a 200 body of at
// most 32768 bytes is checked by decode_route_response. A flag seen set at
// any point, even once the whole body arrived, gives Cancelled.
[[nodiscard]] std::expected<RouteResponse, RouteError> route(std::string_view key,
                                                             const RouteRequest& request,
                                                             const CancelFlag& cancel);
[[nodiscard]] std::expected<RouteResponse, RouteError> route_with(std::string_view key,
                                                                  const RouteRequest& request,
                                                                  const CancelFlag& cancel,
                                                                  RouteSeams seams);

}  // namespace kova::llama::ryx
