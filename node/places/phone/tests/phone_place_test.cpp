// The phone place through a real node and scene host on a store file: a
// call's form takes a fill only for its revision, a check without a draft
// is stale, a checked call waits for consent as an engine operation, and a
// declined one stays one entry, refused; a call asked for in words is
// planned here, its consent shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/place_phone/phone_action.h"
#include "kova/place_phone/place.h"
#include "kova/store/admission.h"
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

TEST_F(PhonePlaceTest, ACheckWithoutItsDraftIsStale) {
  (void)open_phone();
  EXPECT_EQ(node_->dispatch(phone_step(phone_steps::CheckReminder{})),
            std::unexpected(wire::Refusal::Stale));
  EXPECT_EQ(node_->dispatch(phone_step(phone_steps::CheckCall{})),
            std::unexpected(wire::Refusal::Stale));
}

}  // namespace phone_place_test
}  // namespace kova::place_phone
