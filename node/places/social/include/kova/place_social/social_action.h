// What the social screens offer: each button is a step of the social place
// (session::action::PlaceStep with the place's name), carrying copies of
// what it needs.
//
//   session::SessionAction connect =
//       social_step(social_steps::ConnectAccount{.account = {Platform::Vk, "12345"}});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/social.h"
#include "kova/session/session_action.h"

namespace kova::place_social {

namespace cs = contracts::social;

inline constexpr std::string_view kPlaceName = "social";

namespace social_steps {
// The social home: the saved drafts and the publications not yet ended.
struct PublicationsHome {
  friend bool operator==(const PublicationsHome&, const PublicationsHome&) = default;
};
// A saved draft of the home read back from its note, as the note stands
// now, and made the current one.
struct OpenSavedDraft {
  contracts::Uuid note_id;
  friend bool operator==(const OpenSavedDraft&, const OpenSavedDraft&) = default;
};
// A new empty draft.
struct NewDraft {
  friend bool operator==(const NewDraft&, const NewDraft&) = default;
};
// The saved metric history of one publication kept as a report note.
struct SaveReport {
  cs::Account account;
  std::string resource;
  friend bool operator==(const SaveReport&, const SaveReport&) = default;
};
// Where a publication's run stands, read again.
struct OpenRun {
  contracts::Uuid run_id;
  friend bool operator==(const OpenRun&, const OpenRun&) = default;
};
// The platform choice ("Какую площадку подключить?").
struct Platforms {
  friend bool operator==(const Platforms&, const Platforms&) = default;
};
// The connection form of one platform.
struct ChoosePlatform {
  cs::Platform platform = cs::Platform::Telegram;
  friend bool operator==(const ChoosePlatform&, const ChoosePlatform&) = default;
};
// Connect the account with the token typed into the form.
struct ConnectAccount {
  cs::Account account;
  friend bool operator==(const ConnectAccount&, const ConnectAccount&) = default;
};
// Read the saved access of the account again.
struct CheckAccess {
  cs::Account account;
  friend bool operator==(const CheckAccess&, const CheckAccess&) = default;
};
// Ask before the account's key leaves the keychain.
struct ConfirmDisconnect {
  cs::Account account;
  friend bool operator==(const ConfirmDisconnect&, const ConfirmDisconnect&) = default;
};
// Remove the account's key from the keychain.
struct Disconnect {
  cs::Account account;
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
// The metrics of the publication the draft holds, read again.
struct ReadMetrics {
  cs::Account account;
  std::string resource;
  friend bool operator==(const ReadMetrics&, const ReadMetrics&) = default;
};
// The comments of the publication, read again.
struct ReadComments {
  cs::Account account;
  std::string resource;
  friend bool operator==(const ReadComments&, const ReadComments&) = default;
};
// The choice of the comments' filter, and one filter chosen.
struct FilterMenu {
  friend bool operator==(const FilterMenu&, const FilterMenu&) = default;
};
struct ChooseFilter {
  std::uint8_t filter = 0;
  friend bool operator==(const ChooseFilter&, const ChooseFilter&) = default;
};
// One comment's card, its reply form, the reply sent and its deletion.
struct OpenComment {
  cs::Comment comment;
  friend bool operator==(const OpenComment&, const OpenComment&) = default;
};
struct ReplyToComment {
  cs::Comment comment;
  friend bool operator==(const ReplyToComment&, const ReplyToComment&) = default;
};
struct SendReply {
  friend bool operator==(const SendReply&, const SendReply&) = default;
};
struct DeleteComment {
  cs::Comment comment;
  friend bool operator==(const DeleteComment&, const DeleteComment&) = default;
};
// The hour's monitor of a publication, and the analysis of its results.
struct Observe {
  cs::Account account;
  std::string resource;
  friend bool operator==(const Observe&, const Observe&) = default;
};
struct AnalyseResults {
  cs::Account account;
  std::string resource;
  friend bool operator==(const AnalyseResults&, const AnalyseResults&) = default;
};
// A running monitor stopped, or read again on the platform.
struct StopObservation {
  contracts::Uuid run_id;
  friend bool operator==(const StopObservation&, const StopObservation&) = default;
};
struct CheckObservation {
  contracts::Uuid run_id;
  friend bool operator==(const CheckObservation&, const CheckObservation&) = default;
};
// The collaboration's stage, the offer to the brand and its task.
struct SetStage {
  std::uint8_t stage = 0;
  friend bool operator==(const SetStage&, const SetStage&) = default;
};
struct ProposeToBrand {
  friend bool operator==(const ProposeToBrand&, const ProposeToBrand&) = default;
};
struct DealTask {
  friend bool operator==(const DealTask&, const DealTask&) = default;
};
// The draft screen, one of its sections, its visibility stepped on, its
// save as a note, the text tasks of the local model, the script reader and
// the review of the publication.
struct OpenDraft {
  friend bool operator==(const OpenDraft&, const OpenDraft&) = default;
};
enum class Section : std::uint8_t { Materials, Metrics, Comments, Collaboration };
struct OpenSection {
  Section section = Section::Materials;
  friend bool operator==(const OpenSection&, const OpenSection&) = default;
};
struct CycleVisibility {
  friend bool operator==(const CycleVisibility&, const CycleVisibility&) = default;
};
struct SaveDraft {
  friend bool operator==(const SaveDraft&, const SaveDraft&) = default;
};
struct TextMenu {
  friend bool operator==(const TextMenu&, const TextMenu&) = default;
};
struct RunTextTask {
  std::uint8_t task = 0;
  friend bool operator==(const RunTextTask&, const RunTextTask&) = default;
};
struct ApplySuggestion {
  friend bool operator==(const ApplySuggestion&, const ApplySuggestion&) = default;
};
struct ReadScript {
  friend bool operator==(const ReadScript&, const ReadScript&) = default;
};
struct Review {
  friend bool operator==(const Review&, const Review&) = default;
};
// The script reader's steps: scrolling started or paused, scrolling
// stopped, a speed set (0 "Медленно", 1 "Обычно", 2 "Быстро"; the speed
// button carries the one after the current), the reader closed.
struct ScriptToggle {
  friend bool operator==(const ScriptToggle&, const ScriptToggle&) = default;
};
struct ScriptStop {
  friend bool operator==(const ScriptStop&, const ScriptStop&) = default;
};
struct ScriptSpeed {
  std::uint8_t speed = 0;
  friend bool operator==(const ScriptSpeed&, const ScriptSpeed&) = default;
};
struct ScriptClose {
  friend bool operator==(const ScriptClose&, const ScriptClose&) = default;
};
// The user's decision on a social operation that waits for it.
struct DecideSocialOperation {
  bool decline = false;
  contracts::Uuid confirmation_id;
  contracts::Uuid operation_id;
  friend bool operator==(const DecideSocialOperation&, const DecideSocialOperation&) = default;
};
// Where an operation that may have reached the platform stands, read again.
struct CheckOnPlatform {
  contracts::Uuid operation_id;
  friend bool operator==(const CheckOnPlatform&, const CheckOnPlatform&) = default;
};
// The materials: a package of the files, a clip of one, the orientation,
// the cover, a folder's path to copy and a running job stopped.
struct BuildPackage {
  std::vector<std::string> paths;
  friend bool operator==(const BuildPackage&, const BuildPackage&) = default;
};
struct CutClip {
  std::string path;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool vertical = false;
  friend bool operator==(const CutClip&, const CutClip&) = default;
};
struct ToggleOrientation {
  friend bool operator==(const ToggleOrientation&, const ToggleOrientation&) = default;
};
struct PrepareCover {
  friend bool operator==(const PrepareCover&, const PrepareCover&) = default;
};
struct CopyPath {
  std::string folder;
  friend bool operator==(const CopyPath&, const CopyPath&) = default;
};
struct StopJob {
  contracts::Uuid operation_id;
  friend bool operator==(const StopJob&, const StopJob&) = default;
};
// The connection form of the draft's platform, shown again.
struct ConnectionStep {
  friend bool operator==(const ConnectionStep&, const ConnectionStep&) = default;
};
// The account or channel typed for the chosen platform kept in the draft,
// then its connection form.
struct SaveAccountName {
  std::string account;
  friend bool operator==(const SaveAccountName&, const SaveAccountName&) = default;
};
// The comments' filter chosen, then the comments: the reading held, else
// the draft's comments section.
struct CommentsFilter {
  std::uint8_t filter = 0;
  friend bool operator==(const CommentsFilter&, const CommentsFilter&) = default;
};
// A media file's fingerprint taken and checked against the size a file may
// have: one to send (`for_sending` 1, up to 50 MiB) or one of a package (0,
// up to 512 MiB).
struct FingerprintMedia {
  std::string path;
  std::uint8_t for_sending = 0;
  friend bool operator==(const FingerprintMedia&, const FingerprintMedia&) = default;
};
// The monitor last shown, read again for its history and state.
struct ObservationScreen {
  friend bool operator==(const ObservationScreen&, const ObservationScreen&) = default;
};
// The publication's comments read as a source, then shown as the read.
struct ReadSource {
  cs::Account account;
  std::string resource;
  friend bool operator==(const ReadSource&, const ReadSource&) = default;
};
}  // namespace social_steps

KOVA_COMPILED_VARIANT(
    SocialAction, social_steps::Platforms, social_steps::ChoosePlatform,
    social_steps::ConnectAccount, social_steps::CheckAccess, social_steps::ConfirmDisconnect,
    social_steps::Disconnect, social_steps::ReadMetrics, social_steps::ReadComments,
    social_steps::FilterMenu, social_steps::ChooseFilter, social_steps::OpenComment,
    social_steps::ReplyToComment, social_steps::SendReply, social_steps::DeleteComment,
    social_steps::Observe, social_steps::AnalyseResults, social_steps::StopObservation,
    social_steps::CheckObservation, social_steps::SetStage, social_steps::ProposeToBrand,
    social_steps::DealTask, social_steps::OpenDraft, social_steps::OpenSection,
    social_steps::CycleVisibility, social_steps::SaveDraft, social_steps::TextMenu,
    social_steps::RunTextTask, social_steps::ApplySuggestion, social_steps::ReadScript,
    social_steps::Review, social_steps::DecideSocialOperation, social_steps::CheckOnPlatform,
    social_steps::BuildPackage, social_steps::CutClip, social_steps::ToggleOrientation,
    social_steps::PrepareCover, social_steps::CopyPath, social_steps::StopJob,
    social_steps::PublicationsHome, social_steps::OpenSavedDraft, social_steps::NewDraft,
    social_steps::OpenRun, social_steps::SaveReport, social_steps::ScriptToggle,
    social_steps::ScriptSpeed, social_steps::ScriptClose, social_steps::ConnectionStep,
    social_steps::SaveAccountName, social_steps::CommentsFilter, social_steps::ObservationScreen,
    social_steps::FingerprintMedia, social_steps::ReadSource, social_steps::ScriptStop);

// The session action of a social step.
[[nodiscard]] session::SessionAction social_step(SocialAction action);

}  // namespace kova::place_social
