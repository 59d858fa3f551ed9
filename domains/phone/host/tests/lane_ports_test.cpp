// The phone's effect lanes over the ports the daemon installs at start: the
// store port of the phone notifier and the call port of the phone link,
// through the real engine on a real store file.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "kova/contracts/phone.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/engine/testing/kit.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/json/value.h"
#include "kova/phone/effects/lanes.h"
#include "kova/phone_host/notify.h"
#include "kova/phone_host/runtime.h"
#include "kova/phone_module/module.h"
#include "kova/store/admission.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace lane_ports_test {

namespace c = kova::contracts;
namespace cp = kova::contracts::phone;
namespace engine = kova::engine;
namespace effects = kova::phone::effects;
namespace host = kova::phone_host;
using c::Timestamp;
using c::Uuid;
using namespace std::chrono_literals;

Timestamp ports_at(std::int64_t seconds) {
  // The result is dereferenced unchecked, so the seconds must lie within what a Timestamp can
  // hold.
  return *Timestamp::from_unix_millis(seconds * 1000);
}

struct PortsRig : ::testing::Test {
  // The body runs after the members are built and before a test dispatches anything. It runs once
  // per test, since each test has a rig of its own.
  PortsRig() { kova::core::register_domain(kova::phone_module::module()); }

  // Declared before the store and so destroyed after it: the directory outlives the open store
  // file.
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store = *kova::store::admission::open(dir.file("kova.sqlite3"));
  engine::testing::ManualRuntime runtime{ports_at(1'760'000'000)};
  engine::SystemCoreServices core;
  // One table shared by three sides: the write lane, the phone runtime when there is one, and a
  // test that completes a write by hand.
  std::shared_ptr<host::PendingStoreWrites> pending = std::make_shared<host::PendingStoreWrites>();

  // Dispatches `intent`, confirms it, and gives the terminal outcome.
  engine::TerminalOutcome run(const c::Intent& intent, kova::core::PhoneContext context,
                              bool write) {
    // Takes the lanes over the ports installed at this moment, so start_workers has to come first.
    effects::PhoneEffects lanes = effects::current();
    // The lane is chosen by the flag and not by looking at the intent, so the caller must pass
    // true for a store write and false for a call.
    struct Executor final : engine::EffectExecutor {
      effects::PhoneEffects* lanes = nullptr;
      bool write = false;
      engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                       const engine::ClaimToken& token,
                                       const engine::EvidenceId& evidence,
                                       engine::Timestamp at) override {
        if (write) {
          return lanes->writes->execute(prepared, token, evidence, at);
        }
        return lanes->calls->execute(prepared, token, evidence, at);
      }
    } executor;
    executor.lanes = &lanes;
    executor.write = write;
    const engine::OperationEngine engine(store, executor, lanes, runtime, core);
    // The operation is planned one second before the manual clock's start, 1'759'999'999 against
    // 1'760'000'000.
    auto outcome =
        engine.dispatch_intent_with_origin(kova::types::OperationOrigin::manual(), intent,
                                           {.domain = context,
                                            .operation_id = Uuid::new_v4(),
                                            .plan_id = Uuid::new_v4(),
                                            .planned_at = ports_at(1'759'999'999)});
    EXPECT_TRUE(outcome.has_value());
    // This refers into outcome. Its ids go into the confirmation below before the assignment
    // replaces outcome, and it must not be read after that.
    const auto& descriptor =
        std::get<engine::AwaitingConfirmationOutcome>(outcome->v).confirmation.descriptor;
    outcome = engine.handle_confirmation(c::ConfirmationIntent{
        c::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}});
    EXPECT_TRUE(outcome.has_value());
    // std::get throws on another alternative, so an operation that did not reach its end fails the
    // test here.
    return std::get<engine::TerminalOutcome>(outcome->v);
  }

  // The link and the notifier as the daemon starts them, their ports installed.
  void start_workers(bool with_link = true) {
    // Without the link, phone stays null, no call port is installed, and only store writes can be
    // run.
    if (with_link)
      phone = host::PhoneRuntime::start({.data_dir = dir.path(),
                                         .hooks = {},
                                         .contacts = nullptr,
                                         .pending_writes = pending,
                                         .registrar_port = 5060,
                                         .local_sip_port = 5060,
                                         .telephone = nullptr});
    host::NotifyPorts ports;
    host::default_pairing_ports(ports);
    notifier = host::PhoneNotify::start(
        {.data_dir = dir.path(), .store = store, .ports = ports, .timers = nullptr});
    ASSERT_TRUE(notifier);
    // The store port comes from the notifier, so it can be installed only once the notifier has
    // started.
    effects::install(pending, notifier->store_port());
    if (phone) effects::install_calls(host::lane_call_port(phone->call_port()));
  }
  void TearDown() override {
    // The ports go first, so that the lanes no longer have them installed while the workers behind
    // them stop.
    effects::uninstall();
    if (notifier) notifier->stop();
    // Null when the rig was started without the link.
    if (phone) phone->stop();
  }

  std::unique_ptr<host::PhoneRuntime> phone;
  std::unique_ptr<host::PhoneNotify> notifier;
};

c::Intent ports_reminder(const char* title) {
  // The event id is made apart from the intent id. It is the one sent to the phone, and the key
  // under which the write is completed.
  return c::Intent{cp::Intent{cp::PhoneStoreWriteIntent{
      .intent_id = Uuid::new_v4(),
      .event_id = Uuid::new_v4(),
      .what = cp::PhoneStoreWhat{cp::StoreReminder{
          cp::ReminderPayload{.title = *cp::PhoneStoreTitle::try_new(title),
                              .due = *cp::PhoneStoreDateTime::try_new("2026-12-21T06:00:00Z")}}}}}};
}

c::Intent ports_call(std::optional<std::string> number) {
  cp::PhoneCallTarget target{cp::Intercom{}};
  // The number is dereferenced unchecked, so it must be one that PhoneNumber accepts; without a
  // number the target stays the intercom.
  if (number) target = cp::PhoneCallTarget{cp::NumberTarget{*cp::PhoneNumber::try_new(*number)}};
  return c::Intent{cp::Intent{
      cp::PhoneCallPlaceIntent{.intent_id = Uuid::new_v4(), .target = target, .mission = {}}}};
}

TEST_F(PortsRig, WithoutALinkedPhoneWritesAndCallsEndUnknownAsTheLanesAnswer) {
  // No phone.json has been written in this directory, so neither worker has a pairing service or
  // an account to use.
  start_workers();
  struct Case {
    const char* name;
    c::Intent intent;
    kova::core::PhoneContext context;
    // Has to agree with the intent and the context beside it, because run picks the lane by it.
    bool write;
  };
  const Case cases[] = {
      {"store write", ports_reminder("Купить хлеб"),
       kova::phone_module::store_write_context(Uuid::new_v4()), true},
      {"intercom call", ports_call(std::nullopt), kova::phone_module::call_context(), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto terminal = run(k.intent, k.context, k.write);
    // The end is Unknown and not a plain failure, although the error carries ExecutionFailed; both
    // lanes have to report it this way.
    EXPECT_EQ(terminal.receipt.outcome, c::ReceiptOutcome::Unknown);
    ASSERT_TRUE(terminal.receipt.error);
    EXPECT_EQ(terminal.receipt.error->code, c::OperationErrorCode::ExecutionFailed);
  }
  // The write that got no answer has left nothing waiting in the table.
  EXPECT_EQ(pending->size(), 0U);
}

TEST_F(PortsRig, AWriteGoesToTheLinkedPhoneAndItsResultCompletesIt) {
  kova::http::testing::LoopbackServer pairing{kova::http::testing::LoopbackServer::Plain{}};
  ASSERT_TRUE(kova::testkit::write_file(
      dir.path() / "phone.json",
      R"({"pbxBaseUrl": ")" + pairing.url("/") +
          R"(", "operatorToken": "op-token", "peerUsername": "desk-1", "allowInsecureHttp": true})"));
  // The notifier's first cycle lists the phones and sends the day's snapshot.
  pairing.answer(
      {.status = 200, .body = R"([{"sip_username": "phone-1", "last_register_at": "today"}])"});
  // Ready replies for the posts that follow the list of phones.
  for (int i = 0; i < 4; ++i) pairing.answer({.status = 200, .body = "{}"});
  // There is no link to receive the phone's answer, so the test takes that part itself by calling
  // complete on the shared table.
  start_workers(/*with_link=*/false);

  // The run blocks until the write has its result, so it needs a thread of its own while this one
  // plays the phone. If a check below returns early, the future of std::async still waits for that
  // thread in its destructor, before the server goes.
  auto done = std::async(std::launch::async, [&] {
    return run(ports_reminder("Купить хлеб"),
               kova::phone_module::store_write_context(Uuid::new_v4()), true);
  });
  // The phone stores it and answers over the link, whose supervisor
  // completes the write in the shared table.
  std::optional<kova::http::testing::RecordedRequest> write;
  // At most 2000 turns of 5 ms, about ten seconds of real time.
  for (int i = 0; i < 2000 && !write; ++i) {
    for (const auto& r : pairing.requests()) {
      if (r.body.find("store_write") != std::string::npos) write = r;
    }
    if (!write) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(write);
  // The client in the path is the sip_username from the list that the pairing service returned.
  EXPECT_EQ(write->target, "/v1/pairing/clients/phone-1/notify");
  const auto body = kova::json::parse_json(write->body);
  ASSERT_TRUE(body);
  const auto* payload = body->find("payload");
  ASSERT_NE(payload, nullptr);
  ASSERT_NE(payload->find("event_id"), nullptr);
  // The id is random on each run, so the test reads it from the request and uses it for both the
  // expected body and the completion.
  const std::string key = payload->find("event_id")->as_string();
  // The text is compared whole, so the order of the keys counts as well as their values: they
  // stand alphabetically at each level.
  EXPECT_EQ(
      write->body,
      R"({"channel":"data","collapse_key":null,"payload":{"event_id":")" + key +
          R"(","kind":"store_write","reminder":{"due":"2026-12-21T06:00:00Z","title":"Купить хлеб"},"store":"reminder"}})");
  bool completed = false;
  for (int i = 0; i < 2000 && !completed; ++i) {
    // The result is false while no waiting write was completed under the key, so the call is
    // repeated for up to about ten seconds. True stands for the phone having stored the reminder.
    completed = pending->complete(key, true);
    if (!completed) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(completed);
  // Waits for the run on the other thread, which goes on to the receipt once the write is
  // completed.
  const auto terminal = done.get();
  EXPECT_EQ(terminal.receipt.outcome, c::ReceiptOutcome::Succeeded);
}

}  // namespace lane_ports_test
