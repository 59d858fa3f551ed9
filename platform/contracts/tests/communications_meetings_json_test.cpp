// JSON forms of the people, communication and meeting contracts: every kind
// written back byte for byte, and the refusals with their codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "kova/contracts/json/communications_meetings.h"
#include "record_json_checks.h"

namespace kova::contracts::communications_meetings {
namespace {

// Builds JSON texts from shared fragments, reads them as contract types and compares what is
// written back, or the refusal, with exact text. The identifier constants carry their own quotes,
// so they are joined into a text as they are. The first tests call the reader directly; the later
// ones hand rows to json_test, where a result that starts with "= " is the text written after a
// successful read and anything else is the error. Rows are read on the paths Text, Value and
// Buffered, and where these disagree the expectation is split by path.
const std::string kI = R"("01234567-89ab-cdef-0123-456789abcdef")";
const std::string kO = R"("33333333-4444-4555-8666-777777777777")";
const std::string kP1 = R"("55555555-6666-4777-8888-999999999999")";
const std::string kP2 = R"("66666666-7777-4888-8999-aaaaaaaaaaaa")";
const std::string kD = R"("77777777-8888-4999-8aaa-bbbbbbbbbbbb")";
const std::string kS = R"("88888888-9999-4aaa-8bbb-cccccccccccc")";
const std::string kA = R"("99999999-aaaa-4bbb-8ccc-dddddddddddd")";
// Some members take the nil identifier and others refuse it, and the tests rely on both. It is
// accepted as a plan, evidence or person id, refused as an operation id with "nil identity", and
// refused as a recipient with a content code.
const std::string kNil = R"("00000000-0000-0000-0000-000000000000")";

// The time has no fraction and is written back the same way, so this fragment serves both as input
// and as expected output.
const std::string kPerson = R"({"personId":)" + kNil +
                            R"(,"displayName":"Анна Петрова","createdAt":"2025-03-01T09:00:00Z"})";
// The recipients stand as kP2 before kP1, so a writer that sorted them would break the comparison.
// The time ends in ".5Z", which is a valid input but not the written form.
const std::string kDraft = R"({"draftId":)" + kD + R"(,"channel":"chat","recipientPersonIds":[)" +
                           kP2 + "," + kP1 +
                           R"(],"subject":"","body":"Текст","createdAt":"2025-03-01T09:00:00.5Z"})";
// What kDraft becomes when written: the fraction is padded from ".5" to ".500" and nothing else
// changes. Use this one wherever a text must come back byte for byte.
const std::string kDraftWritten =
    R"({"draftId":)" + kD + R"(,"channel":"chat","recipientPersonIds":[)" + kP2 + "," + kP1 +
    R"(],"subject":"","body":"Текст","createdAt":"2025-03-01T09:00:00.500Z"})";
// Leaves out projectId altogether. It is written back without the key too, so an absent project
// does not turn into null.
const std::string kSession =
    R"({"sessionId":)" + kS + R"(,"title":"Планёрка","participantPersonIds":[)" + kP1 +
    R"(],"scheduledStart":"2025-03-02T10:00:00Z",)"
    R"("scheduledEnd":"2025-03-02T11:00:00Z","preparedAt":"2025-03-01T09:00:00Z"})";
// The same session with a project as its last member, after preparedAt. The position matters,
// because the output is compared byte for byte and the array form of a session follows the same
// order.
const std::string kSessionInProject =
    R"({"sessionId":)" + kS + R"(,"title":"Планёрка","participantPersonIds":[)" + kP1 +
    R"(],"scheduledStart":"2025-03-02T10:00:00Z","scheduledEnd":"2025-03-02T11:00:00Z",)"
    R"("preparedAt":"2025-03-01T09:00:00Z","projectId":)" +
    kO + "}";
// Later tests look for pieces of this text, such as "sequence":2 or the scope, and replace them. A
// change of a value or of the spacing here must be carried over to those searches.
const std::string kConsent = R"({"attestationId":)" + kA + R"(,"sessionId":)" + kS +
                             R"(,"participantPersonId":)" + kP1 +
                             R"(,"scope":"automated_notes","decision":"revoked","sequence":2,)"
                             R"("attestedAt":"2025-03-01T09:00:00Z"})";

// Puts a payload under its kind. The payload is inserted unescaped, so it must be JSON already;
// that also lets rows pass an array, null or plain text to provoke a refusal.
std::string wrap(std::string_view kind, const std::string& payload) {
  return R"({"kind":")" + std::string(kind) + R"(","payload":)" + payload + "}";
}
// Builds the payload of a plan. The members of one kind stand between capability and risk, which
// is their place in the written form, and the middle text must not begin or end with a comma.
std::string plan_of(std::string_view capability, const std::string& middle) {
  return R"({"operationId":)" + kO + R"(,"planId":)" + kNil + R"(,"intentId":)" + kI +
         R"(,"capability":")" + std::string(capability) + "\"," + middle +
         R"(,"risk":"localIrreversible","confirmation":"required",)"
         R"("plannedAt":"2025-03-01T09:30:00.123Z"})";
}
// Builds the payload of an evidence: the four common members and then rest, which holds the
// record. The closing brace is added here, so rest is a bare "key":value piece.
std::string evidence_of(const std::string& rest) {
  return R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kO + R"(,"effectId":)" + kA +
         R"(,"observedAt":"2025-03-01T09:30:00Z",)" + rest + "}";
}

// Reads a text and writes it again. An empty written argument means that the output must equal the
// input; pass a text only when the two differ, for example after an omitted key or a shortened
// fraction.
template <class T>
void expect_round_trip(const std::string& text, const std::string& written = {}) {
  SCOPED_TRACE(text);
  const auto read = json::from_text<T>(text);
  // Ends this helper before the result is dereferenced on the next line. The calling test goes on
  // with its other texts, because a fatal assertion leaves only the function it stands in.
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(json::to_json(*read), written.empty() ? text : written);
}

TEST(CommunicationsMeetingsJsonTest, EveryKindRoundTrips) {
  // One text for each intent kind, in written form. An import without an expected operation
  // therefore shows an explicit null, while the meeting intent has no projectId key at all. The
  // consent row uses 9007199254740991, that is 2^53 - 1, the largest sequence accepted.
  const std::string intents[] = {
      wrap(
          "communicationDraftImport",
          R"({"intentId":)" + kI + R"(,"expectedOperationId":null,"draft":)" + kDraftWritten + "}"),
      wrap("personRecordImport", R"({"intentId":)" + kI + R"(,"expectedOperationId":)" + kO +
                                     R"(,"person":)" + kPerson + "}"),
      wrap("personRecordCreate", R"({"intentId":)" + kI + R"(,"displayName":"Анна"})"),
      wrap("communicationDraftCreate", R"({"intentId":)" + kI +
                                           R"(,"channel":"email","recipientPersonIds":[)" + kP1 +
                                           R"(],"subject":"Привет","body":"Текст"})"),
      wrap("meetingSessionPrepare", R"({"intentId":)" + kI +
                                        R"(,"title":"Планёрка","participantPersonIds":[)" + kP1 +
                                        "," + kP2 +
                                        R"(],"scheduledStart":"2025-03-02T10:00:00Z",)"
                                        R"("scheduledEnd":"2025-03-02T11:00:00Z"})"),
      wrap("meetingConsentAttest", R"({"intentId":)" + kI + R"(,"sessionId":)" + kS +
                                       R"(,"participantPersonId":)" + kP1 +
                                       R"(,"scope":"transcription","decision":"declined",)"
                                       R"("expectedSequence":9007199254740991})"),
  };
  for (const auto& text : intents) expect_round_trip<Intent>(text);
  // The input omits expectedOperationId and has the short fraction; the output must add the null
  // and pad the time. It is compared with the first entry of the array, so that entry has to stay
  // in first place.
  expect_round_trip<Intent>(
      wrap("communicationDraftImport", R"({"intentId":)" + kI + R"(,"draft":)" + kDraft + "}"),
      intents[0]);

  // In a plan the kind and the capability name the same action in two spellings, and the new
  // identifier, such as personId or draftId, is already set. The meeting row also carries a
  // project, which comes before risk.
  const std::string plans[] = {
      wrap("communicationDraftImport",
           plan_of("communication.draft.import",
                   R"("expectedOperationId":null,"draft":)" + kDraftWritten)),
      wrap("personRecordImport", plan_of("person.record.import", R"("expectedOperationId":)" + kO +
                                                                     R"(,"person":)" + kPerson)),
      wrap("personRecordCreate",
           plan_of("person.record.create", R"("personId":)" + kP1 + R"(,"displayName":"Анна")")),
      wrap("communicationDraftCreate",
           plan_of("communication.draft.create", R"("draftId":)" + kD +
                                                     R"(,"channel":"sms","recipientPersonIds":[)" +
                                                     kP1 + R"(],"subject":"","body":"Текст")")),
      wrap(
          "meetingSessionPrepare",
          plan_of("meeting.session.prepare",
                  R"("sessionId":)" + kS + R"(,"title":"Планёрка","participantPersonIds":[)" + kP1 +
                      R"(],"scheduledStart":"2025-03-02T10:00:00Z",)"
                      R"("scheduledEnd":"2025-03-02T11:00:00Z","projectId":)" +
                      kO)),
      wrap("meetingConsentAttest",
           plan_of("meeting.consent.attest",
                   R"("attestationId":)" + kA + R"(,"sessionId":)" + kS +
                       R"(,"participantPersonId":)" + kP1 +
                       R"(,"scope":"audio_capture","decision":"granted","expectedSequence":1)")),
  };
  for (const auto& text : plans) expect_round_trip<Plan>(text);

  // Effects carry no intent, plan or operation of their own, only the data to be applied. The
  // import effects still write expectedOperationId, as null when nothing is expected.
  const std::string effects[] = {
      wrap("communicationDraftImport",
           R"({"expectedOperationId":null,"draft":)" + kDraftWritten + "}"),
      wrap("personRecordImport",
           R"({"expectedOperationId":)" + kO + R"(,"person":)" + kPerson + "}"),
      wrap("personRecordCreate", R"({"personId":)" + kP1 + R"(,"displayName":"Анна"})"),
      wrap("communicationDraftCreate", R"({"draftId":)" + kD +
                                           R"(,"channel":"email","recipientPersonIds":[)" + kP1 +
                                           R"(],"subject":"S","body":"B"})"),
      wrap(
          "meetingSessionPrepare",
          R"({"sessionId":)" + kS + R"(,"title":"T","participantPersonIds":[)" + kP1 +
              R"(],"scheduledStart":"2025-03-02T10:00:00Z","scheduledEnd":"2025-03-02T11:00:00Z"})"),
      wrap("meetingConsentAttest", R"({"attestationId":)" + kA + R"(,"sessionId":)" + kS +
                                       R"(,"participantPersonId":)" + kP1 +
                                       R"(,"scope":"audio_capture","decision":"granted",)"
                                       R"("expectedSequence":4})"),
  };
  for (const auto& text : effects) expect_round_trip<Effect>(text);

  // Evidence kinds are in the past tense, unlike those of intents, plans and effects, and each has
  // one record under its own key. The created and the imported form of a person, or of a draft,
  // share that key.
  const std::string evidence[] = {
      wrap("communicationDraftImported", evidence_of(R"("draft":)" + kDraftWritten)),
      wrap("personRecordImported", evidence_of(R"("person":)" + kPerson)),
      wrap("personRecordCreated", evidence_of(R"("person":)" + kPerson)),
      wrap("communicationDraftCreated", evidence_of(R"("draft":)" + kDraftWritten)),
      wrap("meetingSessionPrepared", evidence_of(R"("session":)" + kSessionInProject)),
      wrap("meetingConsentAttested", evidence_of(R"("attestation":)" + kConsent)),
  };
  for (const auto& text : evidence) expect_round_trip<Evidence>(text);

  // A projection puts the record directly under payload, with no members around it. An observed
  // entity, further down, has no payload: its second key is id.
  expect_round_trip<Projection>(wrap("personRecord", kPerson));
  expect_round_trip<Projection>(wrap("communicationDraft", kDraftWritten));
  expect_round_trip<Projection>(wrap("meetingSession", kSession));
  expect_round_trip<Projection>(wrap("meetingConsent", kConsent));
  expect_round_trip<ObservedEntity>(R"({"kind":"person","id":)" + kP1 + "}");
  expect_round_trip<ObservedEntity>(R"({"kind":"communicationDraft","id":)" + kD + "}");
  expect_round_trip<ObservedEntity>(R"({"kind":"meetingSession","id":)" + kS + "}");
  expect_round_trip<ObservedEntity>(R"({"kind":"meetingConsent","id":)" + kA + "}");
}

TEST(CommunicationsMeetingsJsonTest, ReadersRefuseWithTheirCodes) {
  // Lists identifiers numbered from 1 in hex, so the hundredth ends in 64. The repeated text is
  // added behind a comma, which makes the list one longer and requires a count of at least one:
  // two and a repeat of the first give three elements.
  const auto list_of = [](std::size_t count, std::string_view repeated = "") {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += ",";
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "\"00000000-0000-4000-8000-%012zx\"", i + 1);
      out += buffer;
    }
    if (!repeated.empty()) out += "," + std::string(repeated);
    return out + "]";
  };
  // Both arguments are raw JSON: the subject brings its own quotes, and its default is the empty
  // string, which a draft may have. The body is always valid, so a refusal comes from the
  // recipients or the subject.
  const auto draft_intent = [](const std::string& recipients, std::string_view subject = "\"\"") {
    return wrap("communicationDraftCreate",
                R"({"intentId":)" + kI + R"(,"channel":"email","recipientPersonIds":)" +
                    recipients + R"(,"subject":)" + std::string(subject) + R"(,"body":"B"})");
  };
  // The sequence is inserted as it stands, without quotes, which lets a row choose the number
  // exactly, even one beyond the accepted range.
  const auto consent_intent = [](std::string_view sequence) {
    return wrap("meetingConsentAttest", R"({"intentId":)" + kI + R"(,"sessionId":)" + kS +
                                            R"(,"participantPersonId":)" + kP1 +
                                            R"(,"scope":"transcription","decision":"granted",)"
                                            R"("expectedSequence":)" +
                                            std::string(sequence) + "}");
  };
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  // An empty expected text means that the input must be read. The bounds are tested from both
  // sides: 100 recipients pass and 101 do not, a sequence starts at 1 and ends before 2^53. An
  // identifier with a capital hex digit is refused because the canonical form is lower case.
  const Case cases[] = {
      {"100 recipients read", draft_intent(list_of(100)), ""},
      {"101 recipients", draft_intent(list_of(101)), "communications_meetings.people.too_many"},
      {"repeated recipient", draft_intent(list_of(2, R"("00000000-0000-4000-8000-000000000001")")),
       "communications_meetings.people.duplicate"},
      {"nil recipient", draft_intent("[" + kNil + "]"),
       "communications_meetings.content.not_canonical"},
      {"no recipients", draft_intent("[]"), "communications_meetings.content.empty"},
      {"upper-case recipient", draft_intent(R"(["55555555-6666-4777-8888-99999999999A"])"),
       "invalid canonical UUID"},
      {"subject one space", draft_intent("[" + kP1 + "]", R"(" ")"),
       "communications_meetings.content.not_canonical"},
      {"display name blank",
       wrap("personRecordCreate", R"({"intentId":)" + kI + R"(,"displayName":"   "})"),
       "communications_meetings.content.empty"},
      {"display name 201",
       wrap("personRecordCreate",
            R"({"intentId":)" + kI + R"(,"displayName":")" + std::string(201, 'x') + "\"}"),
       "communications_meetings.content.too_long"},
      {"sequence zero", consent_intent("0"), "communications_meetings.content.empty"},
      {"sequence above safe", consent_intent("9007199254740992"),
       "communications_meetings.content.too_many"},
      {"unknown scope",
       wrap("meetingConsentAttest", R"({"intentId":)" + kI + R"(,"sessionId":)" + kS +
                                        R"(,"participantPersonId":)" + kP1 +
                                        R"(,"scope":"recording","decision":"granted",)"
                                        R"("expectedSequence":1})"),
       "unknown variant `recording`, expected one of `audio_capture`, `transcription`, "
       "`automated_notes`"},
      {"nil expected operation",
       wrap("personRecordImport", R"({"intentId":)" + kI + R"(,"expectedOperationId":)" + kNil +
                                      R"(,"person":)" + kPerson + "}"),
       "nil identity"},
      {"null person", wrap("personRecordImport", R"({"intentId":)" + kI + R"(,"person":null})"),
       "invalid type: null, expected struct PersonRecordProjection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows are read as Intent, the envelope type, so an error inside a payload also has to
    // pass through the choice of the kind unchanged.
    const auto read = json::from_text<Intent>(c.input);
    if (c.expected.empty()) {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      // Stops before error() is used on a result that was in fact read. The message is compared
      // without a position; a row therefore need not know the column of its fault.
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), c.expected);
    }
  }
}

