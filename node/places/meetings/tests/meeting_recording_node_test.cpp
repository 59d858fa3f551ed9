// A meeting recorded through the node: the meeting prepared with every
// consent in the scene host's own store, the recording started from the
// meeting screen, a typed note handed to it, a heard text written, and the
// stop sealing the journal. The recogniser is the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/voice_backend.h"
#include "kova/place_meetings/meeting_requests.h"
#include "kova/place_meetings/place.h"
#include "kova/store/testing/new_store.h"
#include "meetings_place_of.h"
#include "node_screens_test_support.h"

namespace kova::place_meetings {
namespace meeting_recording_node_test {

namespace c = kova::contracts;
namespace cm = kova::contracts::communications_meetings;
namespace rq = meeting_request;
namespace rp = meeting_reply;
using node_host::testing::NodeScreensTest;
using testing::meetings_place;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kRecordingSubmitted = "2026-03-01T09:00:00.000Z";

c::Uuid recording_uuid(std::uint8_t kind, std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = kind;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return c::Uuid(bytes);
}

class NoLease final : public node_host::meeting_requests::AudioLeaseGate {
 public:
  bool try_acquire() override { return true; }
  void release() override {}
};

// The recogniser the test speaks through.
class RecordingRecogniser final : public meeting_capture::MeetingListening {
 public:
  explicit RecordingRecogniser(node_runtime::Receiver<voice::ListeningEvent> events)
      : events_(std::move(events)) {}
  std::expected<node_runtime::Receiver<voice::ListeningEvent>, std::string> start(
      std::function<bool()>) override {
    return std::move(events_);
  }
  void stop() noexcept override {}

 private:
  node_runtime::Receiver<voice::ListeningEvent> events_;
};

class MeetingRecordingNodeTest : public NodeScreensTest {
 protected:
  // Runs `request` on the scene host's store and confirms it when it waits.
  c::OperationStatusProjection settled_operation(MeetingServices& services,
                                                 MeetingRequest request) {
    auto status = std::get<rp::Operation>(handle_meeting_request(services, request).v).status;
    EXPECT_TRUE(status.has_value());
    if (status && status->confirmation() &&
        status->confirmation()->status == c::ConfirmationStatus::Awaiting) {
      const c::ConfirmationIntent confirm{c::ConfirmIntent{
          status->confirmation()->descriptor.confirmation_id, status->operation_id()}};
      status =
          std::get<rp::Operation>(handle_meeting_request(services, {rq::Decide{confirm}}).v).status;
    }
    return *status;
  }
  // A saved person named `name`, made as the people's own screens make one.
  c::OperationStatusProjection saved_person(MeetingServices& services, std::string name,
                                            const c::Uuid& intent) {
    auto display_name = cm::DisplayName::try_new(std::move(name));
    EXPECT_TRUE(display_name.has_value());
    if (!display_name) return {};
    const cm::Intent person{cm::CreatePersonRecordIntent{.intent_id = intent,
                                                         .display_name = *std::move(display_name)}};
    auto status = communications_meetings::dispatch_meeting_intent(
        services, intent, kRecordingSubmitted, person, 2,
        node_host::host_effects::derived_id(intent, "person"));
    EXPECT_TRUE(status.has_value());
    if (status && status->confirmation() &&
        status->confirmation()->status == c::ConfirmationStatus::Awaiting) {
      const c::ConfirmationIntent confirm{c::ConfirmIntent{
          status->confirmation()->descriptor.confirmation_id, status->operation_id()}};
      status =
          std::get<rp::Operation>(handle_meeting_request(services, {rq::Decide{confirm}}).v).status;
    }
    return *status;
  }
  // A saved person in the node's own store.
  void saved_person(std::string name, std::uint8_t n) {
    auto store = store::testing::open_new_store(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(store.has_value());
    NoLease lease;
    MeetingServices services{*store, &lease, {}};
    (void)saved_person(services, std::move(name), recording_uuid(6, n));
  }
  // The shown screen whose line is `line`, within five seconds.
  std::optional<Show> shown_with(std::string_view line) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v); show && show->view.line.text == line) {
          return std::move(*show);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }
  // Polls until `done`, within thirty seconds; the last screen shown meanwhile.
  template <class Done>
  std::optional<Show> last_shown_once(Done done) {
    std::optional<Show> last;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) last = std::move(*show);
      }
      if (done() && node_->pending_jobs() == 0) return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }
  // A meeting of one participant, Вера, prepared with her three consents
  // in the scene host's store, shown as the node's current meeting; the
  // recordings listen to `say`.
  c::Uuid prepared_meeting() {
    const auto [session, detail] = stored_meeting();
    MeetingsPlace& place = meetings_place(*node_);
    place.show_meeting_outcome(MeetingJobResult{
        meeting_results::MeetingCreated{.meeting = {.title = "Планёрка", .details = ""},
                                        .participants = detail.participants,
                                        .consents = detail.consents}});
    return session;
  }
  // Says `text` as the recogniser's final text and waits until the
  // session's journal holds it.
  void heard(const c::Uuid& session, const std::string& text) {
    voice::ListeningEvent final_text;
    final_text.code = 6;
    final_text.text = text;
    ASSERT_EQ(say_.try_send(final_text), node_runtime::SendResult::Sent);
    const std::filesystem::path lines =
        dir_.path() / "meeting-transcripts" / (session.to_string() + ".jsonl");
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      std::ifstream in(lines);
      if (std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "not written: " << text;
  }
  // The meeting of prepared_meeting in the store only; the recordings
  // listen to `say`.
  std::pair<c::Uuid, rp::Detail> stored_meeting() {
    auto store = store::testing::open_new_store(dir_.file("kova.sqlite3"));
    EXPECT_TRUE(store.has_value());
    NoLease lease;
    MeetingServices services{*store, &lease, {}};
    const c::Uuid person_intent = recording_uuid(1, 1);
    saved_person(services, "Вера", person_intent);
    const c::Uuid person = node_host::host_effects::derived_id(person_intent, "person");
    const c::Uuid session_intent = recording_uuid(2, 1);
    settled_operation(services, {rq::PrepareSession{std::string(kRecordingSubmitted),
                                                    "Планёрка",
                                                    {person},
                                                    "2026-03-02T09:00:00.000Z",
                                                    "2026-03-02T10:00:00.000Z",
                                                    session_intent,
                                                    std::nullopt}});
    const c::Uuid session = node_host::host_effects::derived_id(session_intent, "meeting-session");
    std::uint8_t n = 0;
    for (const auto scope :
         {cm::MeetingConsentScope::AudioCapture, cm::MeetingConsentScope::Transcription,
          cm::MeetingConsentScope::AutomatedNotes}) {
      settled_operation(services, {rq::AttestConsent{std::string(kRecordingSubmitted),
                                                     recording_uuid(3, ++n), session, person, scope,
                                                     cm::MeetingConsentDecision::Granted, 1}});
    }
    const auto detail =
        std::get<rp::SessionDetail>(handle_meeting_request(services, {rq::OpenSession{session}}).v)
            .detail;
    EXPECT_TRUE(detail.has_value() && detail->consents.size() == 3U);
    auto events = std::make_shared<std::optional<node_runtime::Receiver<voice::ListeningEvent>>>(
        std::move(heard_));
    MeetingsPlace& place = meetings_place(*node_);
    place.listen_with(
        [events] { return std::make_unique<RecordingRecogniser>(std::move(**events)); });
    return {session, detail.value()};
  }

  std::pair<node_runtime::Sender<voice::ListeningEvent>,
            node_runtime::Receiver<voice::ListeningEvent>>
      channel_ = node_runtime::make_channel<voice::ListeningEvent>(64);
  node_runtime::Sender<voice::ListeningEvent>& say_ = channel_.first;
  node_runtime::Receiver<voice::ListeningEvent>& heard_ = channel_.second;
};

