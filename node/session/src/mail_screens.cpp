/*
 * Turns the state of a mail lane into NodeView screens: the connection form, the folder list, the
 * letter list, the open letter and a proposed text about it. mail_view is the dispatcher: it picks
 * a builder by the screen's view and hands it the status line. The builders read the lane through
 * a const reference and change only Offers, which receives an action for each button and clickable
 * row. Mail actions reach it wrapped as a PlaceStep for kMailPlace. The last functions prepare the
 * composer's fields and derive a reply's recipient and subject from a letter.
 */
#include "kova/session/mail_screens.h"

#include <utility>

#include "kova/base/unicode.h"
#include "kova/mail/composer.h"
#include "kova/session/rows.h"

namespace kova::session {
namespace {

namespace mla = mail_action;
using mail::lane::LetterRow;
using mail::lane::MailView;
using wire::NodeView;
using wire::Role;

// Meant for fixed identifiers known to be valid: the parse result is dereferenced unchecked, so
// text that FieldId refuses must not be passed here.
types::FieldId mail_constant_field(std::string_view id) {
  return *types::FieldId::try_from(std::string(id));
}

// The rows of the current folder's letters: the sender, the subject below
// it, the date label aside; an unread letter is new, the open one selected.
std::vector<types::Row> letter_rows(const mail::lane::Mail& lane, Offers& offers) {
  std::vector<types::Row> rows;
  const auto& open = lane.open();
  for (const LetterRow& letter : lane.letters()) {
    // The offered action holds the letter's row rather than its position, so it does not depend on
    // the list keeping its order.
    types::Row row{.title = letter.sender,
                   .detail = letter.subject,
                   .meta = letter.date_label,
                   .mark = types::RowMark::None,
                   .open = offers.offer(
                       action::PlaceStep::of(kMailPlace, MailAction{mla::OpenLetter{letter}})),
                   .check = std::nullopt,
                   .status = std::nullopt,
                   .icon = types::IconName::Mail};
    // The open letter is tested first, so a letter that is both open and unseen shows Selected,
    // not New. Letters are matched by uid because sender, subject and date may repeat.
    if (open && open->row.uid == letter.uid) {
      row.mark = types::RowMark::Selected;
    } else if (letter.unseen) {
      row.mark = types::RowMark::New;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The screen serves a first connection and a later change alike: the saved address is prefilled,
// and the button to revoke access appears only when a connection exists.
NodeView mail_connect_view(const mail::lane::Mail& lane, const wire::Line& line, Offers& offers) {
  NodeView view{.kind = NodeView::Kind::Setup, .name = "Подключите почту", .line = line};
  std::vector<types::Field> fields;
  fields.push_back(types::Field{.id = mail_constant_field("mail.address"),
                                .label = "Адрес почты",
                                .value = lane.address(),
                                .placeholder = "anna@example.org",
                                .secret = false,
                                .multiline = false});
  // The server is asked for only in manual mode; otherwise the form has two fields, address and
  // password.
  if (lane.manual_server()) {
    fields.push_back(types::Field{.id = mail_constant_field("mail.server"),
                                  .label = "Почтовый сервер",
                                  .value = lane.server(),
                                  .placeholder = "imap.example.org",
                                  .secret = false,
                                  .multiline = false});
  }
  // The value stays empty even when a connection exists, so a password is never sent back to the
  // screen.
  fields.push_back(types::Field{.id = mail_constant_field("mail.password"),
                                .label = "Пароль приложения",
                                .value = {},
                                .placeholder = {},
                                .secret = true,
                                .multiline = false});
  view.body = types::Body{std::move(fields)};
  view.actions.push_back(
      mail_action_button(offers, mla::Connect{}, "Разрешить чтение", Role::Primary));
  if (lane.connection()) {
    view.actions.push_back(
        mail_action_button(offers, mla::Revoke{}, "Отозвать доступ", Role::Danger));
  }
  return view;
}

NodeView mail_folders_view(const mail::lane::Mail& lane, const wire::Line& line, Offers& offers) {
  NodeView view{.kind = NodeView::Kind::List, .line = line};
  // The action must carry the raw folder name. That is why the rows are first built from names and
  // only then get their readable titles.
  view.rows = mail_name_rows(lane.folders(), offers, [](const std::string& name) {
    return MailAction{mla::SelectFolder{name}};
  });
  // Each row opens the folder by its name as sent and reads as its label.
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    // Row i is paired with folder i, so this relies on one row per folder in the same order.
    // Filtering or sorting the rows before this loop would put labels on the wrong folders.
    view.rows[i].title = lane.folder_label(lane.folders()[i]);
  }
  view.actions.push_back(mail_action_button(offers, mla::Refresh{}, "Обновить", Role::Quiet));
  return view;
}

}  // namespace

wire::Action mail_action_button(Offers& offers, MailAction action, std::string label,
                                wire::Role role) {
  return offers.action(action::PlaceStep::of(kMailPlace, std::move(action)), std::move(label),
                       role);
}

// Makes a row per name through name_rows; `action` turns the name into what a click on its row
// does. The lambda refers to the arguments and does not own them, so it must not be kept after
// this call.
std::vector<types::Row> mail_name_rows(
    std::span<const std::string> names, Offers& offers,
    const std::function<MailAction(const std::string&)>& action) {
  return name_rows(names, [&](std::size_t i) {
    return offers.offer(action::PlaceStep::of(kMailPlace, action(names[i])));
  });
}

// There is no default branch, which lets the compiler warn about a new MailView value. Letter
// leaves the switch and is served by the final return.
NodeView mail_view(const mail::lane::Mail& lane, const mail::lane::Screen& screen, Offers& offers) {
  const wire::Line line{.text = screen.line, .mark = screen.mark};
  switch (screen.view) {
    case MailView::Settings:
      return mail_connect_view(lane, line, offers);
    case MailView::Folders:
      return mail_folders_view(lane, line, offers);
    case MailView::Letters:
      return mail_letters_view(lane, LettersMode::Folder, line, offers);
    case MailView::Letter:
      break;
  }
  return mail_letters_view(lane, LettersMode::Letter, line, offers);
}

// Folder mode gives a plain list of letters with folder-wide buttons. Letter mode puts the same
// rows into a side column and shows the open letter as the main content.
NodeView mail_letters_view(const mail::lane::Mail& lane, LettersMode mode, const wire::Line& line,
                           Offers& offers) {
  if (mode == LettersMode::Folder) {
    // Until a folder is chosen its name is empty, and the inbox constant is used as the heading
    // instead of a folder label.
    NodeView view{.kind = NodeView::Kind::List,
                  .name = lane.folder().empty() ? std::string(mail::lane::kInbox)
                                                : lane.folder_label(lane.folder()),
                  .line = line};
    view.rows = letter_rows(lane, offers);
    view.actions.push_back(mail_action_button(offers, mla::Open{}, "Выбрать папку", Role::Quiet));
    view.actions.push_back(mail_action_button(offers, mla::Refresh{}, "Обновить", Role::Quiet));
    view.actions.push_back(
        mail_action_button(offers, mla::Compose{}, "Написать письмо", Role::Quiet));
    view.actions.push_back(
        mail_action_button(offers, mla::Drafts{}, "Открыть черновики", Role::Quiet));
    return view;
  }
  NodeView view{.kind = NodeView::Kind::Object, .line = line};
  view.column = wire::Column{.title = "Входящие", .rows = letter_rows(lane, offers)};
  // With no open letter the view keeps only the column: no name, body or buttons, since those all
  // take their data from the letter.
  if (const auto& open = lane.open()) {
    view.caption = open->row.sender + " · " + open->row.date_label;
    view.name = open->row.subject;
    view.body = types::Body{open->text};
    // Both study buttons send the same action; `propose` alone tells an analysis from a request
    // for a suggested answer.
    view.actions.push_back(
        mail_action_button(offers, mla::Study{.propose = false}, "Разобрать письмо", Role::Quiet));
    view.actions.push_back(
        mail_action_button(offers, mla::Study{.propose = true}, "Предложить ответ", Role::Quiet));
    // Carries only the sender and subject. The reply made from a proposal uses ReplyDraft instead,
    // which also brings a body.
    view.actions.push_back(mail_action_button(
        offers, mla::ReplyFromLetter{.sender = open->row.sender, .subject = open->row.subject},
        "Черновик ответа", Role::Primary));
    view.actions.push_back(mail_action_button(offers, mla::LetterTask{.subject = open->row.subject},
                                              "Создать задачу", Role::Quiet));
  }
  return view;
}

// Shows a text produced about the open letter. `reply` says whether that text is itself an answer:
// if so, the primary button turns it into a draft, otherwise it asks for an answer first.
NodeView letter_proposal_view(const mail::lane::Mail& lane, std::string_view proposal, bool reply,
                              Offers& offers) {
  NodeView view{.kind = NodeView::Kind::Answer,
                .line = {.text = std::string(kProposalLine), .mark = wire::Mark::None}};
  view.body = types::Body{std::string(proposal)};
  // If the letter has been closed meanwhile, the proposal is still shown but without buttons,
  // because each of them needs the letter's row.
  if (const auto& open = lane.open()) {
    if (reply) {
      view.actions.push_back(mail_action_button(offers,
                                                mla::ReplyDraft{.sender = open->row.sender,
                                                                .subject = open->row.subject,
                                                                .body = std::string(proposal)},
                                                "Черновик ответа", Role::Primary));
    } else {
      view.actions.push_back(mail_action_button(offers, mla::Study{.propose = true},
                                                "Предложить ответ", Role::Primary));
    }
    view.actions.push_back(mail_action_button(offers, mla::LetterTask{.subject = open->row.subject},
                                              "Создать задачу", Role::Quiet));
    view.actions.push_back(mail_action_button(offers, mla::OpenLetter{open->row},
                                              "Открыть исходный текст", Role::Quiet));
  }
  return view;
}

// The draft's id is part of each field identifier, so input can be tied to its draft.
std::vector<types::Field> composer_fields(std::span<const ComposerField> fields,
                                          const contracts::Uuid& draft_id) {
  std::vector<types::Field> out;
  for (const ComposerField& field : fields) {
    auto id = types::FieldId::try_from(mail::composer::field_id(draft_id, field.key));
    // A key that gives no valid identifier is left out, so the result can be shorter than the
    // input and must not be matched to it by index.
    if (!id) continue;
    out.push_back(types::Field{.id = *std::move(id),
                               .label = field.label,
                               .value = field.value,
                               .placeholder = {},
                               .secret = false,
                               .multiline = field.key == "body"});
  }
  return out;
}

std::string reply_recipient(std::string_view sender) {
  // The last '<' is used, so one inside the display name does no harm. For "Anna <box>" it is at
  // 5, the rest is "box>", and dropping the closing bracket gives "box". Without a '<' the sender
  // is returned unchanged.
  const std::size_t open = sender.rfind('<');
  if (open == std::string_view::npos) return std::string(sender);
  std::string_view address = sender.substr(open + 1);
  while (!address.empty() && address.back() == '>') address.remove_suffix(1);
  return std::string(base::unicode::trim(address));
}

// Adds "Re: " unless the subject already starts with it in any letter case: "RE: plan" stays as it
// is, "Report" becomes "Re: Report" because its third character is not a colon. An empty subject
// gives "Re: ".
std::string reply_subject(std::string_view subject) {
  // Guards the reads of characters 0 to 2 below.
  if (subject.size() >= 3) {
    // Folds ASCII letters only, so the result does not depend on the locale and bytes of UTF-8
    // text pass through unchanged.
    const auto lower = [](char ch) {
      return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    if (lower(subject[0]) == 'r' && lower(subject[1]) == 'e' && subject[2] == ':') {
      return std::string(subject);
    }
  }
  return "Re: " + std::string(subject);
}

}  // namespace kova::session
