// JSON codecs of the scalar values that contract records of every domain
// share: identifiers, safe integers, instants, calendar days, request
// bindings and validated texts.
//
// A member of one of these types reads and writes through its default codec
// with no more said; the other rules are field codecs named in the record's
// declaration:
//
//   json::req<&Plan::plan_id>("planId"),                          // identifier, nil accepted
//   json::req<&Plan::operation_id,
//             codec::deserialize_canonical_identity>("operationId"),  // nil refused
//   json::req<&Plan::task_revision, codec::TaskRevision>("taskRevision"),
//   json::opt<&Plan::due_at>("dueAt"),                            // optional instant
//   json::opt<&Edit::expected, codec::Optional<codec::TaskRevision>>("expectedTaskRevision"),
//   json::req<&Sync::heads, codec::List<codec::LenientUuid>>("heads"),
//
// Default codecs (json::Codec<T>):
//   Uuid, Identifier<T>  canonical text: 36 lower-case characters, 8-4-4-4-12;
//                        any other text "invalid canonical UUID"; nil accepted
//   Timestamp            read leniently (parse_rfc3339_timestamp), converted to
//                        UTC; written in the automatic form ("...T09:30:00.120Z")
//   CivilDate            "YYYY-MM-DD", read leniently (parse_date_relaxed)
//   RequestBinding       64 lower-case hexadecimal digits; else
//                        "request_binding.invalid"
// A value of the wrong JSON kind is refused before any check of the value:
// invalid type expecting "a string" (identifiers, bindings), "an RFC 3339
// formatted date and time string", "a formatted date string", "u64" (safe
// integers) or "a formatted UUID string" (lenient UUIDs).
//
// All but LenientUuid keep the canonical note (json/codecs.h): identifiers,
// bindings and safe integers read only their written text, and an instant
// or a date read from any other text than the one written of it ends the
// note.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kova/contracts/ids.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/json/codecs.h"

namespace kova::contracts {

// The UUID whose text is in any of the usual forms: 32 hexadecimal digits,
// the 8-4-4-4-12 groups joined by "-", those groups in braces, or after the
// lower-case prefix "urn:uuid:"; digits in either case. Otherwise the reason
// the text is not a UUID.
[[nodiscard]] std::expected<Uuid, std::string> parse_uuid_any_form(std::string_view text);

}  // namespace kova::contracts

