// Capturing observations under grants on a real store file with a scripted
// provider: the refusals before, during and after the provider's reading,
// the run's budget on both sides of it, and the read-back results.
#include "kova/workflows/capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "kova/contracts/machine.h"
#include "kova/contracts/web_context.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/context.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::workflows::capture {
namespace capture_test {

namespace c = kova::contracts;

// Builds readable, repeatable UUIDs: `role` separates runs, sessions, grants and records, and `n`
// numbers them within a role. Bytes 6 and 8 carry the version 4 and variant bits.
c::Uuid id(std::uint8_t role, std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = 0x5c;
  bytes[1] = role;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return c::Uuid(bytes);
}

// Seconds after a fixed base, so the tests do not depend on the real time.
c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'740'819'600 + seconds, 0);
}

// The default process gives the window that the grants name; a different process number makes
// another source with the same title and window number.
cx::ObservationSource window(std::uint32_t process = 4242) {
  return cx::ObservationSource{*c::machine::WindowRef::try_new(
      *c::machine::ApplicationName::try_new("Telegram"), process, 7, "win-7")};
}

const c::Uuid kRun = id(1, 1);
const cx::ContextConsumer kStep{cx::WorkflowStep{kRun, 0}};
const cx::ContextConsumer kSession{cx::Interactive{id(2, 1)}};

// Reads a scripted payload; `during` runs while it "reads".
class ScriptedProvider final : public ObservationPort {
 public:
  // `during` runs before the refusal is looked at and before the payload is returned, so a test
  // can change the store or the time in the middle of a reading. `calls` also counts readings that
  // end in a refusal.
  std::expected<Captured, RefusalReason> capture(const CaptureRequest&,
                                                 const cx::ObservationSource& source,
                                                 std::uint32_t) override {
    ++calls;
    if (during) during();
    if (refusal) return std::unexpected(*refusal);
    return Captured{read_from ? *read_from : source, payload, false};
  }

  std::string payload = "Привет";
  // When set, the provider claims to have read this source instead of the one it was asked for.
  std::optional<cx::ObservationSource> read_from;
  std::optional<RefusalReason> refusal;
  std::function<void()> during;
  int calls = 0;
};

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest()
      : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))),
        clock_([this] { return now_; }) {}

  // Stores a grant on the default window that is good from at(0) to at(600). It returns a value,
  // so it uses EXPECT: the ASSERT macros work just in functions returning void.
  cx::ContextGrant issue(std::uint8_t n, const cx::ContextConsumer& consumer,
                         std::uint32_t byte_limit = 4096,
                         cx::ContextPurpose purpose = cx::ContextPurpose::ReadSummary) {
    cx::ContextGrant grant =
        *cx::ContextGrant::try_new(id(3, n), consumer, window(), cx::DataKind::VisibleText, purpose,
                                   cx::ContextDestination::LocalOnly, byte_limit, at(0), at(600));
    EXPECT_TRUE(store_.insert_context_grant(grant));
    return grant;
  }

  // Asks for 8192 bytes by default, more than the 4096 that issue() grants, so it is the grant
  // that sets the limit unless a test says otherwise.
  CaptureRequest request(const cx::ContextGrant& grant, std::uint32_t bytes = 8192) {
    return CaptureRequest{grant.grant_id(), grant.revision(), bytes, grant.consumer(),
                          grant.purpose()};
  }

  std::expected<cx::Observation, RefusalReason> capture(const CaptureRequest& r,
                                                        ObservationPort* provider) {
    return capture_under_grant(store_, provider, r, clock_);
  }

  std::expected<cx::Observation, RefusalReason> capture(const CaptureRequest& r) {
    return capture(r, &provider_);
  }

  // Uses up part of the run's budget with observations under `grant`.
  void spend(const cx::ContextGrant& grant, std::uint8_t observations, std::int64_t bytes) {
    // The whole byte count goes on the first record and the others add zero: spend(grant, 8, 100)
    // leaves 8 observations and 100 bytes. The record ids start from 0 on each call, so a second
    // call in one test would repeat them.
    for (std::uint8_t n = 0; n < observations; ++n) {
      const cx::ObservationRecord record{id(9, n),
                                         grant.grant_id(),
                                         1,
                                         window(),
                                         at(1),
                                         at(61),
                                         cx::ObservationPayload{"x"}.digest(),
                                         false,
                                         std::nullopt,
                                         std::nullopt,
                                         cx::ReadingMethod::WindowText};
      ASSERT_TRUE(
          store_.insert_observation_record_for_run(record, kRun, n == 0 ? bytes : 0, at(1)));
    }
  }

  // Members are set up in this order and destroyed in reverse: the directory must exist before the
  // store opens its file there, and outlast it.
  testkit::TempDir dir_;
  store::SqliteStore store_;
  c::Timestamp now_ = at(10);
  // Reads now_ at each call, so assigning now_ moves the time for code that already holds the
  // clock.
  Clock clock_;
  ScriptedProvider provider_;
};

