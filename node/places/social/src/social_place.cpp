// The social place's handlers: each screen is shown at once; the connect,
// check and disconnect jobs take the keychain on the worker and their
// replies are shown when they come back.
#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/workflow.h"
#include "kova/core/speech.h"
#include "kova/files_native/fingerprint.h"
#include "kova/local_domains/notes.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/scene_host.h"
#include "kova/node_host/workspace.h"
#include "kova/node_social/content_dispatch.h"
#include "kova/node_social/social_jobs.h"
#include "kova/os/content/package.h"
#include "kova/os/keychain.h"
#include "kova/place_social/place.h"
#include "kova/session/place_steps.h"
#include "kova/session/script_reader.h"
#include "kova/session/task_editor.h"
#include "kova/social/form.h"
#include "kova/social/intents.h"
#include "kova/social/presentation.h"
#include "kova/social/report_copy.h"
#include "kova/social/text.h"
#include "kova/store/sqlite_store.h"
#include "kova/types/origin.h"
#include "kova/workflows/capture.h"

namespace kova::place_social {
namespace {

using node_host::Answer;
namespace steps = social_steps;

// Kept at namespace scope because module() hands out a reference to it, which has to stay valid
// after the call returns.
const node_host::PlaceModule kSocialModule{.name = kPlaceName,
                                           .make = node_host::make_place<SocialPlace>};

// An empty source gives a null pointer, which submit_domain_job_with_reply() turns into a
// NativeUnavailable failure before any port is built. It is called in the worker half of a job, so
// the keychain is obtained on the worker and released when that job ends.
std::unique_ptr<os::Keychain> social_keychain(const node_host::KeychainSource& source) {
  return source ? source() : nullptr;
}

// Says a closed social job's `line` from its worker, ahead of the job's
// result: it goes on the announcements as a line spoken over the screen,
// so the result's own screen, shown next, stays. Without announcements
// (the host stopping, or none) nothing is said.
void announce_closed_line(std::optional<node_host::Announcer>& announcer, std::string_view line) {
  // The result of the announcement below is dropped on purpose of the flow: whether or not the
  // line could be spoken, the job's own result goes back unchanged.
  if (!announcer) return;
  (void)announcer->announce(node_host::Announcement{.kind = node_host::Announcement::Kind::Spoken,
                                                    .text = std::string(line)});
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kSocialModule;
}

node_host::PlaceRoutes SocialPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Publications);
  return routes;
}

// The entry is not looked at. routes() registers a single palette kind, so an entry brought here
// means the publications home, which read_home() fetches on the worker before it is shown.
Answer SocialPlace::open(const session::PaletteEntry&) {
  return handle_social_action(steps::PublicationsHome{});
}

// Unwraps the session's action in two stages. An action that is not a place step is answered with
// not_here(); a place step that carries something other than a SocialAction is refused as Stale.
// Only a step that passes both reaches the visitor in handle_social_action().
Answer SocialPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step == nullptr) return node_.not_here();
  const auto* social_action = step->get<SocialAction>();
  if (social_action == nullptr) return std::unexpected(wire::Refusal::Stale);
  return handle_social_action(*social_action);
}

// Stores the text typed into a field and returns whether the field was one of this place's. Token
// and reply are matched first because they live in token_ and reply_, outside the draft. The other
// fields go to the draft. With no draft open there is no form, so the text is not taken.
bool SocialPlace::fill(std::string_view field, const std::string& value) {
  if (!draft_) return false;
  // The form number is part of each field id, so text sent for the form of an earlier draft does
  // not match. With form number 3 the token field is "social.token.3" and the reply field
  // "social.3.reply"; "social.token.2" falls through to the draft's own fields.
  const std::uint32_t n = draft_->form_number;
  if (field == token_field_id(n)) {
    token_ = value;
    return true;
  }
  if (field == reply_field_id(n)) {
    reply_ = value;
    return true;
  }
  if (!draft_->fill(field, value)) return false;
  // The form grows its token field as soon as the account is accepted.
  if (field.ends_with(".account") && form_presented_ && *form_presented_ == node_.presented()) {
    // Remembers which platform this account was typed for, so that ChoosePlatform can drop it when
    // another one is picked. The form is drawn again only while it is still the screen last
    // presented; otherwise typing would bring it back over a later screen.
    account_platform_ = draft_->platform;
    show_connection_form();
  }
  return true;
}

// Returns the open draft, making one when there is none. The counter is raised before use, so the
// first draft gets form number 1 and 0 belongs to no draft. What was remembered about the former
// draft's publication and typed account is dropped with it. The reference is into draft_ and ends
// when draft_ is assigned again.
social::Draft& SocialPlace::ensure_draft() {
  if (!draft_) {
    draft_ = social::Draft{.form_number = ++drafts_made_};
    stored_publication_.reset();
    account_platform_.reset();
  }
  return *draft_;
}

// The common first step of showing a screen: it drops the offers of the previous one, so the new
// view's actions are the only ones registered, and forgets that the connection form was up. Call
// it before building a view, since a view registers its actions in these same offers and a later
// clear would remove them.
void SocialPlace::enter() {
  node_.screen_offers().clear();
  form_presented_.reset();
  // The node has no social place of its own on the wire: its screens are
  // shown over the talk place.
  node_.set_current_place(wire::Place::Talk);
}

// Draws the form from the draft's platform, account and number, making a draft if needed. The
// typed token is not passed to the view.
void SocialPlace::show_connection_form() {
  const social::Draft& draft = ensure_draft();
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  node_.present(connection_view(offers, draft.platform, draft.account, draft.form_number));
  // Taken after present(), so it identifies the form just shown. fill() compares it with the
  // node's current value to tell whether the form is still up.
  form_presented_ = node_.presented();
}

