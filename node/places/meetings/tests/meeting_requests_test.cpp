// The meeting requests, the capture archive and the meeting notes on a real
// data folder and store: a meeting prepared and granted consent through the
// requests themselves, its journal written, sealed, recovered and turned
// into one note; the journal lock and the audio lease make the others wait.
#include "kova/place_meetings/meeting_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/node_voice_backends/listening_start.h"
#include "kova/people_storage/people.h"
#include "kova/place_meetings/meeting_capture.h"
#include "kova/place_meetings/meeting_notes.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/host/capture_archive.h"

namespace kova::place_meetings {
namespace meeting_requests_test {

namespace c = kova::contracts;
namespace cm = kova::contracts::communications_meetings;
namespace km = kova::contracts::knowledge_memory;
namespace fs = std::filesystem;
namespace rq = meeting_request;
namespace rp = meeting_reply;
using meeting_requests::HostFailure;
using node_host::CreateTaskRequest;
namespace host_core = node_host::host_core;
namespace host_effects = node_host::host_effects;
namespace knowledge_memory = node_host::knowledge_memory;
namespace projection_limit = node_host::projection_limit;
using voice::host::capture_archive::ArchiveError;
using voice::host::capture_archive::ArchiveFailure;
using voice::host::capture_archive::CaptureArchive;

// The canonical form the dispatchers take, with milliseconds and a closing Z. The same moment
// written without milliseconds, 2026-03-01T09:00:00Z, is refused, so every time made up in these
// tests has to keep this shape.
constexpr std::string_view kSubmitted = "2026-03-01T09:00:00.000Z";
constexpr std::string_view kNotes = "Решили запускать в мае.";

// Builds a fixed, valid identifier: byte 6 carries version 4 and byte 8 the standard variant, so
// uuid(1, 2) reads 01000000-0000-4000-8000-000000000002. The first argument keeps groups of
// identifiers apart, the second numbers them within a group; the same pair gives the same
// identifier again.
c::Uuid uuid(std::uint8_t kind, std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = kind;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return c::Uuid(bytes);
}

// A lease with no lock and no devices behind it. A test sets `held` itself to play a capture that
// has the audio devices, and reads it after a request to see that the request gave the lease back.
class FakeLease final : public node_host::meeting_requests::AudioLeaseGate {
 public:
  bool try_acquire() override {
    if (held) return false;
    held = true;
    return true;
  }
  void release() override { held = false; }
  bool held = false;
};

// Each test gets its own fixture, and so its own folder, store and counters; identifiers may
// repeat from test to test. The order of the members matters: the environment and the store are
// made from the folder, and the services from the store and the lease. They are destroyed in
// reverse, so the store goes before its folder.
class Meetings : public ::testing::Test {
 protected:
  Meetings() {
    (void)host_core::services();  // every domain registered
    // Every transcript is kept before the answer is given, so the size of `heard_` counts the
    // calls to the model. The tests use it to show that a refused title or a repeated call did not
    // get as far as the model.
    services_.notes =
        [this](std::string_view transcript) -> std::expected<std::string, brain::NodeFailure> {
      heard_.emplace_back(transcript);
      return std::string(kNotes);
    };
  }

  // The reply is a variant, and the callers take the alternative they expect with std::get. A
  // reply of another kind throws there and fails the test. A refusal is not another kind: it sits
  // as an error inside the expected alternative.
  MeetingReply ask(MeetingRequest request) { return handle_meeting_request(services_, request); }
  // The operation's status after the request; confirmed when it waits.
  c::OperationStatusProjection run(MeetingRequest request) {
    return settle(std::get<rp::Operation>(ask(std::move(request)).v).status);
  }
  // A saved person, made as the people's own screens make one.
  c::OperationStatusProjection saved_person(std::string_view name, const c::Uuid& intent,
                                            std::string_view submitted = kSubmitted) {
    return settle(person_record(submitted, name, intent));
  }
  // Leaves the reply unsettled, so that a test can read the refusal itself. A name that
  // DisplayName does not take gives the same Refused as a refusal by the dispatcher. The
  // identifier goes in twice, inside the intent and beside it, and the two have to agree; the
  // person can later be found under derived_id(intent, "person").
  std::expected<c::OperationStatusProjection, HostFailure> person_record(std::string_view submitted,
                                                                         std::string_view name,
                                                                         const c::Uuid& intent) {
    auto display_name = cm::DisplayName::try_new(std::string(name));
    if (!display_name) return std::unexpected(HostFailure::Refused);
    const cm::Intent person{cm::CreatePersonRecordIntent{.intent_id = intent,
                                                         .display_name = *std::move(display_name)}};
    return communications_meetings::dispatch_meeting_intent(
        services_, intent, submitted, person, 2, host_effects::derived_id(intent, "person"));
  }
  // Brings an operation to its end. A reply that awaits confirmation is confirmed with the
  // identifiers it carries itself, and the answer to that takes its place; any other reply passes
  // through unchanged. The checks are EXPECT because the fatal ASSERT forms work only in functions
  // that return void.
  c::OperationStatusProjection settle(
      std::expected<c::OperationStatusProjection, HostFailure> reply) {
    EXPECT_TRUE(reply.has_value());
    // The order of the three tests guards the reads: first that there is a status, then that it
    // has a confirmation at all, then whether that confirmation is still waiting.
    if (reply && reply->confirmation() &&
        reply->confirmation()->status == c::ConfirmationStatus::Awaiting) {
      const c::ConfirmationIntent confirm{c::ConfirmIntent{
          reply->confirmation()->descriptor.confirmation_id, reply->operation_id()}};
      reply = std::get<rp::Operation>(ask({rq::Decide{confirm}}).v).status;
    }
    EXPECT_TRUE(reply.has_value() && !reply->is_pending());
    return *reply;
  }
  // False both for an operation that is still pending, where get_if gives null, and for one that
  // ended with any other outcome.
  static bool succeeded(const c::OperationStatusProjection& status) {
    const auto* ended = std::get_if<c::TerminalOperation>(&status.v);
    return ended != nullptr && ended->receipt.outcome == c::ReceiptOutcome::Succeeded;
  }
  // Two people, and `session` of both with every consent granted.
  c::Uuid meeting(std::uint8_t session) {
    // The two people are made on the first call and shared by every later meeting of the same
    // test. Their intents are uuid(1, 1) and uuid(1, 2), which is why a test can repeat the first
    // one and get the same person.
    if (people_.empty()) {
      for (std::uint8_t n = 1; n <= 2; ++n) {
        const c::Uuid intent = uuid(1, n);
        EXPECT_TRUE(succeeded(saved_person("Участник", intent)));
        people_.push_back(host_effects::derived_id(intent, "person"));
      }
    }
    // The number alone decides which meeting this is: meeting(1) and meeting(2) differ in the
    // intent and so in every identifier derived from it. A test that needs another meeting has to
    // pass a new number.
    const c::Uuid intent = uuid(2, session);
    EXPECT_TRUE(succeeded(run({rq::PrepareSession{
        std::string(kSubmitted), "Планёрка", people_, "2026-03-02T09:00:00.000Z",
        "2026-03-02T10:00:00.000Z", intent, std::nullopt}})));
    // The reply is not searched for the session's identifier; it is derived from the intent again.
    // The tag has to be the one the request itself uses, or the consents below would name a
    // session that does not exist.
    const c::Uuid id = host_effects::derived_id(intent, "meeting-session");
    for (const c::Uuid& person : people_) {
      // Three scopes for each of two people make six consents for one meeting, the number the
      // first test counts in the session's detail.
      for (const auto scope :
           {cm::MeetingConsentScope::AudioCapture, cm::MeetingConsentScope::Transcription,
            cm::MeetingConsentScope::AutomatedNotes}) {
        // Each attestation needs an intent of its own, or it would be taken as a repeat. The
        // counter runs on over the meetings: the first uses 1 to 6, the second 7 to 12, the third
        // 13 to 18. The revocations in the tests take 99 and 200 to stay clear of it.
        EXPECT_TRUE(succeeded(
            run({rq::AttestConsent{std::string(kSubmitted), uuid(3, ++attestations_), id, person,
                                   scope, cm::MeetingConsentDecision::Granted, 1}})));
      }
    }
    return id;
  }
  // A sealed journal of `lines` for `session`.
  void recorded(const c::Uuid& session, std::vector<std::string> lines) {
    // Goes through the archive itself, so `session` has to come from meeting(), with its consents
    // granted. An ASSERT that fails here leaves this helper but not the calling test, which goes
    // on with its failure already recorded.
    auto archive = CaptureArchive::start(store_, session);
    ASSERT_TRUE(archive.has_value());
    for (const std::string& line : lines) ASSERT_TRUE(archive->append(store_, line));
    ASSERT_TRUE(std::move(*archive).seal());
  }
  // The files of a session share its identifier as their name. `.jsonl` holds the lines, and a
  // mark beside it tells the state: `.open` from the start until the seal, `.sealed` after it.
  fs::path journal(const c::Uuid& session, std::string_view ext) const {
    return dir_.path() / "meeting-transcripts" / (session.to_string() + std::string(ext));
  }
  std::optional<km::NoteProjection> note_of(const c::Uuid& intent) {
    // Two layers: the outer one is the reading of the store, expected to succeed; the inner one is
    // empty when no note has the identifier derived from this intent.
    return *store_.knowledge_note(host_effects::derived_id(intent, "knowledge-note"));
  }
  // Calls the archive directly and not through a request, so that the tests see the finer
  // NodeFailure in place of the HostFailure a request answers with.
  std::expected<knowledge_memory::KnowledgeReply, brain::NodeFailure> finish(
      const c::Uuid& session, std::string_view title = "Планёрка") {
    return capture_archive::finish_notes(store_, services_.notes, session, title);
  }