TEST(CommunicationsMeetingsJsonTest, MeetingAndDraftIntentForms) {
  // Gives read<Intent> the shape that the rows expect, a call with a path and a text. The type of
  // the result is fixed here, and a row only picks the reader it wants.
  const auto intent = [](json_test::Path path, std::string_view text) {
    return json_test::read<Intent>(path, text);
  };
  // The title is a complete JSON string with its quotes, so the rows can set its length and its
  // blanks; times holds both schedule members, without commas around them.
  const auto meeting = [](const std::string& title, std::string_view times) {
    return wrap("meetingSessionPrepare", R"({"intentId":)" + kI + R"(,"title":)" + title +
                                             R"(,"participantPersonIds":[)" + kP1 + "]," +
                                             std::string(times) + "}");
  };
  // The end, 10:00, lies before the start, 11:00, and the texts are still read and written back.
  // The reader does not compare the two times, so code that needs them in order must check for
  // itself.
  const std::string times =
      R"("scheduledStart":"2025-03-02T11:00:00Z","scheduledEnd":"2025-03-02T10:00:00Z")";
  // The subject and the body follow different rules. An empty subject is accepted and a single
  // blank is not canonical, whereas a blank body counts as empty.
  const auto draft = [](const std::string& subject, const std::string& body) {
    return wrap("communicationDraftCreate",
                R"({"intentId":)" + kI + R"(,"channel":"sms","recipientPersonIds":[)" + kP1 +
                    R"(],"subject":)" + subject + R"(,"body":)" + body + "}");
  };
  const std::string title_300 = "\"" + std::string(300, 't') + "\"";
  // Three hundred letters of two bytes each, 600 bytes in all. The row passes, so the subject
  // bound of 300 counts characters and not bytes.
  std::string cyrillic_300 = "\"";
  for (int i = 0; i < 300; ++i) cyrillic_300 += "ю";
  cyrillic_300 += "\"";
  // A draft to `count` people: distinct identifiers, or the nil one `count` times.
  const auto with_people = [](int count, bool nil) {
    std::string people;
    for (int i = 0; i < count; ++i) {
      // Starting at 10000000 keeps the number at eight digits for the counts used here, which is
      // the length of the first group of an identifier. With a plain index the ids would be
      // malformed and fail for the wrong reason.
      std::string id = std::to_string(10000000 + i);
      id = "\"" + id + "-0000-4000-8000-000000000000\"";
      // With nil set, the same identifier is repeated. One nil recipient is reported as not
      // canonical but two as a duplicate, so the repetition is noticed before the nil rule is
      // applied.
      people += (i == 0 ? "" : ",") + (nil ? kNil : id);
    }
    return wrap("communicationDraftCreate", R"({"intentId":)" + kI +
                                                R"(,"channel":"chat","recipientPersonIds":[)" +
                                                people + R"(],"subject":"","body":"b"})");
  };
  // Takes the sequence as raw text, because "2.0" must reach the reader as a floating point
  // number. It is refused by type, although its value is a whole number.
  const auto consent = [](std::string_view sequence) {
    return wrap("meetingConsentAttest",
                R"({"intentId":)" + kI + R"(,"sessionId":)" + kS + R"(,"participantPersonId":)" +
                    kP1 + R"(,"scope":"transcription","decision":"granted","expectedSequence":)" +
                    std::string(sequence) + "}");
  };
  // The longest body that is read: 20000 letters between quotes. The quotes belong to the JSON and
  // do not count, and the row with 20001 letters is too long.
  const std::string body_20000 = "\"" + std::string(20000, 'b') + "\"";
  // A record may also be given as an array of its values in key order. The meeting intent has six
  // members with an optional project at the end, so five values are read and written as an object,
  // while four are refused with the full count of six. In the SMS row the channel is refused
  // although members after it are missing, so a bad value is reported before a missing key.
  json_test::expect_refusals({
      {"a title of 300 and an end before the start", intent, meeting(title_300, times),
       "= " + meeting(title_300, times)},
      {"a title of 301", intent, meeting("\"" + std::string(301, 't') + "\"", times),
       "communications_meetings.content.too_long"},
      {"a blank title", intent, meeting(R"("   ")", times),
       "communications_meetings.content.empty"},
      {"a title with a trailing blank", intent, meeting(R"("t ")", times),
       "communications_meetings.content.not_canonical"},
      {"a meeting of five values", intent,
       R"({"kind":"meetingSessionPrepare","payload":[)" + kI + R"(,"t",[)" + kP1 +
           R"(],"2025-03-02T10:00:00Z","2025-03-02T11:00:00Z"]})",
       "= " +
           meeting(
               R"("t")",
               R"("scheduledStart":"2025-03-02T10:00:00Z","scheduledEnd":"2025-03-02T11:00:00Z")")},
      {"a meeting of four values", intent,
       R"({"kind":"meetingSessionPrepare","payload":[)" + kI + R"(,"t",[)" + kP1 +
           R"(],"2025-03-02T10:00:00Z"]})",
       "invalid length 4, expected struct PrepareMeetingSessionIntent with 6 elements"},
      {"an empty subject and a body of 20000", intent, draft(R"("")", body_20000),
       "= " + draft(R"("")", body_20000)},
      {"a subject of one blank", intent, draft(R"(" ")", R"("b")"),
       "communications_meetings.content.not_canonical"},
      {"a body of 20001", intent, draft(R"("")", "\"" + std::string(20001, 'b') + "\""),
       "communications_meetings.content.too_long"},
      {"a third key of null", intent, R"({"kind":"personRecordCreate","note":null,"payload":{}})",
       R"(invalid value: string "note", expected "kind" or "payload")"},
      {"a blank body", intent, draft(R"("")", R"(" ")"), "communications_meetings.content.empty"},
      {"a subject of 300 Cyrillic letters", intent, draft(cyrillic_300, R"("b")"),
       "= " + draft(cyrillic_300, R"("b")")},
      {"101 recipients", intent, with_people(101, false),
       "communications_meetings.people.too_many"},
      {"100 recipients", intent, with_people(100, false), "= " + with_people(100, false)},
      {"no recipients", intent, with_people(0, false), "communications_meetings.content.empty"},
      {"a nil recipient twice", intent, with_people(2, true),
       "communications_meetings.people.duplicate"},
      {"a nil recipient", intent, with_people(1, true),
       "communications_meetings.content.not_canonical"},
      {"a person import of two values", intent,
       R"({"kind":"personRecordImport","payload":[)" + kI + ",null]}",
       "invalid length 2, expected struct ImportPersonRecordIntent with 3 elements"},
      {"a sequence of 0", intent, consent("0"), "communications_meetings.content.empty"},
      {"a sequence of 2^53", intent, consent("9007199254740992"),
       "communications_meetings.content.too_many"},
      {"a sequence of 2.0", intent, consent("2.0"),
       "invalid type: floating point `2.0`, expected u64"},
      {"the last sequence", intent, consent("9007199254740991"),
       "= " + consent("9007199254740991")},
      {"a nil expected operation", intent,
       wrap("personRecordImport", R"({"intentId":)" + kI + R"(,"expectedOperationId":)" + kNil +
                                      R"(,"person":)" + kPerson + "}"),
       "nil identity"},
      {"a channel named SMS", intent,
       wrap("communicationDraftCreate", R"({"intentId":)" + kI + R"(,"channel":"SMS"})"),
       "unknown variant `SMS`, expected one of `email`, `sms`, `chat`"},
  });
  // On the buffered path an enum name may also be the only key of an object whose value is null.
  // It is written back as the plain string "sms", so the object form does not survive a round
  // trip.
  EXPECT_EQ(json_test::read<Intent>(
                json_test::Path::Buffered,
                wrap("communicationDraftCreate",
                     R"({"intentId":)" + kI + R"(,"channel":{"sms":null},"recipientPersonIds":[)" +
                         kP1 + R"(],"subject":"","body":"b"})")),
            "= " + draft(R"("")", R"("b")"));
}

