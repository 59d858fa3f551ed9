// The phone place end to end: the real kovad on a temporary data folder with
// no phone linked opens the phone from the palette, refuses a reminder
// without text on its form, takes one filled by its field ids, checks it,
// dispatches it as an operation that waits for consent, and after the
// consent shows the commission without an answer from the phone, with
// «Проверить», which asks again. Paired while it runs, the phone is found
// when the user types where it is: one find push reaches the pairing
// service.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/testkit/files.h"
#include "kova/wire/message.h"
#include "kovad_screens.h"

namespace kova::daemon::testing {
namespace {

using Show = wire::Event::Show;

class KovadPhonePlace : public KovadScreens {
 protected:
  void SetUp() override { past_first_run(); }
};

bool offers_verb(const Show& on, std::string_view verb) {
  for (const wire::Action& action : on.view.actions) {
    if (action.verb == verb) return true;
  }
  return false;
}

TEST_F(KovadPhonePlace, AReminderWithoutALinkedPhoneEndsWithoutAnAnswerAndOffersACheck) {
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
  client_.emplace(live(0));
  client_->send(5, say("Телефон"));
  const Show phone = shown();
  EXPECT_EQ(phone.view.name, "Телефон");
  EXPECT_EQ(phone.view.line.text, "Телефона нет на связи. Поручение сохранится здесь.");
  EXPECT_TRUE(phone.view.rows.empty());
  EXPECT_FALSE(offers_verb(phone, "Проверить"));

  const Show menu = act(phone, "Отправить на телефон");
  EXPECT_EQ(menu.view.name, "Что отправить");
  ASSERT_EQ(menu.view.rows.size(), 5U);
  EXPECT_EQ(menu.view.rows[4].title, "Найти телефон");
  const Show form = act(menu, "Напоминание");
  EXPECT_EQ(form.view.name, "Напоминание");
  const auto& fields = std::get<std::vector<types::Field>>(form.view.body->v);
  ASSERT_EQ(fields.size(), 2U);
  EXPECT_EQ(fields[0].id.value(), "phone.reminder.title.0");
  EXPECT_EQ(fields[1].id.value(), "phone.reminder.due.0");

  // Without text the form comes back with its line.
  const Show refused = act(form, "Отправить на телефон");
  EXPECT_EQ(refused.view.name, "Напоминание");
  EXPECT_EQ(refused.view.line.text, "Нужен текст напоминания до 300 знаков.");

  fill(refused, "phone.reminder.title.", "  Купить хлеб ");
  fill(refused, "phone.reminder.due.", "21.09 16:35");
  const Show check = act(refused, "Отправить на телефон");
  EXPECT_EQ(check.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(check.view.line.text, "Перенесу в список «Кова» на телефоне.");
  ASSERT_TRUE(check.view.body);
  EXPECT_EQ(std::get<types::Change>(check.view.body->v),
            (types::Change{.before = "Задача только на компьютере",
                           .after = "Напоминание в списке на телефоне",
                           .note = "21.09 16:35"}));

  const Show consent = act(check, "Отправить на телефон");
  EXPECT_EQ(consent.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(consent.view.name, "Купить хлеб");
  EXPECT_EQ(consent.view.line.text, "Операция ждёт согласия.");

  const Show ended = act(consent, "Отправить на телефон");
  EXPECT_EQ(ended.view.name, "Телефон");
  EXPECT_EQ(ended.view.line,
            (wire::Line{"Ответ телефона не пришёл. Сам повторять не буду.", wire::Mark::Unknown}));
  ASSERT_EQ(ended.view.rows.size(), 1U);
  EXPECT_EQ(ended.view.rows[0].title, "Купить хлеб");
  EXPECT_EQ(ended.view.rows[0].detail, "Напоминание");
  EXPECT_EQ(ended.view.rows[0].meta, "ответ не пришёл");
  EXPECT_TRUE(offers_verb(ended, "Проверить"));

  // The commission's own screen asks the engine again: the same operation,
  // still without an answer.
  const Show state = act(ended, "Купить хлеб");
  EXPECT_EQ(state.view.kind, wire::NodeView::Kind::Object);
  ASSERT_EQ(state.view.facts.size(), 2U);
  EXPECT_EQ(state.view.facts[1].value, "ответ не пришёл");
  const Show again = act(state, "Проверить");
  EXPECT_EQ(again.view.line.mark, wire::Mark::Unknown);
  ASSERT_EQ(again.view.rows.size(), 1U);
  EXPECT_EQ(again.view.rows[0].meta, "ответ не пришёл");
  EXPECT_EQ(quit_daemon(), 0);
}

TEST_F(KovadPhonePlace, APhonePairedWhileKovadRunsIsFoundWhenAskedInWords) {
  http::testing::LoopbackServer pairing{http::testing::LoopbackServer::Plain{}};
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
  client_.emplace(live(0));
  // The notifier takes up the file as soon as it is written, and the phone
  // link asks the service for its secret at the same time, in no fixed
  // order: each request gets the answer for its own kind, ready before the
  // file comes (and it comes whole: a phone thread that read it half
  // written would put it aside as unreadable). The link's request is
  // refused, so it stays unlinked.
  pairing.route("/v1/pairing/clients",
                {.status = 200,
                 .body = R"([{"sip_username": "phone-1", "last_register_at": "today"}])"});
  pairing.route("/v1/pairing/clients/phone-1/notify", {.status = 200, .body = "{}"});
  ASSERT_TRUE(testkit::move_file_into_place(
      data_dir() / "phone.json",
      R"({"pbxBaseUrl": ")" + pairing.url("/") +
          R"(", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));

  send(say("где мой телефон?"));
  const Show asked = shown();
  EXPECT_EQ(asked.view.name, "Телефон");
  EXPECT_EQ(asked.view.line, (wire::Line{"Попросил телефон отозваться.", wire::Mark::Done}));
  std::string find;
  for (int i = 0; i < 500 && find.empty(); ++i) {
    for (const http::testing::RecordedRequest& r : pairing.requests()) {
      if (r.body.find(R"("kind":"find")") != std::string::npos) find = r.body;
    }
    if (find.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(find, R"({"channel":"alert","collapse_key":"find","payload":{"kind":"find",)"
                  R"("title":"Ищу телефон?"}})");
  if (find.empty()) {
    for (const http::testing::RecordedRequest& r : pairing.requests()) {
      ADD_FAILURE() << "the service got " << r.target << " " << r.body;
    }
    ADD_FAILURE() << "kovad's events: " << testkit::read_file(data_dir() / "diag" / "events.jsonl");
  }
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