TEST_F(MeetingRecordingNodeTest, ARecordingStartsWithEveryConsentTakesANoteAndSealsOnStop) {
  const c::Uuid session = prepared_meeting();
  MeetingsPlace& place = meetings_place(*node_);
  const Show created = settled();
  EXPECT_EQ(node_host::testing::action_verbs(created.view),
            (std::vector<std::string>{"Начать запись", "Проверить согласия",
                                      "Открыть журнал встреч", "Подготовиться"}));

  const Show recording = act(created, "Начать запись");
  EXPECT_EQ(recording.view.line.text, "Записываю встречу");
  EXPECT_EQ(node_host::testing::action_verbs(recording.view),
            (std::vector<std::string>{"Остановить запись", "Добавить заметку", "Проверить согласия",
                                      "Открыть журнал встреч"}));
  EXPECT_TRUE(place.meeting().recording);
  // The note field is kept only now; a second start is refused.
  ASSERT_TRUE(fill("meeting.note", "  Бюджет утверждён  "));
  const Show noted = act(recording, "Добавить заметку");
  EXPECT_EQ(noted.view.line.text, "Заметка передана на запись");
  using MA = meetings::MeetingAction;
  EXPECT_EQ(place.handle_meeting_action(MA{MA::StartRecording{}}).error(), wire::Refusal::Stale);
  EXPECT_EQ(place.handle_meeting_action(MA{MA::AddNote{}}).error(), wire::Refusal::Stale);
  EXPECT_EQ(place.handle_meeting_action(MA{MA::NewMeeting{}}).error(), wire::Refusal::Busy);

  voice::ListeningEvent final_text;
  final_text.code = 6;
  final_text.text = "Решили запускать в мае.";
  ASSERT_EQ(say_.try_send(final_text), node_runtime::SendResult::Sent);
  // The heard text is written before the stop is asked for.
  const std::filesystem::path lines =
      dir_.path() / "meeting-transcripts" / (session.to_string() + ".jsonl");
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  const auto journal_text = [&] {
    std::ifstream in(lines);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The heard line and the typed note: the capture loop writes the note when
  // it next takes the notes waiting, which may be after the heard line.
  const auto both_written = [&] {
    const std::string text = journal_text();
    return text.find("Решили запускать в мае.") != std::string::npos &&
           text.find("Бюджет утверждён\"") != std::string::npos;
  };
  while (!both_written() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(journal_text().find("Бюджет утверждён\""), std::string::npos) << journal_text();
  const Show stopping = act(noted, "Остановить запись");
  EXPECT_EQ(stopping.view.line.text, "Останавливаю запись");
  EXPECT_EQ(stopping.view.line.mark, wire::Mark::Loading);
  ASSERT_TRUE(shown_with("Запись завершена"));
  EXPECT_FALSE(place.meeting().recording);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "meeting-transcripts" /
                                      (session.to_string() + ".sealed")));
  EXPECT_NE(journal_text().find("Решили запускать в мае."), std::string::npos);
  // Once it has ended a new meeting starts from an empty editor.
  ASSERT_TRUE(place.handle_meeting_action(MA{MA::NewMeeting{}}).has_value());
  EXPECT_FALSE(place.meeting().meeting.has_value());
  EXPECT_TRUE(place.meeting().participants.empty());
  EXPECT_FALSE(place.meeting().session.has_value());
}