TEST_F(CaptureTest, ACaptureIsRecordedAgainstTheRunAndReadsBackValid) {
  const cx::ContextGrant grant = issue(1, kStep);
  const auto seen = capture(request(grant));
  ASSERT_TRUE(seen.has_value()) << name(seen.error());
  EXPECT_EQ(seen->payload().bytes, "Привет");
  EXPECT_EQ(seen->fields().captured_at, at(10));
  EXPECT_EQ(store_.context_observation(seen->fields().observation_id).value(), seen->record());
  // One observation of 12 bytes: the payload has six Cyrillic letters of two bytes each.
  EXPECT_EQ(store_.run_context_usage(kRun).value(), (store::context::RunUsage{1, 12}));
  EXPECT_EQ(verify_observation_grant(store_, *seen, kStep, at(20)), ReadBack::Valid);
}

TEST_F(CaptureTest, RefusalsBeforeDuringAndAfterTheProvider) {
  // Has its own grant number, below the ones the loop hands out from 10, and is used by the size
  // case and the one without a provider.
  const cx::ContextGrant small = issue(2, kSession, 4096);
  // `setup` bends one thing away from a request that would succeed, either in the request or in
  // the fixture, so the refusal can be put down to that one change.
  struct Case {
    std::string_view name;
    std::function<void(CaptureRequest&)> setup;
    RefusalReason expected;
  };
  const Case cases[] = {
      {"another consumer", [](CaptureRequest& r) { r.consumer = kStep; }, RefusalReason::Denied},
      {"another purpose", [](CaptureRequest& r) { r.purpose = cx::ContextPurpose::DraftReply; },
       RefusalReason::Denied},
      {"expired", [this](CaptureRequest&) { now_ = at(600); }, RefusalReason::Denied},
      {"another revision", [](CaptureRequest& r) { r.grant_revision = 2; }, RefusalReason::Revoked},
      {"unknown grant", [](CaptureRequest& r) { r.grant_id = id(3, 99); }, RefusalReason::Denied},
      {"no bytes asked", [](CaptureRequest& r) { r.requested_byte_limit = 0; },
       RefusalReason::Denied},
      {"revoked while reading",
       [this](CaptureRequest& r) {
         // Revokes the grant once the reading has begun: the check before the provider passes, and
         // the refusal has to come from the one after it.
         provider_.during = [this, grant_id = r.grant_id] {
           ASSERT_TRUE(store_.revoke_context_grant(grant_id, at(11)));
         };
       },
       RefusalReason::Revoked},
      {"expires while reading",
       [this](CaptureRequest&) { provider_.during = [this] { now_ = at(600); }; },
       RefusalReason::Denied},
      {"another window read", [this](CaptureRequest&) { provider_.read_from = window(1); },
       RefusalReason::StaleTarget},
      {"5000 bytes under a 4096 grant",
       [this, &small](CaptureRequest& r) {
         // Replaces the prepared request. 8192 bytes are asked for but the grant allows 4096, so a
         // payload of 5000 is too large.
         r = request(small, 8192);
         provider_.payload = std::string(5000, 'a');
       },
       RefusalReason::TooLarge},
      {"the provider's own refusal",
       [this](CaptureRequest&) { provider_.refusal = RefusalReason::SecureSurface; },
       RefusalReason::SecureSurface},
  };
  std::uint8_t fresh = 10;
  for (const Case& c : cases) {
    // Provider and time are put back for each case, since a setup may have left a payload, a
    // callback or a later time behind.
    provider_ = ScriptedProvider{};
    now_ = at(10);
    // A new grant for each case, because one of them revokes its grant.
    CaptureRequest r = request(issue(fresh++, kSession));
    c.setup(r);
    const auto seen = capture(r);
    ASSERT_FALSE(seen.has_value()) << c.name;
    EXPECT_EQ(name(seen.error()), name(c.expected)) << c.name;
  }
  // Having no provider at all is a refusal like the others, not a crash.
  EXPECT_EQ(capture(request(small), nullptr).error(), RefusalReason::Unavailable);

  // Counts through a second connection to the same file: none of the refused captures may have
  // left a record.
  sql::Connection db = *sql::Connection::open(dir_.file("kova.sqlite3"));
  auto rows = *db.prepare("SELECT count(*) FROM context_observations");
  ASSERT_TRUE(rows.step_row());
  EXPECT_EQ(*rows.column_int64(0), 0);
}

