// The road of an operation whose effect happens on this computer: the
// effect becomes a NativeRequest, an adapter performs it and answers with a
// NativeOutcome that echoes the operation id, and the outcome becomes the
// operation's evidence.
//
//   auto request = native_request(prepared.effect, prepared.operation_id);
//   if (!request) return ExecutionOutcome::failed(request.error());
//   auto outcome = adapter.execute(*request);
//   return native_execution(prepared, adapter, evidence_id, observed_at);   // all four steps
//
// Both translations are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kova/contracts/calendar.h"
#include "kova/contracts/code.h"
#include "kova/contracts/error.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/web.h"
#include "kova/engine/ports.h"
#include "kova/os/native/tools.h"

namespace kova::os::native {

namespace machine = contracts::machine;
namespace web = contracts::web;
namespace calendar = contracts::calendar;
namespace coding = contracts::coding;

// A request: the effect's payload, cloned, and the operation id the adapter
// must echo. One alternative per native operation kind.
struct NativeRequest {
  contracts::Uuid operation_id;
  std::variant<web::BrowserActionEffect, web::OpenWebLinkEffect, machine::SetVolumeEffect,
               machine::OpenApplicationEffect, machine::SetSettingEffect,
               machine::SessionControlEffect, machine::QuitApplicationEffect,
               machine::FocusWindowEffect, machine::MediaControlEffect,
               machine::InsertTextEffect, machine::ActEffect, machine::FileOpenEffect,
               machine::FileOrganizeEffect, coding::OpenTerminalEffect,
               coding::CloseTerminalEffect, coding::CreateWorktreeEffect,
               coding::RemoveWorktreeEffect, coding::RunAgentEffect, coding::VerifyAgentEffect,
               coding::AcceptAgentEffect, machine::ScreenCaptureEffect, web::BridgeConnectEffect,
               web::PageReadEffect, calendar::SaveEventEffect, calendar::RemoveEventEffect>
      payload;
};

// What the answers that report data carry.
struct Completed {
  friend bool operator==(const Completed&, const Completed&) = default;
};
struct ScreenCaptured {
  std::string sha256_hex;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ScreenCaptured&, const ScreenCaptured&) = default;
};
struct BridgeConnected {
  std::uint32_t browser_pid = 0;
  std::uint16_t cdp_port = 0;
  std::uint16_t session_seconds = 0;
  friend bool operator==(const BridgeConnected&, const BridgeConnected&) = default;
};
struct PageRead {
  std::string url;
  std::uint32_t node_count = 0;
  std::uint32_t byte_size = 0;
  std::string sha256_hex;
  std::uint64_t captured_at_unix_ms = 0;
  friend bool operator==(const PageRead&, const PageRead&) = default;
};
struct EventSaved {
  std::string uid;
  friend bool operator==(const EventSaved&, const EventSaved&) = default;
};
struct AgentRan {
  std::optional<std::int32_t> exit_code;  // none when a signal ended it
  bool turn_completed = false;
  std::optional<std::string> last_message;
  friend bool operator==(const AgentRan&, const AgentRan&) = default;
};
struct AgentVerified {
  std::optional<std::int32_t> exit_code;
  bool passed = false;
  std::uint64_t output_bytes = 0;
  bool output_truncated = false;
  friend bool operator==(const AgentVerified&, const AgentVerified&) = default;
};
struct AgentAccepted {
  std::optional<std::string> head_before;
  std::optional<std::string> head_after;
  bool merged = false;
  friend bool operator==(const AgentAccepted&, const AgentAccepted&) = default;
};

struct NativeOutcome {
  contracts::Uuid operation_id;
  NativeStatus status = NativeStatus::Unknown;
  std::variant<Completed, ScreenCaptured, BridgeConnected, PageRead, EventSaved, AgentRan,
               AgentVerified, AgentAccepted>
      data;
  friend bool operator==(const NativeOutcome&, const NativeOutcome&) = default;
};

// An adapter's refusal of a kind it does not carry: reasons 0 and 1 are
// definite failures, any other leaves the outcome unknown.
struct Unsupported {
  std::uint8_t reason = 0;
};

class NativeAdapter {
 public:
  virtual ~NativeAdapter() = default;
  // Performs `request` on the calling thread.
  [[nodiscard]] virtual std::expected<NativeOutcome, Unsupported> execute(
      const NativeRequest& request) = 0;
};

// The request of a calendar, web, machine or code effect; any other domain
// fails with "effectMismatch", not recoverable.
[[nodiscard]] std::expected<NativeRequest, contracts::OperationError> native_request(
    const contracts::Effect& effect, const contracts::Uuid& operation_id);

// The evidence of a done request, or the failure when the outcome does not
// prove the effect ("evidenceMismatch", recoverable).
[[nodiscard]] engine::ExecutionOutcome native_evidence(const contracts::PreparedEffect& prepared,
                                                       const NativeOutcome& outcome,
                                                       const contracts::Uuid& evidence_id,
                                                       contracts::Timestamp observed_at);

// The four steps for one effect: request, adapter, the echoed id and
// status, evidence.
[[nodiscard]] engine::ExecutionOutcome native_execution(const contracts::PreparedEffect& prepared,
                                                        NativeAdapter& adapter,
                                                        const contracts::Uuid& evidence_id,
                                                        contracts::Timestamp observed_at);

}  // namespace kova::os::native