TEST(CommunicationsMeetingsJsonTest, PersonRecordForms) {
  const auto intent = [](json_test::Path path, std::string_view text) {
    return json_test::read<Intent>(path, text);
  };
  // The name is a complete JSON string, quotes included, so blanks and length can be set freely
  // while the intent identifier stays valid.
  const auto create = [](const std::string& name) {
    return wrap("personRecordCreate", R"({"intentId":)" + kI + R"(,"displayName":)" + name + "}");
  };
  // The import without an expected operation is read and then written with an explicit null. A
  // missing person has no such default and is refused by the name of its key.
  json_test::expect_refusals({
      {"a blank name", intent, create(R"("   ")"), "communications_meetings.content.empty"},
      {"a name after a blank", intent, create(R"(" Анна")"),
       "communications_meetings.content.not_canonical"},
      {"a name of 201 letters", intent, create("\"" + std::string(201, 'a') + "\""),
       "communications_meetings.content.too_long"},
      {"an import without its person", intent,
       wrap("personRecordImport", R"({"intentId":)" + kI + "}"), "missing field `person`"},
      {"an import expecting nothing", intent,
       wrap("personRecordImport", R"({"intentId":)" + kI + R"(,"person":)" + kPerson + "}"),
       "= " + wrap("personRecordImport", R"({"intentId":)" + kI +
                                             R"(,"expectedOperationId":null,"person":)" + kPerson +
                                             "}")},
      {"a person id in capitals", intent,
       wrap(
           "personRecordImport",
           R"({"intentId":)" + kI +
               R"(,"person":{"personId":"5555555A-6666-4777-8888-999999999999","displayName":"a","createdAt":"2025-03-01T09:00:00Z"}})"),
       "invalid canonical UUID"},
  });
}

TEST(CommunicationsMeetingsJsonTest, PersonRecordEdgesOnEveryPath) {
  // These tests read effects and evidence, not intents, so the same value rules are reached
  // through other record types. The reader has to apply them in each record, not just where a
  // request comes in.
  const auto effect = [](json_test::Path path, std::string_view text) {
    return json_test::read<Effect>(path, text);
  };
  const auto evidence = [](json_test::Path path, std::string_view text) {
    return json_test::read<Evidence>(path, text);
  };
  // The identifier is a parameter here because the rows try unusual ones: braces around it are
  // refused, while the nil person is read and written back.
  const auto create = [](const std::string& id, const std::string& name) {
    return wrap("personRecordCreate", R"({"personId":)" + id + R"(,"displayName":)" + name + "}");
  };
  // Two hundred letters, the longest display name. The row that appends a blank to such a name
  // makes 201 characters, and it is the length that gets reported, not the blank at the end.
  const std::string name_200 = "\"" + std::string(200, 'a') + "\"";
  // The one written form shared by several rows. The object without the operation and the array of
  // null and a person must both come out as this text.
  const std::string imported =
      wrap("personRecordImport", R"({"expectedOperationId":null,"person":)" + kPerson + "}");
  // The rows fix the order of the name checks. Three hundred spaces are empty, not too long, so
  // blankness comes first; 200 letters and a space are too long, not merely untidy, so length
  // comes before the edges. In the evidence with a nil operation the identity is refused although
  // the record is missing as well, because the members are judged as they are read.
  json_test::expect_refusals({
      {"a name of 200", effect, create(kP1, name_200), "= " + create(kP1, name_200)},
      {"a name of 201", effect, create(kP1, "\"" + std::string(201, 'a') + "\""),
       "communications_meetings.content.too_long"},
      {"a name of 200 and a space", effect, create(kP1, "\"" + std::string(200, 'a') + " \""),
       "communications_meetings.content.too_long"},
      {"a name of 300 spaces", effect, create(kP1, "\"" + std::string(300, ' ') + "\""),
       "communications_meetings.content.empty"},
      {"a name after a space", effect, create(kP1, R"(" a")"),
       "communications_meetings.content.not_canonical"},
      {"a name as a number", effect, create(kP1, "7"),
       "invalid type: integer `7`, expected a string"},
      {"a person in braces", effect,
       create(R"("{55555555-6666-4777-8888-999999999999}")", R"("a")"), "invalid canonical UUID"},
      {"a nil person", effect, create(kNil, R"("a")"), "= " + create(kNil, R"("a")")},
      {"an import of only its person", effect,
       wrap("personRecordImport", R"({"person":)" + kPerson + "}"), "= " + imported},
      {"an import of one value", effect, wrap("personRecordImport", "[null]"),
       "invalid length 1, expected struct ImportPersonRecordEffect with 2 elements"},
      {"an import of null and a person", effect,
       wrap("personRecordImport", "[null," + kPerson + "]"), "= " + imported},
      {"an import expecting a nil operation", effect,
       wrap("personRecordImport",
            R"({"expectedOperationId":)" + kNil + R"(,"person":)" + kPerson + "}"),
       "nil identity"},
      {"a creation with a third key", effect,
       wrap("personRecordCreate", R"({"personId":)" + kP1 + R"(,"displayName":"a","note":1})"),
       "unknown field `note`, expected `personId` or `displayName`"},
      {"a creation seen", evidence,
       wrap("personRecordCreated", evidence_of(R"("person":)" + kPerson)),
       "= " + wrap("personRecordCreated", evidence_of(R"("person":)" + kPerson))},
      {"an import seen by a nil operation", evidence,
       wrap("personRecordImported", R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kNil + "}"),
       "nil identity"},
      {"an import seen with a note", evidence,
       wrap("personRecordImported", evidence_of(R"("note":1)")),
       "unknown field `note`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `person`"},
  });
}

