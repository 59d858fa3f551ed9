/*
 * Turns the result of a conversation job into the line and body to show, and updates the shared
 * TalkState on the way. talk_answer chooses by the kind of result: answers and persona phrases
 * pass through record_answer, which remembers, saves and splits them, while fixed lines about
 * failures leave the history alone. small_talk_reply advances the phrase rotation and notes the
 * last phrase, which a later reaction is applied to. Nothing here locks the state, so calls that
 * change it must not overlap, and its clock must be set.
 */
#include "kova/place_talk/talk_answers.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/brain/persona_weights.h"
#include "kova/brain/user_profile.h"
#include "kova/contracts/timestamp.h"

namespace kova::place_talk {
namespace {

// Counted in characters, not bytes: 120 Cyrillic letters take 240 bytes.
constexpr std::size_t kLineChars = 120;
// Wider than the line limit, so a first sentence of 150 characters in a long answer still becomes
// the line whole.
constexpr std::size_t kSentenceSearchChars = 160;

// An absent reason reads as NoAnswer. The views returned point at string literals, so they stay
// valid after the call.
std::string_view unavailable_line(std::optional<TalkResult::Unavailable> reason) {
  using Unavailable = TalkResult::Unavailable;
  switch (reason.value_or(Unavailable::NoAnswer)) {
    case Unavailable::CloudLimit:
      return "Лимит облака. Запрос можно повторить через минуту.";
    case Unavailable::CloudSilent:
      return "Облако не ответило. Запрос сохранён.";
    case Unavailable::ProposalInvalid:
      return "Предложение не прошло проверку. Нужно уточнить запрос.";
    case Unavailable::NoAnswer:
      break;
  }
  return "Ответ модели недоступен. Запрос сохранён; действие не выполнялось.";
}

TalkReply line_only(std::string_view line) {
  return TalkReply{.line = std::string(line)};
}

// The byte just past the first sentence end of `text`: a '.', '!', '?' or
// ':' among its first 160 characters and before its first line feed, with
// white space after it; none when there is none.
std::optional<std::size_t> first_sentence_end(std::string_view text) {
  const base::utf8::Scalars scalars(text);
  std::size_t index = 0;
  for (auto it = scalars.begin(); it != scalars.end() && index < kSentenceSearchChars;
       ++it, ++index) {
    const char32_t c = *it;
    // A line feed met before any sentence end stops the search, so a heading without punctuation
    // is not joined to the text below it.
    if (c == U'\n') return std::nullopt;
    if (c != U'.' && c != U'!' && c != U'?' && c != U':') continue;
    auto next = it;
    ++next;
    // White space must follow the mark, so the point in "3.14" does not count and "..." matches at
    // its last dot. The offset is in bytes: for "Да. Нет" it is 5, two letters of two bytes and
    // the dot. A mark that ends the text gives no split.
    if (next != scalars.end() && base::unicode::is_white_space(*next)) return next.offset();
  }
  return std::nullopt;
}

std::int32_t local_year(const core::LocalNow& now) {
  const std::int64_t local = now.utc.seconds() + now.offset_seconds;
  // Division in C++ rounds toward zero, so times before 1970 are rounded down by hand: -1 second
  // gives day -1, and -86400 also gives -1, not -2.
  const std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  const auto date = contracts::CivilDate::from_days_since_epoch(days);
  return date ? date->year() : 1970;
}

}  // namespace

// The local offset is left out, and part milliseconds are dropped: 2 s and 999,999,999 ns give
// 2999.
std::int64_t utc_millis(const core::LocalNow& now) {
  return now.utc.seconds() * 1000 + now.utc.nanos() / 1'000'000;
}

TalkReply record_answer(TalkState& state, std::string_view words, std::string_view answer) {
  // Remembering comes first: when the history refuses the exchange, nothing is saved and the fixed
  // line replaces the answer.
  if (!state.context.history.remember(words, answer)) return line_only(kHistoryTooLongLine);
  if (state.save_active) {
    // Without a record the save is skipped, but the exchange stays in memory and the reply is
    // still given.
    if (std::optional<std::string> record = state.context.history_json()) {
      state.save_active(*record, utc_millis(state.clock()));
    }
  }
  // Only the shown text is trimmed; the history was given the answer as it came.
  const std::string_view trimmed = base::unicode::trim(answer);
  if (base::utf8::count_up_to(trimmed, kLineChars) <= kLineChars) {
    return line_only(trimmed);
  }
  if (const std::optional<std::size_t> end = first_sentence_end(trimmed)) {
    const std::string_view rest = base::unicode::trim(trimmed.substr(*end));
    if (!rest.empty()) {
      return TalkReply{.line = std::string(base::unicode::trim(trimmed.substr(0, *end))),
                       .body = std::string(rest)};
    }
  }
  // With no usable sentence end the whole text becomes the body and the line stays unset, which
  // the talk place shows as an empty line.
  return TalkReply{.body = std::string(trimmed)};
}

std::optional<std::string> small_talk_reply(TalkState& state, core::PersonaSituation situation) {
  bool coarse_allowed = false;
  bool humor_off = false;
  core::ToneWeights weights;
  const core::LocalNow now = state.clock();
  if (state.data_dir) {
    // A profile that does not load leaves both flags false, the same as having no data folder.
    if (auto profile = brain::user_profile::load(*state.data_dir)) {
      coarse_allowed = profile->mat == core::UserProfile::Mat::Mirror;
      humor_off = profile->humor == core::UserProfile::Humor::Off;
    }
    weights = brain::persona_weights::load(*state.data_dir, now.utc);
  }
  // Each situation has its own counter, giving 0, 1, 2 on successive calls. It moves on even when
  // no phrase is found.
  const std::uint32_t rotation = state.small_talk_counts[situation.index()]++;
  const std::optional<core::PersonaLine> line =
      core::select_with_weights(situation, coarse_allowed, humor_off, rotation, weights);
  if (!line) return std::nullopt;
  // Set only once a phrase exists, so a reaction is matched with the tone of a phrase that was
  // really chosen.
  state.last_small_talk = TalkState::LastSmallTalk{.situation = situation, .tone = line->level};
  return core::fill_slots(line->text, local_year(now));
}

TalkReply talk_answer(TalkState& state, std::string_view words, const TalkResult& result) {
  // Persona phrases enter the history like any answer; the fallback line does not.
  const auto phrase = [&](core::PersonaSituation situation) {
    std::optional<std::string> text = small_talk_reply(state, situation);
    if (!text) return line_only(kAnswerNotPreparedLine);
    return record_answer(state, words, *text);
  };
  return std::visit(
      base::Overloaded{
          [&](const TalkResult::NewQuestionAnswer& answer) {
            if (!state.question_words) state.question_words = std::string(words);
            return record_answer(state, words, answer.text);
          },
          [&](const TalkResult::Answer& answer) {
            return record_answer(state, words, answer.text);
          },
          [&](const TalkResult::SmallTalk& small) { return phrase(small.situation); },
          [&](const TalkResult::PersonaFeedback& feedback) {
            // The reaction must be applied before phrase() runs, because that call replaces
            // last_small_talk with the feedback phrase itself. The result of apply is dropped, so
            // it has no effect on the reply.
            if (state.last_small_talk && state.data_dir) {
              (void)brain::persona_weights::apply(*state.data_dir, state.last_small_talk->situation,
                                                  state.last_small_talk->tone, feedback.negative,
                                                  state.clock().utc);
            }
            return phrase(core::PersonaSituation::Kind::LineFeedback);
          },
          [&](const TalkResult::ModelUnavailable& unavailable) {
            return line_only(unavailable_line(unavailable.reason));
          },
          [&](const TalkResult::LaneFailure& failure) {
            return line_only(failure.code == 3 ? kAnswerNotPreparedLine : kNotHereYetLine);
          },
          [&](const TalkResult::Other&) { return line_only(kNotHereYetLine); },
      },
      result.v);
}

// Copies what it takes from the state, so a job can carry the view to the worker while the state
// stays on the node's thread.
TalkView talk_view_snapshot(const TalkState& state, std::string text) {
  return TalkView{.text = std::move(text),
                  .question_words = state.question_words,
                  .last_small_talk = state.last_small_talk,
                  .at = state.clock()};
}

TalkView kept_view(const TalkView& view) {
  std::size_t end = std::min(view.text.size(), kKeptViewTextBytes);
  // The limit is in bytes and may fall inside a character. Bytes of the form 10xxxxxx continue
  // one, so the cut steps back to its first byte and drops it whole: a cut between the two bytes
  // of a Cyrillic letter moves back by one.
  if (end < view.text.size()) {
    while (end > 0 && (static_cast<unsigned char>(view.text[end]) & 0xC0U) == 0x80U) --end;
  }
  return TalkView{.text = view.text.substr(0, end),
                  .question_words = view.question_words,
                  .last_small_talk = view.last_small_talk,
                  .at = view.at};
}

}  // namespace kova::place_talk
