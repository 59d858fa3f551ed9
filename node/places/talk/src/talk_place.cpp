// The conversation's reply job and how its outcome is shown.
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/brain/brain_settings.h"
#include "kova/brain_lane/context_conversation.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/conversation_storage/context.h"
#include "kova/core/conversation.h"
#include "kova/core/speech.h"
#include "kova/local_domains/conversation.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_material/selected_material.h"
#include "kova/node_skills/computer_requests.h"
#include "kova/node_skills/pack.h"
#include "kova/os/keychain.h"
#include "kova/place_talk/place.h"
#include "kova/place_talk/talk_routing.h"
#include "kova/session/phone_requests.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_talk {
namespace {

using node_host::Answer;
using Reply = brain_lane::ConversationReply;

// The machine read where no computer place lends its reads: nothing
// installed, nothing known of its state.
class NoMachine final : public node_skills::NativeReads {
 public:
  std::vector<std::string> applications() override { return {}; }
  std::optional<std::uint8_t> volume() override { return std::nullopt; }
  core::SettingContext machine_state() override { return {}; }
};

// The planner's own answer: a reply of another kind than "nothing matched"
// (a greeting, a thanks, a missing title).
std::optional<std::string> planner_answer(core::ReplyKind reply) {
  if (reply == core::ReplyKind::NotUnderstood) return std::nullopt;
  auto line = core::spoken_feedback(core::PlannedCommand{core::PlannedCommand::Reply{reply}});
  if (!line) return std::nullopt;
  return std::move(*line).into_string();
}

// Whether the carried conversation has something to continue besides its
// words: a work item, a selected material or an operation.
bool has_context(const brain_lane::ConversationContext& context) {
  return !context.history.turns().empty() || context.active_work || context.selected_material ||
         context.operation;
}

// A text the persona classifier took for a request to do something gets
// the brain's command for it in place of a persona line.
Reply escalated(const brain_lane::BrainLaneState& lane, std::string_view text, Reply reply) {
  const auto* situation = std::get_if<Reply::Situation>(&reply.v);
  if (situation == nullptr ||
      situation->situation.kind() != core::PersonaSituation::Kind::AttemptCommand) {
    return reply;
  }
  return brain_lane::escalation(lane, text);
}

// The command the brain made of the words, when the outcome is one.
const core::PlannedCommand* brain_command(const ConversationOutcome& outcome) {
  if (const auto* plan = std::get_if<ConversationOutcome::Plan>(&outcome.v)) {
    return std::get_if<core::PlannedCommand>(&plan->plan.v);
  }
  if (const auto* brain = std::get_if<ConversationOutcome::Brain>(&outcome.v)) {
    if (const auto* escalation = std::get_if<Reply::Escalation>(&brain->reply.v)) {
      return &escalation->command;
    }
  }
  return nullptr;
}

const node_host::PlaceModule kTalkModule{.name = kPlaceName,
                                         .make = node_host::make_place<TalkPlace>};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kTalkModule;
}