  testkit::TempDir dir_;
  // The journal requests, the archive and the notes find the journals in
  // the data folder.
  testkit::ScopedEnv data_{"KOVA_DESKTOP_DATA_DIR", dir_.path().string()};
  store::SqliteStore store_ = *store::testing::open_new_store(dir_.file("kova.sqlite3"));
  FakeLease lease_;
  // The services keep the address of `lease_`, so a test that sets or reads the lease works on the
  // one the requests use. The notes model is empty here and filled in by the constructor.
  MeetingServices services_{store_, &lease_, {}};
  std::vector<std::string> heard_;
  std::vector<c::Uuid> people_;
  std::uint8_t attestations_ = 0;
};

TEST_F(Meetings, AMeetingIsPreparedAndGrantedConsentThroughTheRequests) {
  const c::Uuid session = meeting(1);
  // One intent twice names the same person and the same operation.
  const auto again = saved_person("Участник", uuid(1, 1));
  // The operation's identifier comes from the intent alone. The repeat therefore lands on the
  // operation meeting() made for the first person, and no second one appears.
  EXPECT_EQ(again.operation_id(), host_effects::derived_id(uuid(1, 1), "operation"));

  const auto sessions = std::get<rp::Sessions>(ask({rq::ListSessions{}}).v).sessions;
  ASSERT_EQ(sessions->size(), 1u);
  const auto detail = std::get<rp::SessionDetail>(ask({rq::OpenSession{session}}).v).detail;
  ASSERT_TRUE(detail.has_value());
  ASSERT_EQ(detail->participants.size(), 2u);
  EXPECT_EQ(detail->participants[0].person_id, c::PersonId(people_[0]));
  EXPECT_EQ(detail->consents.size(), 6u);
  // Asked of the store directly, so that the consent is known to be saved and not merely shown in
  // the reply.
  EXPECT_TRUE(*store_.session_has_granted_consent(c::MeetingSessionId(session)));
  // A session no one prepared still gets a reply of the right kind, with the failure inside it.
  EXPECT_EQ(std::get<rp::SessionDetail>(ask({rq::OpenSession{uuid(9, 9)}}).v).detail.error(),
            HostFailure::Unavailable);

  const struct {
    const char* name;
    MeetingRequest request;
    HostFailure failure;
  } refused[] = {
      {"a scheduled end that is not canonical",
       {rq::PrepareSession{std::string(kSubmitted), "Планёрка", people_, "2026-03-02T09:00:00.000Z",
                           "2026-03-02 10:00", uuid(2, 9), std::nullopt}},
       HostFailure::Refused},
  };
  for (const auto& k : refused) {
    EXPECT_EQ(std::get<rp::Operation>(ask(k.request).v).status.error(), k.failure) << k.name;
  }
  // The time lacks its milliseconds. The person's name is a good one, so the refusal can come from
  // the time alone.
  EXPECT_EQ(person_record("2026-03-01T09:00:00Z", "Вера", uuid(1, 9)).error(), HostFailure::Refused)
      << "a submission time that is not canonical";
  // Still the one meeting from the start of the test: the refused preparation left nothing behind.
  EXPECT_EQ(std::get<rp::Sessions>(ask({rq::ListSessions{}}).v).sessions->size(), 1u);
  // The two counts just outside the allowed one to ten. The drafts are empty ones, but a bad draft
  // would only fail in its own place, as the follow-up tests show; a refusal of the whole list
  // comes from the count.
  for (const std::size_t drafts : {0u, 11u}) {
    EXPECT_EQ(
        std::get<rp::TaskOutcomes>(ask({rq::CreateTasks{std::vector<CreateTaskRequest>(drafts)}}).v)
            .outcomes.error(),
        HostFailure::Refused)
        << drafts;
  }
}

// «Добавить участника» names saved people as a person names them: in any
// letter case, «е» for «ё», by some of their words or the words' starts;
// it never makes another.
TEST_F(Meetings, AnAddedParticipantIsTheSavedPersonOfThatName) {
  // The names are chosen to collide: two people called «Борис», two names that differ in the case
  // of one letter, two people with one surname, and «Пётр», which without its «ё» also begins
  // «Петрова».
  ASSERT_TRUE(succeeded(saved_person("Анна Петрова", uuid(1, 1))));
  ASSERT_TRUE(succeeded(saved_person("Борис", uuid(1, 2))));
  ASSERT_TRUE(succeeded(saved_person("Борис", uuid(1, 3))));
  ASSERT_TRUE(succeeded(saved_person("Ёжик", uuid(1, 4))));
  ASSERT_TRUE(succeeded(saved_person("ёжик", uuid(1, 5))));
  ASSERT_TRUE(succeeded(saved_person("Пётр Семёнов", uuid(1, 6))));
  ASSERT_TRUE(succeeded(saved_person("Иван Семёнов", uuid(1, 7))));
  const c::PersonId anna(host_effects::derived_id(uuid(1, 1), "person"));
  const c::PersonId boris_1(host_effects::derived_id(uuid(1, 2), "person"));
  const c::PersonId boris_2(host_effects::derived_id(uuid(1, 3), "person"));
  const c::PersonId hedgehog(host_effects::derived_id(uuid(1, 5), "person"));
  const c::PersonId hedgehog_capital(host_effects::derived_id(uuid(1, 4), "person"));
  const c::PersonId petr(host_effects::derived_id(uuid(1, 6), "person"));
  const c::PersonId ivan(host_effects::derived_id(uuid(1, 7), "person"));
  struct Case {
    const char* name;
    std::string typed;
    std::vector<c::PersonId> people;
  };
  // An exact spelling wins over looser matches: «ёжик» finds that one person although «Ёжик»
  // differs in case alone, while «ЁЖИК» is no one's exact name and finds both. Otherwise each
  // typed word has to begin some word of the name: «сем п» fits «Пётр Семёнов» but not «Иван
  // Семёнов», and «ов» stands inside names without beginning a word.
  const Case cases[] = {
      {"a saved name", "Анна Петрова", {anna}},
      {"a saved name with spaces around it", "  Анна Петрова ", {anna}},
      {"a name no one has", "Вера", {}},
      {"a name in another case", "анна петрова", {anna}},
      {"a name in capitals", "АННА ПЕТРОВА", {anna}},
      {"a name two people have", "Борис", {boris_1, boris_2}},
      {"a name two people have, in another case", "борис", {boris_1, boris_2}},
      {"one exact name beside another case of it", "ёжик", {hedgehog}},
      {"two names that differ in case alone", "ЁЖИК", {hedgehog_capital, hedgehog}},
      {"a surname in lower case with «е»", "семенов пётр", {petr}},
      {"a full name in lower case with «е»", "петр семенов", {petr}},
      {"a surname two people have", "семенов", {petr, ivan}},
      {"a first name, which also begins a surname", "петр", {petr, anna}},
      {"the starts of a name's words", "сем п", {petr}},
      {"a surname alone", "петрова", {anna}},
      {"a word no name begins with", "ов", {}},
  };
  for (const Case& k : cases) {
    // One intent serves all the cases, since the request looks people up and saves none. An
    // unknown name is a success with an empty list, not a failure.
    const auto found =
        std::get<rp::Participant>(
            ask({rq::AddParticipant{std::string(kSubmitted), k.typed, uuid(4, 1)}}).v)
            .people;
    ASSERT_TRUE(found.has_value()) << k.name;
    std::vector<c::PersonId> ids;
    for (const auto& person : *found) ids.push_back(person.person_id);
    // Both lists are sorted because the test fixes who is found and says nothing of the order they
    // come in.
    std::ranges::sort(ids);
    std::vector<c::PersonId> expected = k.people;
    std::ranges::sort(expected);
    EXPECT_EQ(ids, expected) << k.name;
  }
  // Read from the people's own table after all the cases: the name was typed in several ways, and
  // still one person bears it.
  const auto people =
      store_.with_connection([](sql::Connection& db) { return people_storage::read::list(db); });
  ASSERT_TRUE(people.has_value());
  EXPECT_EQ(std::ranges::count_if(
                *people, [](const auto& p) { return p.display_name.str() == "Анна Петрова"; }),
            1);
}

// A dispatch whose intent the journal then does not hold under the asked
// identifier is refused, as an operation the engine does not know.
// The saved drafts the meeting screens list are the newest 20.
TEST_F(Meetings, TheSavedDraftsListedAreTheNewestTwenty) {
  // Before any draft is saved the list is empty, which is a success and not a failure.
  auto listed = communications_meetings::list_saved_drafts(services_);
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());

