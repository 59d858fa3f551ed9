// JSON forms of the code contracts (kova/contracts/code.h): every value is
// tagged by "kind" with its fields beside it. Optional members are left out
// when absent (projectId, owned, candidate, verification, atlas) or written
// as null (head, exitCode, lastMessage, headBefore, headAfter, verify), each
// as its type fixes. The terminal session entity's key is "session_id".
#pragma once

#include "kova/contracts/code.h"
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/json/api.h"
#include "kova/json/codecs.h"

namespace kova::json {

template <>
struct Codec<contracts::coding::WorkspacePath>
    : contracts::codec::ValidatedText<contracts::coding::WorkspacePath> {};
template <>
struct Codec<contracts::coding::CodingName>
    : contracts::codec::ValidatedText<contracts::coding::CodingName> {};
template <>
struct Codec<contracts::coding::AgentGoal>
    : contracts::codec::ValidatedText<contracts::coding::AgentGoal> {};
template <>
struct Codec<contracts::coding::VerifyCommand>
    : contracts::codec::ValidatedText<contracts::coding::VerifyCommand> {};

}  // namespace kova::json

KOVA_JSON_EXTERN(kova::contracts::coding::AgentProvider);
KOVA_JSON_EXTERN(kova::contracts::coding::TerminalShell);
KOVA_JSON_EXTERN(kova::contracts::coding::CodeCandidate);
KOVA_JSON_EXTERN(kova::contracts::coding::Policy);
KOVA_JSON_EXTERN(kova::contracts::coding::Intent);
KOVA_JSON_EXTERN(kova::contracts::coding::Plan);
KOVA_JSON_EXTERN(kova::contracts::coding::Effect);
KOVA_JSON_EXTERN(kova::contracts::coding::Evidence);
KOVA_JSON_EXTERN(kova::contracts::coding::Projection);
KOVA_JSON_EXTERN(kova::contracts::coding::ObservedEntity);
