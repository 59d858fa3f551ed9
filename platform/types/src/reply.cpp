/*
 * Words the reply to a deletion by its outcome; only success carries a receipt.
 */
#include "kova/types/reply.h"

namespace kova::types {

Reply deletion_reply(Outcome outcome, std::string_view caption, std::string_view title,
                     std::string_view uncertain) {
  switch (outcome) {
    case Outcome::Succeeded:
      return Reply{.line = "Удалил.",
                   .mark = Mark::Done,
                   .receipt = Receipt{.tone = Tone::Removed,
                                      .operation = std::string(caption),
                                      .title = std::string(title)}};
    case Outcome::Failed:
      return Reply{.line = "Не удалил.", .mark = Mark::Failed, .receipt = std::nullopt};
    // Neither outcome tells whether the record is gone, so both leave the switch and take the
    // caller's line with the Uncertain mark.
    case Outcome::Undetermined:
    case Outcome::Pending:
      break;
  }
  return Reply{.line = std::string(uncertain), .mark = Mark::Uncertain, .receipt = std::nullopt};
}

}  // namespace kova::types