TEST(CommunicationsMeetingsJsonTest, MeetingRecordEdgesOnEveryPath) {
  const auto effect = [](json_test::Path path, std::string_view text) {
    return json_test::read<Effect>(path, text);
  };
  const auto evidence = [](json_test::Path path, std::string_view text) {
    return json_test::read<Evidence>(path, text);
  };
  // Title, people and rest are raw JSON; rest is either empty or begins with a comma, since it
  // follows the last time. The end is once more earlier than the start, which the reader accepts.
  const auto prepare = [](const std::string& title, const std::string& people,
                          std::string_view rest) {
    return wrap("meetingSessionPrepare", R"({"sessionId":)" + kS + R"(,"title":)" + title +
                                             R"(,"participantPersonIds":)" + people +
                                             R"(,"scheduledStart":"2025-03-02T11:00:00Z",)"
                                             R"("scheduledEnd":"2025-03-02T10:00:00Z")" +
                                             std::string(rest) + "}");
  };
  const std::string one = "[" + kP1 + "]";
  // The expected output for several inputs: the plain object, the one with a null project and the
  // array of five values. A null project is dropped when written, unlike a null
  // expectedOperationId, which stays.
  const std::string prepared = prepare(R"("T")", one, "");
  // Writes count identifiers, each with a comma after it, and then last, so the list has one
  // element more than count: people(99, kP1) holds 100. The last element is free text, which
  // allows a malformed one at a known place.
  const auto people = [](int count, std::string_view last) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
      // Two quotes, 36 characters, a comma and the closing zero fill these 40 bytes exactly. A
      // longer format would be cut off by snprintf, and the list would no longer be valid JSON.
      char id[40];
      std::snprintf(id, sizeof id, "\"00000000-0000-4000-8000-%012d\",", i + 1);
      out += id;
    }
    return out + std::string(last) + "]";
  };
  // All three arguments are raw JSON, so a scope can be an object and a sequence a fraction. The
  // session and the participant are nil, and the accepted rows show that an attestation takes
  // them, unlike a list of people.
  const auto attest = [](std::string_view scope, std::string_view decision,
                         std::string_view sequence) {
    return wrap("meetingConsentAttest", R"({"attestationId":)" + kA + R"(,"sessionId":)" + kNil +
                                            R"(,"participantPersonId":)" + kNil + R"(,"scope":)" +
                                            std::string(scope) + R"(,"decision":)" +
                                            std::string(decision) + R"(,"expectedSequence":)" +
                                            std::string(sequence) + "}");
  };
  const std::string attested = attest(R"("audio_capture")", R"("granted")", "1");
  // Titles follow the order seen for names: 301 spaces are empty, 301 letters are too long, a
  // space in front is not canonical. A tab inside is kept. Scopes are spelled with an underscore,
  // so "audioCapture" is an unknown variant. In the array forms a session may leave out its
  // project because it comes last, whereas an attestation needs all its values: five of six, or
  // six of seven in a projection, are refused.
  json_test::expect_refusals({
      {"a session after its end", effect, prepared, "= " + prepared},
      {"a session in a null project", effect, prepare(R"("T")", one, R"(,"projectId":null)"),
       "= " + prepared},
      {"a session of five values", effect,
       wrap("meetingSessionPrepare",
            "[" + kS + R"(,"T",)" + one + R"(,"2025-03-02T11:00:00Z","2025-03-02T10:00:00Z"])"),
       "= " + prepared},
      {"a session of four values", effect,
       wrap("meetingSessionPrepare", "[" + kS + R"(,"T",)" + one + R"(,"2025-03-02T11:00:00Z"])"),
       "invalid length 4, expected struct PrepareMeetingSessionEffect with 6 elements"},
      {"a title of 300", effect, prepare("\"" + std::string(300, 't') + "\"", one, ""),
       "= " + prepare("\"" + std::string(300, 't') + "\"", one, "")},
      {"a title of 301", effect, prepare("\"" + std::string(301, 't') + "\"", one, ""),
       "communications_meetings.content.too_long"},
      {"a title of 301 spaces", effect, prepare("\"" + std::string(301, ' ') + "\"", one, ""),
       "communications_meetings.content.empty"},
      {"a title after a space", effect, prepare(R"(" T")", one, ""),
       "communications_meetings.content.not_canonical"},
      {"a title with a tab inside", effect, prepare(R"("a\tb")", one, ""),
       "= " + prepare(R"("a\tb")", one, "")},
      {"100 people", effect, prepare(R"("T")", people(99, kP1), ""),
       "= " + prepare(R"("T")", people(99, kP1), "")},
      {"no people", effect, prepare(R"("T")", "[]", ""), "communications_meetings.content.empty"},
      {"one person twice", effect, prepare(R"("T")", "[" + kP1 + "," + kP1 + "]", ""),
       "communications_meetings.people.duplicate"},
      {"the nil person alone", effect, prepare(R"("T")", "[" + kNil + "]", ""),
       "communications_meetings.content.not_canonical"},
      {"the nil person twice", effect, prepare(R"("T")", "[" + kNil + "," + kNil + "]", ""),
       "communications_meetings.people.duplicate"},
      {"a person in capitals", effect,
       prepare(R"("T")", R"(["5555555A-6666-4777-8888-999999999999"])", ""),
       "invalid canonical UUID"},
      {"one person as text", effect, prepare(R"("T")", kP1, ""),
       R"(invalid type: string "55555555-6666-4777-8888-999999999999", expected a bounded non-empty list of unique canonical person IDs)"},
      {"a session prepared at a time", effect,
       prepare(R"("T")", one, R"(,"preparedAt":"2025-03-01T09:00:00Z")"),
       "unknown field `preparedAt`, expected one of `sessionId`, `title`, "
       "`participantPersonIds`, `scheduledStart`, `scheduledEnd`, `projectId`"},
      {"an attestation of audio capture", effect, attested, "= " + attested},
      {"a scope as an object", effect, attest(R"({"audio_capture":null})", R"("granted")", "1"),
       "= " + attested},
      {"a scope in camel case", effect, attest(R"("audioCapture")", R"("granted")", "1"),
       "unknown variant `audioCapture`, expected one of `audio_capture`, `transcription`, "
       "`automated_notes`"},
      {"a decision of Granted", effect, attest(R"("audio_capture")", R"("Granted")", "1"),
       "unknown variant `Granted`, expected one of `granted`, `declined`, `revoked`"},
      {"sequence 0", effect, attest(R"("transcription")", R"("declined")", "0"),
       "communications_meetings.content.empty"},
      {"the largest sequence", effect,
       attest(R"("transcription")", R"("declined")", "9007199254740991"),
       "= " + attest(R"("transcription")", R"("declined")", "9007199254740991")},
      {"sequence 2^53", effect, attest(R"("transcription")", R"("declined")", "9007199254740992"),
       "communications_meetings.content.too_many"},
      {"sequence 2.5", effect, attest(R"("transcription")", R"("declined")", "2.5"),
       "invalid type: floating point `2.5`, expected u64"},
      {"an attestation of five values", effect,
       wrap("meetingConsentAttest",
            "[" + kA + "," + kS + "," + kP1 + R"(,"transcription","revoked"])"),
       "invalid length 5, expected struct AttestMeetingConsentEffect with 6 elements"},
      {"a session seen as null", evidence,
       wrap("meetingSessionPrepared", evidence_of(R"("session":null)")),
       "invalid type: null, expected struct MeetingSessionProjection"},
      {"a session seen with an attestation", evidence,
       wrap("meetingSessionPrepared", evidence_of(R"("attestation":)" + kConsent)),
       "unknown field `attestation`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `session`"},
      {"an attestation seen in six values", evidence,
       wrap("meetingConsentAttested", evidence_of(R"("attestation":[)" + kA + "," + kS + "," + kP1 +
                                                  R"(,"scope","revoked",2])")),
       "unknown variant `scope`, expected one of `audio_capture`, `transcription`, "
       "`automated_notes`"},
      {"an attestation seen without its time", evidence,
       wrap("meetingConsentAttested", evidence_of(R"("attestation":[)" + kA + "," + kS + "," + kP1 +
                                                  R"(,"transcription","revoked",2])")),
       "invalid length 6, expected struct MeetingConsentProjection with 7 elements"},
      {"a session seen in six values", evidence,
       wrap("meetingSessionPrepared",
            evidence_of(
                R"("session":[)" + kS + R"(,"T",)" + one +
                R"(,"2025-03-02T10:00:00Z","2025-03-02T11:00:00Z","2025-03-01T09:00:00Z"])")),
       "= " +
           wrap(
               "meetingSessionPrepared",
               evidence_of(
                   R"("session":{"sessionId":)" + kS + R"(,"title":"T","participantPersonIds":)" +
                   one +
                   R"(,"scheduledStart":"2025-03-02T10:00:00Z","scheduledEnd":"2025-03-02T11:00:00Z","preparedAt":"2025-03-01T09:00:00Z"})"))},
      {"a consent seen by a nil operation", evidence,
       wrap("meetingConsentAttested",
            R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kNil + "}"),
       "nil identity"},
  });
  // From a value, where the count is known first, 101 people are too many
  // before a malformed first one is read.
  json_test::expect_refusals({{"101 people, the first malformed", effect,
                               prepare(R"("T")", R"(["x",)" + people(99, kP1).substr(1), ""),
                               "communications_meetings.people.too_many"}},
                             {json_test::Path::Value, json_test::Path::Buffered});
  // A malformed 101st: too many where the count is known; from text it is
  // read before the count is refused, and refused for itself.
  const std::string last_malformed = prepare(R"("T")", people(100, R"("x")"), "");
  // Text is left out of the path list because it gives another answer for the same input, which
  // the assertion below pins. A reader changed to collect the whole list first would alter one of
  // the two.
  json_test::expect_refusals({{"101 people, the last malformed", effect, last_malformed,
                               "communications_meetings.people.too_many"}},
                             {json_test::Path::Value, json_test::Path::Buffered});
  EXPECT_EQ(effect(json_test::Path::Text, last_malformed), "invalid canonical UUID");
}

TEST(CommunicationsMeetingsJsonTest, CommunicationDraftEdgesOnEveryPath) {
  const auto effect = [](json_test::Path path, std::string_view text) {
    return json_test::read<Effect>(path, text);
  };
  const auto evidence = [](json_test::Path path, std::string_view text) {
    return json_test::read<Evidence>(path, text);
  };
  const std::string one = "[" + kP1 + "]";
  // Takes its arguments in the order channel, subject, body, people, although people are written
  // before the subject. The lambda captures nothing it needs to change; the draft identifier is
  // nil, which the accepted rows allow.
  const auto draft = [&](std::string_view channel, const std::string& subject,
                         const std::string& body, const std::string& people) {
    return wrap("communicationDraftCreate", R"({"draftId":)" + kNil + R"(,"channel":)" +
                                                std::string(channel) + R"(,"recipientPersonIds":)" +
                                                people + R"(,"subject":)" + subject +
                                                R"(,"body":)" + body + "}");
  };
  // Fixes the channel and the recipient, so the rows that use it can fail only on the subject or
  // the body.
  const auto mail = [&](const std::string& subject, const std::string& body) {
    return draft(R"("email")", subject, body, one);
  };
  const std::string body_20000 = "\"" + std::string(20000, 'b') + "\"";
  // Builds 101 different identifiers. They must differ: equal ones would be refused as duplicates
  // at the second element, and the bound of 100 would never be reached.
  std::string people_101 = "[";
  for (int i = 0; i < 101; ++i) {
    char id[40];
    // The comma is printed in front of each element but the first. With it an element takes 39
    // characters and a closing zero, just what the buffer holds.
    std::snprintf(id, sizeof id, "%s\"00000000-0000-4000-8000-%012d\"", i == 0 ? "" : ",", i + 1);
    people_101 += id;
  }
  people_101 += "]";
  // The subject and the body differ on long blanks: 301 spaces as a subject are too long, while
  // 20001 spaces as a body are empty, because only the body must have content. Line breaks and
  // tabs are allowed inside a body but not at its end. The body of 20001 letters is made by
  // putting one more letter behind the opening quote of the longest valid one.
  json_test::expect_refusals({
      {"an empty subject", effect, mail(R"("")", R"("b")"), "= " + mail(R"("")", R"("b")")},
      {"a subject of one space", effect, mail(R"(" ")", R"("b")"),
       "communications_meetings.content.not_canonical"},
      {"a subject of 300", effect, mail("\"" + std::string(300, 's') + "\"", R"("b")"),
       "= " + mail("\"" + std::string(300, 's') + "\"", R"("b")")},
      {"a subject of 301 spaces", effect, mail("\"" + std::string(301, ' ') + "\"", R"("b")"),
       "communications_meetings.content.too_long"},
      {"a body of 20000", effect, mail(R"("")", body_20000), "= " + mail(R"("")", body_20000)},
      {"a body of 20001", effect, mail(R"("")", "\"b" + body_20000.substr(1)),
       "communications_meetings.content.too_long"},
      {"a body of 20001 spaces", effect, mail(R"("")", "\"" + std::string(20001, ' ') + "\""),
       "communications_meetings.content.empty"},
      {"a body ending in a line break", effect, mail(R"("")", R"("b\n")"),
       "communications_meetings.content.not_canonical"},
      {"a body with line breaks and tabs inside", effect, mail(R"("")", R"("a\n\tb")"),
       "= " + mail(R"("")", R"("a\n\tb")")},
      {"a text message", effect, draft(R"("sms")", R"("")", R"("b")", one),
       "= " + draft(R"("sms")", R"("")", R"("b")", one)},
      {"a message in capitals", effect, draft(R"("SMS")", R"("")", R"("b")", one),
       "unknown variant `SMS`, expected one of `email`, `sms`, `chat`"},
      {"no recipients", effect, draft(R"("chat")", R"("")", R"("b")", "[]"),
       "communications_meetings.content.empty"},
      {"101 recipients", effect, draft(R"("chat")", R"("")", R"("b")", people_101),
       "communications_meetings.people.too_many"},
      {"one recipient twice", effect,
       draft(R"("chat")", R"("")", R"("b")", "[" + kP1 + "," + kP1 + "]"),
       "communications_meetings.people.duplicate"},
      {"a creation at a time", effect,
       wrap("communicationDraftCreate", R"({"createdAt":"2025-03-01T09:00:00Z"})"),
       "unknown field `createdAt`, expected one of `draftId`, `channel`, `recipientPersonIds`, "
       "`subject`, `body`"},
      {"a creation of four values", effect,
       wrap("communicationDraftCreate", "[" + kD + R"(,"chat",)" + one + R"(,""])"),
       "invalid length 4, expected struct CreateCommunicationDraftEffect with 5 elements"},
      {"a draft seen without its time", evidence,
       wrap("communicationDraftCreated", evidence_of(R"("draft":{"draftId":)" + kD +
                                                     R"(,"channel":"chat","recipientPersonIds":)" +
                                                     one + R"(,"subject":"","body":"b"})")),
       "missing field `createdAt`"},
      {"a draft seen in five values", evidence,
       wrap("communicationDraftImported",
            evidence_of(R"("draft":[)" + kD + R"(,"chat",)" + one + R"(,"","b"])")),
       "invalid length 5, expected struct CommunicationDraftProjection with 6 elements"},
  });
  // From text a name that is neither text nor a one-key object is a fault of
  // the text itself.
  json_test::expect_refusals(
      {{"a channel as a number", effect, draft("1", R"("")", R"("b")", one), "expected value"}},
      {json_test::Path::Text});
  // Once the JSON has been parsed into a value, the number is known to be an integer and the error
  // can name it. Reading straight from text gives just "expected value", so the two cannot share a
  // row.
  json_test::expect_refusals({{"a channel as a number", effect, draft("1", R"("")", R"("b")", one),
                               "invalid type: integer `1`, expected string or map"}},
                             {json_test::Path::Value, json_test::Path::Buffered});
}

