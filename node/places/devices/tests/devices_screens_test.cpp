// The devices screens: what each screen shows and offers, and the node
// carrying their actions out through its device membership worker against
// a loopback relay.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "effects_test_support.h"
#include "host_test_support.h"
#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_relay/relay_setup.h"
#include "kova/os/keychain.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/os/machine_identity.h"
#include "kova/place_devices/devices_screen.h"
#include "kova/relay/pair.h"
#include "kova/relay/testing/identities.h"
#include "kova/relay/testing/loopback_relay.h"
#include "kova/wire/testing/first_run.h"

namespace kova::node_host::testing {
namespace devices_screens_test {

using namespace std::chrono_literals;
using place_devices::devices_view;
using place_devices::DeviceState;
using place_devices::pairing_form_view;
using place_devices::PairingForm;
using place_devices::revoke_device_view;
using Status = DeviceState::Status;
namespace device_lines = place_devices::device_lines;
using Kind = relay::EntityKind;
namespace da = session::device_action;

// The device action behind an offered id.
std::optional<session::DeviceAction> taken(session::Offers& offers, const types::ActionText& id) {
  auto action = offers.take(id.value());
  if (!action) return std::nullopt;
  auto* device = std::get_if<session::action::Device>(&*action);
  if (device == nullptr) return std::nullopt;
  return device->action;
}

std::vector<std::pair<std::string, wire::Role>> buttons(const wire::NodeView& view) {
  std::vector<std::pair<std::string, wire::Role>> found;
  for (const wire::Action& action : view.actions) found.emplace_back(action.verb, action.role);
  return found;
}

TEST(DevicesScreen, TheButtonsFollowTheCodeAndTheRecoveryKey) {
  using P = wire::Role;
  struct Case {
    bool code;
    bool seed;
    std::vector<std::pair<std::string, wire::Role>> buttons;
    std::vector<session::DeviceAction> actions;
  };
  const Case cases[] = {
      {true, true, {{"Ключ сохранён", P::Primary}}, {da::KeySaved{}}},
      {true, false, {{"Добавить устройство", P::Primary}}, {da::AddDevice{}}},
      {false, true, {{"Показать код", P::Quiet}}, {da::ShowCode{}}},
      {false,
       false,
       {{"Показать код", P::Quiet}, {"Добавить устройство", P::Primary}},
       {da::ShowCode{}, da::AddDevice{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << ", seed " << c.seed);
    DeviceState state = DeviceState::with_line(Status::Ready, "line");
    if (c.code) state.code = "the code";
    if (c.seed) state.recovery_seed = std::string(64, 'a');
    session::Offers offers;
    const wire::NodeView view = devices_view(state, offers);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(buttons(view), c.buttons);
    for (std::size_t i = 0; i < c.actions.size() && i < view.actions.size(); ++i) {
      EXPECT_EQ(taken(offers, view.actions[i].id), c.actions[i]);
    }
    EXPECT_EQ(offers.size(), 0U);  // nothing else is offered
  }
}

TEST(DevicesScreen, ARowOpensTheRevokeConfirmationOfTheWholeIdentifier) {
  const std::string device = "0123456789ab-cdef-0123-4567-89abcdef";  // 36 characters
  DeviceState state = DeviceState::with_line(Status::Ready, "line");
  state.devices = {{device, {Kind::Note}}};
  session::Offers offers;
  const wire::NodeView view = devices_view(state, offers);
  ASSERT_EQ(view.rows.size(), 1U);
  EXPECT_EQ(view.rows[0].title, "0123456789ab");
  EXPECT_EQ(view.rows[0].detail, std::optional<std::string>("Заметки"));
  ASSERT_TRUE(view.rows[0].open);
  EXPECT_EQ(taken(offers, view.rows[0].open->checked().value()),
            session::DeviceAction{da::OpenRevoke{device}});

  offers.clear();
  const wire::NodeView confirm = revoke_device_view(device, offers);
  EXPECT_EQ(confirm.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(confirm.name, std::optional<std::string>("Устройства"));
  EXPECT_EQ(confirm.line, (wire::Line{.text = "После отзыва устройство не получит новые данные.",
                                      .mark = wire::Mark::None}));
  ASSERT_TRUE(confirm.body);
  EXPECT_EQ(confirm.body->v, (decltype(confirm.body->v){types::Change{
                                 .before = "0123456789ab", .after = "Отозвать", .note = {}}}));
  EXPECT_EQ(buttons(confirm),
            (std::vector<std::pair<std::string, wire::Role>>{{"Отозвать", wire::Role::Primary},
                                                             {"Отменить", wire::Role::Quiet}}));
  EXPECT_EQ(taken(offers, confirm.actions[0].id), session::DeviceAction{da::Revoke{device}});
  EXPECT_EQ(taken(offers, confirm.actions[1].id), session::DeviceAction{da::Cancel{}});
}

TEST(PairingForm, ShowsTheTypedCodeAndTheChosenKinds) {
  PairingForm form{.open = true, .code = "typed", .scopes = {Kind::MailDraft, Kind::Task}};
  session::Offers offers;
  const wire::NodeView view = pairing_form_view(form, offers);
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(view.name, std::optional<std::string>("Устройства"));
  EXPECT_EQ(view.line.text, "Вставьте код с другого устройства и выберите данные.");
  EXPECT_EQ(view.line.mark, wire::Mark::None);
  ASSERT_TRUE(view.body);
  const auto* fields = std::get_if<std::vector<types::Field>>(&view.body->v);
  ASSERT_TRUE(fields != nullptr && fields->size() == 1);
  EXPECT_EQ(fields->front(), (types::Field{.id = *types::FieldId::try_from("devices.code"),
                                           .label = "Код другого устройства",
                                           .value = "typed",
                                           .placeholder = "",
                                           .secret = false,
                                           .multiline = true}));

  const std::string titles[] = {"Задачи", "Заметки", "Память", "Люди", "Письма"};
  const bool chosen[] = {true, false, false, false, true};
  ASSERT_EQ(view.rows.size(), 5U);
  for (std::size_t i = 0; i < 5; ++i) {
    const types::Row& row = view.rows[i];
    EXPECT_EQ(row.title, titles[i]);
    EXPECT_EQ(row.mark, chosen[i] ? types::RowMark::Selected : types::RowMark::None);
    EXPECT_FALSE(row.detail || row.open || row.icon);
    ASSERT_TRUE(row.check);
    EXPECT_EQ(row.check->done, chosen[i]);
    EXPECT_EQ(taken(offers, row.check->action.checked().value()),
              session::DeviceAction{da::ToggleScope{static_cast<wire::EntityKind>(i)}});
  }
  EXPECT_EQ(buttons(view), (std::vector<std::pair<std::string, wire::Role>>{
                               {"Связать", wire::Role::Primary}, {"Отменить", wire::Role::Quiet}}));
  EXPECT_EQ(taken(offers, view.actions[0].id), session::DeviceAction{da::Link{}});
  EXPECT_EQ(taken(offers, view.actions[1].id), session::DeviceAction{da::Cancel{}});
}

TEST(PairingForm, TogglesFillsAndAsksForThePairing) {
  PairingForm form;
  EXPECT_FALSE(form.fill_device_code("devices.code", "closed"));  // the form is not open
  form.open = true;
  EXPECT_FALSE(form.fill_device_code("devices.other", "x"));
  EXPECT_FALSE(form.fill_device_code("devices.code", std::string(4097, 'c')));
  EXPECT_TRUE(form.code.empty());
  EXPECT_TRUE(form.fill_device_code("devices.code", std::string(4096, 'c')));

  form.toggle(Kind::Note);
  form.toggle(Kind::Memory);
  form.toggle(Kind::Task);
  form.toggle(Kind::Memory);
  form.toggle(Kind::Memory);  // twice: chosen again, now last
  EXPECT_EQ(form.scopes, (std::vector<Kind>{Kind::Note, Kind::Task, Kind::Memory}));

  struct Case {
    const char* name;
    bool open;
    std::string code;
    std::vector<Kind> scopes;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"closed", false, "code", {Kind::Task}, std::nullopt},
      {"no kind", true, "code", {}, std::nullopt},
      {"blank code", true, " \t\n ", {Kind::Task}, std::nullopt},
      {"trimmed", true, "  the code\n", {Kind::Note, Kind::Task}, "the code"},
  };
  for (const Case& c : cases) {
    const PairingForm asked{.open = c.open, .code = c.code, .scopes = c.scopes};
    const auto pair = asked.pairing();
    EXPECT_EQ(pair.has_value(), c.sent.has_value()) << c.name;
    if (pair && c.sent) {
      EXPECT_EQ(pair->code, *c.sent) << c.name;
      EXPECT_EQ(pair->scopes, c.scopes) << c.name;
    }
  }
}

// The node over the started scene host, so with its store and its device
// membership worker; the relay set up as the user sets it up, the
// credential in the worker's own keychain.
class DevicesOnTheNode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!os::machine_identity()) GTEST_SKIP() << "this machine has no machine id";
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    std::ofstream(dir_.path() / "relay.json") << R"({"address":")" << relay_.address() << R"("})";

    SceneHost::Start started = SceneHost::start();
    ASSERT_TRUE(std::holds_alternative<SceneHost>(started));
    LegacyNode::Options options;
    options.keychain = [token = token_]() -> std::unique_ptr<os::Keychain> {
      auto keychain = std::make_unique<os::keychain::testing::FakeKeychain>();
      keychain
          ->items[{std::string(kRelayCredentialService), std::string(kRelayCredentialAccount)}] =
          std::vector<std::uint8_t>(token.begin(), token.end());
      return keychain;
    };
    node_ = LegacyNode::assemble(std::get<SceneHost>(std::move(started)), std::move(options));
    ASSERT_TRUE(node_->has_store());
    (void)poll();
  }

