// The files place's handlers: every screen is shown at once, every index,
// search, read and link change runs as a discovery job of "kova-scene-host"
// (the allowed folders' list on the local-domains reader) and its result
// becomes the next screen when it comes back.
#include <filesystem>
#include <utility>
#include <variant>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/node_host/host_effects.h"
#include "kova/place_files/place.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_files {
namespace {

namespace dj = node_host::discovery_jobs;
namespace fs = std::filesystem;
namespace cd = contracts::discovery;
namespace steps = file_steps;
using node_host::Answer;
using node_host::JobKind;
using Kind = wire::NodeView::Kind;

// The host builds the place through make_place<FilesPlace>. The record is a namespace-level
// constant, so the reference that module() returns stays valid for the whole run.
const node_host::PlaceModule kFilesModule{
    .name = kPlaceName, .make = node_host::make_place<FilesPlace>, .stop_turn = 10, .poll_turn = 1};

// on_folder_job picks this for an index that finished without a stop. on_folders still prefers the
// incomplete line if the folder just indexed is marked incomplete.
constexpr std::string_view kIndexedNotice = "Результат индексирования — в списке.";
constexpr std::string_view kIndexStoppingLine =
    "Останавливаю индексирование. Проверю состояние папки.";
constexpr std::string_view kIndexUnsure =
    "Не знаю, завершилось ли индексирование. Сам не повторяю.";
constexpr std::string_view kRevokedNotice = "Доступ отозван, индекс удалён.";
constexpr std::string_view kRevokeUnsure = "Не знаю, отозван ли доступ. Проверьте список.";
// Compared with the trimmed text's size() in bytes, not letters. A Cyrillic letter takes two bytes
// in UTF-8, so a slash and 2047 such letters (4095 bytes) pass, and one letter more (4097) is
// refused.
constexpr std::size_t kMaxScopePathBytes = 4096;

// The answer for a step whose form, list position or project no longer stands. It changes no state
// and shows no screen.
Answer files_stale() {
  return std::unexpected(wire::Refusal::Stale);
}

// A discovery job of the scene host's worker, its result handed to `finish`.
template <class Finish>
std::shared_ptr<node_host::PlaceJob> files_discovery_job(dj::Job job, Finish finish) {
  // Drawn once when the job is built and captured by value, so the id is already fixed while the
  // job waits for the worker.
  const contracts::Uuid request_id = contracts::Uuid::new_v4();
  // The first callable runs on the worker and sees nothing but its captured copies and the work's
  // store. The place's fields are touched in `finish`, so new worker code must not reach for
  // `this`.
  return node_host::place_job(
      [job = std::move(job), request_id](node_host::PlaceWork& work) {
        return node_host::run_discovery_job(work.store, job, request_id,
                                            std::vector<std::string>{});
      },
      std::move(finish));
}

// The receipt's outcome of a finished operation; none while it is pending.
std::optional<contracts::ReceiptOutcome> receipt_outcome(const dj::OperationOutcome& outcome) {
  // A failed outcome holds no receipt either, so failure and pending both come back as nullopt.
  // Callers that must tell them apart look at the outcome itself, as open_hit does for a refused
  // entry.
  if (!outcome) return std::nullopt;
  const auto* terminal = std::get_if<contracts::TerminalOperation>(&outcome->v);
  if (terminal == nullptr) return std::nullopt;
  return terminal->receipt.outcome;
}

// The projects a search brought, as the link screens carry them.
std::vector<nd::ProjectRef> project_refs(
    const std::vector<contracts::projects::ProjectSummary>& projects) {
  // The order is kept: ChooseProject, ConfirmAttach and Attach name a project by its position in
  // this list, which is also what keeps two projects of the same name apart.
  std::vector<nd::ProjectRef> refs;
  refs.reserve(projects.size());
  for (const auto& project : projects) {
    refs.push_back(nd::ProjectRef{.name = project.name.str(), .id = project.project_id});
  }
  return refs;
}

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kFilesModule;
}

// These two kinds are the ones open() tells apart. A kind added here needs its own branch there,
// or it would open the search form.
node_host::PlaceRoutes FilesPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::FileSearch);
  routes.palette.push_back(session::PaletteKind::FileSearchPermission);
  return routes;
}

Answer FilesPlace::open(const session::PaletteEntry& entry) {
  if (entry.kind == session::PaletteKind::FileSearchPermission) {
    return handle_file_action(steps::FoldersForm{});
  }
  return handle_file_action(steps::SearchForm{});
}

// An action that is no place step is answered as not belonging here. A place step that carries
// neither a project request nor a FileAction is stale.
Answer FilesPlace::act(const session::SessionAction& action) {
  const auto* step = std::get_if<session::action::PlaceStep>(&action);
  if (step == nullptr) return node_.not_here();
  if (const auto* project = step->get<session::ProjectFiles>()) {
    // Another place's screen asks for the files linked to its project.
    return read_project_files({.name = project->name, .id = project->id});
  }
  const auto* file_action = step->get<FileAction>();
  if (file_action == nullptr) return files_stale();
  return handle_file_action(*file_action);
}

