// The mail draft screens: the form, its check, the question whether the
// recipient may be added, and the outcome of saving. The assistant writes
// letters only as drafts; nothing here sends mail, and the screens say so.
//
//   present(mail_draft_form_view(draft, offers, kDraftNotSentLine));
//   present(mail_draft_check_view(draft, offers));
#pragma once

#include <string_view>

#include "kova/contracts/operation.h"
#include "kova/mail/composer.h"
#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::session {

inline constexpr std::string_view kDraftNotSentLine = "Сохранится черновик. Отправки нет.";

enum class DraftSaved : std::uint8_t { Saved, Failed, Unknown };

// The letter of `draft` as a new draft under `fresh`, without a recipient
// person: what "Изменить" and every opening of a draft start from, so the
// fields of the older draft no longer match.
[[nodiscard]] mail::composer::Draft reopened_draft(const mail::composer::Draft& draft,
                                                   const contracts::Uuid& fresh);

// The form: recipient, subject and text, with "Проверить" and "Отменить".
[[nodiscard]] wire::NodeView mail_draft_form_view(const mail::composer::Draft& draft,
                                                  Offers& offers, std::string_view line);

// The letter to save, with "Сохранить" and "Изменить" (a new draft id);
// the form with "Нужны получатель и текст" when the draft is not valid.
[[nodiscard]] wire::NodeView mail_draft_check_view(const mail::composer::Draft& draft,
                                                   Offers& offers);

// Whether the recipient, not yet a person, may be added and the draft
// saved: "Подтвердить" or "Отменить" of the pending confirmation.
[[nodiscard]] wire::NodeView mail_recipient_decision_view(
    const mail::composer::Draft& draft, const contracts::ConfirmationDescriptor& confirmation,
    Offers& offers);

// The outcome of saving, always with "Открыть черновики"; a failure first
// offers "Изменить".
[[nodiscard]] wire::NodeView mail_draft_saved_view(const mail::composer::Draft& draft,
                                                   DraftSaved outcome, Offers& offers);

}  // namespace kova::session
