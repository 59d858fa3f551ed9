// The mail screens: the connection form, the folders, the letters of a
// folder, an open letter, the assistant's proposal for a letter, and the
// composer's fields. They turn the mail lane's state into screens and offer
// every button as a step of the mail place ("mail"); nothing here sends a
// letter: a reply is only ever a draft.
//
//   present(mail_view(lane, Screen{MailView::Letters, line}, offers));
//   present(letter_proposal_view(lane, "Ответить до пятницы.", true, offers));
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/mail/lane.h"
#include "kova/session/offers.h"
#include "kova/types/body.h"
#include "kova/wire/view.h"

namespace kova::session {

// The name of the mail place, which its steps carry.
inline constexpr std::string_view kMailPlace = "mail";

inline constexpr std::string_view kMailRefusedLine = "Доступ к почте истёк или отклонён.";
// The connection form's note while no account is set.
inline constexpr std::string_view kMailGrantLine =
    "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти.";
inline constexpr std::string_view kStudyingLine = "Разбираю письмо";
inline constexpr std::string_view kProposalLine =
    "Предложение по письму. Изменения требуют отдельного подтверждения.";

namespace mail_action {
// Open the place: list the mailbox, or show the connection form.
struct Open {
  friend bool operator==(const Open&, const Open&) = default;
};
struct SelectFolder {
  std::string name;
  friend bool operator==(const SelectFolder&, const SelectFolder&) = default;
};
// Study the open letter: analyse it, or propose a reply.
struct Study {
  bool propose = false;
  friend bool operator==(const Study&, const Study&) = default;
};
// A reply draft to `sender` with `body`.
struct ReplyDraft {
  std::string sender;
  std::string subject;
  std::string body;
  friend bool operator==(const ReplyDraft&, const ReplyDraft&) = default;
};
struct Connect {
  friend bool operator==(const Connect&, const Connect&) = default;
};
struct Revoke {
  friend bool operator==(const Revoke&, const Revoke&) = default;
};
struct Refresh {
  friend bool operator==(const Refresh&, const Refresh&) = default;
};
// Open the letter of `row` (its source text).
struct OpenLetter {
  mail::lane::LetterRow row;
  friend bool operator==(const OpenLetter&, const OpenLetter&) = default;
};
// An empty-bodied reply draft to the letter.
struct ReplyFromLetter {
  std::string sender;
  std::string subject;
  friend bool operator==(const ReplyFromLetter&, const ReplyFromLetter&) = default;
};
// A day task from the letter.
struct LetterTask {
  std::string subject;
  friend bool operator==(const LetterTask&, const LetterTask&) = default;
};
struct Compose {
  friend bool operator==(const Compose&, const Compose&) = default;
};
struct Drafts {
  friend bool operator==(const Drafts&, const Drafts&) = default;
};
// The connection form with how long access lasts, whatever the account.
struct Setup {
  friend bool operator==(const Setup&, const Setup&) = default;
};
}  // namespace mail_action

using MailAction = std::variant<mail_action::Open, mail_action::SelectFolder, mail_action::Study,
                                mail_action::ReplyDraft, mail_action::Connect, mail_action::Revoke,
                                mail_action::Refresh, mail_action::OpenLetter,
                                mail_action::ReplyFromLetter, mail_action::LetterTask,
                                mail_action::Compose, mail_action::Drafts, mail_action::Setup>;

// Registers `action` on the screen's offers as a step of the mail place and
// returns its button.
[[nodiscard]] wire::Action mail_action_button(Offers& offers, MailAction action, std::string label,
                                              wire::Role role);

// One row per name, titled by it, opening `action(name)`.
[[nodiscard]] std::vector<types::Row> mail_name_rows(
    std::span<const std::string> names, Offers& offers,
    const std::function<MailAction(const std::string&)>& action);

// The screen of the lane's current view with the line of `screen`.
[[nodiscard]] wire::NodeView mail_view(const mail::lane::Mail& lane,
                                       const mail::lane::Screen& screen, Offers& offers);

enum class LettersMode : std::uint8_t { Letter = 1, Folder = 2 };
// The letters of the current folder (mode 2) or the open letter beside them
// (mode 1).
[[nodiscard]] wire::NodeView mail_letters_view(const mail::lane::Mail& lane, LettersMode mode,
                                               const wire::Line& line, Offers& offers);

// The assistant's proposal for the open letter: a reply proposal or an
// analysis.
[[nodiscard]] wire::NodeView letter_proposal_view(const mail::lane::Mail& lane,
                                                  std::string_view proposal, bool reply,
                                                  Offers& offers);

// One field of the composer: its key ("recipient", "subject", "body"), the
// label and the value.
struct ComposerField {
  std::string key;
  std::string label;
  std::string value;
};
// The form fields under the draft's own field ids (mail::composer::field_id,
// which the draft fills), each an empty placeholder, never secret, and
// multi-line exactly for "body"; a field whose id is no valid constant id
// (1 to 128 characters, no control character) is left out.
[[nodiscard]] std::vector<types::Field> composer_fields(std::span<const ComposerField> fields,
                                                        const contracts::Uuid& draft_id);

// The address a reply goes to: the text after the sender's last "<" with
// trailing ">" dropped and trimmed; the whole sender without a "<".
[[nodiscard]] std::string reply_recipient(std::string_view sender);
// The subject of a reply: unchanged when it begins with "re:" in any ASCII
// case, else "Re: " and the subject.
[[nodiscard]] std::string reply_subject(std::string_view subject);

}  // namespace kova::session
