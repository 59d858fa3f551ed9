// The social accounts as a place of the node: the platform choice, the
// connection form whose typed token moves into the connect job and is kept
// only in the keychain, the saved access with its check and disconnect, and
// the failure line of every social job.
//
//   register_place(place_social::module());   // once, by the composition root
//
// It answers the palette's "Публикации" and its own steps (social_action.h).
// The session keeps one draft at a time; each draft made gets the next form
// number, so a value typed into an older form never reaches this one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "kova/contracts/social.h"
#include "kova/integrations/social.h"
#include "kova/node_host/place.h"
#include "kova/node_social/social_jobs.h"
#include "kova/place_social/social_action.h"
#include "kova/place_social/social_screens.h"
#include "kova/place_social/social_sections.h"
#include "kova/social/draft.h"

namespace kova::brain_lane {
class BrainLaneState;
}  // namespace kova::brain_lane

namespace kova::place_social {

// The kind the node keeps a social job pending under ("Работаю").
inline constexpr node_host::JobKind kSocialJobKind = static_cast<node_host::JobKind>(35);

class SocialPlace final : public node_host::Place {
 public:
  explicit SocialPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  bool fill(std::string_view field, const std::string& value) override;

  [[nodiscard]] node_host::Answer handle_social_action(const SocialAction& action);

  // The current draft; none until a social screen needs one.
  [[nodiscard]] const std::optional<social::Draft>& draft() const noexcept { return draft_; }
  // Whether a typed token waits for the next connect.
  [[nodiscard]] bool holds_token() const noexcept { return !token_.empty(); }
  // The typed reply of the comments screen.
  [[nodiscard]] const std::string& typed_reply() const noexcept { return reply_; }
  // Where the platforms are reached from the next job on: their own hosts
  // unless told otherwise (a test's loopback fakes).
  void use_endpoints(integrations::social::Endpoints endpoints) {
    endpoints_ = std::move(endpoints);
  }
  // The language model the text tasks ask from the next one on: the
  // worker's own brain lane unless told otherwise (a test's scripted one).
  void use_text_lane(std::shared_ptr<const brain_lane::BrainLaneState> lane) {
    text_lane_ = std::move(lane);
  }
  // The line last spoken after a social job closed, if any.
  [[nodiscard]] const std::optional<std::string>& last_feedback() const noexcept {
    return last_feedback_;
  }
  // The account whose access the node last saw saved.
  [[nodiscard]] const std::optional<cs::Account>& saved_account() const noexcept {
    return saved_account_;
  }

 private:
  social::Draft& ensure_draft();
  void enter();
  void show_connection_form();
  node_host::Answer submit_domain_job_with_reply(PendingReply kind,
                                                 node_host::social::DomainJob job,
                                                 const cs::Account& account);
  void social_reply(PendingReply kind, const cs::Account& account,
                    const node_host::social::DomainJobResult& done);
  node_host::Answer connect(const cs::Account& account);
  node_host::Answer check(const cs::Account& account);
  node_host::Answer disconnect(const cs::Account& account);
  void on_access(PendingReply kind, const cs::Account& account, bool saved);
  void on_removed(const cs::Account& account, bool removed);
  // The draft screen, made current; `line` in place of its own.
  void show_draft(std::optional<std::string> line);
  void show_section(social_steps::Section section);
  // The account connected for the draft's platform, if any.
  [[nodiscard]] std::optional<cs::Account> connected() const;
  // The source of a reading of the connected account's publication; none
  // without a connection saved in this session.
  [[nodiscard]] std::optional<contracts::context::SocialSource> source_of(
      const cs::Account& account, const std::string& resource) const;
  node_host::Answer save_draft();
  node_host::Answer review();
  // The reply typed for the selected comment (or its removal) as an
  // operation that waits for the user's word.
  node_host::Answer send_comment(bool reply);
  void show_status(const node_host::social::domain_answers::Status& sent);
  // The content lane's answer to a package, the publication's printable
  // report or a clip.
  enum class Preparing : std::uint8_t { Package, Report, Clip };
  void show_prepared(const contracts::OperationStatusProjection& status,
                     Preparing what = Preparing::Package);
  void show_answer(const node_host::social::DomainAnswer& answer);

  node_host::Answer read_home();
  // The saved draft of a note, read back as the note stands now: the
  // current draft, whose next save updates that note.
  node_host::Answer open_saved_draft(const contracts::Uuid& note_id);
  // A day task for the collaboration: "<counterparty>: <title>" (the title
  // alone without a counterparty), due at the deadline when one is typed.
  node_host::Answer deal_task();
  node_host::Answer fingerprint_media(const social_steps::FingerprintMedia& media);
  node_host::Answer save_report(const cs::Account& account, const std::string& resource);
  // One of the local model's text tasks: a script, an edit or a letter to
  // the brand made of the draft, or the analysis of a publication's saved
  // readings (task 3).
  node_host::Answer request_draft_text(std::uint8_t task);
  void show_social_teleprompter();
  // A fragment of one video cut out, after the user's word.
  node_host::Answer cut_clip(const social_steps::CutClip& cut);
  node_host::Answer analyse_results(const cs::Account& account, const std::string& resource);
  node_host::Answer ask_model(std::uint8_t task, std::string material,
                              std::optional<std::pair<cs::Account, std::string>> readings);

  node_host::PlaceContext& node_;
  std::optional<social::Draft> draft_;
  std::uint32_t drafts_made_ = 0;
  std::string token_;
  std::string reply_;
  std::optional<cs::Account> saved_account_;
  std::optional<contracts::Uuid> saved_revision_;
  // The publication whose metrics the current draft last asked for; none
  // for a draft that has asked for none. The metrics screen's target.
  std::optional<StoredPublication> stored_publication_;
  std::optional<std::string> last_feedback_;
  integrations::social::Endpoints endpoints_;
  // The note the draft was last saved as, with its version then.
  std::optional<std::pair<contracts::Uuid, std::uint64_t>> saved_note_;
  std::optional<cs::Comments> comments_;
  std::uint8_t filter_ = 0;
  std::optional<cs::Comment> selected_comment_;
  // The social operation the node last sent, for its confirmation screen.
  std::optional<cs::Intent> pending_intent_;
  std::optional<cs::Comment> pending_comment_;
  // The monitor last shown: its account, publication and run.
  std::optional<node_host::social::domain_jobs::MetricHistory> observing_;
  std::shared_ptr<const brain_lane::BrainLaneState> text_lane_;
  // The script reader of the draft's text: whether it scrolls, its speed.
  bool script_scrolling_ = false;
  std::uint8_t script_speed_ = 0;
  // The content operation this place last dispatched (files of a package,
  // a report or a clip): the one its decision confirms and its stop asks.
  std::optional<contracts::Uuid> preparing_;
  // The content operation confirmed and being made on the social worker:
  // asking for files again meanwhile shows its progress, with its stop.
  std::optional<contracts::Uuid> content_running_;
  // Shows the progress of the content operation under way; false when none is.
  bool show_running_content();
  // The model's last suggestion with its task.
  std::optional<std::pair<std::uint8_t, std::string>> suggestion_;
  // The connection form on screen: the count of views presented when it
  // was shown.
  std::optional<std::uint64_t> form_presented_;
  // The platform whose connection form the draft's account was typed into.
  std::optional<cs::Platform> account_platform_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_social
