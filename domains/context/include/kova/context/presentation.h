// The screens that report on reading the screen, on acting on a screen
// element and on replacing a selection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kova/contracts/timestamp.h"
#include "kova/wire/view.h"

namespace kova::context::presentation {

// The receipt outcome of an operation, or none when it ended without one.
enum class Outcome : std::uint8_t { Succeeded, Failed, Unknown, NoReceipt };

// The instant in the machine's local zone as "%d.%m %H:%M" ("02.03 00:05").
[[nodiscard]] std::string moment(contracts::Timestamp instant);

namespace analysis {

// "Модель недоступна." with the mark failed.
[[nodiscard]] wire::NodeView model_offline();
// The answer read from `source_name` at `read_at`.
[[nodiscard]] wire::NodeView answer(std::string_view source_name, contracts::Timestamp read_at,
                                    std::string_view answer_text);

}  // namespace analysis

namespace elements {
[[nodiscard]] wire::NodeView element_outcome(Outcome outcome);
}  // namespace elements

namespace editing {
[[nodiscard]] wire::NodeView applied(Outcome outcome);
}  // namespace editing

}  // namespace kova::context::presentation
