// The JSON declarations of the model's reply forms and of the persona head
// manifest, and their readers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/core/brain_reply.h"
#include "kova/core/persona_head.h"
#include "kova/json/declare.h"
#include "kova/json/first_step.h"

namespace core = kova::core;

namespace {

// True when a repeated key or a non-finite number stands anywhere in `value`.
bool has_repeated_key_or_overflow(const kova::json::BufferedValue& value) {
  using Kind = kova::json::BufferedValue::Kind;
  // An explicit stack: the reader bounds the depth, but the walk needs none.
  std::vector<const kova::json::BufferedValue*> pending{&value};
  // The order of visits does not matter, as one hit anywhere settles the answer.
  while (!pending.empty()) {
    const kova::json::BufferedValue* current = pending.back();
    pending.pop_back();
    switch (current->kind) {
      case Kind::F64:
        // A number too large for a double can arrive as infinity, which is not finite and is
        // caught here.
        if (!std::isfinite(current->f64)) return true;
        break;
      case Kind::Seq:
      case Kind::Some:
      case Kind::Newtype:
        // Optional and wrapped values keep their content in `seq` too, so the three kinds share
        // one walk.
        for (const auto& element : current->seq) pending.push_back(&element);
        break;
      case Kind::Map: {
        // Read from text, every key is a string.
        std::vector<std::string_view> keys;
        keys.reserve(current->map.size());
        for (const auto& [key, member] : current->map) {
          // The views borrow the key text of `value`, which stays unchanged during the walk, so no
          // key is copied.
          keys.push_back(key.text);
          pending.push_back(&member);
        }
        // Sorting brings equal keys side by side: a, b, a becomes a, a, b, and the neighbour check
        // finds the pair. Keys are compared within one object, so the same key in a nested object
        // is no repeat.
        std::sort(keys.begin(), keys.end());
        if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return true;
        break;
      }
      default:
        break;
    }
  }
  return false;
}

// A tool's input: captured in document order so that a repeated key is seen,
// then held as a value tree.
struct ToolInputCodec {
  // Records a repeated key or an overflowing number as a flag instead of failing, so the envelope
  // around the input can still be read and its tool name examined. read_tool_input refuses the
  // flagged input later. A capture that cannot become a value tree does fail the whole read,
  // through raise.
  static core::ToolInput read(kova::json::Source& source) {
    kova::json::BufferedValue captured = source.capture();
    core::ToolInput input;
    // Must run before the conversion below, which moves from `captured`.
    input.malformed = has_repeated_key_or_overflow(captured);
    auto value = std::move(captured).to_json_value();
    if (!value) kova::json::raise(std::move(value.error()));
    input.value = std::move(*value);
    return input;
  }
  // Writes the value alone; the malformed flag has no place in the JSON and does not survive a
  // round trip.
  static void write(kova::json::JsonWriter& writer, const core::ToolInput& input) {
    kova::json::Codec<kova::json::JsonValue>::write(writer, input.value);
  }
};

// A function rather than a constant, because dflt_to takes its address and calls for the value
// when the key is absent.
float default_threshold() {
  return core::kDefaultHeadThreshold;
}

}  // namespace

