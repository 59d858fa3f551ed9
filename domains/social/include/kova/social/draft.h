// The publication draft: what the social screens edit before anything
// reaches a platform, and its home, an ordinary note.
//
// A draft note is titled "Публикация: " and the trimmed title; its body is
// the publication text followed by an HTML comment that carries every other
// draft field as one compact JSON object, the envelope:
//
//   <text>\n\n<!-- kova-author-draft:v1\n{"deal":{...},"platform":"vk",...}\n-->
//
// Saving and reading back are inverse for drafts within the envelope's limits,
// except that the stored title is trimmed and cut to 100 characters and the
// clip texts come back as plain numbers (0 as empty text).
//
//   Draft draft{.form_number = 7, .platform = Platform::Vk};
//   draft.fill("social.7.title", "Новый ролик");           // true
//   notes.save(draft.note_title(), draft.note_body());
//   std::optional<Draft> again = Draft::from_note(title, body, 8);
//   if (auto publication = draft.publication(); !publication) show(publication.error());
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/social.h"

namespace kova::social {

namespace cs = kova::contracts::social;

// The refusal lines of a draft's review, shown to the user as they are.
inline constexpr std::string_view kIncompleteFields = "Поля заполнены не полностью.";
inline constexpr std::string_view kAccountMismatch = "Аккаунт не подошёл.";
inline constexpr std::string_view kPackageOnly = "Эту площадку публикую пакетом файлов.";
inline constexpr std::string_view kConnectFirst = "Сначала подключу аккаунт.";

// The note title's prefix: "Публикация" and ": " (22 bytes).
inline constexpr std::string_view kNoteTitlePrefix = "Публикация: ";
// The envelope's opening (28 bytes) and closing (4 bytes) in a note body.
inline constexpr std::string_view kEnvelopeOpening = "\n\n<!-- kova-author-draft:v1\n";
inline constexpr std::string_view kEnvelopeClosing = "\n-->";

// In this order.
enum class DealStage : std::uint8_t { Draft, Contacted, Agreed, Delivered, Paid };

// The advertising deal attached to a publication; the empty deal has three
// empty texts and stage Draft.
struct Deal {
  std::string counterparty{};
  std::string terms{};
  std::string deadline{};  // as typed ("ДД.ММ.ГГГГ ЧЧ:ММ" is asked for), never parsed
  DealStage stage = DealStage::Draft;
  friend bool operator==(const Deal&, const Deal&) = default;
};

// Every draft field but the title and the text, as the note stores it.
struct Envelope {
  Deal deal;
  cs::Platform platform = cs::Platform::YouTube;
  std::string account{};
  cs::Visibility visibility = cs::Visibility::Public;
  std::string media_paths{};  // one path a line, as typed
  std::string schedule{};     // as typed
  std::string resource{};
  std::uint64_t clip_start = 0;  // whole seconds, 0 when none
  std::uint64_t clip_end = 0;
  bool clip_vertical = false;
  std::string manual_url{};
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// The envelope's compact JSON: keys in declaration order, every key
// written. Never fails.
[[nodiscard]] std::string envelope_json(const Envelope& envelope);
// The envelope of a JSON text (object with keys in any order, "deal" and
// "manualUrl" optional; or the array form), or none for any reading error.
[[nodiscard]] std::optional<Envelope> envelope_from_json(std::string_view text);

// The bounds a stored envelope must keep to be read back.
inline constexpr std::size_t kMaxCounterpartyChars = 160;
inline constexpr std::size_t kMaxTermsChars = 1000;
inline constexpr std::size_t kMaxDeadlineBytes = 64;
inline constexpr std::size_t kMaxAccountChars = 128;
inline constexpr std::size_t kMaxResourceChars = 128;
inline constexpr std::size_t kMaxMediaPathsChars = 4096;
inline constexpr std::size_t kMaxScheduleBytes = 64;
inline constexpr std::size_t kMaxManualUrlBytes = 2048;
inline constexpr std::uint64_t kMaxClipSeconds = 86400;
inline constexpr std::size_t kMaxNoteTextChars = 4000;
inline constexpr std::size_t kMaxStoredTitleChars = 100;

// The editable draft, owned by the screen that shows it. Texts are kept as
// typed unless an operation says otherwise.
struct Draft {
  std::string account{};
  std::string title{};
  std::string body{};  // the publication text
  std::string resource{};
  std::string schedule{};
  std::string media{};  // one path a line
  std::string clip_start{};
  std::string clip_end{};
  std::string manual_url{};
  std::string counterparty{};
  std::string terms{};
  std::string deadline{};
  DealStage stage = DealStage::Draft;
  // Makes the draft's form field identifiers unique: "social.<n>.<field>".
  std::uint32_t form_number = 0;
  bool clip_vertical = false;
  cs::Visibility visibility = cs::Visibility::Public;
  cs::Platform platform = cs::Platform::YouTube;
  friend bool operator==(const Draft&, const Draft&) = default;

  // "Публикация: " and the trimmed title.
  [[nodiscard]] std::string note_title() const;
  // The text, the envelope's opening, its JSON and the closing.
  [[nodiscard]] std::string note_body() const;
  // The draft a note holds, or none when the note is no readable draft note
  // (wrong title prefix, no marker, altered closing, an unreadable envelope,
  // an envelope over its bounds, more than 4000 characters of text, text
  // that is not UTF-8). The envelope is read after the last marker.
  [[nodiscard]] static std::optional<Draft> from_note(std::string_view title, std::string_view body,
                                                      std::uint32_t form_number);
  // The envelope the note body stores.
  [[nodiscard]] Envelope envelope() const;

  // Replaces the text field that `field_id` names under this draft's form
  // number ("social.<n>.title", ...) with `value`, unchecked; false, and the
  // draft unchanged, for any other identifier.
  bool fill(std::string_view field_id, std::string value);

  // The contract publication of a complete draft (trimmed title and text,
  // revision 1), or the refusal line: kIncompleteFields for a title or text
  // that is no bounded text, kAccountMismatch for an account text (not
  // trimmed) that is no valid identity of the platform.
  [[nodiscard]] std::expected<cs::Publication, std::string_view> publication() const;
  // Whether the draft can go out through the platform's interface with the
  // saved connection's account (none: no connection saved): the publication's
  // refusal; then kPackageOnly for Instagram, TikTok and YouTube without
  // exactly one media line; then kConnectFirst; then kAccountMismatch for a
  // connection of another account.
  [[nodiscard]] std::expected<void, std::string_view> reviewable(
      const std::optional<cs::Account>& connection) const;
};

}  // namespace kova::social
