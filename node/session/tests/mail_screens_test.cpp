// The mail screens over a mail lane driven through its steps, and the reply
// rules for the recipient and the subject.
#include "kova/session/mail_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/mail/composer.h"

namespace kova::session {
namespace mail_screens_test {

namespace c = kova::contracts;
namespace lane = kova::mail::lane;

// Drives a mail lane through its steps by hand and checks the screens drawn from its state: the
// connection form, the letter list, an open letter and a proposal about it. The lane returns a
// step for each request, and the test feeds an event back with that step, in order, in place of a
// real server. Views then read the lane and register actions in Offers, which the tests take back
// and unpack. The remaining tests cover the reply address, the reply subject and the composer's
// fields.
std::vector<std::string> mail_verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// A fixed instant with a three-hour offset, so the lane's steps don't depend on the clock of the
// machine running the tests.
c::OffsetDateTime mail_now() {
  return c::OffsetDateTime{.utc = *c::Timestamp::from_parts(1'800'000'000, 0),
                           .offset_seconds = 3 * 3600};
}

// A lane connected as `address` with two letters in INBOX.
lane::Mail connected_lane(std::string_view address) {
  // The order is fixed: address and password first, then connect, then one event for each step.
  // The connect step is answered by Connected, which yields the list step, and that one is
  // answered by the letters.
  lane::Mail mail;
  mail.fill("mail.address", address);
  mail.fill("mail.password", "app-password");
  const lane::MailStep connect = mail.connect();
  const lane::MailStep list =
      mail.receive(connect, lane::MailEvent{lane::Connected{c::Uuid::new_v4()}}, mail_now());
  (void)mail.receive(list,
                     lane::MailEvent{lane::Letters{.headers = {{.sender = "Борис <b@example.com>",
                                                                .subject = "Отчёт",
                                                                .date = "вчера",
                                                                .uid = 7,
                                                                .unseen = true},
                                                               {.sender = "anna@example.org",
                                                                .subject = "Re: план",
                                                                .date = "сегодня",
                                                                .uid = 5,
                                                                .unseen = false}},
                                                   .folder_stamp = 9}},
                     mail_now());
  // Letter 7 is unseen and letter 5 is seen; the tests below rely on this order and on that
  // difference.
  return mail;
}

// The returned reference points into the static optional, which keeps the action alive after the
// function returns. The next call overwrites it, so finish with one result before asking for
// another. An action other than a PlaceStep makes std::get throw.
const action::PlaceStep& step_of(Offers& offers, const types::ActionText& id) {
  static std::optional<SessionAction> taken;
  taken = offers.take(id.value());
  return std::get<action::PlaceStep>(*taken);
}

TEST(MailScreens, TheConnectionFormShowsTheServerOnlyForAnUnknownProviderAndRevokeWhileGranted) {
  struct Case {
    std::string address;
    bool connected;
    std::vector<std::string> fields;
    std::vector<std::string> verbs;
  };
  // Both cases use the same address, so the extra "Отозвать доступ" button can come only from the
  // lane being connected. Neither form asks for a server.
  const std::vector<Case> cases = {
      {"anna@yandex.ru", false, {"mail.address", "mail.password"}, {"Разрешить чтение"}},
      {"anna@yandex.ru",
       true,
       {"mail.address", "mail.password"},
       {"Разрешить чтение", "Отозвать доступ"}},
  };
  for (const Case& each : cases) {
    lane::Mail mail = each.connected ? connected_lane(each.address) : lane::Mail{};
    // The unconnected lane gets just an address, which is enough for the form to leave out the
    // server field.
    if (!each.connected) mail.fill("mail.address", each.address);
    Offers offers;
    const auto view =
        mail_view(mail, lane::Screen{.view = lane::MailView::Settings, .line = "x"}, offers);
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Setup);
    EXPECT_EQ(view.name, "Подключите почту");
    std::vector<std::string> ids;
    for (const auto& field : std::get<std::vector<types::Field>>(view.body->v)) {
      ids.push_back(std::string(field.id.value()));
    }
    EXPECT_EQ(ids, each.fields) << each.address;
    EXPECT_EQ(mail_verbs(view), each.verbs) << each.address;
  }

  // A server that was not found asks for the server by hand.
  lane::Mail unknown;
  unknown.fill("mail.address", "anna@corp.example");
  unknown.fill("mail.password", "p");
  const lane::MailStep connect = unknown.connect();
  const lane::MailStep list =
      unknown.receive(connect, lane::MailEvent{lane::Connected{c::Uuid::new_v4()}}, mail_now());
  // The failure arrives as the answer to the list step, after Connected, and the lane turns it
  // into a screen to show. That screen is passed to the view as it is, so the line checked at the
  // end is the lane's own.
  const lane::MailStep shown = unknown.receive(list, lane::MailEvent{lane::Failed{}}, mail_now());
  Offers offers;
  const auto view = mail_view(unknown, std::get<lane::Screen>(shown.v), offers);
  const auto& fields = std::get<std::vector<types::Field>>(view.body->v);
  // The server field sits between the address and the password, which moves the password to index
  // 2.
  ASSERT_EQ(fields.size(), 3U);
  EXPECT_EQ(fields[1].id.value(), "mail.server");
  EXPECT_EQ(fields[1].value, "imap.corp.example");
  EXPECT_EQ(fields[1].label, "Почтовый сервер");
  EXPECT_TRUE(fields[2].secret);
  // The password filled in above was "p", but the form comes back with this field empty, so the
  // secret is not echoed into the view.
  EXPECT_EQ(fields[2].value, "");
  EXPECT_EQ(fields[2].label, "Пароль приложения");
  EXPECT_EQ(view.line.text, "Сервер почты не нашёлся. Впишите его ниже.");
}

TEST(MailScreens, FoldersAndLettersOfferTheLanesActionsAsMailSteps) {
  lane::Mail mail = connected_lane("anna@yandex.ru");
  Offers offers;
  auto letters =
      mail_view(mail, lane::Screen{.view = lane::MailView::Letters, .line = "l"}, offers);
  // The list is named after the current folder.
  EXPECT_EQ(letters.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(letters.name, "INBOX");
  EXPECT_EQ(mail_verbs(letters),
            (std::vector<std::string>{"Выбрать папку", "Обновить", "Написать письмо",
                                      "Открыть черновики"}));
  ASSERT_EQ(letters.rows.size(), 2U);
  EXPECT_EQ(letters.rows[0].title, "Борис <b@example.com>");
  EXPECT_EQ(letters.rows[0].detail, "Отчёт");
  // The New mark follows the header's unseen flag: set for the first letter, not set for the
  // second.
  EXPECT_EQ(letters.rows[0].mark, types::RowMark::New);
  EXPECT_EQ(letters.rows[1].mark, types::RowMark::None);
  for (const types::Row& row : letters.rows) EXPECT_EQ(row.icon, types::IconName::Mail);
  const auto& opened = step_of(offers, letters.rows[0].open->checked().value());
  EXPECT_EQ(opened.place(), "mail");
  // The place step holds its action in a general form, and get returns a pointer that is checked
  // before use.
  const auto* open = opened.get<MailAction>();
  ASSERT_NE(open, nullptr);
  // The action carries the letter's header itself, so uid 7 shows that the first row opens the
  // first letter.
  EXPECT_EQ(std::get<mail_action::OpenLetter>(*open).row.uid, 7U);

  // Two buttons for one action get two ids; an empty label is offered all
  // the same.
  const auto first = mail_action_button(offers, mail_action::Refresh{}, "", wire::Role::Quiet);
  const auto second = mail_action_button(offers, mail_action::Refresh{}, "", wire::Role::Quiet);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.verb, "");
  // The repeated offers did not replace one another: the first id still gives its Refresh.
  EXPECT_TRUE(
      std::holds_alternative<mail_action::Refresh>(*step_of(offers, first.id).get<MailAction>()));

  const std::vector<std::string> names = {"INBOX", "Отправленные"};
  // The callback turns a name into the action for its row, which lets one helper build lists for
  // different choices.
  const auto rows = mail_name_rows(names, offers, [](const std::string& name) {
    return MailAction{mail_action::SelectFolder{name}};
  });
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].title, "Отправленные");
  // Takes the second row on purpose: its action must hold its own name, not that of the first
  // folder.
  EXPECT_EQ(std::get<mail_action::SelectFolder>(
                *step_of(offers, rows[1].open->checked().value()).get<MailAction>())
                .name,
            "Отправленные");
  // No names give no rows, so nothing is offered and the callback's result plays no part.
  EXPECT_TRUE(mail_name_rows({}, offers, [](const std::string&) {
                return MailAction{mail_action::Open{}};
              }).empty());
}

