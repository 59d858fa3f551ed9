// The external file move: its draft, the check and submission on the scene
// host's worker, the user's decision, and the outcome, recorded in
// "external-operation.json" before the dispatch so that a move is never
// repeated after a restart.
#include <string>
#include <utility>
#include <variant>

#include "kova/base/utf8.h"
#include "kova/node_discovery/discovery.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/operation_file.h"
#include "kova/place_file_move/place.h"

namespace kova::place_file_move {
namespace {

using Kind = wire::NodeView::Kind;
using node_host::Answer;
using node_host::JobKind;
namespace act = session::action;
namespace c = contracts;

constexpr std::string_view kMoveName = "Перемещение файла";
constexpr std::string_view kRefusedLine = "Не переместил файл. Проверьте путь и доступ.";

// A field of the draft; its id is always 1 to 128 plain characters.
types::Field move_field(std::string id, std::string_view label, const std::string& value) {
  // The id is dereferenced without a check, which holds because of how ids are built:
  // "external.destination." is 21 characters and a UUID's usual text 36, 57 together and under the
  // limit of 128. A longer prefix must keep within it.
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

std::string FileMovePlace::move_source_field() const {
  // The draft's own id is part of the field id, so text sent for the field of an earlier draft
  // matches nothing in fill_draft and cannot land in the present one.
  return move_draft_ ? "external.source." + move_draft_->id.to_string() : std::string();
}

std::string FileMovePlace::move_destination_field() const {
  return move_draft_ ? "external.destination." + move_draft_->id.to_string() : std::string();
}

Answer FileMovePlace::open_file_move() {
  // The confirmation screen takes its two paths from move_draft_, so a new draft must not replace
  // it while a move is being checked, decided or confirmed.
  if (move_checking_ || move_deciding_ || move_pending_) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // The draft takes the one editor slot: the note screens' drafts go.
  node_.take_editor(*this);
  // A new id with each draft gives its fields new names, even when the same form is opened twice
  // in a row.
  move_draft_ = ExternalMoveDraft{.source = {}, .destination = {}, .id = c::Uuid::new_v4()};
  move_pending_.reset();
  move_draft_open_ = true;
  // A cancel asked for during an earlier move must not carry over, or apply_file_move_check would
  // cancel the new one as soon as its check came back.
  move_cancel_requested_ = false;
  show_file_move_draft("Укажу точное изменение перед перемещением.");
  return {};
}

void FileMovePlace::show_file_move_draft(std::string_view line) {
  // The earlier screen's offers are cleared before this screen's buttons are made; clearing
  // afterwards would take the new buttons' actions away too.
  node_.screen_offers().clear();
  wire::NodeView view{.kind = Kind::Object,
                      .name = std::string(kMoveName),
                      .body = types::Body{std::vector<types::Field>{
                          move_field(move_source_field(), "Откуда", move_draft_->source),
                          move_field(move_destination_field(), "Куда", move_draft_->destination)}},
                      .line = {.text = std::string(line), .mark = wire::Mark::None}};
  view.actions.push_back(
      node_.screen_offers().action(act::CheckFileMove{}, "Проверить", wire::Role::Primary));
  view.actions.push_back(
      node_.screen_offers().action(act::PickMoveSource{}, "Выбрать файл", wire::Role::Quiet));
  view.actions.push_back(node_.screen_offers().action(
      act::PickMoveDestination{}, "Выбрать папку назначения", wire::Role::Quiet));
  node_.present(std::move(view));
}

std::optional<node_host::FillRank> FileMovePlace::open_form() const noexcept {
  // The draft outlives its screen, so its presence alone is not enough: once the check has started
  // the form is closed and asks for no more text.
  if (!move_draft_open_ || !move_draft_) return std::nullopt;
  return node_host::FillRank::ExternalMove;
}

bool FileMovePlace::fill_draft(std::string_view field, const std::string& value) {
  // Text that arrives after the check has started is turned away, so the paths the confirmation
  // later shows stay the ones that were checked.
  if (!move_draft_open_ || !move_draft_) return false;
  if (field == move_source_field()) {
    move_draft_->source = value;
    return true;
  }
  if (field == move_destination_field()) {
    move_draft_->destination = value;
    return true;
  }
  return false;
}

Answer FileMovePlace::check_file_move() {
  // A button pressed after its draft has closed, or a second press while the check runs, is
  // answered as stale and starts no second job.
  if (!move_draft_open_ || !move_draft_ || move_checking_) {
    return std::unexpected(wire::Refusal::Stale);
  }
  if (!node_discovery::validate_absolute_path(move_draft_->source) ||
      !node_discovery::validate_absolute_path(move_draft_->destination)) {
    // Paths that fail here are reported by the form itself, which comes back with both values and
    // the refusal line. The request was therefore handled, and the answer is a success.
    show_file_move_refused();
    return {};
  }
  // Nothing has changed yet at this point, so on "busy" the draft stays open and the same button
  // can be pressed again.
  if (node_.pending_jobs() >= node_host::kMaxPendingJobs) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // The job gets its own copy of the paths, so the worker never reads the draft, which belongs to
  // the place.
  CheckFileMove check{.source = move_draft_->source, .destination = move_draft_->destination};
  if (auto started =
          node_.start_job(JobKind::FileMoveCheck, node_host::Worker::Host,
                          node_host::place_job(
                              [check = std::move(check)](node_host::PlaceWork&) {
                                return FileMoveChecked{.check = preview_file_organize(
                                                           check.source, check.destination)};
                              },
                              [this](FileMoveChecked checked) { apply_file_move_check(checked); }));
      !started) {
    return started;
  }
  // The state changes only once the job has started. Had this come first, a failed start would
  // leave the form closed and move_checking_ set with no result on its way to clear it.
  move_draft_open_ = false;
  move_checking_ = true;
  node_.screen_offers().clear();
  node_.present(line_view(Kind::Process, "Проверяю файл…", wire::Mark::Loading));
  return {};
}

void FileMovePlace::apply_file_move_check(const FileMoveChecked& result) {
  // A cancel asked for while the check ran takes effect here, before the operation is recorded or
  // submitted, so there is nothing to undo in the engine.
  if (move_cancel_requested_) {
    move_cancel_requested_ = false;
    move_checking_ = false;
    node_.screen_offers().clear();
    node_.present(line_view(Kind::Ack, "Отменил перемещение.", wire::Mark::None));
    return;
  }
  if (!result.check) {
    show_file_move_refused();
    return;
  }
  const FileMoveCheck& check = *result.check;
  // The move goes on only with a fingerprint and a free destination. If "/docs/a.txt" is the
  // destination and something is already there, the form comes back with the paths as typed, and
  // no operation is recorded.
  if (!check.fingerprint || check.destination_exists ||
      !node_discovery::validate_absolute_path(check.source) ||
      !node_discovery::validate_absolute_path(check.destination)) {
    show_file_move_refused();
    return;
  }
  const c::Uuid intent_id = c::Uuid::new_v4();
  // The same derivation as the header describes for the submission, made here already because the
  // record must name the operation before the job that creates it.
  const c::Uuid operation_id = file_move_operation_id(intent_id);
  const std::filesystem::path& data = node_.data_dir();
  // The record is written before the submission starts. In the other order, a stop between the two
  // could leave a dispatched move that the next start knows nothing about. Without a data folder,
  // or when the write fails, nothing is submitted.
  if (data.empty() || !node_host::write_operation_file(data / kOperationFileName, operation_id,
                                                       c::Uuid::new_v4())) {
    move_checking_ = false;
    show_file_move_unknown();
    return;
  }
  // From here "Проверить" looks up this operation from memory and needs no file. move_checking_
  // stays true through the submission, so a stop still finds a move under way.
  move_recorded_ = operation_id;
  SubmitFileMove submit{.check = check, .intent_id = intent_id};
  if (!node_.start_job(
          JobKind::FileOperation, node_host::Worker::Host,
          node_host::place_job(
              [submit = std::move(submit)](node_host::PlaceWork& work) {
                // This runs on the worker: the store comes from the job's work, and the submission
                // time is read when the job runs, not when it is queued.
                return FileMoveSubmitted{
                    .status = submit_file_move(work.store, submit.check, submit.intent_id,
                                               node_host::host_effects::canonical_host_now())};
              },
              [this](const FileMoveSubmitted& submitted) {
                // A job error is passed on as a null pointer, and a move the engine does not know
                // as a pointer to an empty optional. Both end on the "unknown" screen, since
                // neither tells whether the file was moved.
                apply_file_move_result(submitted.status ? &*submitted.status : nullptr, true);
              }))) {
    // The record already names an operation that was not submitted. The "unknown" screen fits this
    // too: its button asks for the status and does not submit again.
    move_checking_ = false;
    show_file_move_unknown();
  }
  // Otherwise the screen stays on "Проверяю файл…" until the submission answers.
}

void FileMovePlace::apply_file_move_result(
    const std::optional<c::OperationStatusProjection>* status, bool fresh) {
  // Both flags drop before the status is shown. show_file_move_status may carry out a waiting
  // cancel, which starts a decision and sets move_deciding_ again; clearing the flags afterwards
  // would lose that.
  move_checking_ = false;
  move_deciding_ = false;
  if (status == nullptr || !*status) {
    show_file_move_unknown();
    return;
  }
  show_file_move_status(**status, fresh);
}

// `fresh` is true for the answer to a submission or a decision, and false for a status read by
// show_external_moves. It decides whether a waiting move can be confirmed or only cancelled.
void FileMovePlace::show_file_move_status(const c::OperationStatusProjection& status, bool fresh) {
  node_.screen_offers().clear();
  move_recorded_ = status.operation_id();
  if (const auto* pending = std::get_if<c::PendingOperation>(&status.v)) {
    // Only an operation that awaits confirmation and carries one can be decided. Any other pending
    // state has no buttons to offer, so the kept confirmation is dropped and the outcome is shown
    // as unknown.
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
    // Stored before the cancel below is looked at, because cancel_file_move takes the ids to
    // cancel from move_pending_.
    move_pending_ = *pending->confirmation;
    // A stop during the submission could only set the flag, as there was no confirmation to cancel
    // yet. Now there is one, so it is cancelled at once and the question is never shown. The flag
    // is cleared first so that it acts once.
    if (move_cancel_requested_) {
      move_cancel_requested_ = false;
      (void)cancel_file_move();
      return;
    }
    // Both buttons carry the same confirmation and operation ids and differ only in `confirm`, so
    // the decision goes to the operation this screen shows, whatever the place holds later.
    const act::DecideFileMove confirm{.confirm = true,
                                      .confirmation_id = move_pending_->descriptor.confirmation_id,
                                      .operation_id = move_pending_->descriptor.operation_id};
    act::DecideFileMove cancel = confirm;
    cancel.confirm = false;
    wire::NodeView view{.kind = fresh ? Kind::Decision : Kind::Object,
                        .name = std::string(kMoveName)};
    // Confirming is offered only for a fresh answer, where the draft still holds the two paths to
    // show. After a restart the record gives an operation id but no paths, so the user could not
    // see what they confirm; cancelling is still possible.
    if (fresh) {
      const std::string before = move_draft_ ? move_draft_->source : std::string();
      const std::string after = move_draft_ ? move_draft_->destination : std::string();
      view.line = {.text = "Перемещу только этот файл после подтверждения.",
                   .mark = wire::Mark::None};
      view.body = types::Body{types::Change{.before = before, .after = after, .note = {}}};
      view.actions.push_back(
          node_.screen_offers().action(confirm, "Переместить", wire::Role::Primary));
      view.actions.push_back(node_.screen_offers().action(cancel, "Отменить", wire::Role::Quiet));
    } else {
      view.line = {.text = "Перемещение ждёт решения. Можно отменить; заново не запускаю.",
                   .mark = wire::Mark::None};
      view.actions.push_back(node_.screen_offers().action(cancel, "Отменить", wire::Role::Primary));
    }
    node_.present(std::move(view));
    return;
  }
  // The operation is over, so there is no confirmation left to decide. Keeping the old one would
  // make open_file_move answer "busy" and stop try to cancel a finished move.
  move_pending_.reset();
  const c::Receipt& receipt = std::get<c::TerminalOperation>(status.v).receipt;
  switch (receipt.outcome) {
    case c::ReceiptOutcome::Succeeded:
      node_.present(line_view(Kind::Ack, "Переместил файл.", wire::Mark::Done));
      return;
    case c::ReceiptOutcome::Failed: {
      // A failure may come without an error. `code` is then empty, equals neither code below, and
      // the general refusal line is shown.
      const auto code = receipt.error ? std::optional(receipt.error->code) : std::nullopt;
      if (code == c::OperationErrorCode::PolicyDenied) {
        node_.present(line_view(Kind::Ack, "Нет доступа к файлу. Проверьте разрешения и путь.",
                                wire::Mark::Access));
      } else if (code == c::OperationErrorCode::ConfirmationCancelled) {
        node_.present(line_view(Kind::Ack, "Отменил перемещение.", wire::Mark::None));
      } else {
        node_.present(line_view(Kind::Ack, kRefusedLine, wire::Mark::Failed));
      }
      return;
    }
    case c::ReceiptOutcome::Unknown:
      // An unknown outcome leaves the switch for the same screen as a lost answer; it is reported
      // neither as done nor as failed.
      break;
  }
  show_file_move_unknown();
}

Answer FileMovePlace::decide_file_move(const act::DecideFileMove& decision) {
  // The intent is built as a value and copied into the job, so it depends neither on the button's
  // action nor on move_pending_, which is reset as soon as the job starts.
  const c::ConfirmationIntent intent =
      decision.confirm
          ? c::ConfirmationIntent{c::ConfirmIntent{.confirmation_id = decision.confirmation_id,
                                                   .operation_id = decision.operation_id}}
          : c::ConfirmationIntent{c::CancelIntent{.confirmation_id = decision.confirmation_id,
                                                  .operation_id = decision.operation_id}};
  // The confirmed move is carried out by this job: on the scene host's
  // worker, as the check and the submission were.
  if (auto started = node_.start_job(JobKind::FileOperation, node_host::Worker::Host,
                                     node_host::place_job(
                                         [intent](node_host::PlaceWork& work) {
                                           return node_host::decide_operation(work.store, intent);
                                         },
                                         [this](const node_host::OperationDecided& decided) {
                                           // The decision's answer takes the same path as a
                                           // submission's, so a confirmed move ends in its
                                           // receipt's line and a cancelled one in the line for
                                           // ConfirmationCancelled.
                                           apply_file_move_result(&decided.status, true);
                                         }));
      !started) {
    // The confirmation is untouched when the job does not start: move_pending_ still holds it, and
    // it can be decided later.
    return std::unexpected(wire::Refusal::Busy);
  }
  // With the decision handed over, move_pending_ gives way to move_deciding_. A stop pressed now
  // gets the "already handed over" line and does not send a second decision.
  move_pending_.reset();
  move_deciding_ = true;
  node_.screen_offers().clear();
  node_.present(line_view(Kind::Process, decision.confirm ? "Перемещаю…" : "Отменяю перемещение…",
                          wire::Mark::Loading));
  return {};
}

// The states are tried from the furthest along to the earliest: a waiting confirmation, a running
// check or submission, a decision under way, an open form. A confirmation comes first because it
// is the one that needs a decision sent to the engine.
bool FileMovePlace::cancel_file_move() {
  if (move_pending_) {
    // A copy, because decide_file_move resets move_pending_ while its own argument is still in
    // use.
    const auto pending = *move_pending_;
    if (!decide_file_move(act::DecideFileMove{.confirm = false,
                                              .confirmation_id = pending.descriptor.confirmation_id,
                                              .operation_id = pending.descriptor.operation_id})) {
      move_pending_ = pending;
    }
    return true;
  }
  if (move_checking_) {
    // A running job is not interrupted. The flag is picked up by apply_file_move_check when the
    // check ends, or by show_file_move_status when the submission comes back awaiting
    // confirmation.
    move_cancel_requested_ = true;
    return true;
  }
  // The decision is already with the worker and cannot be taken back, so only the line on the
  // screen changes; the job's answer will replace it.
  if (move_deciding_) {
    node_.present(line_view(Kind::Ack, "Действие уже передано системе. Проверяю исход.",
                            wire::Mark::Unknown));
    return true;
  }
  if (move_draft_open_) {
    move_draft_open_ = false;
    node_.screen_offers().clear();
    node_.present(line_view(Kind::Ack, "Отменил перемещение.", wire::Mark::None));
    return true;
  }
  return false;
}

Answer FileMovePlace::show_external_moves() {
  // The file is read only when this run knows of no operation, as after a restart. Once an id is
  // held in memory, the file is not consulted again.
  if (!move_recorded_) {
    const std::filesystem::path& data = node_.data_dir();
    if (!data.empty()) move_recorded_ = node_host::read_operation_file(data / kOperationFileName);
  }
  if (!move_recorded_) {
    node_.screen_offers().clear();
    node_.present(line_view(Kind::Ack, "Нет перемещений для проверки.", wire::Mark::None));
    return {};
  }
  // The job only reads the status of a known operation and submits nothing, so it can be asked for
  // any number of times without moving a file twice.
  if (!node_.submit_domain_job(JobKind::FileOperation,
                               node_host::reader_job(
                                   [operation = *move_recorded_](node_host::ReaderWork& work) {
                                     return node_host::operation_status(work.store, operation);
                                   },
                                   [this](const node_host::OperationStatusRead& status) {
                                     // Only a read: a check or a decision under way goes on.
                                     if (!status) {
                                       // A failed read touches neither the flags nor
                                       // move_pending_, so a confirmation that was waiting can
                                       // still be cancelled with stop.
                                       show_file_move_unknown();
                                     } else {
                                       show_file_move_status(*status, false);
                                     }
                                   }))) {
    show_file_move_unknown();
  }
  return {};
}

void FileMovePlace::show_file_move_unknown() {
  node_.screen_offers().clear();
  wire::NodeView view = line_view(Kind::Ack, "Не знаю, перемещён ли файл. Сам повторять не буду.",
                                  wire::Mark::Unknown);
  // The button leads to show_external_moves, which asks for the status again. There is
  // deliberately no button that starts the move anew from here, since the file may already have
  // been moved.
  view.actions.push_back(
      node_.screen_offers().action(act::CheckRecordedMove{}, "Проверить", wire::Role::Primary));
  node_.present(std::move(view));
}

void FileMovePlace::show_file_move_refused() {
  move_checking_ = false;
  // The form is rebuilt from the draft's values and id, so without a draft there is nothing to
  // show or correct.
  if (!move_draft_) {
    show_file_move_unknown();
    return;
  }
  // The form must be open again before it is shown, or fill_draft would turn away the corrected
  // path and check_file_move would answer "stale". The draft keeps its id, so its fields keep
  // their names.
  move_draft_open_ = true;
  node_.screen_offers().clear();
  wire::NodeView view{.kind = Kind::Object,
                      .name = std::string(kMoveName),
                      .body = types::Body{std::vector<types::Field>{
                          move_field(move_source_field(), "Откуда", move_draft_->source),
                          move_field(move_destination_field(), "Куда", move_draft_->destination)}},
                      .line = {.text = std::string(kRefusedLine), .mark = wire::Mark::Failed}};
  view.actions.push_back(
      node_.screen_offers().action(act::CheckFileMove{}, "Проверить", wire::Role::Primary));
  node_.present(std::move(view));
}

}  // namespace kova::place_file_move

namespace kova::place_file_move {
namespace {

const node_host::PlaceModule kFileMoveModule{.name = kPlaceName,
                                             .make = node_host::make_place<FileMovePlace>,
                                             .stop_turn = 8,
                                             .poll_turn = 1};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kFileMoveModule;
}

// What is listed here has to match the branches of act, request and open: each of them treats
// whatever it does not test for as its last case.
node_host::PlaceRoutes FileMovePlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.take_request<wire::Request::FileMove>();
  routes.take_request<wire::Request::CheckExternal>();
  routes.palette = {session::PaletteKind::MoveFile, session::PaletteKind::CheckMoves};
  routes.take_understood<intake::Understood::MoveFile>();
  routes.take_action<act::CheckFileMove>();
  routes.take_action<act::PickMoveSource>();
  routes.take_action<act::PickMoveDestination>();
  routes.take_action<act::DecideFileMove>();
  routes.take_action<act::CheckRecordedMove>();
  return routes;
}

Answer FileMovePlace::request(const wire::Request& request) {
  // Every request but CheckExternal opens a draft, so a request type added to the routes needs its
  // own branch here.
  if (std::holds_alternative<wire::Request::CheckExternal>(request.v)) return show_external_moves();
  return open_file_move();
}

Answer FileMovePlace::open(const session::PaletteEntry& entry) {
  if (entry.kind == session::PaletteKind::CheckMoves) return show_external_moves();
  return open_file_move();
}

Answer FileMovePlace::understood(std::string_view, const intake::Understood&) {
  // Neither the text nor the parsed phrase is used: the draft opens empty, and the user fills in
  // the paths.
  return open_file_move();
}

Answer FileMovePlace::act(const session::SessionAction& action) {
  if (std::holds_alternative<act::CheckFileMove>(action)) return check_file_move();
  if (const auto* decision = std::get_if<act::DecideFileMove>(&action)) {
    return decide_file_move(*decision);
  }
  if (std::holds_alternative<act::CheckRecordedMove>(action)) return show_external_moves();
  // Whatever is left is taken as a pick: the source for PickMoveSource, the destination for
  // anything else. A new action routed here without a branch above would open the folder chooser.
  return pick_move_path(std::holds_alternative<act::PickMoveSource>(action));
}

bool FileMovePlace::stop() {
  // An open chooser is ended before anything else of the move: the form
  // that opened it comes back with its line.
  if (selection_->kill_child_and_reap()) return true;
  return cancel_file_move();
}

void FileMovePlace::poll() {
  selection_->reap_child_if_exited();
}

std::optional<std::chrono::steady_clock::time_point> FileMovePlace::next_poll_due() const {
  return selection_->next_poll_due();
}

bool FileMovePlace::working() const noexcept {
  // Only an open chooser counts as work here; a check, submission or decision under way does not.
  return selection_->open();
}

Answer FileMovePlace::pick_move_path(bool source) {
  namespace chooser = node_host::chooser;
  // One chooser at a time: the selection is shared with another form, so it may be open even when
  // this draft did not open it.
  if (!move_draft_open_ || !move_draft_ || selection_->open()) {
    return std::unexpected(wire::Refusal::Stale);
  }
  switch (selection_->start(
      source ? chooser::Pick::File : chooser::Pick::Folder,
      source ? "Выбрать файл" : "Выбрать папку назначения",
      [this, source](const chooser::Outcome& outcome) { on_move_path_picked(source, outcome); })) {
    case chooser::Start::Open:
      return {};
    // The selection can still report itself taken after the test above, and the answer is the same
    // as there.
    case chooser::Start::Busy:
      return std::unexpected(wire::Refusal::Stale);
    case chooser::Start::Unavailable:
      return std::unexpected(wire::Refusal::Closed);
    case chooser::Start::Failed:
      break;
  }
  // A chooser that could not be started ends like one that failed while open: the form is shown
  // again with the line for that ending.
  on_move_path_picked(source, chooser::Failed{});
  return {};
}

void FileMovePlace::on_move_path_picked(bool source, const node_host::chooser::Outcome& outcome) {
  // The draft went meanwhile (checked, or another opened): nothing to fill.
  if (!move_draft_open_ || !move_draft_) return;
  if (const auto* chosen = std::get_if<node_host::chooser::Chosen>(&outcome)) {
    if (source) {
      move_draft_->source = chosen->path;
    } else {
      std::filesystem::path destination(chosen->path);
      // The user picks a folder, but the move needs a full file path, so the source's name is
      // added: source "/home/u/a.txt" and folder "/home/u/docs" give "/home/u/docs/a.txt". With no
      // source yet, or one ending in "/", the name is empty and the folder is left as picked.
      const std::filesystem::path name = std::filesystem::path(move_draft_->source).filename();
      if (!name.empty() && name != "." && name != "..") destination /= name;
      // A path's bytes need not be valid UTF-8, while this value is shown as a field's text, so it
      // is made valid first.
      move_draft_->destination = base::utf8::to_valid(destination.native());
    }
  }
  // The form is shown again after every ending, chosen or not; when nothing was chosen the draft's
  // paths stay as they were.
  show_file_move_draft(node_host::chooser::ending_line(outcome));
}

void FileMovePlace::opened() {
  // How the last external file move ended.
  const std::filesystem::path& data = node_.data_dir();
  if (data.empty()) return;
  std::error_code error;
  // The file is looked for first because show_external_moves would otherwise greet a user who
  // never moved a file with "Нет перемещений для проверки." The error_code form does not throw on
  // a file system error; such an error counts as no record.
  if (std::filesystem::exists(data / kOperationFileName, error)) (void)show_external_moves();
}

}  // namespace kova::place_file_move
