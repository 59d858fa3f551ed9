// The external file move: its draft, the check and submission on the scene
// host's worker, the user's decision, and the outcome, recorded in
// "external-operation.json" before the dispatch so that a move is never
// repeated after a restart.
#include <string>
#include <utility>
#include <variant>

#include "kova/base/unicode.h"
#include "kova/core/text.h"
#include "kova/node_host/file_move.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/local_jobs.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"
#include "operation_file.h"

namespace kova::node_host {
namespace {

using Kind = wire::NodeView::Kind;
namespace act = session::action;
namespace c = contracts;

constexpr std::string_view kMoveName = "Перемещение файла";
// Joined to the host's data directory both when apply_file_move_check writes the operation id and
// when show_external_moves reads it back.
constexpr std::string_view kOperationFileName = "external-operation.json";
constexpr std::string_view kRefusedLine = "Не переместил файл. Проверьте путь и доступ.";
constexpr std::size_t kMaxMovePathChars = 1024;

// A path the move accepts: not empty, no white space around it, at most
// 1024 characters, no control character, absolute and without "..".
bool absolute_move_path(std::string_view path) {
  if (path.empty() || !base::unicode::is_trimmed(path) || !path.starts_with('/') ||
      core::char_count(path) > kMaxMovePathChars || base::unicode::contains_control(path)) {
    return false;
  }
  std::size_t start = 0;
  // Compares whole segments: "/a/../b" yields "", "a" and then "..", which is refused, while
  // "/a..b" passes. The last segment has no slash after it, so end becomes the path's size and
  // start moves one past it, ending the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// A field of the draft; its id is always 1 to 128 plain characters.
types::Field move_field(std::string id, std::string_view label, const std::string& value) {
  // The dereference relies on a valid id. The field name functions return an empty string without
  // a draft, so move_draft_ must be set before a form is built.
  return types::Field{.id = *types::FieldId::try_from(std::move(id)),
                      .label = std::string(label),
                      .value = value,
                      .placeholder = {},
                      .secret = false,
                      .multiline = false};
}

wire::NodeView line_view(Kind kind, std::string_view text, wire::Mark mark) {
  return wire::NodeView{.kind = kind, .line = {.text = std::string(text), .mark = mark}};
}

}  // namespace

// The draft's id is part of the field id, so a fill meant for an earlier draft matches no field of
// the current one.
std::string LegacyNode::move_source_field() const {
  return move_draft_ ? "external.source." + move_draft_->id.to_string() : std::string();
}

std::string LegacyNode::move_destination_field() const {
  return move_draft_ ? "external.destination." + move_draft_->id.to_string() : std::string();
}

// Starts a new draft with empty paths, unless a check, a decision or an open confirmation still
// belongs to the previous move.
Answer LegacyNode::open_file_move() {
  if (move_checking_ || move_deciding_ || move_pending_) {
    return std::unexpected(wire::Refusal::Busy);
  }
  move_draft_ = MoveDraft{.source = {}, .destination = {}, .id = c::Uuid::new_v4()};
  move_pending_.reset();
  move_draft_open_ = true;
  // A cancel request left from an earlier move would otherwise end this one when its check
  // answers.
  move_cancel_requested_ = false;
  show_file_move_draft("Укажу точное изменение перед перемещением.");
  return {};
}

void LegacyNode::show_file_move_draft(std::string_view line) {
  // Must come before the offers_.action calls below, which register this screen's buttons.
  offers_.clear();
  wire::NodeView view{.kind = Kind::Object,
                      .name = std::string(kMoveName),
                      .body = types::Body{std::vector<types::Field>{
                          move_field(move_source_field(), "Откуда", move_draft_->source),
                          move_field(move_destination_field(), "Куда", move_draft_->destination)}},
                      .line = {.text = std::string(line), .mark = wire::Mark::None}};
  view.actions.push_back(offers_.action(act::CheckFileMove{}, "Проверить", wire::Role::Primary));
  view.actions.push_back(offers_.action(act::PickMoveSource{}, "Выбрать файл", wire::Role::Quiet));
  view.actions.push_back(
      offers_.action(act::PickMoveDestination{}, "Выбрать папку назначения", wire::Role::Quiet));
  present(std::move(view));
}

// Stores the text as it comes; the paths are judged in check_file_move. False means that the fill
// belongs to no field of an open draft.
bool LegacyNode::fill_file_move(const wire::Request::Fill& fill) {
  if (!move_draft_open_ || !move_draft_) return false;
  if (fill.field.value() == move_source_field()) {
    move_draft_->source = fill.value;
    return true;
  }
  if (fill.field.value() == move_destination_field()) {
    move_draft_->destination = fill.value;
    return true;
  }
  return false;
}

Answer LegacyNode::check_file_move() {
  if (!move_draft_open_ || !move_draft_ || move_checking_) {
    return std::unexpected(wire::Refusal::Stale);
  }
  // A bad path is answered by showing the form again with the refusal line, so the request itself
  // counts as handled and no job is started.
  if (!absolute_move_path(move_draft_->source) || !absolute_move_path(move_draft_->destination)) {
    show_file_move_refused();
    return {};
  }
  if (pending_.size() >= kMaxPendingJobs) return std::unexpected(wire::Refusal::Busy);
  const scene_jobs::CheckFileMove check{.source = move_draft_->source,
                                        .destination = move_draft_->destination};
  // start_job calls the builder before it returns, so the reference to the local check is still
  // valid; the job gets its own copy.
  if (auto started =
          start_job(JobKind::FileMoveCheck,
                    [&check](const JobKey& key) { return SceneJob{.key = key, .v = check}; });
      !started) {
    return started;
  }
  // Changed after the job is accepted, so a Busy refusal leaves the draft editable. Closing it
  // stops fills from altering the paths during the check; move_draft_ itself stays for the later
  // screens.
  move_draft_open_ = false;
  move_checking_ = true;
  offers_.clear();
  present(line_view(Kind::Process, "Проверяю файл…", wire::Mark::Loading));
  return {};
}

// Second step of the move: turns the worker's check into a recorded and submitted operation, or
// brings the form back.
void LegacyNode::apply_file_move_check(const job_results::FileMoveChecked& result) {
  // A cancel that came during the check ends the move here, before an operation id is recorded or
  // anything is submitted.
  if (move_cancel_requested_) {
    move_cancel_requested_ = false;
    move_checking_ = false;
    offers_.clear();
    present(line_view(Kind::Ack, "Отменил перемещение.", wire::Mark::None));
    return;
  }
  const FileMoveCheck& check = result.check;
  // The submission carries the paths from the check result, not those of the draft, so they pass
  // the same path test again. A missing fingerprint or an existing destination also returns the
  // user to the form.
  if (!check.fingerprint || check.destination_exists || !absolute_move_path(check.source) ||
      !absolute_move_path(check.destination)) {
    show_file_move_refused();
    return;
  }
  const c::Uuid intent_id = c::Uuid::new_v4();
  // Derived from the intent id, so the operation's id is known, and can be written down, before
  // the worker has seen the submission.
  const c::Uuid operation_id = file_move_operation_id(intent_id);
  const std::filesystem::path& data = host_.data_dir();
  // The write has to succeed before the dispatch: a move sent without its record could not be
  // found after a restart. With no data directory or a failed write, nothing is submitted.
  if (data.empty() ||
      !write_operation_file(data / kOperationFileName, operation_id, c::Uuid::new_v4())) {
    move_checking_ = false;
    show_file_move_unknown();
    return;
  }
  move_recorded_ = operation_id;
  const scene_jobs::SubmitFileMove submit{.check = check, .intent_id = intent_id};
  // If the dispatch is refused, the id stays recorded and show_external_moves can still ask about
  // it. If it is accepted, move_checking_ stays true, so a cancel in the meantime is remembered
  // and carried out once the confirmation arrives.
  if (!start_job(JobKind::FileOperation,
                 [&submit](const JobKey& key) { return SceneJob{.key = key, .v = submit}; })) {
    move_checking_ = false;
    show_file_move_unknown();
  }
  // Otherwise the screen stays on "Проверяю файл…" until the submission answers.
}

// Clears both progress flags, whichever step the answer ends. A null pointer and an empty optional
// both mean that no status was obtained, which is shown as an unknown outcome and not as a
// failure.
void LegacyNode::apply_file_move_result(const std::optional<c::OperationStatusProjection>* status,
                                        bool fresh) {
  move_checking_ = false;
  move_deciding_ = false;
  if (status == nullptr || !*status) {
    show_file_move_unknown();
    return;
  }
  show_file_move_status(**status, fresh);
}

void LegacyNode::show_file_move_status(const c::OperationStatusProjection& status, bool fresh) {
  offers_.clear();
  // Follows the operation that answered, so a later check asks about this one.
  move_recorded_ = status.operation_id();
  if (const auto* pending = std::get_if<c::PendingOperation>(&status.v)) {
    // A pending operation gets a decision screen just when it awaits a confirmation, carries one,
    // and that confirmation is itself still awaiting. Other pending states are shown as unknown.
    if (pending->state != c::OperationState::AwaitingConfirmation || !pending->confirmation) {
      move_pending_.reset();
      show_file_move_unknown();
      return;
    }
    if (pending->confirmation->status != c::ConfirmationStatus::Awaiting) {
      move_pending_.reset();
      show_file_move_unknown();
      return;
    }
    // Stored before the cancel test, because cancel_file_move takes the ids for its decision from
    // move_pending_.
    move_pending_ = *pending->confirmation;
    if (move_cancel_requested_) {
      move_cancel_requested_ = false;
      (void)cancel_file_move();
      return;
    }
    // Both buttons carry the ids of this very confirmation; the cancel action is a copy that
    // differs in the confirm flag.
    const act::DecideFileMove confirm{.confirm = true,
                                      .confirmation_id = move_pending_->descriptor.confirmation_id,
                                      .operation_id = move_pending_->descriptor.operation_id};
    act::DecideFileMove cancel = confirm;
    cancel.confirm = false;
    wire::NodeView view{.kind = fresh ? Kind::Decision : Kind::Object,
                        .name = std::string(kMoveName)};
    // A fresh status offers both choices and shows the change. One reached through
    // show_external_moves offers cancelling alone, so that screen cannot start the move.
    if (fresh) {
      // The paths shown come from the draft, not from the status, and are empty when no draft
      // exists.
      const std::string before = move_draft_ ? move_draft_->source : std::string();
      const std::string after = move_draft_ ? move_draft_->destination : std::string();
      view.line = {.text = "Перемещу только этот файл после подтверждения.",
                   .mark = wire::Mark::None};
      view.body = types::Body{types::Change{.before = before, .after = after, .note = {}}};
      view.actions.push_back(offers_.action(confirm, "Переместить", wire::Role::Primary));
      view.actions.push_back(offers_.action(cancel, "Отменить", wire::Role::Quiet));
    } else {
      view.line = {.text = "Перемещение ждёт решения. Можно отменить; заново не запускаю.",
                   .mark = wire::Mark::None};
      view.actions.push_back(offers_.action(cancel, "Отменить", wire::Role::Primary));
    }
    present(std::move(view));
    return;
  }
  move_pending_.reset();
  // std::get throws if the status holds another alternative, so a new kind of status needs its own
  // branch above.
  const c::Receipt& receipt = std::get<c::TerminalOperation>(status.v).receipt;
  switch (receipt.outcome) {
    case c::ReceiptOutcome::Succeeded:
      present(line_view(Kind::Ack, "Переместил файл.", wire::Mark::Done));
      return;
    case c::ReceiptOutcome::Failed: {
      // A failure without an error gives an empty optional, which equals neither code below and so
      // ends in the general refusal line.
      const auto code = receipt.error ? std::optional(receipt.error->code) : std::nullopt;
      if (code == c::OperationErrorCode::PolicyDenied) {
        present(line_view(Kind::Ack, "Нет доступа к файлу. Проверьте разрешения и путь.",
                          wire::Mark::Access));
      } else if (code == c::OperationErrorCode::ConfirmationCancelled) {
        present(line_view(Kind::Ack, "Отменил перемещение.", wire::Mark::None));
      } else {
        present(line_view(Kind::Ack, kRefusedLine, wire::Mark::Failed));
      }
      return;
    }
    // Leaves the switch for the shared unknown screen below, which offers a check and no retry.
    case c::ReceiptOutcome::Unknown:
      break;
  }
  show_file_move_unknown();
}

// Hands the user's choice to the domain worker, with the ids taken from the action. Whatever
// reason the job is refused for, the caller gets Busy.
Answer LegacyNode::decide_file_move(const act::DecideFileMove& decision) {
  const c::ConfirmationIntent intent =
      decision.confirm
          ? c::ConfirmationIntent{c::ConfirmIntent{.confirmation_id = decision.confirmation_id,
                                                   .operation_id = decision.operation_id}}
          : c::ConfirmationIntent{c::CancelIntent{.confirmation_id = decision.confirmation_id,
                                                  .operation_id = decision.operation_id}};
  if (auto started = submit_domain_job(JobKind::FileOperation, local_jobs::HostDecision{intent},
                                       continuations::FileMoveStatus{.fresh = true});
      !started) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // Reached once the decision is accepted; after a refusal the confirmation stays in place and can
  // be decided again.
  move_pending_.reset();
  move_deciding_ = true;
  offers_.clear();
  present(line_view(Kind::Process, decision.confirm ? "Перемещаю…" : "Отменяю перемещение…",
                    wire::Mark::Loading));
  return {};
}

// Picks the way to cancel by how far the move has come: a waiting confirmation first, then a
// running check or submission, a decision already sent, and last an open draft. False means there
// was nothing to cancel.
bool LegacyNode::cancel_file_move() {
  if (move_pending_) {
    const auto pending = *move_pending_;
    if (!decide_file_move(act::DecideFileMove{.confirm = false,
                                              .confirmation_id = pending.descriptor.confirmation_id,
                                              .operation_id = pending.descriptor.operation_id})) {
      move_pending_ = pending;
    }
    return true;
  }
  if (move_checking_) {
    // The running job is not interrupted. The flag is read by apply_file_move_check or, if the
    // submission is already out, by show_file_move_status.
    move_cancel_requested_ = true;
    return true;
  }
  // A decision already sent is not withdrawn; the line says so, and move_deciding_ stays set until
  // the result comes.
  if (move_deciding_) {
    present(line_view(Kind::Ack, "Действие уже передано системе. Проверяю исход.",
                      wire::Mark::Unknown));
    return true;
  }
  if (move_draft_open_) {
    // Closing is enough: later fills return false and a check is refused as Stale.
    move_draft_open_ = false;
    offers_.clear();
    present(line_view(Kind::Ack, "Отменил перемещение.", wire::Mark::None));
    return true;
  }
  return false;
}

// Asks for the status of the recorded move and never submits it again. The screen changes when the
// answer comes, or at once if there is no record or the request is refused.
Answer LegacyNode::show_external_moves() {
  // The file is read when memory holds no id, as after a restart.
  if (!move_recorded_) {
    const std::filesystem::path& data = host_.data_dir();
    if (!data.empty()) move_recorded_ = read_operation_file(data / kOperationFileName);
  }
  if (!move_recorded_) {
    offers_.clear();
    present(line_view(Kind::Ack, "Нет перемещений для проверки.", wire::Mark::None));
    return {};
  }
  if (!submit_domain_job(JobKind::FileOperation, local_jobs::OperationStatus{*move_recorded_},
                         continuations::FileMoveStatus{.fresh = false})) {
    show_file_move_unknown();
  }
  return {};
}

void LegacyNode::show_file_move_unknown() {
  offers_.clear();
  wire::NodeView view = line_view(Kind::Ack, "Не знаю, перемещён ли файл. Сам повторять не буду.",
                                  wire::Mark::Unknown);
  view.actions.push_back(
      offers_.action(act::CheckRecordedMove{}, "Проверить", wire::Role::Primary));
  present(std::move(view));
}

// Reopens the draft with the paths kept, so the user can correct them and check again. Clearing
// move_checking_ matters after a worker's check, since check_file_move would otherwise answer
// Stale.
void LegacyNode::show_file_move_refused() {
  move_checking_ = false;
  if (!move_draft_) {
    show_file_move_unknown();
    return;
  }
  move_draft_open_ = true;
  offers_.clear();
  wire::NodeView view{.kind = Kind::Object,
                      .name = std::string(kMoveName),
                      .body = types::Body{std::vector<types::Field>{
                          move_field(move_source_field(), "Откуда", move_draft_->source),
                          move_field(move_destination_field(), "Куда", move_draft_->destination)}},
                      .line = {.text = std::string(kRefusedLine), .mark = wire::Mark::Failed}};
  view.actions.push_back(offers_.action(act::CheckFileMove{}, "Проверить", wire::Role::Primary));
  present(std::move(view));
}

}  // namespace kova::node_host