TEST(MailScreens, AnOpenLetterAndItsProposalOfferTheDraftAndTheTask) {
  lane::Mail mail = connected_lane("anna@yandex.ru");
  Offers offers;
  // No letter has been fetched yet, so there is nothing to reply to and no buttons appear, while
  // the column beside it already lists the inbox.
  const auto none = mail_letters_view(mail, LettersMode::Letter, {.text = "l"}, offers);
  EXPECT_TRUE(none.actions.empty());
  ASSERT_TRUE(none.column);
  EXPECT_EQ(none.column->title, "Входящие");

  // Opening takes two steps: letter returns the fetch step, and the text reaches the lane through
  // receive. The view must be built after both, or it would have no body to show.
  const lane::MailStep fetch = mail.letter(mail.letters()[0]);
  (void)mail.receive(fetch, lane::MailEvent{lane::Letter{.text = "Пришлите отчёт."}}, mail_now());
  const auto letter =
      mail_view(mail, lane::Screen{.view = lane::MailView::Letter, .line = "l"}, offers);
  EXPECT_EQ(letter.kind, wire::NodeView::Kind::Object);
  // The caption joins sender and date, and the subject becomes the view's name.
  EXPECT_EQ(letter.caption, "Борис <b@example.com> · вчера");
  EXPECT_EQ(letter.name, "Отчёт");
  EXPECT_EQ(std::get<std::string>(letter.body->v), "Пришлите отчёт.");
  EXPECT_EQ(mail_verbs(letter), (std::vector<std::string>{"Разобрать письмо", "Предложить ответ",
                                                          "Черновик ответа", "Создать задачу"}));
  // This same letter was marked New in the list above. While it is open, Selected takes that
  // place.
  EXPECT_EQ(letter.column->rows[0].mark, types::RowMark::Selected);
  EXPECT_EQ(letter.column->rows[0].icon, types::IconName::Mail);

  // The flag true treats the text as a proposed reply, so it can go straight into a draft.
  const auto reply = letter_proposal_view(mail, "Отвечу в пятницу.", true, offers);
  EXPECT_EQ(reply.kind, wire::NodeView::Kind::Answer);
  EXPECT_EQ(reply.line.text, "Предложение по письму. Изменения требуют отдельного подтверждения.");
  EXPECT_EQ(mail_verbs(reply), (std::vector<std::string>{"Черновик ответа", "Создать задачу",
                                                         "Открыть исходный текст"}));
  const auto& draft =
      std::get<mail_action::ReplyDraft>(*step_of(offers, reply.actions[0].id).get<MailAction>());
  // The draft's body is the proposal, not the received letter. The subject is still the letter's
  // own, without "Re:".
  EXPECT_EQ(draft.body, "Отвечу в пятницу.");
  EXPECT_EQ(draft.subject, "Отчёт");
  // With false the text is an analysis, which can't serve as a reply body. Asking for a reply
  // takes the place of the draft button and becomes the primary action.
  const auto analysis = letter_proposal_view(mail, "Просят отчёт.", false, offers);
  EXPECT_EQ(mail_verbs(analysis), (std::vector<std::string>{"Предложить ответ", "Создать задачу",
                                                            "Открыть исходный текст"}));
  EXPECT_EQ(analysis.actions[0].role, wire::Role::Primary);
}