TEST(CommunicationsMeetingsJsonTest, PersonDraftAndMeetingRecordsOnEveryPath) {
  using json_test::Path;
  // From here on the readers are plain function pointers. They have the same call shape as the
  // lambdas in the earlier tests, a path and a text in and a string out.
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto projection = &json_test::read<Projection>;
  const auto named = [](const std::string& name) {
    return wrap("personRecordCreate", R"({"personId":)" + kP1 + R"(,"displayName":)" + name + "}");
  };
  // Only the person varies. The expected operation is already written as null, so an accepted
  // person gives an output that differs from the input in the record alone.
  const auto person_with = [](const std::string& person) {
    return wrap("personRecordImport", R"({"expectedOperationId":null,"person":)" + person + "}");
  };
  // A person as an array: identifier, name and time in key order. It holds the values of kPerson,
  // so reading it must give that object back.
  const std::string person_values = "[" + kNil + R"(,"Анна Петрова","2025-03-01T09:00:00Z"])";
  const auto mail = [](const std::string& subject, const std::string& body,
                       const std::string& people) {
    return wrap("communicationDraftCreate",
                R"({"draftId":)" + kD + R"(,"channel":"email","recipientPersonIds":)" + people +
                    R"(,"subject":)" + subject + R"(,"body":)" + body + "}");
  };
  const std::string one = "[" + kP1 + "]";
  const std::string draft_imported = wrap(
      "communicationDraftImport", R"({"expectedOperationId":null,"draft":)" + kDraftWritten + "}");
  // The times are in order here, and members is either empty or begins with a comma. One row cuts
  // the payload out of this text: the search for a brace starts at position 1 to skip the
  // envelope's own brace, and the rest still ends with the envelope's closing one.
  const auto prepare = [](const std::string& members) {
    return wrap("meetingSessionPrepare",
                R"({"sessionId":)" + kS + R"(,"title":"T",)" + R"("participantPersonIds":[)" + kP1 +
                    "]," + R"("scheduledStart":"2025-03-02T10:00:00Z",)" +
                    R"("scheduledEnd":"2025-03-02T11:00:00Z")" + members + "}");
  };
  // The closing bracket is missing on purpose. A row adds "]" for the five values that are enough,
  // and a later check adds two more values first to make seven.
  const std::string prepare_values =
      "[" + kS + R"(,"T",[)" + kP1 + R"(],"2025-03-02T10:00:00Z","2025-03-02T11:00:00Z")";
  // The scope is raw JSON so that rows can try a string, an object with one key or one with two.
  // The other members are valid and come in written order.
  const auto scoped = [](const std::string& scope) {
    return wrap("meetingConsentAttest", R"({"attestationId":)" + kA + R"(,"sessionId":)" + kS +
                                            R"(,"participantPersonId":)" + kP1 + R"(,"scope":)" +
                                            scope +
                                            R"(,"decision":"granted","expectedSequence":1})");
  };
  // The list of effect kinds in the error follows a fixed order. It is kept apart from the row
  // because a new kind has to be added to this text as well.
  const std::string kinds =
      "expected one of `communicationDraftImport`, `personRecordImport`, `personRecordCreate`, "
      "`communicationDraftCreate`, `meetingSessionPrepare`, `meetingConsentAttest`";
  // Length counts the blanks at the end: 199 letters and two spaces are 201 characters and too
  // long. The third recipient repeats the first and is refused before the malformed fourth is
  // looked at. A draft alone in an import array lands in the place of the operation, hence the
  // error that a string was expected and a map found. The envelope may put its payload before its
  // kind, or be an array of the two.
  json_test::expect_refusals({
      {"a name of 200 Cyrillic letters", effect, named(json_test::quoted_repeat("ж", 200)),
       "= " + named(json_test::quoted_repeat("ж", 200))},
      {"a name of 201 Cyrillic letters", effect, named(json_test::quoted_repeat("ж", 201)),
       "communications_meetings.content.too_long"},
      {"a name of 500 spaces", effect, named(json_test::quoted_repeat(" ", 500)),
       "communications_meetings.content.empty"},
      {"an empty name", effect, named(R"("")"), "communications_meetings.content.empty"},
      {"a name ending in a line feed", effect, named(R"("Анна\n")"),
       "communications_meetings.content.not_canonical"},
      {"a name of two words", effect, named(R"("Анна Петрова")"),
       "= " + named(R"("Анна Петрова")")},
      {"199 letters and two spaces", effect, named("\"" + std::string(199, 'a') + "  \""),
       "communications_meetings.content.too_long"},
      {"a person in capitals", effect,
       wrap("personRecordCreate",
            R"({"personId":"55555555-6666-4777-8888-99999999999A","displayName":"a"})"),
       "invalid canonical UUID"},
      {"a person as text", effect, person_with(R"("Анна")"),
       "invalid type: string \"Анна\", expected struct PersonRecordProjection"},
      {"a person as its three values", effect, person_with(person_values),
       "= " + person_with(kPerson)},
      {"a person with a phone", projection,
       wrap("personRecord", R"({"personId":)" + kP1 + R"(,"phone":"112"})"),
       "unknown field `phone`, expected one of `personId`, `displayName`, `createdAt`"},
      {"an evidence kind as an effect", effect, wrap("meetingConsentAttested", "{}"),
       "unknown variant `meetingConsentAttested`, " + kinds},
      {"a kind as a one-key object", effect,
       R"({"kind":{"meetingSessionPrepare":null},"payload":)" +
           prepare("").substr(prepare("").find("{", 1)),
       "= " + prepare("")},
      {"a creation with its payload first", effect,
       R"({"payload":{"personId":)" + kP1 + R"(,"displayName":"a"},"kind":"personRecordCreate"})",
       "= " + named(R"("a")")},
      {"a creation as an array", effect,
       R"(["personRecordCreate",{"personId":)" + kP1 + R"(,"displayName":"a"}])",
       "= " + named(R"("a")")},
      {"a creation kind alone in an array", effect, R"(["personRecordCreate"])",
       "invalid length 1, expected adjacently tagged enum Effect"},
      {"a preparation without payload", effect, R"({"kind":"meetingSessionPrepare"})",
       "missing field `payload`"},
      {"a payload as text", effect, wrap("personRecordCreate", R"("x")"),
       "invalid type: string \"x\", expected struct CreatePersonRecordEffect"},
      {"a subject of 300 Cyrillic letters", effect,
       mail(json_test::quoted_repeat("ж", 300), R"("b")", one),
       "= " + mail(json_test::quoted_repeat("ж", 300), R"("b")", one)},
      {"a subject of 301", effect, mail(json_test::quoted_repeat("s", 301), R"("b")", one),
       "communications_meetings.content.too_long"},
      {"a subject of three spaces", effect, mail(R"("   ")", R"("b")", one),
       "communications_meetings.content.not_canonical"},
      {"a subject ending in a space", effect, mail(R"("s ")", R"("b")", one),
       "communications_meetings.content.not_canonical"},
      {"a body of line feeds", effect, mail(R"("")", R"("\n\n")", one),
       "communications_meetings.content.empty"},
      {"a third recipient repeating the first", effect,
       mail(R"("")", R"("b")", "[" + kP1 + "," + kP2 + "," + kP1 + R"(,"x"])"),
       "communications_meetings.people.duplicate"},
      {"a recipient as a number", effect, mail(R"("")", R"("b")", "[1]"),
       "invalid type: integer `1`, expected a string"},
      {"recipients as text", effect, mail(R"("")", R"("b")", kP1),
       "invalid type: string \"55555555-6666-4777-8888-999999999999\", expected a bounded "
       "non-empty list of unique canonical person IDs"},
      {"a draft with recipients", projection,
       wrap("communicationDraft", R"({"draftId":)" + kD + R"(,"recipients":[]})"),
       "unknown field `recipients`, expected one of `draftId`, `channel`, `recipientPersonIds`, "
       "`subject`, `body`, `createdAt`"},
      {"a draft import expecting nothing", effect,
       wrap("communicationDraftImport", R"({"draft":)" + kDraft + "}"), "= " + draft_imported},
      {"a draft import of null and a draft", effect,
       wrap("communicationDraftImport", "[null," + kDraft + "]"), "= " + draft_imported},
      {"a draft import of its draft alone", effect,
       wrap("communicationDraftImport", "[" + kDraft + "]"),
       "invalid type: map, expected a string"},
      {"a draft seen as text", evidence,
       wrap("communicationDraftCreated", evidence_of(R"("draft":"x")")),
       "invalid type: string \"x\", expected struct CommunicationDraftProjection"},
      {"a session of five values", effect, wrap("meetingSessionPrepare", prepare_values + "]"),
       "= " + prepare("")},
      {"a session in the nil project", effect, prepare(R"(,"projectId":)" + kNil),
       "= " + prepare(R"(,"projectId":)" + kNil)},
      {"a consent of six values", projection,
       wrap("meetingConsent", "[" + kA + "," + kS + "," + kP1 + R"(,"transcription","granted",1])"),
       "invalid length 6, expected struct MeetingConsentProjection with 7 elements"},
      {"a participant as an array", effect,
       wrap("meetingConsentAttest", R"({"attestationId":)" + kA + R"(,"sessionId":)" + kS +
                                        R"(,"participantPersonId":[)" + kP1 + "]}"),
       "invalid type: sequence, expected a string"},
      {"a scope as a one-key object", effect, scoped(R"({"transcription":null})"),
       "= " + scoped(R"("transcription")")},
      {"a scope in capitals", effect, scoped(R"("Transcription")"),
       "unknown variant `Transcription`, expected one of `audio_capture`, `transcription`, "
       "`automated_notes`"},
      {"an attestation seen with sequence 0", evidence,
       wrap("meetingConsentAttested",
            evidence_of(R"("attestation":)" +
                        std::string(kConsent).replace(kConsent.find("\"sequence\":2"), 12,
                                                      "\"sequence\":0"))),
       "communications_meetings.content.empty"},
  });
  // Records and enum names whose forms differ from text.
  std::string number_first = "[1";
  // Adds 100 copies of one person behind the number, 101 elements in all. The copies are
  // duplicates, but no path gets that far: the count or the number is refused first.
  for (int i = 0; i < 100; ++i) number_first += "," + kP1;
  number_first += "]";
  // The value beside an enum name has to be null. A 1 in its place gets the same error on all
  // three paths, so it is checked once for text and once in the rows below.
  const std::string scope_of_one = scoped(R"({"transcription":1})");
  // Two keys leave it open which one is the name. The value and buffered paths say that a single
  // key was expected, and text stops with its shorter message.
  const std::string scope_of_two = scoped(R"({"transcription":null,"granted":null})");
  json_test::expect_refusals(
      {{"a scope of value 1", effect, scope_of_one, "invalid type: integer `1`, expected unit"},
       {"a scope of two keys", effect, scope_of_two,
        "invalid value: map, expected map with a single key"},
       {"101 recipients, the first a number", effect, mail(R"("")", R"("b")", number_first),
        "communications_meetings.people.too_many"}},
      {Path::Value, Path::Buffered});
  EXPECT_EQ(effect(Path::Text, scope_of_two), "expected value");
  EXPECT_EQ(effect(Path::Text, scope_of_one), "invalid type: integer `1`, expected unit");
  // From text the list's length is known only as it is read: the number fails first.
  EXPECT_EQ(effect(Path::Text, mail(R"("")", R"("b")", number_first)),
            "invalid type: integer `1`, expected a string");
  // Too many elements: each path's own surplus rule.
  const std::string seven = wrap("meetingSessionPrepare", prepare_values + ",null,null]");
  // Seven values for a record of six. From text the reader stops at the sixth and finds more
  // characters; a value knows its length and reports 7; a buffered copy reports the 7 and the 6 it
  // wanted. The wording differs, but all three refuse.
  EXPECT_EQ(effect(Path::Text, seven), "trailing characters");
  EXPECT_EQ(effect(Path::Value, seven), "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(effect(Path::Buffered, seven), "invalid length 7, expected 6 elements in sequence");
  // A repeated optional key is refused from text even after null.
  EXPECT_EQ(effect(Path::Text, wrap("personRecordImport",
                                    R"({"expectedOperationId":null,"expectedOperationId":null,)"
                                    R"("person":)" +
                                        kPerson + "}")),
            "duplicate field `expectedOperationId`");
  // Null counts as a value that was given, so the second projectId is a repetition. A reader that
  // only asks whether the field is still empty would let it pass.
  EXPECT_EQ(effect(Path::Text, prepare(R"(,"projectId":null,"projectId":null)")),
            "duplicate field `projectId`");
  // Read from JSON text, a payload after its kind is read where it stands.
  json_test::expect_text_error<Effect>(named(R"("Анна\n")"), R"("Анна\n")",
                                       "communications_meetings.content.not_canonical");
  // The piece to look for begins with a comma because kP1 alone also stands first in the list.
  // With the comma it can be found only at the third recipient, the one that repeats.
  json_test::expect_text_error<Effect>(
      mail(R"("")", R"("b")", "[" + kP1 + "," + kP2 + "," + kP1 + "]"), "," + kP1,
      "communications_meetings.people.duplicate");
}

// The people, draft and meeting records as the store reads them: sequence and
// recipient bounds, nested sessions in both forms, optional expected
// operations, and the key lists that tell a consent's expected sequence from
// its projection's sequence.
TEST(CommunicationsMeetingsJsonTest, EnvelopeEdgesOnEveryPath) {
  using json_test::Path;
  // Intents, entities and projections are read through their envelopes here. The rows deal with
  // the outer keys, kind and payload or id, more than with the records inside.
  const auto intent = &json_test::read<Intent>;
  const auto entity = &json_test::read<ObservedEntity>;
  const auto projection = &json_test::read<Projection>;
  // A valid payload used under a right and a wrong kind, so the refusal of "personRecordCreated"
  // can come from the kind alone.
  const std::string creation = R"({"intentId":)" + kP1 + R"(,"displayName":"a"})";
  // An envelope refuses a key beside its two even if the value is null, and the message names both
  // allowed keys. An array of kind and payload is read and written back as an object. The nil
  // person is accepted as an observed entity, while an identifier with a capital digit is not.
  json_test::expect_refusals({
      {"an empty intent", intent, "{}", "missing field `kind`"},
      {"an evidence kind as an intent", intent, wrap("personRecordCreated", creation),
       "unknown variant `personRecordCreated`, expected one of `communicationDraftImport`, "
       "`personRecordImport`, `personRecordCreate`, `communicationDraftCreate`, "
       "`meetingSessionPrepare`, `meetingConsentAttest`"},
      {"an intent as an array", intent, R"(["personRecordCreate",)" + creation + "]",
       "= " + wrap("personRecordCreate", creation)},
      {"a draft stored at null", projection,
       wrap("communicationDraft",
            json_test::fill(kDraftWritten, {{R"("2025-03-01T09:00:00.500Z")", "null"}})),
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"the nil person", entity, R"({"kind":"person","id":)" + kNil + "}",
       R"(= {"kind":"person","id":)" + kNil + "}"},
      {"a person in capitals", entity,
       R"({"kind":"person","id":"55555555-6666-4777-8888-99999999999A"})",
       "invalid canonical UUID"},
      {"a person with a third key", entity, R"({"kind":"person","id":)" + kNil + R"(,"note":null})",
       R"(invalid value: string "note", expected "kind" or "id")"},
  });
  // A third element: each path's own surplus rule.
  const std::string three = R"(["personRecordCreate",)" + creation + ",null]";
  // The array has a kind, a payload and one element too many. As with records, the three paths
  // word the surplus differently, so each gets an assertion of its own.
  EXPECT_EQ(intent(Path::Text, three), "trailing characters");
  EXPECT_EQ(intent(Path::Value, three), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(intent(Path::Buffered, three), "invalid length 3, expected 2 elements in sequence");
}

TEST(CommunicationsMeetingsJsonTest, ValueRuleEdgesOnEveryPath) {
  using json_test::Path;
  // These readers take an enum and two effect records directly, without the envelope. The value
  // rules must hold at that level as well, because a record can be read alone.
  const auto decision = &json_test::read<MeetingConsentDecision>;
  const auto effect = &json_test::read<CreatePersonRecordEffect>;
  const auto draft = &json_test::read<CreateCommunicationDraftEffect>;
  // The record without a kind around it: on this level the object itself is the whole input and
  // also the whole expected output.
  const auto named = [](const std::string& name) {
    return R"({"personId":)" + kP1 + R"(,"displayName":)" + name + "}";
  };
  // Only the recipients vary. The empty subject and the one-letter body are valid, so what is
  // refused must be the list.
  const auto to = [](const std::string& people) {
    return R"({"draftId":)" + kD + R"(,"channel":"sms","recipientPersonIds":)" + people +
           R"(,"subject":"","body":"b"})";
  };
  // 100 distinct identifiers, then an unreadable 101st.
  std::string hundred = "[";
  // Each identifier ends with a comma and the list is left open. The rows either cut the last
  // comma and close the list at 100, or append one more element to reach 101.
  for (int i = 0; i < 100; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "\"55555555-6666-4777-8888-%012d\",", i);
    hundred += id;
  }
  // The emoji takes four bytes in UTF-8 and two units in UTF-16, so 200 of them are 800 bytes or
  // 400 units and still pass. The bound of the name therefore counts code points. The list of 101
  // ends in a well-formed identifier, so on every path only the count can be wrong.
  json_test::expect_refusals({
      {"a decision under a one-key object", decision, R"({"granted":null})", R"(= "granted")"},
      {"a decision with a value", decision, R"({"granted":1})",
       "invalid type: integer `1`, expected unit"},
      {"a name of 200 astral characters", effect,
       named(json_test::quoted_repeat("\U0001F600", 200)),
       "= " + named(json_test::quoted_repeat("\U0001F600", 200))},
      {"a name of 201 astral characters", effect,
       named(json_test::quoted_repeat("\U0001F600", 201)),
       "communications_meetings.content.too_long"},
      {"a list as an object", draft, to("{}"),
       "invalid type: map, expected a bounded non-empty list of unique canonical person IDs"},
      {"100 recipients", draft, to(hundred.substr(0, hundred.size() - 1) + "]"),
       "= " + to(hundred.substr(0, hundred.size() - 1) + "]")},
      {"101 recipients", draft, to(hundred + R"("55555555-6666-4777-8888-999999999999"])"),
       "communications_meetings.people.too_many"},
  });
  // Where the count is known the list is refused by it; from text the 101st
  // element is read first and refused for itself.
  const std::string unreadable = to(hundred + R"("x"])");
  // The last element is not an identifier, and the list has one element too many. Which fault is
  // reported depends on the path, so the three answers are pinned side by side.
  EXPECT_EQ(draft(Path::Text, unreadable), "invalid canonical UUID");
  EXPECT_EQ(draft(Path::Value, unreadable), "communications_meetings.people.too_many");
  EXPECT_EQ(draft(Path::Buffered, unreadable), "communications_meetings.people.too_many");
  // An empty object beside the name is a unit on a buffered copy only.
  EXPECT_EQ(decision(Path::Buffered, R"({"granted":{}})"), R"(= "granted")");
  // The same input as on the line above, with the opposite outcome: a parsed value insists on null
  // beside the name and refuses an empty object. Merging the two paths would change what one of
  // them accepts.
  EXPECT_EQ(decision(Path::Value, R"({"granted":{}})"), "invalid type: map, expected unit");
}

TEST(CommunicationsMeetingsJsonTest, StoredRecordEdgesOnEveryPath) {
  const auto plan = &json_test::read<Plan>;
  const auto intent = &json_test::read<Intent>;
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto projection = &json_test::read<Projection>;
  // Numbers the identifiers from 1 in hex with twelve digits, so they are distinct and lower case,
  // as the canonical form demands. A count of zero would give the empty list.
  const auto ids = [](std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%s\"00000000-0000-4000-8000-%012zx\"", i ? "," : "",
                    i + 1);
      out += buffer;
    }
    return out + "]";
  };
  // A plan and an effect carry the same expectedSequence but are read as separate records. The
  // bounds are therefore tried on both, here through the plan and in the next lambda through the
  // effect.
  const auto consent_plan = [](std::string_view sequence) {
    return wrap("meetingConsentAttest",
                plan_of("meeting.consent.attest",
                        R"("attestationId":)" + kA + R"(,"sessionId":)" + kS +
                            R"(,"participantPersonId":)" + kP1 +
                            R"(,"scope":"audio_capture","decision":"granted","expectedSequence":)" +
                            std::string(sequence)));
  };
  const auto consent_effect = [](std::string_view sequence) {
    return wrap("meetingConsentAttest",
                R"({"attestationId":)" + kA + R"(,"sessionId":)" + kS +
                    R"(,"participantPersonId":)" + kP1 +
                    R"(,"scope":"audio_capture","decision":"granted","expectedSequence":)" +
                    std::string(sequence) + "}");
  };
  // The recipients are a whole JSON list, so the rows can pass an empty one. The subject is empty
  // on purpose: a plan must accept it just as an intent does.
  const auto draft_plan = [](const std::string& recipients) {
    return wrap("communicationDraftCreate",
                plan_of("communication.draft.create",
                        R"("draftId":)" + kD + R"(,"channel":"sms","recipientPersonIds":)" +
                            recipients + R"(,"subject":"","body":"Текст")"));
  };
  // Subject and body are raw JSON strings. Between them the rows show that an empty subject is
  // read, an empty body is refused, and a subject of blanks is not canonical.
  const auto draft_effect = [](std::string_view subject, std::string_view body) {
    return wrap("communicationDraftCreate", R"({"draftId":)" + kD +
                                                R"(,"channel":"email","recipientPersonIds":[)" +
                                                kP1 + R"(],"subject":)" + std::string(subject) +
                                                R"(,"body":)" + std::string(body) + "}");
  };
  // Takes the end as bare text and adds the quotes itself, unlike title and people, which arrive
  // as complete JSON. The start is fixed at 10:00, so the end alone decides the order of the two.
  const auto session = [](const std::string& title, const std::string& people,
                          std::string_view end) {
    return wrap("meetingSession",
                R"({"sessionId":)" + kS + R"(,"title":)" + title + R"(,"participantPersonIds":)" +
                    people + R"(,"scheduledStart":"2025-03-02T10:00:00Z","scheduledEnd":")" +
                    std::string(end) + R"(","preparedAt":"2025-03-01T09:00:00Z"})");
  };
  // Ends at 09:00, an hour before it starts. The projection is read and written back unchanged,
  // just as the intent and the effect are.
  const std::string early = session(R"("T")", "[" + kP1 + "]", "2025-03-02T09:00:00Z");
  const std::string hundred = session(R"("T")", ids(100), "2025-03-02T11:00:00Z");
  // A session as all seven values, the project last. When read it must equal kSessionInProject, so
  // the values here and in that constant have to be changed together.
  const std::string prepared_from_values = wrap(
      "meetingSessionPrepared", evidence_of(R"("session":[)" + kS + R"(,"Планёрка",[)" + kP1 +
                                            R"(],"2025-03-02T10:00:00Z","2025-03-02T11:00:00Z",)"
                                            R"("2025-03-01T09:00:00Z",)" +
                                            kO + "]"));
  // The written form of an import that names no expected operation. The input in its row leaves
  // the key out and has the short time, and both are filled in here.
  const std::string draft_import_bare = wrap(
      "communicationDraftImport",
      R"({"intentId":)" + kI + R"(,"expectedOperationId":null,"draft":)" + kDraftWritten + "}");
  const std::string person_import_bare =
      wrap("personRecordImport", R"({"expectedOperationId":null,"person":)" + kPerson + "}");
  // A wrong value is refused as soon as it is read: {"sequence":0} reports the value and not the
  // six members that are missing. The consent records differ in one key, expectedSequence in the
  // effect and sequence in the projection, and each refuses the other's. A title of blanks is
  // empty, while a draft subject of blanks is not canonical, since only the title must have
  // content.
  json_test::expect_refusals({
      {"a consent plan at sequence 1", plan, consent_plan("1"), "= " + consent_plan("1")},
      {"a consent plan at sequence 0", plan, consent_plan("0"),
       "communications_meetings.content.empty"},
      {"a consent plan past the safe sequences", plan, consent_plan("9007199254740992"),
       "communications_meetings.content.too_many"},
      {"a consent effect at sequence 0", effect, consent_effect("0"),
       "communications_meetings.content.empty"},
      {"a consent effect past the safe sequences", effect, consent_effect("9007199254740992"),
       "communications_meetings.content.too_many"},
      {"a draft plan with an empty subject", plan, draft_plan("[" + kP1 + "]"),
       "= " + draft_plan("[" + kP1 + "]")},
      {"a draft plan without recipients", plan, draft_plan("[]"),
       "communications_meetings.content.empty"},
      {"a draft effect with an empty subject", effect, draft_effect(R"("")", R"("B")"),
       "= " + draft_effect(R"("")", R"("B")")},
      {"a draft effect with an empty body", effect, draft_effect(R"("")", R"("")"),
       "communications_meetings.content.empty"},
      {"a draft effect whose subject is blanks", effect, draft_effect(R"("   ")", R"("B")"),
       "communications_meetings.content.not_canonical"},
      {"a draft import without an expected operation", intent,
       wrap("communicationDraftImport", R"({"intentId":)" + kI + R"(,"draft":)" + kDraft + "}"),
       "= " + draft_import_bare},
      {"a draft import without a draft", intent,
       wrap("communicationDraftImport", R"({"intentId":)" + kI + "}"), "missing field `draft`"},
      {"a person import effect of one value", effect, wrap("personRecordImport", "[null]"),
       "invalid length 1, expected struct ImportPersonRecordEffect with 2 elements"},
      {"a draft import effect of one value", effect, wrap("communicationDraftImport", "[null]"),
       "invalid length 1, expected struct ImportCommunicationDraftEffect with 2 elements"},
      {"a person import effect expecting nothing", effect,
       wrap("personRecordImport", "[null," + kPerson + "]"), "= " + person_import_bare},
      {"a person import effect naming the person", effect,
       wrap("personRecordImport", R"({"personId":)" + kP1 + "}"),
       "unknown field `personId`, expected `expectedOperationId` or `person`"},
      {"a session of 100 people", projection, hundred, "= " + hundred},
      {"a session of 101 people", projection, session(R"("T")", ids(101), "2025-03-02T11:00:00Z"),
       "communications_meetings.people.too_many"},
      {"a session of nobody", projection, session(R"("T")", "[]", "2025-03-02T11:00:00Z"),
       "communications_meetings.content.empty"},
      {"a session titled with blanks", projection,
       session(R"("   ")", "[" + kP1 + "]", "2025-03-02T11:00:00Z"),
       "communications_meetings.content.empty"},
      {"a session ending before it starts", projection, early, "= " + early},
      {"a prepared session given as values", evidence, prepared_from_values,
       "= " + wrap("meetingSessionPrepared", evidence_of(R"("session":)" + kSessionInProject))},
      {"a consent projection at sequence 0", projection,
       wrap("meetingConsent", R"({"sequence":0})"), "communications_meetings.content.empty"},
      {"a consent projection with an expected sequence", projection,
       wrap("meetingConsent", R"({"expectedSequence":1})"),
       "unknown field `expectedSequence`, expected one of `attestationId`, `sessionId`, "
       "`participantPersonId`, `scope`, `decision`, `sequence`, `attestedAt`"},
      {"a consent effect with a sequence", effect,
       wrap("meetingConsentAttest", R"({"sequence":1})"),
       "unknown field `sequence`, expected one of `attestationId`, `sessionId`, "
       "`participantPersonId`, `scope`, `decision`, `expectedSequence`"},
      {"a session intent with its preparation time", intent,
       wrap("meetingSessionPrepare", R"({"preparedAt":"2025-03-01T09:00:00Z"})"),
       "unknown field `preparedAt`, expected one of `intentId`, `title`, `participantPersonIds`, "
       "`scheduledStart`, `scheduledEnd`, `projectId`"},
  });
  // A created and an imported person evidence take the same keys.
  for (const char* kind : {"personRecordCreated", "personRecordImported"}) {
    // The two kinds take the same payload, so the kind must survive the round trip for them to
    // stay apart. The comparison includes it on both sides.
    EXPECT_EQ(json_test::read<Evidence>(json_test::Path::Value,
                                        wrap(kind, evidence_of(R"("person":)" + kPerson))),
              "= " + wrap(kind, evidence_of(R"("person":)" + kPerson)))
        << kind;
  }
}

