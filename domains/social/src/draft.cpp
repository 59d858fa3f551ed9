/*
 * Turns the texts of a draft form into what the rest of the domain uses. One path stores a draft
 * as a note: the body, then an envelope of JSON between an opening and a closing marker, with the
 * title behind a fixed prefix; from_note takes exactly that layout apart again, so writer and
 * reader must change together. The other path checks the draft: publication() builds the contract
 * value and reviewable() starts from its result before it looks at platform and connection.
 * Refusals are returned as values and leave the draft unchanged.
 */
#include "kova/social/draft.h"

#include <array>
#include <charconv>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/social/form.h"
#include "kova/social/text.h"

namespace kova::social {
namespace {

// Counting up to max + 1 is what tells a text at the limit from a longer one: with max 100, a text
// of 100 characters gives 100 and passes, while one of 101 or 5000 ends above the limit and fails.
bool at_most_chars(std::string_view text, std::size_t max) noexcept {
  return base::utf8::count_up_to(text, max + 1) <= max;
}

// The envelope keeps the bounds a stored draft must keep to be read back.
bool within_bounds(const Envelope& e) noexcept {
  // Two units are mixed on purpose of the constants: free texts are counted in characters, while
  // deadline, schedule and manual URL are measured in bytes. The clip's two numbers are bounded
  // one by one; their order is not compared here.
  return at_most_chars(e.deal.counterparty, kMaxCounterpartyChars) &&
         at_most_chars(e.deal.terms, kMaxTermsChars) &&
         e.deal.deadline.size() <= kMaxDeadlineBytes &&
         at_most_chars(e.account, kMaxAccountChars) &&
         at_most_chars(e.resource, kMaxResourceChars) &&
         at_most_chars(e.media_paths, kMaxMediaPathsChars) &&
         e.schedule.size() <= kMaxScheduleBytes && e.manual_url.size() <= kMaxManualUrlBytes &&
         e.clip_start <= kMaxClipSeconds && e.clip_end <= kMaxClipSeconds;
}

// The reverse of the number reading in envelope(): there 0 stands for a clip field without a
// number, so 0 becomes an empty text here and 75 becomes "75".
std::string clip_text(std::uint64_t seconds) {
  if (seconds == 0) return {};
  // The largest 64-bit number has 20 digits, so 24 bytes always suffice and the error code of
  // to_chars needs no check.
  std::array<char, 24> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), seconds);
  return std::string(digits.data(), written.ptr);
}

}  // namespace

// The prefix is how from_note recognises a draft among notes. The title is trimmed but not
// shortened here; the cut to kMaxStoredTitleChars happens on reading.
std::string Draft::note_title() const {
  std::string out(kNoteTitlePrefix);
  out += base::unicode::trim(title);
  return out;
}

// Title and body are left out because the note carries them itself. Clip texts are stored as
// numbers: " 10 " becomes 10, and a text that is no plain number becomes 0.
Envelope Draft::envelope() const {
  return Envelope{
      .deal =
          Deal{.counterparty = counterparty, .terms = terms, .deadline = deadline, .stage = stage},
      .platform = platform,
      .account = account,
      .visibility = visibility,
      .media_paths = media,
      .schedule = schedule,
      .resource = resource,
      .clip_start = plain_number(clip_start).value_or(0),
      .clip_end = plain_number(clip_end).value_or(0),
      .clip_vertical = clip_vertical,
      .manual_url = manual_url,
  };
}

// The envelope has to come last: from_note looks for the opening marker from the end and accepts
// only a body that finishes with the closing one.
std::string Draft::note_body() const {
  std::string out = body;
  out += kEnvelopeOpening;
  out += envelope_json(envelope());
  out += kEnvelopeClosing;
  return out;
}