std::optional<Answer> FilesPlace::fill_first(std::string_view field, const std::string&) {
  // While the search form stands, an id of its family it does not have is
  // stale rather than offered to the other drafts.
  if (!search_.form_open || !field.starts_with("files.search.")) return std::nullopt;
  // Keep these names equal to the ones fill() takes for the search form. A field added there alone
  // would be answered as stale here while the form is open.
  if (field == "files.search.text" || field == "files.search.ext" || field == "files.search.min" ||
      field == "files.search.max") {
    return std::nullopt;
  }
  return files_stale();
}

// Both flags can be set at once, because opening one form does not close the other. The search
// form's rank wins then.
std::optional<node_host::FillRank> FilesPlace::open_form() const noexcept {
  if (search_.form_open) return node_host::FillRank::FileSearch;
  if (folders_.form_open) return node_host::FillRank::FileScope;
  return std::nullopt;
}

// Stores the text as typed, without judging it: extension and sizes are parsed in
// start_file_search, and the path is checked in check_allowed_folder. False means that no open
// form here has the field.
bool FilesPlace::fill(std::string_view field, const std::string& value) {
  if (search_.form_open) {
    if (field == "files.search.text") {
      search_.query.text = value;
      return true;
    }
    if (field == "files.search.ext") {
      search_.extension_text = value;
      return true;
    }
    if (field == "files.search.min") {
      search_.minimum_text = value;
      return true;
    }
    if (field == "files.search.max") {
      search_.maximum_text = value;
      return true;
    }
  }
  // Tested outside the search block, so the path can still be filled while both forms count as
  // open.
  if (folders_.form_open && field == "files.scope") {
    folders_.path_text = value;
    return true;
  }
  return false;
}

bool FilesPlace::stop() {
  // An open chooser is ended first: the form comes back with its line. The
  // chooser is the file move's too, whose earlier turn ends it already.
  if (selection_->kill_child_and_reap()) return true;
  // The pointer is set from the moment the index job is accepted until on_folder_job resets it, so
  // null means there is no index to stop.
  if (!folders_.index_in_flight) return false;
  // Only asks the job to end. The release pairs with the acquire loads in the job and in
  // on_folder_job, and the pointer stays set until the job's result comes back.
  folders_.index_in_flight->store(true, std::memory_order_release);
  node_.say(Kind::Process, kIndexStoppingLine, wire::Mark::Loading);
  return true;
}

void FilesPlace::poll() {
  selection_->reap_child_if_exited();
}

std::optional<std::chrono::steady_clock::time_point> FilesPlace::next_poll_due() const {
  return selection_->next_poll_due();
}

// The chooser is a child process and not a job of the node, so the time it stands open is reported
// as work here.
bool FilesPlace::working() const noexcept {
  return selection_->open();
}

Answer FilesPlace::pick_scope(bool folder) {
  namespace chooser = node_host::chooser;
  // The callback holds a bare `this`, so the place has to outlive an open chooser. It brings the
  // form back for a choice, a cancel and a failure alike.
  switch (
      selection_->start(folder ? chooser::Pick::Folder : chooser::Pick::File,
                        folder ? "Выбрать папку" : "Выбрать файл",
                        [this](const chooser::Outcome& outcome) { on_scope_picked(outcome); })) {
    case chooser::Start::Open:
      // Nothing is redrawn yet: the form stays on show until the chooser ends and on_scope_picked
      // runs.
      return {};
    case chooser::Start::Busy:
      return files_stale();
    case chooser::Start::Unavailable:
      return std::unexpected(wire::Refusal::Closed);
    case chooser::Start::Failed:
      break;
  }
  // A failed start takes the same path as a chooser that failed later, so the form returns with
  // the failure line and the earlier path. The step itself counts as handled.
  on_scope_picked(chooser::Failed{});
  return {};
}

void FilesPlace::on_scope_picked(const node_host::chooser::Outcome& outcome) {
  if (const auto* chosen = std::get_if<node_host::chooser::Chosen>(&outcome)) {
    // Replaced for a choice alone. After a cancel or failure the form still shows the path it had,
    // for example "/home/u/plan A.md" from an earlier pick.
    folders_.path_text = chosen->path;
  }
  folders_.form_open = true;
  // A decision shown before the pick may name another path, so its confirmation is withdrawn and
  // the path has to be checked again.
  folders_.confirming = false;
  show_folders_form(node_host::chooser::ending_line(outcome));
}

void FilesPlace::present(wire::NodeView view) {
  node_.present(std::move(view));
}

void FilesPlace::show_search_form(std::string_view line) {
  session::Offers& offers = node_.screen_offers();
  // The view built next adds its own actions to the offers. Clearing first keeps the previous
  // screen's actions from standing among them.
  offers.clear();
  present(file_search_form(search_, offers, line));
}