// The node's "stop" during a recording ends the recording as its own
// button does; with none running the meeting leaves the stop to the rest.
TEST_F(MeetingRecordingNodeTest, TheStopRequestEndsARunningRecording) {
  const c::Uuid session = prepared_meeting();
  MeetingsPlace& place = meetings_place(*node_);
  const Show recording = act(settled(), "Начать запись");
  ASSERT_EQ(recording.view.line.text, "Записываю встречу");
  heard(session, "Решили запускать в мае.");

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  const std::optional<Show> stopping = shown_with("Останавливаю запись");
  ASSERT_TRUE(stopping);
  EXPECT_EQ(stopping->view.line.mark, wire::Mark::Loading);
  const std::optional<Show> ended = last_shown_once([&] { return !place.meeting().recording; });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->view.line.text, "Запись завершена");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "meeting-transcripts" /
                                      (session.to_string() + ".sealed")));
  EXPECT_FALSE(place.stop());
}

// A new voice ends only what is being said: the recording goes on.
TEST_F(MeetingRecordingNodeTest, ChoosingAVoiceLeavesARunningRecordingAlone) {
  const c::Uuid session = prepared_meeting();
  MeetingsPlace& place = meetings_place(*node_);
  const Show recording = act(settled(), "Начать запись");
  ASSERT_EQ(recording.view.line.text, "Записываю встречу");

  ASSERT_TRUE(node_->send(
      wire::Request{wire::Request::SetVoice{.cloud = false, .persona = wire::Persona::Ridizodo}}));
  std::vector<wire::Event> events;
  node_->poll(events);
  EXPECT_TRUE(std::ranges::any_of(events, [](const wire::Event& event) {
    return std::holds_alternative<wire::Event::VoiceChoice>(event.v);
  }));
  EXPECT_TRUE(place.meeting().recording);
  heard(session, "Голос сменили, запись идёт.");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "meeting-transcripts" /
                                       (session.to_string() + ".sealed")));
  EXPECT_TRUE(place.stop());
  ASSERT_TRUE(last_shown_once([&] { return !place.meeting().recording; }));
}

// Revoking a consent during the recording stops it before the revocation
// is recorded; the screen then shows the consent withdrawn, and recording
// cannot start again.
TEST_F(MeetingRecordingNodeTest, RevokingAConsentStopsTheRecordingFirst) {
  (void)prepared_meeting();
  MeetingsPlace& place = meetings_place(*node_);
  const Show recording = act(settled(), "Начать запись");
  ASSERT_TRUE(place.meeting().recording);
  const Show consents = act(recording, "Проверить согласия");
  ASSERT_EQ(consents.view.rows.size(), 3U);
  EXPECT_EQ(consents.view.rows[0].meta, "Разрешено");
  const Show question = act(consents, "Вера");
  EXPECT_EQ(question.view.name, "Вера");
  EXPECT_EQ(question.view.line.text, "Отозвать это согласие? Запись будет остановлена.");
  const auto* change = std::get_if<types::Change>(&question.view.body->v);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->before, "Разрешено");
  EXPECT_EQ(change->after, "Вера · Запись аудио · Не разрешено");
  EXPECT_EQ(node_host::testing::action_verbs(question.view),
            (std::vector<std::string>{"Отозвать", "Оставить"}));
  Show current = act(question, "Отозвать");
  using MA = meetings::MeetingAction;
  // The question above was the only one.
  EXPECT_FALSE(place.meeting().pending_decision);
  EXPECT_NE(current.view.line.text, "Подтвердить");
  const auto revoked = [&] {
    for (const auto& consent : place.meeting().consents) {
      if (consent.decision == cm::MeetingConsentDecision::Revoked) return true;
    }
    return false;
  };
  // The stop and the revocation may both be over before the last screen
  // was taken: that screen is then the one to go on from.
  const std::optional<Show> last =
      last_shown_once([&] { return !place.meeting().recording && revoked(); });
  ASSERT_TRUE(!place.meeting().recording && revoked());
  EXPECT_EQ(place.handle_meeting_action(MA{MA::StartRecording{}}).error(), wire::Refusal::Stale);
  const Show after = act(last.value_or(current), "Проверить согласия");
  EXPECT_EQ(after.view.rows.at(0).meta, "Не разрешено");

  // Granting it again is asked once, with the change it makes.
  const Show grant = act(after, "Вера");
  EXPECT_EQ(grant.view.line.text, "Записать согласие участника на указанный способ обработки?");
  const auto* granted = std::get_if<types::Change>(&grant.view.body->v);
  ASSERT_NE(granted, nullptr);
  EXPECT_EQ(granted->before, "Не разрешено");
  EXPECT_EQ(granted->after, "Вера · Запись аудио · Разрешено");
  const Show recorded = act(grant, "Разрешить");
  EXPECT_EQ(recorded.view.line.text, "Согласие записано");
  EXPECT_FALSE(place.meeting().pending_decision);
  EXPECT_EQ(act(recorded, "Проверить согласия").view.rows.at(0).meta, "Разрешено");
}