std::optional<Draft> Draft::from_note(std::string_view title, std::string_view body,
                                      std::uint32_t form_number) {
  if (!title.starts_with(kNoteTitlePrefix)) return std::nullopt;
  // The last opening marker is taken, so one that the author typed into the text stays part of the
  // text.
  const std::size_t marker = body.rfind(kEnvelopeOpening);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::size_t json_start = marker + kEnvelopeOpening.size();
  // The length test keeps the subtraction below from wrapping when the closing marker would
  // overlap the opening one. With markers of 10 and 3 bytes, a body of 12 leaves 2 and is refused.
  if (body.size() - json_start < kEnvelopeClosing.size() || !body.ends_with(kEnvelopeClosing)) {
    return std::nullopt;
  }
  const std::string_view json =
      body.substr(json_start, body.size() - json_start - kEnvelopeClosing.size());
  std::optional<Envelope> envelope = envelope_from_json(json);
  if (!envelope || !within_bounds(*envelope)) return std::nullopt;
  const std::string_view text = body.substr(0, marker);
  const std::string_view stored_title = title.substr(kNoteTitlePrefix.size());
  // Counting and cutting characters needs well-formed text.
  if (!base::utf8::is_valid(text) || !base::utf8::is_valid(stored_title) ||
      !at_most_chars(text, kMaxNoteTextChars)) {
    return std::nullopt;
  }
  Envelope& e = *envelope;
  // An overlong title is cut, whereas an overlong text has already refused the note. Title and
  // text are copied because they are views into the caller's strings; the envelope is local, so
  // its strings can be moved. The form number comes from the caller, as it is not stored.
  return Draft{
      .account = std::move(e.account),
      .title = std::string(base::utf8::first_chars(stored_title, kMaxStoredTitleChars)),
      .body = std::string(text),
      .resource = std::move(e.resource),
      .schedule = std::move(e.schedule),
      .media = std::move(e.media_paths),
      .clip_start = clip_text(e.clip_start),
      .clip_end = clip_text(e.clip_end),
      .manual_url = std::move(e.manual_url),
      .counterparty = std::move(e.deal.counterparty),
      .terms = std::move(e.deal.terms),
      .deadline = std::move(e.deal.deadline),
      .stage = e.deal.stage,
      .form_number = form_number,
      .clip_vertical = e.clip_vertical,
      .visibility = e.visibility,
      .platform = e.platform,
  };
}

// Sets the one text that a field id names. For form 7, "social.7.title" leaves the name "title";
// the dot ending the prefix keeps "social.71.title" from matching. Another form's id or an unknown
// name gives false and changes nothing.
bool Draft::fill(std::string_view field_id, std::string value) {
  const std::string prefix = social::field_id(form_number, "");
  if (!field_id.starts_with(prefix)) return false;
  const std::string_view name = field_id.substr(prefix.size());
  const std::array<std::pair<std::string_view, std::string Draft::*>, 12> fields{{
      {"body", &Draft::body},
      {"title", &Draft::title},
      {"media", &Draft::media},
      {"terms", &Draft::terms},
      {"account", &Draft::account},
      {"resource", &Draft::resource},
      {"schedule", &Draft::schedule},
      {"clip_end", &Draft::clip_end},
      {"deadline", &Draft::deadline},
      {"clip_start", &Draft::clip_start},
      {"manual_url", &Draft::manual_url},
      {"counterparty", &Draft::counterparty},
  }};
  for (const auto& [field, member] : fields) {
    if (name == field) {
      this->*member = std::move(value);
      return true;
    }
  }
  return false;
}

// Title and body are trimmed, the account is used as it stands. The first failing check decides
// the message, in the order title, body, account.
std::expected<cs::Publication, std::string_view> Draft::publication() const {
  auto trimmed_title = cs::Title::try_new(std::string(base::unicode::trim(title)));
  if (!trimmed_title) return std::unexpected(kIncompleteFields);
  auto trimmed_body = cs::Body::try_new(std::string(base::unicode::trim(body)));
  if (!trimmed_body) return std::unexpected(kIncompleteFields);
  const cs::Account identity{.platform = platform, .id = account};
  if (!bounded_identifier(account) || !identity.validate()) {
    return std::unexpected(kAccountMismatch);
  }
  return cs::Publication{.account = identity,
                         .title = std::move(*trimmed_title),
                         .body = std::move(*trimmed_body),
                         .visibility = visibility,
                         .revision = 1};
}

// The order of checks decides which reason is reported: incomplete content first, then a platform
// that allows only a package, then a missing connection, and last a connection to another account.
std::expected<void, std::string_view> Draft::reviewable(
    const std::optional<cs::Account>& connection) const {
  auto built = publication();
  if (!built) return std::unexpected(built.error());
  const std::size_t media_count = non_empty_lines(media).size();
  bool through_interface = false;
  switch (platform) {
    case cs::Platform::Telegram:
    case cs::Platform::Vk:
      through_interface = true;
      break;
    case cs::Platform::YouTube:
      // Exactly one non-empty media line is required; none or two give kPackageOnly.
      through_interface = media_count == 1;
      break;
    case cs::Platform::Instagram:
    case cs::Platform::TikTok:
      through_interface = false;
      break;
  }
  if (!through_interface) return std::unexpected(kPackageOnly);
  if (!connection) return std::unexpected(kConnectFirst);
  if (*connection != built->account) return std::unexpected(kAccountMismatch);
  return {};
}

}  // namespace kova::social
