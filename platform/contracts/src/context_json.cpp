/*
 * Defines how the context types are read from and written to JSON, partly by declared field and
 * variant tables and partly by two hand-written codecs. DataKind and ContextPurpose pass through
 * small holder variants, so that a plain enum value takes the form of a tagged object.
 * ObservationSource has no tag, so its codec keeps one JSON value and tries three forms on it in a
 * fixed order. Enum value, holder alternative and unit index are the same number throughout, so
 * these orders have to change together.
 */
#include "kova/contracts/json/context.h"
#include "kova/contracts/json/machine.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/json/social.h"
#include "kova/contracts/json/web_context.h"
#include "kova/json/declare.h"

namespace kova::json {

namespace context = contracts::context;

namespace {

// No tag: the first of the window, web and social forms that reads the value.
struct UntaggedSource {
  // Takes the value out of the source once and gives each attempt a new ValueSource over it, so a
  // form that fails halfway does not disturb the next one.
  static context::ObservationSource read(Source& source) {
    const JsonValue value = source.take_json_value();
    try {
      ValueSource window(value);
      return {Codec<contracts::machine::WindowRef>::read(window)};
    } catch (const ReadFailure&) {
      // Not a window; the next form decides.
    }
    // Order decides between forms: a value that reads as a window never gets here, even if it
    // would also read as a web search.
    try {
      ValueSource web(value);
      return {decode<context::WebSearch>(web)};
    } catch (const ReadFailure&) {
      // Not a web search; the next form decides.
    }
    try {
      ValueSource social(value);
      return {decode<context::SocialSource>(social)};
    } catch (const ReadFailure&) {
      // Replaces the failure of the last form. A social object with a bad connectionRevision
      // therefore reports this general text and not the field at fault.
      raise(Error::custom("data did not match any variant of untagged enum ObservationSource"));
    }
  }
  static void write(JsonWriter& writer, const context::ObservationSource& value) {
    std::visit(
        [&writer](const auto& alternative) {
          using T = std::decay_t<decltype(alternative)>;
          // Mirrors read: a window goes through its Codec and the other two forms through their
          // Describe tables. No tag is written, so the keys alone must let read find the form
          // again.
          if constexpr (std::is_same_v<T, contracts::machine::WindowRef>) {
            Codec<T>::write(writer, alternative);
          } else {
            encode<T>(writer, alternative);
          }
        },
        value.value);
  }
};

// DataKind and ContextPurpose are written {"kind": <name>}: read and written
// through a tagged holder of unit variants, one per value in order.
template <std::size_t I>
struct Unit {
  // Units hold no data, so two of the same type are always equal and a holder is told apart by its
  // index alone.
  friend bool operator==(const Unit&, const Unit&) = default;
};

struct DataKindObject {
  std::variant<Unit<0>, Unit<1>, Unit<2>, Unit<3>> value;
};

struct PurposeObject {
  std::variant<Unit<0>, Unit<1>> value;
};

// Converts between enum E and Holder by number. The enumerators must count up from 0 in the order
// of the holder's alternatives.
template <class E, class Holder>
struct KindObject {
  template <std::size_t... I>
  static Holder make(E value, std::index_sequence<I...>) {
    using V = decltype(Holder::value);
    V out;
    ((static_cast<std::size_t>(value) == I ? (out = V(std::in_place_index<I>), 0) : 0), ...);
    return Holder{out};
  }
  // The way back: {"kind":"draftReply"} decodes to index 1, which is cast to the enumerator with
  // value 1.
  static E read(Source& source) { return static_cast<E>(decode<Holder>(source).value.index()); }
  static void write(JsonWriter& writer, E value) {
    // Taken from the holder, so a new alternative there widens the fold without a change here.
    constexpr std::size_t n = std::variant_size_v<decltype(Holder::value)>;
    encode<Holder>(writer, make(value, std::make_index_sequence<n>{}));
  }
};

}  // namespace

template <>
struct Describe<DataKindObject> {
  static constexpr std::string_view name = "DataKind";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&DataKindObject::value>(
      unit<0>("visibleText", "VisibleText"), unit<1>("screenReading", "ScreenReading"),
      unit<2>("socialStatistics", "SocialStatistics"), unit<3>("socialComments", "SocialComments"));
};

template <>
struct Describe<PurposeObject> {
  static constexpr std::string_view name = "Purpose";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&PurposeObject::value>(
      unit<0>("readSummary", "ReadSummary"), unit<1>("draftReply", "DraftReply"));
};

template <>
struct Describe<context::DataKind> {
  using codec = KindObject<context::DataKind, DataKindObject>;
};

template <>
struct Describe<context::ContextPurpose> {
  using codec = KindObject<context::ContextPurpose, PurposeObject>;
};

template <>
struct Describe<context::ContextConsumer> {
  static constexpr std::string_view name = "ContextConsumer";
  static constexpr auto tagging = internally_tagged("kind");
  // The inner keys run_id and session_id are in snake case, unlike the camel case keys of
  // SocialSource below. They are part of the JSON form and can't be aligned without changing it.
  static constexpr auto variants = json::variants<&context::ContextConsumer::value>(
      struct_variant<0>("workflowStep", "WorkflowStep",
                        req<&context::WorkflowStep::run_id>("run_id"),
                        req<&context::WorkflowStep::step>("step")),
      struct_variant<1>("interactive", "Interactive",
                        req<&context::Interactive::session_id>("session_id")));
};

template <>
struct Describe<context::WebSearch> {
  // The declared name differs from the C++ type name, so a search for WebSearch will not find it.
  static constexpr std::string_view name = "RawQuery";
  static constexpr auto fields = json::fields(req<&context::WebSearch::web_query>("web_query"));
};

template <>
struct Describe<context::SocialSource> {
  static constexpr std::string_view name = "SocialSource";
  // The connectionRevision field names its own codec, LenientUuid, where the other two fields use
  // the default for their type.
  static constexpr auto fields =
      json::fields(req<&context::SocialSource::social_account>("socialAccount"),
                   req<&context::SocialSource::resource>("resource"),
                   req<&context::SocialSource::connection_revision, contracts::codec::LenientUuid>(
                       "connectionRevision"));
};

template <>
struct Describe<context::ObservationSource> {
  using codec = UntaggedSource;
};

}  // namespace kova::json

// The two holder types are not listed, since they live in the unnamed namespace and serve
// KindObject in this file alone.
KOVA_JSON_DECLARE(kova::contracts::context::DataKind);
KOVA_JSON_DECLARE(kova::contracts::context::ContextPurpose);
KOVA_JSON_DECLARE(kova::contracts::context::ContextConsumer);
KOVA_JSON_DECLARE(kova::contracts::context::WebSearch);
KOVA_JSON_DECLARE(kova::contracts::context::SocialSource);
KOVA_JSON_DECLARE(kova::contracts::context::ObservationSource);