// A new meeting written on the editor: its participant looked up, the
// question before creating it, and the meeting prepared in the store.
TEST_F(MeetingRecordingNodeTest, AMeetingIsWrittenAndCreatedAfterTheQuestion) {
  MeetingsPlace& place = meetings_place(*node_);
  using MA = meetings::MeetingAction;
  ASSERT_TRUE(place.handle_meeting_action(MA{MA::NewMeeting{}}).has_value());
  const Show editor = settled();
  EXPECT_EQ(editor.view.line.text, "Укажите тему и участников встречи.");
  const Show incomplete = act(editor, "Создать встречу");
  EXPECT_EQ(incomplete.view.line.text, "Нужны тема и хотя бы один участник.");
  ASSERT_TRUE(fill("meeting.title", " Планёрка "));
  EXPECT_EQ(place.handle_meeting_action(MA{MA::AddParticipant{}}).error(), wire::Refusal::Stale);
  ASSERT_TRUE(fill("meeting.person", std::string(201, 'a')));
  EXPECT_EQ(place.handle_meeting_action(MA{MA::AddParticipant{}}).error(), wire::Refusal::Stale);
  ASSERT_TRUE(fill("meeting.person", "Вера"));
  const Show unknown = act(incomplete, "Добавить участника");
  EXPECT_EQ(unknown.view.line.text, "Участника ещё нет");
  EXPECT_TRUE(place.meeting().participants.empty());
  ASSERT_NO_FATAL_FAILURE(saved_person("Вера", 1));
  const Show first = act(unknown, "Добавить участника");
  EXPECT_EQ(first.view.line.text, "Участник добавлен");
  ASSERT_EQ(place.meeting().participants.size(), 1U);
  // Adding her again keeps one Вера.
  const Show added = act(first, "Добавить участника");
  EXPECT_EQ(added.view.line.text, "Участник добавлен");
  ASSERT_EQ(place.meeting().participants.size(), 1U);

  const Show question = act(added, "Создать встречу");
  EXPECT_EQ(question.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(question.view.name, "Планёрка");
  const auto* change = std::get_if<types::Change>(&question.view.body->v);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->before, "Встречи ещё нет");
  EXPECT_TRUE(change->after.starts_with("Планёрка\nВера\n")) << change->after;
  EXPECT_NE(change->after.find("Z — "), std::string::npos) << change->after;
  Show created = act(question, "Создать встречу");
  if (created.view.line.text == "Подтвердить") created = act(created, "Подтвердить");
  EXPECT_EQ(created.view.line.text, "Встреча создана");
  EXPECT_TRUE(place.meeting().session.has_value());
  // The topic is no longer written once the meeting exists.
  EXPECT_FALSE(fill("meeting.title", "Другая").has_value());
}