// Dispatches one step to its handler. Steps come from offers made earlier, and the state may have
// moved on since, so handlers check the draft, reading or run they depend on and refuse with Stale
// when it is gone. Handlers either present a screen at once or start a job whose reply presents
// it.
Answer SocialPlace::handle_social_action(const SocialAction& action) {
  return std::visit(
      base::Overloaded{
          [this](const steps::Platforms&) -> Answer {
            enter();
            node_.present(platform_choice_view(node_.screen_offers(), std::nullopt));
            node_.set_back(session::action::Home{});
            return {};
          },
          [this](const steps::ChoosePlatform& choose) -> Answer {
            social::Draft& draft = ensure_draft();
            // Another platform's form starts empty: an account typed into
            // one platform's form is no account of the next.
            if (account_platform_ && *account_platform_ != choose.platform) {
              draft.account.clear();
              account_platform_.reset();
            }
            // Reached with the account kept when it was typed for this same platform, or when
            // account_platform_ is unset, as after opening a saved draft. Typed for VK, an account
            // survives choosing VK again and is cleared on choosing Telegram. The token is dropped
            // in both cases.
            draft.platform = choose.platform;
            token_.clear();
            show_connection_form();
            node_.set_back(social_step(steps::Platforms{}));
            return {};
          },
          [this](const steps::ConnectAccount& connect_to) { return connect(connect_to.account); },
          [this](const steps::CheckAccess& check_of) { return check(check_of.account); },
          [this](const steps::ConfirmDisconnect& confirm) -> Answer {
            // Only asks; the key is removed by the Disconnect step that the answer offers.
            // form_presented_ is reset so that text arriving late for the account field does not
            // redraw the form over the question.
            session::Offers& offers = node_.screen_offers();
            offers.clear();
            form_presented_.reset();
            node_.present(disconnect_confirmation_view(offers, confirm.account));
            return {};
          },
          [this](const steps::Disconnect& remove) { return disconnect(remove.account); },
          [this](const steps::OpenDraft&) -> Answer {
            // Makes an empty draft when none is open, so this step has no Stale case.
            ensure_draft();
            show_draft(std::nullopt);
            return {};
          },
          [this](const steps::OpenSection& open) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            show_section(open.section);
            return {};
          },
          [this](const steps::CycleVisibility&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            // Steps through the three visibilities and wraps round: 0 to 1, 1 to 2, and 2 to (2 +
            // 1) % 3 = 0. A fourth enumerator would be unreachable until the 3 is raised.
            draft_->visibility = static_cast<cs::Visibility>(
                (static_cast<int>(draft_->visibility) + 1) % 3);
            show_draft(std::nullopt);
            return {};
          },
          [this](const steps::SaveDraft&) { return save_draft(); },
          [this](const steps::SetStage& set) -> Answer {
            // The bound is checked before the cast, so the draft holds only a stage that has a
            // name in kDealStages: 0 to 4 pass, 5 is refused. DealStage has to keep the same
            // numbering as that table.
            if (!draft_ || set.stage >= kDealStages.size()) {
              return std::unexpected(wire::Refusal::Stale);
            }
            draft_->stage = static_cast<social::DealStage>(set.stage);
            show_section(steps::Section::Collaboration);
            return {};
          },
          [this](const steps::TextMenu&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            enter();
            // The menu is told whether there is text to work on. The body is trimmed first, so one
            // made of spaces and line breaks counts as empty, as it does in request_draft_text().
            node_.present(text_menu_view(node_.screen_offers(),
                                         !base::unicode::trim(draft_->body).empty()));
            return {};
          },
          [this](const steps::ConnectionStep&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            show_connection_form();
            return {};
          },
          [this](const steps::SaveAccountName& name) -> Answer {
            // Goes through the draft's own fill() with the id of its account field, so a chosen
            // name passes the same checks as a typed one. The platform is recorded only after the
            // draft has taken the name.
            if (!draft_ ||
                !draft_->fill(social::field_id(draft_->form_number, "account"), name.account)) {
              return std::unexpected(wire::Refusal::Stale);
            }
            account_platform_ = draft_->platform;
            show_connection_form();
            return {};
          },
          [this](const steps::CommentsFilter& choose) -> Answer {
            // Works with or without a reading. If comments were read, the list is redrawn under
            // the new filter; if not, the draft's comments section is shown instead and the filter
            // waits in filter_ for the next reading. The guard ensures that one of the two exists,
            // which show_section() relies on.
            if (choose.filter >= kCommentFilters.size() || (!comments_ && !draft_)) {
              return std::unexpected(wire::Refusal::Stale);
            }
            filter_ = choose.filter;
            if (!comments_) {
              show_section(steps::Section::Comments);
              return {};
            }
            enter();
            node_.present(
                comments_list_view(node_.screen_offers(), *comments_, filter_, connected()));
            return {};
          },
          [this](const steps::FingerprintMedia& media) { return fingerprint_media(media); },
          [this](const steps::ObservationScreen&) -> Answer {
            // observing_ is itself a job, a MetricHistory for the observed run, so asking for the
            // observation's state again means submitting a copy of it. The reply comes back as a
            // MonitorState and refreshes observing_.
            if (!observing_) return std::unexpected(wire::Refusal::Stale);
            return submit_domain_job_with_reply(PendingReply::Observe, *observing_,
                                                observing_->account);
          },
          [this](const steps::FilterMenu&) -> Answer {
            enter();
            node_.present(filter_view(node_.screen_offers(), filter_));
            return {};
          },
          [this](const steps::ChooseFilter& choose) -> Answer {
            // Unlike CommentsFilter, this step has no section to fall back to, so it needs a
            // reading. The list is rebuilt from the stored comments without asking the platform
            // again.
            if (choose.filter >= kCommentFilters.size() || !comments_) {
              return std::unexpected(wire::Refusal::Stale);
            }
            filter_ = choose.filter;
            enter();
            node_.present(comments_list_view(node_.screen_offers(), *comments_, filter_, connected()));
            return {};
          },
          [this](const steps::OpenComment& open) -> Answer {
            if (!comments_) return std::unexpected(wire::Refusal::Stale);
            enter();
            node_.present(
                comment_view(node_.screen_offers(), comments_->account.platform, open.comment));
            return {};
          },
          [this](const steps::ReplyToComment& reply) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            // Remembers the comment for SendReply, which carries none of its own, and empties the
            // reply so that text typed under another comment does not appear in this form. The
            // last argument says that the form is not yet marked incomplete.
            selected_comment_ = reply.comment;
            reply_.clear();
            enter();
            node_.present(reply_view(node_.screen_offers(), reply.comment, reply_,
                                     draft_->form_number, false));
            return {};
          },
          [this](const steps::ReadComments& read) -> Answer {
            // source_of() adds the saved revision and gives nothing unless the step's account is
            // exactly the one whose access is saved. An offer made before the account was changed
            // or disconnected therefore ends in Stale without starting a job.
            const auto source = source_of(read.account, read.resource);
            if (!source) return std::unexpected(wire::Refusal::Stale);
            return submit_domain_job_with_reply(
                PendingReply::Comments, node_host::social::domain_jobs::ReadComments{*source},
                read.account);
          },
          [this](const steps::ReadSource& read) -> Answer {
            const auto source = source_of(read.account, read.resource);
            if (!source) return std::unexpected(wire::Refusal::Stale);
            return submit_domain_job_with_reply(PendingReply::Source,
                                                node_host::social::domain_jobs::ReadSource{*source},
                                                read.account);
          },
          [this](const steps::ReadMetrics& read) -> Answer {
            const auto source = source_of(read.account, read.resource);
            if (!source) return std::unexpected(wire::Refusal::Stale);
            auto started = submit_domain_job_with_reply(
                PendingReply::Metrics, node_host::social::domain_jobs::ReadMetrics{*source},
                read.account);
            // The draft open now holds the publication it reads the
            // metrics of.
            if (started) stored_publication_ = StoredPublication{read.account, read.resource};
            // Set only when the job was taken, so a refused read does not tie the draft to a
            // publication. The metrics screen uses it to decide whether to offer reading again.
            return started;
          },
          [this](const steps::Observe& observe) -> Answer {
            const auto source = source_of(observe.account, observe.resource);
            if (!source) return std::unexpected(wire::Refusal::Stale);
            return submit_domain_job_with_reply(
                PendingReply::Observe, node_host::social::domain_jobs::MonitorComments{*source},
                observe.account);
          },
          [this](const steps::Review&) { return review(); },
          [this](const steps::SendReply&) { return send_comment(true); },
          [this](const steps::StopObservation& stop) -> Answer {
            // The run in the step must be the one observed now; a stop offered for an earlier run
            // is refused. Account and resource are taken from observing_, so the cancellation
            // names the same publication as the observation.
            if (!observing_ || observing_->run_id != stop.run_id) {
              return std::unexpected(wire::Refusal::Stale);
            }
            return submit_domain_job_with_reply(
                PendingReply::StopObservation,
                node_host::social::domain_jobs::CancelRun{.account = observing_->account,
                                                          .resource = observing_->resource,
                                                          .run_id = observing_->run_id},
                observing_->account);
          },
          [this](const steps::CheckObservation& check_run) -> Answer {
            if (!observing_ || observing_->run_id != check_run.run_id) {
              return std::unexpected(wire::Refusal::Stale);
            }
            return submit_domain_job_with_reply(PendingReply::Observe, *observing_,
                                                observing_->account);
          },
          [this](const steps::DeleteComment& remove) -> Answer {
            // Deletion shares send_comment() with replies: false means that no text is passed, and
            // the outcome comes back under Moderate. The comment must be selected first because
            // send_comment() reads it from selected_comment_.
            selected_comment_ = remove.comment;
            return send_comment(false);
          },
          [this](const steps::ToggleOrientation&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            draft_->clip_vertical = !draft_->clip_vertical;
            show_section(steps::Section::Materials);
            return {};
          },
          [this](const steps::CopyPath& copy) -> Answer {
            enter();
            wire::NodeView view{.kind = wire::NodeView::Kind::Answer};
            view.line = {"Скопировать текст", wire::Mark::None};
            view.body = types::Body{copy.folder};
            node_.present(std::move(view));
            return {};
          },
          [this](const steps::BuildPackage& build) -> Answer {
            // While files are being made the worker is busy with them, so the step shows that job
            // and its stop instead of queueing a second one. The step still counts as answered.
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            if (show_running_content()) return {};
            auto publication = draft_->publication();
            if (!publication) {
              show_draft(std::string(social::kIncompleteFields));
              return {};
            }
            // Copied out before the call, because the publication is moved into the job within the
            // same argument list.
            const cs::Account account = publication->account;
            return submit_domain_job_with_reply(
                PendingReply::Package,
                node_host::social::domain_jobs::ContentPackage{
                    .publication = *std::move(publication), .paths = build.paths},
                account);
          },
          [this](const steps::DecideSocialOperation& decide) -> Answer {
            // The account passed here only accompanies the reply. social_reply() uses it for
            // connection and removal answers, not for the status a decision brings, so an empty
            // account will do when none is saved.
            auto started =
                submit_domain_job_with_reply(PendingReply::Moderate,
                                             node_host::social::domain_jobs::ConfirmOperation{
                                                 .decline = decide.decline,
                                                 .confirmation_id = decide.confirmation_id,
                                                 .operation_id = decide.operation_id},
                                             saved_account_.value_or(cs::Account{}));
            // Files being made can be stopped while the worker makes them.
            if (started && !decide.decline && preparing_ == decide.operation_id) {
              // preparing_ was set when show_prepared() offered this operation, so the comparison
              // tells making files from a decision about a publication or comment. The progress
              // screen goes up only if the job was taken and not declined; social_reply() clears
              // content_running_ once the decision ends.
              content_running_ = decide.operation_id;
              (void)show_running_content();
            }
            return started;
          },
          [this](const steps::CheckOnPlatform& check_on) -> Answer {
            return submit_domain_job_with_reply(PendingReply::Report,
                                                node_host::social::domain_jobs::ReadOperationStatus{
                                                    .operation = check_on.operation_id},
                                                saved_account_.value_or(cs::Account{}));
          },
          [this](const steps::PublicationsHome&) { return read_home(); },
          [this](const steps::NewDraft&) -> Answer {
            // Replaces the draft unconditionally, unlike ensure_draft(), and clears what belonged
            // to the former one. saved_note_ matters most: left in place, the first save of the
            // new draft would overwrite the former draft's note instead of creating its own.
            draft_ = social::Draft{.form_number = ++drafts_made_};
            stored_publication_.reset();
            account_platform_.reset();
            saved_note_.reset();
            suggestion_.reset();
            token_.clear();
            show_draft(std::nullopt);
            return {};
          },
          [this](const steps::OpenSavedDraft& open) { return open_saved_draft(open.note_id); },
          [this](const steps::DealTask&) { return deal_task(); },
          [this](const steps::SaveReport& save) -> Answer {
            if (show_running_content()) return {};
            return save_report(save.account, save.resource);
          },
          [this](const steps::OpenRun& open) -> Answer {
            // The run's view brings its publication, for the confirmation
            // screen.
            pending_intent_.reset();
            // The comment is cleared with the intent, as the two describe one question. If the
            // status brings no publication, show_status() finds no pending intent and shows
            // progress instead of asking about an unrelated one.
            pending_comment_.reset();
            return submit_domain_job_with_reply(
                PendingReply::Report,
                node_host::social::domain_jobs::WorkflowRunStatus{open.run_id},
                saved_account_.value_or(cs::Account{}));
          },
          [this](const steps::RunTextTask& run) { return request_draft_text(run.task); },
          [this](const steps::ProposeToBrand&) { return request_draft_text(2); },
          [this](const steps::AnalyseResults& analyse) {
            return analyse_results(analyse.account, analyse.resource);
          },
          [this](const steps::ApplySuggestion&) -> Answer {
            // A suggestion from task 3 is an analysis of results, not draft text, so it is refused
            // here and cannot replace the body. The other tasks' text becomes the body as a whole;
            // nothing is merged.
            if (!draft_ || !suggestion_ || suggestion_->first == 3) {
              return std::unexpected(wire::Refusal::Stale);
            }
            draft_->body = suggestion_->second;
            show_draft(std::nullopt);
            return {};
          },
          [this](const steps::ReadScript&) -> Answer {
            if (!draft_ || base::unicode::trim(draft_->body).empty()) {
              return std::unexpected(wire::Refusal::Stale);
            }
            // Opening the reader starts it at rest; scrolling begins with ScriptToggle. The chosen
            // speed in script_speed_ is kept from the last time.
            script_scrolling_ = false;
            show_social_teleprompter();
            return {};
          },
          [this](const steps::ScriptToggle&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            script_scrolling_ = !script_scrolling_;
            show_social_teleprompter();
            return {};
          },
          [this](const steps::ScriptStop&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            script_scrolling_ = false;
            show_social_teleprompter();
            return {};
          },
          [this](const steps::ScriptSpeed& set) -> Answer {
            // Speeds run from 0 to kScriptSpeeds - 1. The check stands before the assignment
            // because the value is later handed to the reader view and to next_script_speed()
            // unchecked.
            if (!draft_ || set.speed >= session::kScriptSpeeds) {
              return std::unexpected(wire::Refusal::Stale);
            }
            script_speed_ = set.speed;
            show_social_teleprompter();
            return {};
          },
          [this](const steps::ScriptClose&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            script_scrolling_ = false;
            show_draft(std::nullopt);
            return {};
          },
          [this](const steps::CutClip& cut) -> Answer {
            if (show_running_content()) return {};
            return cut_clip(cut);
          },
          [this](const steps::PrepareCover&) -> Answer {
            if (!draft_) return std::unexpected(wire::Refusal::Stale);
            // The media place's picture order, started there by the user.
            const std::string prompt =
                social::copy::material::cover_prompt(draft_->title, draft_->body);
            // The prompt is cut to its first 4000 characters and copied into a string that the
            // order owns. The media place answers from here on, so its refusal, if there is one,
            // becomes the answer to this step.
            return node_.dispatch(session::action::PlaceStep::of(
                session::kMediaPlace,
                session::MediaOrder{std::string(base::utf8::first_chars(prompt, 4000))}));
          },
          [this](const steps::StopJob& stop) -> Answer {
            // The content job is asked from here: its worker is busy with it.
            // Only a preparation this place dispatched is stopped; every
            // dispatch is an operation of its own, so the stop reaches the
            // one on screen and never a later request for the same files.
            const bool ours =
                stop.operation_id == content_running_ || stop.operation_id == preparing_;
            // The request is made only when the operation is this place's own, as && stops at a
            // false ours. It asks and does not wait: the screen says that the job is being
            // stopped, and the end itself arrives with the job's reply.
            const bool taken = ours && os::content::request_stop(stop.operation_id);
            enter();
            node_.present(wire::NodeView{
                .kind = wire::NodeView::Kind::Ack,
                .line = taken ? wire::Line{"Останавливаю…", wire::Mark::Loading}
                              : wire::Line{"Остановка недоступна.", wire::Mark::Failed}});
            return {};
          },
          [this](const auto&) -> Answer { return node_.not_here(); },
      },
      action);
}

