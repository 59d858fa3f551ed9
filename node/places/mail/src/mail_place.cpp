// The mail screens' handlers: each step of the mail lane that needs the
// mailbox runs as a job on "kova-scene-host" against the node's mail
// sessions, and its outcome is folded back into the lane, which names the
// next step or the screen to show.
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/integrations/mail_reader.h"
#include "kova/local_domains/runtime.h"
#include "kova/mail/composer.h"
#include "kova/node_host/create_task.h"
#include "kova/people_storage/people.h"
#include "kova/place_mail/mail_actions.h"
#include "kova/place_mail/place.h"
#include "kova/session/desk_actions.h"
#include "kova/session/mail_draft_screens.h"
#include "kova/session/task_intake.h"
#include "kova/types/origin.h"

namespace kova::place_mail {
namespace {

using node_host::Answer;
namespace lane = mail::lane;
namespace ma = session::mail_action;
namespace ms = node_host::mail;

// "Читаю почту".
constexpr auto kMailRead = static_cast<node_host::JobKind>(0);
// "Читаю почту": a letter studied.
constexpr auto kLetterJob = static_cast<node_host::JobKind>(6);

// A namespace-scope constant, because module() hands out a reference to it that must stay valid
// after the call returns.
const node_host::PlaceModule kMailModule{.name = kPlaceName,
                                         .make = node_host::make_place<MailPlace>};

// The sessions' request for a step of the lane that reads; none for a
// screen.
std::optional<ms::MailRequest> mail_request_of(const lane::MailStep& step) {
  // Three of the reading steps share one request, told apart by what is filled in: no folder and
  // no message asks for the folder list, a folder alone asks for its letters, and a folder with a
  // message asks for that one letter. A step that fills the wrong pair gets a different kind of
  // reading back, so keep these branches in line with mail_event_of.
  return std::visit(
      base::Overloaded{
          [](const lane::Connect& connect) -> std::optional<ms::MailRequest> {
            return ms::mail_requests::Connect{.server = connect.server, .address = connect.address};
          },
          [](const lane::ListFolders& list) -> std::optional<ms::MailRequest> {
            return ms::mail_requests::ReadFolder{.secret = list.password,
                                                 .folder = std::nullopt,
                                                 .session_id = list.connection,
                                                 .message = std::nullopt};
          },
          [](const lane::ListLetters& list) -> std::optional<ms::MailRequest> {
            return ms::mail_requests::ReadFolder{.secret = list.password,
                                                 .folder = list.folder,
                                                 .session_id = list.connection,
                                                 .message = std::nullopt};
          },
          [](const lane::FetchLetter& fetch) -> std::optional<ms::MailRequest> {
            // A UID names a letter only together with the UIDVALIDITY of its folder, so both are
            // sent. The stamp is the one mail_event_of took from the listing. After a server
            // renumbers a folder, the old pair no longer matches, where the bare number could
            // point at another letter.
            return ms::mail_requests::ReadFolder{
                .secret = fetch.password,
                .folder = fetch.folder,
                .session_id = fetch.connection,
                .message = integrations::mail::MessageUid{.uid_validity = fetch.row.folder_stamp,
                                                          .uid = fetch.uid}};
          },
          [](const lane::Revoke& revoke) -> std::optional<ms::MailRequest> {
            return ms::mail_requests::Disconnect{.session_id = revoke.connection};
          },
          [](const lane::Screen&) -> std::optional<ms::MailRequest> { return std::nullopt; },
      },
      step.v);
}

// A failure as the lane takes it: a refusal (code 0) is access refused or
// expired, unless it answers a connect to a server name the reader does not
// take; a refused login, a server that leads into a private network and a
// letter too large to read are said as such;
// every other failure is a mailbox that did not answer.
lane::Failed mail_failure_of(const lane::MailStep& request, std::uint8_t code) {
  namespace im = integrations::mail;
  // The code comes either from a failed session result or from a failure inside a reading, cast to
  // the same small integer, so these checks serve both. The three causes tested by name come
  // before the generic refusal and the fallback at the end, which name no such cause.
  if (code == static_cast<std::uint8_t>(im::MailFailure::Rejected)) {
    return lane::Failed{.transient = false, .cause = lane::FailCause::PasswordRefused};
  }
  if (code == static_cast<std::uint8_t>(im::MailFailure::AddressNotAllowed)) {
    return lane::Failed{.transient = false, .cause = lane::FailCause::AddressNotAllowed};
  }
  // Marked transient like a mailbox that did not answer, but with a cause of its own, so the lane
  // can tell an oversized letter from a silent server.
  if (code == static_cast<std::uint8_t>(im::MailFailure::TooLarge)) {
    return lane::Failed{.transient = true, .cause = lane::FailCause::TooLarge};
  }
  if (code == ms::kRefused) {
    const auto* connect = std::get_if<lane::Connect>(&request.v);
    // The server is checked again here because the refusal code alone does not say why. A value
    // returned by validate_source means the name itself was turned down. A refusal of a step that
    // is not a connect, or of a connect whose name passes the check, falls through to the plain
    // lasting failure below.
    if (connect != nullptr && im::validate_source(connect->server, connect->address)) {
      return lane::Failed{.transient = false, .cause = lane::FailCause::ServerRefused};
    }
    return lane::Failed{.transient = false};
  }
  return lane::Failed{.transient = true};
}

// What the sessions answered, as the lane takes it.
lane::MailEvent mail_event_of(const lane::MailStep& request, const ms::MailResult& result) {
  namespace im = integrations::mail;
  // Two nested visits: the outer one takes the kind of session result, the inner one takes what a
  // reading held. The original request is needed only for failures, where the same code means
  // different things for a connect and for a read.
  return std::visit(
      base::Overloaded{
          [](const ms::mail_results::Connected& connected) {
            return lane::MailEvent{lane::Connected{connected.session_id}};
          },
          [](const ms::mail_results::Disconnected&) { return lane::MailEvent{lane::Revoked{}}; },
          [&](const ms::mail_results::Failed& failed) {
            return lane::MailEvent{mail_failure_of(request, failed.code)};
          },
          [&](const ms::mail_results::Reading& reading) {
            return std::visit(
                base::Overloaded{
                    [](const im::Folders& folders) {
                      // The two lists run in parallel: labels[i] is the readable form of names[i].
                      // The raw name is kept beside the label so that a label changed for display
                      // never replaces the server's own name. Anything that reorders or filters
                      // one list must do the same to the other.
                      lane::Folders listed{.names = folders.names, .labels = {}};
                      for (const std::string& name : folders.names) {
                        listed.labels.push_back(im::folder_label(name));
                      }
                      return lane::MailEvent{std::move(listed)};
                    },
                    [](const im::MailListing& listing) {
                      // The folder's UIDVALIDITY is kept once for the whole listing, since it
                      // belongs to the folder and not to a letter. It returns as folder_stamp when
                      // a row is fetched.
                      lane::Letters letters{.headers = {}, .folder_stamp = listing.uid_validity};
                      for (const im::MailSummary& summary : listing.messages) {
                        letters.headers.push_back(lane::LetterHeader{.sender = summary.from,
                                                                     .subject = summary.subject,
                                                                     .date = summary.date,
                                                                     .uid = summary.uid,
                                                                     .unseen = summary.unread});
                      }
                      return lane::MailEvent{std::move(letters)};
                    },
                    [](const im::MailMessage& message) {
                      return lane::MailEvent{
                          lane::Letter{.text = message.text, .truncated = message.truncated}};
                    },
                    [&](const im::MailFailure& failure) {
                      // A reading can arrive and still hold a failure. It is cast to the code form
                      // and goes through the same mapping as a failed session result, so the lane
                      // sees one kind of failure event for both.
                      return lane::MailEvent{
                          mail_failure_of(request, static_cast<std::uint8_t>(failure))};
                    },
                },
                reading.read.v);
          },
      },
      result);
}

contracts::OffsetDateTime mail_offset_now(const core::LocalNow& now) {
  return contracts::OffsetDateTime{.utc = now.utc, .offset_seconds = now.offset_seconds};
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kMailModule;
}

namespace {

// Guards the optional below, which is written by use_reader_seams and read by mail_sessions. Take
// it before touching the reference that given_reader_seams returns, as the accessor does not lock.
std::mutex reader_seams_mutex;
std::optional<integrations::mail::ReaderSeams>& given_reader_seams() {
  static std::optional<integrations::mail::ReaderSeams> seams;
  return seams;
}

// Sessions get the reader seams as they are at this moment. The lambda holds its own copy, so it
// needs neither the lock nor the shared optional when it runs later, and a later use_reader_seams
// does not change sessions already made.
std::shared_ptr<ms::MailSessions> mail_sessions() {
  std::lock_guard lock(reader_seams_mutex);
  const auto& seams = given_reader_seams();
  if (!seams) return std::make_shared<ms::MailSessions>();
  return std::make_shared<ms::MailSessions>(ms::MailSessions::Seams{
      .reader =
          [seams = *seams](std::string_view server,
                           const integrations::mail::FolderRequest& request) {
            return integrations::mail::read_folder_with(seams, server, request);
          },
      .monotonic = {},
  });
}

}  // namespace

// Must be called before the MailPlace that should use these seams is constructed, because the
// constructor is where mail_sessions reads them.
void use_reader_seams(integrations::mail::ReaderSeams seams) {
  std::lock_guard lock(reader_seams_mutex);
  given_reader_seams() = std::move(seams);
}

MailPlace::MailPlace(node_host::PlaceContext& node) : node_(node), sessions_(mail_sessions()) {}

// The node is stopping: a mail job still on its way reads nothing more
// under the access, and no action on a letter runs.
MailPlace::~MailPlace() {
  // Jobs hold their own shared_ptr to the sessions, so the object can outlive this place. Setting
  // the flag on the shared object reaches those jobs; merely dropping this pointer would not.
  sessions_->set_refused(true);
}

// Answers yes for one fact only, a connected account, and then only while the lane has a
// connection. For any other fact the place holds nothing.
bool MailPlace::holds(node_host::PlaceFact fact) const noexcept {
  return fact == node_host::PlaceFact::AccountConnected && lane_.connection().has_value();
}

// Replaces the pointer, not the object behind it: a job that was already started captured the
// previous sessions and finishes against them.
void MailPlace::use_sessions(ms::MailSessions::Seams seams) {
  sessions_ = std::make_shared<ms::MailSessions>(std::move(seams));
}

// One home and one palette entry are registered, which is why home() and open() can ignore their
// arguments. Adding a second of either means those two must start to look at what they are given.
node_host::PlaceRoutes MailPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.homes.push_back(wire::Place::Mail);
  routes.palette.push_back(session::PaletteKind::MailSetup);
  return routes;
}

Answer MailPlace::home(wire::Place) {
  return open_mailbox();
}

Answer MailPlace::open(const session::PaletteEntry&) {
  return open_setup();
}

Answer MailPlace::open_setup() {
  node_.set_current_place(wire::Place::Mail);
  // While access is granted the form offers to revoke it.
  show_screen(lane::Screen{.view = lane::MailView::Settings,
                           .line = std::string(session::kMailGrantLine),
                           .mark = wire::Mark::None});
  return {};
}

// A reply step is looked for before a mail action because the two types share the PlaceStep
// wrapper. An action that is no place step, or one holding neither type, is answered as Stale and
// changes nothing.
Answer MailPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step == nullptr) return std::unexpected(wire::Refusal::Stale);
  if (const auto* reply = step->get<ReplyStep>()) return reply_step(*reply);
  const session::MailAction* mail = step->get<session::MailAction>();
  if (mail == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_mail_action(*mail);
}