TEST(MailScreens, ReplyRecipientsAndSubjects) {
  const std::vector<std::pair<std::string, std::string>> recipients = {
      {"Борис <b@example.com>>", "b@example.com"},  {"Борис < b@example.com >", "b@example.com"},
      {"b@example.com", "b@example.com"},           {"Борис <>", ""},
      {"a <x> b <c@example.com>", "c@example.com"},
  };
  for (const auto& [sender, address] : recipients) {
    EXPECT_EQ(reply_recipient(sender), address) << sender;
  }
  // "Re:" is added unless the subject already starts with it in upper or lower case. The colon
  // counts, so "re" becomes "Re: re", and the Russian "Ответ:" is not taken for a reply mark.
  const std::vector<std::pair<std::string, std::string>> subjects = {
      {"Re: план", "Re: план"},
      {"RE: план", "RE: план"},
      {"re:план", "re:план"},
      {"Ответ: план", "Re: Ответ: план"},
      {"План", "Re: План"},
      {"re", "Re: re"},
      {"", "Re: "},
  };
  for (const auto& [subject, reply] : subjects) {
    EXPECT_EQ(reply_subject(subject), reply) << subject;
  }
}

TEST(MailScreens, OnlyTheComposerBodyIsMultiLine) {
  const c::Uuid id = c::Uuid::new_v4();
  // Four fields go in and three come out: the one with a 130-character name is left out, and the
  // others keep their order.
  const std::vector<ComposerField> fields = {{"recipient", "Получатель", "b@example.com"},
                                             {"subject", "Тема", "Re: план"},
                                             {"body", "Текст", "Да."},
                                             {std::string(130, 'k'), "Длинное", ""}};
  const auto form = composer_fields(fields, id);
  ASSERT_EQ(form.size(), 3U);
  // The id must be the composer's own field_id for the same draft, since a draft matches its input
  // by that id.
  EXPECT_EQ(form[0].id.value(), mail::composer::field_id(id, "recipient"));
  EXPECT_FALSE(form[0].multiline);
  EXPECT_FALSE(form[1].multiline);
  EXPECT_TRUE(form[2].multiline);
  EXPECT_EQ(form[2].value, "Да.");
  // The draft takes the composer's own ids.
  mail::composer::Draft draft(id);
  // Closes the loop: an id read from the finished form is accepted by a draft with the same id.
  EXPECT_TRUE(draft.fill(form[1].id.value(), "x"));
}

}  // namespace mail_screens_test
}  // namespace kova::session