  // Takes the screens shown and keeps the worker's states for next_state:
  // a state that comes in while the test polls for a screen (the worker may
  // answer before the poll that follows an action) is not lost.
  std::vector<wire::Event> poll() {
    std::vector<wire::Event> events;
    node_->poll(events);
    for (const wire::Event& event : events) {
      if (const auto* show = std::get_if<wire::Event::Show>(&event.v)) screen_ = *show;
      if (const auto* devices = std::get_if<wire::Event::Devices>(&event.v)) {
        states_.push_back(devices->state);
      }
    }
    return events;
  }

  // Polls until the worker's next state has arrived; the devices screen
  // then stands.
  std::optional<wire::DeviceState> next_state() {
    const auto deadline = Clock::now() + kPatience;
    while (states_.empty() && Clock::now() < deadline) {
      (void)poll();
      if (states_.empty()) std::this_thread::sleep_for(2ms);
    }
    if (states_.empty()) return std::nullopt;
    wire::DeviceState state = std::move(states_.front());
    states_.pop_front();
    return state;
  }

  template <class R>
  Answer send(R request) {
    return node_->send(wire::Request{std::move(request)});
  }
  Answer act(const types::ActionId& id) {
    return send(wire::Request::Act{.action = id, .version = screen_.version});
  }
  // The button `verb` of the current screen.
  types::ActionId button(std::string_view verb) {
    for (const wire::Action& action : screen_.view.actions) {
      if (action.verb == verb) return action.id.checked().value();
    }
    ADD_FAILURE() << "no button " << verb;
    return *types::ActionId::try_from("o0");
  }
  Answer fill(std::string value) {
    return send(wire::Request::Fill{.field = *types::FieldId::try_from("devices.code"),
                                    .value = std::move(value)});
  }
  // Acts and takes the screen the action showed at once.
  Answer act_and_show(const types::ActionId& id) {
    Answer answer = act(id);
    (void)poll();
    return answer;
  }

