// The coding checkpoint and queue tables' migrations (23, 24) and their hooks.
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::code_storage {

using sql::Connection;
using sql::StoreFailure;

// Migration 23 "coding_checkpoints". Frozen: stores record its checksum.
inline constexpr std::string_view kCodingCheckpointsSql =
    "CREATE TABLE coding_checkpoints (\n"
    "  key TEXT PRIMARY KEY NOT NULL CHECK (length(key) = 64),\n"
    "  revision INTEGER NOT NULL CHECK (revision > 0),\n"
    "  body TEXT NOT NULL CHECK (length(body) <= 524288)\n"
    ") STRICT;\n";

// Migration 24 "coding_queue".
inline constexpr std::string_view kCodingQueueSql =
    "CREATE TABLE coding_queue (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  revision INTEGER NOT NULL CHECK (revision > 0),\n"
    "  age INTEGER NOT NULL DEFAULT 0 CHECK (age >= 0),\n"
    "  body TEXT NOT NULL CHECK (length(body) <= 524288)\n"
    ") STRICT;\n";

// Schema hooks of migrations 23 and 24: the columns the coding routines read exist.
[[nodiscard]] std::expected<void, StoreFailure> verify_checkpoints_schema(Connection& db);
[[nodiscard]] std::expected<void, StoreFailure> verify_queue_schema(Connection& db);

}  // namespace kova::code_storage