namespace kova::contracts::codec {

// ---------------------------------------------------------------- identifiers

// An identifier: canonical text only; the nil UUID passes.
struct deserialize_canonical_uuid {
  static constexpr bool keeps_canonical = true;
  static Uuid read(json::Source& source);
  static void write(json::JsonWriter& writer, const Uuid& value);
};

// An identity: an identifier that is not nil. A non-canonical text of the
// nil UUID is "invalid canonical UUID"; its canonical text "nil identity".
struct deserialize_canonical_identity {
  static constexpr bool keeps_canonical = true;
  static Uuid read(json::Source& source);
  static void write(json::JsonWriter& writer, const Uuid& value) {
    deserialize_canonical_uuid::write(writer, value);
  }
};

// A plain UUID, as the few members that are not identifiers take it: text in
// any form of parse_uuid_any_form, or (buffered only) exactly 16 bytes.
// Refusals: "UUID parsing failed: " and the reason; invalid type expecting
// "a formatted UUID string". Written in canonical text.
struct LenientUuid {
  static Uuid read(json::Source& source);
  static void write(json::JsonWriter& writer, const Uuid& value) {
    deserialize_canonical_uuid::write(writer, value);
  }
};

// A typed identifier (TaskId, PersonId, ...) by the identifier or identity rule.
template <class T, class Rule = deserialize_canonical_uuid>
struct IdentifierOf {
  static constexpr bool keeps_canonical = json::kKeepsCanonical<Rule>;
  static T read(json::Source& source) { return T(Rule::read(source)); }
  static void write(json::JsonWriter& writer, const T& value) {
    deserialize_canonical_uuid::write(writer, value.uuid());
  }
};

// The people, meeting and mail draft identifiers of the meeting and mail
// records: identifiers, nil accepted.
using value_person_id = IdentifierOf<PersonId>;
using value_meeting_session_id = IdentifierOf<MeetingSessionId>;
using value_communication_draft_id = IdentifierOf<CommunicationDraftId>;

// ---------------------------------------------------------------- safe integers

// The range of one counter and its refusal texts. Read as u64 first, so a
// negative, fractional or textual value gets the plain u64 refusals.
struct SafeIntegerRule {
  bool nonzero = false;
  std::string_view above_range;  // above 2^53 - 1
  std::string_view zero = {};    // when nonzero; empty: the above_range text
};

[[nodiscard]] std::uint64_t read_safe_integer(json::Source& source, const SafeIntegerRule& rule);

template <const SafeIntegerRule& Rule>
struct SafeInteger {
  static constexpr bool keeps_canonical = true;
  static std::uint64_t read(json::Source& source) { return read_safe_integer(source, Rule); }
  static void write(json::JsonWriter& writer, std::uint64_t value) { writer.u64(value); }
};

inline constexpr SafeIntegerRule kTaskRevisionRule{false, "task revision is not a safe integer"};
inline constexpr SafeIntegerRule kProjectionRevisionRule{
    false, "projection revision is not a safe integer"};
inline constexpr SafeIntegerRule kPortfolioVersionRule{false,
                                                       "portfolio version is not a safe integer"};
inline constexpr SafeIntegerRule kNoteVersionRule{true,
                                                  "note version must be a nonzero safe integer"};
inline constexpr SafeIntegerRule kDraftVersionRule{true,
                                                   "draft version must be a nonzero safe integer"};
// The meeting consent sequence names its two faults with content codes.
inline constexpr SafeIntegerRule kConsentSequenceRule{
    true, "communications_meetings.content.too_many", "communications_meetings.content.empty"};

// Task revisions and expected task revisions: 0 to 2^53 - 1.
using TaskRevision = SafeInteger<kTaskRevisionRule>;
// The day revision of task evidence and proofs: 0 to 2^53 - 1.
using ProjectionRevision = SafeInteger<kProjectionRevisionRule>;
// Portfolio versions (expected, committed): 0 to 2^53 - 1.
using PortfolioVersion = SafeInteger<kPortfolioVersionRule>;
// Note versions: 1 to 2^53 - 1.
using NoteVersion = SafeInteger<kNoteVersionRule>;
// Draft versions: 1 to 2^53 - 1.
using DraftVersion = SafeInteger<kDraftVersionRule>;
// Meeting consent "sequence" and "expectedSequence": 1 to 2^53 - 1.
using ConsentSequence = SafeInteger<kConsentSequenceRule>;
// The consent intent's, plan's and effect's "expectedSequence".
using value_expected_sequence = ConsentSequence;

// ---------------------------------------------------------------- time

// An instant written in a form other than the automatic one of
// json::Codec<Timestamp>; read the same lenient way.
template <TimestampForm Form>
struct TimestampAs {
  static constexpr bool keeps_canonical = true;
  static Timestamp read(json::Source& source);
  static void write(json::JsonWriter& writer, Timestamp value);
};

// The lenient instant reader behind every timestamp codec; its refusals are
// the texts of message(TimeParseError).
[[nodiscard]] Timestamp read_timestamp(json::Source& source);
// The same, ending the canonical note when the text is not the instant's
// text in `form`.
[[nodiscard]] Timestamp read_timestamp(json::Source& source, TimestampForm form);
// The instant as a JSON string in `form`.
void write_timestamp(json::JsonWriter& writer, Timestamp value, TimestampForm form);

template <TimestampForm Form>
Timestamp TimestampAs<Form>::read(json::Source& source) {
  return read_timestamp(source, Form);
}
template <TimestampForm Form>
void TimestampAs<Form>::write(json::JsonWriter& writer, Timestamp value) {
  write_timestamp(writer, value, Form);
}

// ---------------------------------------------------------------- validated texts

// A text type with an invariant, made by `static std::expected<T, E>
// T::try_new(std::string)`: the string is read first (its refusals come
// first), then the factory's error becomes the whole message, its
// validation code (kova/contracts/validation.h) or its text. Written as the
// text `Get` gives.
template <class T, auto Get = &T::str>
using ValidatedText = json::Validated<T, std::string, Get>;

// ---------------------------------------------------------------- wrappers

// The type the codec C reads and writes.
template <class C>
using ValueOf = std::remove_cvref_t<decltype(C::read(std::declval<json::Source&>()))>;

// None for an absent key or null; else the codec C.
template <class C>
using Optional = json::OptionalCodec<ValueOf<C>, C>;
// A JSON array read element by element with the codec C.
template <class C>
using List = json::ListCodec<ValueOf<C>, C>;

}  // namespace kova::contracts::codec

namespace kova::json {

template <>
struct Codec<contracts::Uuid> : contracts::codec::deserialize_canonical_uuid {};

template <class T>
requires std::is_base_of_v<contracts::Identifier<T>, T>
struct Codec<T> : contracts::codec::IdentifierOf<T> {
};

template <>
struct Codec<contracts::PersonId> : contracts::codec::value_person_id {};
template <>
struct Codec<contracts::MeetingSessionId> : contracts::codec::value_meeting_session_id {};
template <>
struct Codec<contracts::CommunicationDraftId> : contracts::codec::value_communication_draft_id {};

template <>
struct Codec<contracts::Timestamp>
    : contracts::codec::TimestampAs<contracts::TimestampForm::Automatic> {};

template <>
struct Codec<contracts::CivilDate> {
  static constexpr bool keeps_canonical = true;
  static contracts::CivilDate read(Source& source);
  static void write(JsonWriter& writer, contracts::CivilDate value);
};

template <>
struct Codec<contracts::RequestBinding> {
  static constexpr bool keeps_canonical = true;
  static contracts::RequestBinding read(Source& source);
  static void write(JsonWriter& writer, const contracts::RequestBinding& value);
};

}  // namespace kova::json
