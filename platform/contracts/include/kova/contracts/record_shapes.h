// The fixed frames of plans and evidence, shared by the action domains.
//
// Every plan begins with operationId, planId, intentId and capability and
// ends with risk, confirmation and plannedAt, its domain fields between;
// every evidence begins with evidenceId, operationId, effectId and
// observedAt. The fields keep that declaration order because the JSON
// forms and the array forms follow it.
//
//   KOVA_CONTRACT_PLAN(SetVolumePlan, VolumeLevel level;);
//   KOVA_CONTRACT_EVIDENCE(VolumeChangedEvidence, VolumeLevel level; bool accepted_by_os;);
//
// A plan made for one capability starts from that capability, its risk and
// its confirmation:
//
//   KOVA_CONTRACT_PLAN_OF(DeleteTaskPlan, Capability::DayTaskDelete, RiskClass::LocalReversible,
//                         ConfirmationRequirement::NotRequired, TaskId task_id; ...);
//
// A plan whose form carries members after plannedAt names them after its
// parenthesized domain fields:
//
//   KOVA_CONTRACT_PLAN_THEN(CallPlan, (CallTarget target;), std::optional<Title> mission;);
#pragma once

#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"

#define KOVA_CONTRACT_PLAN(Name, ...) \
  KOVA_CONTRACT_PLAN_FRAME_(Name, , , , = default, (__VA_ARGS__))

#define KOVA_CONTRACT_PLAN_OF(Name, kCapability, kRisk, kConfirmation, ...) \
  KOVA_CONTRACT_PLAN_FRAME_(Name, = kCapability, = kRisk, = kConfirmation, = default, (__VA_ARGS__))

#define KOVA_CONTRACT_PLAN_THEN(Name, Fields, ...) \
  KOVA_CONTRACT_PLAN_FRAME_(Name, , , , = default, Fields, __VA_ARGS__)

// The frame itself: `Fields` is a parenthesized member list, the members
// after it follow plannedAt.
#define KOVA_CONTRACT_PLAN_MEMBERS_(...) __VA_ARGS__
// clang-format off
#define KOVA_CONTRACT_PLAN_FRAME_(Name, kCapability, kRisk, kConfirmation, kEquality, Fields, \
                                  ...)                                                       \
  struct Name {                                                                              \
    Uuid operation_id;                                                                       \
    Uuid plan_id;                                                                            \
    Uuid intent_id;                                                                          \
    Capability capability kCapability;                                                       \
    KOVA_CONTRACT_PLAN_MEMBERS_ Fields                                                       \
    RiskClass risk kRisk;                                                                    \
    ConfirmationRequirement confirmation kConfirmation;                                      \
    Timestamp planned_at;                                                                    \
    __VA_ARGS__                                                                              \
    friend bool operator==(const Name&, const Name&) kEquality;                              \
  }
// clang-format on

#define KOVA_CONTRACT_EVIDENCE(Name, ...)                       \
  struct Name {                                                 \
    Uuid evidence_id;                                           \
    Uuid operation_id;                                          \
    Uuid effect_id;                                             \
    Timestamp observed_at;                                      \
    __VA_ARGS__                                                 \
    friend bool operator==(const Name&, const Name&) = default; \
  }
