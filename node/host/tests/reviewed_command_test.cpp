// Settled computer-control commands through the engine, the host's effects
// and a real store, with an adapter that records what reached the machine.
#include "kova/node_host/reviewed_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "effects_test_support.h"
#include "kova/node_host/decisions.h"
#include "kova/os/native/executor.h"
#include "kova/testkit/scoped_env.h"

namespace reviewed_command_test {

using namespace kova;
using namespace kova::node_host;
using namespace kova::node_host::testing;
namespace m = contracts::machine;

// Fixture for running commands against a store in a temporary folder, where one made-up
// application is installed. Tests judge a command by its reply and by the number of requests the
// adapter recorded.
class ReviewedCommands : public HostStoreTest {
 protected:
  void SetUp() override {
    // The base prepares its part first; the code below and the tests build on its folder and
    // store.
    HostStoreTest::SetUp();
    const auto entries = dir_.path() / "data" / "applications";
    std::filesystem::create_directories(entries);
    // The file name and the Name key differ in case on purpose, so a test can tell which of the
    // two is matched. The temporary stream closes at the end of the statement, so the entry is
    // complete on disk before a test looks for it.
    std::ofstream(entries / "calm.desktop")
        << "[Desktop Entry]\nType=Application\nName=Calm\nExec=/bin/true\n";
  }
  // Builds new effects for each call but shares one adapter, so the recorded requests add up over
  // all runs of a test.
  host_effects::OperationReply run(ReviewedCommand command) {
    return execute_reviewed(*store_, std::move(command), NativeEffects{dir_.path(), adapter_});
  }
  // The intent text becomes the command's identifier. Reusing a text means sending the same
  // command again, so independent commands in one test need different texts.
  ReviewedCommand command(decltype(ReviewedCommand::kind) kind, const char* intent) {
    return ReviewedCommand{std::move(kind), uuid(intent), now()};
  }

