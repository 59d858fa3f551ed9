// Mail actions and reply composition under the mail access: letters read
// over TLS from two loopback IMAPS servers (one per letter), the access's
// 300 s on a virtual clock, and the actions run on a store of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/http/testing/scripted_tls_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/integrations/mail_reader.h"
#include "kova/local_domains/communications.h"
#include "kova/node_host/host_core.h"
#include "kova/place_mail/mail_actions.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/types/origin.h"

namespace mail_grant_test {

using namespace kova;
using namespace kova::place_mail;
namespace ms = kova::node_host::mail;
namespace im = kova::integrations::mail;
namespace c = kova::contracts;

constexpr std::string_view kGrantServer = "imap.example.com";

class GrantLoopback : public http::Resolver {
 public:
  std::expected<std::vector<http::IpAddress>, http::DnsError> lookup(std::string_view,
                                                                     std::uint16_t) const override {
    return std::vector<http::IpAddress>{kAddress};
  }
  static inline const http::IpAddress kAddress = http::Ipv4Address{127, 0, 0, 1};
};

std::string grant_letter_script(std::uint32_t uid, std::string_view text) {
  const std::string message =
      "From: Boris <b@example.com>\r\nSubject: Hi\r\n\r\n" + std::string(text) + "\r\n";
  return "* OK ready\r\na1 OK in\r\n* 2 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\na2 OK done\r\n"
         "* 1 FETCH (UID " +
         std::to_string(uid) + " RFC822.SIZE " + std::to_string(message.size()) +
         ")\r\na3 OK done\r\n* 1 FETCH (UID " + std::to_string(uid) + " BODY[] {" +
         std::to_string(message.size()) + "}\r\n" + message + ")\r\na4 OK done\r\n";
}

std::chrono::steady_clock::time_point grant_now;

namespace cm = kova::contracts::communications_meetings;

class MailGrant : public ::testing::Test {
 protected:
  MailGrant() {
    grant_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The daemon's domains, installed as at its start: the actions plan
    // through them.
    (void)node_host::host_core::services();
  }

  ms::MailSessions::Seams seams() {
    return ms::MailSessions::Seams{
        .reader =
            [this](std::string_view server, const im::FolderRequest& request) {
              const http::testing::ScriptedTlsServer& chosen =
                  request.key && request.key->uid == 5 ? second_ : first_;
              const im::ReaderSeams reader{
                  .resolver = std::make_shared<GrantLoopback>(),
                  .port = chosen.port(),
                  .trust_anchor_pem = http::testing::TestCa::shared().certificate_pem(),
                  .address_allowed = [](const http::IpAddress& ip) {
                    return ip == GrantLoopback::kAddress;
                  }};
              return im::read_folder_with(reader, server, request);
            },
        .monotonic = [] { return grant_now; }};
  }
  c::Uuid connect() {
    const auto opened =
        mail_.handle(ms::mail_requests::Connect{std::string(kGrantServer), "a@example.com"});
    return std::get<ms::mail_results::Connected>(opened).session_id;
  }
  // Reads letter `uid` under `token`: the request the screen then sends.
  MailActionRequest read_letter(const c::Uuid& token, std::uint32_t uid) {
    const auto read =
        mail_.handle(ms::mail_requests::ReadFolder{.secret = "secret",
                                                   .folder = "INBOX",
                                                   .session_id = token,
                                                   .message = im::MessageUid{9, uid}});
    const auto& reading = std::get<ms::mail_results::Reading>(read);
    return MailActionRequest{
        .token = token,
        .letter =
            ms::MessageKey::in_folder(token, "INBOX", std::get<im::MailMessage>(reading.read.v)),
        .action = letter_actions::CreatePerson{cm::CreatePersonRecordIntent{
            .intent_id = c::Uuid::new_v4(), .display_name = *cm::DisplayName::try_new("Борис")}}};
  }
  // The names of the person records the actions made.
  std::vector<std::string> people() const {
    std::vector<std::string> names;
    const auto listed = local_domains::Communications(store_).people();
    EXPECT_TRUE(listed);
    if (!listed) return names;
    for (const auto& person : *listed) {
      names.push_back(person.display_name.str());
    }
    return names;
  }