// The import records of people and drafts: each refuses the other's record
// key, and a missing or null record is refused.
TEST(CommunicationsMeetingsJsonTest, ImportRecordsKeepTheirOwnKeys) {
  // The same kind of mistake is tried in an intent, a plan and an effect, because each of them has
  // its own list of allowed keys.
  const auto intent = &json_test::read<Intent>;
  const auto plan = &json_test::read<Plan>;
  const auto effect = &json_test::read<Effect>;
  const std::string person_import_bare =
      wrap("personRecordImport", R"({"expectedOperationId":null,"person":)" + kPerson + "}");
  // The rows with a foreign key omit the required ones, and still the unknown key is what gets
  // reported, so it is refused when met and not after the record is complete. A null draft is a
  // wrong type, while an absent person is a missing field. Only the expected operation may be left
  // out, and it is then written as null.
  json_test::expect_refusals({
      {"a person import with a draft", intent,
       wrap("personRecordImport", R"({"draft":)" + kDraft + "}"),
       "unknown field `draft`, expected one of `intentId`, `expectedOperationId`, `person`"},
      {"a draft import with a person", intent,
       wrap("communicationDraftImport", R"({"person":)" + kPerson + "}"),
       "unknown field `person`, expected one of `intentId`, `expectedOperationId`, `draft`"},
      {"a draft import of a null draft", intent,
       wrap("communicationDraftImport", R"({"intentId":)" + kI + R"(,"draft":null})"),
       "invalid type: null, expected struct CommunicationDraftProjection"},
      {"a person import without a person", intent,
       wrap("personRecordImport", R"({"intentId":)" + kI + "}"), "missing field `person`"},
      {"a draft import plan under the person kind", plan,
       wrap("personRecordImport",
            plan_of("person.record.import",
                    R"("expectedOperationId":null,"draft":)" + kDraftWritten)),
       "unknown field `draft`, expected one of `operationId`, `planId`, `intentId`, "
       "`capability`, `expectedOperationId`, `person`, `risk`, `confirmation`, `plannedAt`"},
      {"a person import effect without its expected operation", effect,
       wrap("personRecordImport", R"({"person":)" + kPerson + "}"), "= " + person_import_bare},
  });
}