  const c::Uuid person = uuid(1, 1);
  ASSERT_TRUE(succeeded(saved_person("Анна", person)));
  const auto recipients =
      cm::PersonIdList::try_new({c::PersonId{host_effects::derived_id(person, "person")}});
  ASSERT_TRUE(recipients.has_value());
  // One draft more than the list shows, so that the limit has something to cut off.
  for (std::uint8_t n = 1; n <= 21; ++n) {
    const c::Uuid intent = uuid(4, n);
    // A second apart, so that the newest comes first.
    const std::string submitted =
        "2026-03-01T09:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".000Z";
    const cm::Intent draft{cm::CreateCommunicationDraftIntent{
        .intent_id = intent,
        .channel = cm::CommunicationChannel::Email,
        .recipient_person_ids = *recipients,
        .subject = *cm::DraftSubject::try_new("Письмо " + std::to_string(n)),
        .body = *cm::DraftBody::try_new("Текст")}};
    ASSERT_TRUE(succeeded(settle(communications_meetings::dispatch_meeting_intent(
        services_, intent, submitted, draft, 3,
        host_effects::derived_id(intent, "communication-draft")))))
        << int{n};
  }
  listed = communications_meetings::list_saved_drafts(services_);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), communications_meetings::kSavedDraftsListed);
  // Newest first, 21 drafts run from «Письмо 21» down to «Письмо 1». Twenty places end at «Письмо
  // 2», and the oldest drops out.
  EXPECT_EQ(listed->front().subject, "Письмо 21");
  EXPECT_EQ(listed->back().subject, "Письмо 2");
  // The draft was saved with the person's identifier; the listing turns it into the name to show.
  EXPECT_EQ(listed->front().recipient_names, std::vector<std::string>{"Анна"});
}

TEST_F(Meetings, AnIntentTheJournalDoesNotHoldIsRefused) {
  const c::Uuid asked = uuid(6, 1);
  const c::Uuid dispatched = uuid(6, 2);
  const cm::Intent intent{cm::CreatePersonRecordIntent{
      .intent_id = dispatched, .display_name = *cm::DisplayName::try_new("Вера")}};
  // The intent carries uuid(6, 2) while the call asks about uuid(6, 1). The lookup under the asked
  // identifier finds nothing, and that is answered as a refusal. Both the time and the name are
  // good, so the mismatch is the one thing wrong.
  const auto reply = communications_meetings::dispatch_meeting_intent(
      services_, asked, kSubmitted, intent, 2, host_effects::derived_id(asked, "person"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), HostFailure::Refused);
}

TEST_F(Meetings, TheArchiveRecordsOnlyWithConsentAndSealsUnderTheLock) {
  const c::Uuid unknown = uuid(9, 1);
  // A session unknown to the store has no consent either. The refusal comes before any file is
  // made, as the next check shows.
  EXPECT_EQ(CaptureArchive::start(store_, unknown).error(), ArchiveError::Refused);
  EXPECT_FALSE(fs::exists(journal(unknown, ".open")));

  const c::Uuid session = meeting(1);
  auto archive = CaptureArchive::start(store_, session);
  ASSERT_TRUE(archive.has_value());
  // The consent is in order here; what stands in the way is the journal the first archive has
  // open. Hence Unavailable and not Refused.
  EXPECT_EQ(CaptureArchive::start(store_, session).error(), ArchiveError::Unavailable);
  // The quotes and the line break belong to one heard text, so they have to end up in one journal
  // line; the count below is 1 and not 2.
  ASSERT_TRUE(archive->append(store_, "Первое \"слово\"\nи второе"));
  // A text of 256 KiB is turned down as a whole. The count stays at 1, so nothing of it was taken
  // as a line, and the archive remains usable for the seal tried later.
  EXPECT_EQ(archive->append(store_, std::string(262144, 'a')).error(), ArchiveError::Unavailable);
  EXPECT_EQ(archive->lines(), 1u);
  {
    // The lock is held here while the attempts come from another thread, so that they meet it as
    // held by someone else. Each has to answer Busy at once: a call that waited would hang the
    // test, because the lock is let go only after the join.
    const std::unique_lock held(voice::host::meeting_journal::mutation::MUTATION());
    std::thread other([&] {
      // Preparing a second meeting under the lock works: the meeting and consent requests do not
      // need it, only the journals do.
      EXPECT_EQ(CaptureArchive::start(store_, meeting(2)).error(), ArchiveError::Busy);
      EXPECT_EQ(std::move(*archive).seal().error(), ArchiveError::Busy);
      EXPECT_EQ(finish(session).error(),
                brain::NodeFailure::desktop(brain::DesktopError::OperationInProgress));
    });
    // Joined inside the block, so the lock is held for the whole of the other thread's work.
    other.join();
  }
  // The journal stays unsealed for recovery.
  EXPECT_TRUE(fs::exists(journal(session, ".open")));
  EXPECT_FALSE(fs::exists(journal(session, ".sealed")));

  // Consent withdrawn: nothing more is written.
  const c::Uuid second = meeting(3);
  auto later = CaptureArchive::start(store_, second);
  ASSERT_TRUE(later.has_value());
  // One scope of one person is enough: the other five consents of this meeting still stand, and
  // the append below is refused all the same.
  EXPECT_TRUE(succeeded(run({rq::AttestConsent{std::string(kSubmitted), uuid(3, 200), second,
                                               people_[1], cm::MeetingConsentScope::Transcription,
                                               cm::MeetingConsentDecision::Revoked, 2}})));
  // The append takes the store because it looks at the consent again for every line; the consent
  // the archive was started with does not carry over. The journal therefore stays at zero bytes.
  EXPECT_EQ(later->append(store_, "Тайна").error(), ArchiveError::Refused);
  EXPECT_EQ(fs::file_size(journal(second, ".jsonl")), 0u);
}

TEST_F(Meetings, TheArchivePassesOnAFailedNoteLookup) {
  const c::Uuid session = meeting(1);
  recorded(session, {"Запускаем в мае."});
  ASSERT_TRUE(finish(session).has_value());
  // The stored notes operation no longer reads back.
  store_.with_connection([](sql::Connection& db) {
    // An extra character after the stored JSON spoils the plan of every operation, the notes
    // operation among them. The row is still there, but reading it fails the integrity check.
    auto broken = db.prepare("UPDATE operation_journal SET plan_json = plan_json || 'x'");
    ASSERT_TRUE(broken.has_value());
    ASSERT_TRUE(broken->execute().has_value());
  });
  const auto started = CaptureArchive::start(store_, session);
  ASSERT_FALSE(started.has_value());
  // The start looks whether notes were already begun for the session. A lookup that fails must not
  // pass for "no notes yet", or a finished meeting could be recorded again; the failure carries
  // the journal's own reason along.
  EXPECT_EQ(started.error(),
            (ArchiveFailure{ArchiveError::Unavailable, engine::JournalFailure::Integrity}));
  EXPECT_FALSE(fs::exists(journal(session, ".open")));
}