// Runs one domain job on the social worker. The first lambda is the worker's half and owns all it
// needs by value, without this; the second runs with the result and is where the place's members
// change. kind and account are kept with the reply, so the result is read against what was asked
// even if the draft has changed meanwhile.
Answer SocialPlace::submit_domain_job_with_reply(PendingReply kind,
                                                 node_host::social::DomainJob job,
                                                 const cs::Account& account) {
  return node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [source = node_.keychain(), endpoints = endpoints_, job = std::move(job),
           announcer = node_.scene_host().announcer()](node_host::PlaceWork& work) mutable {
            const std::unique_ptr<os::Keychain> keychain = social_keychain(source);
            if (!keychain) {
              // Without a keychain nothing of the account can be kept or read.
              return node_host::social::DomainJobResult(std::unexpected(
                  node_host::DesktopFailure{node_host::DesktopFailureKind::NativeUnavailable}));
            }
            // The endpoints are moved out of the lambda, so the job can be run only once. The
            // ports are built from the local keychain and must not be kept beyond this call.
            const node_host::social::DomainPorts ports{.keychain = *keychain,
                                                       .clock = workflows::capture::system_clock(),
                                                       .endpoints = std::move(endpoints)};
            auto done = node_host::social::run_domain_job(work.store, ports, job);
            // The typed token leaves the worker with the job.
            if (auto* connect = std::get_if<node_host::social::domain_jobs::ConnectSocial>(&job)) {
              // Overwritten before clear(), which by itself only sets the length to zero. The
              // order cannot be swapped: after clear() the size is 0 and the assignment would
              // write nothing.
              connect->token.assign(connect->token.size(), '\0');
              connect->token.clear();
            }
            // The closed operation's line goes out before its result.
            if (const auto line = node_host::social::closed_social_feedback(done)) {
              announce_closed_line(announcer, *line);
            }
            return done;
          },
          [this, kind, account](const node_host::social::DomainJobResult& done) {
            // Its line was said ahead of the result; the screen follows.
            if (const auto line = node_host::social::closed_social_feedback(done)) {
              // Keeps the line that the worker already announced. It is derived again from the
              // same result, so the two agree without being passed between the halves.
              last_feedback_ = std::string(*line);
            }
            social_reply(kind, account, done);
          }));
}

// Moves the typed token into a ConnectSocial job. On success the reply is a Connection and
// on_access() saves the account; after a refusal or failure the token has to be typed again, as
// token_ is already empty.
Answer SocialPlace::connect(const cs::Account& account) {
  // The token leaves the node's memory with the job, whether or not the
  // job is taken.
  std::string token = std::move(token_);
  token_.clear();
  return submit_domain_job_with_reply(
      PendingReply::Connect,
      node_host::social::domain_jobs::ConnectSocial{account, std::move(token)}, account);
}