  http::testing::ScriptedTlsServer first_{grant_letter_script(4, "Пришлите отчёт."),
                                          {std::string(kGrantServer)}};
  http::testing::ScriptedTlsServer second_{grant_letter_script(5, "Встреча в пятницу."),
                                           {std::string(kGrantServer)}};
  ms::MailSessions mail_{seams()};
  testkit::TempDir dir_;
  store::SqliteStore store_ = *store::testing::open_new_store(dir_.file("kova.sqlite3"));
};

TEST_F(MailGrant, AnActionRunsOnlyWhileTheAccessCoversExactlyItsLetter) {
  const c::Uuid token = connect();
  const MailActionRequest request = read_letter(token, 4);
  const MailActionResult refused = std::unexpected(NotCovered{});

  // Covered: the engine's own answer comes back, and the person is made
  // once its creation is confirmed.
  grant_now += std::chrono::seconds(299);
  const MailActionResult created = run_mail_action(store_, mail_, request);
  ASSERT_TRUE(created && *created);
  const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&(**created).v);
  ASSERT_NE(waiting, nullptr);
  MailActionRequest confirm = request;
  confirm.action = letter_actions::Decide{
      c::ConfirmationIntent{c::ConfirmIntent{waiting->confirmation.descriptor.confirmation_id,
                                             waiting->confirmation.descriptor.operation_id}}};
  ASSERT_TRUE(run_mail_action(store_, mail_, confirm));
  EXPECT_EQ(people(), std::vector<std::string>{"Борис"});

  struct Case {
    std::string name;
    MailActionRequest request;
  };
  MailActionRequest changed = request;
  changed.letter.digest[0] ^= 1;
  MailActionRequest other = request;
  other.letter.reference.uid = 5;
  MailActionRequest elsewhere = request;
  elsewhere.letter.folder = "Archive";
  const std::vector<Case> cases = {
      {"a changed digest", changed},
      {"another letter", other},
      {"another folder", elsewhere},
  };
  for (const Case& each : cases) {
    MailActionRequest fresh = each.request;
    std::get<letter_actions::CreatePerson>(fresh.action).intent.intent_id = c::Uuid::new_v4();
    EXPECT_EQ(run_mail_action(store_, mail_, fresh), refused) << each.name;
  }

  // 300 s after the connect the access has ended, letter or not.
  grant_now += std::chrono::seconds(1);
  EXPECT_EQ(run_mail_action(store_, mail_, request), refused);
  EXPECT_EQ(run_mail_action(store_, mail_, confirm), refused);
  EXPECT_EQ(people(), std::vector<std::string>{"Борис"});
}

TEST_F(MailGrant, TheTokenOfAnEarlierAccessIsRefusedAndSoAreStoppedReads) {
  const c::Uuid old_token = connect();
  const MailActionRequest old_request = read_letter(old_token, 4);
  const c::Uuid token = connect();
  const MailActionRequest request = read_letter(token, 4);
  const MailActionResult refused = std::unexpected(NotCovered{});
  EXPECT_EQ(run_mail_action(store_, mail_, old_request), refused);
  MailActionRequest mixed = request;
  mixed.token = old_token;
  EXPECT_EQ(run_mail_action(store_, mail_, mixed), refused);
  mail_.set_refused(true);
  EXPECT_EQ(run_mail_action(store_, mail_, request), refused);
  EXPECT_TRUE(people().empty());
  // A pending person run by none of them: the same request, allowed again,
  // waits for the user.
  mail_.set_refused(false);
  const MailActionResult allowed = run_mail_action(store_, mail_, request);
  ASSERT_TRUE(allowed && *allowed);
  EXPECT_TRUE(std::holds_alternative<engine::AwaitingConfirmationOutcome>((**allowed).v));
}