  std::shared_ptr<RecordingAdapter> adapter_ = std::make_shared<RecordingAdapter>();
  // Desktop entries are looked up in the "applications" folder below this path, where SetUp puts
  // its file. The path is built from the base's folder, which exists before this member is
  // initialised.
  testkit::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  // The system-wide search path points to a folder the fixture does not create, so applications
  // installed on the machine running the test cannot change the result.
  testkit::ScopedEnv data_dirs_{"XDG_DATA_DIRS", (dir_.path() / "none").string()};
};

TEST_F(ReviewedCommands, AnApplicationMustBeInstalledUnderExactlyThatName) {
  const host_effects::Refusal refused{2, 0};
  // "calm" equals the file name without its extension but not the Name key, so a match by file
  // name or without regard to case would wrongly open it.
  EXPECT_EQ(run(command(machine_command::OpenApplication{*m::ApplicationName::try_new("calm")},
                        "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0b1")),
            host_effects::OperationReply(refused));
  EXPECT_EQ(run(command(machine_command::QuitApplication{*m::ApplicationName::try_new("Nope")},
                        "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0b2")),
            host_effects::OperationReply(refused));
  // Both refusals came before the adapter was reached, so the single request counted at the end
  // belongs to the accepted command.
  EXPECT_TRUE(adapter_->requests.empty());

  const auto opened =
      run(command(machine_command::OpenApplication{*m::ApplicationName::try_new("Calm")},
                  "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0b3"));
  const auto* status = std::get_if<contracts::OperationStatusProjection>(&opened);
  // The reply is a variant that holds a Refusal in the cases above. These two assertions stop the
  // test before a null pointer is read or std::get throws on a pending status.
  ASSERT_NE(status, nullptr);
  ASSERT_FALSE(status->is_pending());
  EXPECT_EQ(std::get<contracts::TerminalOperation>(status->v).receipt.outcome,
            contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(adapter_->requests.size(), 1U);
}

TEST_F(ReviewedCommands, ACommandBecomesTheOperationOfItsDerivedIdentifiers) {
  const contracts::Uuid intent = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0b4");
  // run consumes its command, so the lambda builds an equal one for each sending, under the same
  // intent identifier.
  const auto volume = [&] {
    return command(machine_command::SetVolume{*m::VolumeLevel::try_new(40)},
                   "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0b4");
  };
  const auto first = run(volume());
  const auto* status = std::get_if<contracts::OperationStatusProjection>(&first);
  ASSERT_NE(status, nullptr);
  ASSERT_FALSE(status->is_pending());
  const auto& ended = std::get<contracts::TerminalOperation>(status->v);
  EXPECT_EQ(ended.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(ended.intent_id, intent);
  // Operation and plan identifiers are computed from the intent and a label, not drawn at random.
  // This is what lets a repeated command find the row of its first run.
  EXPECT_EQ(ended.operation_id, host_effects::derived_id(intent, "operation"));
  EXPECT_EQ(ended.plan_id, host_effects::derived_id(intent, "plan"));
  EXPECT_EQ(adapter_->requests.size(), 1U);

  // Sent again, it meets its own journal row; nothing runs twice.
  EXPECT_EQ(run(volume()), first);
  EXPECT_EQ(adapter_->requests.size(), 1U);
}

TEST_F(ReviewedCommands, TheBrainLanesDispatchRunsAFormedIntentAndRefusesAsADesktopError) {
  // The dispatch takes a formed intent and answers with a status or an error, where
  // execute_reviewed answers with a reply variant. It uses the same store and adapter, so the
  // counts below still hold.
  const auto dispatch = granted_machine_dispatch(*store_, NativeEffects{dir_.path(), adapter_});
  const contracts::Uuid intent = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0b5");
  const m::Intent focus{m::FocusWindowIntent{intent, *m::ApplicationName::try_new("Calm")}};
  const auto focused = dispatch(focus);
  ASSERT_TRUE(focused);
  ASSERT_FALSE(focused->status.is_pending());
  const auto& ended = std::get<contracts::TerminalOperation>(focused->status.v);
  EXPECT_EQ(ended.receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  EXPECT_EQ(ended.capability, contracts::Capability::AutomationWindowFocus);
  // The operation identifier follows the same derivation as for commands sent through run, so both
  // ways in share one rule for recognising a repeat.
  EXPECT_EQ(ended.operation_id, host_effects::derived_id(intent, "operation"));
  EXPECT_EQ(adapter_->requests.size(), 1U);

  // The same intent identifier with another application contradicts the
  // journal: refused, and nothing more reaches the machine.
  const auto other =
      dispatch(m::Intent{m::FocusWindowIntent{intent, *m::ApplicationName::try_new("Other")}});
  ASSERT_FALSE(other);
  // The same number as the first field of the Refusal that the other tests expect from run.
  EXPECT_EQ(other.error().kind, 2);
  EXPECT_EQ(adapter_->requests.size(), 1U);
}

// The phone settings with an own SIP account, enabled or not, on `domain`.
void write_phone_account(const std::filesystem::path& dir, bool enabled,
                         std::string_view domain = "sip.example") {
  // Opening the stream truncates the file, so each call replaces the earlier account. The domain
  // goes into the JSON unescaped and must not contain quotes or backslashes.
  std::ofstream(dir / "phone.json")
      << R"({"byoSip": {"provider": "Оператор", "domain": ")" << domain
      << R"(", "username": "u", "password": "p", "transport": "udp", "enabled": )"
      << (enabled ? "true" : "false") << "}}";
}

std::size_t awaiting_operations(const store::SqliteStore& store) {
  // Reads one page from the start, which is enough for the few operations made here. A failed read
  // marks the test as failed, so the 0 returned then cannot pass for an empty list.
  const auto page = decisions::pending_page(store, std::nullopt);
  EXPECT_TRUE(page.has_value());
  return page ? page->operations.size() : 0;
}

TEST_F(ReviewedCommands, AnOwnAccountIsUsableOnlyWhenEnabledAndValid) {
  // Four states in turn: no settings file, a disabled account, an enabled one whose domain is no
  // host name, and an enabled one with a good domain. Only the last is usable.
  EXPECT_FALSE(byo_usable_in(dir_.path()));
  write_phone_account(dir_.path(), false);
  EXPECT_FALSE(byo_usable_in(dir_.path()));
  write_phone_account(dir_.path(), true, "not a host");
  EXPECT_FALSE(byo_usable_in(dir_.path()));
  write_phone_account(dir_.path(), true);
  EXPECT_TRUE(byo_usable_in(dir_.path()));
}

TEST_F(ReviewedCommands, OnePhoneWriteSentTwiceIsOneOperationOfItsWriteIdentifier) {
  namespace cp = contracts::phone;
  // The identifier of the write itself, kept apart from the intent that carries it: this one ends
  // in c1 and the intent in c2, so the checks below show which of them the operation comes from.
  const contracts::Uuid write = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0c1");
  const auto reminder = [&](const char* intent) {
    return command(machine_command::PhoneStoreWrite{cp::PhoneStoreWriteIntent{
                       .intent_id = uuid(intent),
                       .event_id = write,
                       .what = cp::PhoneStoreWhat{cp::StoreReminder{cp::ReminderPayload{
                           .title = *cp::PhoneStoreTitle::try_new("Купить хлеб"), .due = {}}}}}},
                   intent);
  };
  const auto first = run(reminder("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0c2"));
  const auto* status = std::get_if<contracts::OperationStatusProjection>(&first);
  ASSERT_NE(status, nullptr);
  // Unlike the volume command, a phone write does not end at once. It stays pending and is counted
  // among the operations awaiting a decision.
  ASSERT_TRUE(status->is_pending());
  EXPECT_EQ(status->operation_id(), host_effects::derived_id(write, "operation"));
  EXPECT_EQ(std::get<contracts::PendingOperation>(status->v).plan_id,
            host_effects::derived_id(write, "plan"));
  EXPECT_EQ(std::get<contracts::PendingOperation>(status->v).capability,
            contracts::Capability::PhoneStoreWrite);

  // The second sending gives back the same pending status and adds no second operation.
  EXPECT_EQ(run(reminder("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0c2")), first);
  EXPECT_EQ(awaiting_operations(*store_), 1U);
}

TEST_F(ReviewedCommands, ACallToANumberNeedsAnOwnAccountAndOneWithoutGoesToTheIntercom) {
  const host_effects::Refusal refused{2, 0};
  const auto numbered = [&](const char* intent) {
    return command(machine_command::PlaceCall{.number = "+7 999 123-45-67", .mission = {}}, intent);
  };
  // First with no settings file, then with a disabled account: both are refused, and neither
  // leaves an operation waiting.
  EXPECT_EQ(run(numbered("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0d1")),
            host_effects::OperationReply(refused));
  write_phone_account(dir_.path(), false);
  EXPECT_EQ(run(numbered("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0d2")),
            host_effects::OperationReply(refused));
  EXPECT_EQ(awaiting_operations(*store_), 0U);

  // Without a number no account is asked for: the paired phone's intercom.
  std::filesystem::remove(dir_.path() / "phone.json");
  const contracts::Uuid intercom = uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0d3");
  const auto rung =
      run(command(machine_command::PlaceCall{}, "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0d3"));
  const auto* status = std::get_if<contracts::OperationStatusProjection>(&rung);
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(status->is_pending());
  // For a call the operation comes from the command's own intent, where a phone write uses its
  // event identifier.
  EXPECT_EQ(status->operation_id(), host_effects::derived_id(intercom, "operation"));
  EXPECT_EQ(std::get<contracts::PendingOperation>(status->v).capability,
            contracts::Capability::PhoneCallPlace);

  // With a usable account the number is called.
  write_phone_account(dir_.path(), true);
  // The same number refused twice above is accepted now that the account is enabled.
  const auto called = run(numbered("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0d4"));
  ASSERT_TRUE(std::holds_alternative<contracts::OperationStatusProjection>(called));
  // The intercom call and the call to the number; the refused attempts added nothing.
  EXPECT_EQ(awaiting_operations(*store_), 2U);
}

}  // namespace reviewed_command_test
