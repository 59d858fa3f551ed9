// The task store's single-row readers, kept with the task tables' schema so
// that the start-up checks and the data steps below the store read through
// them too.
#pragma once

#include "kova/task_schema/rows.h"

namespace kova::task_storage {

using task_schema::LegacyTaskRow;
using task_schema::read_current_task_row;
using task_schema::read_day_revision;
using task_schema::read_due_watch_index_row;
using task_schema::read_legacy_task_row;
using task_schema::read_next_succeeded_operation;
using task_schema::read_version_projection_json;
using task_schema::schema_object_exists;
using task_schema::SchemaObject;
using task_schema::SucceededOperationRow;

}  // namespace kova::task_storage
