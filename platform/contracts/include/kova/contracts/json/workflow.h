// JSON forms of workflow definitions, the text the store keeps in the
// definition_json column of a run.
//
// A definition is {"definitionId", "version", "steps"} (also the array of
// those three values), written compactly in that order. A step is tagged by
// "kind" beside its members:
//   {"kind":"operation","intent":<intent envelope>}
//   {"kind":"observe","source":<observation source>,"data_kind":{"kind":...},
//    "purpose":{"kind":...}}
//   {"kind":"waitUser","ask":"..."}
//   {"kind":"waitTime","until":"2025-03-01T09:30:00Z"}
// A bad ask text is refused with "workflow.definition.empty". A definition
// is read as its three members first (any version from 0 to 65535, any
// number of steps), then checked as WorkflowDefinition::try_new checks it:
// the refusal's message is the workflow code ("workflow.definition.
// version_unsupported", then "workflow.definition.too_many_steps").
#pragma once

#include "kova/contracts/workflow.h"
#include "kova/json/api.h"

KOVA_JSON_EXTERN(kova::contracts::workflow::WorkflowStepDefinition);
KOVA_JSON_EXTERN(kova::contracts::workflow::WorkflowDefinition);
