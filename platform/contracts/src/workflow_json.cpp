// The JSON declarations of workflow definitions.
#include <utility>
#include <vector>

#include "kova/contracts/json/context.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/json/workflow.h"
#include "kova/json/declare.h"

namespace kova::json {

namespace wf = contracts::workflow;
using Step = wf::WorkflowStepDefinition;

namespace {

// The three stored members of a definition, before the definition's checks.
struct Wire {
  contracts::Uuid definition_id;
  std::uint16_t version;
  std::vector<Step> steps;
};

}  // namespace

template <>
struct Describe<Step> {
  static constexpr std::string_view name = "WorkflowStepDefinition";
  static constexpr auto tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&Step::value>(
      struct_variant<0>("operation", "Operation", req<&Step::Operation::intent>("intent")),
      struct_variant<1>("observe", "Observe", req<&Step::Observe::source>("source"),
                        req<&Step::Observe::data_kind>("data_kind"),
                        req<&Step::Observe::purpose>("purpose")),
      struct_variant<2>(
          "waitUser", "WaitUser",
          req<&Step::WaitUser::ask, contracts::codec::ValidatedText<wf::AskText>>("ask")),
      struct_variant<3>("waitTime", "WaitTime", req<&Step::WaitTime::until>("until")));
};

template <>
struct Describe<Wire> {
  static constexpr std::string_view name = "Wire";
  static constexpr auto fields =
      json::fields(req<&Wire::definition_id>("definitionId"), req<&Wire::version>("version"),
                   req<&Wire::steps>("steps"));
};

namespace {

// Read as its wire record, then admitted by WorkflowDefinition::try_new;
// its refusal is the workflow code.
struct DefinitionCodec {
  static wf::WorkflowDefinition read(Source& source) {
    Wire wire = decode<Wire>(source);
    auto made =
        wf::WorkflowDefinition::try_new(wire.definition_id, wire.version, std::move(wire.steps));
    // Stamped with the reader's place (after the definition) on text.
    if (!made) source.fail(Error::custom(validation_message(made.error())));
    return std::move(*made);
  }
  static void write(JsonWriter& writer, const wf::WorkflowDefinition& value) {
    encode(writer, Wire{value.definition_id(), value.version(), value.steps()});
  }
};

}  // namespace

template <>
struct Describe<wf::WorkflowDefinition> {
  using codec = DefinitionCodec;
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::workflow::WorkflowStepDefinition);
KOVA_JSON_DECLARE(kova::contracts::workflow::WorkflowDefinition);