// The reply is asked before the settings form, in the same order as in fill_draft. Keep the two in
// step, or the rank reported here would belong to one editor while typed text went to the other.
std::optional<node_host::FillRank> MailPlace::open_form() const noexcept {
  if (reply_) return node_host::FillRank::MailComposer;
  if (form_open_) return node_host::FillRank::MailSettings;
  return std::nullopt;
}

// False means the field is not one of this place's and nothing was stored. With a reply open, the
// reply alone decides; the three settings fields are accepted only while the form is on screen.
bool MailPlace::fill_draft(std::string_view field, const std::string& value) {
  if (reply_) return reply_->fill(field, value);
  if (!form_open_) return false;
  if (field != "mail.address" && field != "mail.server" && field != "mail.password") return false;
  lane_.fill(field, value);
  return true;
}

void MailPlace::close_editors() {
  form_open_ = false;
  leave_reply();
  (void)decline_recipient_question();
}

void MailPlace::leave() {
  (void)decline_recipient_question();
}

// Declining adds no one and writes nothing of the letter, so it needs no
// access to it.
Answer MailPlace::decline_recipient_question() {
  // With no question open there is nothing to cancel, and that counts as success, so callers may
  // call this freely before they change the screen.
  if (!recipient_question_) return {};
  const contracts::ConfirmationIntent no{contracts::CancelIntent{
      recipient_question_->confirmation_id, recipient_question_->operation_id}};
  // The cancel is copied into the job, since recipient_question_ is cleared as soon as the job
  // starts. The job's result is dropped: its completion does nothing, so the user sees no message
  // about it.
  Answer started =
      node_.start_job(kLetterJob, node_host::Worker::Host,
                      node_host::place_job(
                          [no](node_host::PlaceWork& work) {
                            store::SqliteStore store = work.store;
                            return local_domains::decide_confirmation(store, no).has_value();
                          },
                          [](bool) {}));
  // If the job does not start, the question is kept, so a later call can try to decline it again.
  // Once it has started, the offers are cleared too, so that the question's yes and no buttons can
  // no longer be pressed.
  if (!started) return started;
  recipient_question_.reset();
  node_.screen_offers().clear();
  return {};
}

