// The microphone check on a manual clock: the phrases that pass, the
// 12-second window after the voice state, the 60-second start limit, and a
// lease given back on every path.
#include "kova/node_voice/microphone_check.h"

#include <gtest/gtest.h>

namespace microphone_check_test {

namespace nv = kova::node_voice;
using kova::voice::ListeningEvent;
using namespace std::chrono_literals;

TEST(MicrophoneCheck, ThePhrasesThatProveTheMicrophone) {
  struct Case {
    const char* text;
    bool passes;
  };
  for (const Case c :
       {Case{"Ков, да — всё слышно!", true}, Case{"всё слышно 2", true}, Case{"ВСЕ СЛЫШНО", true},
        Case{"Ков все слышно", true}, Case{"кова всё слышно", false},
        Case{"всё хорошо слышно", false}, Case{"всё слышно, да", false}, Case{"", false},
        Case{"всё2слышно", true}, Case{"всё\xffслышно", true}, Case{"ков·всё слышно", true}}) {
    EXPECT_EQ(nv::is_check_phrase(c.text), c.passes) << c.text;
  }
}

ListeningEvent event(std::uint8_t code, std::string text = {}) {
  ListeningEvent e;
  e.code = code;
  e.value = 3;
  e.text = std::move(text);
  return e;
}

TEST(MicrophoneCheck, StatesOnAManualClock) {
  struct Case {
    const char* name;
    bool starts;
    std::vector<ListeningEvent> events;  // all there at the start
    bool cancel;
    bool close;  // the runtime's channel closes after the events
    std::uint8_t state;
    std::chrono::milliseconds ended_at;
    bool listened;  // state 1 was shown before the end
  };
  const Case cases[] = {
      {"the phrase",
       true,
       {event(5), event(8), event(6, "Ков, всё слышно")},
       false,
       false,
       2,
       0ms,
       true},
      {"other speech", true, {event(5), event(6, "всё хорошо слышно")}, false, false, 5, 0ms, true},
      {"speech began, no text: 12 s", true, {event(5)}, false, false, 3, 12000ms, true},
      {"silence: 60 s", true, {}, false, false, 4, 60000ms, false},
      {"a failed tick", true, {event(5), event(16)}, false, false, 4, 0ms, true},
      {"the runtime ended", true, {event(5)}, false, true, 4, 50ms, true},
      {"cancelled", true, {event(5)}, true, false, 3, 0ms, false},
      {"no start", false, {}, false, false, 4, 0ms, false},
  };
  for (const Case& c : cases) {
    auto [tx, rx] = kova::node_runtime::make_channel<ListeningEvent>(64);
    for (const auto& e : c.events) (void)tx.try_send(e);
    std::optional<kova::node_runtime::Sender<ListeningEvent>> sender(std::move(tx));
    if (c.close) sender.reset();
    std::optional<kova::node_runtime::Receiver<ListeningEvent>> receiver(std::move(rx));
    std::chrono::steady_clock::time_point now{};
    int stops = 0;
    int releases = 0;
    std::vector<std::uint8_t> hearing;
    bool listened = false;
    nv::MicrophoneCheckShared shared;
    shared.cancel->store(c.cancel);
    const nv::StartCheckListening start =
        [&](auto) -> std::expected<nv::CheckListening, std::string> {
      if (!c.starts) return std::unexpected("Модели распознавания не найдены.");
      return nv::CheckListening{*std::move(receiver), [&] { ++stops; }};
    };
    nv::MicrophoneCheckTiming timing;
    timing.now = [&] { return now; };
    timing.next_event = [&](auto& events, std::chrono::milliseconds wait) {
      listened = listened || shared.state.load() == 1;
      auto got = events.try_recv();
      if (!got) now += wait;
      return got;
    };
    timing.hearing = [&](std::uint8_t v) { hearing.push_back(v); };
    nv::run_microphone_check(start, shared, timing, [&] { ++releases; });
    EXPECT_EQ(shared.state.load(), c.state) << c.name;
    EXPECT_EQ(now - std::chrono::steady_clock::time_point{}, c.ended_at) << c.name;
    EXPECT_EQ(listened, c.listened) << c.name;
    std::vector<std::uint8_t> heard_values;
    for (const auto& e : c.events) {
      if (e.code == 8 && c.starts && !c.cancel) heard_values.push_back(e.value);
    }
    EXPECT_EQ(hearing, heard_values) << c.name << ": the voice activity byte goes on";
    EXPECT_EQ(releases, 1) << c.name;
    EXPECT_EQ(stops, c.starts ? 1 : 0) << c.name;
    EXPECT_TRUE(shared.cancel->load() || !c.starts) << c.name;
  }
}

}  // namespace microphone_check_test
