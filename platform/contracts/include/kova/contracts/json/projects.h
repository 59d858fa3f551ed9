// JSON forms of the project contracts.
//
// The domain enums are tagged {"kind": <kind>, "payload": {...}}; the
// observed entities are {"kind": <kind>, "id": <identifier>}. Records are
// closed and also read in array form. Names and record titles refused by
// their rule give their dotted codes; a portfolio version above 2^53 - 1
// "portfolio version is not a safe integer"; a "path" of a plan, effect or
// evidence outside the export grammar "project.export.path_not_canonical"
// (the export projection's "path" is plain text). The payload is an array of
// numbers 0 to 255; the element after the 262144th is refused with
// "project.export.payload_too_large" once it has been read.
//
//   auto effect = kova::json::from_text<kova::contracts::projects::Effect>(text);
#pragma once

#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/projects.h"
#include "kova/json/api.h"

template <>
struct kova::json::Codec<kova::contracts::projects::ProjectName>
    : kova::contracts::codec::ValidatedText<kova::contracts::projects::ProjectName> {};
template <>
struct kova::json::Codec<kova::contracts::projects::RecordTitle>
    : kova::contracts::codec::ValidatedText<kova::contracts::projects::RecordTitle> {};
template <>
struct kova::json::Codec<kova::contracts::projects::ExportFilePath>
    : kova::contracts::codec::ValidatedText<kova::contracts::projects::ExportFilePath> {};

// The payload as a JSON array of byte values.
template <>
struct kova::json::Codec<kova::contracts::projects::ExportPayload> {
  static kova::contracts::projects::ExportPayload read(Source& source);
  static void write(JsonWriter& writer, const kova::contracts::projects::ExportPayload& value);
};

KOVA_JSON_EXTERN(kova::contracts::projects::ProjectRecordKind);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectRecordState);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectSummary);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectSelectionProjection);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectCreatedProjection);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectRecordProjection);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectExportProjection);
KOVA_JSON_EXTERN(kova::contracts::projects::ObservedEntity);
KOVA_JSON_EXTERN(kova::contracts::projects::Projection);
KOVA_JSON_EXTERN(kova::contracts::projects::CreateProjectIntent);
KOVA_JSON_EXTERN(kova::contracts::projects::SelectProjectIntent);
KOVA_JSON_EXTERN(kova::contracts::projects::CreateProjectRecordIntent);
KOVA_JSON_EXTERN(kova::contracts::projects::ResolveProjectRecordIntent);
KOVA_JSON_EXTERN(kova::contracts::projects::RenameProjectIntent);
KOVA_JSON_EXTERN(kova::contracts::projects::ArchiveProjectIntent);
KOVA_JSON_EXTERN(kova::contracts::projects::RestoreProjectIntent);
KOVA_JSON_EXTERN(kova::contracts::projects::ExportProjectIntent);
KOVA_JSON_EXTERN(kova::contracts::projects::Intent);
KOVA_JSON_EXTERN(kova::contracts::projects::CreateProjectPlan);
KOVA_JSON_EXTERN(kova::contracts::projects::SelectProjectPlan);
KOVA_JSON_EXTERN(kova::contracts::projects::CreateProjectRecordPlan);
KOVA_JSON_EXTERN(kova::contracts::projects::ResolveProjectRecordPlan);
KOVA_JSON_EXTERN(kova::contracts::projects::RenameProjectPlan);
KOVA_JSON_EXTERN(kova::contracts::projects::ArchiveProjectPlan);
KOVA_JSON_EXTERN(kova::contracts::projects::RestoreProjectPlan);
KOVA_JSON_EXTERN(kova::contracts::projects::ExportProjectPlan);
KOVA_JSON_EXTERN(kova::contracts::projects::Plan);
KOVA_JSON_EXTERN(kova::contracts::projects::CreateProjectEffect);
KOVA_JSON_EXTERN(kova::contracts::projects::SelectProjectEffect);
KOVA_JSON_EXTERN(kova::contracts::projects::CreateProjectRecordEffect);
KOVA_JSON_EXTERN(kova::contracts::projects::ResolveProjectRecordEffect);
KOVA_JSON_EXTERN(kova::contracts::projects::RenameProjectEffect);
KOVA_JSON_EXTERN(kova::contracts::projects::ArchiveProjectEffect);
KOVA_JSON_EXTERN(kova::contracts::projects::RestoreProjectEffect);
KOVA_JSON_EXTERN(kova::contracts::projects::ExportProjectEffect);
KOVA_JSON_EXTERN(kova::contracts::projects::Effect);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectCreatedEvidence);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectSelectedEvidence);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectRecordCreatedEvidence);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectRecordResolvedEvidence);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectRenamedEvidence);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectArchivedEvidence);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectRestoredEvidence);
KOVA_JSON_EXTERN(kova::contracts::projects::ProjectExportedEvidence);
KOVA_JSON_EXTERN(kova::contracts::projects::Evidence);