ConversationOutcome run_conversation(node_host::PlaceWork& work, const ConversationInput& input,
                                     node_skills::NativeReads& reads) {
  ConversationOutcome outcome{.v = ConversationOutcome::Fixed{}};
  const brain_lane::ConversationContext& context = input.context;

  // The lane's handle shares its state: the dialogue access is the settings'.
  brain_lane::BrainLaneState lane = *work.brain;
  const brain::DialogueAccess access = work.brain_settings.dialogue_access();
  lane.configure_dialogue(
      brain_lane::DialogueAccess{.cloud_dialogue = access.enabled, .cloud_key = access.key});

  if (node_skills::may_be_native(input.text)) {
    node_skills::NativeCommand command = node_skills::recognise_native_command(
        input.text, input.reply == core::ReplyKind::NotUnderstood, reads, node_skills::core_pack());
    if (const auto* unresolved = std::get_if<node_skills::native::Unresolved>(&command)) {
      outcome.v = ConversationOutcome::Fixed{std::string(node_skills::unresolved_line(*unresolved)),
                                             wire::Mark::Failed};
      return outcome;
    }
    if (!std::holds_alternative<node_skills::native::NotNative>(command)) {
      outcome.v = ConversationOutcome::Command{std::move(command)};
      return outcome;
    }
  }

  if (auto line = planner_answer(input.reply)) {
    outcome.v = ConversationOutcome::Fixed{std::move(*line), wire::Mark::None};
    return outcome;
  }
  // A text that asks for an action, or one that answers the brain's
  // question about it, is planned with the selected material.
  if (core::requests_action(input.text) || context.pending_action) {
    const std::vector<core::ConversationTurn> history = brain_lane::core_turns(context.history);
    auto planned = node_material::plan_with_selected_material(
        work.store, context.selected_material,
        {.lane = lane,
         .text = input.text,
         .history = history,
         .pending_request = context.pending_action
                                ? std::optional<std::string_view>(*context.pending_action)
                                : std::nullopt,
         .now = [] { return node_host::host_effects::canonical_host_now(); }});
    if (planned) {
      outcome.v = ConversationOutcome::Plan{*std::move(planned)};
    } else if (const auto* failure = std::get_if<brain::NodeFailure>(&planned.error())) {
      outcome.v = ConversationOutcome::Brain{Reply{Reply::Failed{*failure}}, false};
    } else {
      // The material changed or went: no plan is made on text the user no
      // longer sees.
      outcome.v =
          ConversationOutcome::Fixed{std::string(kAnswerNotPreparedLine), wire::Mark::Failed};
    }
    return outcome;
  }
  // Only a text in which nothing matched is routed; one that answers the
  // assistant's own question is no command.
  if (input.route && input.reply == core::ReplyKind::NotUnderstood && !context.pending_input) {
    outcome.v = ConversationOutcome::Route{};
    return outcome;
  }
  brain_lane::TurnContext turn{.history = brain_lane::core_turns(context.history),
                               .selected_note = std::nullopt,
                               .facts = {},
                               .last_operation = context.operation};
  if (core::is_information_question(input.text) || context.pending_input) {
    outcome.v = ConversationOutcome::Brain{
        escalated(lane, input.text,
                  brain_lane::conversation(lane, work.store, input.text, turn, nullptr)),
        true};
  } else if (has_context(context)) {
    // Material that is gone, or changed before or while the brain answered,
    // gives no answer: the user would be answered about text they no longer
    // see.
    auto answered = node_material::conversation_with_context(
        work.store, {.lane = lane, .text = input.text, .carried = context, .sink = nullptr});
    if (!answered) {
      outcome.v =
          ConversationOutcome::Fixed{std::string(kAnswerNotPreparedLine), wire::Mark::Failed};
      return outcome;
    }
    outcome.v =
        ConversationOutcome::Brain{escalated(lane, input.text, *std::move(answered)), false};
  } else {
    outcome.v = ConversationOutcome::Brain{
        escalated(lane, input.text,
                  brain_lane::conversation(lane, work.store, input.text, turn, nullptr)),
        false};
  }
  return outcome;
}

TalkResult talk_result(const Reply& reply, bool new_question) {
  return std::visit(
      base::Overloaded{
          [new_question](const Reply::Answer& answer) -> TalkResult {
            if (new_question) return TalkResult{TalkResult::NewQuestionAnswer{answer.text}};
            return TalkResult{TalkResult::Answer{answer.text}};
          },
          [](const Reply::Situation& situation) -> TalkResult {
            return TalkResult{TalkResult::SmallTalk{situation.situation}};
          },
          [](const Reply::ClassifierVerdict& classified) -> TalkResult {
            // The user's judgement of the last phrase is recorded for it; a
            // requested manner of speech is nothing the talk screen changes.
            if (const auto* feedback =
                    std::get_if<core::PersonaClass::LineFeedback>(&classified.verdict.v)) {
              return TalkResult{TalkResult::PersonaFeedback{.negative = !feedback->positive}};
            }
            return TalkResult{TalkResult::Other{}};
          },
          [](const Reply::Escalation&) -> TalkResult { return TalkResult{TalkResult::Other{}}; },
          [](const Reply::Failed& failed) -> TalkResult {
            using brain::CloudRefusal;
            const brain::NodeFailure& failure = failed.failure;
            if (failure == brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable) ||
                failure == brain::NodeFailure::cloud(CloudRefusal::NoKey)) {
              return TalkResult{TalkResult::ModelUnavailable{TalkResult::Unavailable::NoAnswer}};
            }
            if (failure == brain::NodeFailure::cloud(CloudRefusal::Unavailable) ||
                failure == brain::NodeFailure::cloud(CloudRefusal::TimedOut)) {
              return TalkResult{TalkResult::ModelUnavailable{TalkResult::Unavailable::CloudSilent}};
            }
            return TalkResult{TalkResult::LaneFailure{failure.code}};
          },
      },
      reply.v);
}