// Asks for the connection of an account without a token. A successful answer takes the same path
// as connecting, so it also sets saved_account_ and saved_revision_, which reading and publishing
// need.
Answer SocialPlace::check(const cs::Account& account) {
  return submit_domain_job_with_reply(PendingReply::CheckAccess,
                                      node_host::social::domain_jobs::SocialConnection{account},
                                      account);
}

// The reply is CredentialRemoved, and on_removed() then clears saved_account_ if it is this
// account. Until that reply the account still counts as connected.
Answer SocialPlace::disconnect(const cs::Account& account) {
  return submit_domain_job_with_reply(
      PendingReply::Disconnect, node_host::social::domain_jobs::RemoveCredential{account}, account);
}

// Returns true when it has shown the running job, in which case the caller must stop there. False
// means that no files are being made and nothing was presented.
bool SocialPlace::show_running_content() {
  if (!content_running_) return false;
  enter();
  node_.present(package_progress_view(node_.screen_offers(), *content_running_));
  return true;
}

// Routes a finished domain job. Bookkeeping for content jobs comes first, because the failure
// branch below returns early and would otherwise leave content_running_ set. Then come failures,
// the intent that a status may bring, the two access answers, and lastly the screens in
// show_answer().
void SocialPlace::social_reply(PendingReply kind, const cs::Account& account,
                               const node_host::social::DomainJobResult& done) {
  namespace answers = node_host::social::domain_answers;
  // The worker runs one job at a time: the decision that made the files
  // has ended once its status (or any failure) comes back.
  if (content_running_ && kind == PendingReply::Moderate) {
    const auto* sent = done ? std::get_if<answers::Status>(&*done) : nullptr;
    const contracts::Uuid* ended =
        sent == nullptr ? nullptr
        : sent->status.is_pending()
            ? &std::get<contracts::PendingOperation>(sent->status.v).operation_id
            : &std::get<contracts::TerminalOperation>(sent->status.v).operation_id;
    // A failure, or an answer that is no status, gives no operation id and counts as the end of
    // the running job. A status for a different operation leaves it running, so its stop stays
    // reachable.
    if (ended == nullptr || *ended == *content_running_) content_running_.reset();
  }
  // A decided operation that has ended (declined, expired or made) no longer
  // needs a stop asked for it before its job ran.
  if (kind == PendingReply::Moderate && done) {
    if (const auto* sent = std::get_if<answers::Status>(&*done)) {
      if (const auto* terminal = std::get_if<contracts::TerminalOperation>(&sent->status.v)) {
        os::content::forget_stop(terminal->operation_id);
      }
    }
  }
  // The failure itself is not shown in detail: the number of the pending reply selects the line
  // and mark.
  if (!done) {
    enter();
    node_.present(social_failure_view(static_cast<std::uint8_t>(kind)));
    return;
  }
  // Stores the publication that the status brought before show_answer() runs, since show_status()
  // builds the confirmation question from pending_intent_. The comment is cleared because it
  // belonged to the intent being replaced.
  if (const auto* sent = std::get_if<answers::Status>(&*done); sent && sent->intent) {
    if (const auto* publication = sent->intent->as<cs::Intent>()) {
      pending_intent_ = *publication;
      pending_comment_.reset();
    }
  }
  if (std::holds_alternative<answers::CredentialRemoved>(*done)) {
    on_removed(account, true);
    return;
  }
  if (const auto* connection = std::get_if<answers::Connection>(&*done)) {
    // The revision is stored before on_access() stores the account. source_of(), review() and
    // send_comment() need both, and the access screen is built only once they are in place.
    saved_revision_ = connection->revision;
    on_access(kind, account, true);
    return;
  }
  show_answer(*done);
}

namespace {

// A page of comments as the text of a source: one comment a line, its
// author before it.
std::string comments_text(const cs::Comments& page) {
  std::string text;
  for (const cs::Comment& comment : page.items) {
    // The separator goes before each comment except the first, so there is no line break at the
    // end. Two comments give "a: x", a break, then "b: y"; an empty page gives an empty string.
    if (!text.empty()) text += '\n';
    text += comment.author + ": " + comment.body;
  }
  return text;
}

}  // namespace

// Presents the screen for one answer. The offers are cleared once here, before the visit, so the
// branches and the show_status() and show_prepared() they call must add to them and not clear them
// again.
void SocialPlace::show_answer(const node_host::social::DomainAnswer& answer) {
  namespace answers = node_host::social::domain_answers;
  enter();
  session::Offers& offers = node_.screen_offers();
  std::visit(
      base::Overloaded{
          [&](const answers::CommentsRead& read) {
            // Kept as the current reading: the filter steps, OpenComment and send_comment() work
            // on this copy, and a new reading replaces it whole. The filter chosen earlier still
            // applies.
            comments_ = read.comments;
            node_.present(comments_list_view(offers, *comments_, filter_, connected()));
          },
          [&](const answers::SourceRead& read) {
            const cs::Comments& page = read.reading.comments;
            // The text is handed to the sources place, which shows its own screen when it takes
            // the step. Only a refusal is presented here, under the Source reply's line.
            if (!node_.dispatch(session::action::PlaceStep::of(
                    session::kSourcesPlace,
                    session::SocialRead{
                        .origin = std::string(social::display_name(page.account.platform)),
                        .text = comments_text(page),
                        .record = read.reading.record,
                        .reading_limit = node_host::social::kCommentsByteLimit}))) {
              node_.present(social_failure_view(static_cast<std::uint8_t>(PendingReply::Source)));
            }
          },
          [&](const answers::MetricsRead& read) {
            if (read.history.empty()) {
              node_.present(wire::NodeView{.kind = wire::NodeView::Kind::Object,
                                           .line = {std::string(kNoData), wire::Mark::None}});
              return;
            }
            // The history comes newest first.
            const cs::Snapshot& latest = read.history.front();
            // reading_changes() expects the oldest first and reports on the last, so the history
            // is copied in reverse. Readings 3, 2, 1 become 1, 2, 3, and the changes are those of
            // reading 3, the same one that latest refers to.
            const std::vector<cs::Snapshot> oldest_first(read.history.rbegin(),
                                                         read.history.rend());
            const auto changes = reading_changes(oldest_first);
            // Read again is what the draft open now holds, not whatever the
            // reading was of.
            std::optional<MetricsTarget> target;
            if (draft_) target = social_metrics_target(*draft_, stored_publication_);
            wire::NodeView view = social_metrics_view(offers, latest, changes, target);
            // Added even when there is no target for reading again, because the report is made
            // from stored readings and takes its account and resource from the reading on screen.
            view.actions.push_back(offers.action(
                social_step(steps::SaveReport{.account = latest.account,
                                              .resource = latest.resource.str()}),
                "Сохранить отчёт", wire::Role::Quiet));
            node_.present(std::move(view));
          },
          [&](const answers::MonitorState& state) {
            // Remembered in the form of the job that reads the run's state again, which
            // ObservationScreen and CheckObservation submit. It is set for ended runs too, so
            // their screen can be reopened.
            observing_ = node_host::social::domain_jobs::MetricHistory{
                .account = state.account, .resource = state.resource, .run_id = state.run_id};
            // Reduces the run's state to the numbers that observation_view() takes: 5 completed, 6
            // failed or with an unknown block, 7 cancelled. The remaining states are shown as 0,
            // still under way.
            std::uint8_t shown = 0;
            switch (state.state) {
              case contracts::workflow::WorkflowRunState::Completed:
                shown = 5;
                break;
              case contracts::workflow::WorkflowRunState::Failed:
              case contracts::workflow::WorkflowRunState::BlockedUnknown:
                shown = 6;
                break;
              case contracts::workflow::WorkflowRunState::Cancelled:
                shown = 7;
                break;
              default:
                shown = 0;
            }
            node_.present(observation_view(offers, state.run_id, shown, state.account,
                                           state.resource, state.history.size()));
          },
          [&](const answers::Status& sent) { show_status(sent); },
          [&](const answers::PublishedFile& published) {
            // The question needs a pending operation, its confirmation and the intent that
            // review() stored before submitting. If one is missing, or the operation is past
            // waiting, the plain status screen is shown.
            const auto* pending = std::get_if<contracts::PendingOperation>(&published.sent.status.v);
            if (pending == nullptr || !pending->confirmation || !pending_intent_ ||
                pending->state != contracts::OperationState::AwaitingConfirmation) {
              show_status(published.sent);
              return;
            }
            // Only the file's name is shown, not its folder. For "clips/a.mp4" the slash is at 5
            // and substr(6) gives "a.mp4"; a path without a slash is used as it is.
            const std::size_t slash = published.path.rfind('/');
            node_.present(file_confirmation_view(
                offers, *pending_intent_, pending_comment_,
                slash == std::string::npos ? published.path : published.path.substr(slash + 1),
                published.fingerprint.size_bytes, pending->confirmation->descriptor.confirmation_id,
                pending->operation_id));
          },
          [&](const answers::Prepared& made) { show_prepared(made.prepared.status); },
          [&](const auto&) { show_draft(std::nullopt); },
      },
      answer);
}