// A name typed in another letter case finds its person; a name two people
// share lists both to choose from, and the one chosen is added.
TEST_F(MeetingRecordingNodeTest, AParticipantIsFoundWhateverTheCaseAndChosenAmongNamesakes) {
  MeetingsPlace& place = meetings_place(*node_);
  using MA = meetings::MeetingAction;
  ASSERT_NO_FATAL_FAILURE(saved_person("Анна Петрова", 1));
  ASSERT_NO_FATAL_FAILURE(saved_person("Иван", 2));
  ASSERT_NO_FATAL_FAILURE(saved_person("Иван", 3));
  ASSERT_TRUE(place.handle_meeting_action(MA{MA::NewMeeting{}}).has_value());
  const Show editor = settled();
  ASSERT_TRUE(fill("meeting.person", "анна петрова"));
  const Show anna = act(editor, "Добавить участника");
  EXPECT_EQ(anna.view.line.text, "Участник добавлен");
  ASSERT_EQ(place.meeting().participants.size(), 1U);
  EXPECT_EQ(place.meeting().participants[0].display_name.str(), "Анна Петрова");

  ASSERT_TRUE(fill("meeting.person", "Иван"));
  const Show choose = act(anna, "Добавить участника");
  EXPECT_EQ(choose.view.line.text, kChooseParticipantLine);
  EXPECT_EQ(place.meeting().participants.size(), 1U);
  std::vector<const types::Row*> offered;
  for (const types::Row& row : choose.view.rows) {
    if (row.title == "Иван" && row.open) offered.push_back(&row);
  }
  ASSERT_EQ(offered.size(), 2U);
  EXPECT_TRUE(offered[0]->detail && offered[0]->detail->starts_with("Сохранён "));
  const c::PersonId second = place.meeting().participant_choices.at(1).person_id;
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = offered[1]->open->checked().value(), .version = choose.version}}));
  const Show added = settled();
  EXPECT_EQ(added.view.line.text, "Участник добавлен");
  ASSERT_EQ(place.meeting().participants.size(), 2U);
  EXPECT_EQ(place.meeting().participants[1].person_id, second);
  EXPECT_TRUE(place.meeting().participant_choices.empty());
  // The choice is gone once made: the other Иван's row is no longer offered.
  EXPECT_FALSE(node_->send(wire::Request{wire::Request::Act{
      .action = offered[0]->open->checked().value(), .version = added.version}}));
  EXPECT_EQ(place.meeting().participants.size(), 2U);
}

// A name of exactly 200 characters is taken through the editor; a meeting
// of 100 participants is created, and a 101st is refused.
TEST_F(MeetingRecordingNodeTest, AMeetingOfAHundredParticipantsIsCreatedAndAnotherRefused) {
  MeetingsPlace& place = meetings_place(*node_);
  using MA = meetings::MeetingAction;
  ASSERT_TRUE(place.handle_meeting_action(MA{MA::NewMeeting{}}).has_value());
  const Show editor = settled();
  ASSERT_TRUE(fill("meeting.title", "Общее собрание"));
  std::string longest = "Вера ";
  while (base::utf8::count(longest) < 200) longest += "ю";
  ASSERT_TRUE(fill("meeting.person", longest));
  ASSERT_NO_FATAL_FAILURE(saved_person(longest, 1));
  Show added = act(editor, "Добавить участника");
  EXPECT_EQ(added.view.line.text, "Участник добавлен");
  ASSERT_EQ(place.meeting().participants.size(), 1U);
  EXPECT_EQ(place.meeting().participants[0].display_name.str(), longest);

  // The other 99 are added in the store; their results come to the place
  // as the node's own jobs' would.
  auto store = store::testing::open_new_store(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store.has_value());
  NoLease lease;
  MeetingServices services{*store, &lease, {}};
  for (std::uint8_t n = 1; n < 100; ++n) {
    const c::OperationStatusProjection status =
        saved_person(services, "Участник " + std::to_string(n), recording_uuid(5, n));
    place.show_meeting_outcome(MeetingJobResult{
        meeting_results::MeetingOperationStatus{.not_dispatched = false, .status = status}});
  }
  ASSERT_EQ(place.meeting().participants.size(), 100U);
  ASSERT_TRUE(fill("meeting.person", "Сто первый"));
  EXPECT_EQ(place.handle_meeting_action(MA{MA::AddParticipant{}}).error(), wire::Refusal::Busy);

  const Show question = act(settled(), "Создать встречу");
  ASSERT_EQ(question.view.kind, wire::NodeView::Kind::Decision);
  Show created = act(question, "Создать встречу");
  if (created.view.line.text == "Подтвердить") created = act(created, "Подтвердить");
  EXPECT_EQ(created.view.line.text, "Встреча создана");
  ASSERT_TRUE(place.meeting().session.has_value());
  const auto opened =
      std::get<rp::SessionDetail>(
          handle_meeting_request(services, {rq::OpenSession{*place.meeting().session}}).v)
          .detail;
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->participants.size(), 100U);
}