TEST_F(CaptureTest, TheRunBudgetIsCheckedBeforeAndAfterTheProvider) {
  const cx::ContextGrant grant = issue(1, kStep);
  // Eight observations use up the run's count although their 100 bytes are far below the byte
  // limit. The provider is not called, so this refusal comes from the check before the reading.
  spend(grant, 8, 100);
  EXPECT_EQ(capture(request(grant)).error(), RefusalReason::BudgetExhausted);
  EXPECT_EQ(provider_.calls, 0);

  const c::Uuid other_run = id(1, 2);
  const cx::ContextConsumer other_step{cx::WorkflowStep{other_run, 1}};
  const cx::ContextGrant second = issue(2, other_step);
  const cx::ObservationRecord big{id(8, 1),
                                  second.grant_id(),
                                  1,
                                  window(),
                                  at(1),
                                  at(61),
                                  cx::ObservationPayload{"y"}.digest(),
                                  false,
                                  std::nullopt,
                                  std::nullopt,
                                  cx::ReadingMethod::WindowText};
  // 260000 bytes leave room for a reading to start, but 3000 more make 263000, past the run's
  // 262144. This refusal can come just after the provider has answered, hence one call.
  ASSERT_TRUE(store_.insert_observation_record_for_run(big, other_run, 260000, at(1)));
  provider_.payload = std::string(3000, 'b');
  EXPECT_EQ(capture(request(second)).error(), RefusalReason::BudgetExhausted);
  EXPECT_EQ(provider_.calls, 1);
}

