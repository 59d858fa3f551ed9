/*
 * Builds the screens a letter draft passes through: the form, the check before saving, the
 * question about a new recipient and the result of saving. No draft is kept here; the save, edit
 * and recipient actions carry the whole draft, so the next step works from the letter that was on
 * screen. The close action leads out of the form and the result screen.
 */
#include "kova/session/mail_draft_screens.h"

#include <string>
#include <utility>
#include <vector>

#include "kova/session/mail_screens.h"

namespace kova::session {
namespace {

namespace da = desk_action;
using wire::NodeView;

SessionAction draft_offer(DeskAction action) {
  return action::Desk{std::move(action)};
}

// The letter as the decision screens show it: the recipient, the subject
// and the text, each on its own line.
std::string draft_letter(const mail::composer::Draft& draft) {
  return draft.recipient() + "\n" + draft.subject() + "\n" + draft.body();
}

}  // namespace

// Copies the three texts into a draft with a new id. Field ids are derived from the draft id, so
// each one must be built from fresh, the id opened was created with; the old draft's ids belong to
// the old draft.
mail::composer::Draft reopened_draft(const mail::composer::Draft& draft,
                                     const contracts::Uuid& fresh) {
  mail::composer::Draft opened(fresh);
  opened.fill(mail::composer::field_id(fresh, "recipient"), draft.recipient());
  opened.fill(mail::composer::field_id(fresh, "subject"), draft.subject());
  opened.fill(mail::composer::field_id(fresh, "body"), draft.body());
  return opened;
}

NodeView mail_draft_form_view(const mail::composer::Draft& draft, Offers& offers,
                              std::string_view line) {
  NodeView view{.kind = NodeView::Kind::Object,
                .name = std::string(mail::composer::kUntitled),
                .line = {std::string(line), wire::Mark::None}};
  // The keys are the same three that reopened_draft fills, so a new field has to be added in both
  // places.
  const ComposerField fields[] = {{"recipient", "Получатель", draft.recipient()},
                                  {"subject", "Тема", draft.subject()},
                                  {"body", "Текст", draft.body()}};
  // Passing the draft's id ties the inputs to this draft.
  view.body = types::Body{composer_fields(fields, draft.id())};
  view.actions.push_back(
      offers.action(draft_offer(da::CheckDraft{}), "Проверить", wire::Role::Primary));
  view.actions.push_back(
      offers.action(draft_offer(da::CloseDraft{}), "Отменить", wire::Role::Quiet));
  return view;
}

NodeView mail_draft_check_view(const mail::composer::Draft& draft, Offers& offers) {
  // An incomplete draft goes back to the form with the reason as its line, so the save action is
  // offered only for a draft that passed valid().
  if (!draft.valid()) return mail_draft_form_view(draft, offers, "Нужны получатель и текст");
  NodeView view = draft.object(std::string(kDraftNotSentLine), wire::Mark::None);
  // draft.object supplies the base view; its kind and body are replaced to make it a
  // before-and-after decision.
  view.kind = NodeView::Kind::Decision;
  view.body = types::Body{types::Change{.before = "Нет сохранённого черновика",
                                        .after = draft_letter(draft),
                                        .note = std::string(kDraftNotSentLine)}};
  // The draft inside the action is the one shown above, so what was checked is what gets saved.
  view.actions.push_back(
      offers.action(draft_offer(da::SaveDraft{draft}), "Сохранить", wire::Role::Primary));
  view.actions.push_back(
      offers.action(draft_offer(da::OpenDraft{draft}), "Изменить", wire::Role::Quiet));
  return view;
}

// Asked when saving also means adding the recipient. The change shows only the recipient as new,
// with the subject and text in the note.
NodeView mail_recipient_decision_view(const mail::composer::Draft& draft,
                                      const contracts::ConfirmationDescriptor& confirmation,
                                      Offers& offers) {
  NodeView view = draft.object("Добавить получателя и сохранить черновик?", wire::Mark::None);
  view.kind = NodeView::Kind::Decision;
  view.body = types::Body{types::Change{.before = "Получателя ещё нет",
                                        .after = draft.recipient(),
                                        .note = draft.subject() + "\n" + draft.body()}};
  // Both answers name the same confirmation and operation and differ only in the intent, so a
  // refusal is delivered as a decision too.
  const contracts::ConfirmationIntent confirm{
      contracts::ConfirmIntent{confirmation.confirmation_id, confirmation.operation_id}};
  const contracts::ConfirmationIntent cancel{
      contracts::CancelIntent{confirmation.confirmation_id, confirmation.operation_id}};
  view.actions.push_back(offers.action(draft_offer(da::DecideRecipient{draft, confirm}),
                                       "Подтвердить", wire::Role::Primary));
  view.actions.push_back(offers.action(draft_offer(da::DecideRecipient{draft, cancel}), "Отменить",
                                       wire::Role::Quiet));
  return view;
}

NodeView mail_draft_saved_view(const mail::composer::Draft& draft, DraftSaved outcome,
                               Offers& offers) {
  // Each case assigns the view. A new DraftSaved value without a case would leave it
  // default-built, with nothing but the closing action.
  NodeView view;
  switch (outcome) {
    case DraftSaved::Saved:
      view = draft.object("Черновик сохранён", wire::Mark::Done);
      break;
    // Only a definite failure offers editing again. After an unknown outcome the draft may already
    // be saved, so no way to repeat is shown.
    case DraftSaved::Failed:
      view = draft.object("Не удалось сохранить", wire::Mark::Failed);
      view.actions.push_back(
          offers.action(draft_offer(da::OpenDraft{draft}), "Изменить", wire::Role::Primary));
      break;
    case DraftSaved::Unknown:
      view = draft.object("Исход неизвестен", wire::Mark::Unknown);
      break;
  }
  // Added after the switch for all outcomes, so it follows the edit action when there is one.
  view.actions.push_back(
      offers.action(draft_offer(da::CloseDraft{}), "Открыть черновики", wire::Role::Quiet));
  return view;
}

}  // namespace kova::session
