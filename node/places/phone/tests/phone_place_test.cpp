// The phone place through a real node and scene host on a store file: a
// call's form takes a fill only for its revision, a check without a draft
// is stale, a checked call waits for consent as an engine operation, and a
// declined one stays one entry, refused; a call asked for in words is
// planned here, its consent shown. Asked to find the phone or to have it
// dial a number, the place hands one notice to the scene host's notifier,
// which pushes it to a loopback pairing service once "phone.json" pairs a
// phone, written while the node runs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/place_phone/phone_action.h"
#include "kova/place_phone/phone_screens.h"
#include "kova/place_phone/place.h"
#include "kova/store/admission.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "legacy_node_test_support.h"
#include "node_screens_test_support.h"

namespace kova::place_phone {
namespace phone_place_test {

class PhonePlaceTest : public node_host::testing::NodeScreensTest {
 protected:
  Show open_phone() {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "Телефон"}}));
    return settled();
  }
};

// A node whose data folder gets a pairing with the loopback service once
// it runs.
class PhonePairedPlaceTest : public PhonePlaceTest {
 protected:
  // The service's answers are set first: the notifier reads the file as
  // soon as it is written and asks the service for its phones at once,
  // while the phone link asks for its secret, in no fixed order, so each
  // request gets the answer for its own kind (the link's is refused: it
  // stays unlinked). The file is moved into place whole: a phone thread
  // that read it half written would put it aside as unreadable.
  void pair() {
    pairing_.route(
        "/v1/pairing/clients",
        {.status = 200, .body = R"([{"sip_username": "phone-1", "last_register_at": "today"}])"});
    pairing_.route("/v1/pairing/clients/phone-1/notify", {.status = 200, .body = "{}"});
    ASSERT_TRUE(testkit::move_file_into_place(
        dir_.path() / "phone.json",
        R"({"pbxBaseUrl": ")" + pairing_.url("/") +
            R"(", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
  }
  // The body of the first push the service got with `needle` in it,
  // waiting for the notifier's cycle; empty when none came.
  std::string pushed(std::string_view needle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      for (const http::testing::RecordedRequest& r : pairing_.requests()) {
        if (r.target == "/v1/pairing/clients/phone-1/notify" &&
            r.body.find(needle) != std::string::npos) {
          return r.body;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    for (const http::testing::RecordedRequest& r : pairing_.requests()) {
      ADD_FAILURE() << "the service got " << r.target << " " << r.body;
    }
    return {};
  }
  http::testing::LoopbackServer pairing_{http::testing::LoopbackServer::Plain{}};
};

TEST_F(PhonePairedPlaceTest, AFindRequestInWordsRingsThePairedPhone) {
  // Nothing paired yet: the screen says so and nothing is sent.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "где мой телефон?"}}));
  const Show unpaired = settled();
  EXPECT_EQ(unpaired.view.name, "Телефон");
  EXPECT_EQ(unpaired.view.line.text, kNoPairedPhoneLine);
  EXPECT_EQ(unpaired.view.line.mark, wire::Mark::Offline);

  pair();
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "Кова, найди телефон"}}));
  const Show asked = settled();
  EXPECT_EQ(asked.view.line.text, kFindAskedLine);
  EXPECT_EQ(asked.view.line.mark, wire::Mark::Done);
  EXPECT_EQ(pushed(R"("kind":"find")"),
            R"({"channel":"alert","collapse_key":"find","payload":{"kind":"find",)"
            R"("title":"Ищу телефон?"}})");
}