TEST_F(CaptureTest, ReadBackResults) {
  const cx::ContextGrant grant = issue(1, kSession);
  // Expires at at(30), so its observation can outlive the grant while still being fresh.
  const cx::ContextGrant short_lived = *cx::ContextGrant::try_new(
      id(3, 2), kSession, window(), cx::DataKind::VisibleText, cx::ContextPurpose::ReadSummary,
      cx::ContextDestination::LocalOnly, 4096, at(0), at(30));
  ASSERT_TRUE(store_.insert_context_grant(short_lived));
  const cx::Observation seen = *capture(request(grant));
  // `seen` was captured at at(10) and `brief` is captured at at(12); the ages in the table below
  // count from these times.
  now_ = at(12);
  const cx::Observation brief = *capture(request(short_lived));
  // Each of these copies differs from the stored record in a single field, to show that the
  // read-back compares that field.
  cx::ObservationRecord unknown = seen.record();
  unknown.observation_id = id(7, 7);
  cx::ObservationRecord other_digest = seen.record();
  other_digest.digest[0] ^= 1;
  cx::ObservationRecord other_cut = seen.record();
  other_cut.truncated = !other_cut.truncated;
  cx::ObservationRecord other_method = seen.record();
  other_method.reading_method = cx::ReadingMethod::DocumentOcr;
  const cx::ContextConsumer stranger{cx::Interactive{id(2, 9)}};

  struct Case {
    std::string_view name;
    std::function<ReadBack()> read;
    ReadBack expected;
  };
  const auto read = [this](const cx::ObservationRecord& r, const cx::ContextConsumer& who,
                           cx::ContextPurpose purpose, c::Timestamp now) {
    return read_context_observation(store_, r, who, purpose, now);
  };
  const auto summary = cx::ContextPurpose::ReadSummary;
  // Read at at(69) the observation is 59 seconds old and fresh; at at(71) it is 61 seconds old and
  // is not. The expired grant is read at at(40), when `brief` is 28 seconds old, so the grant's
  // end at at(30) is what decides. A time before the capture counts as a difference, not as fresh.
  const Case cases[] = {
      {"valid", [&] { return read(seen.record(), kSession, summary, at(20)); }, ReadBack::Valid},
      {"60 s", [&] { return read(seen.record(), kSession, summary, at(69)); }, ReadBack::Valid},
      {"61 s", [&] { return read(seen.record(), kSession, summary, at(71)); }, ReadBack::NotFresh},
      {"consumer", [&] { return read(seen.record(), stranger, summary, at(20)); },
       ReadBack::ConsumerDiffers},
      {"grant expired", [&] { return read(brief.record(), kSession, summary, at(40)); },
       ReadBack::GrantExpired},
      {"missing", [&] { return read(unknown, kSession, summary, at(20)); },
       ReadBack::ObservationDiffers},
      {"other digest", [&] { return read(other_digest, kSession, summary, at(20)); },
       ReadBack::ObservationDiffers},
      {"before capture", [&] { return read(seen.record(), kSession, summary, at(5)); },
       ReadBack::ObservationDiffers},
      {"other truncation", [&] { return read(other_cut, kSession, summary, at(20)); },
       ReadBack::ObservationDiffers},
      {"other reading method", [&] { return read(other_method, kSession, summary, at(20)); },
       ReadBack::ObservationDiffers},
      {"purpose",
       [&] { return read(seen.record(), kSession, cx::ContextPurpose::DraftReply, at(20)); },
       ReadBack::PurposeDiffers},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.read()), static_cast<int>(c.expected)) << c.name;
  }

  // A payload changed after the capture.
  cx::Observation changed = seen;
  // Keeps the id, time and method of the stored observation but carries another payload, so its
  // digest no longer matches the record.
  changed = *cx::Observation::try_new_with_method(
      seen.fields().observation_id, grant, seen.fields().captured_at, false,
      cx::ReadingMethod::WindowText, cx::ObservationPayload{"Пока"});
  EXPECT_EQ(verify_native_observation(store_, changed, kSession, summary, at(20)),
            ReadBack::ObservationDiffers);

  // The observation is still fresh at at(22), so the result comes from the revocation alone.
  ASSERT_TRUE(store_.revoke_context_grant(grant.grant_id(), at(21)));
  EXPECT_EQ(read(seen.record(), kSession, summary, at(22)), ReadBack::GrantRevisedOrRevoked);

  // The grant's row gone behind the store's back, then the table itself.
  sql::Connection db = *sql::Connection::open(dir_.file("kova.sqlite3"));
  // Enforcement is switched off for this connection alone, as rows that refer to the grant could
  // otherwise stop the delete.
  ASSERT_TRUE(
      db.execute_batch("PRAGMA foreign_keys = OFF; DELETE FROM context_grants WHERE "
                       "grant_id = '" +
                       grant.grant_id().to_string() + "';"));
  EXPECT_EQ(read(seen.record(), kSession, summary, at(22)), ReadBack::GrantMissing);
  // The grant is still gone at this point, yet the expected result is StoreError: a store that
  // cannot be read is not reported as a missing grant.
  ASSERT_TRUE(
      db.execute_batch("DROP TABLE social_metric_history; DROP TABLE "
                       "context_observations;"));
  EXPECT_EQ(read(seen.record(), kSession, summary, at(22)), ReadBack::StoreError);
}


