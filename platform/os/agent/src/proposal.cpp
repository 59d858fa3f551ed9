#include "kova/os/agent/proposal.h"

#include <array>
#include <utility>
#include <vector>

#include "kova/json/text_reader.h"
#include "kova/json/writer.h"

namespace kova::os::agent {
namespace {

using Refusal = std::unexpected<ProposalError>;

// The tags in declaration order, with each variant's fields in order.
struct VariantForm {
  std::string_view tag;
  std::array<std::string_view, 3> fields;
  std::size_t field_count;
};

constexpr std::array<VariantForm, 7> kForms = {{
    {"list", {"directory"}, 1},
    {"read", {"path"}, 1},
    {"search", {"text"}, 1},
    {"context", {"query"}, 1},
    {"write", {"path", "before_sha256", "content"}, 3},
    {"check", {}, 0},
    {"finish", {"summary"}, 1},
}};
constexpr std::size_t kCheck = 5;
constexpr std::string_view kOptionalField = "before_sha256";

std::optional<std::size_t> variant_of(std::string_view tag) {
  for (std::size_t i = 0; i < kForms.size(); ++i) {
    if (kForms[i].tag == tag) return i;
  }
  return std::nullopt;
}

// One value met beside "tool": a string, null, or anything else.
struct FieldValue {
  enum class Kind : std::uint8_t { String, Null, Other } kind = Kind::Other;
  std::string text;
};

std::expected<FieldValue, ProposalError> read_field_value(json::TextReader& reader) {
  const auto next = reader.peek();
  if (!next) return Refusal(ProposalError::Malformed);
  if (*next == json::TokenKind::String) {
    const auto text = reader.read_string();
    if (!text) return Refusal(ProposalError::Malformed);
    return FieldValue{FieldValue::Kind::String, std::string(*text)};
  }
  if (!reader.skip_value()) return Refusal(ProposalError::Malformed);
  return FieldValue{
      *next == json::TokenKind::Null ? FieldValue::Kind::Null : FieldValue::Kind::Other, {}};
}

// The variant built from its field values in declaration order.
std::expected<Proposal, ProposalError> build(std::size_t variant,
                                             std::array<std::optional<FieldValue>, 3> values) {
  const VariantForm& form = kForms[variant];
  std::array<std::string, 3> texts;
  std::optional<std::string> digest;
  for (std::size_t i = 0; i < form.field_count; ++i) {
    const bool optional = form.fields[i] == kOptionalField;
    if (!values[i]) {
      if (optional) continue;
      return Refusal(ProposalError::MissingField);
    }
    if (values[i]->kind == FieldValue::Kind::Null && optional) continue;
    if (values[i]->kind != FieldValue::Kind::String) return Refusal(ProposalError::WrongType);
    if (optional) {
      digest = std::move(values[i]->text);
    } else {
      texts[i] = std::move(values[i]->text);
    }
  }
  switch (variant) {
    case 0:
      return Proposal{Proposal::List{std::move(texts[0])}};
    case 1:
      return Proposal{Proposal::Read{std::move(texts[0])}};
    case 2:
      return Proposal{Proposal::Search{std::move(texts[0])}};
    case 3:
      return Proposal{Proposal::Context{std::move(texts[0])}};
    case 4:
      return Proposal{Proposal::Write{std::move(texts[0]), std::move(digest), std::move(texts[2])}};
    case kCheck:
      return Proposal{Proposal::Check{}};
    default:
      return Proposal{Proposal::Finish{std::move(texts[0])}};
  }
}

std::expected<Proposal, ProposalError> read_object(json::TextReader& reader) {
  if (!reader.begin_object()) return Refusal(ProposalError::Malformed);
  std::optional<FieldValue> tool;
  std::vector<std::pair<std::string, FieldValue>> fields;
  for (;;) {
    const auto key = reader.next_key();
    if (!key) return Refusal(ProposalError::Malformed);
    if (!*key) break;
    std::string name(**key);
    auto value = read_field_value(reader);
    if (!value) return Refusal(value.error());
    if (name == "tool") {
      if (tool) return Refusal(ProposalError::DuplicateTool);
      tool = std::move(*value);
    } else {
      fields.emplace_back(std::move(name), std::move(*value));
    }
  }
  if (!reader.finish()) return Refusal(ProposalError::Malformed);
  if (!tool) return Refusal(ProposalError::MissingTool);
  if (tool->kind != FieldValue::Kind::String) return Refusal(ProposalError::UnknownTool);
  const auto variant = variant_of(tool->text);
  if (!variant) return Refusal(ProposalError::UnknownTool);
  if (*variant == kCheck) return Proposal{Proposal::Check{}};
  const VariantForm& form = kForms[*variant];
  std::array<std::optional<FieldValue>, 3> values;
  for (auto& [name, value] : fields) {
    std::size_t index = form.field_count;
    for (std::size_t i = 0; i < form.field_count; ++i) {
      if (form.fields[i] == name) index = i;
    }
    if (index == form.field_count) return Refusal(ProposalError::UnknownField);
    if (values[index]) return Refusal(ProposalError::DuplicateField);
    values[index] = std::move(value);
  }
  return build(*variant, std::move(values));
}

std::expected<Proposal, ProposalError> read_array(json::TextReader& reader) {
  if (!reader.begin_array()) return Refusal(ProposalError::Malformed);
  const auto first = reader.next_element();
  if (!first) return Refusal(ProposalError::Malformed);
  if (!*first) {
    if (!reader.finish()) return Refusal(ProposalError::Malformed);
    return Refusal(ProposalError::MissingTool);
  }
  auto tag = read_field_value(reader);
  if (!tag) return Refusal(tag.error());
  std::vector<FieldValue> elements;
  for (;;) {
    const auto more = reader.next_element();
    if (!more) return Refusal(ProposalError::Malformed);
    if (!*more) break;
    auto value = read_field_value(reader);
    if (!value) return Refusal(value.error());
    elements.push_back(std::move(*value));
  }
  if (!reader.finish()) return Refusal(ProposalError::Malformed);
  if (tag->kind != FieldValue::Kind::String) return Refusal(ProposalError::UnknownTool);
  const auto variant = variant_of(tag->text);
  if (!variant) return Refusal(ProposalError::UnknownTool);
  if (elements.size() != kForms[*variant].field_count) return Refusal(ProposalError::WrongLength);
  std::array<std::optional<FieldValue>, 3> values;
  for (std::size_t i = 0; i < elements.size(); ++i) values[i] = std::move(elements[i]);
  return build(*variant, std::move(values));
}

}  // namespace

std::expected<Proposal, ProposalError> read_proposal(std::string_view text) {
  json::TextReader reader(text);
  const auto kind = reader.peek();
  if (!kind) return Refusal(ProposalError::Malformed);
  if (*kind == json::TokenKind::Object) return read_object(reader);
  if (*kind == json::TokenKind::Array) return read_array(reader);
  // A scalar: refused, but text after it is still malformed.
  if (!reader.skip_value() || !reader.finish()) return Refusal(ProposalError::Malformed);
  return Refusal(ProposalError::NotAProposal);
}

std::string write_proposal(const Proposal& proposal) {
  std::string out;
  json::JsonWriter writer(out);
  writer.begin_object();
  writer.key("tool");
  writer.string(kForms[proposal.v.index()].tag);
  std::visit(
      [&writer](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, Proposal::List>) {
          writer.key("directory");
          writer.string(variant.directory);
        } else if constexpr (std::is_same_v<V, Proposal::Read>) {
          writer.key("path");
          writer.string(variant.path);
        } else if constexpr (std::is_same_v<V, Proposal::Search>) {
          writer.key("text");
          writer.string(variant.text);
        } else if constexpr (std::is_same_v<V, Proposal::Context>) {
          writer.key("query");
          writer.string(variant.query);
        } else if constexpr (std::is_same_v<V, Proposal::Write>) {
          writer.key("path");
          writer.string(variant.path);
          writer.key("before_sha256");
          if (variant.before_sha256) {
            writer.string(*variant.before_sha256);
          } else {
            writer.null();
          }
          writer.key("content");
          writer.string(variant.content);
        } else if constexpr (std::is_same_v<V, Proposal::Finish>) {
          writer.key("summary");
          writer.string(variant.summary);
        }
      },
      proposal.v);
  writer.end_object();
  return out;
}

void write_turns(json::JsonWriter& messages, std::span<const ChatTurn> turns) {
  for (const ChatTurn& turn : turns) {
    messages.begin_object();
    messages.key("content");
    messages.string(turn.content);
    messages.key("role");
    messages.string(turn.from_model ? "assistant" : "user");
    messages.end_object();
  }
}

}  // namespace kova::os::agent
