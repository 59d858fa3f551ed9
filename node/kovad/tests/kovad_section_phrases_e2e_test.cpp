// One phrase of each section typed to the real kovad over its socket on a
// fresh data folder: each opens its section's screen, and none answers
// that it cannot.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace kovad_section_phrases_e2e_test {

using namespace std::chrono_literals;
using Kind = wire::NodeView::Kind;
using Show = wire::Event::Show;

constexpr std::string_view kNotHere = "Здесь этого пока не умею.";

class KovadSectionPhrases : public DaemonTest {
 protected:
  // The screen kovad showed for request `id`, reading until it answered
  // and a screen other than a progress one came (within 20 s a frame).
  std::optional<Show> shown_for(std::uint64_t id) {
    std::optional<Show> shown;
    bool answered = false;
    for (int i = 0; i < 400 && !(answered && shown); ++i) {
      const std::string frame = client_->next(20s);
      if (frame.empty() || frame.starts_with("<")) break;
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      if (const auto* ok = std::get_if<wire::NodeMessage::Accepted>(&message->v)) {
        if (ok->request == id) answered = true;
      } else if (const auto* no = std::get_if<wire::NodeMessage::Refused>(&message->v)) {
        if (no->request == id) throw std::runtime_error("refused " + std::to_string(id));
      } else if (const auto* event = std::get_if<wire::NodeMessage::Event>(&message->v)) {
        if (const auto* show = std::get_if<Show>(&event->event.v)) {
          if (answered && show->view.kind != Kind::Process) shown = *show;
        }
      }
    }
    return shown;
  }

  std::optional<Show> send(wire::Request request) {
    client_->send(++request_, std::move(request));
    return shown_for(request_);
  }

  std::optional<wire::testing::Client> client_;
  std::uint64_t request_ = 10;
};

TEST_F(KovadSectionPhrases, OnePhraseOfEachSectionOpensItsScreen) {
  past_first_run();
  ASSERT_NO_FATAL_FAILURE(start(kKovad));
  client_.emplace(live(0));
  const std::optional<Show> day = send(wire::Request{wire::Request::Open{wire::Place::Day}});
  ASSERT_TRUE(day && day->view.name);

  struct Case {
    std::string_view phrase;
    Kind kind;
    std::string name;
    std::string_view line;
  };
  const Case cases[] = {
      {"домой", Kind::Answer, "", "Я здесь. Готов помочь."},
      {"мой день", Kind::List, *day->view.name, ""},
      {"открой знания", Kind::List, "Заметки", ""},
      {"начни встречу", Kind::List, "", "Последние встречи"},
      {"открой игры", Kind::Object, "Игровой наблюдатель", ""},
      {"статус моделей", Kind::List, "Настройки", "Как Кова настроен сейчас."},
      {"открой проекты", Kind::List, "Проекты", ""},
      {"открой соцсети", Kind::List, "Публикации", ""},
      {"открой почту", Kind::Setup, "Подключите почту",
       "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти."},
      {"открой файлы", Kind::Setup, "", "Что найти в разрешённых папках?"},
      {"открой журнал", Kind::List, "Операции", ""},
      {"настройки голоса", Kind::List, "Голос",
       "Для облачного голоса передаю текст ответа нашему серверу и Fish Audio."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phrase));
    const std::optional<Show> shown =
        send(wire::Request{wire::Request::Say{.text = std::string(c.phrase)}});
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->view.kind, c.kind) << wire::to_text(shown->view.kind);
    if (!c.name.empty()) {
      EXPECT_EQ(shown->view.name.value_or(""), c.name);
    }
    if (!c.line.empty()) {
      EXPECT_EQ(shown->view.line.text, c.line);
    }
    EXPECT_NE(shown->view.line.text, kNotHere);
  }
}

}  // namespace kovad_section_phrases_e2e_test
}  // namespace kova::daemon::testing