namespace kova::json {

// Names a codec instead of listing fields, so wherever a record holds a ToolInput, its reading
// goes through ToolInputCodec and sets the malformed flag.
template <>
struct Describe<core::ToolInput> {
  static constexpr std::string_view name = "ToolInput";
  using codec = ToolInputCodec;
};

// The input stays an untyped tree at this stage, since its form depends on the tool's name. The
// caller looks at the name and then picks the type for read_tool_input.
template <>
struct Describe<core::WireTool> {
  static constexpr std::string_view name = "WireTool";
  static constexpr auto fields =
      json::fields(req<&core::WireTool::name>("name"), req<&core::WireTool::input>("input"));
};

// Both keys must be present. Reading the version does not compare it with any expected number;
// that is left to the caller.
template <>
struct Describe<core::WireEnvelope> {
  static constexpr std::string_view name = "WireEnvelope";
  static constexpr auto fields =
      json::fields(req<&core::WireEnvelope::schema_version>("schemaVersion"),
                   req<&core::WireEnvelope::tool>("tool"));
};

// Declares a record with a single required key. The C++ type name is also its JSON name through
// #T, while the key is given apart from the member. The body ends without a semicolon, so each use
// supplies one.
#define KOVA_ONE_TEXT_RECORD(T, member, key)                                 \
  template <>                                                                \
  struct Describe<core::T> {                                                 \
    static constexpr std::string_view name = #T;                             \
    static constexpr auto fields = json::fields(req<&core::T::member>(key)); \
  }

KOVA_ONE_TEXT_RECORD(ClarifyInput, kind, "kind");
KOVA_ONE_TEXT_RECORD(ReplyInput, kind, "kind");
KOVA_ONE_TEXT_RECORD(NavigateInput, target, "target");
KOVA_ONE_TEXT_RECORD(UnsupportedInput, feature, "feature");
KOVA_ONE_TEXT_RECORD(RememberInput, content, "content");
KOVA_ONE_TEXT_RECORD(ProjectNameInput, name, "name");
KOVA_ONE_TEXT_RECORD(AnswerReply, answer, "answer");
#undef KOVA_ONE_TEXT_RECORD

template <>
struct Describe<core::RecallInput> {
  static constexpr std::string_view name = "RecallInput";
  static constexpr auto fields = json::fields(req<&core::RecallInput::source>("source"),
                                              req<&core::RecallInput::query>("query"));
};

template <>
struct Describe<core::CreateProjectRecordInput> {
  static constexpr std::string_view name = "CreateProjectRecordInput";
  static constexpr auto fields = json::fields(req<&core::CreateProjectRecordInput::kind>("kind"),
                                              req<&core::CreateProjectRecordInput::title>("title"));
};

// The state is required but the title may be missing, so a caller must handle a completion that
// names no task.
template <>
struct Describe<core::CompleteTaskInput> {
  static constexpr std::string_view name = "CompleteTaskInput";
  static constexpr auto fields = json::fields(opt<&core::CompleteTaskInput::title>("title"),
                                              req<&core::CompleteTaskInput::state>("state"));
};

template <>
struct Describe<core::CreateTaskInput> {
  static constexpr std::string_view name = "CreateTaskInput";
  static constexpr auto fields = json::fields(req<&core::CreateTaskInput::title>("title"),
                                              opt<&core::CreateTaskInput::due>("due"));
};

// Neither key is required, so even an empty object fits this form; whoever reads it has to check
// which of the two arrived.
template <>
struct Describe<core::SetTaskDueInput> {
  static constexpr std::string_view name = "SetTaskDueInput";
  static constexpr auto fields = json::fields(opt<&core::SetTaskDueInput::title>("title"),
                                              opt<&core::SetTaskDueInput::due>("due"));
};

template <>
struct Describe<core::CreateNoteInput> {
  static constexpr std::string_view name = "CreateNoteInput";
  static constexpr auto fields = json::fields(req<&core::CreateNoteInput::title>("title"),
                                              opt<&core::CreateNoteInput::body>("body"));
};

// A start without an end is accepted, and the absence is left for the caller to interpret.
template <>
struct Describe<core::CreateEventInput> {
  static constexpr std::string_view name = "CreateEventInput";
  static constexpr auto fields = json::fields(req<&core::CreateEventInput::title>("title"),
                                              req<&core::CreateEventInput::start>("start"),
                                              opt<&core::CreateEventInput::end>("end"));
};

template <>
struct Describe<core::Note> {
  static constexpr std::string_view name = "Note";
  static constexpr auto fields =
      json::fields(req<&core::Note::title>("title"), req<&core::Note::body>("body"));
};

// The JSON name differs from the C++ type name and is shared with ClassificationReply, so it does
// not tell the two apart.
template <>
struct Describe<core::ItemsReply> {
  static constexpr std::string_view name = "Reply";
  static constexpr auto fields = json::fields(req<&core::ItemsReply::items>("items"));
};

// The member is spelt class_ because `class` is a C++ keyword; the key in the JSON has no
// underscore. Field and value may each be absent independently, so one can come without the other.
template <>
struct Describe<core::ClassificationReply> {
  static constexpr std::string_view name = "Reply";
  static constexpr auto fields = json::fields(req<&core::ClassificationReply::class_>("class"),
                                              opt<&core::ClassificationReply::field>("field"),
                                              opt<&core::ClassificationReply::value>("value"));
};

template <>
struct Describe<core::SourcedAnswer> {
  static constexpr std::string_view name = "SourcedAnswer";
  static constexpr auto fields = json::fields(req<&core::SourcedAnswer::answer>("answer"),
                                              req<&core::SourcedAnswer::citations>("citations"));
};

// The two keys that may be missing behave differently: an absent temperature stays absent, while
// an absent threshold is filled from default_threshold. Nothing here checks that the sizes of
// labels, coef and bias agree with dim.
template <>
struct Describe<core::HeadManifest> {
  static constexpr std::string_view name = "HeadManifest";
  static constexpr auto fields =
      json::fields(req<&core::HeadManifest::canon_version>("canon_version"),
                   req<&core::HeadManifest::labels>("labels"), req<&core::HeadManifest::dim>("dim"),
                   req<&core::HeadManifest::coef>("coef"), req<&core::HeadManifest::bias>("bias"),
                   opt<&core::HeadManifest::temperature>("temperature"),
                   dflt_to<&core::HeadManifest::threshold, &default_threshold>("threshold"));
};

}  // namespace kova::json