// Actions take one of three routes: the lane names a step and run_step carries it out, a method
// here handles the letter or form itself, or the action is handed on to the node, as for the home
// screen and the desk's drafts.
Answer MailPlace::handle_mail_action(const session::MailAction& action) {
  return std::visit(
      base::Overloaded{
          [this](const ma::Open&) { return open_mailbox(); },
          [this](const ma::SelectFolder& select) {
            return run_step(lane_.select_folder(select.name));
          },
          [this](const ma::Study& study_it) { return study(study_it.propose); },
          [this](const ma::ReplyDraft& reply) {
            return open_reply(reply.sender, reply.subject, reply.body);
          },
          [this](const ma::Connect&) { return run_step(lane_.connect()); },
          [this](const ma::Revoke&) { return run_step(lane_.disconnect()); },
          [this](const ma::Refresh&) { return node_.show_home(wire::Place::Mail); },
          [this](const ma::OpenLetter& open) { return run_step(lane_.letter(open.row)); },
          [this](const ma::ReplyFromLetter& reply) {
            // The plain reply starts with an empty body, unlike a reply made from a proposed
            // draft, which brings its text along.
            return open_reply(reply.sender, reply.subject, {});
          },
          [this](const ma::LetterTask& task) { return letter_task(task.subject); },
          [this](const ma::Compose&) {
            return node_.dispatch(session::action::Desk{
                session::desk_action::OpenDraft{mail::composer::Draft(contracts::Uuid{})}});
          },
          [this](const ma::Drafts&) {
            return node_.dispatch(session::action::Desk{session::desk_action::CloseDraft{}});
          },
          [this](const ma::Setup&) { return open_setup(); },
      },
      action);
}

