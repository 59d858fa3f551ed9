// The mail draft form, its check, the recipient question and the save
// outcomes, built from the session's draft.
#include "kova/session/mail_draft_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace mail_draft_screens_test {

namespace c = kova::contracts;

// Follows a mail draft through its screens: the form, the check before saving, the question about
// a new recipient and the result of the save. Each view takes the draft and an Offers object, and
// the tests take the offered ids back to see that the draft travels inside the actions. Field ids
// contain the draft's id, which ties a filled form to one particular draft.
std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// Fills the draft through the same ids the form shows. They must be made from this draft's own id,
// because fill refuses an id that belongs to another draft.
mail::composer::Draft letter(const char* to, const char* subject, const char* body) {
  mail::composer::Draft draft(c::Uuid::new_v4());
  draft.fill(mail::composer::field_id(draft.id(), "recipient"), to);
  draft.fill(mail::composer::field_id(draft.id(), "subject"), subject);
  draft.fill(mail::composer::field_id(draft.id(), "body"), body);
  return draft;
}

TEST(MailDraftScreens, TheFormNamesItsFieldsByTheDraftAndNeverSends) {
  Offers offers;
  const auto draft = letter("Анна", "Встреча", "Привет");
  const wire::NodeView form = mail_draft_form_view(draft, offers, kDraftNotSentLine);
  EXPECT_EQ(form.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(form.name, "Черновик письма");
  EXPECT_EQ(form.line.text, "Сохранится черновик. Отправки нет.");
  // The body is a variant, and std::get throws if it holds something other than fields, which
  // fails the test.
  const auto& fields = std::get<std::vector<types::Field>>(form.body->v);
  ASSERT_EQ(fields.size(), 3U);
  // Every field id has the shape "draft.<draft id>.<name>", so two drafts open at once can't
  // receive each other's text.
  const std::string prefix = "draft." + draft.id().to_string() + ".";
  EXPECT_EQ(fields[0].id.value(), prefix + "recipient");
  EXPECT_EQ(fields[1].label, "Тема");
  EXPECT_EQ(fields[2].value, "Привет");
  EXPECT_TRUE(fields[2].multiline);
  EXPECT_FALSE(fields[0].multiline);
  EXPECT_EQ(verbs(form), (std::vector<std::string>{"Проверить", "Отменить"}));
}

// Recipient and text are required, the subject is not. The first letter has an empty body and is
// refused; the second has an empty subject and reaches the decision.
TEST(MailDraftScreens, TheCheckRefusesAnIncompleteDraftAndLetsAnEmptySubjectPass) {
  Offers offers;
  const wire::NodeView refused = mail_draft_check_view(letter("Анна", "Тема", ""), offers);
  EXPECT_EQ(refused.line.text, "Нужны получатель и текст");
  // The refusal offers the form's own buttons and nothing that saves.
  EXPECT_EQ(verbs(refused), (std::vector<std::string>{"Проверить", "Отменить"}));

  const auto draft = letter("Анна", "", "Привет");
  const wire::NodeView check = mail_draft_check_view(draft, offers);
  EXPECT_EQ(check.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(check.name, "Черновик письма");
  EXPECT_EQ(check.caption, "Анна");
  EXPECT_EQ(check.line.text, "Сохранится черновик. Отправки нет.");
  // With no subject, the proposed text is the recipient, a blank line and the body.
  EXPECT_EQ(std::get<types::Change>(check.body->v),
            (types::Change{"Нет сохранённого черновика", "Анна\n\nПривет",
                           "Сохранится черновик. Отправки нет."}));
  ASSERT_EQ(verbs(check), (std::vector<std::string>{"Сохранить", "Изменить"}));
  // The action carries the whole draft, so what gets saved is the text that was shown for
  // checking.
  EXPECT_EQ(offers.take(check.actions[0].id.value()),
            SessionAction{action::Desk{desk_action::SaveDraft{draft}}});

  // "Изменить" reopens the letter under a new id: the old fields no longer match.
  auto changed = offers.take(check.actions[1].id.value());
  // Stops here if the id gave no action, since the optional is dereferenced next.
  ASSERT_TRUE(changed);
  const auto& open = std::get<desk_action::OpenDraft>(std::get<action::Desk>(*changed).action);
  // The content is kept and just the id changes, with the new id supplied by the caller.
  const mail::composer::Draft reopened = reopened_draft(open.draft, c::Uuid::new_v4());
  EXPECT_NE(reopened.id(), draft.id());
  EXPECT_EQ(reopened.body(), "Привет");
  EXPECT_EQ(reopened.recipient_person(), std::nullopt);
  mail::composer::Draft edited = reopened;
  // An input from the earlier form is refused and leaves the reopened letter alone; the same text
  // under the new id is accepted.
  EXPECT_FALSE(edited.fill(mail::composer::field_id(draft.id(), "body"), "другое"));
  EXPECT_TRUE(edited.fill(mail::composer::field_id(reopened.id(), "body"), "другое"));
}

TEST(MailDraftScreens, TheRecipientQuestionAndTheSaveOutcomes) {
  Offers offers;
  const auto draft = letter("Борис", "Счёт", "Пришлите счёт");
  c::ConfirmationDescriptor asked;
  asked.confirmation_id = c::Uuid::new_v4();
  asked.operation_id = c::Uuid::new_v4();
  const wire::NodeView question = mail_recipient_decision_view(draft, asked, offers);
  EXPECT_EQ(question.line.text, "Добавить получателя и сохранить черновик?");
  EXPECT_EQ(std::get<types::Change>(question.body->v),
            (types::Change{"Получателя ещё нет", "Борис", "Счёт\nПришлите счёт"}));
  ASSERT_EQ(verbs(question), (std::vector<std::string>{"Подтвердить", "Отменить"}));
  // Cancelling answers the question with the ids of this very confirmation and operation, and the
  // draft goes along with the answer.
  const SessionAction cancel = action::Desk{desk_action::DecideRecipient{
      draft, c::ConfirmationIntent{c::CancelIntent{asked.confirmation_id, asked.operation_id}}}};
  EXPECT_EQ(offers.take(question.actions[1].id.value()), cancel);

  struct Case {
    DraftSaved outcome;
    wire::Line line;
    std::vector<std::string> verbs;
  };
  // "Изменить" comes back only after a definite failure. An unknown outcome leads just to the
  // drafts list, where the user can look for the letter.
  const Case cases[] = {
      {DraftSaved::Saved, {"Черновик сохранён", wire::Mark::Done}, {"Открыть черновики"}},
      {DraftSaved::Failed,
       {"Не удалось сохранить", wire::Mark::Failed},
       {"Изменить", "Открыть черновики"}},
      {DraftSaved::Unknown, {"Исход неизвестен", wire::Mark::Unknown}, {"Открыть черновики"}},
  };
  for (const Case& t : cases) {
    const wire::NodeView saved = mail_draft_saved_view(draft, t.outcome, offers);
    EXPECT_EQ(saved.line, t.line);
    EXPECT_EQ(verbs(saved), t.verbs);
    // After a save attempt the view is named by the draft's subject, not by "Черновик письма" as
    // on the form.
    EXPECT_EQ(saved.name, "Счёт");
  }
}

}  // namespace mail_draft_screens_test
}  // namespace kova::session