TEST_F(Meetings, NotesAreCreatedOnceUnderTheDerivedIntent) {
  const c::Uuid session = meeting(1);
  recorded(session, {"Запускаем в мае.", "Анна готовит план."});
  EXPECT_EQ(finish(session, "   ").error(),
            brain::NodeFailure::desktop(brain::DesktopError::InvalidInput));
  // The note's title puts the nine characters of «Встреча: » in front, so 292 letters would come
  // to 301 in all. This is refused, like the blank title above, before the model is asked.
  EXPECT_EQ(finish(session, std::string(292, 'a')).error(),
            brain::NodeFailure::desktop(brain::DesktopError::InvalidInput));
  EXPECT_TRUE(heard_.empty());

  const c::Uuid intent = voice::host::capture_archive::notes_id(session);
  // The value is the lookup, which succeeds; the empty optional inside it says that no note was
  // begun under this intent.
  EXPECT_EQ(projection_limit::existing_note_result(store_, intent).value(), std::nullopt);
  // The spaces around the title are there to be trimmed: the note is called «Встреча: Планёрка».
  const auto first =
      std::get<rp::Operation>(ask({rq::FinishNotes{session, "  Планёрка "}}).v).status;
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->operation_id(), host_effects::derived_id(intent, "operation"));
  // The model is asked once, with the journal's lines joined by line breaks and none after the
  // last. The hash in the note is taken over this same text.
  ASSERT_EQ(heard_, (std::vector<std::string>{"Запускаем в мае.\nАнна готовит план."}));
  const auto note = note_of(intent);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->title.str(), "Встреча: Планёрка");
  // The body is built from the model's answer, the session and the SHA-256 of the transcript in
  // hex. The note can be tied to what was said without holding it; the first argument is false
  // because the journal was sealed normally.
  EXPECT_EQ(note->body.str(),
            capture_archive::meeting_notes_text(
                false, kNotes, session,
                base::hex_encode(base::sha256("Запускаем в мае.\nАнна готовит план."))));
  EXPECT_EQ(note->body.str().find("Запускаем"), std::string::npos) << "no transcript in the note";
  // Once the note exists the journal is removed, the lines as well as the seal. Where the note
  // fails the later tests find the seal still in place.
  EXPECT_FALSE(fs::exists(journal(session, ".jsonl")));
  EXPECT_FALSE(fs::exists(journal(session, ".sealed")));

  // Again: the same note, the model not asked, and the session is not
  // recorded again.
  const auto earlier = projection_limit::existing_note_result(store_, intent).value();
  ASSERT_TRUE(earlier.has_value());
  // The journal is gone by now, so this call can succeed only because the existing note is looked
  // up before the journal is needed.
  const auto second = finish(session);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *earlier);
  EXPECT_TRUE(second->replayed);
  EXPECT_EQ(heard_.size(), 1u);
  // The consent is still granted; the start is refused because notes were already made for this
  // session.
  EXPECT_EQ(CaptureArchive::start(store_, session).error(), ArchiveError::Refused);

  EXPECT_EQ(
      std::get<rp::Operation>(ask({rq::FinishNotes{uuid(9, 9), "Планёрка"}}).v).status.error(),
      HostFailure::Unavailable);
}

// The notes intent of `session` and its three retries, in order.
std::array<c::Uuid, 4> note_intents(const c::Uuid& session) {
  // The index is the number of the retry, with the first attempt at 0. occupy() below blocks the
  // first `taken` of these, so after three blocked attempts the note is expected at index 3.
  return {voice::host::capture_archive::notes_id(session),
          voice::host::capture_archive::retry_id(session, 1),
          voice::host::capture_archive::retry_id(session, 2),
          voice::host::capture_archive::retry_id(session, 3)};
}

TEST_F(Meetings, AFailedNoteMovesToTheNextOfThreeRetries) {
  // Notes that already hold the identifiers the first `taken` attempts
  // would create: those creations fail.
  std::uint8_t occupied = 0;
  // Each blocking note is made under an intent of its own, but with the note identifier that the
  // attempt would derive from its intent. The attempt then runs into a taken identifier. The
  // counter goes on between calls, 1 to 3 for the first session and 4 to 7 for the second, so that
  // no blocking note is mistaken for a repeat.
  const auto occupy = [&](const c::Uuid& session, std::size_t taken) {
    const auto intents = note_intents(session);
    for (std::size_t n = 0; n < taken; ++n) {
      const km::Intent taking{km::CreateNoteIntent{uuid(5, ++occupied),
                                                   *km::NoteTitle::try_new("Занято"),
                                                   *km::MemoryText::try_new("Занято")}};
      ASSERT_TRUE(knowledge_memory::dispatch(
          store_, taking, *c::parse_canonical_submitted_at(kSubmitted),
          types::OperationOrigin::manual(),
          knowledge_memory::knowledge_context(
              taking, host_effects::derived_id(intents[n], "knowledge-note"))));
    }
  };
  const c::Uuid session = meeting(1);
  recorded(session, {"Запускаем в мае."});
  occupy(session, 3);
  // One call makes one attempt. The three calls use up the first intent and retries 1 and 2, each
  // failing on a taken identifier, and the fourth call reaches retry 3, which is free.
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(finish(session).error(),
              brain::NodeFailure::desktop(brain::DesktopError::OperationFailed))
        << n;
    EXPECT_TRUE(fs::exists(journal(session, ".sealed"))) << "the journal stays";
  }
  ASSERT_TRUE(finish(session).has_value());
  EXPECT_EQ(note_of(note_intents(session)[3])->title.str(), "Встреча: Планёрка");
  // Four calls, four questions to the model: its answer is not kept from a failed attempt to the
  // next.
  EXPECT_EQ(heard_.size(), 4u);

  // With all three retries failed the call is refused.
  const c::Uuid other = meeting(2);
  recorded(other, {"Второе совещание."});
  occupy(other, 4);
  // The first attempt and all three retries fail. The fifth call has no intent left to try, so it
  // is told InvalidInput and not OperationFailed, and the journal is still kept.
  for (int n = 0; n < 4; ++n) ASSERT_FALSE(finish(other).has_value());
  EXPECT_EQ(finish(other).error(), brain::NodeFailure::desktop(brain::DesktopError::InvalidInput));
  EXPECT_TRUE(fs::exists(journal(other, ".sealed")));
}

// Another call's note, made and failed under the chosen intent while the
// model runs, answers the call as it stands; the journal stays.
TEST_F(Meetings, ANoteFailedMeanwhileUnderTheChosenIntentAnswersTheCall) {
  const c::Uuid session = meeting(1);
  recorded(session, {"Запускаем в мае."});
  const c::Uuid intent = voice::host::capture_archive::notes_id(session);
  // The model runs after the intent is chosen and before the note is created, which makes it the
  // place to act as another call. It takes the note's identifier first, then tries to create the
  // note under the chosen intent; that fails and leaves a failed operation there.
  const capture_archive::NotesModel racing =
      [&](std::string_view) -> std::expected<std::string, brain::NodeFailure> {
    const km::Intent taking{km::CreateNoteIntent{uuid(5, 1), *km::NoteTitle::try_new("Занято"),
                                                 *km::MemoryText::try_new("Занято")}};
    EXPECT_TRUE(knowledge_memory::dispatch(
        store_, taking, *c::parse_canonical_submitted_at(kSubmitted),
        types::OperationOrigin::manual(),
        knowledge_memory::knowledge_context(taking,
                                            host_effects::derived_id(intent, "knowledge-note"))));
    EXPECT_FALSE(projection_limit::create_note_internal(
        store_, intent, *km::NoteTitle::try_new("Встреча: Планёрка"),
        *km::MemoryText::try_new("Итоги")));
    return std::string(kNotes);
  };
  const auto answer = capture_archive::finish_notes(store_, racing, session, "Планёрка");
  // The call finds the operation already ended under its intent and passes it on. The failure is
  // the outcome inside a successful reply, equal to what the store gives for the intent.
  ASSERT_TRUE(answer.has_value()) << "not an error";
  EXPECT_EQ(answer->outcome, c::ReceiptOutcome::Failed);
  const auto held = projection_limit::existing_note_result(store_, intent).value();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(*answer, *held);
  EXPECT_TRUE(fs::exists(journal(session, ".sealed")));
}