// A day task from the letter: where its operation stands when it is
// created (even when its day cannot be read back), and the creation's own
// refusal unchanged when the request does not pass.
TEST_F(MailGrant, ATaskFromTheLetterAnswersItsCreationUnchanged) {
  const c::Uuid token = connect();
  const MailActionRequest letter = read_letter(token, 4);
  using kova::node_host::JobError;
  const auto task = [](std::string title, std::string day) {
    return node_host::CreateTaskRequest{.intent_id = c::Uuid::new_v4().to_string(),
                                        .title = std::move(title),
                                        .day_id = std::move(day),
                                        .submitted_at = "2026-12-15T09:30:00.000Z",
                                        .due_at = std::nullopt,
                                        .project_id = std::nullopt,
                                        .recurrence = std::nullopt};
  };
  struct Case {
    std::string name;
    node_host::CreateTaskRequest request;
    std::optional<JobError> refused;  // none: created
    bool unreadable_day = false;      // the day holds a task that no longer reads
  };
  const std::vector<Case> cases = {
      {"a task", task("Прислать отчёт", "2026-12-15"), std::nullopt},
      {"a title with a blank end", task("Прислать отчёт ", "2026-12-15"), JobError::Refused},
      {"a day that does not exist", task("Прислать отчёт", "2026-02-30"), JobError::Refused},
      {"a task on a day that cannot be read back", task("Прислать отчёт", "2026-12-16"),
       std::nullopt, true},
  };
  for (const Case& each : cases) {
    if (each.unreadable_day) {
      store::SqliteStore handle = store_;
      ASSERT_TRUE(node_host::dispatch_create_request(handle, task("Позвонить", each.request.day_id),
                                                     types::OperationOrigin::manual()));
      // The stored time of the tasks in a form the reads refuse.
      ASSERT_TRUE(store_.with_connection([](sql::Connection& db) {
        return db.execute_batch(
            "DROP TRIGGER task_versions_immutable_update; UPDATE task_versions SET updated_at = "
            "replace(updated_at, '+00:00', 'Z')");
      }));
    }
    MailActionRequest request = letter;
    request.action = letter_actions::CreateTask{each.request};
    const MailActionResult done = run_mail_action(store_, mail_, request);
    ASSERT_TRUE(done) << each.name;
    if (each.refused) {
      EXPECT_EQ(*done, ActionOutcome(std::unexpected(ActionFailure{*each.refused}))) << each.name;
    } else {
      EXPECT_EQ(ended_outcome(*done), c::ReceiptOutcome::Succeeded) << each.name;
    }
  }
}

// A decision on what the letter left pending is answered as the decision
// road answers it: where the decided operation stands, or its failure as a
// job error.
TEST_F(MailGrant, ADecisionIsAnsweredWithTheDecidedOperationOrItsJobError) {
  const c::Uuid token = connect();
  const MailActionRequest person = read_letter(token, 4);
  const MailActionResult created = run_mail_action(store_, mail_, person);
  ASSERT_TRUE(created && *created);
  const auto* waiting = std::get_if<engine::AwaitingConfirmationOutcome>(&(**created).v);
  ASSERT_NE(waiting, nullptr);
  const c::ConfirmationDescriptor& asked = waiting->confirmation.descriptor;
  const auto decide = [&](c::ConfirmationIntent decision) {
    MailActionRequest request = person;
    request.action = letter_actions::Decide{std::move(decision)};
    return run_mail_action(store_, mail_, request);
  };
  using kova::node_host::JobError;
  struct Case {
    std::string name;
    c::ConfirmationIntent decision;
    std::optional<c::ReceiptOutcome> ended;  // none: failed with `error`
    JobError error = JobError::Refused;
  };
  const std::vector<Case> cases = {
      // The journal holds no such operation.
      {"an operation nobody asked about",
       c::ConfirmationIntent{c::ConfirmIntent{c::Uuid::new_v4(), c::Uuid::new_v4()}}, std::nullopt,
       JobError::Storage},
      {"the asked confirmation",
       c::ConfirmationIntent{c::ConfirmIntent{asked.confirmation_id, asked.operation_id}},
       c::ReceiptOutcome::Succeeded},
      {"a cancel after it was confirmed",
       c::ConfirmationIntent{c::CancelIntent{asked.confirmation_id, asked.operation_id}},
       std::nullopt, JobError::Failed},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const MailActionResult done = decide(each.decision);
    ASSERT_TRUE(done);
    if (each.ended) {
      EXPECT_EQ(ended_outcome(*done), each.ended);
    } else {
      EXPECT_EQ(*done, ActionOutcome(std::unexpected(ActionFailure{each.error})));
    }
  }
  EXPECT_EQ(people(), std::vector<std::string>{"Борис"});
}