Answer MailPlace::open_mailbox() {
  node_.set_current_place(wire::Place::Mail);
  const auto& connection = lane_.connection();
  // Both the connection and the password are needed to list folders, so lacking either one leads
  // to the settings form. The line depends on the address: with none filled in the form explains
  // the grant, and with an address but no connection it says that access was refused or ended.
  if (!connection || lane_.password().empty()) {
    // No account yet: the form and how long access lasts; an account
    // whose access ended: why reading stopped.
    const std::string_view line =
        lane_.address().empty() ? session::kMailGrantLine : session::kMailRefusedLine;
    show_screen(lane::Screen{
        .view = lane::MailView::Settings, .line = std::string(line), .mark = wire::Mark::None});
    return {};
  }
  return run_step(
      lane::MailStep{lane::ListFolders{.password = lane_.password(), .connection = *connection}});
}

// A screen is shown at once without a job; a reading step goes to the host worker. The returned
// answer says only whether the job was accepted, as the mailbox's own answer arrives later in
// fold.
Answer MailPlace::run_step(const lane::MailStep& step) {
  if (const auto* screen = std::get_if<lane::Screen>(&step.v)) {
    show_screen(*screen);
    return {};
  }
  std::optional<ms::MailRequest> request = mail_request_of(step);
  if (!request) return std::unexpected(wire::Refusal::Stale);
  // The job half captures the sessions and the finished request by value and never the place, so
  // it does not touch the lane. The completion half gets the original step back, because the lane
  // needs to know which request a result answers.
  return node_.start_job(
      kMailRead, node_host::Worker::Host,
      node_host::place_job([sessions = sessions_, request = *std::move(request)](
                               node_host::PlaceWork&) { return sessions->handle(request); },
                           [this, step](const ms::MailResult& result) { fold(step, result); }));
}

void MailPlace::fold(const lane::MailStep& request, const ms::MailResult& result) {
  const auto* fetch = std::get_if<lane::FetchLetter>(&request.v);
  const auto* reading = std::get_if<ms::mail_results::Reading>(&result);
  const auto* letter =
      reading != nullptr ? std::get_if<integrations::mail::MailMessage>(&reading->read.v) : nullptr;
  if (fetch != nullptr && letter != nullptr) {
    // The key is built from the request's connection and folder together with the letter that came
    // back. It is set only for a fetch that returned a letter, and later ties studies, tasks and
    // replies to that letter.
    open_key_ = ms::MessageKey::in_folder(fetch->connection, fetch->folder, *letter);
  }
  const lane::MailStep next =
      lane_.receive(request, mail_event_of(request, result), mail_offset_now(node_.now()));
  // Runs after the lane has taken the event, since that event may have closed the letter. Dropping
  // the key here keeps a key from outliving its letter.
  if (!lane_.open()) open_key_.reset();
  open_mail_inbox(next);
}

void MailPlace::open_mail_inbox(const lane::MailStep& step) {
  if (const auto* screen = std::get_if<lane::Screen>(&step.v)) {
    show_screen(*screen);
    return;
  }
  // The lane may answer one reading with another, so run_step, fold and this method can go round
  // several times before a screen comes. No caller is waiting for an answer at this point, so a
  // job that does not start is reported on the screen instead.
  if (!run_step(step)) {
    node_.screen_offers().clear();
    node_.say(wire::NodeView::Kind::Ack, node_host::kStillBusyLine, wire::Mark::Offline);
  }
}

