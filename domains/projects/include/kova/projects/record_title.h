// The check of a typed record title, which the project screens run on the
// trimmed text before they build an intent.
//
//   auto title = projects::check_record_title("Запуск");   // RecordTitle
//   // too long (over 120 characters), empty, not canonical: in that order
#pragma once

#include <expected>
#include <string_view>

#include "kova/contracts/projects.h"

namespace kova::projects {

// The title, or RecordTitleTooLong, RecordTitleEmpty or
// RecordTitleNotCanonical ("project.record.title.*").
[[nodiscard]] std::expected<contracts::projects::RecordTitle, contracts::projects::ValidationError>
check_record_title(std::string_view text);

}  // namespace kova::projects