// Every person, draft and meeting record refuses a key outside its list, and
// names its keys in declaration order.
TEST(CommunicationsMeetingsJsonTest, RecordKeyLists) {
  // Each row gives a record, its reader and its keys in order. A member that is added, renamed or
  // moved needs the same change here. In a plan the keys of its kind stand between capability and
  // risk, and a project comes last among them. In the session projection preparedAt goes before
  // projectId, and the created and imported evidence of a person or a draft have equal lists.
  json_test::expect_key_lists({
      {"CreatePersonRecordIntent",
       &json_test::read<CreatePersonRecordIntent>,
       {"intentId", "displayName"}},
      {"ImportPersonRecordIntent",
       &json_test::read<ImportPersonRecordIntent>,
       {"intentId", "expectedOperationId", "person"}},
      {"CreateCommunicationDraftIntent",
       &json_test::read<CreateCommunicationDraftIntent>,
       {"intentId", "channel", "recipientPersonIds", "subject", "body"}},
      {"ImportCommunicationDraftIntent",
       &json_test::read<ImportCommunicationDraftIntent>,
       {"intentId", "expectedOperationId", "draft"}},
      {"PrepareMeetingSessionIntent",
       &json_test::read<PrepareMeetingSessionIntent>,
       {"intentId", "title", "participantPersonIds", "scheduledStart", "scheduledEnd",
        "projectId"}},
      {"AttestMeetingConsentIntent",
       &json_test::read<AttestMeetingConsentIntent>,
       {"intentId", "sessionId", "participantPersonId", "scope", "decision", "expectedSequence"}},
      {"CreatePersonRecordPlan",
       &json_test::read<CreatePersonRecordPlan>,
       {"operationId", "planId", "intentId", "capability", "personId", "displayName", "risk",
        "confirmation", "plannedAt"}},
      {"ImportPersonRecordPlan",
       &json_test::read<ImportPersonRecordPlan>,
       {"operationId", "planId", "intentId", "capability", "expectedOperationId", "person", "risk",
        "confirmation", "plannedAt"}},
      {"CreateCommunicationDraftPlan",
       &json_test::read<CreateCommunicationDraftPlan>,
       {"operationId", "planId", "intentId", "capability", "draftId", "channel",
        "recipientPersonIds", "subject", "body", "risk", "confirmation", "plannedAt"}},
      {"ImportCommunicationDraftPlan",
       &json_test::read<ImportCommunicationDraftPlan>,
       {"operationId", "planId", "intentId", "capability", "expectedOperationId", "draft", "risk",
        "confirmation", "plannedAt"}},
      {"PrepareMeetingSessionPlan",
       &json_test::read<PrepareMeetingSessionPlan>,
       {"operationId", "planId", "intentId", "capability", "sessionId", "title",
        "participantPersonIds", "scheduledStart", "scheduledEnd", "projectId", "risk",
        "confirmation", "plannedAt"}},
      {"AttestMeetingConsentPlan",
       &json_test::read<AttestMeetingConsentPlan>,
       {"operationId", "planId", "intentId", "capability", "attestationId", "sessionId",
        "participantPersonId", "scope", "decision", "expectedSequence", "risk", "confirmation",
        "plannedAt"}},
      {"CreatePersonRecordEffect",
       &json_test::read<CreatePersonRecordEffect>,
       {"personId", "displayName"}},
      {"ImportPersonRecordEffect",
       &json_test::read<ImportPersonRecordEffect>,
       {"expectedOperationId", "person"}},
      {"CreateCommunicationDraftEffect",
       &json_test::read<CreateCommunicationDraftEffect>,
       {"draftId", "channel", "recipientPersonIds", "subject", "body"}},
      {"ImportCommunicationDraftEffect",
       &json_test::read<ImportCommunicationDraftEffect>,
       {"expectedOperationId", "draft"}},
      {"PrepareMeetingSessionEffect",
       &json_test::read<PrepareMeetingSessionEffect>,
       {"sessionId", "title", "participantPersonIds", "scheduledStart", "scheduledEnd",
        "projectId"}},
      {"AttestMeetingConsentEffect",
       &json_test::read<AttestMeetingConsentEffect>,
       {"attestationId", "sessionId", "participantPersonId", "scope", "decision",
        "expectedSequence"}},
      {"PersonRecordCreatedEvidence",
       &json_test::read<PersonRecordCreatedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "person"}},
      {"PersonRecordImportedEvidence",
       &json_test::read<PersonRecordImportedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "person"}},
      {"CommunicationDraftCreatedEvidence",
       &json_test::read<CommunicationDraftCreatedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "draft"}},
      {"CommunicationDraftImportedEvidence",
       &json_test::read<CommunicationDraftImportedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "draft"}},
      {"MeetingSessionPreparedEvidence",
       &json_test::read<MeetingSessionPreparedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "session"}},
      {"MeetingConsentAttestedEvidence",
       &json_test::read<MeetingConsentAttestedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "attestation"}},
      {"PersonRecordProjection",
       &json_test::read<PersonRecordProjection>,
       {"personId", "displayName", "createdAt"}},
      {"MeetingSessionProjection",
       &json_test::read<MeetingSessionProjection>,
       {"sessionId", "title", "participantPersonIds", "scheduledStart", "scheduledEnd",
        "preparedAt", "projectId"}},
      {"MeetingConsentProjection",
       &json_test::read<MeetingConsentProjection>,
       {"attestationId", "sessionId", "participantPersonId", "scope", "decision", "sequence",
        "attestedAt"}},
  });
}