TEST_F(PhonePairedPlaceTest, TheCallFormHasThePhoneDialTheNumberItself) {
  pair();
  const Show menu = act(open_phone(), "Отправить на телефон");
  const Show form = act(menu, "Звонок по номеру");
  EXPECT_EQ(node_host::testing::action_verbs(form.view),
            (std::vector<std::string>{"Отправить на телефон", "Набрать на телефоне", "Отмена"}));
  ASSERT_TRUE(fill("phone.call.number.0", "abc"));
  const Show refused = act(form, "Набрать на телефоне");
  EXPECT_EQ(refused.view.line.text, kNeedNumberLine);

  ASSERT_TRUE(fill("phone.call.number.0", " +7 999 123-45-67 "));
  const Show asked = act(refused, "Набрать на телефоне");
  EXPECT_EQ(asked.view.name, "Телефон");
  EXPECT_EQ(asked.view.line.text, "Попросил телефон набрать +7 999 123-45-67.");
  EXPECT_EQ(pushed(R"("kind":"dial")"),
            R"({"channel":"alert","collapse_key":"dial","payload":{"kind":"dial","mode":"dial",)"
            R"("name":"+7 999 123-45-67","number":"+7 999 123-45-67"}})");
  // The phone dials by itself: no commission of this computer is listed.
  EXPECT_TRUE(asked.view.rows.empty());
}

TEST(PhoneAsk, ANoticeGoesOnlyToAPairedPhonesNotifierThatTakesIt) {
  testkit::TempDir dir;
  int taken = 0;
  const auto takes = [&](bool take) {
    return std::function<bool(phone_host::PhoneNotice)>([&taken, take](phone_host::PhoneNotice) {
      taken += take ? 1 : 0;
      return take;
    });
  };
  const auto find = [] { return phone_host::PhoneNotice{phone_host::PhoneNotice::Find{}}; };
  EXPECT_EQ(ask_phone(dir.path(), takes(true), find()), PhoneAsk::NoLink);
  ASSERT_TRUE(testkit::write_file(
      dir.path() / "phone.json",
      R"({"pbxBaseUrl": "http://127.0.0.1:9/", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
  EXPECT_EQ(ask_phone(dir.path(), {}, find()), PhoneAsk::NotSent);
  EXPECT_EQ(ask_phone(dir.path(), takes(false), find()), PhoneAsk::NotSent);
  EXPECT_EQ(ask_phone(dir.path(), takes(true), find()), PhoneAsk::Asked);
  EXPECT_EQ(taken, 1);
}

TEST_F(PhonePlaceTest, ADeclinedCallStaysOneRefusedEntry) {
  const Show phone = open_phone();
  EXPECT_EQ(phone.view.name, "Телефон");
  const Show form = act(act(phone, "Отправить на телефон"), "Звонок по номеру");
  EXPECT_EQ(form.view.name, "Звонок по номеру");

  // A fill meant for another revision of the form is not taken.
  (void)fill("phone.call.number.3", "+7 999 123-45-67");
  const Show refused = act(form, "Отправить на телефон");
  EXPECT_EQ(refused.view.line.text, "Нужен номер телефона.");
  ASSERT_TRUE(fill("phone.call.number.0", "+7 999 123-45-67"));
  ASSERT_TRUE(fill("phone.call.mission.0", "Узнать, открыта ли аптека"));
  const Show check = act(refused, "Отправить на телефон");
  EXPECT_EQ(check.view.line.text, "Позвоню по номеру.");

  const Show consent = act(check, "Звонок по номеру");
  EXPECT_EQ(consent.view.line.text, "Операция ждёт согласия.");
  EXPECT_EQ(consent.view.name, "+7 999 123-45-67");
  EXPECT_EQ(node_host::testing::action_verbs(consent.view),
            (std::vector<std::string>{"Отправить на телефон", "Отмена"}));

  const Show declined = act(consent, "Отмена");
  EXPECT_EQ(declined.view.name, "Телефон");
  EXPECT_EQ(declined.view.line, state_line(CommissionState::Refused));
  ASSERT_EQ(declined.view.rows.size(), 1U);
  EXPECT_EQ(declined.view.rows[0].detail, "Звонок");
  EXPECT_EQ(declined.view.rows[0].meta, "телефон отказал");
  EXPECT_EQ(node_host::testing::action_verbs(declined.view),
            (std::vector<std::string>{"Отправить на телефон"}));
}

TEST_F(PhonePlaceTest, ACallAskedForInWordsIsOnePlannedCallAwaitingConsent) {
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Say{.text = "набери по номеру +7 999 1234567 и скажи, что я опаздываю"}}));
  const Show consent = settled();
  EXPECT_EQ(consent.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(consent.view.name, "+7 999 1234567");
  EXPECT_EQ(consent.view.line.text, "Операция ждёт согласия.");
  EXPECT_EQ(std::get<types::Change>(consent.view.body->v).after, "Вызов по номеру");

  const Show phone = open_phone();
  ASSERT_EQ(phone.view.rows.size(), 1U);
  EXPECT_EQ(phone.view.rows[0].detail, "Звонок");
  EXPECT_EQ(phone.view.rows[0].meta, "ждёт согласия");
}

