/*
 * Prepares social data for display: the facts and the before and after texts of an intent, names
 * and moments, the prompt for a cover, and the changes between two metric readings. The intent
 * functions share intent_payload, which reaches the payload whatever the kind. compare() first
 * validates both readings and then asks comparable() whether their difference has a meaning.
 */
#include "kova/social/presentation.h"

#include <variant>

#include "local_time.h"

namespace kova::social {
namespace {

constexpr std::string_view kNoPublicationYet = "Новой публикации ещё нет";

// Works because each intent type has a `payload` member. The reference points into `intent`, which
// must outlive it.
const cs::Payload& intent_payload(const cs::Intent& intent) noexcept {
  return std::visit([](const auto& held) -> const cs::Payload& { return held.payload; }, intent.v);
}

std::string title_and_body(const cs::Publication& publication) {
  return publication.title.str() + "\n\n" + publication.body.str();
}

// after - before over the full range of both.
analytics::Delta difference(std::uint64_t before, std::uint64_t after) noexcept {
  // Both values are widened before subtracting; in unsigned arithmetic 5 - 8 would wrap to a huge
  // number instead of giving -3.
  return static_cast<analytics::Delta>(after) - static_cast<analytics::Delta>(before);
}

// The earlier and later readings may be compared.
bool comparable(const cs::Snapshot& earlier, const cs::Snapshot& later) noexcept {
  if (earlier.account != later.account || earlier.resource != later.resource ||
      earlier.reading != later.reading || earlier.scope != later.scope) {
    return false;
  }
  // The period's length in nanoseconds. The nanosecond part may be negative and still adds up:
  // from 10.9 s to 12.1 s is 2'000'000'000 - 800'000'000 = 1'200'000'000.
  const auto length = [](const cs::Snapshot& s) {
    return (static_cast<analytics::Delta>(s.until.seconds()) -
            static_cast<analytics::Delta>(s.from.seconds())) *
               1'000'000'000 +
           (static_cast<analytics::Delta>(s.until.nanos()) -
            static_cast<analytics::Delta>(s.from.nanos()));
  };
  if (length(earlier) != length(later)) return false;
  // Neither the capture time nor the end of the period may go backwards; equal values are
  // accepted.
  if (later.captured_at < earlier.captured_at || later.until < earlier.until) return false;
  // Interval readings must not overlap, though they may touch: days 1 to 8 followed by 8 to 15
  // pass, followed by 2 to 9 they do not. Cumulative readings are free of this rule.
  return later.scope != cs::MetricScope::Interval || !(later.from < earlier.until);
}

}  // namespace

std::string_view display_name(cs::Platform platform) noexcept {
  switch (platform) {
    case cs::Platform::YouTube:
      return "YouTube";
    case cs::Platform::Telegram:
      return "Telegram";
    case cs::Platform::Vk:
      return "VK";
    case cs::Platform::Instagram:
      return "Instagram";
    case cs::Platform::TikTok:
      return "TikTok";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

namespace publication {

// Platform and account are always present and come first; author, time and file follow in this
// order, each only when there is one.
std::vector<Fact> intent_facts(const cs::Intent& intent,
                               const std::optional<cs::Comment>& comment) {
  const cs::Payload& payload = intent_payload(intent);
  const cs::Account& account = payload.publication.account;
  std::vector<Fact> facts{{"Площадка", std::string(display_name(account.platform))},
                          {"Аккаунт или канал", account.id}};
  if (comment) facts.push_back({"Автор", comment->author});
  if (payload.schedule) {
    facts.push_back({"Отправка по времени", presentation::moment(payload.schedule->not_before)});
  }
  if (payload.media) {
    facts.push_back({"Файл", payload.media->path.str() + " · " +
                                 std::to_string(payload.media->fingerprint.size_bytes) + " Б"});
  }
  return facts;
}

types::Change change_of(const cs::Intent& intent, const std::optional<cs::Comment>& comment) {
  const cs::Publication& publication = intent_payload(intent).publication;
  // Without a comment, a reply or moderation shows the same "no publication yet" text as a new
  // publication.
  const std::string commented = comment ? comment->body : std::string(kNoPublicationYet);
  // The numbers are positions in the intent variant: publish, update, reply, and moderate as the
  // default. Reordering the variant would change the texts without a compile error.
  switch (intent.v.index()) {
    case 0:
      return {.before = std::string(kNoPublicationYet),
              .after = title_and_body(publication),
              .note = std::nullopt};
    case 1:
      // The intent holds only the new text, so a fixed phrase stands for the one on the platform.
      return {.before = "Текст на площадке",
              .after = title_and_body(publication),
              .note = std::nullopt};
    case 2:
      return {.before = commented, .after = publication.body.str(), .note = std::nullopt};
    default:
      return {.before = commented, .after = "Комментарий удалён", .note = std::nullopt};
  }
}

}  // namespace publication

namespace presentation {
// An instant that cannot be converted to local time gives an empty text, not an error.
std::string moment(contracts::Timestamp instant) {
  return local_time::day_month_time(instant).value_or(std::string());
}
}  // namespace presentation

namespace comments {
std::string first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::string(text);
  std::string_view line = text.substr(0, end);
  // The carriage return is removed only in front of a line feed: "a\r\nb" gives "a", while a text
  // without a line feed is returned whole.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}
}  // namespace comments

namespace copy::material {
std::string cover_prompt(std::string_view title, std::string_view text) {
  std::string prompt =
      "Обложка для публикации. Чёткая композиция, один главный объект, крупный короткий "
      "заголовок, хорошая читаемость при уменьшении. Заголовок: ";
  prompt += title;
  prompt += "\nСодержание для визуального контекста:\n";
  prompt += text;
  return prompt;
}
}  // namespace copy::material

namespace analytics {

// The result follows the order of the later reading. Errors of the earlier reading are reported
// before those of the later one.
std::expected<std::vector<MetricChange>, cs::SocialError> compare(const cs::Snapshot& earlier,
                                                                  const cs::Snapshot& later) {
  if (auto valid = earlier.validate(); !valid) return std::unexpected(valid.error());
  if (auto valid = later.validate(); !valid) return std::unexpected(valid.error());
  if (!comparable(earlier, later)) return std::unexpected(cs::SocialError::InvalidInterval);
  std::vector<MetricChange> changes;
  for (const cs::MetricValue& after : later.values) {
    const cs::MetricValue* before = nullptr;
    for (const cs::MetricValue& candidate : earlier.values) {
      if (candidate.metric == after.metric) {
        before = &candidate;
        break;
      }
    }
    // A metric absent from the earlier reading, or without a value in either, is skipped rather
    // than counted as 0. The list can therefore be empty although the comparison succeeded.
    if (before == nullptr || !before->value || !after.value) continue;
    changes.push_back({.metric = after.metric,
                       .before = *before->value,
                       .after = *after.value,
                       .delta = difference(*before->value, *after.value)});
  }
  return changes;
}

}  // namespace analytics

}  // namespace kova::social