void FilesPlace::show_folders_form(std::string_view line) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  present(allowed_folders_form(folders_, offers, line));
}

// Redraws from what the last search left in search_ and starts no job, so going back to the
// results costs no new search.
void FilesPlace::show_results() {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  present(file_search_results_view(search_, offers));
}

Answer FilesPlace::handle_file_action(const FileAction& action) {
  session::Offers& offers = node_.screen_offers();
  // There is one handler for each step and no generic fallback, so a step added to FileAction does
  // not compile until it is handled here. The lambdas must agree on their return type, hence the
  // explicit Answer where a body returns {}.
  return std::visit(
      base::Overloaded{
          [this](const steps::SearchForm&) { return open_search_form(); },
          [this](const steps::SearchFiles&) { return start_file_search(); },
          [this](const steps::SearchKind&) -> Answer {
            if (!search_.form_open) return files_stale();
            // Switches between files and folders. Any would become File, but both ways of opening
            // the form have already turned Any into File.
            search_.query.kind = search_.query.kind == cd::DiscoveryKind::File
                                     ? cd::DiscoveryKind::Folder
                                     : cd::DiscoveryKind::File;
            show_search_form(kSearchFormLine);
            return {};
          },
          [this](const steps::SearchOrder&) -> Answer {
            if (!search_.form_open) return files_stale();
            // Steps through four orders and wraps: from 3, (3 + 1) % 4 gives 0. This needs the
            // enum's values to run from 0 to 3, and an added order needs a larger divisor.
            search_.query.order =
                static_cast<cd::DiscoveryOrder>((static_cast<int>(search_.query.order) + 1) % 4);
            show_search_form(kSearchFormLine);
            return {};
          },
          [this](const steps::SearchContent&) -> Answer {
            if (!search_.form_open) return files_stale();
            search_.query.include_body = !search_.query.include_body;
            show_search_form(kSearchFormLine);
            return {};
          },
          [this](const steps::TurnPage& turn) { return turn_page(turn.next); },
          [this](const steps::BackToResults&) -> Answer {
            show_results();
            return {};
          },
          [this, &offers](const steps::ShowHit& show) -> Answer {
            // Steps carry a position, checked at the press against the hits held now. With one
            // hit, index 0 passes and index 1 is stale; with none, every index is stale.
            if (show.index >= search_.hits.size()) return files_stale();
            offers.clear();
            present(file_hit_view(search_.hits[show.index], show.index, offers));
            return {};
          },
          [this](const steps::ShowContent& show) { return read_hit_content(show.index); },
          [this](const steps::OpenHit& open) { return open_hit(open.index, open.reveal); },
          [this, &offers](const steps::ShowPath& show) -> Answer {
            if (show.index >= search_.hits.size()) return files_stale();
            offers.clear();
            present(file_path_view(search_.hits[show.index], offers));
            return {};
          },
          [this](const steps::FoldersForm&) -> Answer {
            folders_.form_open = true;
            // Coming back to the form withdraws an earlier confirmation, so the path must pass
            // check_allowed_folder again. The path text itself is kept.
            folders_.confirming = false;
            show_folders_form(kFoldersFormLine);
            return {};
          },
          [this](const steps::FoldersMode& mode) -> Answer {
            if (!folders_.form_open) return files_stale();
            // The step carries the wanted mode instead of flipping the current one, so repeating
            // it changes nothing.
            folders_.read_contents = mode.contents;
            show_folders_form(kFoldersFormLine);
            return {};
          },
          [this](const steps::PickScope& pick) -> Answer {
            // A second pick is refused while a chooser is open, whichever screen opened it, since
            // the selection is shared with the file move.
            if (!folders_.form_open || selection_->open()) return files_stale();
            return pick_scope(pick.folder);
          },
          [this](const steps::CheckFolder&) { return check_allowed_folder(); },
          [this](const steps::IndexFolder&) { return index_allowed_folder(); },
          [this](const steps::ReadFolders&) { return read_allowed_folders(); },
          [this, &offers](const steps::ShowFolder& show) -> Answer {
            if (show.index >= folders_.folders.size()) return files_stale();
            offers.clear();
            present(allowed_folder_view(folders_.folders[show.index], show.index, offers));
            return {};
          },
          [this, &offers](const steps::ConfirmRevoke& confirm) -> Answer {
            // Shows the question and changes nothing. The revoke itself comes with RevokeFolder,
            // which names the folder by path and not by position.
            if (confirm.index >= folders_.folders.size()) return files_stale();
            offers.clear();
            present(revoke_decision_view(folders_.folders[confirm.index], confirm.index, offers));
            return {};
          },
          [this](const steps::RevokeFolder& revoke) { return revoke_allowed_folder(revoke.path); },
          [this](const steps::SearchInFolder& search) -> Answer {
            if (search.index >= folders_.folders.size()) return files_stale();
            // Sets the folder and, if needed, the kind. Text, extension, bounds and order from an
            // earlier search stay in the form.
            search_.query.folder = folders_.folders[search.index].path;
            if (search_.query.kind == cd::DiscoveryKind::Any) {
              search_.query.kind = cd::DiscoveryKind::File;
            }
            search_.form_open = true;
            show_search_form(kSearchFormLine);
            return {};
          },
          [this, &offers](const steps::ChooseProject& choose) -> Answer {
            if (choose.hit >= search_.hits.size()) return files_stale();
            offers.clear();
            present(choose_project_view(search_.projects, choose.hit, offers));
            return {};
          },
          [this, &offers](const steps::ConfirmAttach& confirm) -> Answer {
            // Both positions come from the same search: on_search replaces hits and projects
            // together. Attach checks them again, as its press comes later.
            if (confirm.hit >= search_.hits.size() || confirm.project >= search_.projects.size()) {
              return files_stale();
            }
            offers.clear();
            present(attach_decision_view(search_.hits[confirm.hit], confirm.hit,
                                         search_.projects[confirm.project], confirm.project,
                                         offers));
            return {};
          },
          [this](const steps::Attach& attach_step) {
            return attach(attach_step.hit, attach_step.project);
          },
          [this](const steps::ReadProjectFiles& read) { return read_project_files(read.project); },
          [this, &offers](const steps::ShowProjectFile& show) -> Answer {
            // A link is shown together with its project, so a missing project makes the step stale
            // even if the position exists.
            if (show.index >= links_.links.size() || !links_.current) return files_stale();
            offers.clear();
            present(
                project_file_view(*links_.current, links_.links[show.index], show.index, offers));
            return {};
          },
          [this, &offers](const steps::ConfirmDetach& confirm) -> Answer {
            if (confirm.index >= links_.links.size() || !links_.current) return files_stale();
            offers.clear();
            present(detach_decision_view(*links_.current, links_.links[confirm.index],
                                         confirm.index, offers));
            return {};
          },
          [this](const steps::Detach& detach_step) { return detach(detach_step.index); },
      },
      action);
}