  TempFolder dir_;
  ScopedDataDir data_{dir_.path()};
  std::string token_ = "credential-" + contracts::Uuid::new_v4().to_string();
  std::string account_ = base::hex_encode(base::sha256(token_));
  relay::testing::LoopbackRelay relay_{token_, account_};
  std::unique_ptr<LegacyNode> node_;
  wire::Event::Show screen_;
  std::deque<wire::DeviceState> states_;
};

TEST_F(DevicesOnTheNode, FoundPairAndRevokeThroughTheScreens) {
  using Refusal = wire::Refusal;
  // A fresh installation: nothing to show but the two ways on.
  ASSERT_TRUE(send(wire::Request::Devices{}));
  EXPECT_EQ(send(wire::Request::Devices{}), std::unexpected(Refusal::Busy));
  auto state = next_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, wire::DeviceState::Status::Missing);
  EXPECT_EQ(screen_.view.line, (wire::Line{.text = std::string(device_lines::kNoIdentity),
                                           .mark = wire::Mark::Access}));
  EXPECT_EQ(buttons(screen_.view).size(), 2U);

  // "Показать код" founds the account: the code shows, the key does not.
  ASSERT_TRUE(act(button("Показать код")));
  state = next_state();
  ASSERT_TRUE(state && state->code && state->recovery_seed);
  EXPECT_EQ(screen_.view.line.text, device_lines::kSaveRecovery);
  ASSERT_TRUE(screen_.view.body);
  EXPECT_EQ(std::get<std::string>(screen_.view.body->v), *state->code);
  ASSERT_EQ(buttons(screen_.view).size(), 1U);
  ASSERT_TRUE(act(button("Ключ сохранён")));
  state = next_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->line, device_lines::kAlone);
  EXPECT_FALSE(state->recovery_seed);

  // The form: a code too long and a link without a kind are refused.
  ASSERT_TRUE(act_and_show(button("Добавить устройство")));
  EXPECT_EQ(screen_.view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(fill(std::string(4097, 'c')), std::unexpected(Refusal::Stale));
  ASSERT_TRUE(fill("   "));
  EXPECT_EQ(act(button("Связать")), std::unexpected(Refusal::Stale));
  // Notes, then tasks: shared in that order.
  ASSERT_TRUE(act_and_show(screen_.view.rows.at(1).check->action.checked().value()));
  ASSERT_TRUE(act_and_show(screen_.view.rows.at(0).check->action.checked().value()));
  EXPECT_TRUE(screen_.view.rows[0].check->done && screen_.view.rows[1].check->done);
  // A blank code is refused and nothing is sent; the button stays offered
  // and works once the code is there.
  const types::ActionId link = button("Связать");
  EXPECT_EQ(act(link), std::unexpected(Refusal::Stale));
  const std::string b_device = base::hex_encode(base::sha256(std::string("device b")));
  const relay::DeviceIdentity b = relay::testing::fixed_identity(account_, b_device, 2);
  os::keychain::testing::FakeKeychain b_keychain;
  const std::string b_code =
      relay::Pairing(b_keychain, account_, b_device).code(b, contracts::Uuid::new_v4()).value();
  ASSERT_TRUE(fill("  " + b_code + "\n"));
  ASSERT_TRUE(act(link));
  state = next_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->line, device_lines::kPaired);
  ASSERT_EQ(screen_.view.rows.size(), 1U);
  EXPECT_EQ(screen_.view.rows[0].title, b_device.substr(0, 12));
  EXPECT_EQ(screen_.view.rows[0].detail, std::optional<std::string>("Заметки, Задачи"));
  EXPECT_EQ(relay_.directory().devices.size(), 2U);
  // The devices screen replaced the form, which stays open: its field is
  // still taken.
  EXPECT_TRUE(fill("  " + b_code + "\n"));

  // The row leads to the confirmation; "Отменить" asks for a fresh state.
  ASSERT_TRUE(act_and_show(screen_.view.rows[0].open->checked().value()));
  EXPECT_EQ(screen_.view.kind, wire::NodeView::Kind::Decision);
  ASSERT_TRUE(act(button("Отменить")));
  ASSERT_TRUE(next_state());
  ASSERT_EQ(screen_.view.rows.size(), 1U);

  // Opening the form again shows what was left; the confirmation closes it.
  ASSERT_TRUE(act_and_show(button("Добавить устройство")));
  const auto& fields = std::get<std::vector<types::Field>>(screen_.view.body->v);
  EXPECT_EQ(fields.at(0).value, "  " + b_code + "\n");
  EXPECT_TRUE(screen_.view.rows[0].check->done && screen_.view.rows[1].check->done);
  ASSERT_TRUE(act_and_show(button("Отменить")));
  ASSERT_TRUE(next_state());
  ASSERT_TRUE(act_and_show(screen_.view.rows.at(0).open->checked().value()));
  EXPECT_EQ(fill(b_code), std::unexpected(Refusal::Stale));

  // "Отозвать" revokes B in the directory; no other member is left.
  ASSERT_TRUE(act(button("Отозвать")));
  state = next_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->line, device_lines::kAlone);
  EXPECT_TRUE(screen_.view.rows.empty());
  bool revoked = false;
  for (const relay::Device& device : relay_.directory().devices) {
    if (device.device == b_device) revoked = device.revoked;
  }
  EXPECT_TRUE(revoked);
}

