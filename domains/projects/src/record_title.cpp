#include "kova/projects/record_title.h"

#include <string>

namespace kova::projects {

std::expected<contracts::projects::RecordTitle, contracts::projects::ValidationError>
check_record_title(std::string_view text) {
  // The contract's title rule is this check: length first, then blank, then
  // white space at either end or a control character.
  return contracts::projects::RecordTitle::try_new(std::string(text));
}

}  // namespace kova::projects
