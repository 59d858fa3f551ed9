// People, communication drafts and meetings: text and list rules, matching
// rules, entity rules and the golden request bindings.
#include "kova/contracts/communications_meetings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/validation.h"

namespace kova::contracts::communications_meetings {
namespace communications_meetings_test {

// The parse result is dereferenced without a check, so this helper takes nothing but literals that
// are known to parse. A malformed literal would fail while the constants below are being built,
// before a test can report it.
Uuid id(std::string_view text) {
  return *Uuid::parse_canonical(text);
}
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *Timestamp::from_parts(seconds, nanos);
}
// Counts whole pieces, not bytes. A Cyrillic letter takes two bytes in UTF-8, so repeat("я", 200)
// returns 400 bytes holding 200 letters, and the length cases below rely on that difference. Zero
// times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}
// Shortcut for lists that already satisfy the rules checked in PersonIdListRules: not empty, at
// most 100 ids, no nil id and no repeats. The given order is kept, which the reordering cases
// depend on.
PersonIdList people(std::vector<PersonId> ids) {
  return *PersonIdList::try_new(std::move(ids));
}

// These constants are built in the order they are written, so a constant may use only those
// defined above it. Many of them are also inputs to the plans in RequestBindings, where changing
// one can invalidate the golden digests.
const Uuid kIntent = id("01234567-89ab-cdef-0123-456789abcdef");
const Uuid kOperation = id("33333333-4444-4555-8666-777777777777");
const Uuid kOther = id("44444444-5555-4666-8777-888888888888");
const PersonId kP1{id("55555555-6666-4777-8888-999999999999")};
const PersonId kP2{id("66666666-7777-4888-8999-aaaaaaaaaaaa")};
const CommunicationDraftId kDraft{id("77777777-8888-4999-8aaa-bbbbbbbbbbbb")};
const MeetingSessionId kSession{id("88888888-9999-4aaa-8bbb-cccccccccccc")};
const ConsentAttestationId kAttestation{id("99999999-aaaa-4bbb-8ccc-dddddddddddd")};
const Timestamp kPlanned = at(1'740'821'400, 123'456'789);  // 2025-03-01T09:30:00.123456789Z
const Timestamp kCreated = at(1'740'819'600);               // 2025-03-01T09:00:00Z
const Timestamp kStart = at(1'740'909'600);                 // 2025-03-02T10:00:00Z
const Timestamp kEnd = at(1'740'913'200, 500'000'000);      // 2025-03-02T11:00:00.5Z

TEST(CommunicationsMeetingsTest, TextRules) {
  enum class Rule { Name, Title, Subject, Body };
  struct Case {
    std::string name;
    Rule rule;
    std::string input;
    // An empty optional means the text must be accepted.
    std::optional<Error> expected;
  };
  // Several inputs break two rules at once and so fix the order of the checks. For names, a blank
  // text is reported as empty before its length is looked at (201 spaces), but length comes before
  // trimming (a space plus 201 letters is too long). A subject may be empty, so blankness is no
  // error of its own there: one space is not canonical, and 301 spaces are too long. Limits count
  // characters: 20000 letters "ж" pass as a body although they fill 40000 bytes. In "a\x01z" the
  // hex escape ends at z because z is not a hex digit.
  const Case cases[] = {
      {"name", Rule::Name, "Анна Петрова", std::nullopt},
      {"name 200", Rule::Name, repeat("я", 200), std::nullopt},
      {"name 201", Rule::Name, repeat("я", 201), Error::ContentTooLong},
      {"name trailing space", Rule::Name, "Анна ", Error::ContentNotCanonical},
      {"name three spaces is empty", Rule::Name, "   ", Error::ContentEmpty},
      {"name 201 spaces is empty", Rule::Name, repeat(" ", 201), Error::ContentEmpty},
      {"name too long and untrimmed", Rule::Name, " " + repeat("я", 201), Error::ContentTooLong},
      {"title 300", Rule::Title, repeat("x", 300), std::nullopt},
      {"title 301", Rule::Title, repeat("x", 301), Error::ContentTooLong},
      {"title leading tab", Rule::Title, "\tПланёрка", Error::ContentNotCanonical},
      {"title with control inside", Rule::Title, "a\x01z", std::nullopt},
      {"subject empty", Rule::Subject, "", std::nullopt},
      {"subject one space", Rule::Subject, " ", Error::ContentNotCanonical},
      {"subject 301 spaces counted first", Rule::Subject, repeat(" ", 301), Error::ContentTooLong},
      {"subject 300", Rule::Subject, repeat("ж", 300), std::nullopt},
      {"body 20000", Rule::Body, repeat("ж", 20000), std::nullopt},
      {"body 20001", Rule::Body, repeat("ж", 20001), Error::ContentTooLong},
      {"body blank", Rule::Body, "\n\n", Error::ContentEmpty},
      {"body trailing line feed", Rule::Body, "Текст\n", Error::ContentNotCanonical},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty when the factory succeeds, so one comparison after the switch covers both
    // accepted and rejected inputs.
    std::optional<Error> got;
    // Each rule belongs to a separate type with its own factory, so the table stores a tag and the
    // call is picked here. A new rule needs both an enumerator and a branch, or its cases would
    // compare against an empty result.
    switch (c.rule) {
      case Rule::Name:
        if (auto made = DisplayName::try_new(c.input); !made) got = made.error();
        break;
      case Rule::Title:
        if (auto made = MeetingTitle::try_new(c.input); !made) got = made.error();
        break;
      case Rule::Subject:
        if (auto made = DraftSubject::try_new(c.input); !made) got = made.error();
        break;
      case Rule::Body:
        if (auto made = DraftBody::try_new(c.input); !made) got = made.error();
        break;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(CommunicationsMeetingsTest, PersonIdListRules) {
  // Filled with 101 distinct ids, one above the limit. The "100" case copies the first 100 of
  // them, and the oversized case uses the full set.
  std::vector<PersonId> hundred;
  for (std::uint8_t i = 1; i <= 101; ++i) {
    // The array starts zeroed and only the last byte changes, so the ids differ from each other.
    // Counting from 1 matters: 0 would give the nil id, which the list rejects for another reason.
    Uuid::Bytes bytes{};
    bytes[15] = i;
    hundred.emplace_back(Uuid(bytes));
  }
  // Breaks two rules together, with 101 entries and a nil id in front. Expecting ContentTooMany
  // shows that the count is checked before the ids are examined.
  std::vector<PersonId> too_many_with_nil = hundred;
  too_many_with_nil[0] = PersonId();
  struct Case {
    std::string name;
    std::vector<PersonId> ids;
    std::optional<Error> expected;
  };
  // The checks run as count, then nil, then duplicates: {kP1, kP1, nil} is reported as not
  // canonical even though the repeat comes first. The duplicate case places kP2 between the two
  // equal ids, so comparing neighbours alone would miss it. {kP2, kP1} is accepted in descending
  // order.
  const Case cases[] = {
      {"two in order", {kP2, kP1}, std::nullopt},
      {"100", std::vector<PersonId>(hundred.begin(), hundred.begin() + 100), std::nullopt},
      {"empty", {}, Error::ContentEmpty},
      {"101 before nil", too_many_with_nil, Error::ContentTooMany},
      {"nil before duplicate", {kP1, kP1, PersonId()}, Error::ContentNotCanonical},
      {"duplicate", {kP1, kP2, kP1}, Error::ContentDuplicate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = PersonIdList::try_new(c.ids);
    // The ASSERT macros guard the access that follows, since error() needs a failed result and the
    // arrow needs a successful one. A failed ASSERT leaves the whole test, so later cases and the
    // code table are then skipped.
    if (c.expected) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), *c.expected);
    } else {
      ASSERT_TRUE(made);
      // Compares the full sequence, so a list that sorted its ids would fail on {kP2, kP1}.
      EXPECT_EQ(made->ids(), c.ids);
    }
  }
  // The codes are fixed text, and renaming one breaks this table. The people errors have their own
  // codes, distinct from the content errors that the list factory returns above.
  const std::pair<Error, std::string_view> codes[] = {
      {Error::ContentDuplicate, "communications_meetings.content.duplicate"},
      {Error::ContentEmpty, "communications_meetings.content.empty"},
      {Error::ContentNotCanonical, "communications_meetings.content.not_canonical"},
      {Error::ContentTooMany, "communications_meetings.content.too_many"},
      {Error::ContentTooLong, "communications_meetings.content.too_long"},
      {Error::PeopleTooMany, "communications_meetings.people.too_many"},
      {Error::PeopleDuplicate, "communications_meetings.people.duplicate"},
  };
  for (const auto& [error, code] : codes) EXPECT_EQ(display(error), code);
}

// Defined ahead of kPerson, which copies it during static initialisation.
const DisplayName kAnna = *DisplayName::try_new("Анна Петрова");
const PersonRecordProjection kPerson{kP1, kAnna, kCreated};
// Fixes the id, channel and texts so that callers vary just the recipients or the creation time.
// Two drafts built from {kP1, kP2} and {kP2, kP1} therefore differ in order alone.
CommunicationDraftProjection draft(PersonIdList recipients, Timestamp created = kCreated) {
  return {kDraft,
          CommunicationChannel::Email,
          std::move(recipients),
          *DraftSubject::try_new("Привет"),
          *DraftBody::try_new("Текст письма"),
          created};
}
// The project is the part that tests vary, and std::nullopt stands for a session without one. The
// default preparation time equals the time given to the evidence in the matching cases of
// EffectMatchesEvidence.
MeetingSessionProjection session(std::optional<Uuid> project, Timestamp prepared = kCreated) {
  return {kSession, *MeetingTitle::try_new("Планёрка"), people({kP1, kP2}), kStart, kEnd, prepared,
          project};
}
// The sequence is a parameter because matching has to tell 3 from 4 while everything else stays
// equal.
MeetingConsentProjection consent(std::uint64_t sequence, Timestamp attested = kCreated) {
  return {kAttestation,
          kSession,
          kP1,
          MeetingConsentScope::AudioCapture,
          MeetingConsentDecision::Granted,
          sequence,
          attested};
}
// Builds the variant inside Evidence by alternative index, so a case states its kind explicitly.
// The indexes used are 0 draft imported, 1 person imported, 2 person created, 3 draft created, 4
// session prepared and 5 consent attested. Reordering the alternatives of Evidence means updating
// the calls below.
template <std::size_t I, class R>
Evidence evidence(R record) {
  return Evidence{decltype(Evidence::v)(std::in_place_index<I>, std::move(record))};
}

TEST(CommunicationsMeetingsTest, EffectMatchesEvidence) {
  const auto d = draft(people({kP1, kP2}));
  // An import effect carries a complete projection, creation time included, preceded by an
  // optional operation id. That id is set here and empty for the person import, and both are
  // expected to match their evidence.
  const Effect import_draft{ImportCommunicationDraftEffect{kOperation, d}};
  const Effect import_person{ImportPersonRecordEffect{std::nullopt, kPerson}};
  // The create, prepare and attest effects hold no record time. Matching has to take it from the
  // evidence, where the time inside the record must equal the time of the observation.
  const Effect create_person{CreatePersonRecordEffect{kP1, kAnna}};
  const Effect create_draft{CreateCommunicationDraftEffect{kDraft, CommunicationChannel::Email,
                                                           people({kP1, kP2}), d.subject, d.body}};
  const Effect prepare{PrepareMeetingSessionEffect{kSession, *MeetingTitle::try_new("Планёрка"),
                                                   people({kP1, kP2}), kStart, kEnd, kOther}};
  const Effect prepare_no_project{
      PrepareMeetingSessionEffect{kSession, *MeetingTitle::try_new("Планёрка"), people({kP1, kP2}),
                                  kStart, kEnd, std::nullopt}};
  const Effect attest{AttestMeetingConsentEffect{kAttestation, kSession, kP1,
                                                 MeetingConsentScope::AudioCapture,
                                                 MeetingConsentDecision::Granted, 3}};
  struct Case {
    std::string name;
    // A reference to one of the locals above, which must therefore be declared before the table
    // and outlive it.
    const Effect& effect;
    Evidence evidence;
    bool expected;
  };
  // Time separates imports from the other kinds. A person created at kCreated but observed at
  // kStart matches as an import and fails as a creation; the attest case with kStart fails in the
  // same way. Recipients are compared in order for both draft kinds. The project must agree on
  // both sides, including its absence, and the consent sequence must be equal, so 4 does not
  // satisfy 3. An equal person record under the created kind does not satisfy an import effect.
  const Case cases[] = {
      {"import draft whatever the expected operation", import_draft,
       evidence<0>(CommunicationDraftImportedEvidence{kOther, kOperation, kOther, kStart, d}),
       true},
      {"import draft recipients reordered", import_draft,
       evidence<0>(CommunicationDraftImportedEvidence{kOther, kOperation, kOther, kStart,
                                                      draft(people({kP2, kP1}))}),
       false},
      {"import person", import_person,
       evidence<1>(PersonRecordImportedEvidence{kOther, kOperation, kOther, kStart, kPerson}),
       true},
      {"import person under create kind", import_person,
       evidence<2>(PersonRecordCreatedEvidence{kOther, kOperation, kOther, kStart, kPerson}),
       false},
      {"create person", create_person,
       evidence<2>(PersonRecordCreatedEvidence{kOther, kOperation, kOther, kCreated, kPerson}),
       true},
      {"create person createdAt not observedAt", create_person,
       evidence<2>(PersonRecordCreatedEvidence{kOther, kOperation, kOther, kStart, kPerson}),
       false},
      {"create draft", create_draft,
       evidence<3>(CommunicationDraftCreatedEvidence{kOther, kOperation, kOther, kCreated, d}),
       true},
      {"create draft recipients reordered", create_draft,
       evidence<3>(CommunicationDraftCreatedEvidence{kOther, kOperation, kOther, kCreated,
                                                     draft(people({kP2, kP1}))}),
       false},
      {"prepare with project", prepare,
       evidence<4>(
           MeetingSessionPreparedEvidence{kOther, kOperation, kOther, kCreated, session(kOther)}),
       true},
      {"prepare evidence without project", prepare,
       evidence<4>(MeetingSessionPreparedEvidence{kOther, kOperation, kOther, kCreated,
                                                  session(std::nullopt)}),
       false},
      {"prepare effect without project", prepare_no_project,
       evidence<4>(
           MeetingSessionPreparedEvidence{kOther, kOperation, kOther, kCreated, session(kOther)}),
       false},
      {"prepare both without project", prepare_no_project,
       evidence<4>(MeetingSessionPreparedEvidence{kOther, kOperation, kOther, kCreated,
                                                  session(std::nullopt)}),
       true},
      {"attest", attest,
       evidence<5>(
           MeetingConsentAttestedEvidence{kOther, kOperation, kOther, kCreated, consent(3)}),
       true},
      {"attest sequence one more", attest,
       evidence<5>(
           MeetingConsentAttestedEvidence{kOther, kOperation, kOther, kCreated, consent(4)}),
       false},
      {"attest other time", attest,
       evidence<5>(MeetingConsentAttestedEvidence{kOther, kOperation, kOther, kStart, consent(3)}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.expected);
  }
}

TEST(CommunicationsMeetingsTest, ProjectionsAndEntities) {
  const auto d = draft(people({kP1, kP2}));
  const Projection person_projection{kPerson};
  const Projection draft_projection{d};
  const Projection reordered_projection{draft(people({kP2, kP1}))};
  const Projection session_projection{session(std::nullopt)};
  const Projection consent_projection{consent(3)};
  struct Case {
    std::string name;
    Evidence evidence;
    // Refers to a projection declared above, so several cases can share one object.
    const Projection& projection;
    bool matches;
    ObservedEntity entity;
  };
  // The evidence is observed at kStart while the records carry kCreated, and matches are still
  // expected: comparing with a projection looks at the record, without the time rule that effects
  // apply. A projection of another kind gives false rather than an error.
  const Case cases[] = {
      {"imported draft",
       evidence<0>(CommunicationDraftImportedEvidence{kOther, kOperation, kOther, kStart, d}),
       draft_projection, true, ObservedEntity{kDraft}},
      {"created draft reordered",
       evidence<3>(CommunicationDraftCreatedEvidence{kOther, kOperation, kOther, kStart, d}),
       reordered_projection, false, ObservedEntity{kDraft}},
      {"imported person",
       evidence<1>(PersonRecordImportedEvidence{kOther, kOperation, kOther, kStart, kPerson}),
       person_projection, true, ObservedEntity{kP1}},
      {"created person against draft",
       evidence<2>(PersonRecordCreatedEvidence{kOther, kOperation, kOther, kStart, kPerson}),
       draft_projection, false, ObservedEntity{kP1}},
      {"session",
       evidence<4>(MeetingSessionPreparedEvidence{kOther, kOperation, kOther, kStart,
                                                  session(std::nullopt)}),
       session_projection, true, ObservedEntity{kSession}},
      {"consent",
       evidence<5>(MeetingConsentAttestedEvidence{kOther, kOperation, kOther, kStart, consent(3)}),
       consent_projection, true, ObservedEntity{kAttestation}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.evidence.matches_projection(c.projection), c.matches);
    // The entity comes from the evidence alone, so it is checked in the mismatching cases too. The
    // reordered draft fails the comparison yet still yields kDraft.
    EXPECT_EQ(c.evidence.observed_entity(), c.entity);
  }

  struct Contains {
    std::string name;
    const Projection& projection;
    ObservedEntity entity;
    bool expected;
  };
  // Both the kind of id and its value must agree. The draft's own UUID wrapped as a PersonId is
  // refused, and so is the session's UUID wrapped as a ConsentAttestationId, although the consent
  // record does refer to that session.
  const Contains contains[] = {
      {"person", person_projection, ObservedEntity{kP1}, true},
      {"other person", person_projection, ObservedEntity{kP2}, false},
      {"draft", draft_projection, ObservedEntity{kDraft}, true},
      {"draft id as person", draft_projection, ObservedEntity{PersonId(kDraft.uuid())}, false},
      {"session", session_projection, ObservedEntity{kSession}, true},
      {"consent", consent_projection, ObservedEntity{kAttestation}, true},
      {"consent with session id", consent_projection,
       ObservedEntity{ConsentAttestationId(kSession.uuid())}, false},
  };
  for (const auto& c : contains) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.projection.contains_observed_entity(c.entity), c.expected);
  }
}

// Golden values from tools/c1b_bindings.py.
TEST(CommunicationsMeetingsTest, RequestBindings) {
  // Value-initialised and shared by all the plans, so the risk and confirmation inputs are the
  // same in each case.
  const RiskClass risk{};
  const ConfirmationRequirement confirm{};
  // Written out instead of using draft(), because it needs another channel, a single recipient and
  // an empty subject, which the subject rule permits.
  const CommunicationDraftProjection imported{kDraft,
                                              CommunicationChannel::Sms,
                                              people({kP1}),
                                              *DraftSubject::try_new(""),
                                              *DraftBody::try_new("Текст"),
                                              kCreated};
  const auto subject = *DraftSubject::try_new("Привет");
  const auto body = *DraftBody::try_new("Текст письма");
  struct Case {
    std::string name;
    Plan plan;
    std::string_view expected;
  };
  // Each expected value is 64 hex digits, that is 32 bytes. The two draft create plans differ only
  // in recipient order and have different digests, so an implementation that sorted recipients
  // before binding would fail. A change to how bound fields are encoded shows up here as a
  // mismatch.
  const Case cases[] = {
      {"person create with a Cyrillic name",
       Plan{CreatePersonRecordPlan{kOperation, kOther, kIntent, Capability::PersonRecordCreate, kP1,
                                   kAnna, risk, confirm, kPlanned}},
       "fcb1faefd3107584fda0459b20c7f18c26bac3bb1adc9ffba1724eb23eff7613"},
      {"person import, expected empty",
       Plan{ImportPersonRecordPlan{kOperation, kOther, kIntent, Capability::PersonRecordImport,
                                   std::nullopt, kPerson, risk, confirm, kPlanned}},
       "f46a66664e0e70a893d242181cd866521777cbe57164a518a40e50b8879d7009"},
      {"draft create",
       Plan{CreateCommunicationDraftPlan{kOperation, kOther, kIntent,
                                         Capability::CommunicationDraftCreate, kDraft,
                                         CommunicationChannel::Email, people({kP1, kP2}), subject,
                                         body, risk, confirm, kPlanned}},
       "be684e68a05cd3956aaba95ea15c9a33834d1c5cb2924b0081bce2e38840f933"},
      {"draft create recipients reversed",
       Plan{CreateCommunicationDraftPlan{kOperation, kOther, kIntent,
                                         Capability::CommunicationDraftCreate, kDraft,
                                         CommunicationChannel::Email, people({kP2, kP1}), subject,
                                         body, risk, confirm, kPlanned}},
       "e0382a59bcc97987b878aee6a47f533e0e3b3fd02350fb185bf77bdc3f4c6f05"},
      {"draft import with expected",
       Plan{ImportCommunicationDraftPlan{kOperation, kOther, kIntent,
                                         Capability::CommunicationDraftImport, kOperation, imported,
                                         risk, confirm, kPlanned}},
       "d28a490f382fe12ee02a64156fb72bd989aa7329ef7831e1ee7e367f573082d0"},
      {"session prepare, project not bound",
       Plan{PrepareMeetingSessionPlan{kOperation, kOther, kIntent,
                                      Capability::MeetingSessionPrepare, kSession,
                                      *MeetingTitle::try_new("Планёрка"), people({kP1, kP2}),
                                      kStart, kEnd, kOther, risk, confirm, kPlanned}},
       "c251f453edac3467b89a48a52b701dc9d03dcf1b7cb6c06c2e9d8c0e82b1b075"},
      {"consent attest",
       Plan{AttestMeetingConsentPlan{kOperation, kOther, kIntent, Capability::MeetingConsentAttest,
                                     kAttestation, kSession, kP1, MeetingConsentScope::AudioCapture,
                                     MeetingConsentDecision::Granted, 3, risk, confirm, kPlanned}},
       "96a57015059aa4d7e6a01bcb1e4e6416f4a42277d230cec9e57c327e7a234e45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is textual, so to_hex must return lowercase digits without separators or a
    // prefix.
    EXPECT_EQ(c.plan.request_binding().to_hex(), c.expected);
  }
}

}  // namespace communications_meetings_test
}  // namespace kova::contracts::communications_meetings