void MailPlace::show_screen(const lane::Screen& screen) {
  // The reply is put aside first, because open_form and fill_draft prefer it to the settings form.
  // If it stayed, the new form would be on screen while typed text still went into the reply.
  leave_reply();
  form_open_ = screen.view == lane::MailView::Settings;
  if (form_open_) node_.take_editor(*this);
  session::Offers& offers = node_.screen_offers();
  // Cleared before the view is built, because mail_view registers the new screen's buttons in
  // these same offers. Clearing afterwards would leave the drawn buttons with nothing behind them.
  offers.clear();
  node_.present(session::mail_view(lane_, screen, offers));
}

// The letter is studied from the text the access holds for it, never while
// the access is held; what the model said is kept only when the access still
// covers the same letter afterwards.
Answer MailPlace::study(bool propose) {
  const auto& open = lane_.open();
  if (!open || !open_key_) return std::unexpected(wire::Refusal::Stale);
  // With kMaxPendingJobs jobs already waiting, the study is turned down as Busy; with one fewer it
  // goes on to start_job, which can still refuse.
  if (node_.pending_jobs() >= node_host::kMaxPendingJobs) {
    return std::unexpected(wire::Refusal::Busy);
  }
  Answer started = node_.start_job(
      kLetterJob, node_host::Worker::Host,
      node_host::brain_place_job(
          [propose, sessions = sessions_,
           key = *open_key_](node_host::PlaceWork& work) -> LetterStudy {
            // The reply has two layers: the outer one is empty when the access does not cover the
            // letter, the inner one when the letter was covered but no proposal came of it. They
            // lead to different messages, so do not collapse them.
            auto composed = std::get<CompositionReply>(route_mail_tool_request(
                work.store, MailToolData{*sessions, local_model_composer(work.brain)},
                MailComposition{
                    .token = key.session_id, .letter = key, .propose = propose, .text = {}}));
            if (!composed) return LetterStudy{};
            // A failed study without a local model says what is missing.
            const bool model_missing = !*composed && (!work.brain || !work.brain->brain_admitted());
            return LetterStudy{
                .covered = true, .proposal = *std::move(composed), .model_missing = model_missing};
          },
          [this, propose, key = *open_key_](const LetterStudy& study) {
            // The key is a copy taken when the study began. open_key_ may have moved on by the
            // time the completion runs, and the copy is what it is compared with.
            show_parsed_letter(key, propose, study);
          }));
  // The progress line replaces the screen only after the job was accepted. A refused start leaves
  // the letter and its buttons as they were.
  if (!started) return started;
  node_.screen_offers().clear();
  node_.present(wire::NodeView{
      .kind = wire::NodeView::Kind::Process,
      .line = {.text = std::string(session::kStudyingLine), .mark = wire::Mark::Loading}});
  return {};
}

void MailPlace::show_parsed_letter(const ms::MessageKey& key, bool propose,
                                   const LetterStudy& study) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  // The order of the three checks matters: lost access is reported first, then a letter no longer
  // open, then a missing proposal. If letter A was studied and letter B is open by now, the keys
  // differ, and A's proposal is not drawn over B.
  if (!study.covered) {
    say_not_covered();
    return;
  }
  // A study of a letter the user has left is not shown over the screen they
  // went to, nor over a letter of the same number in another folder or
  // account.
  if (!lane_.open() || open_key_ != key) {
    node_.present(wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                 .line = {.text = "Разбор недоступен. Можно открыть письмо заново.",
                                          .mark = wire::Mark::Offline}});
    return;
  }
  if (!study.proposal) {
    node_.present(wire::NodeView{
        .kind = wire::NodeView::Kind::Ack,
        .line = {.text = std::string(study.model_missing ? kStudyNoModelLine : kStudyFailedLine),
                 .mark = wire::Mark::Failed}});
    return;
  }
  node_.present(session::letter_proposal_view(lane_, *study.proposal, propose, offers));
}