// While the pairing form is open it takes its code and no other field, but
// a meeting's fields still go to the meeting.
TEST_F(DevicesOnTheNode, TheOpenPairingFormLeavesTheMeetingsFieldsToTheMeeting) {
  using Refusal = wire::Refusal;
  ASSERT_TRUE(send(wire::Request::Devices{}));
  ASSERT_TRUE(next_state());
  ASSERT_TRUE(act_and_show(button("Добавить устройство")));
  ASSERT_EQ(screen_.view.kind, wire::NodeView::Kind::Setup);
  struct Case {
    std::string_view field;
    Answer answer;
  };
  for (const Case& c : {Case{"meeting.title", Answer{}}, Case{"devices.code", Answer{}},
                        Case{"files.scope", std::unexpected(Refusal::Stale)},
                        Case{"search.query", std::unexpected(Refusal::Stale)}}) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(send(wire::Request::Fill{.field = *types::FieldId::try_from(std::string(c.field)),
                                       .value = "Созвон"}),
              c.answer);
  }
}

// The form stays open under the screens shown after it (a device state's,
// another place's) until the revoke confirmation: its code is taken, its
// toggles and "Связать" work once it is shown again, and another place's
// form takes its own fields.
TEST_F(DevicesOnTheNode, ThePairingFormStaysOpenUnderTheScreensShownAfterIt) {
  struct Case {
    const char* name;
    wire::Request between;
    bool state_follows;
  };
  const Case cases[] = {
      {"a device state", wire::Request{wire::Request::Devices{}}, true},
      {"the mail's form", wire::Request{wire::Request::Open{.place = wire::Place::Mail}}, false},
  };
  ASSERT_TRUE(send(wire::Request::Devices{}));
  ASSERT_TRUE(next_state());
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(act_and_show(button("Добавить устройство")));
    ASSERT_EQ(screen_.view.kind, wire::NodeView::Kind::Setup);
    ASSERT_TRUE(node_->send(c.between));
    if (c.state_follows) {
      ASSERT_TRUE(next_state());
    } else {
      (void)poll();
      EXPECT_TRUE(send(wire::Request::Fill{.field = *types::FieldId::try_from("mail.address"),
                                           .value = "anna@example.com"}));
    }
    ASSERT_FALSE(screen_.view.kind == wire::NodeView::Kind::Setup &&
                 screen_.view.name == std::optional<std::string>("Устройства"));
    const std::string code = "code " + std::to_string(++round);
    EXPECT_TRUE(fill(code));
    if (!c.state_follows) {
      ASSERT_TRUE(send(wire::Request::Devices{}));
      ASSERT_TRUE(next_state());
    }
    ASSERT_TRUE(act_and_show(button("Добавить устройство")));
    const auto& fields = std::get<std::vector<types::Field>>(screen_.view.body->v);
    EXPECT_EQ(fields.at(0).value, code);
    const std::size_t row = static_cast<std::size_t>(round - 1);
    ASSERT_TRUE(act_and_show(screen_.view.rows.at(row).check->action.checked().value()));
    EXPECT_TRUE(screen_.view.rows.at(row).check->done);
    // The code is no device's; the worker answers with a state all the same.
    EXPECT_TRUE(act(button("Связать")));
    ASSERT_TRUE(next_state());
  }
}