// These stand after the Describe specialisations, because a specialisation must be declared before
// anything instantiates it. They sit outside the namespaces and reach the types through the file's
// `core` alias. A new reply form needs both its Describe and a line here.
KOVA_JSON_DECLARE(core::ToolInput);
KOVA_JSON_DECLARE(core::WireTool);
KOVA_JSON_DECLARE(core::WireEnvelope);
KOVA_JSON_DECLARE(core::ClarifyInput);
KOVA_JSON_DECLARE(core::ReplyInput);
KOVA_JSON_DECLARE(core::NavigateInput);
KOVA_JSON_DECLARE(core::UnsupportedInput);
KOVA_JSON_DECLARE(core::RememberInput);
KOVA_JSON_DECLARE(core::ProjectNameInput);
KOVA_JSON_DECLARE(core::RecallInput);
KOVA_JSON_DECLARE(core::CreateProjectRecordInput);
KOVA_JSON_DECLARE(core::CompleteTaskInput);
KOVA_JSON_DECLARE(core::CreateTaskInput);
KOVA_JSON_DECLARE(core::SetTaskDueInput);
KOVA_JSON_DECLARE(core::CreateNoteInput);
KOVA_JSON_DECLARE(core::CreateEventInput);
KOVA_JSON_DECLARE(core::Note);
KOVA_JSON_DECLARE(core::AnswerReply);
KOVA_JSON_DECLARE(core::ItemsReply);
KOVA_JSON_DECLARE(core::ClassificationReply);
KOVA_JSON_DECLARE(core::SourcedAnswer);
KOVA_JSON_DECLARE(core::HeadManifest);

