// The conversation context table's migration (17) and its schema hook.
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::conversation_storage {

using sql::Connection;
using sql::StoreFailure;

// Migration 17 "conversation_context". Frozen: stores record its checksum.
inline constexpr std::string_view kConversationContextSql =
    "CREATE TABLE conversation_context (\n"
    "  slot TEXT PRIMARY KEY NOT NULL,\n"
    "  history TEXT NOT NULL CHECK (length(history) <= 65536),\n"
    "  updated_at_ms INTEGER NOT NULL\n"
    ") STRICT;\n";

// Schema hook of migration 17: the columns the conversation storage reads exist.
[[nodiscard]] std::expected<void, StoreFailure> verify_v17_schema(Connection& db);

}  // namespace kova::conversation_storage