TEST_F(Meetings, AnInterruptedJournalIsManagedOnlyWithoutACaptureAndNotedAsPartial) {
  const c::Uuid session = meeting(1);
  {
    // The inner block lets the archive go without a seal, as a capture that was cut short would.
    // The lines already written stay on disk under the `.open` mark.
    auto archive = CaptureArchive::start(store_, session);
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->append(store_, "Успели сказать."));
    // The capture ends without a seal.
  }
  const auto listed = std::get<rp::Journals>(ask({rq::ListJournals{}}).v).journals;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().state, voice::host::meeting_journal::JournalState::Interrupted);

  // A capture holds the audio devices: the journal is left alone.
  lease_.held = true;
  // The lease is looked at before the journal is touched: while a capture has the devices, an open
  // journal may be its own and not an interrupted one.
  EXPECT_EQ(
      std::get<rp::Journals>(ask({rq::ManageJournal{false, true, session}}).v).journals.error(),
      HostFailure::Busy);
  EXPECT_TRUE(fs::exists(journal(session, ".open")));
  lease_.held = false;
  // The second field is the user's confirmation. Without it the recovery is refused, even with the
  // lease free.
  EXPECT_EQ(
      std::get<rp::Journals>(ask({rq::ManageJournal{false, false, session}}).v).journals.error(),
      HostFailure::Refused);
  // The reply is the list of journals after the change, so the recovered one already shows as
  // sealed.
  const auto recovered =
      std::get<rp::Journals>(ask({rq::ManageJournal{false, true, session}}).v).journals;
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(recovered->front(),
            (voice::host::meeting_journal::JournalEntry{
                session.to_string(), voice::host::meeting_journal::JournalState::Sealed, true}));
  EXPECT_FALSE(lease_.held) << "the lease is given back";

  ASSERT_TRUE(finish(session).has_value());
  const auto note = note_of(voice::host::capture_archive::notes_id(session));
  ASSERT_TRUE(note.has_value());
  // The journal remembers that it was recovered and not sealed by its own capture. The note made
  // from it opens with the warning, on a line of its own before the text.
  EXPECT_TRUE(note->body.str().starts_with(std::string(capture_archive::kPartialWarning) + "\n"));
}

// Without a data folder the journal requests, the archive's start and the
// notes still check, in their order, what comes before the folder: the
// request, the journal lock, and for a start the consent and the notes
// already begun; the notes look for the folder first.
TEST_F(Meetings, RequestsWithoutADataFolderKeepTheOrderOfTheirChecks) {
  // Stands over the fixture's own value until the test ends. The folder is named but not made, and
  // the store lies elsewhere, so meetings can still be prepared and granted consent below.
  const testkit::ScopedEnv gone("KOVA_DESKTOP_DATA_DIR", (dir_.path() / "gone").string());
  MeetingServices services{store_, &lease_, {}};
  // The class of a failure (0 refused, 1 busy, 2 unavailable); none for a
  // success.
  using Asked = std::function<std::optional<HostFailure>()>;
  // Turns a request into a call made later, while the lock may be held, and brings its two
  // possible kinds of reply down to one optional failure. The request is copied into the call
  // because the table outlives the expression that made it.
  const auto request = [&](MeetingRequest r) -> Asked {
    return [&services, r]() -> std::optional<HostFailure> {
      const MeetingReply reply = handle_meeting_request(services, r);
      if (const auto* journals = std::get_if<rp::Journals>(&reply.v)) {
        if (journals->journals) return std::nullopt;
        return journals->journals.error();
      }
      const auto& status = std::get<rp::Operation>(reply.v).status;
      if (status) return std::nullopt;
      return status.error();
    };
  };
  const auto start = [&](c::Uuid session) -> Asked {
    return [this, session]() -> std::optional<HostFailure> {
      const auto started = CaptureArchive::start(store_, session);
      if (started) return std::nullopt;
      // The cast relies on the archive's kinds and HostFailure being numbered alike, 0, 1 and 2 as
      // above. Reordering either enumeration would change what the table compares.
      return static_cast<HostFailure>(started.error().kind);
    };
  };
  const auto notes = [&](c::Uuid session, std::string title) -> Asked {
    return [this, session, title]() -> std::optional<HostFailure> {
      const auto done = capture_archive::finish_notes(store_, services_.notes, session, title);
      if (done) return std::nullopt;
      return static_cast<HostFailure>(done.error().code);
    };
  };
  struct Case {
    const char* name;
    Asked ask;
    bool journals_locked;
    HostFailure expected;
  };
  const c::Uuid session = meeting(1);
  const c::Uuid begun = meeting(2);
  // A note made straight under the session's notes intent stands for notes already begun.
  // Finishing a journal could not bring this about here, since there is no folder to hold one.
  ASSERT_TRUE(projection_limit::create_note_internal(
      store_, voice::host::capture_archive::notes_id(begun),
      *km::NoteTitle::try_new("Встреча: Начатая"), *km::MemoryText::try_new(std::string(kNotes))));
  // Each row has one failure that comes first. The listing answers Busy under the lock and
  // Unavailable without it, so the lock comes before the folder; the discard of no journal is
  // Refused even under the lock, so the request comes before both. The notes answer Unavailable
  // under the lock and with a blank title alike, so for them the folder comes first.
  const Case cases[] = {
      {"a listing while the journals are locked", request({rq::ListJournals{}}), true,
       HostFailure::Busy},
      {"a listing", request({rq::ListJournals{}}), false, HostFailure::Unavailable},
      {"an unconfirmed recovery", request({rq::ManageJournal{false, false, session}}), false,
       HostFailure::Refused},
      {"a discard of no journal", request({rq::ManageJournal{true, true, c::Uuid{}}}), true,
       HostFailure::Refused},
      {"a recovery while the journals are locked",
       request({rq::ManageJournal{false, true, session}}), true, HostFailure::Busy},
      {"a recovery", request({rq::ManageJournal{false, true, session}}), false,
       HostFailure::Unavailable},
      {"a start while the journals are locked", start(session), true, HostFailure::Busy},
      {"a start without consent", start(uuid(9, 9)), false, HostFailure::Refused},
      {"a start of notes already begun", start(begun), false, HostFailure::Refused},
      {"a start", start(session), false, HostFailure::Unavailable},
      {"notes while the journals are locked", notes(session, "Планёрка"), true,
       HostFailure::Unavailable},
      {"notes of a blank title", notes(session, "   "), false, HostFailure::Unavailable},
      {"the notes request", request({rq::FinishNotes{session, "Планёрка"}}), false,
       HostFailure::Unavailable},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool done = false;
    // The journal lock is held by another thread, as a capture's seal holds it.
    std::thread holder([&] {
      // The thread is started for every case, so that the join below needs no condition; without a
      // lock to hold it ends at once.
      if (!c.journals_locked) return;
      // The journal lock is taken before `held` is announced. The wait further down gives up
      // `mutex` alone, and the journal lock stays with this thread until `done`.
      const std::lock_guard journals(voice::host::meeting_journal::mutation::MUTATION());
      std::unique_lock lock(mutex);
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return done; });
    });
    {
      std::unique_lock lock(mutex);
      // Without this wait the call could run before the holder has the lock and see the journals
      // free. For a case without a lock the condition is true from the start.
      changed.wait(lock, [&] { return held || !c.journals_locked; });
    }
    // The call runs while the holder still waits for `done`, which is set only afterwards. It has
    // to answer without waiting for the journal lock, or neither thread would go on.
    const std::optional<HostFailure> failure = c.ask();
    {
      const std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_EQ(failure, c.expected) << c.name;
    // Checked after every case, for requests that took the lease and failed later as well as for
    // those that failed before taking it.
    EXPECT_FALSE(lease_.held) << c.name << ": the lease is given back";
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "gone")) << "no folder is made in its place";
  EXPECT_FALSE(fs::exists(dir_.path() / "meeting-transcripts"))
      << "the place's own folder is not used";
}