// A sealed journal's minutes: the record of the meeting with its proposed
// tasks, the chosen ones created once, and the record opened in the notes'
// editor to change it.
TEST_F(MeetingRecordingNodeTest, TheMinutesOfASealedJournalBecomeTheRecordAndItsTasks) {
  const c::Uuid session = prepared_meeting();
  MeetingsPlace& place = meetings_place(*node_);
  auto summarised = std::make_shared<std::vector<std::string>>();
  place.summarise_with(
      [summarised](std::string_view transcript) -> std::expected<std::string, brain::NodeFailure> {
        summarised->emplace_back(transcript);
        return "Запуск в мае.\nЗадача: Подготовить бюджет\nЗадача: Позвонить Вере";
      });
  const Show recording = act(settled(), "Начать запись");
  ASSERT_TRUE(place.meeting().recording);
  heard(session, "Решили запускать в мае.");
  (void)act(recording, "Остановить запись");
  const std::optional<Show> ended = shown_with("Запись завершена");
  ASSERT_TRUE(ended);
  // Until its journal is shown, no minutes and no new recording.
  EXPECT_EQ(
      node_host::testing::action_verbs(ended->view),
      (std::vector<std::string>{"Проверить согласия", "Открыть журнал встреч", "Подготовиться"}));
  using MA = meetings::MeetingAction;
  EXPECT_EQ(place.handle_meeting_action(MA{MA::SaveProtocol{}}).error(), wire::Refusal::Stale);
  EXPECT_EQ(place.handle_meeting_action(MA{MA::StartRecording{}}).error(), wire::Refusal::Stale);
  const Show journals = act(*ended, "Открыть журнал встреч");
  ASSERT_EQ(journals.view.rows.size(), 1U);
  const Show journal = act(journals, session.to_string());
  EXPECT_EQ(journal.view.line.text, "Запись завершена");
  EXPECT_EQ(node_host::testing::action_verbs(journal.view),
            (std::vector<std::string>{"Сохранить протокол", "Удалить запись"}));

  Show record = act(journal, "Сохранить протокол");
  if (record.view.line.text == "Подтвердить") record = act(record, "Подтвердить");
  ASSERT_EQ(summarised->size(), 1U);
  EXPECT_NE(summarised->front().find("Решили запускать в мае."), std::string::npos);
  EXPECT_EQ(record.view.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(record.view.name, "Встреча: Планёрка");
  EXPECT_EQ(node_host::testing::action_verbs(record.view),
            (std::vector<std::string>{"Изменить", "Вернуться", "Проверить задачи"}));
  // The minutes are made once: the journal went with them.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "meeting-transcripts" /
                                       (session.to_string() + ".sealed")));

  const Show tasks = act(record, "Проверить задачи");
  ASSERT_EQ(tasks.view.rows.size(), 2U);
  EXPECT_EQ(tasks.view.rows[0].mark, types::RowMark::Selected);
  EXPECT_EQ(tasks.view.rows[1].mark, types::RowMark::Selected);
  const Show one = act(tasks, "Позвонить Вере");
  EXPECT_EQ(one.view.rows.at(1).mark, types::RowMark::None);
  const Show question = act(one, "Создать задачи");
  const auto* change = std::get_if<types::Change>(&question.view.body->v);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->after, "Подготовить бюджет");
  const Show results = act(question, "Создать задачи");
  EXPECT_EQ(results.view.line.text, "Результат каждой задачи");
  ASSERT_EQ(results.view.rows.size(), 1U);
  EXPECT_EQ(results.view.rows[0].title, "Подготовить бюджет");
  EXPECT_EQ(results.view.rows[0].detail, "Задачи созданы");
  EXPECT_TRUE(place.meeting().task_titles.empty());

  // Back on the record, "Изменить" opens the stored note in the editor.
  const Show again = act(results, "Открыть встречу");
  EXPECT_EQ(again.view.name, "Встреча: Планёрка");
  const Show editor = act(again, "Изменить");
  const auto* fields = std::get_if<std::vector<types::Field>>(&editor.view.body->v);
  ASSERT_NE(fields, nullptr);
  ASSERT_FALSE(fields->empty());
  EXPECT_EQ(fields->front().value, "Встреча: Планёрка");
}

// A recording whose listening broke leaves its journal interrupted: its
// available part is saved, and the journal deleted, each only after its
// question; "Оставить" goes back to the journal.
TEST_F(MeetingRecordingNodeTest, AnInterruptedJournalIsSavedOrDeletedOnlyAfterItsQuestion) {
  const c::Uuid session = prepared_meeting();
  ASSERT_EQ(act(settled(), "Начать запись").view.line.text, "Записываю встречу");
  heard(session, "Решили запускать в мае.");
  { const auto gone = std::move(say_); }
  const std::optional<Show> ended =
      shown_with("Запись прервана. В журнале можно сохранить доступную часть или удалить её.");
  ASSERT_TRUE(ended);
  const Show journals = act(*ended, "Открыть журнал встреч");
  ASSERT_EQ(journals.view.rows.size(), 1U);
  EXPECT_EQ(journals.view.rows[0].detail,
            "Запись прервана. В журнале можно сохранить доступную часть или удалить её.");
  const Show journal = act(journals, session.to_string());
  EXPECT_EQ(node_host::testing::action_verbs(journal.view),
            (std::vector<std::string>{"Сохранить доступную часть", "Удалить запись"}));

  const Show ask_save = act(journal, "Сохранить доступную часть");
  EXPECT_EQ(ask_save.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(ask_save.view.line.text,
            "Сохранить только доступную часть? Она будет отмечена как неполная.");
  const auto* change = std::get_if<types::Change>(&ask_save.view.body->v);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->after, "Запись завершена");
  EXPECT_EQ(node_host::testing::action_verbs(ask_save.view),
            (std::vector<std::string>{"Сохранить доступную часть", "Оставить"}));
  const Show kept = act(ask_save, "Оставить");
  EXPECT_EQ(kept.view.name, session.to_string());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "meeting-transcripts" /
                                       (session.to_string() + ".sealed")));
  const Show saved = act(act(kept, "Сохранить доступную часть"), "Сохранить доступную часть");
  ASSERT_EQ(saved.view.rows.size(), 1U);
  EXPECT_EQ(saved.view.rows[0].title, session.to_string());
  EXPECT_EQ(saved.view.rows[0].detail, "Запись завершена");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "meeting-transcripts" /
                                      (session.to_string() + ".sealed")));

  const Show sealed = act(saved, session.to_string());
  EXPECT_EQ(node_host::testing::action_verbs(sealed.view),
            (std::vector<std::string>{"Сохранить протокол", "Удалить запись"}));
  const Show ask_delete = act(sealed, "Удалить запись");
  EXPECT_EQ(ask_delete.view.line.text,
            "Удалить запись этой встречи? Восстановить её будет нельзя.");
  const Show deleted = act(ask_delete, "Удалить запись");
  EXPECT_EQ(deleted.view.line.text, "Записей встреч пока нет.");
  EXPECT_TRUE(deleted.view.rows.empty());
}