// A day task from the open letter, created while the access still covers
// exactly that letter and held for as long as the creation runs, so that no
// read replaces the letter meanwhile.
Answer MailPlace::letter_task(std::string_view subject) {
  // Both are required: the lane holds the open letter, and the key is what the access is checked
  // against inside the job.
  if (!lane_.open() || !open_key_) return std::unexpected(wire::Refusal::Stale);
  auto taken = session::task_intake(subject, std::nullopt, std::nullopt, node_.now().utc);
  // A subject that task_intake turns down comes back as a ready screen. Showing it handles the
  // action, so the answer is success and no job starts.
  if (auto* refusal = std::get_if<wire::NodeView>(&taken)) {
    node_.screen_offers().clear();
    node_.present(std::move(*refusal));
    return {};
  }
  const auto& creation = std::get<session::TaskCreation>(taken);
  const auto& intent = creation.intent();
  // The request is filled before the job starts and copied into it, so the worker does not depend
  // on the intake result, which ends with this method.
  const node_host::CreateTaskRequest request{
      .intent_id = intent.intent_id.to_string(),
      .title = intent.title.str(),
      .day_id = contracts::format_date(creation.command.target.day_id),
      .submitted_at = node_host::millis_text(creation.submitted_at),
      .due_at = std::nullopt,
      .project_id = std::nullopt,
      .recurrence = std::nullopt,
  };
  Answer started = node_.start_job(
      kLetterJob, node_host::Worker::Host,
      node_host::place_job(
          [sessions = sessions_, key = *open_key_,
           request](node_host::PlaceWork& work) -> LetterTaskEnd {
            const auto created = std::get<MailActionResult>(route_mail_tool_request(
                work.store, MailToolData{*sessions, {}},
                MailActionRequest{.token = key.session_id,
                                  .letter = key,
                                  .action = letter_actions::CreateTask{request}}));
            // An empty outer result means the access did not cover the letter. Past that, anything
            // but Succeeded, an undecided outcome included, is reported as a failure, so the user
            // is never told of a task that was not confirmed as created.
            if (!created) return LetterTaskEnd::NotCovered;
            return ended_outcome(*created) == contracts::ReceiptOutcome::Succeeded
                       ? LetterTaskEnd::Created
                       : LetterTaskEnd::Failed;
          },
          [this, title = intent.title.str()](LetterTaskEnd end) {
            node_.screen_offers().clear();
            switch (end) {
              case LetterTaskEnd::Created:
                node_.say(wire::NodeView::Kind::Ack, "Задача «" + title + "» создана из письма.",
                          wire::Mark::Done);
                return;
              case LetterTaskEnd::NotCovered:
                say_not_covered();
                return;
              case LetterTaskEnd::Failed:
                break;
            }
            node_.say(wire::NodeView::Kind::Ack, "Не получилось создать задачу из письма.",
                      wire::Mark::Failed);
          }));
  if (!started) return started;
  node_.screen_offers().clear();
  node_.say(wire::NodeView::Kind::Process, "Создаю задачу из письма.", wire::Mark::Loading);
  return {};
}

// The shared ending for a study, a task or a reply whose letter the access no longer covers. The
// offers go first, so no button bound to that letter stays live.
void MailPlace::say_not_covered() {
  node_.screen_offers().clear();
  node_.say(wire::NodeView::Kind::Ack, session::kMailRefusedLine, wire::Mark::Failed);
}

// A reply to the open letter is written on the draft screens, and every
// button of them stays bound to that letter: what it saves is saved only
// while the access still covers the letter.
Answer MailPlace::open_reply(std::string_view sender, std::string_view subject,
                             std::string_view body) {
  if (!lane_.open() || !open_key_) return std::unexpected(wire::Refusal::Stale);
  // Asked only for whether the sessions still give out this letter; the text is not used. The
  // check spares the user writing a reply whose every save would be turned down.
  if (!sessions_->letter_text(open_key_->session_id, *open_key_)) {
    say_not_covered();
    return {};
  }
  ReplyTo to{*open_key_, std::string(body)};
  // A reply put aside earlier for the same letter and starting body is shown again with what the
  // user had typed. This path does not go through reply_step, which would pass the draft through
  // reopened_draft with a new id.
  if (std::optional<mail::composer::Draft> kept = left_reply_.take_up(to)) {
    (void)decline_recipient_question();
    node_.take_editor(*this);
    reply_ = *std::move(kept);
    reply_to_ = std::move(to);
    present_reply(
        [this](session::Offers& offers) {
          return session::mail_draft_form_view(*reply_, offers, session::kDraftNotSentLine);
        },
        *open_key_);
    return {};
  }
  // The id comes first because the field names are derived from it: the three fills must use the
  // id the draft was made with, or the draft would not know the fields.
  const contracts::Uuid id = contracts::Uuid::new_v4();
  mail::composer::Draft draft(id);
  draft.fill(mail::composer::field_id(id, "recipient"), session::reply_recipient(sender));
  draft.fill(mail::composer::field_id(id, "subject"), session::reply_subject(subject));
  draft.fill(mail::composer::field_id(id, "body"), body);
  Answer opened = reply_step(
      ReplyStep{.action = session::desk_action::OpenDraft{std::move(draft)}, .letter = *open_key_});
  // reply_step sets the draft but not what it answers, so that is recorded here once the form has
  // opened. Without it leave_reply would drop the reply instead of keeping it.
  if (opened) reply_to_ = std::move(to);
  return opened;
}