// ---- File search ----

Answer FilesPlace::open_search_form() {
  // The form's switch knows files and folders but not Any, so Any is settled as File before the
  // form is shown.
  if (search_.query.kind == cd::DiscoveryKind::Any) search_.query.kind = cd::DiscoveryKind::File;
  search_.form_open = true;
  show_search_form(kSearchFormLine);
  return {};
}

Answer FilesPlace::start_file_search() {
  if (!search_.form_open) return files_stale();
  const std::string_view extension = base::unicode::trim(search_.extension_text);
  // No value here means the text could not be read as a bound. An empty text is accepted and
  // leaves that side open.
  const auto minimum = parse_size_bound(search_.minimum_text);
  const auto maximum = parse_size_bound(search_.maximum_text);
  // The checks work on a copy, so a refused form leaves search_.query as it was, and the typed
  // texts stay for correction.
  cd::Query query = search_.query;
  query.extension =
      extension.empty() ? std::nullopt : std::optional<std::string>(std::string(extension));
  if (minimum) query.min_size = *minimum;
  if (maximum) query.max_size = *maximum;
  // Both bounds may parse and the query still be refused: a minimum of 11 with a maximum of 10
  // fails in valid(), and so does the extension ".md" with its dot.
  if (!minimum || !maximum || !query.valid()) {
    show_search_form(kBadBoundsLine);
    return {};
  }
  // A cursor belongs to the query that produced it. A new search starts at its first page, and the
  // stack of earlier cursors is emptied for the same reason.
  query.cursor.reset();
  search_.query = std::move(query);
  search_.previous.clear();
  return submit_file_search();
}

Answer FilesPlace::submit_file_search() {
  // The kind is passed twice, in the index query and as the candidate kind. The two must agree, so
  // a kind added to one needs its match in the other.
  nd::SearchQuery query{.index = search_.query,
                        .kind = search_.query.kind == cd::DiscoveryKind::Folder
                                    ? nd::CandidateKind::Folder
                                    : nd::CandidateKind::File};
  if (search_.query.kind == cd::DiscoveryKind::Any) query.kind = nd::CandidateKind::Any;
  auto job = files_discovery_job(dj::Search{std::move(query)}, [this](dj::Result result) {
    auto* found = std::get_if<dj::SearchResult>(&result.v);
    // A result of another type is turned into a failed search, so on_search has one failure path
    // to handle.
    on_search(found != nullptr ? std::move(*found)
                               : dj::SearchResult{std::unexpected(brain::NodeFailure{})});
  });
  Answer started = node_.start_job(JobKind::Files, node_host::Worker::Host, std::move(job));
  if (!started) return started;
  // Closed only once the job is accepted. A refused start leaves the form open, and its fields can
  // still be filled.
  search_.form_open = false;
  node_.say(Kind::Process, kSearchName, wire::Mark::Loading);
  return {};
}

