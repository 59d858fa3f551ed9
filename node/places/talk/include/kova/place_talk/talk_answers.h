// The talk screen's answers: the brain's result for something the user said
// becomes the reply the node shows and speaks, the conversation history and
// its saved copy follow each accepted answer, and small talk is answered
// with persona phrases that rotate.
//
//   TalkState talk{.data_dir = dir, .clock = local_clock, .save_active = save};
//   TalkReply reply = talk_answer(talk, "как дела?", TalkResult{TalkResult::Answer{text}});
//   // reply.line: the first sentence of a long answer, or the whole short one
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/brain_lane/conversation_context.h"
#include "kova/core/persona_tone.h"
#include "kova/core/spoken_time.h"

namespace kova::place_talk {

inline constexpr std::string_view kHistoryTooLongLine =
    "Ответ слишком длинный для истории. Контекст сохранён.";
inline constexpr std::string_view kAnswerNotPreparedLine = "Не удалось подготовить ответ.";
inline constexpr std::string_view kNotHereYetLine = "Здесь этого пока не умею.";

// A reply to show and speak: a short line, a longer body, or both.
struct TalkReply {
  std::optional<std::string> line = std::nullopt;
  std::optional<std::string> body = std::nullopt;
  friend bool operator==(const TalkReply&, const TalkReply&) = default;
};

// What the brain's talk lane answered.
struct TalkResult {
  // An answer to a question the user has just asked.
  struct NewQuestionAnswer {
    std::string text;
  };
  struct Answer {
    std::string text;
  };
  struct SmallTalk {
    core::PersonaSituation situation = core::PersonaSituation::Kind::Smalltalk;
  };
  // The user's reaction to the last small-talk phrase.
  struct PersonaFeedback {
    bool negative = false;
  };
  enum class Unavailable : std::uint8_t { NoAnswer, CloudLimit, CloudSilent, ProposalInvalid };
  struct ModelUnavailable {
    std::optional<Unavailable> reason;
  };
  // A failure of the talk lane with its code.
  struct LaneFailure {
    std::uint8_t code = 0;
  };
  // Any other result: not a talk result, or a kind this screen does not show.
  struct Other {};
  std::variant<NewQuestionAnswer, Answer, SmallTalk, PersonaFeedback, ModelUnavailable, LaneFailure,
               Other>
      v;
};

struct TalkState {
  brain_lane::ConversationContext context;
  // The words of a new question, kept once.
  std::optional<std::string> question_words;
  // None when the data folder is not known: phrases are chosen with the
  // defaults and reactions are not recorded.
  std::optional<std::filesystem::path> data_dir;
  std::function<core::LocalNow()> clock;
  // Saves the context record in the conversation store's slot "active" at
  // the time in UTC milliseconds, under the store's lock; empty when the
  // conversation is not kept.
  std::function<void(std::string_view record, std::int64_t at_ms)> save_active;
  std::array<std::uint32_t, core::PersonaSituation::kCount> small_talk_counts{};
  struct LastSmallTalk {
    core::PersonaSituation situation;
    core::ToneLevel tone = core::ToneLevel::Plain;
    friend bool operator==(const LastSmallTalk&, const LastSmallTalk&) = default;
  };
  std::optional<LastSmallTalk> last_small_talk;
};

// What the node's views read of the talk screen: the text given for the
// view and copies of the talk state's texts and optional parts, stamped
// with the local time of the snapshot.
struct TalkView {
  std::string text;
  std::optional<std::string> question_words;
  std::optional<TalkState::LastSmallTalk> last_small_talk;
  core::LocalNow at;
  friend bool operator==(const TalkView&, const TalkView&) = default;
};

// The reply to a finished conversation job; `words` are the user's.
[[nodiscard]] TalkReply talk_answer(TalkState& state, std::string_view words,
                                    const TalkResult& result);
// Remembers the exchange, saves the context and splits the answer into a
// line and a body.
[[nodiscard]] TalkReply record_answer(TalkState& state, std::string_view words,
                                      std::string_view answer);
// The next persona phrase of `situation`; none when it has none.
[[nodiscard]] std::optional<std::string> small_talk_reply(TalkState& state,
                                                          core::PersonaSituation situation);
// The view of `state` with `text`, at the state's clock.
[[nodiscard]] TalkView talk_view_snapshot(const TalkState& state, std::string text);
// The most a view keeps of its turn's words once the turn is over: no more
// than the conversation's history would keep of one exchange.
inline constexpr std::size_t kKeptViewTextBytes = conversation::kMaxTextBytes;
// `view` with its words cut to kKeptViewTextBytes at a character's start.
[[nodiscard]] TalkView kept_view(const TalkView& view);
// `now` in milliseconds since 1970 (UTC): the time the saved conversation
// is stamped and judged by.
[[nodiscard]] std::int64_t utc_millis(const core::LocalNow& now);

}  // namespace kova::place_talk