// Shows a content operation at whichever stage it has reached: the question while it awaits
// confirmation, progress while it is pending otherwise, the files once it succeeded with an
// artifact, or an acknowledgement. The caller clears the offers first. `what` selects only the
// wording of the question; the later stages do not use it.
void SocialPlace::show_prepared(const contracts::OperationStatusProjection& status,
                                Preparing what) {
  session::Offers& offers = node_.screen_offers();
  if (const auto* pending = std::get_if<contracts::PendingOperation>(&status.v)) {
    if (pending->state == contracts::OperationState::AwaitingConfirmation &&
        pending->confirmation) {
      // Files are written only after the user's word.
      preparing_ = pending->operation_id;
      struct PreparingCopy {
        std::string_view name;
        std::string_view line;
        std::string_view verb;
      };
      // Indexed by the number of Preparing, so the rows must stay in the order of its enumerators:
      // package, report, clip. at() throws on a number without a row instead of reading past the
      // array.
      constexpr std::array<PreparingCopy, 3> kPreparing{{
          {"Материалы", "Соберу папку с файлами после подтверждения.", "Собрать пакет"},
          {kReportTitle, "Отчёт сохранён. Соберу папку с отчётом после подтверждения.",
           "Собрать отчёт"},
          {"Материалы", "Вырежу фрагмент после подтверждения.", "Вырезать фрагмент"},
      }};
      const PreparingCopy& copy = kPreparing.at(static_cast<std::size_t>(what));
      wire::NodeView view{.kind = wire::NodeView::Kind::Decision, .name = std::string(copy.name)};
      view.line = {std::string(copy.line), wire::Mark::None};
      view.actions.push_back(offers.action(
          social_step(steps::DecideSocialOperation{
              .decline = false,
              .confirmation_id = pending->confirmation->descriptor.confirmation_id,
              .operation_id = pending->operation_id}),
          std::string(copy.verb), wire::Role::Primary));
      // Declining carries the same confirmation and operation ids as agreeing, so it settles this
      // very operation and does not merely close the screen.
      view.actions.push_back(offers.action(
          social_step(steps::DecideSocialOperation{
              .decline = true,
              .confirmation_id = pending->confirmation->descriptor.confirmation_id,
              .operation_id = pending->operation_id}),
          "Не собирать", wire::Role::Quiet));
      node_.present(std::move(view));
      return;
    }
    node_.present(package_progress_view(offers, pending->operation_id));
    return;
  }
  const auto& ended = std::get<contracts::TerminalOperation>(status.v);
  // Projection and artifact are both optional, so each step down is guarded by a null pointer. An
  // operation that succeeded without an artifact falls through to the switch and is reported as
  // done, without a list of files.
  const contracts::content::Projection* content =
      ended.projection ? ended.projection->as<contracts::content::Projection>() : nullptr;
  const auto* artifact =
      content ? std::get_if<contracts::content::ArtifactProjection>(&content->v) : nullptr;
  if (ended.receipt.outcome == contracts::ReceiptOutcome::Succeeded && artifact) {
    node_.present(prepared_files_view(offers, artifact->artifact));
    return;
  }
  wire::NodeView view{.kind = wire::NodeView::Kind::Ack};
  switch (ended.receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      view.line = {"Файлы подготовлены.", wire::Mark::Done};
      break;
    case contracts::ReceiptOutcome::Unknown:
      // The argument is a PendingReply number. An unknown outcome takes the line of Disconnect (3)
      // and, below, a failed one that of Home (0), so renumbering that enum changes the text here.
      view.line = social_failure_line(3);
      break;
    case contracts::ReceiptOutcome::Failed:
      view.line = social_failure_line(0);
  }
  node_.present(std::move(view));
}

void SocialPlace::show_status(const node_host::social::domain_answers::Status& sent) {
  session::Offers& offers = node_.screen_offers();
  // Both kinds of status carry a capability, and the alternative must be picked first because
  // std::get throws on the wrong one. Content preparation has its own screens, so it is sent there
  // before the publication's cases are looked at.
  if (sent.status.is_pending()
          ? std::get<contracts::PendingOperation>(sent.status.v).capability ==
                contracts::Capability::ContentPrepare
          : std::get<contracts::TerminalOperation>(sent.status.v).capability ==
                contracts::Capability::ContentPrepare) {
    show_prepared(sent.status);
    return;
  }
  const auto* pending = std::get_if<contracts::PendingOperation>(&sent.status.v);
  if (pending == nullptr) {
    node_.present(outcome_view(offers, sent.status));
    return;
  }
  // The status alone does not hold enough for the question; its facts come from pending_intent_.
  // Without that intent an operation awaiting confirmation is shown as being in progress.
  if (pending->state == contracts::OperationState::AwaitingConfirmation && pending->confirmation &&
      pending_intent_) {
    node_.present(confirmation_view(offers, *pending_intent_, pending_comment_,
                                    pending->confirmation->descriptor.confirmation_id,
                                    pending->operation_id));
    return;
  }
  node_.present(progress_view(offers, *pending, sent.scheduled));
}

// Turns the draft into a publication request and submits it. The user is asked to confirm when the
// status comes back, so the intent is remembered here for that question.
Answer SocialPlace::review() {
  if (!draft_) return std::unexpected(wire::Refusal::Stale);
  // A default id stands in when no revision is saved, which lets the draft be checked before there
  // is a connection. The test below keeps such a request from being submitted.
  auto request = social::intents::publish_intent(*draft_, connected(),
                                                 saved_revision_.value_or(contracts::Uuid{}),
                                                 contracts::Uuid::new_v4(), node_.now().utc);
  if (!request || !saved_revision_ || !saved_account_) {
    // The draft's own error comes first; the line about connecting appears only when the request
    // could be built and the access is what is lacking.
    show_draft(std::string(request ? social::kConnectFirst : request.error()));
    return {};
  }
  // Copied before the intent is moved into the job below. The comment is cleared so that the
  // question about this publication does not show one from an earlier reply or deletion.
  pending_intent_ = cs::Intent{request->intent};
  pending_comment_.reset();
  if (request->media_path) {
    return submit_domain_job_with_reply(
        PendingReply::Publish,
        node_host::social::domain_jobs::PublishFile{.intent = std::move(request->intent),
                                                    .path = *request->media_path},
        *saved_account_);
  }
  return submit_domain_job_with_reply(
      PendingReply::Publish,
      node_host::social::domain_jobs::PublishPost{std::move(request->intent)}, *saved_account_);
}

// Sends a reply or a deletion for the selected comment; without a reply text the intent is a
// deletion. It needs the reading that the comment came from, the comment, and the saved account
// with its revision, and refuses with Stale if one of them is gone.
Answer SocialPlace::send_comment(bool reply) {
  if (!comments_ || !selected_comment_ || !saved_account_ || !saved_revision_) {
    return std::unexpected(wire::Refusal::Stale);
  }
  auto intent = social::intents::comment_intent(
      *comments_, *selected_comment_, reply ? std::optional<std::string>(reply_) : std::nullopt,
      *saved_account_, *saved_revision_, contracts::Uuid::new_v4());
  if (!intent) {
    enter();
    // The text typed so far is shown again with the form marked incomplete, so nothing has to be
    // retyped. Form number 0 is used when no draft is open; drafts are numbered from 1, so it
    // clashes with none.
    node_.present(reply_view(node_.screen_offers(), *selected_comment_, reply_,
                             draft_ ? draft_->form_number : 0, true));
    return {};
  }
  pending_intent_ = *intent;
  // Both are set before the job starts, as its status is turned into a question from this pair.
  pending_comment_ = selected_comment_;
  return submit_domain_job_with_reply(
      reply ? PendingReply::Reply : PendingReply::Moderate,
      node_host::social::domain_jobs::SendComment{*std::move(intent)}, *saved_account_);
}

// The saved account, but only while it is on the open draft's platform. With VK access saved and a
// Telegram draft open there is no connected account, although saved_account_ still holds the VK
// one.
std::optional<cs::Account> SocialPlace::connected() const {
  if (!saved_account_ || !draft_ || saved_account_->platform != draft_->platform) {
    return std::nullopt;
  }
  return saved_account_;
}