TalkPlace::TalkPlace(node_host::PlaceContext& node) : node_(node) {
  if (!node_.data_dir().empty()) talk_.data_dir = node_.data_dir();
  talk_.clock = [&node] { return node.now(); };
  talk_.save_active = [&node](std::string_view record, std::int64_t at_ms) {
    // A failed save is silent: the conversation goes on in memory.
    if (auto store = node.scene_host().store()) {
      (void)store->with_connection([&](sql::Connection& db) {
        return conversation_storage::save(db, "active", record, at_ms);
      });
    }
  };
}

node_host::PlaceRoutes TalkPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_understood<intake::Understood::Talk>();
  return routes;
}

Answer TalkPlace::understood(std::string_view text, const intake::Understood& phrase) {
  // The intake's planner already read the text: it gave its reason here.
  const auto* talk = std::get_if<intake::Understood::Talk>(&phrase.v);
  return converse(
      ConversationInput{.text = std::string(text),
                        .reply = talk != nullptr ? talk->reply : core::ReplyKind::NotUnderstood,
                        .context = talk_.context,
                        .route = true});
}

void TalkPlace::opened() {
  // The conversation saved within the last day, by the node's clock now, is
  // continued; one that does not load or read starts it empty, as does a
  // node without a store.
  std::optional<store::SqliteStore> store = node_.scene_host().store();
  if (!store) return;
  auto saved = local_domains::Conversation(*std::move(store)).restore(utc_millis(node_.now()));
  brain_lane::ConversationContext restored;
  if (saved && *saved && restored.restore_history(**saved)) talk_.context = std::move(restored);
}

bool TalkPlace::stop() {
  // The routing job is withdrawn by the node; its call ends here.
  cancel_routing();
  return false;
}

void TalkPlace::leave() {
  // Whatever the user turned to instead, a proposal would come too late.
  cancel_routing();
}

void TalkPlace::cancel_routing() {
  if (routing_) routing_->cancel->store(true, std::memory_order_release);
  routing_.reset();
}

ConversationInput TalkPlace::brain_turn(std::string words) const {
  return ConversationInput{.text = std::move(words),
                           .reply = core::ReplyKind::NotUnderstood,
                           .context = talk_.context,
                           .route = false};
}

Answer TalkPlace::converse(ConversationInput input) {
  // The job takes the talk screen's snapshot along with the words and
  // brings it back with the outcome; the words are held once while it runs.
  struct Answered {
    ConversationOutcome outcome;
    TalkView view;
  };
  TalkView view = talk_view_snapshot(talk_, std::move(input.text));
  // The device commands recognised here read the machine the computer
  // carries them out on.
  MachineReads machine = reads_;
  if (!machine) {
    if (const auto* computer = dynamic_cast<const node_skills::MachineReadsSource*>(
            node_.find_place(node_skills::computer_request::kPlace))) {
      machine = computer->recognition_reads();
    }
  }
  return node_.start_job(
      node_host::kCancellableJobKind, node_host::Worker::Host,
      node_host::place_job(
          [input = std::move(input), view = std::move(view),
           make_reads = std::move(machine)](node_host::PlaceWork& work) mutable {
            std::unique_ptr<node_skills::NativeReads> reads =
                make_reads ? make_reads() : std::make_unique<NoMachine>();
            input.text = std::move(view.text);
            ConversationOutcome outcome = run_conversation(work, input, *reads);
            view.text = std::move(input.text);
            return Answered{std::move(outcome), std::move(view)};
          },
          [this](const Answered& answered) {
            // A huge utterance is not kept whole after its turn.
            view_ = kept_view(answered.view);
            show(answered.view.text, answered.outcome);
          }));
}

