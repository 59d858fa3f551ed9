// Sample plans, evidence and verified effects, and the scripted lanes'
// defaults built on them.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "kova/contracts/calendar.h"
#include "kova/contracts/code.h"
#include "kova/contracts/day.h"
#include "kova/contracts/social.h"
#include "kova/engine/testing/kit.h"

namespace kova::engine::testing {
namespace {

namespace day = contracts::day;
namespace calendar = contracts::calendar;
namespace coding = contracts::coding;
namespace social = contracts::social;
using contracts::Capability;
using contracts::Uuid;

// Reports a broken sample on stderr and aborts. The public sample makers return plain values, not
// optionals, so they have no other way to refuse. Because it does not return, a caller may
// dereference its optional right after the check.
[[noreturn]] void stop(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// The sample identifier of a role, fixed by the seed: version-4-shaped,
// starting "Z" so it never meets a runtime identifier.
enum Role : std::uint8_t { kOperation = 1, kPlan, kIntent, kTask, kConnection };

// Lays out the identifier byte by byte: the marker, the role, the version and variant bits, then
// the seed in the last four bytes. Role kPlan with seed 258 gives
// 5a020000-0000-4000-8000-000000000102. Equal arguments give equal identifiers, and two seeds
// under one role differ because all 32 bits of the seed are kept.
Uuid sample_id(Role role, std::uint32_t seed) {
  Uuid::Bytes bytes{};
  bytes[0] = 0x5a;
  bytes[1] = role;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  // The low byte of the seed goes last, so the seed reads as a big-endian number at the end of the
  // identifier.
  for (int i = 0; i < 4; ++i) bytes[15 - i] = static_cast<std::uint8_t>(seed >> (8 * i));
  return Uuid(bytes);
}

// Moves a time by whole seconds and keeps its sub-second part, which the remainder isolates. If
// from_parts refuses the sum, the caller gets the original time back unshifted, not an error.
Timestamp seconds_after(Timestamp at, std::int64_t seconds) {
  return Timestamp::from_parts(at.seconds() + seconds, at.nanos() % Timestamp::kNanosPerSecond)
      .value_or(at);
}

// Builds evidence for the creation of a task only; another day effect yields nullopt. The task is
// shown as just created: open, revision 0, created and updated at the moment of observation, with
// the rest taken from the effect.
std::optional<Evidence> day_evidence(const day::Effect& effect, const PreparedEffect& prepared,
                                     const EvidenceId& evidence_id, Timestamp observed_at) {
  const auto* create = std::get_if<day::CreateTaskEffect>(&effect.v);
  if (create == nullptr) return std::nullopt;
  day::TaskProjection after{.task_id = create->task_id,
                            .day_id = create->day_id,
                            .title = create->title,
                            .due_at = create->due_at,
                            .state = day::TaskState::Open,
                            .task_revision = 0,
                            .created_at = observed_at,
                            .updated_at = observed_at,
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = create->recurrence,
                            .project_id = create->project_id,
                            .removed_at = std::nullopt};
  day::TaskCreatedV4Evidence created{evidence_id,       prepared.operation_id, prepared.effect_id,
                                     observed_at,       std::nullopt,          std::move(after),
                                     /*day_revision=*/1};
  // The alternative is picked by its index, so the choice does not depend on which alternatives
  // the value could convert to.
  return Evidence{day::Evidence{decltype(day::Evidence::v)(
      std::in_place_index<day::Evidence::kCreated>, std::move(created))}};
}

// Handles a save first and takes what remains as a removal. A further kind of calendar effect
// needs its own branch ahead of the std::get, which throws on another alternative.
std::optional<Evidence> calendar_evidence(const calendar::Effect& effect,
                                          const PreparedEffect& prepared,
                                          const EvidenceId& evidence_id, Timestamp observed_at) {
  if (const auto* save = std::get_if<calendar::SaveEventEffect>(&effect.v)) {
    // A new event gets the uid the calendar store chooses.
    std::string uid =
        save->event.uid.empty() ? "saved-" + prepared.effect_id.to_string() : save->event.uid;
    // A made-up uid comes from the effect id, so observing the same prepared effect twice names
    // the same event. A uid that EventUid refuses leaves the effect without evidence.
    auto event_uid = calendar::EventUid::try_new(std::move(uid));
    if (!event_uid) return std::nullopt;
    return Evidence{calendar::Evidence{calendar::EventSavedEvidence{
        evidence_id, prepared.operation_id, prepared.effect_id, observed_at, *event_uid, true}}};
  }
  const auto& remove = std::get<calendar::RemoveEventEffect>(effect.v);
  // Occurrence and span come along with the uid, so the evidence covers the same part of a series
  // as the effect that asked for the removal.
  return Evidence{calendar::Evidence{calendar::EventRemovedEvidence{
      evidence_id, prepared.operation_id, prepared.effect_id, observed_at, remove.uid,
      remove.occurrence, remove.span, true}}};
}

// Only opening a terminal has sample evidence. Session and root repeat the effect, while the shell
// and the live state are fixed here.
std::optional<Evidence> code_evidence(const coding::Effect& effect, const PreparedEffect& prepared,
                                      const EvidenceId& evidence_id, Timestamp observed_at) {
  const auto* open = std::get_if<coding::OpenTerminalEffect>(&effect.v);
  if (open == nullptr) return std::nullopt;
  return Evidence{coding::Evidence{coding::TerminalOpenedEvidence{
      evidence_id, prepared.operation_id, prepared.effect_id, observed_at, open->session_id,
      open->root, coding::TerminalShell::Zsh, /*alive=*/true}}};
}

// Wraps an acknowledgement that repeats the effect's own payload and capability. from_ack may
// refuse it, and the refusal is passed on as nullopt. The post name comes from the effect id, so
// it is stable across calls.
std::optional<Evidence> social_evidence(const social::Effect& effect,
                                        const PreparedEffect& prepared,
                                        const EvidenceId& evidence_id, Timestamp observed_at) {
  auto evidence = social::Evidence::from_ack(social::Acknowledgement{
      evidence_id, prepared.operation_id, prepared.effect_id, observed_at, social::payload(effect),
      social::capability(effect), "post-" + prepared.effect_id.to_string()});
  if (!evidence) return std::nullopt;
  return Evidence{*std::move(evidence)};
}

// Finds the domain of the effect and hands over to that domain's builder. Operation and effect ids
// come from the prepared effect, which is why the bare effect is not enough. The result is nullopt
// for a domain without a builder and for an effect its builder does not cover.
std::optional<Evidence> sample_evidence(const PreparedEffect& prepared,
                                        const EvidenceId& evidence_id, Timestamp observed_at) {
  const Effect& effect = prepared.effect;
  if (const auto* e = effect.as<day::Effect>()) {
    return day_evidence(*e, prepared, evidence_id, observed_at);
  }
  if (const auto* e = effect.as<calendar::Effect>()) {
    return calendar_evidence(*e, prepared, evidence_id, observed_at);
  }
  if (const auto* e = effect.as<social::Effect>()) {
    return social_evidence(*e, prepared, evidence_id, observed_at);
  }
  if (const auto* e = effect.as<coding::Effect>()) {
    return code_evidence(*e, prepared, evidence_id, observed_at);
  }
  return std::nullopt;
}

// Derives the projection from the evidence alone, without the effect or a journal. Day evidence
// counts as a transactional projection and can lack a proof, which gives nullopt; the other three
// domains are verified by provider receipt.
std::optional<VerifiedEffect> sample_verified(const Evidence& evidence) {
  if (const auto* e = evidence.as<day::Evidence>()) {
    auto proof = e->proof_projection();
    if (!proof) return std::nullopt;
    return VerifiedEffect{Projection{day::Projection{*std::move(proof)}},
                          evidence.observed_entity(), ReceiptVerification::TransactionalProjection};
  }
  if (const auto* e = evidence.as<calendar::Evidence>()) {
    // Saving and removing share one projection type and differ in this flag: true after a save,
    // false after a removal.
    const bool present = std::holds_alternative<calendar::EventSavedEvidence>(e->v);
    return VerifiedEffect{
        Projection{calendar::Projection{calendar::CalendarEventProjection{e->uid(), present}}},
        evidence.observed_entity(), ReceiptVerification::ProviderReceipt};
  }
  if (const auto* e = evidence.as<social::Evidence>()) {
    return VerifiedEffect{Projection{social::projection(*e)}, evidence.observed_entity(),
                          ReceiptVerification::ProviderReceipt};
  }
  if (const auto* e = evidence.as<coding::Evidence>()) {
    return VerifiedEffect{Projection{e->projection()}, evidence.observed_entity(),
                          ReceiptVerification::ProviderReceipt};
  }
  return std::nullopt;
}

}  // namespace

// Turns a literal time in a test into a timestamp and keeps just the UTC instant. A text that does
// not parse aborts the process, so a mistyped time cannot slip into a scenario as some default.
Timestamp at(std::string_view text) {
  auto parsed = contracts::parse_rfc3339_strict(text);
  if (!parsed) stop("at: not a strict RFC 3339 text");
  return parsed->utc;
}

// The same seed and time give the same plan. Operation, plan and intent ids depend on the seed
// alone and not on the kind of plan, so day_create(1) and calendar_save(1) collide in one journal;
// plans that are to live side by side need different seeds.
Plan Samples::day_create(std::uint32_t seed, Timestamp planned_at) {
  auto title = day::TaskTitle::try_new("Sample task " + std::to_string(seed));
  if (!title) stop("Samples::day_create: title");
  return Plan{day::Plan{day::CreateTaskPlan{
      .operation_id = sample_id(kOperation, seed),
      .plan_id = sample_id(kPlan, seed),
      .intent_id = sample_id(kIntent, seed),
      .capability = Capability::DayTaskCreate,
      .task_id = contracts::TaskId(sample_id(kTask, seed)),
      .day_id = planned_at.utc_date(),
      .title = *std::move(title),
      .due_at = std::nullopt,
      .recurrence = std::nullopt,
      .project_id = std::nullopt,
      .risk = contracts::risk(Capability::DayTaskCreate),
      .confirmation = contracts::confirmation(Capability::DayTaskCreate),
      .planned_at = planned_at,
  }}};
}

// The event starts one day after the planning time and lasts an hour: planned at second 0, it runs
// from 86400 to 90000. Its uid is never empty, so calendar_evidence keeps it and does not make one
// up.
Plan Samples::calendar_save(std::uint32_t seed, Timestamp planned_at) {
  const Timestamp start = seconds_after(planned_at, 86'400);
  calendar::CalendarEvent event{.uid = "sample-event-" + std::to_string(seed),
                                .title = "Sample event " + std::to_string(seed),
                                .start = start,
                                .end = seconds_after(start, 3'600),
                                .all_day = false,
                                .location = "",
                                .calendar = std::nullopt,
                                .notes = "",
                                .alarms = {},
                                .availability = std::nullopt,
                                .recurrence = std::nullopt,
                                .occurrence = std::nullopt,
                                .read_only = false};
  return Plan{calendar::Plan{calendar::SaveEventPlan{
      .operation_id = sample_id(kOperation, seed),
      .plan_id = sample_id(kPlan, seed),
      .intent_id = sample_id(kIntent, seed),
      .capability = Capability::CalendarEventSave,
      .event = std::move(event),
      .span = calendar::EventSpan::ThisEvent,
      .risk = contracts::risk(Capability::CalendarEventSave),
      .confirmation = contracts::confirmation(Capability::CalendarEventSave),
      .planned_at = planned_at,
  }}};
}

// The session id reuses the task role. It has the same bytes as the task id of day_create for that
// seed, but another type wraps it.
Plan Samples::terminal_open(std::uint32_t seed, Timestamp planned_at) {
  auto root = coding::WorkspacePath::try_new("/home/sample/src/project-" + std::to_string(seed));
  if (!root) stop("Samples::terminal_open: root");
  return Plan{coding::Plan{coding::OpenTerminalPlan{
      .operation_id = sample_id(kOperation, seed),
      .plan_id = sample_id(kPlan, seed),
      .intent_id = sample_id(kIntent, seed),
      .capability = Capability::CodeTerminalOpen,
      .session_id = contracts::TerminalSessionId(sample_id(kTask, seed)),
      .root = *std::move(root),
      .risk = contracts::risk(Capability::CodeTerminalOpen),
      .confirmation = contracts::confirmation(Capability::CodeTerminalOpen),
      .planned_at = planned_at,
  }}};
}

// The publication window is handed on just as the caller gives it, so the caller is responsible
// for the order of its two ends. The account and connection revision follow from the seed, as the
// ids do.
Plan Samples::social_publish(std::uint32_t seed, Timestamp planned_at, Timestamp not_before,
                             Timestamp expires_at) {
  auto title = social::Title::try_new("Sample post " + std::to_string(seed));
  auto body = social::Body::try_new("The body of sample post " + std::to_string(seed) + ".");
  // Both texts are checked before either is dereferenced below.
  if (!title || !body) stop("Samples::social_publish: texts");
  social::Payload payload{
      .publication = social::Publication{.account = social::Account{social::Platform::Telegram,
                                                                    "-100" + std::to_string(seed)},
                                         .title = *std::move(title),
                                         .body = *std::move(body),
                                         .visibility = social::Visibility::Public,
                                         .revision = 1},
      .target = std::nullopt,
      .connection_revision = sample_id(kConnection, seed),
      .schedule = social::PublicationWindow{not_before, expires_at},
      .media = std::nullopt,
  };
  return Plan{social::Plan{social::PublishPlan{
      .operation_id = sample_id(kOperation, seed),
      .plan_id = sample_id(kPlan, seed),
      .intent_id = sample_id(kIntent, seed),
      .capability = Capability::SocialPostPublish,
      .payload = std::move(payload),
      .risk = contracts::risk(Capability::SocialPostPublish),
      .confirmation = contracts::confirmation(Capability::SocialPostPublish),
      .planned_at = planned_at,
  }}};
}

// For tests that know their effect has a sample; otherwise the process aborts. observe_from meets
// the same gap with an unknown outcome instead.
Evidence Samples::evidence_for(const PreparedEffect& prepared, const EvidenceId& evidence_id,
                               Timestamp observed_at) {
  auto evidence = sample_evidence(prepared, evidence_id, observed_at);
  if (!evidence) stop("Samples::evidence_for: no sample evidence for this effect");
  return *std::move(evidence);
}

// The aborting form of sample_verified, with the same precondition on the evidence as evidence_for
// has on the effect.
VerifiedEffect Samples::verified_for(const Evidence& evidence) {
  auto verified = sample_verified(evidence);
  if (!verified) stop("Samples::verified_for: no sample projection for this evidence");
  return *std::move(verified);
}

// The maker receives a bare effect, so it asks the journal for the prepared form that carries the
// ids. It holds the journal by reference, and the journal must therefore outlive the returned
// function.
ScriptedExecutor::EvidenceMaker observe_from(InMemoryJournal& journal) {
  return [&journal](const Effect& effect, const EvidenceId& evidence_id, Timestamp observed_at) {
    auto prepared = journal.prepared_for(effect);
    // An effect the journal does not know and an effect without a sample end alike, as an unknown
    // outcome.
    auto evidence = prepared ? sample_evidence(*prepared, evidence_id, observed_at) : std::nullopt;
    if (!evidence) {
      return ExecutionOutcome::unknown(
          contracts::OperationError{OperationErrorCode::ExecutionFailed, true});
    }
    return ExecutionOutcome::observed(*std::move(evidence));
  };
}

// The answer keeps no state and judges by the evidence alone, so it can be shared between
// verifiers. Evidence without a sample projection gives an unknown outcome, not an abort.
ScriptedVerifier::Answer verify_samples() {
  return [](const Effect& /*effect*/, const Evidence& evidence) {
    auto verified = sample_verified(evidence);
    if (!verified) {
      return VerificationOutcome::unknown(
          contracts::OperationError{OperationErrorCode::ExecutionFailed, true});
    }
    return VerificationOutcome::verified(*std::move(verified));
  };
}

}  // namespace kova::engine::testing