// A meeting plan's project may be left off its array only with the members
// after it, so nine values stop at its place.
TEST(CommunicationsMeetingsJsonTest, MeetingPlanArrays) {
  // The first five of the thirteen values: operation, plan, intent, capability and session. The
  // lambda below adds title, people, start and end, which makes nine.
  const std::string head = "[" + kO + "," + kNil + "," + kI + R"(,"meeting.session.prepare",)" + kS;
  const auto people = [&](const std::string& list) {
    return head + R"(,"T",)" + list + R"(,"2025-03-02T10:00:00Z","2025-03-02T11:00:00Z")";
  };
  // With nine values the tenth, the optional project, is taken as absent; the eleventh, the risk,
  // is required and missing. The error therefore says length 10 although nine values were given.
  // In the second row all thirteen are there, and the empty list is refused by its content.
  json_test::expect_refusals({
      {"nine values", &json_test::read<PrepareMeetingSessionPlan>, people("[" + kP1 + "]") + "]",
       "invalid length 10, expected struct PrepareMeetingSessionPlan with 13 elements"},
      {"no participants", &json_test::read<PrepareMeetingSessionPlan>,
       people("[]") + R"(,null,"localReversible","notRequired","2025-03-01T09:30:00Z"])",
       "communications_meetings.content.empty"},
  });
}

// The consent and session projections read on their own, as the store's
// columns hold them, on every path.
TEST(CommunicationsMeetingsJsonTest, ConsentAndSessionProjectionsOnTheirOwn) {
  // Both records are read without kind and payload, and their rows start from the shared
  // constants, altering one place at a time.
  const auto consent = &json_test::read<MeetingConsentProjection>;
  const auto session = &json_test::read<MeetingSessionProjection>;
  // Swaps one piece of a text for another. The piece has to occur in the text exactly as written,
  // spacing included, so the callers pass whole "key":value pairs to hit a single member.
  const auto with = [](const std::string& text, std::string_view from, std::string_view to) {
    return json_test::fill(text, {{from, std::string(to)}});
  };
  // The value is inserted without quotes, which makes room for a negative number and a fraction.
  // An integer below zero is called an invalid value, a fraction an invalid type.
  const auto sequence = [&](std::string_view value) {
    return with(kConsent, R"("sequence":2)", R"("sequence":)" + std::string(value));
  };
  const auto scope = [&](std::string_view value) {
    return with(kConsent, R"("scope":"automated_notes")", R"("scope":)" + std::string(value));
  };
  // Replaces the key together with its value, and title must bring its own quotes. The searched
  // text repeats the title from kSession, so the two must stay the same.
  const auto titled = [&](std::string_view title) {
    return with(kSession, R"("title":"Планёрка")", R"("title":)" + std::string(title));
  };
  // Puts the comma in front of each element but the first, so a count of 100 or 101 gives a
  // well-formed list of different identifiers.
  const auto people = [](int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "\"00000000-0000-4000-8000-%012d\"", i + 1);
      out += (i > 0 ? "," : "") + std::string(id);
    }
    return out + "]";
  };
  // Looks for the list of one person, brackets included, since the brackets have to go too. The
  // replacement is therefore a complete list.
  const auto attending = [&](const std::string& ids) {
    return with(kSession, "[" + kP1 + "]", ids);
  };
  // All seven values of kConsent in key order, without the closing bracket. A consent has no
  // optional member, so a text with only six of them is refused.
  const std::string consent_values =
      "[" + kA + "," + kS + "," + kP1 + R"(,"automated_notes","revoked",2,"2025-03-01T09:00:00Z")";
  // The six required values of kSession, left open. Closed at once it reads as the session without
  // a project; with kO added it reads as the session in a project.
  const std::string session_values =
      "[" + kS + R"(,"Планёрка",[)" + kP1 +
      R"(],"2025-03-02T10:00:00Z","2025-03-02T11:00:00Z","2025-03-01T09:00:00Z")";
  // Each letter takes two bytes, so the title has 600 bytes and 300 characters and is still read.
  // The bound on a stored title counts characters, as it does elsewhere.
  const std::string title_300 = "\"" + testkit::repeat("ё", 300) + "\"";
  // A time with an offset is turned into UTC when written: 12:00 at +03:00 becomes 09:00Z, so the
  // output equals kConsent. A nil participant is accepted in a consent, yet the nil person in a
  // session's list is not. A null project disappears from the output. Five values of a session are
  // too few because preparedAt, the sixth, is required.
  json_test::expect_refusals({
      {"consent", consent, kConsent, "= " + kConsent},
      {"sequence 1", consent, sequence("1"), "= " + sequence("1")},
      {"sequence 2^53 - 1", consent, sequence("9007199254740991"),
       "= " + sequence("9007199254740991")},
      {"sequence 0", consent, sequence("0"), "communications_meetings.content.empty"},
      {"sequence 2^53", consent, sequence("9007199254740992"),
       "communications_meetings.content.too_many"},
      {"sequence -1", consent, sequence("-1"), "invalid value: integer `-1`, expected u64"},
      {"sequence 1.5", consent, sequence("1.5"),
       "invalid type: floating point `1.5`, expected u64"},
      {"a scope as a one-key object", consent, scope(R"({"transcription":null})"),
       "= " + scope(R"("transcription")")},
      {"a scope in another case", consent, scope(R"("Transcription")"),
       "unknown variant `Transcription`, expected one of `audio_capture`, `transcription`, "
       "`automated_notes`"},
      {"no attestation time", consent,
       with(kConsent, R"(,"attestedAt":"2025-03-01T09:00:00Z")", ""), "missing field `attestedAt`"},
      {"nothing", consent, "{}", "missing field `attestationId`"},
      {"a nil participant", consent,
       with(kConsent, R"("participantPersonId":)" + kP1, R"("participantPersonId":)" + kNil),
       "= " +
           with(kConsent, R"("participantPersonId":)" + kP1, R"("participantPersonId":)" + kNil)},
      {"an upper-case session", consent,
       with(kConsent, kS, R"("88888888-9999-4AAA-8BBB-CCCCCCCCCCCC")"), "invalid canonical UUID"},
      {"an attestation at an offset", consent,
       with(kConsent, "2025-03-01T09:00:00Z", "2025-03-01T12:00:00+03:00"), "= " + kConsent},
      {"consent by position", consent, consent_values + "]", "= " + kConsent},
      {"consent in six values", consent,
       "[" + kA + "," + kS + "," + kP1 + R"(,"automated_notes","revoked",2])",
       "invalid length 6, expected struct MeetingConsentProjection with 7 elements"},
      {"session", session, kSession, "= " + kSession},
      {"session in a project", session, kSessionInProject, "= " + kSessionInProject},
      {"session in a null project", session,
       with(kSession, R"("2025-03-01T09:00:00Z"})", R"("2025-03-01T09:00:00Z","projectId":null})"),
       "= " + kSession},
      {"session by six values", session, session_values + "]", "= " + kSession},
      {"session by seven values", session, session_values + "," + kO + "]",
       "= " + kSessionInProject},
      {"session by five values", session,
       "[" + kS + R"(,"Планёрка",[)" + kP1 + R"(],"2025-03-02T10:00:00Z","2025-03-02T11:00:00Z"])",
       "invalid length 5, expected struct MeetingSessionProjection with 7 elements"},
      {"a title of 300", session, titled(title_300), "= " + titled(title_300)},
      {"a title of 301", session, titled("\"" + testkit::repeat("ё", 301) + "\""),
       "communications_meetings.content.too_long"},
      {"a title after a space", session, titled(R"(" Планёрка")"),
       "communications_meetings.content.not_canonical"},
      {"a title of spaces", session, titled(R"("   ")"), "communications_meetings.content.empty"},
      {"nobody", session, attending("[]"), "communications_meetings.content.empty"},
      {"100 people", session, attending(people(100)), "= " + attending(people(100))},
      {"101 people", session, attending(people(101)), "communications_meetings.people.too_many"},
      {"one person twice", session, attending("[" + kP1 + "," + kP1 + "]"),
       "communications_meetings.people.duplicate"},
      {"the nil person", session, attending("[" + kNil + "]"),
       "communications_meetings.content.not_canonical"},
      {"a project in capitals", session,
       with(kSessionInProject, kO, R"("33333333-4444-4555-8666-77777777777A")"),
       "invalid canonical UUID"},
      {"a further key", session, with(kSession, R"("title")", R"("state":1,"title")"),
       "unknown field `state`, expected one of `sessionId`, `title`, `participantPersonIds`, "
       "`scheduledStart`, `scheduledEnd`, `preparedAt`, `projectId`"},
  });
  // Both texts carry the place of a refusal.
  const std::string no_time = with(kConsent, R"(,"attestedAt":"2025-03-01T09:00:00Z")", "");
  // A missing key is noticed only when the object ends, so the reported column is that of the
  // closing brace. The text is one line and counted in bytes, which makes the column equal to its
  // size.
  EXPECT_EQ(json_test::read_text<MeetingConsentProjection>(no_time),
            "missing field `attestedAt` at line 1 column " + std::to_string(no_time.size()));
  // A refused value is tied to its own place in the text, unlike a missing key, which points to
  // the end of the record. The second argument is the title as it stands in the input.
  json_test::expect_text_error<MeetingSessionProjection>(
      titled(R"(" Планёрка")"), R"(" Планёрка")", "communications_meetings.content.not_canonical");
}

}  // namespace
}  // namespace kova::contracts::communications_meetings
