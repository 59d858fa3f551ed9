// JSON forms of the coding queue task and the owned agent's checkpoint
// (kova/contracts/code_queue.h). Every key is always written, an absent
// value as null:
//   Task        revision intent workspace priority phase decision status
//               cancelRequested
//   Checkpoint  version revision goal repo name phase steps pending messages
//   Message     role content
// A proposal is tagged by "tool" with its fields beside it
// ({"tool":"write","path":"a","before_sha256":null,"content":"b"}); a
// "check" proposal ignores any other key. The phases "tool_prepared" and
// "awaiting_review" and the key "before_sha256" are snake case, unlike the
// task's camelCase keys. A checkpoint's repo and name are refused with
// the code of the workspace path rule or the coding name rule
// ("code.workspace.not_absolute", "code.worktree.too_long", ...); a task's
// "decision" and "status" and a checkpoint's "pending" read as none when
// absent. The readers check the form only: `valid()` checks the record.
#pragma once

#include "kova/contracts/code_queue.h"
#include "kova/contracts/json/code.h"
#include "kova/contracts/json/operation.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::coding::QueuePriority);
KOVA_JSON_EXTERN(kova::contracts::coding::QueuePhase);
KOVA_JSON_EXTERN(kova::contracts::coding::Task);
KOVA_JSON_EXTERN(kova::contracts::coding::CheckpointPhase);
KOVA_JSON_EXTERN(kova::contracts::coding::MessageRole);
KOVA_JSON_EXTERN(kova::contracts::coding::Message);
KOVA_JSON_EXTERN(kova::contracts::coding::Proposal);
KOVA_JSON_EXTERN(kova::contracts::coding::Checkpoint);