void TalkPlace::route(std::string words) {
  std::optional<llama::ryx::RouteRequest> request = routing_request(words, ++routings_);
  if (!request) {
    (void)converse(brain_turn(std::move(words)));
    return;
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  node_host::routing::RoutingContext context{brain::ryx_lane::Generation::begin(cancel), cancel,
                                             *std::move(request)};
  const std::uint64_t revision = routings_;
  routing_ = Routing{.revision = revision, .cancel = cancel};
  // The credential is read on the worker, from the data folder and the
  // node's keychain.
  node_host::routing::RouteAccess access =
      [source = node_.keychain(), dir = node_.data_dir()]() -> std::optional<std::string> {
    std::unique_ptr<os::Keychain> keychain = source ? source() : nullptr;
    if (!keychain || dir.empty()) return std::nullopt;
    return brain::ryx_access_at(dir, *keychain, brain::build_cloud_service());
  };
  auto job = node_host::routing::route_utterance_job(
      std::move(context),
      [this, revision, words](const node_host::routing::Routed& answer) {
        routed(revision, words, answer);
      },
      std::move(access), routing_seams());
  if (!node_.start_job(node_host::kCancellableJobKind, node_host::Worker::Host, std::move(job))) {
    routing_.reset();
    (void)converse(brain_turn(std::move(words)));
  }
}

void TalkPlace::routed(std::uint64_t revision, const std::string& words,
                       const node_host::routing::Routed& answer) {
  if (!routing_ || routing_->revision != revision) return;
  routing_.reset();
  if (answer.result) {
    if (auto offer = proposed_action(*answer.result, answer.context.request)) {
      if (node_.dispatch(*std::move(offer))) return;
    }
  }
  // Nothing to offer: the text goes on as it would have without the
  // routing.
  (void)converse(brain_turn(words));
}

void TalkPlace::show(std::string_view words, const ConversationOutcome& outcome) {
  if (std::holds_alternative<ConversationOutcome::Route>(outcome.v)) {
    route(std::string(words));
    return;
  }
  if (const auto* command = std::get_if<ConversationOutcome::Command>(&outcome.v)) {
    // A call is the phone's: planned there, its consent shown.
    if (const auto* call = std::get_if<node_skills::native::Call>(&command->command)) {
      if (!node_.dispatch(session::phone_request_step(session::phone_request::CallRequested{
              .request = call->request, .intent_id = call->stamp.intent_id}))) {
        node_.say(wire::NodeView::Kind::Ack, "Не смог передать звонок телефону.",
                  wire::Mark::Failed);
      }
      return;
    }
    if (std::holds_alternative<node_skills::native::FindPhone>(command->command)) {
      if (!node_.dispatch(session::phone_request_step(session::phone_request::FindPhone{}))) {
        node_.say(wire::NodeView::Kind::Ack, "Не смог передать просьбу телефону.",
                  wire::Mark::Failed);
      }
      return;
    }
    if (!node_.dispatch(session::action::PlaceStep::of(
            node_skills::computer_request::kPlace,
            node_skills::ComputerRequest{
                node_skills::computer_request::CarryOut{command->command}}))) {
      node_.say(wire::NodeView::Kind::Ack, "Не смог передать команду компьютеру.",
                wire::Mark::Failed);
    }
    return;
  }
  prepared_.reset();
  if (const core::PlannedCommand* command = brain_command(outcome)) {
    talk_.context.pending_action.reset();
    carry_out(words, *command);
    return;
  }
  if (const auto* plan = std::get_if<ConversationOutcome::Plan>(&outcome.v)) {
    if (const auto* write = std::get_if<node_material::PreparedNoteWrite>(&plan->plan.v)) {
      talk_.context.pending_action.reset();
      offer_note_write(*write);
      return;
    }
    if (const auto* question = std::get_if<node_material::ClarifyingQuestion>(&plan->plan.v)) {
      // The next words answer the question: they are planned with these.
      talk_.context.pending_action = std::string(words);
      node_.set_current_place(wire::Place::Talk);
      node_.screen_offers().clear();
      node_.present(wire::NodeView{.kind = wire::NodeView::Kind::Answer,
                                   .line = {.text = question->question, .mark = wire::Mark::None}});
      return;
    }
  }
  TalkReply reply;
  wire::Mark mark = wire::Mark::None;
  if (const auto* fixed = std::get_if<ConversationOutcome::Fixed>(&outcome.v)) {
    reply.line = fixed->line;
    mark = fixed->mark;
  } else {
    const auto& brain = std::get<ConversationOutcome::Brain>(outcome.v);
    reply = talk_answer(talk_, words, talk_result(brain.reply, brain.new_question));
  }
  node_.set_current_place(wire::Place::Talk);
  wire::NodeView view{.kind = wire::NodeView::Kind::Answer,
                      .line = {.text = reply.line.value_or(""), .mark = mark}};
  if (reply.body) view.body = types::Body{*reply.body};
  node_.screen_offers().clear();
  node_.present(std::move(view));
}

void TalkPlace::carry_out(std::string_view words, const core::PlannedCommand& command) {
  intake::Understood understood = intake::from_draft(command, node_.now());
  if (std::holds_alternative<intake::Understood::Talk>(understood.v) ||
      std::holds_alternative<intake::Understood::NotHere>(understood.v)) {
    // A greeting, a thanks or a feature the assistant lacks has its own
    // line; anything else it cannot do here has the node's.
    if (auto line = core::spoken_feedback(command)) {
      show(words, ConversationOutcome{.v = ConversationOutcome::Fixed{
                                          std::move(*line).into_string(), wire::Mark::None}});
      return;
    }
    (void)node_.not_here();
    return;
  }
  (void)node_.carry_out(words, std::move(understood));
}

node_host::workspace::ContextSource note_write_of(
    const node_material::PreparedNoteWrite& prepared) {
  namespace km = contracts::knowledge_memory;
  namespace ws = node_host::workspace;
  if (prepared.note) {
    return ws::source::NoteMutation{.note_id = prepared.note->note_id,
                                    .intent = km::Intent{km::UpdateNoteIntent{
                                        prepared.intent_id, prepared.note->note_id,
                                        prepared.note->version, prepared.title, prepared.body}}};
  }
  return ws::source::NewNote{.intent = km::Intent{km::CreateNoteIntent{
                                 prepared.intent_id, prepared.title, prepared.body}}};
}

void TalkPlace::offer_note_write(node_material::PreparedNoteWrite prepared) {
  node_.set_current_place(wire::Place::Talk);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  wire::NodeView view{
      .kind = wire::NodeView::Kind::Decision,
      .name = prepared.title.str(),
      .line = {.text = prepared.note ? "Изменить заметку так?" : "Записать такую заметку?",
               .mark = wire::Mark::None}};
  view.body = types::Body{prepared.body.str()};
  view.actions.push_back(offers.action(
      session::action::PlaceStep::of(kPlaceName, WritePreparedNote{prepared.intent_id}),
      "Сохранить", wire::Role::Primary));
  view.actions.push_back(
      offers.action(session::action::Home{wire::Place::Talk}, "Не надо", wire::Role::Quiet));
  prepared_ = std::move(prepared);
  node_.present(std::move(view));
}

Answer TalkPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  const auto* write = step != nullptr ? step->get<WritePreparedNote>() : nullptr;
  if (write == nullptr || !prepared_ || prepared_->intent_id != write->intent_id) {
    return std::unexpected(wire::Refusal::Stale);
  }
  return node_.start_job(
      node_host::kCancellableJobKind, node_host::Worker::Host,
      node_host::place_job(
          [change = note_write_of(*prepared_)](node_host::PlaceWork& work) {
            auto answered = node_host::workspace::read_context_source(work.store, change);
            auto* note = std::get_if<node_host::workspace::answer::Note>(&answered);
            if (note == nullptr) {
              return node_host::workspace::answer::Note{std::unexpected(
                  node_host::DesktopFailure{node_host::DesktopFailureKind::OperationFailed})};
            }
            return std::move(*note);
          },
          [this](const node_host::workspace::answer::Note& written) {
            show_note_written(written);
          }));
}

void TalkPlace::show_note_written(const node_host::workspace::answer::Note& written) {
  const std::string title = prepared_ ? prepared_->title.str() : std::string();
  node_.screen_offers().clear();
  if (written.mutation && written.mutation->note) {
    prepared_.reset();
    node_.record_receipt(
        wire::Receipt{
            .tone = wire::Tone::Created, .operation = "Заметка сохранена", .title = title},
        std::nullopt);
    node_.say(wire::NodeView::Kind::Ack, "Заметка сохранена.", wire::Mark::Done);
    return;
  }
  // Refused, failed, or its end not known: the same note is never written
  // twice, since the same intent reaches the same operation.
  node_.say(wire::NodeView::Kind::Ack,
            written.mutation ? "Заметку пока не сохранил. Проверьте в журнале операций."
                             : "Не получилось сохранить заметку.",
            written.mutation ? wire::Mark::Unknown : wire::Mark::Failed);
}

}  // namespace kova::place_talk