std::optional<contracts::context::SocialSource> SocialPlace::source_of(
    const cs::Account& account, const std::string& resource) const {
  // The comparison covers the whole account, not only its platform. The revision in the source is
  // the one saved with the last successful connection or check.
  if (!saved_account_ || !saved_revision_ || *saved_account_ != account) return std::nullopt;
  return contracts::context::SocialSource{account, resource, *saved_revision_};
}

void SocialPlace::show_draft(std::optional<std::string> line) {
  enter();
  // Checked here because a worker's reply can also lead to this screen, through the last case of
  // show_answer(), when no draft is open.
  if (!draft_) return;
  node_.present(draft_view(node_.screen_offers(), *draft_, connected(), std::move(line)));
  node_.set_back(session::action::Home{});
}

// Requires an open draft: the branches dereference draft_ without a check, so callers test it
// first. Going back from a section leads to the draft, not to the home.
void SocialPlace::show_section(steps::Section section) {
  enter();
  session::Offers& offers = node_.screen_offers();
  switch (section) {
    case steps::Section::Metrics:
      node_.present(metrics_section_view(offers, connected(), draft_->platform,
                                         draft_->form_number, draft_->resource));
      break;
    case steps::Section::Comments:
      node_.present(comments_section_view(offers, connected(), draft_->platform,
                                          draft_->form_number, draft_->resource));
      break;
    case steps::Section::Collaboration:
      node_.present(collaboration_view(offers, *draft_));
      break;
    case steps::Section::Materials:
      node_.present(materials_view(offers, *draft_));
      break;
  }
  node_.set_back(social_step(steps::OpenDraft{}));
}

Answer SocialPlace::save_draft() {
  namespace km = contracts::knowledge_memory;
  if (!draft_) return std::unexpected(wire::Refusal::Stale);
  // Title and body pass through the note types' own limits before a job is started. If either is
  // refused, the draft stays open with the line about incomplete fields and no note is touched.
  auto title = km::NoteTitle::try_new(draft_->note_title());
  auto body = km::MemoryText::try_new(draft_->note_body());
  if (!title || !body) {
    show_draft(std::string(social::kIncompleteFields));
    return {};
  }
  namespace ws = node_host::workspace;
  // The first save makes the note whose id derives from its intent's; each
  // later one changes that note at the version it was read back with.
  ws::ContextSource source =
      saved_note_
          ? ws::ContextSource{ws::source::NoteMutation{
                .note_id = saved_note_->first,
                .intent = km::Intent{km::UpdateNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                                          .note_id = saved_note_->first,
                                                          .expected_version = saved_note_->second,
                                                          .title = *std::move(title),
                                                          .body = *std::move(body)}}}}
          : ws::ContextSource{ws::source::NewNote{
                km::Intent{km::CreateNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                                .title = *std::move(title),
                                                .body = *std::move(body)}}}};
  using Saved = std::optional<std::pair<contracts::Uuid, std::uint64_t>>;
  return node_.submit_domain_job(
      node_host::JobKind::SaveNote,
      node_host::reader_job(
          [source = std::move(source)](node_host::ReaderWork& work) -> Saved {
            auto answered = ws::read_context_source(work.store, source);
            const auto* note = std::get_if<ws::answer::Note>(&answered);
            // Each level may be missing, and any gap is treated as a save that did not happen.
            // saved_note_ then keeps its old value, so the next attempt starts from the same
            // version.
            if (note == nullptr || !note->mutation || !note->mutation->note) return std::nullopt;
            return std::pair{note->mutation->note->note_id, note->mutation->note->version};
          },
          [this](const Saved& saved) {
            if (!saved) {
              show_draft("Не выполнил.");
              return;
            }
            // The id and version returned become the basis of the next save. If this one came back
            // at version 4, the next update goes out with an expected version of 4.
            saved_note_ = *saved;
            show_draft("Черновик сохранён.");
          }));
}

namespace {

// What the home reads: the saved drafts' notes and the publications whose
// runs have not ended; none when the store could not be read.
struct SocialHomeRead {
  std::vector<contracts::knowledge_memory::NoteProjection> notes;
  std::vector<UnfinishedPublication> unfinished;
};

// Reads both lists of the home from the store. A read that fails makes the whole result empty, so
// a partly read home is not shown as if it were complete.
std::optional<SocialHomeRead> read_social_home(const store::SqliteStore& store) {
  namespace wf = contracts::workflow;
  SocialHomeRead read;
  auto notes = store.knowledge_notes_with_title_prefix(social::kNoteTitlePrefix,
                                                       node_host::social::kScheduleLimit);
  if (!notes) return std::nullopt;
  read.notes = *std::move(notes);
  // Holds the list to kScheduleLimit whatever number of notes the store returned. With a limit of
  // N the notes from index N on are erased.
  if (read.notes.size() > node_host::social::kScheduleLimit) {
    read.notes.erase(read.notes.begin() + node_host::social::kScheduleLimit, read.notes.end());
  }
  auto runs = store.recent_social_workflow_runs(node_host::social::kScheduleLimit);
  if (!runs) return std::nullopt;
  for (const contracts::Uuid& id : *runs) {
    auto run = store.workflow_run(id);
    if (!run) return std::nullopt;
    // Passed over without failing the read: a run that no longer exists, one without steps, whose
    // first step could not be taken below, and one that has ended.
    if (!*run || (*run)->definition().steps().empty() || social_run_ended((*run)->state())) {
      continue;
    }
    const auto* operation = std::get_if<wf::WorkflowStepDefinition::Operation>(
        &(*run)->definition().steps().front().value);
    const auto* social_intent = operation ? operation->intent.as<cs::Intent>() : nullptr;
    const auto* publish =
        social_intent ? std::get_if<cs::PublishIntent>(&social_intent->v) : nullptr;
    // Only the first step is examined. A run that starts with something other than a publication,
    // such as a comment operation, is not listed among the unfinished publications.
    if (publish == nullptr) continue;
    read.unfinished.push_back({.run_id = id,
                               .platform = publish->payload.publication.account.platform,
                               .title = publish->payload.publication.title.str(),
                               .state = (*run)->state()});
  }
  return read;
}

}  // namespace

namespace {

// What saving a publication's report did: the note, and the printable
// report asked of the content lane (its operation's status).
struct SavedSocialReport {
  enum class Note : std::uint8_t { Saved, NoData, Failed };
  // Failed is the starting value, so a job that returns early with an empty result is reported as
  // a failure without saying so explicitly.
  Note note = Note::Failed;
  std::optional<contracts::OperationStatusProjection> printable;
};

// The printable report of a publication's readings, oldest first; none
// when they make no valid report job.
std::optional<contracts::content::Job> social_report_job(std::vector<cs::Snapshot> history) {
  namespace cc = contracts::content;
  auto title = cc::ReportTitle::try_new(std::string(kReportTitle));
  auto summary = cc::ReportSummary::try_new(std::string(kReportScope));
  if (!title || !summary) return std::nullopt;
  // Trimmed while the newest are still first, so the oldest readings are the ones dropped, and
  // only then reversed. In the other order the report would lose its latest readings.
  if (history.size() > cc::kMaxReportSnapshots) {
    history.erase(history.begin() + cc::kMaxReportSnapshots, history.end());
  }
  std::ranges::reverse(history);
  cc::Job job{cc::Report{.labels = social::copy::author_report::author_report_copy(),
                         .title = *std::move(title),
                         .summary = *std::move(summary),
                         .snapshots = std::move(history)}};
  if (!job.valid()) return std::nullopt;
  return job;
}

}  // namespace

