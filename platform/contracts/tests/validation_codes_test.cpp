// The validation codes of every domain family, checked against the catalogue
// of codes that other subsystems, stored records and the user interface rely
// on: each catalogue code comes from exactly one family, each family's cases
// have distinct dotted codes, and a family produces no code outside the
// catalogue except the few listed below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/automation_agents.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/code.h"
#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/content.h"
#include "kova/contracts/error.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/social.h"
#include "kova/contracts/text.h"
#include "kova/contracts/validation.h"
#include "kova/contracts/web_context.h"
#include "kova/contracts/work.h"
#include "kova/contracts/workflow.h"

namespace kova::contracts {
namespace {

// One code of the catalogue and the family that owns it.
struct CatalogueCode {
  // Must equal a key that families() fills, such as "web" or "code"; the first test compares this
  // text with the map key, not with a namespace name.
  std::string_view family;
  // The prefix of a code doesn't tell its family, which is why the family has a column of its own.
  // For example, "file.path.too_long" belongs to "machine", "day.task.title_empty" to "protocol",
  // and the "projects" codes begin with "project.".
  std::string_view code;
};

// Every code of the catalogue, grouped by family.
constexpr CatalogueCode kCodeCatalogue[] = {
    {"protocol", "day.task.title_empty"},
    {"protocol", "day.task.title_too_long"},
    {"protocol", "day.task.title_not_canonical"},
    {"protocol", "voice.transcript.empty"},
    {"protocol", "voice.transcript.not_canonical"},
    {"protocol", "voice.transcript.too_long"},
    {"protocol", "voice.speech.empty"},
    {"protocol", "voice.speech.not_canonical"},
    {"protocol", "voice.speech.too_long"},
    {"protocol", "voice.design.unknown_trait"},
    {"protocol", "voice.design.repeated_category"},
    {"protocol", "voice.design.empty"},

    {"phone", "phone.contact.name_empty"},
    {"phone", "phone.contact.name_too_long"},
    {"phone", "phone.contact.name_not_canonical"},
    {"phone", "phone.contact.phone_invalid"},
    {"phone", "phone.store.title_empty"},
    {"phone", "phone.store.title_too_long"},
    {"phone", "phone.store.title_not_canonical"},
    {"phone", "phone.store.datetime_empty"},
    {"phone", "phone.store.datetime_too_long"},
    {"phone", "phone.store.datetime_invalid"},
    {"phone", "phone.store.duration_out_of_range"},
    {"phone", "phone.store.detail_empty"},
    {"phone", "phone.store.detail_too_long"},
    {"phone", "phone.store.detail_not_canonical"},
    {"phone", "phone.store.legacy_shape_is_contact_only"},

    {"knowledge_memory", "knowledge_memory.text.empty"},
    {"knowledge_memory", "knowledge_memory.text.not_canonical"},
    {"knowledge_memory", "knowledge_memory.text.too_long"},

    {"communications_meetings", "communications_meetings.content.empty"},
    {"communications_meetings", "communications_meetings.content.not_canonical"},
    {"communications_meetings", "communications_meetings.content.too_long"},
    {"communications_meetings", "communications_meetings.content.too_many"},
    {"communications_meetings", "communications_meetings.content.duplicate"},
    {"communications_meetings", "communications_meetings.people.duplicate"},
    {"communications_meetings", "communications_meetings.people.too_many"},

    {"social", "social.invalid_text"},
    {"social", "social.invalid_identity"},
    {"social", "social.invalid_interval"},
    {"social", "social.invalid_metrics"},
    {"social", "social.unsupported"},
    {"social", "social.stale"},

    {"web", "web.link.empty"},
    {"web", "web.link.too_long"},
    {"web", "web.link.scheme_not_allowed"},
    {"web", "web.link.not_canonical"},
    {"web", "web.query.invalid"},

    {"machine", "machine.element_id.empty"},
    {"machine", "machine.element_id.too_long"},
    {"machine", "machine.element_id.not_canonical"},
    {"machine", "machine.application.empty"},
    {"machine", "machine.application.too_long"},
    {"machine", "machine.application.not_canonical"},
    {"machine", "machine.input_source.empty"},
    {"machine", "machine.input_source.too_long"},
    {"machine", "machine.input_source.not_canonical"},
    {"machine", "machine.insert_text.too_long"},
    {"machine", "machine.insert_text.not_canonical"},
    {"machine", "machine.percent.out_of_range"},
    {"machine", "machine.volume.out_of_range"},
    {"machine", "file.path.not_canonical"},
    {"machine", "file.path.too_long"},
    {"machine", "file.path.not_absolute"},

    {"projects", "project.name.empty"},
    {"projects", "project.name.not_canonical"},
    {"projects", "project.name.too_long"},
    {"projects", "project.record.title.empty"},
    {"projects", "project.record.title.not_canonical"},
    {"projects", "project.record.title.too_long"},
    {"projects", "project.export.payload_too_large"},
    {"projects", "project.export.path_not_canonical"},

    {"calendar", "calendar.event_uid.not_canonical"},

    {"code", "code.worktree.empty"},
    {"code", "code.worktree.not_canonical"},
    {"code", "code.worktree.too_long"},
    {"code", "code.workspace.empty"},
    {"code", "code.workspace.not_absolute"},
    {"code", "code.workspace.escapes_root"},
    {"code", "code.workspace.not_canonical"},
    {"code", "code.workspace.too_long"},
    {"code", "code.agent.goal.empty"},
    {"code", "code.agent.goal.not_canonical"},
    {"code", "code.agent.goal.too_long"},
    {"code", "code.agent.verify_command.empty"},
    {"code", "code.agent.verify_command.not_canonical"},
    {"code", "code.agent.verify_command.too_long"},

    {"automation_agents", "automation_agents.draft.field_empty"},
    {"automation_agents", "automation_agents.draft.field_not_canonical"},
    {"automation_agents", "automation_agents.draft.field_too_long"},
    {"automation_agents", "automation_agents.draft.field_control_character"},

    {"image", "image.prompt.empty"},
    {"image", "image.prompt.too_long"},
    {"image", "image.prompt.not_canonical"},
    {"image", "image.size_unsupported"},
    {"video", "video.prompt.empty"},
    {"video", "video.prompt.too_long"},
    {"video", "video.prompt.not_canonical"},
    {"video", "video.duration_unsupported"},
    {"video", "video.resolution_unsupported"},

    {"work", "work.text"},

    {"workflow", "workflow.definition.version_unsupported"},
    {"workflow", "workflow.definition.empty"},
    {"workflow", "workflow.definition.too_many_steps"},
    {"workflow", "workflow.step.ordinal_out_of_range"},
    {"workflow", "workflow.revision_invalid"},
    {"workflow", "workflow.decision.expired_at_issue"},

    {"request_binding", "request_binding.invalid"},
};

// Codes a family has beyond the catalogue: the bounds of the association
// graph and of the knowledge-memory list page.
constexpr std::string_view kExtraCodes[] = {
    "knowledge_memory.graph.too_many_entities",  "knowledge_memory.graph.too_many_links",
    "knowledge_memory.graph.duplicate_entity",   "knowledge_memory.graph.dangling_link",
    "knowledge_memory.graph.non_canonical_time", "knowledge_memory.page.too_many_notes",
    "knowledge_memory.page.too_many_episodes",   "knowledge_memory.page.duplicate_note",
    "knowledge_memory.page.duplicate_episode",
};

// Deduces E from the braced list, so all cases in one call must have the same error type. A family
// whose codes come from several types therefore needs one call per type, each appending to the
// same vector.
template <class E>
void add(std::vector<std::string_view>& codes, std::initializer_list<E> cases) {
  // Stores only a view. The cases in the list are gone once the call ends, so validation_code must
  // return text that doesn't live inside the error object, or the vectors would hold dangling
  // views.
  for (const E& error : cases) codes.push_back(validation_code(error));
}

// The code of every case of every family, in the order of the cases.
std::map<std::string_view, std::vector<std::string_view>> families() {
  // Indexing with a new name creates that family's empty list, and the keys are views of string
  // literals, which outlive the map. A misspelt key still compiles and shows up only when the
  // first test compares family names. Cases are listed by hand, so a new enumerator is checked
  // only after it is added here.
  std::map<std::string_view, std::vector<std::string_view>> all;

  // The length cases can't be built without two numbers, but the numbers don't reach the code:
  // too_long(300, 301) still has to match the plain row "day.task.title_too_long".
  add(all["protocol"], {
                           ProtocolError::task_title_empty(),
                           ProtocolError::task_title_not_canonical(),
                           ProtocolError::task_title_too_long(300, 301),
                           ProtocolError::transcript_empty(),
                           ProtocolError::transcript_not_canonical(),
                           ProtocolError::transcript_too_long(1000, 1001),
                           ProtocolError::speech_empty(),
                           ProtocolError::speech_not_canonical(),
                           ProtocolError::speech_too_long(500, 501),
                           ProtocolError::voice_design_empty(),
                           ProtocolError::voice_design_unknown_trait(),
                           ProtocolError::voice_design_repeated_category(),
                       });

  {
    using S = phone::PhoneStorePayloadError;
    using C = phone::PhoneContactError;
    // The reference matters: a copy would collect the codes and then drop them, leaving the family
    // empty in the map. Later insertions don't invalidate it, because std::map keeps its elements
    // in place.
    auto& codes = all["phone"];
    add(codes, {S::TitleEmpty, S::TitleTooLong, S::TitleNotCanonical, S::DateTimeEmpty,
                S::DateTimeTooLong, S::DateTimeInvalid, S::DurationOutOfRange, S::DetailEmpty,
                S::DetailTooLong, S::DetailNotCanonical});
    add(codes, {C::NameEmpty, C::NameTooLong, C::NameNotCanonical, C::PhoneInvalid});
    // A third type with a single case, which supplies the remaining "phone.store" row,
    // "phone.store.legacy_shape_is_contact_only". With it the family has 10 + 4 + 1 = 15 codes,
    // one for each of its 15 catalogue rows.
    add(codes, {phone::LegacyShapeError::ContactOnly});
  }

  {
    using knowledge_memory::TextFailure;
    using G = knowledge_memory::MemoryGraphError;
    using P = knowledge_memory::KnowledgeMemoryPageError;
    auto& codes = all["knowledge_memory"];
    // These three cases are the family's catalogued codes. Each wraps a general TextError in
    // TextFailure, and it is the wrapper that yields the family's own "knowledge_memory.text"
    // prefix.
    add(codes, {TextFailure{TextError::empty()}, TextFailure{TextError::not_canonical()},
                TextFailure{TextError::too_long(300, 301)}});
    // The five graph cases here and the four page cases below are the nine entries of kExtraCodes.
    // Adding or removing one means changing that list too, or the second test fails.
    add(codes, {G::TooManyEntities, G::TooManyLinks, G::DuplicateEntity, G::DanglingLink,
                G::NonCanonicalTime});
    add(codes, {P::TooManyNotes, P::TooManyEpisodes, P::DuplicateNote, P::DuplicateEpisode});
  }

  {
    using E = communications_meetings::CommunicationsMeetingsError;
    add(all["communications_meetings"],
        {E::ContentDuplicate, E::ContentEmpty, E::ContentNotCanonical, E::ContentTooMany,
         E::ContentTooLong, E::PeopleTooMany, E::PeopleDuplicate});
  }

  {
    using E = social::SocialError;
    add(all["social"], {E::InvalidText, E::InvalidIdentity, E::InvalidInterval, E::InvalidMetrics,
                        E::Unsupported, E::Stale});
  }

  {
    using L = web_context::WebLinkError;
    // The namespace is web_context, but the family key and the code prefix are both "web".
    auto& codes = all["web"];
    add(codes, {L::Empty, L::TooLong, L::SchemeNotAllowed, L::NotCanonical});
    add(codes, {web_context::WebQueryError::Invalid});
  }

  {
    namespace m = machine;
    // Seven error types feed this family, 16 codes in total. WindowRefError is left out on
    // purpose: its code is the plain text "invalid source", which would fail both the dotted-code
    // check and the catalogue check.
    auto& codes = all["machine"];
    add(codes, {m::ApplicationNameError::Empty, m::ApplicationNameError::TooLong,
                m::ApplicationNameError::NotCanonical});
    add(codes, {m::ElementRuntimeIdError::Empty, m::ElementRuntimeIdError::TooLong,
                m::ElementRuntimeIdError::NotCanonical});
    // There is no Empty case here, unlike the neighbouring name and identifier types, and the
    // catalogue accordingly has no "machine.insert_text.empty" row.
    add(codes, {m::InsertTextError::TooLong, m::InsertTextError::NotCanonical});
    add(codes, {m::InputSourceError::Empty, m::InputSourceError::TooLong,
                m::InputSourceError::NotCanonical});
    add(codes,
        {m::FilePathError::NotCanonical, m::FilePathError::TooLong, m::FilePathError::NotAbsolute});
    add(codes, {m::VolumeLevelError::OutOfRange});
    add(codes, {m::PercentError::OutOfRange});
  }

  {
    using E = projects::ValidationError;
    add(all["projects"], {E::NameEmpty, E::NameNotCanonical, E::NameTooLong, E::RecordTitleEmpty,
                          E::RecordTitleNotCanonical, E::RecordTitleTooLong, E::PayloadTooLarge,
                          E::PathNotCanonical});
  }

  add(all["calendar"], {calendar::EventUidError::NotCanonical});

  {
    namespace c = coding;
    // The C++ namespace is coding, while the catalogue calls the family "code"; the key has to
    // follow the catalogue.
    auto& codes = all["code"];
    add(codes, {c::WorkspacePathError::Empty, c::WorkspacePathError::NotAbsolute,
                c::WorkspacePathError::EscapesRoot, c::WorkspacePathError::NotCanonical,
                c::WorkspacePathError::TooLong});
    // These three supply the "code.worktree" rows, since the other types in this block account for
    // the workspace, goal and verify_command rows.
    add(codes,
        {c::CodingNameError::Empty, c::CodingNameError::NotCanonical, c::CodingNameError::TooLong});
    add(codes,
        {c::AgentGoalError::Empty, c::AgentGoalError::NotCanonical, c::AgentGoalError::TooLong});
    add(codes, {c::VerifyCommandError::Empty, c::VerifyCommandError::NotCanonical,
                c::VerifyCommandError::TooLong});
  }

  {
    using automation_agents::DraftFieldError;
    using K = DraftFieldError::Kind;
    // Only kind is set, and the other members keep their defaults. That is enough because the code
    // depends on the kind alone, which DisplayIsTheCodeWithoutCounts checks by varying the field.
    add(all["automation_agents"],
        {DraftFieldError{.kind = K::Empty}, DraftFieldError{.kind = K::NotCanonical},
         DraftFieldError{.kind = K::TooLong}, DraftFieldError{.kind = K::ControlCharacter}});
  }

  {
    using I = image::ImageError;
    using V = video::VideoError;
    add(all["image"],
        {I::PromptEmpty, I::PromptTooLong, I::PromptNotCanonical, I::SizeUnsupported});
    add(all["video"], {V::PromptEmpty, V::PromptTooLong, V::PromptNotCanonical,
                       V::DurationUnsupported, V::ResolutionUnsupported});
  }

  add(all["work"], {work::WorkTextError::Invalid});
  add(all["request_binding"], {RequestBindingError::Invalid});

  {
    using E = workflow::WorkflowError;
    add(all["workflow"], {E::VersionUnsupported, E::DefinitionEmpty, E::TooManySteps,
                          E::OrdinalOutOfRange, E::RevisionInvalid, E::DecisionExpiredAtIssue});
  }

  return all;
}

// Takes a span so that both a family's vector and the constexpr array kExtraCodes can be passed
// without copying. The comparison is by text, and an empty list gives false.
bool contains(std::span<const std::string_view> list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Goes from the catalogue to the families, so it catches a row that no family produces, or that
// two families share. The next test covers the opposite direction.
TEST(ValidationCodesTest, EveryCatalogueCodeComesFromItsOneFamily) {
  // Built once and kept, because every catalogue row is looked up in all the families.
  const auto all = families();
  std::set<std::string_view> seen;
  for (const CatalogueCode& row : kCodeCatalogue) {
    // insert reports false when the code is already in the set, so a row entered twice fails here
    // even if both entries name the same family.
    EXPECT_TRUE(seen.insert(row.code).second) << "listed twice: " << row.code;
    std::vector<std::string_view> producers;
    for (const auto& [family, codes] : all) {
      // Adds a family at most once per row, however often its list repeats the code; repeats
      // within a family are left to the next test. For "web.query.invalid" the result should be
      // just {"web"}.
      if (contains(codes, row.code)) producers.push_back(family);
    }
    // ASSERT rather than EXPECT, because front() on an empty vector is undefined. A failure ends
    // the test at this row, so later rows are not reported in that run.
    ASSERT_EQ(producers.size(), 1u) << row.code;
    EXPECT_EQ(producers.front(), row.family) << row.code;
  }
}

TEST(ValidationCodesTest, FamilyCodesAreDottedDistinctAndCatalogued) {
  std::set<std::string_view> catalogued;
  for (const CatalogueCode& row : kCodeCatalogue) catalogued.insert(row.code);
  // Declared outside the loop because it gathers extras across all families for the final count,
  // whereas distinct below starts afresh for each family.
  std::set<std::string_view> extras_met;
  for (const auto& [family, codes] : families()) {
    std::set<std::string_view> distinct;
    for (const std::string_view code : codes) {
      EXPECT_TRUE(is_dotted_code(code)) << family << ": " << code;
      EXPECT_TRUE(distinct.insert(code).second) << family << " repeats " << code;
      // Extras are looked up first, so a code listed there is accepted without a catalogue row. In
      // "knowledge_memory", 3 of the 12 codes go to the catalogue branch and 9 to this one.
      if (contains(kExtraCodes, code)) {
        extras_met.insert(code);
      } else {
        EXPECT_TRUE(catalogued.contains(code)) << family << " has an uncatalogued " << code;
      }
    }
  }
  // Every listed extra code is still produced, so the list stays exact.
  EXPECT_EQ(extras_met.size(), std::size(kExtraCodes));
}

TEST(ValidationCodesTest, DisplayIsTheCodeWithoutCounts) {
  // The counts 1000 and 1001 must leave no trace in the displayed text.
  EXPECT_EQ(display(ProtocolError::transcript_too_long(1000, 1001)), "voice.transcript.too_long");
  // families() builds the same case with 300 and 301 and expects the same code, so together they
  // show that different counts don't change it.
  EXPECT_EQ(display(knowledge_memory::TextFailure{TextError::too_long(65536, 70000)}),
            "knowledge_memory.text.too_long");
  EXPECT_EQ(display(projects::ValidationError::PayloadTooLarge),
            "project.export.payload_too_large");
  // The draft field error carries the field, unit, limit and count beside
  // its code, never in it.
  using automation_agents::DraftFieldError;
  // One byte over the limit, with every member set, so that any of them leaking into the text
  // would break the comparison below.
  const DraftFieldError body{.kind = DraftFieldError::Kind::TooLong,
                             .field = DraftFieldError::Field::Body,
                             .unit = DraftFieldError::Unit::Bytes,
                             .max = 32768,
                             .actual = 32769};
  EXPECT_EQ(display(body), "automation_agents.draft.field_too_long");
  for (const auto kind : {DraftFieldError::Kind::Empty, DraftFieldError::Kind::NotCanonical,
                          DraftFieldError::Kind::ControlCharacter}) {
    // Compares two fields with each other instead of with a literal; the literal codes are already
    // tied to the catalogue through families(). TooLong is absent from the loop because the body
    // case above covers it with its full details.
    EXPECT_EQ(
        validation_code(DraftFieldError{.kind = kind, .field = DraftFieldError::Field::Body}),
        validation_code(DraftFieldError{.kind = kind, .field = DraftFieldError::Field::Name}));
  }
}

TEST(ValidationCodesTest, PlainReaderMessages) {
  // These texts are compared in full, so any change of wording, case or spacing fails here.
  EXPECT_EQ(kInvalidCanonicalUuid, "invalid canonical UUID");
  EXPECT_EQ(kNilIdentity, "nil identity");
  // The trailing space is part of the prefix, since the kind is appended directly after it.
  EXPECT_EQ(kUnknownEnvelopeKindPrefix, "unknown domain envelope kind: ");
  EXPECT_EQ(message(UuidReadError::NotCanonical), kInvalidCanonicalUuid);
  EXPECT_EQ(message(UuidReadError::Nil), kNilIdentity);
  EXPECT_EQ(unknown_envelope_kind_message("dayTaskFly"),
            "unknown domain envelope kind: dayTaskFly");
  // An empty kind is not rejected or replaced: the message is then the bare prefix, trailing space
  // included.
  EXPECT_EQ(unknown_envelope_kind_message(""), "unknown domain envelope kind: ");
  // A window reference with an unusable source reports the plain message,
  // which is deliberately not a dotted code.
  EXPECT_EQ(validation_code(machine::WindowRefError::InvalidSource), "invalid source");
  // The literal is wrapped in std::string_view because a braced list in a range-for needs elements
  // of one type, and the two constants are already string views.
  for (const std::string_view plain :
       {kInvalidCanonicalUuid, kNilIdentity, std::string_view("invalid source")}) {
    // The negative side of the check used on every family code: without it, an is_dotted_code that
    // accepted everything would still pass the second test.
    EXPECT_FALSE(is_dotted_code(plain)) << plain;
  }
}

}  // namespace
}  // namespace kova::contracts