// The checks one by one: the grant at its expiry, the run's count and
// bytes at their limits, a grant revised between the check and the
// admission, another session, and the screen reading that always refuses.
TEST_F(CaptureTest, GrantChecksAtTheirLimits) {
  // The end of a grant is exclusive: at at(600) it is refused, at at(599) it still passes.
  const cx::ContextGrant at_expiry = issue(1, kSession);
  EXPECT_EQ(check_context_grant(store_, request(at_expiry), at(600)).error(),
            RefusalReason::Denied);
  EXPECT_TRUE(check_context_grant(store_, request(at_expiry), at(599)).has_value());
  CaptureRequest stranger = request(at_expiry);
  stranger.consumer = cx::ContextConsumer{cx::Interactive{id(2, 9)}};
  EXPECT_EQ(check_context_grant(store_, stranger, at(10)).error(), RefusalReason::Denied);

  struct Count {
    std::uint8_t recorded;
    bool passes;
  };
  // Seven recorded observations leave room for an eighth, eight do not. Run, grant and record ids
  // are built from the count, so the two rounds do not meet in the store.
  for (const Count count : {Count{7, true}, Count{8, false}}) {
    const c::Uuid run = id(1, static_cast<std::uint8_t>(20 + count.recorded));
    const cx::ContextConsumer step{cx::WorkflowStep{run, 0}};
    const cx::ContextGrant grant = issue(static_cast<std::uint8_t>(20 + count.recorded), step);
    for (std::uint8_t n = 0; n < count.recorded; ++n) {
      cx::ObservationRecord record{id(9, static_cast<std::uint8_t>(count.recorded * 10 + n)),
                                   grant.grant_id(), 1, window(), at(1), at(61),
                                   cx::ObservationPayload{"x"}.digest(), false, std::nullopt,
                                   std::nullopt, cx::ReadingMethod::WindowText};
      ASSERT_TRUE(store_.insert_observation_record_for_run(record, run, 1, at(1)));
    }
    const auto checked = check_context_grant(store_, request(grant), at(10));
    EXPECT_EQ(checked.has_value(), count.passes) << int(count.recorded);
    if (checked) {
      EXPECT_TRUE(checked->workflow);
      EXPECT_EQ(checked->run_id, run);
      // Seven records of one byte each.
      EXPECT_EQ(checked->usage, (store::context::RunUsage{7, 7}));
    } else {
      EXPECT_EQ(checked.error(), RefusalReason::BudgetExhausted);
    }
  }

  // 262000 bytes already read: 144 more fit the run, 145 do not.
  struct Bytes {
    std::uint8_t n;
    std::size_t size;
    std::optional<RefusalReason> refusal;
  };
  for (const Bytes bytes : {Bytes{40, 144, std::nullopt}, Bytes{41, 145,
                                                              RefusalReason::BudgetExhausted}}) {
    const c::Uuid run = id(1, bytes.n);
    const cx::ContextConsumer step{cx::WorkflowStep{run, 2}};
    const cx::ContextGrant grant = issue(bytes.n, step);
    const cx::ObservationRecord big{id(8, bytes.n), grant.grant_id(), 1, window(), at(1), at(61),
                                    cx::ObservationPayload{"y"}.digest(), false, std::nullopt,
                                    std::nullopt, cx::ReadingMethod::WindowText};
    ASSERT_TRUE(store_.insert_observation_record_for_run(big, run, 262000, at(1)));
    const CaptureRequest r = request(grant);
    auto checked = check_context_grant(store_, r, at(10));
    // Both sizes pass this check, since 262000 is still below the limit and the size of the
    // reading is not known yet. The admission decides: 262000 + 144 = 262144 fits exactly, while
    // 145 makes 262145.
    ASSERT_TRUE(checked.has_value());
    const GrantedCapture granted{*checked, 4096, r.consumer, r.purpose, at(10)};
    // Called directly with a made-up reading, so the result depends on the admission alone and no
    // provider takes part.
    const auto seen = admit_observation_grant(
        store_, Captured{window(), std::string(bytes.size, 'z'), false}, granted,
        cx::ReadingMethod::WindowText, clock_);
    EXPECT_EQ(seen.has_value(), !bytes.refusal) << bytes.size;
    if (seen) {
      EXPECT_EQ(store_.run_context_usage(run).value(), (store::context::RunUsage{2, 262144}));
    } else {
      EXPECT_EQ(seen.error(), *bytes.refusal);
    }
  }

  // Revised between the check and the admission.
  const cx::ContextGrant revised = issue(50, kSession);
  auto checked = check_context_grant(store_, request(revised), at(10));
  ASSERT_TRUE(checked.has_value());
  {
    // Changes the row through its own connection, closed at the end of this block, so that the
    // store learns of the new revision just by reading it. The earlier check result still holds
    // the old one.
    sql::Connection db = *sql::Connection::open(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(db.execute_batch("UPDATE context_grants SET revision = 2 WHERE grant_id = '" +
                                 revised.grant_id().to_string() + "'"));
  }
  const GrantedCapture granted{*checked, 4096, kSession, cx::ContextPurpose::ReadSummary, at(10)};
  EXPECT_EQ(admit_observation_grant(store_, Captured{window(), "текст", false}, granted,
                                    cx::ReadingMethod::WindowText, clock_)
                .error(),
            RefusalReason::Revoked);
}

TEST_F(CaptureTest, ScreenReadingAlwaysRefuses) {
  // Like issue(), but for screen readings and with a choice of source, so that a grant on
  // something other than a window can be made.
  const auto screen_grant = [this](std::uint8_t n, cx::ObservationSource source) {
    cx::ContextGrant grant = *cx::ContextGrant::try_new(
        id(3, n), kSession, std::move(source), cx::DataKind::ScreenReading,
        cx::ContextPurpose::ReadSummary, cx::ContextDestination::LocalOnly, 8192, at(0), at(600));
    EXPECT_TRUE(store_.insert_context_grant(grant));
    return grant;
  };
  const cx::ContextGrant screen = screen_grant(1, window());
  const cx::ContextGrant web = screen_grant(
      2, cx::ObservationSource{cx::WebSearch{*c::web_context::WebQuery::new_("погода")}});
  const cx::ContextGrant text = issue(3, kSession);
  struct Case {
    std::string_view name;
    CaptureRequest request;
    std::uint8_t mode;
    RefusalReason expected;
  };
  CaptureRequest stranger = request(screen, 4096);
  stranger.consumer = cx::ContextConsumer{cx::Interactive{id(2, 9)}};
  // Unavailable is the answer when nothing else is wrong, so it marks the requests that got
  // through the checks; modes 1 and 2 do, mode 3 does not. The other rows break one condition each
  // and must get that condition's refusal instead.
  const Case cases[] = {
      {"every check passes", request(screen, 4096), 1, RefusalReason::Unavailable},
      {"mode 2", request(screen, 4096), 2, RefusalReason::Unavailable},
      {"no bytes asked", request(screen, 0), 1, RefusalReason::Denied},
      {"mode 3", request(screen, 4096), 3, RefusalReason::Denied},
      {"visible text grant", request(text, 4096), 1, RefusalReason::Denied},
      {"not a window", request(web, 4096), 1, RefusalReason::StaleTarget},
      {"another session", stranger, 1, RefusalReason::Denied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name(check_screen_reading_grant(store_, c.request, c.mode, clock_)),
              name(c.expected))
        << c.name;
  }
  // The same request answered Unavailable at at(10); once its grant has expired it is Denied, so
  // the expiry is checked before the final refusal.
  now_ = at(600);
  EXPECT_EQ(check_screen_reading_grant(store_, request(screen, 4096), 1, clock_),
            RefusalReason::Denied);
}

}  // namespace capture_test
}  // namespace kova::workflows::capture