TEST_F(PhonePlaceTest, ACallRecognisedUnderAnIntentIsPlannedUnderIt) {
  const contracts::Uuid intent_id = contracts::Uuid::new_v4();
  ASSERT_TRUE(node_->dispatch(phone_step(phone_steps::CallRequested{
      .request = {.number = *contracts::phone::PhoneNumber::try_new("+7 999 1234567"),
                  .mission = std::nullopt},
      .intent_id = intent_id})));
  EXPECT_EQ(settled().view.kind, wire::NodeView::Kind::Decision);

  auto db = sql::Connection::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(db.has_value());
  auto row = db->prepare("SELECT count(*) FROM operation_journal WHERE intent_id = ?1");
  ASSERT_TRUE(row.has_value());
  ASSERT_TRUE(row->bind(intent_id.to_string()).has_value());
  ASSERT_TRUE(row->step().value_or(false));
  EXPECT_EQ(row->column_int64(0).value(), 1);
}

TEST_F(PhonePlaceTest, AnOpenDayTaskGoesToThePhonesListAfterItsConsent) {
  // A second handle on the node's store file for the day's tasks.
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store.has_value());
  store_.emplace(std::move(*store));
  (void)create_task("Забрать посылку");
  complete_task(create_task("Оплатить свет"));

  const Show menu = act(open_phone(), "Отправить на телефон");
  const Show tasks = act(menu, "Задачу из дня");
  EXPECT_EQ(tasks.view.name, "Задачи");
  EXPECT_EQ(tasks.view.line.text, "Какую задачу отправить?");
  ASSERT_EQ(tasks.view.rows.size(), 1U);
  const Show decision = act(tasks, "Забрать посылку");
  EXPECT_EQ(decision.view.line.text, "Перенесу задачу в список на телефоне.");
  const Show consent = act(decision, "Отправить на телефон");
  EXPECT_EQ(consent.view.line.text, "Операция ждёт согласия.");
  EXPECT_EQ(std::get<types::Change>(consent.view.body->v).after,
            "Напоминание в списке на телефоне");
  const Show phone = open_phone();
  ASSERT_EQ(phone.view.rows.size(), 1U);
  EXPECT_EQ(phone.view.rows[0].detail, "Задача");
  EXPECT_EQ(phone.view.rows[0].meta, "ждёт согласия");
}

// «Править» on a checked reminder goes back to the form with what was
// typed, under the same fields.
TEST_F(PhonePlaceTest, EditingACheckedReminderKeepsItsText) {
  const Show form = act(act(open_phone(), "Отправить на телефон"), "Напоминание");
  ASSERT_TRUE(form.view.body);
  const auto typed = std::get<std::vector<types::Field>>(form.view.body->v);
  ASSERT_EQ(typed.size(), 2U);
  ASSERT_TRUE(fill(typed[0].id.value(), "Купить хлеб"));
  const Show checked = act(form, "Отправить на телефон");
  const Show again = act(checked, "Править");
  ASSERT_TRUE(again.view.body);
  const auto fields = std::get<std::vector<types::Field>>(again.view.body->v);
  ASSERT_EQ(fields.size(), 2U);
  EXPECT_EQ(fields[0].id, typed[0].id);
  EXPECT_EQ(fields[0].value, "Купить хлеб");
}

TEST_F(PhonePlaceTest, ACheckWithoutItsDraftIsStale) {
  (void)open_phone();
  EXPECT_EQ(node_->dispatch(phone_step(phone_steps::CheckReminder{})),
            std::unexpected(wire::Refusal::Stale));
  EXPECT_EQ(node_->dispatch(phone_step(phone_steps::CheckCall{})),
            std::unexpected(wire::Refusal::Stale));
}

}  // namespace phone_place_test
}  // namespace kova::place_phone