namespace kova::core {

namespace {

// The envelope reads values nested 128 levels deep (the outer value the
// first) and refuses deeper ones; the reader's allowance counts one more.
constexpr std::uint32_t kEnvelopeDepthAllowance = 129;

// Reads a whole text as a T in two steps, a quick refusal and then the full parse, and reports
// both kinds of failure as a ReplyReadError with the message. `first` must suit the form of T, or
// the quick step could turn away texts that the parser would accept.
template <class T>
std::expected<T, ReplyReadError> read_text(
    std::string_view text, json::FirstValue first,
    std::uint32_t depth_allowance = json::TextReader::kDefaultDepth) {
  // Most texts a reader is given are of another form or none, and are
  // refused at the first key or element without the reader's throw.
  if (std::optional<json::Error> refused =
          json::first_step_refusal(text, json::record_look<T>(first))) {
    return std::unexpected(ReplyReadError{refused->text()});
  }
  // The quick look can refuse but never accept: a text that gets past it may still fail here on a
  // later key or value.
  auto read = json::from_text<T>(text, depth_allowance);
  if (!read) return std::unexpected(ReplyReadError{read.error().text()});
  return std::move(*read);
}

}  // namespace

std::expected<WireEnvelope, ReplyReadError> read_wire_envelope(std::string_view text) {
  // The version is the first field listed for the envelope, hence an unsigned number as first
  // value. The raised depth is needed because a tool's input can nest further inside the envelope.
  return read_text<WireEnvelope>(text, json::FirstValue::U16, kEnvelopeDepthAllowance);
}
std::expected<AnswerReply, ReplyReadError> read_answer_reply(std::string_view text) {
  return read_text<AnswerReply>(text, json::FirstValue::String);
}
std::expected<ItemsReply, ReplyReadError> read_items_reply(std::string_view text) {
  // A list is expected first because items is the sole field of this form; the other readers
  // without a version expect a string.
  return read_text<ItemsReply>(text, json::FirstValue::List);
}
std::expected<ClassificationReply, ReplyReadError> read_classification_reply(
    std::string_view text) {
  return read_text<ClassificationReply>(text, json::FirstValue::String);
}
std::expected<SourcedAnswer, ReplyReadError> read_sourced_answer(std::string_view text) {
  return read_text<SourcedAnswer>(text, json::FirstValue::String);
}
std::expected<HeadManifest, ReplyReadError> read_head_manifest(std::string_view text) {
  // The string expected first is the canon_version, the first field listed for the manifest.
  // Changing that field's type or position means changing this argument as well.
  return read_text<HeadManifest>(text, json::FirstValue::String);
}

// Gives a captured input its typed form, the second stage after read_wire_envelope. The input is
// taken by const reference and left as it was, so a caller may try another type after a failure.
template <class T>
std::expected<T, ReplyReadError> read_tool_input(const ToolInput& input) {
  // Comes first because the value tree alone may no longer show that a key was repeated.
  if (input.malformed) {
    return std::unexpected(ReplyReadError{"a repeated key or an overflowing number in the input"});
  }
  const json::JsonValue::Kind kind = input.value.kind();
  // Plain strings, numbers, booleans and null are refused here with one clear message. An array
  // passes, and from_value decides whether it fits T.
  if (kind != json::JsonValue::Kind::Object && kind != json::JsonValue::Kind::Array) {
    return std::unexpected(ReplyReadError{"the input is neither an object nor an array"});
  }
  auto read = json::from_value<T>(input.value);
  if (!read) return std::unexpected(ReplyReadError{read.error().text()});
  return std::move(*read);
}

// The template's body lives in this source file, so other files can link just against the types
// instantiated here. brain_escalation.cpp depends on the UnsupportedInput line, for example. A new
// tool input needs its own line, or its callers fail at link time.
template std::expected<ClarifyInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<ReplyInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<NavigateInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<UnsupportedInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<RememberInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<ProjectNameInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<RecallInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<CreateProjectRecordInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<CompleteTaskInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<CreateTaskInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<SetTaskDueInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<CreateNoteInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<CreateEventInput, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<Note, ReplyReadError> read_tool_input(const ToolInput&);
template std::expected<AnswerReply, ReplyReadError> read_tool_input(const ToolInput&);

// The text is written anew from the value tree, so spacing from the model's reply is not
// preserved. It is produced for a malformed input as well, without any sign of the flag; a caller
// that cares must look at `malformed` itself.
std::string tool_input_text(const ToolInput& input) {
  return json::to_json_text(input.value);
}

}  // namespace kova::core
