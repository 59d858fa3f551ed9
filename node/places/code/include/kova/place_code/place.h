// The code screens as a place of the node: the coding tasks and
// checkpoints, worktrees and their changes, the code operations and
// decisions, all sent as code jobs to "kova-scene-code", and the one
// terminal the screens follow, which takes what the user types or says
// while its screen is the current screen.
//
//   register_place(place_code::module());   // once, by the composition root
//
// It answers the palette's "Код" and the code screens' buttons. A read
// that fails shows "failed"; anything that may have changed something
// shows "unknown" and is never repeated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/node_host/place.h"
#include "kova/session/code_screens.h"

namespace kova::place_code {

// The place's name.
inline constexpr std::string_view kPlaceName = "code";

// A code job and its answer (kova/place_code/requests.h).
struct CodeRequest;
struct CodeReply;

// What a code job's answer is for.
struct Waited {
  struct Tasks {
    friend bool operator==(const Tasks&, const Tasks&) = default;
  };
  struct Continued {
    friend bool operator==(const Continued&, const Continued&) = default;
  };
  struct TaskChanged {
    friend bool operator==(const TaskChanged&, const TaskChanged&) = default;
  };
  struct Worktrees {
    std::string repository;
    friend bool operator==(const Worktrees&, const Worktrees&) = default;
  };
  struct Changes {
    std::string repository;
    std::string name;
    friend bool operator==(const Changes&, const Changes&) = default;
  };
  struct TerminalOpened {
    std::string root;
    friend bool operator==(const TerminalOpened&, const TerminalOpened&) = default;
  };
  struct TerminalClosed {
    friend bool operator==(const TerminalClosed&, const TerminalClosed&) = default;
  };
  struct Decided {
    friend bool operator==(const Decided&, const Decided&) = default;
  };
  struct TerminalWritten {
    friend bool operator==(const TerminalWritten&, const TerminalWritten&) = default;
  };
  struct TerminalOutput {
    friend bool operator==(const TerminalOutput&, const TerminalOutput&) = default;
  };
  using Variant = std::variant<Tasks, Continued, TaskChanged, Worktrees, Changes, TerminalOpened,
                               TerminalClosed, Decided, TerminalWritten, TerminalOutput>;
  Variant v;
  friend bool operator==(const Waited&, const Waited&) = default;
};

class CodePlace final : public node_host::Place {
 public:
  explicit CodePlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  std::optional<node_host::Answer> understood_first(std::string_view text) override;

  // Carries out one action of the code screens: a screen of its own, or a
  // code job ("busy" at 16 pending jobs or when the coding worker does not
  // take it; "stale" for terminal input that no open terminal takes).
  [[nodiscard]] node_host::Answer handle_code_action(const session::CodeAction& action);
  // Turns a code job's answer into the next screen.
  void present_code_result(const Waited& waited, const CodeReply& result);
  // Typed or spoken text for the terminal on screen, with a line feed; none
  // when the terminal screen is not the current screen.
  [[nodiscard]] std::optional<node_host::Answer> terminal_input(std::string_view text);
  // The session id of the terminal the screens follow, if one is open.
  [[nodiscard]] std::optional<contracts::TerminalSessionId> followed_terminal() const {
    if (!code_terminal_) return std::nullopt;
    return code_terminal_->session;
  }

 private:
  // The terminal the code screens follow (at most one), its kept output and
  // the offer generation at which its screen was last installed.
  struct CodeTerminal {
    std::string root;
    contracts::TerminalSessionId session;
    contracts::Uuid close_intent;
    std::optional<session::TerminalShown> shown;
    bool on_screen = false;
    std::uint64_t generation = 0;
  };

  // Queues one code job whose answer `waited` turns into a screen; `kind`
  // names its stage.
  [[nodiscard]] node_host::Answer submit_code_job(
      Waited waited, CodeRequest command, node_host::JobKind kind = node_host::JobKind::Code);
  void show_terminal();
  void code_failure_reply(const Waited& waited);

  node_host::PlaceContext& node_;
  std::optional<CodeTerminal> code_terminal_;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_code
