// The node's operation files ("external-operation.json",
// "calendar-operation.json" in the data folder): the identifier of the last
// operation the node dispatched to carry out outside the store, written just
// before the dispatch, so that after a crash or restart the node can look
// the operation up and report how it ended instead of repeating it.
//
//   if (!write_operation_file(data / "external-operation.json", operation_id, Uuid::new_v4())) ...
//   std::optional<Uuid> recorded = read_operation_file(data / "external-operation.json");
//
// The file holds one JSON string with the identifier in canonical form: 38
// bytes, no newline.
#pragma once

#include <filesystem>
#include <optional>

#include "kova/contracts/ids.h"

namespace kova::node_host {

// Writes `operation_id` as the file's whole content through the temporary
// file "." + name + "." + `temp_id` + ".tmp" beside it (created new, synced,
// renamed over the file). The folder is created with its ancestors when
// missing. False when the path has no parent folder or any step fails; the
// old file, if any, is then untouched.
[[nodiscard]] bool write_operation_file(const std::filesystem::path& path,
                                        const contracts::Uuid& operation_id,
                                        const contracts::Uuid& temp_id);

// The identifier the file holds: a JSON string with a canonical UUID,
// followed by nothing but white space. None for a missing or unreadable
// file and for any other content.
[[nodiscard]] std::optional<contracts::Uuid> read_operation_file(const std::filesystem::path& path);

}  // namespace kova::node_host
