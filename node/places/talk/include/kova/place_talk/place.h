// The conversation as a place of the node. What the user says or types that
// the phrase intake leaves to the conversation gets one reply job at a time
// on "kova-scene-host" (a job of the cancellable kind, so a new reply waits
// for the one under way and "stop" withdraws it). The job first looks for a
// device command in the text, which the computer place then carries out;
// otherwise the planner's own answer for a greeting or a thanks, or the
// brain's plan of a text that asks for an action (a note to write is offered
// for the user's word, then written through the workspace). A text that
// nothing of this recognised is asked of the cloud routing first (a routing
// job of the same kind, under a generation that the next utterance, a home
// screen or a "stop" cancels): an action it proposes is offered on that
// action's own screen, which asks the user first; any other answer, and no
// answer, sends the text on to the brain lane's answer: an information
// question, a conversation that has context to continue, or a plain turn.
// The reply is shown and spoken, the exchange is kept in the conversation
// and the conversation saved; the saved one is continued when the node opens,
// when it is recent.
//
//   register_place(place_talk::module());   // once, by the composition root
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/conversation_context.h"
#include "kova/core/command.h"
#include "kova/node_host/place.h"
#include "kova/node_host/routing.h"
#include "kova/node_host/workspace.h"
#include "kova/node_material/selected_material.h"
#include "kova/node_skills/native_command.h"
#include "kova/place_talk/talk_answers.h"

namespace kova::place_talk {

inline constexpr std::string_view kPlaceName = "talk";

// What a reply job is given on the node's thread.
struct ConversationInput {
  std::string text;
  // Why the command planner found no command in the text (the intake's).
  core::ReplyKind reply = core::ReplyKind::NotUnderstood;
  brain_lane::ConversationContext context;
  // Whether a text that nothing recognised goes to the cloud routing before
  // the brain lane answers it.
  bool route = false;
};

// What a reply job found.
struct ConversationOutcome {
  // A device command in the text.
  struct Command {
    node_skills::NativeCommand command;
  };
  // A line of the planner's own (a greeting, a thanks, a missing title).
  struct Fixed {
    std::string line;
    wire::Mark mark = wire::Mark::None;
  };
  // The brain lane's reply; `new_question` for an information question.
  struct Brain {
    brain_lane::ConversationReply reply;
    bool new_question = false;
  };
  // The brain's plan of a text that asks for an action.
  struct Plan {
    node_material::MaterialPlan plan;
  };
  // Nothing recognised the text: the cloud routing is asked first.
  struct Route {};
  std::variant<Command, Fixed, Brain, Plan, Route> v;
};

// The job's decisions in order, on the worker. `reads` serves the device
// command recognition.
[[nodiscard]] ConversationOutcome run_conversation(node_host::PlaceWork& work,
                                                   const ConversationInput& input,
                                                   node_skills::NativeReads& reads);

// Write the note the plan prepared, on the user's word.
struct WritePreparedNote {
  contracts::Uuid intent_id;
  friend bool operator==(const WritePreparedNote&, const WritePreparedNote&) = default;
};

// The workspace change that writes `prepared`: a new note, or the selected
// note changed at the version it was read.
[[nodiscard]] node_host::workspace::ContextSource note_write_of(
    const node_material::PreparedNoteWrite& prepared);

// What the talk screen makes of the brain lane's reply.
[[nodiscard]] TalkResult talk_result(const brain_lane::ConversationReply& reply, bool new_question);

class TalkPlace final : public node_host::Place {
 public:
  explicit TalkPlace(node_host::PlaceContext& node);

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;
  node_host::Answer understood(std::string_view text, const intake::Understood& phrase) override;
  node_host::Answer act(const session::SessionAction& action) override;
  bool stop() override;
  void leave() override;
  void opened() override;

  [[nodiscard]] const TalkState& talk() const noexcept { return talk_; }
  // The snapshot of the talk screen that the last answered turn took along:
  // its words (no more than kKeptViewTextBytes of them), the talk state's
  // texts when it began, and when it began.
  [[nodiscard]] const std::optional<TalkView>& view() const noexcept { return view_; }
  // Where the device command recognition reads the machine from now on
  // (the machine the computer place reads unless another is given; tests
  // script one). Called on the worker.
  using MachineReads = std::function<std::unique_ptr<node_skills::NativeReads>()>;
  void use_machine(MachineReads reads) { reads_ = std::move(reads); }

 private:
  // The routing under way: its revision and its generation's flag.
  struct Routing {
    std::uint64_t revision = 0;
    brain::ryx_lane::CancelFlag cancel;
  };

  node_host::Answer converse(ConversationInput input);
  void show(std::string_view words, const ConversationOutcome& outcome);
  // The brain's command for the words, carried out as the typed road's.
  void carry_out(std::string_view words, const core::PlannedCommand& command);
  void route(std::string words);
  void routed(std::uint64_t revision, const std::string& words,
              const node_host::routing::Routed& answer);
  void cancel_routing();
  [[nodiscard]] ConversationInput brain_turn(std::string words) const;
  void offer_note_write(node_material::PreparedNoteWrite prepared);
  void show_note_written(const node_host::workspace::answer::Note& written);

  node_host::PlaceContext& node_;
  TalkState talk_;
  MachineReads reads_;
  std::optional<Routing> routing_;
  std::uint64_t routings_ = 0;
  // The note the last plan prepared, until it is written or another turn
  // begins.
  std::optional<node_material::PreparedNoteWrite> prepared_;
  std::optional<TalkView> view_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_talk