TEST_F(Meetings, ANoteOfOneIntentIsCreatedOnce) {
  const c::Uuid intent = uuid(7, 1);
  const auto first = projection_limit::create_note_internal(
      store_, intent, *km::NoteTitle::try_new("Итоги"), *km::MemoryText::try_new("Текст"));
  ASSERT_TRUE(first.has_value());
  const auto second = projection_limit::create_note_internal(
      store_, intent, *km::NoteTitle::try_new("Итоги"), *km::MemoryText::try_new("Текст"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->operation_id, first->operation_id);
  EXPECT_EQ(second->plan_id, host_effects::derived_id(intent, "plan").to_string());
  EXPECT_TRUE(second->replayed);
  // The repeat carries the notes as they stand, and there is still one, not a second copy of the
  // same text.
  EXPECT_EQ(second->projection.notes().size(), 1u);
  EXPECT_EQ(projection_limit::existing_note_result(store_, intent).value()->projection,
            first->projection);
  EXPECT_EQ(projection_limit::existing_note_result(store_, uuid(7, 2)).value(), std::nullopt);

  // The dispatcher itself: one intent twice, one operation under the
  // derived identifiers.
  const km::Intent update{
      km::UpdateNoteIntent{.intent_id = uuid(7, 3),
                           .note_id = host_effects::derived_id(intent, "knowledge-note"),
                           .expected_version = 1,
                           .title = *km::NoteTitle::try_new("Итоги встречи"),
                           .body = *km::MemoryText::try_new("Текст")}};
  const auto at = *c::parse_canonical_submitted_at(kSubmitted);
  const auto context = knowledge_memory::knowledge_context(update);
  // The planner plans with the caller's context: one of another kind of
  // intent is refused, and nothing is journalled for it.
  const auto other_kind = knowledge_memory::knowledge_context(km::Intent{km::CreateNoteIntent{
      uuid(7, 4), *km::NoteTitle::try_new("Итоги"), *km::MemoryText::try_new("Текст")}});
  // The context was made for a creation while the intent is an update. Both ways into the
  // dispatcher refuse the pair; that nothing was kept shows below, where the first proper dispatch
  // of the same intent is not a replay.
  EXPECT_EQ(
      knowledge_memory::dispatch(store_, update, at, types::OperationOrigin::manual(), other_kind),
      std::unexpected(node_host::DesktopFailure{node_host::DesktopFailureKind::InvalidInput}));
  EXPECT_EQ(
      knowledge_memory::dispatch_status(store_, update, at, types::OperationOrigin::manual(),
                                        other_kind),
      std::unexpected(node_host::DesktopFailure{node_host::DesktopFailureKind::InvalidInput}));
  const auto updated =
      knowledge_memory::dispatch(store_, update, at, types::OperationOrigin::manual(), context);
  // The repeat names version 1 again, after the update has gone through, and still succeeds: it is
  // answered from the operation already journalled and not applied a second time.
  const auto repeated =
      knowledge_memory::dispatch(store_, update, at, types::OperationOrigin::manual(), context);
  ASSERT_TRUE(updated.has_value() && repeated.has_value());
  EXPECT_EQ(repeated->operation_id, updated->operation_id);
  EXPECT_EQ(updated->operation_id, host_effects::derived_id(uuid(7, 3), "operation").to_string());
  EXPECT_FALSE(updated->replayed);
  EXPECT_TRUE(repeated->replayed);
  const auto status = knowledge_memory::dispatch_status(store_, update, at,
                                                        types::OperationOrigin::manual(), context);
  // The outer layer is the reading, the inner one is whether there is a status to show; both have
  // to hold before the identifier is read.
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_EQ((*status)->operation_id().to_string(), updated->operation_id);
  EXPECT_EQ(note_of(intent)->title.str(), "Итоги встречи");
}

}  // namespace meeting_requests_test
}  // namespace kova::place_meetings

namespace kova::place_meetings {
namespace meeting_requests_test {

// The follow-ups of one request, each a task of 2026-03-01.
std::vector<CreateTaskRequest> follow_ups(std::size_t count) {
  // The intents are uuid(7, 1) onwards, the same on every call. Sending the drafts again would
  // repeat the earlier operations, so a test that wants new tasks puts in intents of its own.
  std::vector<CreateTaskRequest> drafts;
  for (std::size_t n = 1; n <= count; ++n) {
    drafts.push_back({.intent_id = uuid(7, static_cast<std::uint8_t>(n)).to_string(),
                      .title = "Задача " + std::to_string(n),
                      .day_id = "2026-03-01",
                      .submitted_at = std::string(kSubmitted),
                      .due_at = std::nullopt,
                      .project_id = std::nullopt,
                      .recurrence = std::nullopt});
  }
  return drafts;
}

// Ten follow-ups make ten tasks, eleven none; a refused one keeps its place
// and the ones after it are still created.
TEST_F(Meetings, FollowUpsMakeOneTaskEachInTheirOrderUpToTen) {
  const auto day = *c::CivilDate::from_ymd(2026, 3, 1);
  // Reads the store anew at each call, so that it can be compared before and after a request.
  const auto tasks_of_day = [&] { return node_host::dispatch_snapshot(store_, day, {})->tasks; };
  // The eleven are refused as a whole: the day stays empty, and the first ten are not made. The
  // next request uses the same first ten intents and succeeds, so the refusal left nothing under
  // them.
  EXPECT_EQ(std::get<rp::TaskOutcomes>(ask({rq::CreateTasks{follow_ups(11)}}).v).outcomes.error(),
            HostFailure::Refused);
  EXPECT_TRUE(tasks_of_day().empty());

  const auto ten = std::get<rp::TaskOutcomes>(ask({rq::CreateTasks{follow_ups(10)}}).v).outcomes;
  ASSERT_TRUE(ten.has_value());
  ASSERT_EQ(ten->size(), 10U);
  for (const auto& outcome : *ten) {
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(succeeded(*outcome));
  }
  EXPECT_EQ(tasks_of_day().size(), 10U);

  std::vector<CreateTaskRequest> three = follow_ups(3);
  // New intents, since uuid(7, 1) to uuid(7, 3) already have their tasks from the ten above.
  for (std::uint8_t n = 0; n < 3; ++n) three[n].intent_id = uuid(8, n).to_string();
  // The leading space is enough to make the title malformed. The middle draft is the bad one, so
  // that there is one before it and one after it to check.
  three[1].title = " не по форме";
  const auto mixed = std::get<rp::TaskOutcomes>(ask({rq::CreateTasks{three}}).v).outcomes;
  ASSERT_TRUE(mixed.has_value());
  ASSERT_EQ(mixed->size(), 3U);
  ASSERT_TRUE((*mixed)[0].has_value());
  // The list as a whole succeeds and the failure sits at the bad draft's own index. The derived
  // operation identifiers below show that the other two results belong to the first and third
  // drafts and did not move up.
  EXPECT_EQ((*mixed)[1].error(), node_host::JobError::Refused);
  ASSERT_TRUE((*mixed)[2].has_value());
  EXPECT_EQ((*mixed)[0]->operation_id(), host_effects::derived_id(uuid(8, 0), "operation"));
  EXPECT_EQ((*mixed)[2]->operation_id(), host_effects::derived_id(uuid(8, 2), "operation"));
  const auto after = tasks_of_day();
  // The ten from before and two of the three, the malformed one having made none.
  EXPECT_EQ(after.size(), 12U);
}

// A follow-up whose operation the journal no longer holds once it ran has
// no status to show: its failure stands in its place, not a success.
TEST_F(Meetings, AFollowUpWhoseOperationCannotBeReadKeepsItsFailureInItsPlace) {
  std::vector<CreateTaskRequest> three = follow_ups(3);
  for (std::uint8_t n = 0; n < 3; ++n) three[n].intent_id = uuid(9, n).to_string();
  const std::string lost = host_effects::derived_id(uuid(9, 1), "operation").to_string();
  // The second one's row goes as soon as it has ended, its task kept.
  const std::string lose =
      "PRAGMA foreign_keys = OFF; CREATE TEMP TRIGGER lose_operation AFTER UPDATE OF state ON "
      "operation_journal WHEN NEW.operation_id = '" +
      lost +
      "' AND NEW.state = 'succeeded' BEGIN DELETE FROM operation_journal WHERE operation_id = "
      "NEW.operation_id; END";
  ASSERT_TRUE(store_.with_connection([&](sql::Connection& db) { return db.execute_batch(lose); }));
  const auto outcomes = std::get<rp::TaskOutcomes>(ask({rq::CreateTasks{three}}).v).outcomes;
  ASSERT_TRUE(outcomes.has_value());
  ASSERT_EQ(outcomes->size(), 3U);
  ASSERT_TRUE((*outcomes)[0].has_value());
  EXPECT_TRUE(succeeded(*(*outcomes)[0]));
  ASSERT_FALSE((*outcomes)[1].has_value());
  // Unavailable, where a malformed draft gets Refused: the task was carried out and only its
  // status cannot be read. The third follow-up is made all the same.
  EXPECT_EQ((*outcomes)[1].error(), node_host::JobError::Unavailable);
  ASSERT_TRUE((*outcomes)[2].has_value());
  EXPECT_TRUE(succeeded(*(*outcomes)[2]));
}

}  // namespace meeting_requests_test
}  // namespace kova::place_meetings