void MailPlace::leave_reply() {
  // A reply is kept only when both it and the letter it answers are known. The exchanges empty the
  // members as they hand the values over; the resets below cover the case where just one of them
  // was set.
  if (reply_ && reply_to_) {
    left_reply_.leave(*std::exchange(reply_to_, std::nullopt),
                      *std::exchange(reply_, std::nullopt));
  }
  reply_.reset();
  reply_to_.reset();
}

// The letter comes from the step, not from open_key_, so a button acts on the letter it was drawn
// for even if another one has been opened since.
Answer MailPlace::reply_step(const ReplyStep& step) {
  namespace da = session::desk_action;
  return std::visit(
      base::Overloaded{
          [&](const da::OpenDraft& open) -> Answer {
            (void)decline_recipient_question();
            node_.take_editor(*this);
            reply_ = session::reopened_draft(open.draft, contracts::Uuid::new_v4());
            present_reply(
                [this](session::Offers& offers) {
                  return session::mail_draft_form_view(*reply_, offers, session::kDraftNotSentLine);
                },
                step.letter);
            return {};
          },
          [&](const da::CheckDraft&) -> Answer {
            // Checking uses the reply held here, which has what was typed after the button was
            // drawn. With no reply open the button is out of date.
            if (!reply_) return std::unexpected(wire::Refusal::Stale);
            present_reply(
                [this](session::Offers& offers) {
                  return session::mail_draft_check_view(*reply_, offers);
                },
                step.letter);
            return {};
          },
          [&](const da::SaveDraft& save) -> Answer {
            (void)decline_recipient_question();
            // Saving takes the draft carried by the button, not reply_, so what is saved is what
            // the screen with that button was built from.
            return save_reply(save.draft, std::nullopt, step.letter);
          },
          [&](const da::DecideRecipient& decide) -> Answer {
            // The question is being answered by this very decision, so it is forgotten without
            // declining. Left in place, the next change of screen would send a cancel for the same
            // confirmation.
            recipient_question_.reset();
            return save_reply(decide.draft, decide.decision, step.letter);
          },
          [&](const da::CloseDraft& close) -> Answer {
            // Cancelled, the reply is dropped, not left; the saved drafts
            // are shown as every draft's cancel shows them.
            reply_.reset();
            reply_to_.reset();
            return node_.dispatch(session::action::Desk{close});
          },
          [&](const auto&) -> Answer { return std::unexpected(wire::Refusal::Stale); },
      },
      static_cast<const session::DeskAction::variant&>(step.action));
}

namespace {

// Where the reply stands after one step of saving it.
struct ReplySaving {
  // The draft travels back with the result because save_reply clears reply_ before the job starts,
  // and the next screen is drawn from this copy.
  mail::composer::Draft draft;
  MailActionResult result;
};

// The outer result is present and the failure sits inside it. That way save_reply shows the draft
// as not saved, rather than saying that the access no longer covers the letter.
MailActionResult refused_reply() {
  return ActionOutcome(std::unexpected(ActionFailure{local_domains::entity_not_found()}));
}

// The recipient's person record first (it waits for the user's yes), then
// the draft; both as actions on the letter, each under its access.
ReplySaving save_reply_under(const store::SqliteStore& store, ms::MailSessions& sessions,
                             mail::composer::Draft draft,
                             const std::optional<contracts::ConfirmationIntent>& decision,
                             const ms::MessageKey& letter) {
  // Each action carries the letter and its token, so the access is checked anew for the person,
  // the decision and the draft. Access that ends between two of them stops the later one.
  const auto act = [&](LetterAction action) {
    return std::get<MailActionResult>(route_mail_tool_request(
        store, MailToolData{sessions, {}},
        MailActionRequest{
            .token = letter.session_id, .letter = letter, .action = std::move(action)}));
  };
  if (!draft.valid()) return ReplySaving{std::move(draft), refused_reply()};
  // Without a decision this is the first pass. If recipient_intent yields a person to create, that
  // result is returned at once and the draft is not saved yet; the user's yes brings the same
  // draft back with a decision, and the second pass takes the other branch and then saves.
  if (!decision) {
    const std::string name(base::unicode::trim(draft.recipient()));
    auto named = store.with_connection(
        [&name](sql::Connection& db) { return people_storage::read::named(db, name); });
    if (!named) return ReplySaving{std::move(draft), refused_reply()};
    auto person = draft.recipient_intent(*named);
    if (!person) return ReplySaving{std::move(draft), refused_reply()};
    if (*person) {
      MailActionResult created = act(letter_actions::CreatePerson{std::move(**person)});
      return ReplySaving{std::move(draft), std::move(created)};
    }
  } else {
    MailActionResult decided = act(letter_actions::Decide{*decision});
    // The draft is saved only after a confirmed decision that succeeded. A no is also sent through
    // Decide, so that the confirmation is closed, and its result is returned with nothing saved.
    if (!decided || !decision->is_confirm() ||
        ended_outcome(*decided) != contracts::ReceiptOutcome::Succeeded) {
      return ReplySaving{std::move(draft), std::move(decided)};
    }
  }
  auto save = draft.intent();
  if (!save) return ReplySaving{std::move(draft), refused_reply()};
  MailActionResult saved = act(letter_actions::CreateDraft{std::move(*save)});
  return ReplySaving{std::move(draft), std::move(saved)};
}

// An engine error that may have written leaves the save unknown.
session::DraftSaved reply_saved(const ActionOutcome& result) {
  if (!result) {
    // A decision's journal failure comes back as Storage.
    const bool journal = std::visit(
        base::Overloaded{
            [](const engine::EngineError& error) {
              return error.kind() == engine::EngineError::Kind::Journal;
            },
            [](node_host::JobError error) { return error == node_host::JobError::Storage; },
        },
        result.error());
    return journal ? session::DraftSaved::Unknown : session::DraftSaved::Failed;
  }
  // An outcome that has not ended has no value here and is treated as Unknown, so a save still
  // undecided is not shown as either saved or failed.
  switch (ended_outcome(result).value_or(contracts::ReceiptOutcome::Unknown)) {
    case contracts::ReceiptOutcome::Succeeded:
      return session::DraftSaved::Saved;
    case contracts::ReceiptOutcome::Failed:
      return session::DraftSaved::Failed;
    case contracts::ReceiptOutcome::Unknown:
      break;
  }
  return session::DraftSaved::Unknown;
}

}  // namespace