void FilesPlace::on_search(SearchResult result) {
  if (!result) {
    // Returns before anything is replaced, so the hits of the previous search remain and can still
    // be shown.
    node_.say(Kind::Ack, kIndexUnreadable, wire::Mark::Offline);
    return;
  }
  search_.hits.clear();
  for (nd::Candidate& candidate : result->candidates) {
    // Candidates that are not indexed entries are left out, so positions count entries alone. The
    // entries are moved out of the result, which is this function's own.
    if (auto* entry = std::get_if<nd::Entry>(&candidate)) search_.hits.push_back(std::move(*entry));
  }
  // No value means this was the last page, and a further step forward is then stale.
  search_.next = std::move(result->next);
  search_.incomplete = result->incomplete;
  search_.projects = project_refs(result->projects);
  show_results();
}

Answer FilesPlace::turn_page(bool next) {
  if (next) {
    if (!search_.next) return files_stale();
    // The stack holds the cursors of the pages before this one. From page 1 (no cursor) to page 2
    // (cursor A) it stores "none"; on to page 3 (cursor B) it stores A. Going back takes A, then
    // "none", which is page 1 again.
    search_.previous.push_back(search_.query.cursor);
    search_.query.cursor = search_.next;
  } else {
    if (search_.previous.empty()) return files_stale();
    search_.query.cursor = std::move(search_.previous.back());
    search_.previous.pop_back();
  }
  return submit_file_search();
}

Answer FilesPlace::read_hit_content(std::size_t index) {
  if (index >= search_.hits.size()) return files_stale();
  // The whole found entry goes to the reader, not just its path, so a file that changed since it
  // was indexed can be refused. In the tests one added byte is enough for that.
  auto job = files_discovery_job(dj::Preview{search_.hits[index]}, [this](dj::Result result) {
    const auto* text = std::get_if<dj::PreviewResult>(&result.v);
    // Two failures meet here: a result of another type, and a preview that holds no text. Both get
    // the same line.
    if (text == nullptr || !*text) {
      node_.say(Kind::Ack, kTextUnavailable, wire::Mark::Offline);
      return;
    }
    session::Offers& offers = node_.screen_offers();
    offers.clear();
    present(file_text_view((*text)->text, offers));
  });
  Answer started = node_.start_job(JobKind::Files, node_host::Worker::Host, std::move(job));
  // Said only for an accepted job. A refusal goes back to the caller with the present screen left
  // in place.
  if (started) node_.say(Kind::Process, "Показать содержимое", wire::Mark::Loading);
  return started;
}

Answer FilesPlace::open_hit(std::size_t index, bool reveal) {
  if (index >= search_.hits.size()) return files_stale();
  dj::IntentRequest request = dj::DocumentRequest{search_.hits[index]};
  // The request is the same both ways. With `reveal` it runs on the folder that holds the entry:
  // for "архив/plan.md" the opener is handed "архив".
  dj::Job job = reveal ? dj::Job{dj::RunIntentOnFolder{std::move(request)}}
                       : dj::Job{dj::RunIntent{std::move(request)}};
  auto place_job = files_discovery_job(std::move(job), [this](dj::Result result) {
    const auto* outcome = std::get_if<dj::OperationOutcome>(&result.v);
    const auto receipt = outcome != nullptr ? receipt_outcome(*outcome) : std::nullopt;
    // Not knowing is the starting point. Only the certain refusal below or a finished receipt
    // replaces this line, so a pending operation or another error is not reported as done or
    // failed.
    wire::Line line{.text = "Не знаю, открылась ли папка или файл. Сам не повторяю.",
                    .mark = wire::Mark::Unknown};
    // Refused before anything was handed to the system: the entry is no
    // longer the one found (changed, moved, swapped for a link) or no longer
    // allowed.
    if (outcome != nullptr && !*outcome &&
        outcome->error() == brain::NodeFailure::desktop(brain::DesktopError::InvalidInput)) {
      line = {.text = std::string(kChangedSinceFoundLine), .mark = wire::Mark::Failed};
    } else if (receipt == contracts::ReceiptOutcome::Succeeded) {
      line = {.text = "Файл передан системе.", .mark = wire::Mark::Done};
    } else if (receipt == contracts::ReceiptOutcome::Failed) {
      line = {.text = "Не удалось открыть файл или папку.", .mark = wire::Mark::Failed};
    }
    session::Offers& offers = node_.screen_offers();
    offers.clear();
    present(file_open_outcome(line, offers));
  });
  Answer started = node_.start_job(JobKind::Files, node_host::Worker::Host, std::move(place_job));
  if (started) node_.say(Kind::Process, "Передаю файл системе.", wire::Mark::Loading);
  return started;
}

// ---- Allowed folders ----

