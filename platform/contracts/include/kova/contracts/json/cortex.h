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
//
// A worker reply is read from the text of one reply frame: tagged by "kind"
// (a string only), its records and the proposal's decision beside it.
//
//   auto reply = kova::json::from_text<cortex::WorkerReply>(payload);
//
// A request is written the same way, "kind" first; an "infer" request
// without a kept latent vector carries "memory": null.
//
// The bundle admission forms: plain-string enums, digests and signatures as
// hexadecimal text of either case ("model.manifest.hex_invalid" otherwise,
// written in lower case), and a compatibility range that is refused with
// "model.manifest.compatibility_invalid" when its protocol version is 0 or
// its minimum host version is above its maximum.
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
KOVA_JSON_EXTERN(kova::contracts::cortex::Calibration);
KOVA_JSON_EXTERN(kova::contracts::cortex::RefusalReason);
KOVA_JSON_EXTERN(kova::contracts::cortex::Clarification);
KOVA_JSON_EXTERN(kova::contracts::cortex::Decision);
KOVA_JSON_EXTERN(kova::contracts::cortex::Proposal);
KOVA_JSON_EXTERN(kova::contracts::cortex::WorkerReply);
KOVA_JSON_EXTERN(kova::contracts::cortex::WorkerRequest);
KOVA_JSON_EXTERN(kova::contracts::bundle::BundleKind);
KOVA_JSON_EXTERN(kova::contracts::bundle::ReleaseChannel);
KOVA_JSON_EXTERN(kova::contracts::bundle::RuntimeAbi);
KOVA_JSON_EXTERN(kova::contracts::bundle::KeyRevocation);
KOVA_JSON_EXTERN(kova::contracts::bundle::TargetPlatform);
KOVA_JSON_EXTERN(kova::contracts::bundle::TargetArchitecture);
KOVA_JSON_EXTERN(kova::contracts::bundle::BundleFileRole);
KOVA_JSON_EXTERN(kova::contracts::bundle::Sha256Digest);
KOVA_JSON_EXTERN(kova::contracts::bundle::ManifestSignature);
KOVA_JSON_EXTERN(kova::contracts::bundle::ModelVersion);
KOVA_JSON_EXTERN(kova::contracts::bundle::CompatibilityWire);

namespace kova::json {

// The reading error a field reader raises for a refused manifest value: its
// message is the error's code text.
//
//   if (!valid) raise(json_error_manifest(contracts::bundle::ManifestError::HexInvalid));
[[nodiscard]] Error json_error_manifest(contracts::bundle::ManifestError error);

}  // namespace kova::json