// A recording whose listening broke before anything was heard says that
// nothing was saved, not why the listening broke.
TEST_F(MeetingRecordingNodeTest, ARecordingThatSavedNothingSaysSo) {
  (void)prepared_meeting();
  ASSERT_EQ(act(settled(), "Начать запись").view.line.text, "Записываю встречу");
  { const auto gone = std::move(say_); }
  ASSERT_TRUE(shown_with("Сохранённой записи нет. Проверьте микрофон и локальные модели."));
  EXPECT_FALSE(meetings_place(*node_).meeting().recording);
}

// A recording keeps the working line on while it runs, though no job is
// pending; a recording thread that ends without its report is a failed
// recording, its journal interrupted.
TEST_F(MeetingRecordingNodeTest, ARecordingIsWorkAndOneEndedWithoutAReportFailed) {
  (void)prepared_meeting();
  MeetingsPlace& place = meetings_place(*node_);
  (void)settled();
  place.record_with(
      [](meeting_capture::CaptureRequest request)
          -> std::expected<meeting_capture::CaptureHandle, meeting_capture::StartFailure> {
        auto notes = node_runtime::make_channel<std::string>(meeting_capture::kNotesWaiting);
        auto result = node_runtime::make_channel<meeting_capture::CaptureResult>(1);
        meeting_capture::CaptureHandle handle(std::move(notes.first), std::move(result.second));
        handle.stop = request.stop;
        handle.speech = std::make_shared<std::atomic<bool>>(false);
        handle.lines = std::make_shared<std::atomic<std::uint32_t>>(1);
        handle.session = request.session;
        // Ends when stopped, its report never sent.
        handle.thread = std::thread([stop = request.stop, report = std::move(result.first)] {
          while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        return handle;
      });
  // Polls until a screen with `line` is shown and no job is pending; the
  // last working state sent meanwhile.
  std::optional<wire::Event::Working> working;
  const auto until_shown = [&](std::string_view line) {
    bool seen = false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v); show && show->view.line.text == line) {
          seen = true;
        }
        if (auto* state = std::get_if<wire::Event::Working>(&event.v)) working = *state;
      }
      if (seen && node_->pending_jobs() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  using MA = meetings::MeetingAction;
  ASSERT_TRUE(place.handle_meeting_action(MA{MA::StartRecording{}}).has_value());
  ASSERT_TRUE(until_shown("Записываю встречу"));
  ASSERT_TRUE(working);
  EXPECT_TRUE(working->active) << "a recording under way is work";

  ASSERT_TRUE(place.handle_meeting_action(MA{MA::StopRecording{}}).has_value());
  ASSERT_TRUE(
      until_shown("Запись прервана. В журнале можно сохранить доступную часть или удалить её."));
  EXPECT_FALSE(place.meeting().recording);
  ASSERT_TRUE(place.meeting().journal);
  EXPECT_TRUE(place.meeting().journal->interrupted);
  EXPECT_EQ(place.meeting().journal->state, "interrupted");
  ASSERT_TRUE(working);
  EXPECT_FALSE(working->active);
}

// A meeting of the list opens from the store with its consents; while its
// read is out only the recording's stop is taken.
TEST_F(MeetingRecordingNodeTest, AMeetingOfTheListOpensWithItsConsents) {
  const c::Uuid session = stored_meeting().first;
  MeetingsPlace& place = meetings_place(*node_);
  ASSERT_TRUE(place.list_meetings().has_value());
  using MA = meetings::MeetingAction;
  EXPECT_EQ(place.handle_meeting_action(MA{MA::NewMeeting{}}).error(), wire::Refusal::Busy);
  EXPECT_EQ(place.handle_meeting_action(MA{MA::OpenJournals{}}).error(), wire::Refusal::Busy);
  EXPECT_TRUE(place.handle_meeting_action(MA{MA::StopRecording{}}).has_value());
  const Show list = settled();
  ASSERT_EQ(list.view.rows.size(), 1U);
  const Show opened = act(list, "Планёрка");
  EXPECT_EQ(opened.view.line.text, "Встреча создана");
  EXPECT_EQ(opened.view.name, "Планёрка");
  EXPECT_EQ(place.meeting().session, session);
  EXPECT_EQ(place.meeting().consents.size(), 3U);
  EXPECT_EQ(node_host::testing::action_verbs(opened.view).front(), "Начать запись");
  // Without a recording or a journal shown, the minutes are those of the
  // opened meeting, whose journal holds nothing sealed.
  EXPECT_TRUE(place.handle_meeting_action(MA{MA::SaveProtocol{}}).has_value());
  EXPECT_EQ(settled().view.line.mark, wire::Mark::Unknown);
}

// A voice whose listening turn runs until the node ends it.
class MeetingListeningVoice final : public node_host::VoiceBackend {
 public:
  explicit MeetingListeningVoice(std::shared_ptr<int> ended) : ended_(std::move(ended)) {}
  PollOutcome poll() override { return Nothing{}; }
  std::optional<std::string> speak(std::string_view) override { return std::nullopt; }
  std::optional<std::string> listen() override { return std::nullopt; }
  void set_tone(std::uint8_t) override {}
  bool end_turn() override {
    ++*ended_;
    return true;
  }
  bool stop_speaking() override { return false; }
  bool active() override { return *ended_ == 0; }
  daemon::VoiceFrame frame() override { return {}; }
  std::string heard_text() override { return {}; }

 private:
  std::shared_ptr<int> ended_;
};

// The node listening for the user when the meeting is recorded.
class MeetingWhileListeningTest : public MeetingRecordingNodeTest {
 protected:
  void SetUp() override {
    node_host::testing::WorkerStore::SetUp();
    ASSERT_TRUE(kova::wire::testing::mark_past_first_run(dir_.path()));
    store_.reset();
    node_host::SceneHost::Start started = node_host::SceneHost::start();
    auto* host = std::get_if<node_host::SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    node_host::LegacyNode::Options options;
    options.voice = std::make_unique<MeetingListeningVoice>(ended_turns_);
    node_ = node_host::LegacyNode::assemble(std::move(*host), std::move(options));
    (void)settle();
  }
  std::shared_ptr<int> ended_turns_ = std::make_shared<int>(0);
};

// A queued recording shows the meeting's loading screen, which starts
// nothing, until the recording runs; stopping it ends the node's listening.
TEST_F(MeetingWhileListeningTest, TheQueuedStartIsShownAndTheStopEndsTheNodesListening) {
  const c::Uuid session = prepared_meeting();
  MeetingsPlace& place = meetings_place(*node_);
  (void)settled();
  using MA = meetings::MeetingAction;
  ASSERT_TRUE(place.handle_meeting_action(MA{MA::StartRecording{}}).has_value());
  std::vector<wire::Event> events;
  node_->poll(events);
  const auto first = std::find_if(events.begin(), events.end(), [](const wire::Event& event) {
    return std::holds_alternative<Show>(event.v);
  });
  ASSERT_NE(first, events.end());
  const Show& queued = std::get<Show>(first->v);
  EXPECT_EQ(queued.view.kind, wire::NodeView::Kind::Process);
  EXPECT_EQ(queued.view.name, "Планёрка");
  EXPECT_EQ(queued.view.line.text, "Подготавливаю запись");
  EXPECT_EQ(queued.view.line.mark, wire::Mark::Loading);
  EXPECT_EQ(node_host::testing::action_verbs(queued.view),
            (std::vector<std::string>{"Проверить согласия", "Открыть журнал встреч"}));
  // On a loaded machine the recording may already have started within the
  // same poll; until the poll takes its start, the place answers busy.
  const bool already_recording = std::any_of(events.begin(), events.end(), [](const auto& event) {
    const auto* show = std::get_if<Show>(&event.v);
    return show != nullptr && show->view.line.text == "Записываю встречу";
  });
  if (!already_recording) {
    const node_host::Answer busy = place.handle_meeting_action(MA{MA::CheckConsents{}});
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error(), wire::Refusal::Busy);
    ASSERT_TRUE(shown_with("Записываю встречу"));
  }
  EXPECT_EQ(*ended_turns_, 0);
  heard(session, "Решили запускать в мае.");

  ASSERT_TRUE(place.handle_meeting_action(MA{MA::StopRecording{}}).has_value());
  EXPECT_EQ(*ended_turns_, 1);
  const std::optional<Show> after_stop =
      last_shown_once([&] { return !place.meeting().recording; });
  ASSERT_TRUE(after_stop);
  EXPECT_EQ(after_stop->view.line.text, "Запись завершена");
  // Stopping with no recording leaves the voice alone.
  ASSERT_TRUE(place.handle_meeting_action(MA{MA::StopRecording{}}).has_value());
  EXPECT_EQ(*ended_turns_, 1);
}

}  // namespace meeting_recording_node_test
}  // namespace kova::place_meetings