Answer FilesPlace::check_allowed_folder() {
  if (!folders_.form_open) return files_stale();
  const std::string_view trimmed = base::unicode::trim(folders_.path_text);
  // Checks the form of the text alone: "docs" is refused, while "  /home/u/docs " passes once
  // trimmed. Whether the path exists is found out by the index job on the worker.
  if (trimmed.empty() || !trimmed.starts_with('/') || trimmed.size() > kMaxScopePathBytes) {
    show_folders_form(kNeedFullPath);
    return {};
  }
  // `trimmed` is a view into path_text, so its text is copied out before the assignment replaces
  // the buffer. The view must not be used after this line.
  folders_.path_text = std::string(trimmed);
  // With the form closed, filling, picking and changing the mode no longer reach these fields.
  // What the decision screen shows is therefore what index_allowed_folder takes.
  folders_.form_open = false;
  folders_.confirming = true;
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  present(grant_decision_view(folders_, offers));
  return {};
}

namespace {

// Why the indexer refused `path` for certain (an invalid input it was not
// stopped into): read on the worker, after the refusal.
std::string index_refusal(const std::string& path) {
  std::error_code error;
  // Looks at the last part of the path itself and does not follow it, so a link is seen as a link.
  // The error_code form keeps a failed lookup from throwing.
  const fs::file_status link = fs::symlink_status(path, error);
  std::string why;
  if (error || !fs::exists(link)) {
    why = "такого пути нет";
  } else if (fs::is_symlink(link)) {
    // status() does follow the link, which is how a link to a folder and a link to a file get
    // different wording.
    why = fs::is_directory(fs::status(path, error)) ? "эта папка — символическая ссылка"
                                                    : "этот файл — символическая ссылка";
  } else if (!fs::is_directory(link) && !fs::is_regular_file(link)) {
    why = "это не папка и не обычный файл";
  } else if (fs::canonical(path, error) != fs::path(path).lexically_normal() || error) {
    // The last part is no link here, so a difference comes from higher up: if /home/u/a links to
    // /home/u/b, then /home/u/a/docs resolves to /home/u/b/docs.
    why = "в пути есть символическая ссылка";
  } else {
    why = "путь не подходит для поиска";
  }
  return "Не индексирую «" + path + "»: " + why + ". Укажите другой путь.";
}

}  // namespace

Answer FilesPlace::index_allowed_folder() {
  // Needs the decision made by check_allowed_folder, and allows one index at a time: stop() has a
  // single flag to set.
  if (!folders_.confirming || folders_.index_in_flight) return files_stale();
  // One flag with several holders: the index request that watches it, stop() through
  // index_in_flight, and the callbacks that read it afterwards. Shared ownership keeps it alive
  // until the last of them is gone.
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  dj::Index index{.request = {.path = folders_.path_text, .content = folders_.read_contents},
                  .cancel = stop_flag};
  struct Indexed {
    bool finished = false;
    // The refusal, when the indexer refused the path for certain.
    std::optional<std::string> refused;
  };
  const contracts::Uuid request_id = contracts::Uuid::new_v4();
  // Built directly instead of through files_discovery_job because more work follows the index on
  // the worker: index_refusal reads the file system, which should not hold up the screens.
  auto job = node_host::place_job(
      [index = std::move(index), request_id, stop_flag](node_host::PlaceWork& work) {
        const dj::Result result =
            node_host::run_discovery_job(work.store, index, request_id, std::vector<std::string>{});
        const auto* status = std::get_if<dj::IndexStatus>(&result.v);
        Indexed indexed{
            .finished = status != nullptr && status->codes == std::array<std::uint8_t, 3>{3, 0, 0},
            .refused = std::nullopt};
        // A refused input is certain unless a stop ended the walk, which
        // reads as one too.
        if (status != nullptr && status->codes == std::array<std::uint8_t, 3>{2, 0, 0} &&
            !stop_flag->load(std::memory_order_acquire)) {
          // The path comes from the job's own copy, so a form edited in the meantime cannot change
          // which path the refusal names.
          indexed.refused = index_refusal(index.request.path);
        }
        return indexed;
      },
      [this, stop_flag](const Indexed& indexed) {
        on_folder_job(indexed.finished, false, stop_flag, indexed.refused);
      });
  Answer started = node_.start_job(JobKind::Files, node_host::Worker::Host, std::move(job));
  if (!started) return started;
  // These fields change after the job is accepted. If the start is refused, the confirmation still
  // stands and the same decision can be pressed again.
  folders_.index_in_flight = stop_flag;
  folders_.confirming = false;
  // Remembered so that on_folders can look this folder up in the fresh list and see whether it is
  // marked incomplete.
  folders_.last_indexed = folders_.path_text;
  node_.say(Kind::Process, "Индексирую выбранное.", wire::Mark::Loading);
  return {};
}