// Where an action's operation stands: only a pending operation whose
// confirmation still awaits the user asks for an answer; any other pending
// one (prepared, being carried out, or confirmed and not carried out yet) is
// under way, as the journal has it.
TEST(MailActionStatus, APendingOperationAsksTheUserOnlyWhileItsConfirmationAwaits) {
  const c::Uuid operation = c::Uuid::new_v4();
  const auto confirmation = [&](c::ConfirmationStatus status) {
    return c::ConfirmationProjection{
        .descriptor = {.confirmation_id = c::Uuid::new_v4(),
                       .operation_id = operation,
                       .plan_id = c::Uuid::new_v4(),
                       .capability = c::Capability::PersonRecordCreate,
                       .risk = c::risk(c::Capability::PersonRecordCreate),
                       .requested_at = {},
                       .expires_at = *c::Timestamp::from_parts(60, 0),
                       .prompt = c::ConfirmationPrompt::ApprovePlannedOperation},
        .status = status};
  };
  const auto pending = [&](c::Capability capability, c::OperationState state,
                           std::optional<c::ConfirmationProjection> asked) {
    return c::PendingOperation{.intent_id = c::Uuid::new_v4(),
                               .operation_id = operation,
                               .plan_id = c::Uuid::new_v4(),
                               .effect_id = c::Uuid::new_v4(),
                               .request_binding = c::RequestBinding(c::RequestBinding::Bytes{1}),
                               .capability = capability,
                               .state = state,
                               .confirmation = std::move(asked)};
  };
  struct Case {
    std::string name;
    c::PendingOperation status;
    bool asks = false;  // else under way
  };
  const std::vector<Case> cases = {
      {"a task prepared",
       pending(c::Capability::DayTaskCreate, c::OperationState::Prepared, std::nullopt)},
      {"a task being carried out",
       pending(c::Capability::DayTaskCreate, c::OperationState::Claimed, std::nullopt)},
      {"a person record waiting for the user",
       pending(c::Capability::PersonRecordCreate, c::OperationState::AwaitingConfirmation,
               confirmation(c::ConfirmationStatus::Awaiting)),
       true},
      {"a person record confirmed and not carried out yet",
       pending(c::Capability::PersonRecordCreate, c::OperationState::Prepared,
               confirmation(c::ConfirmationStatus::Confirmed))},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const ActionStatus status = action_status(c::OperationStatusProjection{each.status}, false);
    if (each.asks) {
      EXPECT_EQ(status,
                ActionStatus{engine::AwaitingConfirmationOutcome{*each.status.confirmation}});
    } else {
      EXPECT_EQ(status, ActionStatus{UnderWay{each.status}});
    }
    EXPECT_EQ(ended_outcome(status), std::nullopt);
  }
}

using GrantReply = CompositionReply;

// A composer that words `words` and remembers what it was asked.
struct SeenComposer {
  explicit SeenComposer(Composed wording) : words(std::move(wording)) {}
  Composed words;
  std::string seen;
  std::string wish;
  std::optional<bool> propose;
  LetterComposer composer() {
    return [this](bool asked, std::string_view letter, std::string_view request) {
      seen = std::string(letter);
      wish = std::string(request);
      propose = asked;
      return words;
    };
  }
};

