// Values shared by the work domain tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/timestamp.h"
#include "kova/contracts/work.h"
#include "kova/testkit/text.h"

namespace kova::work::testing {

namespace c = kova::contracts;
namespace w = kova::contracts::work;

inline c::Uuid id(std::uint8_t n) {
  return *c::Uuid::parse_canonical(testkit::numbered_uuid(n));
}

inline c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'780'000'000 + seconds, 0);
}

inline const c::WorkId kItem{id(0x01)};

inline w::WorkText text(std::string value) {
  return *w::WorkText::try_new(std::move(value));
}

inline w::Criterion owner_criterion(std::uint16_t criterion) {
  return {criterion, text("критерий"), w::CriterionVerification{w::OwnerVerifies{}}};
}
inline w::Criterion operation_criterion(std::uint16_t criterion, std::uint8_t operation) {
  return {criterion, text("операция"),
          w::CriterionVerification{w::CriterionVerification::Operation{id(operation)}}};
}

// Criterion 0 judged by the owner, criterion 1 met by operation 0xA0.
inline w::Goal goal() {
  return {text("Написать отчёт"),
          std::nullopt,
          {text("до пятницы")},
          {owner_criterion(0), operation_criterion(1, 0xA0)}};
}

inline w::Assessment by_owner(std::uint16_t criterion) {
  return {criterion, w::CriterionProof{w::CriterionProof::Owner{text("готово")}}};
}
inline w::Assessment by_operation(std::uint16_t criterion, std::uint8_t operation) {
  return {criterion, w::CriterionProof{w::CriterionProof::Operation{id(operation)}}};
}

// A link of the first kind (a Uuid record) or a coding key.
inline w::WorkRef record_ref(std::uint8_t n) {
  return w::WorkRef{decltype(w::WorkRef::v){std::in_place_index<0>, id(n)}};
}
inline w::WorkRef coding_ref(std::string key) {
  return w::WorkRef{
      decltype(w::WorkRef::v){std::in_place_index<w::WorkRef::kCoding>, std::move(key)}};
}

template <std::size_t Kind, class... Payload>
w::Change change(Payload&&... payload) {
  return w::Change{
      decltype(w::Change::v){std::in_place_index<Kind>, std::forward<Payload>(payload)...}};
}
inline w::Change create(w::Goal g = goal()) {
  return change<0>(w::Change::WithGoal{std::move(g)});
}
inline w::Change revise(w::Goal g = goal()) {
  return change<1>(w::Change::WithGoal{std::move(g)});
}
inline w::Change link(w::WorkRef r) {
  return change<2>(w::Change::WithReference{std::move(r)});
}
inline w::Change unlink(w::WorkRef r) {
  return change<3>(w::Change::WithReference{std::move(r)});
}
inline w::Change pause() {
  return change<4>(w::Bare{});
}
inline w::Change resume() {
  return change<5>(w::Bare{});
}
inline w::Change assess(w::Assessment a) {
  return change<6>(w::Change::Assess{std::move(a)});
}
inline w::Change consent(bool allowed) {
  return change<7>(w::Change::TrainingConsent{allowed});
}
inline w::Change clear_history() {
  return change<8>(w::Bare{});
}

// A stored item at `revision` in `state`.
inline w::Work item(std::uint64_t revision, w::WorkState state = w::WorkState::Active,
                    std::vector<w::Assessment> assessments = {}) {
  return w::Work{.id = kItem,
                 .revision = revision,
                 .goal = goal(),
                 .state = state,
                 .links = {},
                 .assessments = std::move(assessments),
                 .training_consent = false};
}

}  // namespace kova::work::testing