Answer FilesPlace::revoke_allowed_folder(const std::string& path) {
  // The step names a path, so it is checked against the list read last. A folder that has since
  // gone from the list is stale, and no job is started.
  const bool listed = std::any_of(folders_.folders.begin(), folders_.folders.end(),
                                  [&](const Folder& folder) { return folder.path == path; });
  if (!listed) return files_stale();
  auto job = files_discovery_job(dj::Withdraw{path}, [this](dj::Result result) {
    const auto* status = std::get_if<dj::IndexStatus>(&result.v);
    // The null is the stop flag: stop() reaches an index but not a revoke.
    on_folder_job(status != nullptr && status->codes == std::array<std::uint8_t, 3>{3, 0, 3}, true,
                  nullptr);
  });
  Answer started = node_.start_job(JobKind::Files, node_host::Worker::Host, std::move(job));
  if (started) node_.say(Kind::Process, "Отозвать доступ", wire::Mark::Loading);
  return started;
}

void FilesPlace::on_folder_job(bool finished, bool revoking,
                               const std::shared_ptr<std::atomic<bool>>& stop,
                               const std::optional<std::string>& refused) {
  std::string notice;
  if (revoking) {
    notice = finished ? kRevokedNotice : kRevokeUnsure;
  } else {
    // Reset for an index alone. A revoke that comes back while an index is waiting must leave that
    // index's flag where stop() can find it.
    folders_.index_in_flight.reset();
    const bool stopped = stop && stop->load(std::memory_order_acquire);
    // The order matters. A certain refusal names its reason, then comes an unsure end. A stop is
    // looked at only for a finished index, which is then called incomplete instead of indexed.
    notice = refused     ? *refused
             : !finished ? kIndexUnsure
             : stopped   ? kIncompleteFolder
                         : kIndexedNotice;
  }
  // Stored before the list is read, because on_folders shows it as the line of the refreshed list.
  folders_.pending_notice = notice;
  if (!read_allowed_folders()) {
    // The read was not accepted, so no list will carry the notice. It is removed so that a later
    // list does not show it, and is said at once instead.
    folders_.pending_notice.reset();
    node_.say(Kind::Ack, notice, wire::Mark::Unknown);
  }
}

Answer FilesPlace::read_allowed_folders() {
  return node_.submit_domain_job(
      JobKind::FileScopes,
      node_host::reader_job(
          [](node_host::ReaderWork& work) -> FoldersRead { return work.store.discovery_scopes(); },
          [this](const FoldersRead& read) { on_folders(read); }));
}

void FilesPlace::on_folders(const FoldersRead& read) {
  if (!read) {
    // The folders shown before, the notice and last_indexed all stay as they are; the notice waits
    // for a read that succeeds.
    node_.say(Kind::Ack, kFoldersUnreadable, wire::Mark::Offline);
    return;
  }
  folders_.folders = *read;
  // Taken out as they are read, so the notice and the incomplete check apply to one list and do
  // not return on the next plain reading.
  const std::optional<std::string> last = std::exchange(folders_.last_indexed, std::nullopt);
  const std::optional<std::string> notice = std::exchange(folders_.pending_notice, std::nullopt);
  const bool last_incomplete =
      last && std::any_of(folders_.folders.begin(), folders_.folders.end(),
                          [&](const Folder& f) { return f.path == *last && f.incomplete; });
  std::string_view line = "Вот папки, в которых я могу искать.";
  // The folder's own state outranks the job's line: a stopped index reports itself unsure, yet its
  // folder is listed as incomplete, and that is shown. A refused path is not in the list, so its
  // notice comes through.
  if (last_incomplete) {
    line = kIncompleteFolder;
  } else if (notice) {
    // `line` now views the local `notice`, which has to live until the view is built below.
    line = *notice;
  } else if (folders_.folders.empty()) {
    line = "Папки для поиска ещё не разрешены.";
  } else if (folders_.folders.size() == files_storage::kMaxActiveScopes) {
    // A list of exactly the maximum length may have been cut, so it is called the first 32; with
    // 31 folders the usual line stands. The text spells the number out and must change with
    // kMaxActiveScopes.
    line = "Показаны первые 32 папки.";
  }
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  present(allowed_folders_view(folders_.folders, line, offers));
}

// ---- Project links ----

Answer FilesPlace::attach(std::size_t hit, std::size_t project) {
  if (hit >= search_.hits.size() || project >= search_.projects.size()) return files_stale();
  // Set before the job runs, because on_link reads this project's files again when the result
  // comes back.
  links_.current = search_.projects[project];
  dj::Attach attach{.project = search_.projects[project],
                    .candidate = nd::Candidate{search_.hits[hit]},
                    .intent_id = contracts::Uuid::new_v4()};
  auto job = files_discovery_job(std::move(attach), [this](dj::Result result) {
    const auto* outcome = std::get_if<dj::OperationOutcome>(&result.v);
    on_link(
        outcome != nullptr ? *outcome : dj::OperationOutcome{std::unexpected(brain::NodeFailure{})},
        false);
  });
  Answer started = node_.start_job(JobKind::Files, node_host::Worker::Host, std::move(job));
  if (started) node_.say(Kind::Process, "Прикрепить к проекту", wire::Mark::Loading);
  return started;
}

