/*
 * Runs one microphone check: it starts a listener, waits for the user to say a known phrase, and
 * leaves the result as a number in the shared state. The loop polls the cancel flag, two time
 * limits and the listener's events, and settles on one wanted state. The lease is given back last,
 * after that state is written, so whoever takes it next finds the check finished.
 */
#include "kova/node_voice/microphone_check.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/core/text.h"
#include "kova/node_runtime/spawn_named.h"

namespace kova::node_voice {
namespace {

constexpr std::array<std::string_view, 8> kCheckPhrases = {
    "всё слышно",     "все слышно",     "да всё слышно",     "да все слышно",
    "ков всё слышно", "ков все слышно", "ков да всё слышно", "ков да все слышно",
};

// States from 4 up are final and cannot be overwritten: (4, 3) stays 4, while (1, 2) becomes 2.
std::uint8_t final_state(std::uint8_t now, std::uint8_t wanted) {
  return now >= 4 ? now : wanted;
}

// The words of `text` in order, as slices of it: each a maximal run of
// letters. Digits, punctuation, spaces and bytes that are not UTF-8
// separate them.
std::vector<std::string_view> alphabetic_words(std::string_view text) {
  return base::unicode::runs_of(text, &base::unicode::is_alphabetic);
}

}  // namespace

// Compares the whole sequence of words: "да, всё слышно!" is reduced to "да всё слышно" and
// matches, but one extra word makes it fail. Text without letters matches nothing.
bool is_check_phrase(std::string_view text) {
  const std::string lower = core::to_lower(text);
  std::string words;
  for (const std::string_view word : alphabetic_words(lower)) {
    if (!words.empty()) words += ' ';
    words += word;
  }
  for (const std::string_view phrase : kCheckPhrases) {
    if (words == phrase) return true;
  }
  return false;
}

void run_microphone_check(const StartCheckListening& start, MicrophoneCheckShared& shared,
                          const MicrophoneCheckTiming& timing,
                          const std::function<void()>& release_lease) {
  // An empty `start` is treated like a listener that failed to start.
  auto listening =
      start ? start(shared.cancel) : std::expected<CheckListening, std::string>(std::unexpect, "");
  if (!listening) {
    shared.state.store(4);
    if (release_lease) release_lease();
    return;
  }
  const auto next = [&](std::chrono::milliseconds wait) {
    if (timing.next_event) return timing.next_event(listening->events, wait);
    return listening->events.recv_until(std::chrono::steady_clock::now() + wait);
  };
  const auto started = timing.now();
  std::optional<std::chrono::steady_clock::time_point> began;
  // The result that stands when the check is cancelled or the window runs out without a phrase.
  std::uint8_t wanted = 3;
  for (;;) {
    if (shared.cancel->load()) break;
    const auto now = timing.now();
    if (!began && now - started >= kCheckStartLimit) {
      wanted = 4;
      break;
    }
    // The elapsed time is cut to whole seconds before comparing, so 2.9 s counts as 2.
    if (began && std::chrono::duration_cast<std::chrono::seconds>(now - *began) >= kCheckWindow) {
      break;
    }
    auto event = next(std::chrono::milliseconds(50));
    if (!event) {
      if (listening->events.disconnected()) {
        wanted = 4;
        break;
      }
      continue;
    }
    if (event->code == 5) {
      // Only the first code 5 opens the window; a repeated one does not extend it.
      if (!began) began = timing.now();
      shared.state.store(final_state(shared.state.load(), 1));
    } else if (event->code == 8) {
      if (timing.hearing) timing.hearing(event->value);
    } else if (event->code == 9) {
      if (timing.level) timing.level(event->value);
    } else if (event->code == 6) {
      // The first code 6 ends the check either way: 2 for a known phrase, 5 for other words.
      wanted = is_check_phrase(event->text) ? 2 : 5;
      break;
    } else if (event->code == 16) {
      wanted = 4;
      break;
    }
  }
  // Raised on every exit from the loop, so the listener, which was given this flag, sees the end
  // before it is stopped.
  shared.cancel->store(true);
  if (listening->stop) listening->stop();
  shared.state.store(final_state(shared.state.load(), wanted));
  if (release_lease) release_lease();
}

std::expected<std::thread, std::error_code> spawn_microphone_check(
    StartCheckListening start, std::shared_ptr<MicrophoneCheckShared> shared,
    MicrophoneCheckTiming timing, std::function<void()> release_lease) {
  auto thread = node_runtime::spawn_named(
      "kova-microphone-check",
      [start = std::move(start), shared = std::move(shared), timing = std::move(timing),
       release = release_lease] { run_microphone_check(start, *shared, timing, release); });
  // The thread got a copy of `release_lease`, so the original can still be called here; without a
  // thread nothing else would give the lease back.
  if (!thread && release_lease) release_lease();
  return thread;
}

}  // namespace kova::node_voice