TEST_F(MailGrant, AReplyComposedWhileAnotherLetterWasOpenedIsDiscarded) {
  const c::Uuid token = connect();
  const MailActionRequest request = read_letter(token, 4);
  const MailComposition asked{
      .token = token, .letter = request.letter, .propose = true, .text = "Коротко, на «вы»"};
  SeenComposer wording("Пришлю к пятнице.");
  const auto kept = compose_mail_request(asked, MailToolData{mail_, wording.composer()});
  EXPECT_EQ(kept, (GrantReply(Composed("Пришлю к пятнице."))));
  EXPECT_NE(wording.seen.find("Пришлите отчёт."), std::string::npos);
  EXPECT_EQ(wording.wish, "Коротко, на «вы»");

  const auto discarded = compose_mail_request(
      asked, MailToolData{mail_, [&](bool, std::string_view, std::string_view) {
                            (void)read_letter(token, 5);
                            return Composed("Пришлю.");
                          }});
  EXPECT_EQ(discarded, (GrantReply(std::unexpected(NotCovered{}))));
}

// The composer's failure comes back as the brain lane gave it; without a
// composer the lane has no local model.
TEST_F(MailGrant, AFailedCompositionIsReturnedUnchanged) {
  const c::Uuid token = connect();
  const MailComposition asked{
      .token = token, .letter = read_letter(token, 4).letter, .propose = false, .text = {}};
  using kova::brain::NodeFailure;
  struct Case {
    std::string name;
    std::optional<NodeFailure> failure;  // none: no composer
    NodeFailure expected;
    bool opens_another = false;  // the user opens another letter meanwhile
  };
  const std::vector<Case> cases = {
      {"no local model", NodeFailure::desktop(kova::brain::DesktopError::NativeUnavailable),
       NodeFailure::desktop(kova::brain::DesktopError::NativeUnavailable)},
      {"a refused input", NodeFailure::desktop(kova::brain::DesktopError::InvalidInput),
       NodeFailure::desktop(kova::brain::DesktopError::InvalidInput)},
      {"a cloud refusal", NodeFailure::cloud(kova::brain::CloudRefusal::TimedOut),
       NodeFailure::cloud(kova::brain::CloudRefusal::TimedOut)},
      {"no composer", std::nullopt,
       NodeFailure::desktop(kova::brain::DesktopError::NativeUnavailable)},
      // Last: the access covers another letter after it.
      {"a cloud refusal while another letter was opened",
       NodeFailure::cloud(kova::brain::CloudRefusal::TimedOut),
       NodeFailure::cloud(kova::brain::CloudRefusal::TimedOut), true},
  };
  for (const Case& each : cases) {
    SeenComposer failing(std::unexpected(each.failure.value_or(NodeFailure{})));
    LetterComposer composer = failing.composer();
    if (each.opens_another) {
      composer = [&](bool propose, std::string_view letter, std::string_view request) {
        (void)read_letter(token, 5);
        return failing.composer()(propose, letter, request);
      };
    }
    const MailToolData data{mail_, each.failure ? composer : LetterComposer{}};
    EXPECT_EQ(compose_mail_request(asked, data),
              (GrantReply(Composed(std::unexpected(each.expected)))))
        << each.name;
  }
}

TEST_F(MailGrant, AToolRequestGoesToTheComposerOrRunsItsPreparedAction) {
  const c::Uuid token = connect();
  const MailActionRequest person = read_letter(token, 4);
  struct Case {
    std::string name;
    MailToolRequest request;
    std::optional<bool> propose;  // asked of the composer; none for an action
  };
  const std::vector<Case> cases = {
      {"a reply to word", MailComposition{token, person.letter, true, {}}, true},
      {"what the letter asks", MailComposition{token, person.letter, false, {}}, false},
      {"a prepared action", person, std::nullopt},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    SeenComposer wording("Слова модели");
    const MailToolReply reply =
        route_mail_tool_request(store_, MailToolData{mail_, wording.composer()}, each.request);
    EXPECT_EQ(wording.propose, each.propose);
    if (each.propose) {
      ASSERT_TRUE(std::holds_alternative<CompositionReply>(reply));
      EXPECT_EQ(std::get<CompositionReply>(reply), (GrantReply(Composed("Слова модели"))));
    } else {
      ASSERT_TRUE(std::holds_alternative<MailActionResult>(reply));
      const auto& done = std::get<MailActionResult>(reply);
      ASSERT_TRUE(done && *done);
      EXPECT_TRUE(std::holds_alternative<engine::AwaitingConfirmationOutcome>((**done).v));
    }
  }
}

}  // namespace mail_grant_test