Answer FilesPlace::detach(std::size_t index) {
  if (index >= links_.links.size() || !links_.current) return files_stale();
  // Copies, not references: links_ may be replaced by another reading before the worker gets to
  // the job.
  const nd::ProjectRef project = *links_.current;
  const nd::Material material = links_.links[index];
  const contracts::Uuid intent_id = contracts::Uuid::new_v4();
  auto job = node_host::place_job(
      [project, material, intent_id](node_host::PlaceWork& work) -> dj::OperationOutcome {
        store::SqliteStore& store = work.store;
        // Calls the material writer itself, with `remove` set, and gives it dispatch_note to carry
        // out the resulting intent. The ids and copies were fixed before the job was queued.
        auto status = nd::write_material::write(
            store, project, material, intent_id, /*remove=*/true,
            node_host::host_effects::canonical_host_now(),
            [&store](const contracts::knowledge_memory::Intent& intent, contracts::Timestamp at,
                     const contracts::Uuid& new_note_id) {
              return dj::dispatch_note(store, intent, at, new_note_id);
            });
        // Wrapped as a node failure so that on_link gets the same outcome type as from attaching.
        if (!status) return std::unexpected(brain::NodeFailure::desktop(status.error()));
        return *std::move(status);
      },
      [this](const dj::OperationOutcome& outcome) { on_link(outcome, true); });
  Answer started = node_.start_job(JobKind::Files, node_host::Worker::Host, std::move(job));
  if (started) node_.say(Kind::Process, "Открепить файл", wire::Mark::Loading);
  return started;
}

void FilesPlace::on_link(const OperationOutcome& outcome, bool unlinking) {
  const auto receipt = receipt_outcome(outcome);
  // Kept for a pending operation, an error or a result of the wrong type. The list read afterwards
  // shows how the link really stands.
  wire::Line notice{.text = "Не знаю, изменилась ли связь. Проверю список, сам не повторяю.",
                    .mark = wire::Mark::Unknown};
  if (receipt == contracts::ReceiptOutcome::Succeeded) {
    notice = {.text = unlinking ? "Файл откреплён от проекта." : "Файл прикреплён к проекту.",
              .mark = wire::Mark::Done};
  } else if (receipt == contracts::ReceiptOutcome::Failed) {
    notice = {.text = "Связь с проектом не изменилась.", .mark = wire::Mark::Failed};
  }
  // Stored first, so that on_project_files can show it above the refreshed list.
  links_.notice = notice;
  if (links_.current && read_project_files(*links_.current)) return;
  // Reached when there is no project or the read was refused. The notice is dropped from the
  // state, so a later list does not repeat it, and is said directly from the local copy.
  links_.notice.reset();
  node_.say(Kind::Ack, notice.text, notice.mark);
}

Answer FilesPlace::read_project_files(const nd::ProjectRef& project) {
  // `project` is captured by value. The caller may pass a reference into links_.current, which can
  // change or be reset before the result arrives.
  auto job = files_discovery_job(dj::ListMaterials{project.id}, [this, project](dj::Result result) {
    const auto* materials = std::get_if<dj::MaterialsResult>(&result.v);
    on_project_files(project, materials != nullptr
                                  ? *materials
                                  : dj::MaterialsResult{std::unexpected(brain::NodeFailure{})});
  });
  Answer started = node_.start_job(JobKind::Files, node_host::Worker::Host, std::move(job));
  if (started) node_.say(Kind::Process, kProjectFiles, wire::Mark::Loading);
  return started;
}

void FilesPlace::on_project_files(const nd::ProjectRef& project, const MaterialsResult& result) {
  if (!result) {
    // Leaves the current project and its links untouched, along with a notice still waiting to be
    // shown.
    node_.say(Kind::Ack, kProjectFilesUnreadable, wire::Mark::Offline);
    return;
  }
  // The project and its links are replaced together, so positions in the new list are read against
  // the right project.
  links_.current = project;
  links_.links.clear();
  for (const nd::Material& material : *result) {
    // Materials that are not files are skipped. The positions used by ShowProjectFile,
    // ConfirmDetach and Detach therefore count files alone.
    if (const auto* file = std::get_if<nd::FileMaterial>(&material)) links_.links.push_back(*file);
  }
  wire::Line line{
      .text = std::string(links_.links.empty() ? kNoProjectFiles
                                               : std::string_view("Вот файлы проекта.")),
      .mark = wire::Mark::None};
  // A waiting link notice takes the place of the usual line, even when the list is empty, and is
  // used up by being shown.
  if (links_.notice) line = *std::exchange(links_.notice, std::nullopt);
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  present(project_files_view(project, links_.links, line, offers));
}

}  // namespace kova::place_files