namespace kova::place_meetings {
namespace meeting_requests_test {

namespace capture = meeting_capture;
using Clock = std::chrono::steady_clock;

// A recogniser the test speaks through: its start waits until the test
// opens it, and its events are what the test sends.
class ScriptedRecogniser final : public capture::MeetingListening {
 public:
  // Shared by the test and the recogniser, because the capture takes the recogniser over and the
  // test still has to reach it. The mutex guards `opened` and `consented`; `stops` is atomic and
  // may be read without it. `say` is optional so that a test can drop the sender and close the
  // channel.
  struct Script {
    std::mutex mutex;
    std::condition_variable opened_changed;
    bool opened = true;
    std::atomic<int> stops{0};
    std::optional<node_runtime::Sender<voice::ListeningEvent>> say;
    std::function<bool()> consented;  // what the capture gave the start
  };

  // The channel is a default argument because both of its ends come from one call: the sender goes
  // to the script, the receiver stays here. It takes events from this moment, so a test may speak
  // before the capture has called start(); up to 64 of them wait.
  explicit ScriptedRecogniser(std::shared_ptr<Script> script,
                              std::pair<node_runtime::Sender<voice::ListeningEvent>,
                                        node_runtime::Receiver<voice::ListeningEvent>>
                                  channel = node_runtime::make_channel<voice::ListeningEvent>(64))
      : script_(std::move(script)), events_(std::move(channel.second)) {
    script_->say.emplace(std::move(channel.first));
  }
  std::expected<node_runtime::Receiver<voice::ListeningEvent>, std::string> start(
      std::function<bool()> consented) override {
    std::unique_lock lock(script_->mutex);
    // Handed over before the wait, so the test can see the consent check even while the start is
    // still held back.
    script_->consented = std::move(consented);
    // With `opened` at its default the wait ends at once. The ten seconds keep a failed test from
    // hanging the capture's thread for good; after them the events are handed over regardless.
    script_->opened_changed.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return script_->opened; });
    // The receiver is moved out, so one recogniser can be started once.
    return std::move(events_);
  }
  void stop() noexcept override { script_->stops.fetch_add(1); }

 private:
  std::shared_ptr<Script> script_;
  node_runtime::Receiver<voice::ListeningEvent> events_;
};

voice::ListeningEvent final_text(std::string text) {
  voice::ListeningEvent event;
  event.code = 6;
  event.text = std::move(text);
  return event;
}