Answer MailPlace::save_reply(const mail::composer::Draft& draft,
                             const std::optional<contracts::ConfirmationIntent>& decision,
                             const ms::MessageKey& letter) {
  // The reply is dropped rather than left, so it is not offered again while its save runs. The
  // draft argument must not refer to reply_ itself, since this reset comes before the job copies
  // it.
  reply_.reset();
  reply_to_.reset();
  Answer started = node_.start_job(
      kLetterJob, node_host::Worker::Host,
      node_host::place_job(
          [sessions = sessions_, draft, decision, letter](node_host::PlaceWork& work) {
            return save_reply_under(work.store, *sessions, draft, decision, letter);
          },
          [this, letter](const ReplySaving& saving) {
            if (!saving.result) {
              say_not_covered();
              return;
            }
            const auto& result = *saving.result;
            const auto* waiting =
                result ? std::get_if<engine::AwaitingConfirmationOutcome>(&result->v) : nullptr;
            if (waiting != nullptr) {
              // Remembered so that leaving the screen or opening another reply can cancel the
              // waiting confirmation through decline_recipient_question.
              recipient_question_ = waiting->confirmation.descriptor;
              present_reply(
                  [&](session::Offers& offers) {
                    return session::mail_recipient_decision_view(
                        saving.draft, waiting->confirmation.descriptor, offers);
                  },
                  letter);
              return;
            }
            present_reply(
                [&](session::Offers& offers) {
                  return session::mail_draft_saved_view(saving.draft, reply_saved(result), offers);
                },
                letter);
          }));
  if (!started) return started;
  node_.screen_offers().clear();
  node_.say(wire::NodeView::Kind::Process, "Сохраняю черновик ответа.", wire::Mark::Loading);
  return {};
}

void MailPlace::present_reply(const std::function<wire::NodeView(session::Offers&)>& build,
                              const ms::MessageKey& letter) {
  // The desk's views register their buttons as desk actions, so the view is built against a
  // scratch set first. build runs before this method returns, which is why callers may capture by
  // reference.
  session::Offers drawn;
  wire::NodeView view = build(drawn);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  for (wire::Action& button : view.actions) {
    std::optional<session::SessionAction> taken = drawn.take(button.id.value());
    if (!taken) continue;
    const auto* desk = std::get_if<session::action::Desk>(&*taken);
    if (desk == nullptr) {
      // An action that is not the desk's is moved over unchanged; it still needs a new id, since
      // the scratch offers end with this method.
      button.id = offers.offer(std::move(*taken));
      continue;
    }
    // Wrapped with the letter, a press returns through act to reply_step instead of going to the
    // desk. An unwrapped Save would lose its tie to the letter's access.
    button.id = offers.offer(session::action::PlaceStep::of(
        kPlaceName, ReplyStep{.action = desk->action, .letter = letter}));
  }
  node_.present(std::move(view));
}

}  // namespace kova::place_mail
