// The workflow run tables' migration (11) and its schema hook.
#pragma once

#include <expected>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
// Fixes the tables and indexes of the workflow runs as one SQL text and declares the check that
// holds a database to it. A row of workflow_runs is the parent that steps, decisions and waits
// refer to by run_id, so with foreign keys enforced it has to be inserted first and deleted last.
// The text comparison of updated_at with created_at gives time order only while both use one
// fixed-width form. A step in 'pending', 'waiting' or 'skipped' can hold no operation, intent or
// binding. The key (run_id, kind) limits a run to one 'time' and one 'user' wait.
class Connection;
}

namespace kova::routine_storage {

using sql::Connection;
using sql::StoreFailure;

// Migration 11 "workflow_runs". Frozen: stores record its checksum.
inline constexpr std::string_view kWorkflowRunsSql =
    "CREATE TABLE workflow_runs (\n"
    "  run_id TEXT PRIMARY KEY NOT NULL CHECK (length(run_id) = 36),\n"
    "  definition_id TEXT NOT NULL CHECK (length(definition_id) = 36),\n"
    "  definition_version INTEGER NOT NULL CHECK (definition_version >= 1 AND definition_version "
    "<= 65535),\n"
    "  revision INTEGER NOT NULL CHECK (revision >= 1 AND revision <= 9007199254740991),\n"
    "  state TEXT NOT NULL CHECK (state IN ('ready', 'running', 'waitingUser', 'waitingTime', "
    "'blockedUnknown', 'completed', 'failed', 'cancelled')),\n"
    "  definition_json TEXT NOT NULL CHECK (json_valid(definition_json)),\n"
    "  created_at TEXT NOT NULL CHECK (length(created_at) BETWEEN 20 AND 64),\n"
    "  updated_at TEXT NOT NULL CHECK (length(updated_at) BETWEEN 20 AND 64),\n"
    "  CHECK (updated_at >= created_at)\n"
    ") STRICT;\n"
    "CREATE TABLE workflow_steps (\n"
    "  run_id TEXT NOT NULL CHECK (length(run_id) = 36) REFERENCES workflow_runs(run_id),\n"
    "  ordinal INTEGER NOT NULL CHECK (ordinal >= 0 AND ordinal <= 15),\n"
    "  state TEXT NOT NULL CHECK (state IN ('pending', 'waiting', 'operationLinked', "
    "'completed', 'failed', 'unknown', 'skipped')),\n"
    "  operation_id TEXT CHECK (operation_id IS NULL OR length(operation_id) = 36),\n"
    "  intent_id TEXT CHECK (intent_id IS NULL OR length(intent_id) = 36),\n"
    "  request_binding TEXT CHECK (request_binding IS NULL OR length(request_binding) = 64),\n"
    "  PRIMARY KEY (run_id, ordinal),\n"
    "  CHECK (state = 'operationLinked' OR state IN ('completed', 'failed', 'unknown')\n"
    "      OR (operation_id IS NULL AND intent_id IS NULL AND request_binding IS NULL))\n"
    ") STRICT;\n"
    "CREATE INDEX workflow_steps_by_state ON workflow_steps(state);\n"
    "CREATE TABLE workflow_decisions (\n"
    "  decision_id TEXT PRIMARY KEY NOT NULL CHECK (length(decision_id) = 36),\n"
    "  run_id TEXT NOT NULL CHECK (length(run_id) = 36) REFERENCES workflow_runs(run_id),\n"
    "  step_ordinal INTEGER NOT NULL CHECK (step_ordinal >= 0 AND step_ordinal <= 15),\n"
    "  expected_revision INTEGER NOT NULL CHECK (expected_revision >= 1 AND expected_revision <= "
    "9007199254740991),\n"
    "  action_binding TEXT NOT NULL CHECK (length(action_binding) = 64 AND action_binding NOT "
    "GLOB '*[^0-9a-f]*'),\n"
    "  decision TEXT NOT NULL CHECK (decision IN ('approve', 'decline')),\n"
    "  expires_at TEXT NOT NULL CHECK (length(expires_at) BETWEEN 20 AND 64),\n"
    "  consumed_at TEXT CHECK (consumed_at IS NULL OR length(consumed_at) BETWEEN 20 AND 64)\n"
    ") STRICT;\n"
    "CREATE TABLE workflow_waits (\n"
    "  run_id TEXT NOT NULL CHECK (length(run_id) = 36) REFERENCES workflow_runs(run_id),\n"
    "  kind TEXT NOT NULL CHECK (kind IN ('time', 'user')),\n"
    "  wake_at TEXT NOT NULL CHECK (length(wake_at) BETWEEN 20 AND 64),\n"
    "  PRIMARY KEY (run_id, kind)\n"
    ") STRICT;\n"
    "CREATE INDEX workflow_waits_by_wake ON workflow_waits(kind, wake_at);\n";

// Schema hook of migration 11: the four tables and their indexes byte for
// byte as migration 11 makes them; `Invalid` on any difference.
[[nodiscard]] std::expected<void, StoreFailure> verify_v11(Connection& db);

}  // namespace kova::routine_storage