// Writes the report of a publication twice over: as a note and as a request for a printable file.
// Both come from one reading of the stored history, and the file is made only after the user
// confirms the question that the reply shows.
Answer SocialPlace::save_report(const cs::Account& account, const std::string& resource) {
  namespace km = contracts::knowledge_memory;
  using Note = SavedSocialReport::Note;
  return node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [account, resource](node_host::PlaceWork& work) -> SavedSocialReport {
            // Read once, so the history and the printable report's request share the same moment.
            const contracts::Timestamp now = workflows::capture::system_clock()();
            auto history = work.store.social_metric_history(account, resource, now);
            // An unreadable history returns the default, a failure, while an empty one is told
            // apart as NoData and gets its own screen.
            if (!history) return {};
            if (history->empty()) return {.note = Note::NoData, .printable = std::nullopt};
            SavedSocialReport saved;
            // Built before the history is moved into social_report_job() further down; after that
            // move there would be nothing left to write.
            auto body = km::MemoryText::try_new(publication_report_body(account, resource, *history));
            auto title = km::NoteTitle::try_new(std::string(kReportTitle));
            if (body && title) {
              const km::Intent intent{km::CreateNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                                           .title = *std::move(title),
                                                           .body = *std::move(body)}};
              auto ran = local_domains::Notes(work.store)
                             .submit(intent, types::OperationOrigin::manual());
              const auto* ended = ran ? std::get_if<engine::TerminalOutcome>(&ran->v) : nullptr;
              if (ended != nullptr &&
                  ended->receipt.outcome == contracts::ReceiptOutcome::Succeeded) {
                saved.note = Note::Saved;
              }
            }
            // Each save asks for its own printable report, confirmed apart.
            if (auto job = social_report_job(*std::move(history))) {
              if (auto prepared = node_host::content_dispatch::dispatch(
                      work.store, *job, now.truncated_to_millis())) {
                saved.printable = std::move(prepared->status);
              }
            }
            return saved;
          },
          [this](const SavedSocialReport& saved) {
            enter();
            if (saved.note == Note::Failed) {
              node_.present(social_failure_view(static_cast<std::uint8_t>(PendingReply::Report)));
              return;
            }
            if (saved.note == Note::NoData) {
              node_.present(wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                           .name = std::string(kReportTitle),
                                           .line = {std::string(kNoData), wire::Mark::None}});
              return;
            }
            // The note is saved by now, and the wording of Preparing::Report says so along with
            // the question. When no printable report could be prepared, the acknowledgement below
            // still tells that the note was saved.
            if (saved.printable) {
              show_prepared(*saved.printable, Preparing::Report);
              return;
            }
            node_.present(wire::NodeView{.kind = wire::NodeView::Kind::Ack,
                                         .name = std::string(kReportTitle),
                                         .line = {"Отчёт сохранён.", wire::Mark::Done}});
          }));
}

namespace {

// The model's text of one task, or the failure of its job.
using SocialModelText = std::expected<std::string, brain::NodeFailure>;

// The upper bound of the readings handed to the model, in bytes and not characters; it applies
// only to material built from saved readings.
constexpr std::size_t kSocialModelMaterialBytes = 16'384;

constexpr brain::NodeFailure kSocialModelUnavailable =
    brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable);

// What a text task says when it ends: its draft is ready, or not done.
std::string_view text_task_line(const SocialModelText& text) {
  return core::social_feedback_line(text ? core::SocialFeedbackLine::DraftPrepared
                                         : core::SocialFeedbackLine::NotDone);
}

}  // namespace

// Sorts the text tasks by what they need. Task 3 analyses results, so it takes the connected
// account and the draft's resource instead of text; 0 to 2 need a body that is not blank. The task
// numbers are those of kTextTasks, and ProposeToBrand comes here as task 2.
Answer SocialPlace::request_draft_text(std::uint8_t task) {
  if (!draft_ || task >= kTextTasks.size()) return std::unexpected(wire::Refusal::Stale);
  if (task == 3) {
    const auto account = connected();
    if (!account) return std::unexpected(wire::Refusal::Stale);
    return analyse_results(*account, draft_->resource);
  }
  if (base::unicode::trim(draft_->body).empty()) {
    show_draft(std::string(social::kIncompleteFields));
    return {};
  }
  // Every text task, the letter to the brand too, asks with the draft's
  // title and text alone.
  return ask_model(task, draft_->title + "\n" + draft_->body, std::nullopt);
}

Answer SocialPlace::analyse_results(const cs::Account& account, const std::string& resource) {
  // The results are those of the open draft's platform: its connected
  // account, the one the step was offered for. A step offered before the
  // draft moved to another platform, or before another draft was opened,
  // asks nothing.
  if (!draft_ || connected() != account || !source_of(account, resource)) {
    return std::unexpected(wire::Refusal::Stale);
  }
  return ask_model(3, std::string(), std::pair{account, resource});
}

// Runs one text task and keeps its result in suggestion_, leaving the draft's body alone until
// ApplySuggestion. Given readings, the material is replaced by their report; otherwise it is used
// as passed. The place's lane is copied into the job, so the worker holds its own handle to it.
Answer SocialPlace::ask_model(std::uint8_t task, std::string material,
                              std::optional<std::pair<cs::Account, std::string>> readings) {
  auto started = node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [task, material = std::move(material), readings = std::move(readings), lane = text_lane_,
           announcer = node_.scene_host().announcer()](
              node_host::PlaceWork& work) mutable -> SocialModelText {
            // Wrapped in a lambda called at once, so that its early returns still lead to the
            // announcement below. Returning from the job directly would skip the spoken line on
            // failures.
            SocialModelText text = [&]() -> SocialModelText {
              const brain_lane::BrainLaneState* brain = lane ? lane.get() : work.brain.get();
              if (brain == nullptr) return std::unexpected(kSocialModelUnavailable);
              if (readings) {
                // The results are the publication's saved readings, nothing
                // of the account's access.
                auto history = work.store.social_metric_history(
                    readings->first, readings->second, workflows::capture::system_clock()());
                if (!history || history->empty()) return std::unexpected(kSocialModelUnavailable);
                material = publication_report_body(readings->first, readings->second, *history);
                // The model reads at most 16384 bytes: the newest readings,
                // in whole lines.
                if (material.size() > kSocialModelMaterialBytes) {
                  // Searches backwards from index 16,384, so the cut falls on the last line break
                  // at or before it. A break at 16,300 keeps 16,300 bytes and drops the older
                  // readings after it; with no break in range the material becomes empty instead
                  // of ending inside a line.
                  const std::size_t cut = material.rfind('\n', kSocialModelMaterialBytes);
                  material.resize(cut == std::string::npos ? 0 : cut);
                }
              }
              // The number is cast straight to the model's task type, so kTextTasks and
              // AuthorAssistTask have to keep the same order.
              return brain_lane::author_assist(*brain, static_cast<core::AuthorAssistTask>(task),
                                               material);
            }();
            // Said before the result, as a closed social job's line is.
            announce_closed_line(announcer, text_task_line(text));
            return text;
          },
          [this, task](const SocialModelText& text) {
            last_feedback_ = std::string(text_task_line(text));
            enter();
            if (!text) {
              node_.present(
                  social_failure_view(static_cast<std::uint8_t>(PendingReply::LocalModel)));
              return;
            }
            // The task is stored beside the text because ApplySuggestion must tell an analysis
            // from a draft text.
            suggestion_ = {task, *text};
            node_.present(suggestion_view(node_.screen_offers(), task, *text));
            node_.set_back(social_step(steps::OpenDraft{}));
          }));
  // A refused job leaves the current screen and its offers as they were; the waiting screen is
  // shown only for a job that was taken.
  if (!started) return started;
  enter();
  node_.present(wire::NodeView{.kind = wire::NodeView::Kind::Process,
                               .line = {"Только локальная модель.", wire::Mark::Loading}});
  return started;
}

// Redraws the reader from the draft's body and the two script fields. The script steps change a
// field and then call this, so the view keeps no state of its own. The offered speed is worked out
// from the current one at each redraw. Needs an open draft.
void SocialPlace::show_social_teleprompter() {
  enter();
  node_.present(session::script_reader_view(
      draft_->body, script_scrolling_, script_speed_,
      session::ScriptReaderActions{
          .toggle = social_step(steps::ScriptToggle{}),
          .next_speed = social_step(steps::ScriptSpeed{session::next_script_speed(script_speed_)}),
          .close = social_step(steps::ScriptClose{})},
      node_.screen_offers()));
  node_.set_back(social_step(steps::OpenDraft{}));
}

// Prepares a clip between two moments of a file. Nothing is cut yet: the reply shows the question,
// and the files are made after the user agrees. The step is copied into the job, so later edits to
// the materials form do not alter this request.
Answer SocialPlace::cut_clip(const steps::CutClip& cut) {
  if (!draft_) return std::unexpected(wire::Refusal::Stale);
  return node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [cut](node_host::PlaceWork& work)
              -> std::optional<contracts::OperationStatusProjection> {
            // The source is pinned by its fingerprint as it is now.
            auto source = node_host::content_dispatch::media_file(cut.path);
            if (!source) return std::nullopt;
            const contracts::content::Job job{contracts::content::Clip{
                .source = *std::move(source),
                .start_ms = cut.start_ms,
                .end_ms = cut.end_ms,
                .vertical = cut.vertical}};
            // A job that does not pass its own check is not dispatched. This, an unreadable source
            // and a refused dispatch all end in the same empty result, and the reply shows one
            // failure screen for them.
            if (!job.valid()) return std::nullopt;
            auto prepared = node_host::content_dispatch::dispatch(
                work.store, job, workflows::capture::system_clock()().truncated_to_millis());
            if (!prepared) return std::nullopt;
            return std::move(prepared->status);
          },
          [this](const std::optional<contracts::OperationStatusProjection>& status) {
            enter();
            if (!status) {
              node_.present(social_failure_view(static_cast<std::uint8_t>(PendingReply::Package)));
              return;
            }
            show_prepared(*status, Preparing::Clip);
          }));
}

