// JSON forms of the cortex snapshot (kova/contracts/cortex.h). Records are
// written with all their keys in declaration order ("project" of a source
// and "projectName" of a work choice as null when absent, and either may be
// left out when read); origins, authorities and candidate actions are tagged
// by "kind" with their fields beside it; an operation's intent is the
// intent envelope; the relation kinds, lanes, candidate states and omission
// reasons are plain strings.
//
// The texts shown to the model (the query, an entity's text, a candidate's
// description, a code path, a generation query, a project name) are refused
// with "work.text" when blank, longer than 16384 bytes or holding NUL; a
// coding authority's workspace follows the workspace path rule and its
// binding is 64 lower-case hexadecimal digits ("request_binding.invalid").
#pragma once

#include "kova/contracts/cortex.h"
#include "kova/contracts/json/code.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/json/codecs.h"

KOVA_JSON_EXTERN(kova::contracts::cortex::Origin);
KOVA_JSON_EXTERN(kova::contracts::cortex::Authority);
KOVA_JSON_EXTERN(kova::contracts::cortex::SourceWindow);
KOVA_JSON_EXTERN(kova::contracts::cortex::Source);
KOVA_JSON_EXTERN(kova::contracts::cortex::Entity);
KOVA_JSON_EXTERN(kova::contracts::cortex::RelationKind);
KOVA_JSON_EXTERN(kova::contracts::cortex::Relation);
KOVA_JSON_EXTERN(kova::contracts::cortex::Lane);
KOVA_JSON_EXTERN(kova::contracts::cortex::CandidateState);
KOVA_JSON_EXTERN(kova::contracts::cortex::CandidateAction);
KOVA_JSON_EXTERN(kova::contracts::cortex::Candidate);
KOVA_JSON_EXTERN(kova::contracts::cortex::WorkChoice);
KOVA_JSON_EXTERN(kova::contracts::cortex::OmissionReason);
KOVA_JSON_EXTERN(kova::contracts::cortex::Omission);
KOVA_JSON_EXTERN(kova::contracts::cortex::Budget);
KOVA_JSON_EXTERN(kova::contracts::cortex::Snapshot);
