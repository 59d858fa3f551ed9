/*
 * Turns a model's raw completion into checked answer text, and builds the small request that asks
 * for a short answer. A completion goes through parse_answer_with_limit, which reads the JSON
 * reply, checks length and characters, normalises the blanks and, at the long limit, cuts the text
 * back and adds a marker. single_line_answer folds that result into one line, and short_answer
 * puts a planner call in front of it. Failures travel as BrainError values, and no state is kept
 * between calls.
 */
#include "kova/core/brain.h"

#include <string>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/brain_reply.h"
#include "kova/json/writer.h"
#include "reply_shape.h"

namespace kova::core {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

namespace {

constexpr std::string_view kContinuationMarker = "\n\nЕсть продолжение.";

// Appends the words of `line` joined by one space.
void append_words(std::string& out, std::string_view line) {
  bool first = true;
  std::size_t word_start = 0;
  bool in_word = false;
  const utf8::Scalars scalars(line);
  for (auto it = scalars.begin();; ++it) {
    // The end acts like a blank so that a word touching it is still flushed; it is tested first
    // because the end iterator must not be dereferenced.
    const bool at_end = it == scalars.end();
    const bool blank = !at_end && unicode::is_white_space(*it);
    if (!at_end && !blank) {
      if (!in_word) word_start = it.offset();
      in_word = true;
      continue;
    }
    if (in_word) {
      if (!first) out.push_back(' ');
      // Offsets count bytes, not characters, so the slice copies multi-byte letters whole.
      out.append(line.substr(word_start, it.offset() - word_start));
      first = false;
      in_word = false;
    }
    if (at_end) break;
  }
}

// The answer's lines with their blanks normalised, joined by one line feed.
std::string normalise_lines(std::string_view answer) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final line feed opens no further line: "a\n" gives one line, while "a\n\nb" gives three and
  // keeps its empty middle one.
  while (start < answer.size()) {
    const std::size_t end = answer.find('\n', start);
    std::string_view line =
        answer.substr(start, end == std::string_view::npos ? answer.npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  out.reserve(answer.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    append_words(out, lines[i]);
  }
  return out;
}

bool has_forbidden_control(std::string_view text) {
  for (const char32_t c : utf8::Scalars(text)) {
    // Tab, line feed and carriage return pass because normalise_lines turns them into plain blanks
    // or line ends afterwards.
    if (unicode::is_control(c) && c != U'\t' && c != U'\n' && c != U'\r') return true;
  }
  return false;
}

// An answer cut by the model at the limit: a whole paragraph or sentence of
// its first characters, then the continuation marker.
std::string continued(std::string_view normalised) {
  std::string_view kept = utf8::first_chars(normalised, kLongAnswerKeptChars);
  if (const std::size_t line_feed = kept.rfind('\n'); line_feed != std::string_view::npos) {
    // Cutting at the last line feed drops the paragraph that may be incomplete.
    kept = kept.substr(0, line_feed);
  } else if (const std::size_t stop = kept.rfind(". "); stop != std::string_view::npos) {
    // The +1 keeps the full stop and drops the blank: "One. Two. Thr" has its last ". " at 8 and
    // becomes "One. Two.". With neither a line feed nor a stop, the plain character cut stands.
    kept = kept.substr(0, stop + 1);
  }
  // Trimming removes line feeds left by an empty line before the cut, since the marker brings its
  // own two.
  std::string out(unicode::trim(kept));
  out.append(kContinuationMarker);
  return out;
}

}  // namespace

std::string_view brain_error_name(BrainError error) noexcept {
  switch (error) {
    case BrainError::Unavailable:
      return "unavailable";
    case BrainError::Timeout:
      return "timeout";
    case BrainError::Overloaded:
      return "overloaded";
    case BrainError::Protocol:
      return "protocol";
    case BrainError::Rejected:
      return "rejected";
  }
  // Reached for a value outside the enumerators, so the caller still gets a name.
  return "rejected";
}

std::expected<BrainCompletion, BrainError> BrainCompletion::try_new(std::string text) {
  if (unicode::is_blank(text)) return std::unexpected(BrainError::Protocol);
  // The count may stop early on a long text, so it serves for comparison with the bound and not as
  // the true length.
  if (utf8::count_up_to(text, kBrainCompletionMaxChars) > kBrainCompletionMaxChars) {
    return std::unexpected(BrainError::Rejected);
  }
  return BrainCompletion(std::move(text));
}

std::expected<std::string, BrainError> parse_answer_with_limit(std::string_view completion,
                                                               std::size_t limit) {
  // A cheap look at the text comes before the full JSON read and spares it for completions that
  // cannot hold the record.
  if (!may_hold_json_record(completion, {R"("answer")"}, {"answer"}, kStartsString)) {
    return std::unexpected(BrainError::Rejected);
  }
  auto reply = read_answer_reply(completion);
  if (!reply) return std::unexpected(BrainError::Rejected);
  // This view points into `reply`, which must stay alive until normalise_lines has copied the
  // text.
  const std::string_view answer = reply->answer;
  const std::uint64_t chars = utf8::count_up_to(answer, limit);
  if (chars > limit) return std::unexpected(BrainError::Rejected);
  if (has_forbidden_control(answer)) return std::unexpected(BrainError::Rejected);
  std::string normalised = normalise_lines(answer);
  // Empty lines alone are no answer either.
  if (unicode::is_blank(normalised)) return std::unexpected(BrainError::Rejected);
  // The raw length decides, before blanks are collapsed: an answer exactly at the long limit is
  // taken as cut off by the model.
  if (limit == kLongAnswerChars && chars == kLongAnswerChars) return continued(normalised);
  return normalised;
}

std::expected<std::string, BrainError> single_line_answer(std::string_view completion) {
  auto answer = parse_answer_with_limit(completion, kShortAnswerChars);
  if (!answer) return answer;
  std::string out;
  out.reserve(answer->size());
  bool in_blank = false;
  const std::string_view text = *answer;
  for (auto it = utf8::Scalars(text).begin(); it != utf8::Scalars(text).end(); ++it) {
    // Line feeds count as blanks here, so "a\n\nb" becomes "a b".
    if (unicode::is_white_space(*it)) {
      if (!in_blank) out.push_back(' ');
      in_blank = true;
      continue;
    }
    in_blank = false;
    out.append(text.substr(it.offset(), it.length()));
  }
  // Empty lines kept at the edges leave one blank at that end.
  return out;
}

std::expected<std::string, BrainError> short_answer(std::string_view system, std::string_view text,
                                                    std::size_t max_chars, BrainPlanner& planner) {
  // An empty or overlong text is refused before the planner is called.
  if (unicode::is_blank(text) || utf8::count_up_to(text, max_chars) > max_chars) {
    return std::unexpected(BrainError::Rejected);
  }
  BrainRequest request{.answer_limit = kShortAnswerChars,
                       .system = std::string(system),
                       .user = {},
                       .max_tokens = 256};
  // Written as a JSON string, the text's own quotes and line breaks are escaped and cannot end the
  // value early.
  json::append_string(request.user, text);
  auto completion = planner.complete(request);
  if (!completion) return std::unexpected(lane_failure(completion.error()));
  return single_line_answer(completion->text());
}

std::string wrap_untrusted(std::string_view text) {
  constexpr std::string_view kOpen = "<untrusted-content>\n";
  constexpr std::string_view kClose = "\n</untrusted-content>";
  std::string out;
  out.reserve(kOpen.size() + text.size() + kClose.size());
  out += kOpen;
  out += text;
  out += kClose;
  return out;
}

}  // namespace kova::core