TEST_F(DevicesOnTheNode, ADeviceActionRefusedBusyStaysOffered) {
  ASSERT_TRUE(send(wire::Request::PairingCode{}));
  ASSERT_TRUE(next_state());
  relay_.stall();
  ASSERT_TRUE(send(wire::Request::Devices{}));  // held at the relay
  const types::ActionId saved = button("Ключ сохранён");
  EXPECT_EQ(act(saved), std::unexpected(wire::Refusal::Busy));
  EXPECT_EQ(act(saved), std::unexpected(wire::Refusal::Busy));  // not "stale": still offered
  relay_.normal();
  ASSERT_TRUE(next_state());
  // The state's screen offers its own buttons, which work.
  ASSERT_TRUE(act(button("Показать код")));
  const auto state = next_state();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->code && state->recovery_seed);
}

// A device state that comes after the user went on to another screen (a
// form here) is the client's to hear of, not a screen over that form; asked
// from the form, it shows.
TEST_F(DevicesOnTheNode, AStateThatComesAfterTheUserWentOnLeavesTheirScreen) {
  relay_.stall();
  ASSERT_TRUE(send(wire::Request::PairingCode{}));  // held at the relay
  ASSERT_TRUE(send(wire::Request::Open{.place = wire::Place::Mail}));
  (void)poll();
  const wire::Event::Show form = screen_;
  relay_.normal();
  ASSERT_TRUE(next_state());
  EXPECT_EQ(screen_.version, form.version);
  EXPECT_EQ(screen_.view, form.view);

  ASSERT_TRUE(send(wire::Request::Devices{}));
  ASSERT_TRUE(next_state());
  EXPECT_EQ(screen_.view.name,
            std::optional<std::string>(std::string(place_devices::kDevicesName)));
}

}  // namespace devices_screens_test
}  // namespace kova::node_host::testing