// Makes a task from the draft's deal. The deadline, the title and the day are worked out and
// validated before the job starts, so bad input returns to the collaboration section without going
// to the worker.
Answer SocialPlace::deal_task() {
  if (!draft_) return std::unexpected(wire::Refusal::Stale);
  const core::LocalNow now = node_.now();
  const std::string_view deadline = base::unicode::trim(draft_->deadline);
  // "ДД.ММ.ГГГГ ЧЧ:ММ", or "ДД.ММ ЧЧ:ММ" in this year (the next one when
  // that moment is not later than now); a skipped or repeated local time
  // is no deadline.
  const auto read = session::parse_local_datetime(deadline, now.utc);
  if (!read) {
    show_section(steps::Section::Collaboration);
    return {};
  }
  const std::optional<contracts::Timestamp> due = *read;
  // A draft with no counterparty is a task of its own title.
  const std::string_view counterparty = base::unicode::trim(draft_->counterparty);
  // With a counterparty "A" and a title "B" the task is called "A: B"; with a blank counterparty
  // it is just "B". Both parts are trimmed first.
  std::string title(base::unicode::trim(draft_->title));
  if (!counterparty.empty()) title = std::string(counterparty) + ": " + title;
  // The task's day is the local date it is due on, else today's.
  const std::int64_t local_seconds = (due ? due->seconds() : now.utc.seconds()) + now.offset_seconds;
  // Rounds down to whole days on both sides of 1970. At 81,000 s UTC with an offset of 10,800 s
  // the local time is 91,800 s, which is day 1, though the UTC day is 0. For -1 s the formula
  // gives (-1 - 86,399) / 86,400 = -1, where plain division would give day 0.
  const auto day = contracts::CivilDate::from_days_since_epoch(
      local_seconds >= 0 ? local_seconds / 86'400 : (local_seconds - 86'399) / 86'400);
  node_host::CreateTaskRequest request{
      .intent_id = contracts::Uuid::new_v4().to_string(),
      .title = title,
      .day_id = day ? contracts::format_date(*day) : std::string(),
      .submitted_at = node_host::millis_text(now.utc.truncated_to_millis()),
      .due_at = due ? std::optional(node_host::millis_text(*due)) : std::nullopt,
      .project_id = std::nullopt,
      .recurrence = std::nullopt};
  // `day` is tested first because a date outside the calendar's range leaves day_id empty.
  // Checking before the start keeps the user on the form, where the fields can be corrected.
  if (!day || !node_host::validate_request_v2(request.intent_id, request.title, request.due_at,
                                              std::nullopt, request.day_id, request.submitted_at)) {
    show_section(steps::Section::Collaboration);
    return {};
  }
  return node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [request = std::move(request)](node_host::PlaceWork& work) {
            namespace ws = node_host::workspace;
            return ws::succeeded(ws::operation_of(
                ws::read_context_source(work.store, ws::source::TaskFromItem{request})));
          },
          [this](bool created) { show_draft(created ? "Задача создана." : "Не выполнил."); }));
}

// Lists saved drafts and unfinished publications. The worker only reads the store; notes are
// turned into drafts in the reply, because that uses the place's draft counter.
Answer SocialPlace::read_home() {
  return node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [](node_host::PlaceWork& work) { return read_social_home(work.store); },
          [this](std::optional<SocialHomeRead> read) {
            enter();
            if (!read) {
              node_.present(social_failure_view(static_cast<std::uint8_t>(PendingReply::Home)));
              return;
            }
            std::vector<SavedDraft> drafts;
            for (const auto& note : read->notes) {
              auto draft = social::Draft::from_note(note.title.str(), note.body.str(),
                                                    drafts_made_ + 1);
              // A note that carries the title prefix but does not parse as a draft is left out and
              // uses no number. From drafts_made_ = 2, three notes with the second unreadable give
              // drafts 3 and 4.
              if (!draft) continue;
              ++drafts_made_;
              drafts.push_back({.draft = *std::move(draft), .note_id = note.note_id});
            }
            node_.present(social_home_view(node_.screen_offers(), drafts, read->unfinished));
            node_.set_back(session::action::Home{});
          }));
}

// Opens a draft from its note. The open draft is replaced only after the note has been read and
// parsed, so a failure costs the user nothing that was typed.
Answer SocialPlace::open_saved_draft(const contracts::Uuid& note_id) {
  using Read = std::optional<contracts::knowledge_memory::NoteProjection>;
  return node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [note_id](node_host::PlaceWork& work) -> Read {
            // Changed or removed since the home listed it, the note is
            // taken as it stands now.
            auto note = work.store.knowledge_note(note_id);
            if (!note) return std::nullopt;
            return *std::move(note);
          },
          [this](const Read& note) {
            std::optional<social::Draft> draft;
            if (note) {
              draft =
                  social::Draft::from_note(note->title.str(), note->body.str(), drafts_made_ + 1);
            }
            if (!draft) {
              // Gone, unreadable or no longer a draft: the draft open stays.
              enter();
              node_.present(social_failure_view(static_cast<std::uint8_t>(PendingReply::Home)));
              return;
            }
            // The number was tried as drafts_made_ + 1 above and is claimed only now. What
            // belonged to the former draft, such as its suggestion, typed token and stored
            // publication, is dropped along with it.
            ++drafts_made_;
            draft_ = *std::move(draft);
            account_platform_.reset();
            stored_publication_.reset();
            suggestion_.reset();
            token_.clear();
            // The next save updates this note at the version read.
            saved_note_ = {note->note_id, note->version};
            show_draft(std::nullopt);
          }));
}

void SocialPlace::on_access(PendingReply kind, const cs::Account& account, bool saved) {
  if (!saved) {
    enter();
    node_.present(social_failure_view(static_cast<std::uint8_t>(kind)));
    return;
  }
  // From here on connected() and source_of() can answer for this account. It replaces the one
  // saved before, so the place works with one account at a time.
  saved_account_ = account;
  enter();
  node_.present(access_saved_view(node_.screen_offers(), account));
  node_.set_back(social_step(steps::Platforms{}));
}

void SocialPlace::on_removed(const cs::Account& account, bool removed) {
  enter();
  if (!removed) {
    node_.present(social_failure_view(static_cast<std::uint8_t>(PendingReply::Disconnect)));
    return;
  }
  // Removing the key of some other account leaves the current access in place. An empty
  // saved_account_ compares unequal, so nothing happens then.
  if (saved_account_ == account) saved_account_.reset();
  node_.present(platform_choice_view(node_.screen_offers(), std::string(kDisconnectedLine)));
  node_.set_back(session::action::Home{});
}

// Reads a file's size and SHA-256 on the worker and shows both. It only informs: nothing is stored
// for a later step, and cut_clip() takes its own fingerprint when it runs.
Answer SocialPlace::fingerprint_media(const steps::FingerprintMedia& media) {
  // A file of a package is copied within 512 MiB; one sent goes within the
  // platform's upload limit.
  const std::uint64_t limit = media.for_sending != 0 ? node_host::social::kMaxPublishedFileBytes
                                                     : files_native::kMaxHashedBytes;
  using Seen = std::optional<contracts::machine::FileFingerprint>;
  return node_.start_job(
      kSocialJobKind, node_host::Worker::Social,
      node_host::place_job(
          [path = media.path](node_host::PlaceWork&) -> Seen {
            auto seen = files_native::fingerprint::fingerprint_file(path);
            if (!seen) return std::nullopt;
            return *std::move(seen);
          },
          [this, path = media.path, limit](const Seen& seen) {
            enter();
            if (!seen) {
              node_.present(social_failure_view(static_cast<std::uint8_t>(PendingReply::Home)));
              return;
            }
            const std::size_t slash = path.rfind('/');
            wire::NodeView view{.kind = wire::NodeView::Kind::Object, .name = "Материалы"};
            view.facts = {{"Файл", (slash == std::string::npos ? path : path.substr(slash + 1)) +
                                       " · " + std::to_string(seen->size_bytes) + " Б"},
                          {"SHA-256", seen->content_hash}};
            // The limit is inclusive, so a file of exactly that size passes. A larger one still
            // shows its size and hash, with the mark telling that it will not fit.
            view.line = seen->size_bytes <= limit
                            ? wire::Line{"Файл проверен.", wire::Mark::Done}
                            : wire::Line{"Файл больше допустимого.", wire::Mark::Failed};
            node_.present(std::move(view));
          }));
}

}  // namespace kova::place_social
