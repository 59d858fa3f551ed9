// The sections of a publication draft as pure builders of a NodeView over
// the screen's offers: the comments (the section, the list of a reading,
// the filter, one comment, the reply form), the metrics section with the
// hour's observation, and the collaboration offer.
//
//   node.present(comments_list_view(offers, reading, filter, connected));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/content.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/social.h"
#include "kova/session/offers.h"
#include "kova/session/rows.h"
#include "kova/social/draft.h"
#include "kova/wire/view.h"

namespace kova::place_social {

namespace cs = contracts::social;

// "Все", "Вопросы", "Сотрудничество", "Скрыть тексты": the session's filter rows.
inline constexpr const auto& kCommentFilters = session::kCommentFilterLabels;
// The deal's stages by their number.
inline constexpr std::array<std::string_view, 5> kDealStages{
    "Черновик предложения", "Предложение отправлено", "Условия согласованы",
    "Материалы переданы", "Оплата отмечена"};

// Whether the platform's comments can be read (YouTube, VK), deleted (VK)
// and its counters read (YouTube, Telegram, VK).
[[nodiscard]] bool reads_comments(cs::Platform platform) noexcept;
[[nodiscard]] bool deletes_comments(cs::Platform platform) noexcept;
[[nodiscard]] bool reads_metrics(cs::Platform platform) noexcept;

[[nodiscard]] wire::NodeView comments_section_view(session::Offers& offers,
                                                   const std::optional<cs::Account>& connected,
                                                   cs::Platform platform, std::uint32_t generation,
                                                   std::string_view resource);
// One row per comment read, in reading order: its first line, its author
// as detail, its local moment "DD.MM HH:MM" as meta; each opens that comment.
[[nodiscard]] std::vector<types::Row> comment_rows(session::Offers& offers,
                                                   std::span<const cs::Comment> comments);
// `filter` is a number of kCommentFilters.
[[nodiscard]] wire::NodeView comments_list_view(session::Offers& offers,
                                                const cs::Comments& reading, std::uint8_t filter,
                                                const std::optional<cs::Account>& connected);
[[nodiscard]] wire::NodeView filter_view(session::Offers& offers, std::uint8_t filter);
[[nodiscard]] wire::NodeView comment_view(session::Offers& offers, cs::Platform platform,
                                          const cs::Comment& comment);
[[nodiscard]] wire::NodeView reply_view(session::Offers& offers, const cs::Comment& comment,
                                        std::string_view reply, std::uint32_t generation,
                                        bool incomplete);

[[nodiscard]] wire::NodeView metrics_section_view(session::Offers& offers,
                                                  const std::optional<cs::Account>& connected,
                                                  cs::Platform platform, std::uint32_t generation,
                                                  std::string_view resource);
// The observation's state 0 to 7 (5 to 7: ended) with the readings taken.
[[nodiscard]] wire::NodeView observation_view(session::Offers& offers, const contracts::Uuid& run,
                                              std::uint8_t state, const cs::Account& account,
                                              std::string_view resource, std::uint64_t readings);

[[nodiscard]] wire::NodeView collaboration_view(session::Offers& offers,
                                                const social::Draft& draft);

// The text tasks of the local model by their number.
inline constexpr std::array<std::string_view, 4> kTextTasks{
    "Написать сценарий", "Отредактировать текст", "Подготовить предложение бренду",
    "Разобрать результаты"};

// "Публично", "По ссылке", "Только автор".
[[nodiscard]] std::string_view visibility_name(cs::Visibility visibility) noexcept;

// The draft with its fields, its sections and the review; `line` in place
// of the draft's own refusal.
[[nodiscard]] wire::NodeView draft_view(session::Offers& offers, const social::Draft& draft,
                                        const std::optional<cs::Account>& connected,
                                        std::optional<std::string> line);
[[nodiscard]] wire::NodeView text_menu_view(session::Offers& offers, bool has_text);
[[nodiscard]] wire::NodeView suggestion_view(session::Offers& offers, std::uint8_t task,
                                             std::string text);

// The question before a social operation: its facts, its change and the
// kind's verb; declining is "Не публиковать".
[[nodiscard]] wire::NodeView confirmation_view(session::Offers& offers, const cs::Intent& intent,
                                               const std::optional<cs::Comment>& comment,
                                               const contracts::Uuid& confirmation_id,
                                               const contracts::Uuid& operation_id);
// The same question for a publication that goes out with a file: the file
// is checked and attached when it is sent; a "Файл" fact (name · size)
// comes first when the intent names none.
[[nodiscard]] wire::NodeView file_confirmation_view(session::Offers& offers,
                                                    const cs::Intent& intent,
                                                    const std::optional<cs::Comment>& comment,
                                                    std::string_view file_name,
                                                    std::uint64_t size_bytes,
                                                    const contracts::Uuid& confirmation_id,
                                                    const contracts::Uuid& operation_id);
// A sent operation still under way; `scheduled` when its time lies ahead
// (and it can still be withdrawn).
[[nodiscard]] wire::NodeView progress_view(session::Offers& offers,
                                           const contracts::PendingOperation& pending,
                                           bool scheduled);
// A finished operation by its outcome; an operation still under way is
// only acknowledged.
[[nodiscard]] wire::NodeView outcome_view(session::Offers& offers,
                                          const contracts::OperationStatusProjection& status);

// Whether the draft goes out as a package finished by hand: Instagram,
// TikTok, and YouTube with other than exactly one media file.
[[nodiscard]] bool package_platform(const social::Draft& draft);
// The materials form: the files, the clip bounds and what can be made of
// them.
[[nodiscard]] wire::NodeView materials_view(session::Offers& offers, const social::Draft& draft);
// A content job under way ("Собираю отчёт…"), with its stop.
[[nodiscard]] wire::NodeView package_progress_view(session::Offers& offers,
                                                   const contracts::Uuid& operation_id);
// The files a package job wrote, or the report screen when one of them is
// the report.
[[nodiscard]] wire::NodeView prepared_files_view(session::Offers& offers,
                                                 const contracts::content::Artifact& artifact);
[[nodiscard]] wire::NodeView report_view(session::Offers& offers,
                                         const contracts::content::Artifact& artifact);

}  // namespace kova::place_social