// Waits up to five seconds for `done`.
template <class Done>
bool within_five_seconds(Done done) {
  // Measured on the real clock, not on the one the capture is given. The condition is tried before
  // the deadline is looked at, so one that already holds costs no wait.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The capture works in a thread of its own. The test speaks to it through the script, the notes
// and the stop flag, moves its clock, and waits for the line count or the result before checking
// anything on disk.
class MeetingCapture : public Meetings {
 protected:
  // A capture of `session` over a scripted recogniser and a clock the test
  // moves.
  capture::CaptureRequest request_for(const c::Uuid& session) {
    // Every request gets a new script, and `script_` then means the newest capture. The earlier
    // recogniser keeps its own script alive, and with it the sender, so making a second request
    // does not close the first capture's channel.
    script_ = std::make_shared<ScriptedRecogniser::Script>();
    // The lease here is the process's own and not the fixture's FakeLease, so what these tests
    // check is AudioLease and not `lease_`.
    return capture::CaptureRequest{.store = store_,
                                   .session = session,
                                   .stop = std::make_shared<std::atomic<bool>>(false),
                                   .listening = std::make_unique<ScriptedRecogniser>(script_),
                                   .lease = std::make_unique<node_host::ProcessAudioLeaseGate>(),
                                   .now = [base = Clock::now(), moved = moved_] {
                                     // Time stands still for the capture until the test moves it.
                                     // The offset is shared by all requests of a test and not
                                     // reset, but a capture started later already begins with it,
                                     // so what counts for it is the distance moved since its
                                     // start.
                                     return base + std::chrono::milliseconds(moved->load());
                                   }};
  }
  void move_clock(std::chrono::milliseconds by) { moved_->fetch_add(by.count()); }
  static capture::CaptureResult result_of(capture::CaptureHandle& handle) {
    // If no result comes within five seconds the test is marked failed and gets an empty result,
    // so that the comparisons after it can still run.
    auto result = handle.result.recv_until(Clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(result.has_value());
    return result.value_or(capture::CaptureResult{});
  }

  std::shared_ptr<ScriptedRecogniser::Script> script_;
  std::shared_ptr<std::atomic<std::int64_t>> moved_ =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

// Heard texts and typed notes become the journal's lines; a second capture
// is refused while one runs; stopping seals the journal.
TEST_F(MeetingCapture, RecordsHeardTextsAndNotesOneCaptureAtATime) {
  const c::Uuid session = meeting(1);
  auto started = capture::start_meeting_capture(request_for(session));
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(capture::capture_running());
  capture::CaptureHandle& running = *started;
  ASSERT_TRUE(script_->say->try_send(final_text("Решили запускать в мае.")) ==
              node_runtime::SendResult::Sent);
  ASSERT_TRUE(capture::send_meeting_note(running, "Заметка: бюджет утверждён"));
  // The two come by different ways, the recogniser's channel and the notes, so the test waits for
  // the count and assumes nothing about their order.
  ASSERT_TRUE(within_five_seconds([&] { return running.lines->load() == 2; }));

  // Making this request has replaced `script_`, so from here on the test adds to the running
  // capture by notes alone.
  EXPECT_EQ(capture::start_meeting_capture(request_for(meeting(2))).error(),
            capture::StartFailure::Running);
  // The refused second start has not disturbed the first capture, which goes on taking notes.
  EXPECT_TRUE(capture::send_meeting_note(running, "ещё одна"));
  ASSERT_TRUE(within_five_seconds([&] { return running.lines->load() == 3; }));

  running.stop->store(true);
  // The stop flag counts as soon as it is set, even if the capture's thread has not seen it yet.
  // The result below has three lines, so the late note is not among them.
  EXPECT_FALSE(capture::send_meeting_note(running, "после остановки"));
  const capture::CaptureResult done = result_of(running);
  EXPECT_EQ(done,
            (capture::CaptureResult{.session = session, .ok = true, .failure = "", .lines = 3}));
  EXPECT_TRUE(fs::exists(journal(session, ".sealed")));
  // The result can arrive a little before the capture has put everything away, hence the wait. The
  // lease is looked at only after it.
  EXPECT_TRUE(within_five_seconds([] { return !capture::capture_running(); }));
  EXPECT_FALSE(node_host::scene::voice::AudioLease::held());
}

// Sixteen notes wait while the capture is busy; the seventeenth is not
// taken; the sixteen are all written once it goes on.
TEST_F(MeetingCapture, TheSeventeenthWaitingNoteIsNotTaken) {
  const c::Uuid session = meeting(1);
  auto request = request_for(session);
  // Set before the capture starts, so no other thread can be reading it yet and the lock is not
  // needed. The capture then hangs in the recogniser's start and takes no notes from the queue,
  // which lets the queue fill to its limit.
  script_->opened = false;
  auto running = capture::start_meeting_capture(std::move(request));
  ASSERT_TRUE(running.has_value());
  for (int n = 1; n <= 16; ++n) {
    EXPECT_TRUE(capture::send_meeting_note(*running, "заметка " + std::to_string(n))) << n;
  }
  EXPECT_FALSE(capture::send_meeting_note(*running, "заметка 17"));
  {
    // Changed under the mutex, so that the change cannot fall between the recogniser's look at the
    // flag and its going to sleep, where the wake-up would be lost.
    const std::lock_guard lock(script_->mutex);
    script_->opened = true;
  }
  script_->opened_changed.notify_all();
  ASSERT_TRUE(within_five_seconds([&] { return running->lines->load() == 16; }));
  running->stop->store(true);
  EXPECT_EQ(result_of(*running).lines, 16U);
}

// A consent revoked in the store ends the recording at the next reading
// with the journal left open; two hours end it by themselves, sealed.
TEST_F(MeetingCapture, ARevokedConsentEndsItUnsealedAndTwoHoursEndItSealed) {
  const c::Uuid revoked = meeting(1);
  auto first = capture::start_meeting_capture(request_for(revoked));
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(script_->say->try_send(final_text("Начали.")) == node_runtime::SendResult::Sent);
  ASSERT_TRUE(within_five_seconds([&] { return first->lines->load() == 1; }));
  // The revocation goes into the store alone; the running capture is not told. It finds out when
  // the clock reaches the next check of the consent, which the test brings about below.
  EXPECT_TRUE(succeeded(run({rq::AttestConsent{std::string(kSubmitted), uuid(3, 99), revoked,
                                               people_[1], cm::MeetingConsentScope::Transcription,
                                               cm::MeetingConsentDecision::Revoked, 2}})));
  move_clock(capture::kConsentEvery);
  const capture::CaptureResult withdrawn = result_of(*first);
  EXPECT_FALSE(withdrawn.ok);
  EXPECT_EQ(withdrawn.failure, capture::kConsentWithdrawnText);
  EXPECT_TRUE(fs::exists(journal(revoked, ".open")));
  EXPECT_FALSE(fs::exists(journal(revoked, ".sealed")));
  EXPECT_EQ(script_->stops.load(), 1);
  // The first capture has to be gone before the next one starts, since one runs at a time in the
  // process and the next start would otherwise be refused as Running.
  first->thread.join();

  // Without consent a recording does not begin.
  auto refused = capture::start_meeting_capture(request_for(revoked));
  // The start itself succeeds. The missing consent is found by the capture in its own thread and
  // comes back as the result, unlike Running, Stopped and AudioBusy, which the start call returns
  // at once.
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(result_of(*refused).failure, capture::kNoConsentText);
  refused->thread.join();

  const c::Uuid session = meeting(2);
  auto second = capture::start_meeting_capture(request_for(session));
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(script_->say->try_send(final_text("Обсудили план.")) ==
              node_runtime::SendResult::Sent);
  ASSERT_TRUE(within_five_seconds([&] { return second->lines->load() == 1; }));
  // The clock passes the longest recording in one step. Reaching the limit is an ordinary end and
  // not a failure: the result is ok and the journal is sealed.
  move_clock(capture::kLongestRecording);
  const capture::CaptureResult limit = result_of(*second);
  EXPECT_TRUE(limit.ok) << limit.failure;
  EXPECT_TRUE(fs::exists(journal(session, ".sealed")));
}

// The listening is given the meeting's consent to watch; when it stops
// with its "stopped" event because the consent was withdrawn, the capture
// ends as withdrawn, unsealed, at once. A stop with the consent still given
// is a broken listening.
TEST_F(MeetingCapture, AListeningStoppedOverAWithdrawnConsentEndsItAsWithdrawn) {
  voice::ListeningEvent stopped;
  stopped.code = 16;
  stopped.value = 0xFF;
  const c::Uuid revoked = meeting(1);
  auto first = capture::start_meeting_capture(request_for(revoked));
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(script_->say->try_send(final_text("Начали.")) == node_runtime::SendResult::Sent);
  ASSERT_TRUE(within_five_seconds([&] { return first->lines->load() == 1; }));
  // The written line shows that the recogniser's start is over and `consented` was set, so it is
  // read here without the lock.
  ASSERT_TRUE(script_->consented);
  EXPECT_TRUE(script_->consented());
  EXPECT_TRUE(succeeded(run({rq::AttestConsent{std::string(kSubmitted), uuid(3, 99), revoked,
                                               people_[1], cm::MeetingConsentScope::Transcription,
                                               cm::MeetingConsentDecision::Revoked, 2}})));
  // The same function now answers otherwise: it looks at the present consent at each call and not
  // at the one the recording began with.
  EXPECT_FALSE(script_->consented());
  // The clock has not been moved, so the regular check of the consent is not due. It is this event
  // that makes the capture look at the consent and choose between withdrawn and broken.
  ASSERT_TRUE(script_->say->try_send(stopped) == node_runtime::SendResult::Sent);
  const capture::CaptureResult withdrawn = result_of(*first);
  EXPECT_EQ(withdrawn.failure, capture::kConsentWithdrawnText);
  EXPECT_TRUE(fs::exists(journal(revoked, ".open")));
  first->thread.join();

  auto second = capture::start_meeting_capture(request_for(meeting(2)));
  ASSERT_TRUE(second.has_value());
  // No line was written that would show the start was reached, so the test looks for the consent
  // check itself, under the lock because the capture's thread may be setting it.
  ASSERT_TRUE(within_five_seconds([&] {
    const std::lock_guard lock(script_->mutex);
    return static_cast<bool>(script_->consented);
  }));
  ASSERT_TRUE(script_->say->try_send(stopped) == node_runtime::SendResult::Sent);
  EXPECT_EQ(result_of(*second).failure, capture::kListeningBrokenText);
  second->thread.join();
}

TEST_F(MeetingCapture, StartsAndEndsThatRecordNothing) {
  // Nothing said: the journal is not sealed.
  const c::Uuid session = meeting(1);
  auto quiet = capture::start_meeting_capture(request_for(session));
  ASSERT_TRUE(quiet.has_value());
  // Stopped before a single line. There is nothing to seal, and the result says so in place of
  // reporting an empty recording as a success.
  quiet->stop->store(true);
  EXPECT_EQ(result_of(*quiet).failure, capture::kNotSealedText);
  quiet->thread.join();

  // The recogniser going away ends the recording.
  auto broken = capture::start_meeting_capture(request_for(meeting(2)));
  ASSERT_TRUE(broken.has_value());
  // Drops the one sender, which closes the channel. To the capture this is a recogniser that has
  // gone away, with no event to say why.
  script_->say.reset();
  EXPECT_EQ(result_of(*broken).failure, capture::kListeningBrokenText);
  broken->thread.join();

  const c::Uuid third = meeting(3);
  auto stopped = request_for(third);
  // A stop asked for before the start is honoured by the start call itself: it returns Stopped and
  // no capture begins.
  stopped.stop->store(true);
  EXPECT_EQ(capture::start_meeting_capture(std::move(stopped)).error(),
            capture::StartFailure::Stopped);
  {
    // Another holder in the same process has the devices. The start has to give up with AudioBusy;
    // the scope ends the lease again before the last check.
    auto held = node_host::scene::voice::AudioLease::acquire();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(capture::start_meeting_capture(request_for(third)).error(),
              capture::StartFailure::AudioBusy);
  }
  // The starts that were refused left no mark of a running capture, which would turn away every
  // later one.
  EXPECT_FALSE(capture::capture_running());
}

// A microphone permission the test sets, and what asking for it gives.
class MicrophonePermission final : public os::PermissionProbe {
 public:
  MicrophonePermission(os::PermissionState now, os::PermissionState asked)
      : now_(now), asked_(asked) {}
  // Fills in the microphone alone; the other permissions keep the defaults of the snapshot.
  std::optional<os::PermissionSnapshot> snapshot() override {
    os::PermissionSnapshot s;
    s.microphone = now_.load();
    return s;
  }
  // Plays the user's answer: the call is counted, and the state changes to the answer, so that a
  // later snapshot agrees with it. Which permission was asked for is not looked at.
  os::PermissionState request(os::Permission) override {
    requests.fetch_add(1);
    now_.store(asked_);
    return asked_;
  }
  std::atomic<int> requests{0};

 private:
  std::atomic<os::PermissionState> now_;
  os::PermissionState asked_;
};

// The meeting's listening is prepared as every listener's: it does not
// start without the microphone permission, which is asked for first when
// the user has not decided yet.
TEST(MeetingListening, StartsOnlyWithTheMicrophonePermission) {
  using os::PermissionState;
  struct Case {
    const char* name;
    PermissionState now;
    PermissionState asked;
    int requests;
  };
  // A user who has already been refused or restricted is not asked again, so no request is
  // counted. The undecided one is asked exactly once, and the refusal then counts like the others.
  const Case cases[] = {
      {"denied", PermissionState::Denied, PermissionState::Denied, 0},
      {"restricted", PermissionState::Restricted, PermissionState::Restricted, 0},
      {"asked for and refused", PermissionState::NotDetermined, PermissionState::Denied, 1},
  };
  for (const Case& c : cases) {
    auto probe = std::make_shared<MicrophonePermission>(c.now, c.asked);
    // The meeting's own listening over the scripted permission. The consent given to the start
    // says yes in every case, so the microphone is the one thing that holds it back.
    auto listening = capture::contour_listening_for(probe);
    const auto started = listening->start([] { return true; });
    ASSERT_FALSE(started.has_value()) << c.name;
    EXPECT_EQ(started.error(), node_host::kNoMicrophonePermissionLine) << c.name;
    EXPECT_EQ(probe->requests.load(), c.requests) << c.name;
    // Stopping a listening whose start failed is allowed and part of the check.
    listening->stop();
  }
}

}  // namespace meeting_requests_test
}  // namespace kova::place_meetings
