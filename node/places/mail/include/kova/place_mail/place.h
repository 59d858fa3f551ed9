// The mail as a place of the node: the connection form, the folders, the
// letters of a folder, an open letter and the assistant's proposal for it,
// over the mail lane (the account, the password only in memory, what the
// screen shows) and the node's mail sessions (300 s of reading access after
// a connect). Every read runs as a mail job of "kova-scene-host"; a reply
// is only ever a draft, written on the draft screens and saved only while
// the access still covers the letter it answers.
//
//   register_place(place_mail::module());   // once, by the composition root
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/integrations/mail_reader.h"
#include "kova/mail/lane.h"
#include "kova/node_host/place.h"
#include "kova/node_mail/mail_sessions.h"
#include "kova/place_mail/mail_actions.h"
#include "kova/session/desk_actions.h"
#include "kova/session/left_editor.h"
#include "kova/session/mail_screens.h"

namespace kova::place_mail {

inline constexpr std::string_view kPlaceName = session::kMailPlace;

// The end of a letter's study that gave no proposal.
inline constexpr std::string_view kStudyFailedLine = "Не получилось разобрать письмо.";
inline constexpr std::string_view kStudyNoModelLine =
    "Не могу разобрать письмо: локальная модель не установлена. Скачать её можно в Настройках.";

// A button of a reply drafted from a letter: the draft screens' own action,
// carried out by the mail place under the access of the letter it answers.
struct ReplyStep {
  session::DeskAction action;
  node_host::mail::MessageKey letter;
  friend bool operator==(const ReplyStep&, const ReplyStep&) = default;
};

class MailPlace final : public node_host::Place {
 public:
  explicit MailPlace(node_host::PlaceContext& node);
  ~MailPlace() override;

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer home(wire::Place place) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  void close_editors() override;
  void leave() override;
  // A connected account: the lane holds a connection.
  [[nodiscard]] bool holds(node_host::PlaceFact fact) const noexcept override;

  node_host::Answer handle_mail_action(const session::MailAction& action);

  // Reads go through sessions made with `seams` from now on (tests read a
  // loopback server).
  void use_sessions(node_host::mail::MailSessions::Seams seams);
  [[nodiscard]] const std::shared_ptr<node_host::mail::MailSessions>& sessions() const noexcept {
    return sessions_;
  }
  [[nodiscard]] const mail::lane::Mail& lane() const noexcept { return lane_; }

 private:
  // Runs `step`: a request becomes a mail job, a screen is shown.
  node_host::Answer run_step(const mail::lane::MailStep& step);
  void show_screen(const mail::lane::Screen& screen);
  // Takes a mail job's outcome for `request`: the letter it read becomes the
  // open one, the lane is told, and its next step goes to open_mail_inbox.
  void fold(const mail::lane::MailStep& request, const node_host::mail::MailResult& result);
  // The lane's next step after a read: a screen is shown, a read starts as
  // the next mail job; when no job is taken, "Ещё занят предыдущим.".
  void open_mail_inbox(const mail::lane::MailStep& step);
  node_host::Answer open_mailbox();
  // The connection form with how long access lasts.
  node_host::Answer open_setup();
  node_host::Answer study(bool propose);
  node_host::Answer letter_task(std::string_view subject);
  struct LetterStudy {
    // The access still covered the letter when the model had answered.
    bool covered = false;
    Composed proposal = std::unexpected(brain::NodeFailure{});
    // The study failed for want of a local model.
    bool model_missing = false;
  };
  // A letter study's end: the proposal over the letter `key` when it is
  // still the open one, else why there is none.
  void show_parsed_letter(const node_host::mail::MessageKey& key, bool propose,
                          const LetterStudy& study);
  enum class LetterTaskEnd : std::uint8_t { Created, NotCovered, Failed };
  node_host::Answer open_reply(std::string_view sender, std::string_view subject,
                               std::string_view body);
  node_host::Answer reply_step(const ReplyStep& step);
  // Saves the reply (after the user's decision on its new recipient, when
  // given): the recipient's person record and the draft, each while the
  // access still covers the letter.
  node_host::Answer save_reply(const mail::composer::Draft& draft,
                               const std::optional<contracts::ConfirmationIntent>& decision,
                               const node_host::mail::MessageKey& letter);
  // Shows the draft screen `build` draws, its buttons bound to `letter`.
  void present_reply(const std::function<wire::NodeView(session::Offers&)>& build,
                     const node_host::mail::MessageKey& letter);
  void say_not_covered();

  node_host::PlaceContext& node_;
  mail::lane::Mail lane_;
  std::shared_ptr<node_host::mail::MailSessions> sessions_;
  // The open letter as the screen saw it: the access it was read under and
  // the digest of its text; mail actions run only while the access covers it.
  std::optional<node_host::mail::MessageKey> open_key_;
  // The connection form is the screen: its fields are the lane's.
  bool form_open_ = false;
  // The reply being written to a letter, while its form is the editor.
  std::optional<mail::composer::Draft> reply_;
  // What the open reply answers: the letter, and the text offered for it
  // (the model's proposal or none).
  using ReplyTo = std::pair<node_host::mail::MessageKey, std::string>;
  std::optional<ReplyTo> reply_to_;
  // The reply another screen took the place of: the next reply offered
  // the same way to the same letter goes on with it.
  session::LeftEditor<ReplyTo, mail::composer::Draft> left_reply_;
  // Closes the reply, kept for the next one to the same letter.
  void leave_reply();
  // A reply's save waiting for the user's word on adding its recipient:
  // leaving the mail, or another editor taking the slot, answers it no, so
  // no operation is left waiting on buttons that went with the screen.
  std::optional<contracts::ConfirmationDescriptor> recipient_question_;
  // Answers the waiting recipient question no and clears the offers; a
  // worker that takes no more jobs keeps the question.
  node_host::Answer decline_recipient_question();
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

// Mail places made from now on read through the mail reader with `seams`
// (a daemon built for tests reads a loopback server); set before the node
// opens.
void use_reader_seams(integrations::mail::ReaderSeams seams);

}  // namespace kova::place_mail
