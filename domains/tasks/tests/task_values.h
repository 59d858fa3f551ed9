// Small builders of day-task values for the tests of kova_tasks.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"

namespace kova::tasks::testing {

namespace c = kova::contracts;
namespace cd = kova::contracts::day;

// A version-4 shaped identifier whose last two bytes are `n`.
inline c::Uuid id(std::uint16_t n) {
  c::Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return c::Uuid(bytes);
}
inline c::TaskId task_id(std::uint16_t n) {
  return c::TaskId(id(n));
}

inline c::CivilDate date(int year, int month, int day) {
  auto d = c::CivilDate::from_ymd(year, month, day);
  if (!d) throw std::invalid_argument("date");
  return *d;
}

// The instant at `hh:mm:ss` UTC on `day`, plus `nanos`.
inline c::Timestamp at(c::CivilDate day, int hh, int mm, int ss = 0, std::uint32_t nanos = 0) {
  auto t =
      c::Timestamp::from_parts(day.days_since_epoch() * 86400 + hh * 3600 + mm * 60 + ss, nanos);
  if (!t) throw std::invalid_argument("timestamp");
  return *t;
}

inline cd::TaskTitle title(std::string text) {
  auto t = cd::TaskTitle::try_new(std::move(text));
  if (!t) throw std::invalid_argument("title");
  return *std::move(t);
}

// An open task of `day` created and last updated at `created`.
inline cd::TaskProjection task(std::uint16_t n, c::CivilDate day, c::Timestamp created,
                               std::uint64_t revision = 0) {
  return cd::TaskProjection{.task_id = task_id(n),
                            .day_id = day,
                            .title = title("task " + std::to_string(n)),
                            .due_at = std::nullopt,
                            .state = cd::TaskState::Open,
                            .task_revision = revision,
                            .created_at = created,
                            .updated_at = created,
                            .completed_at = std::nullopt,
                            .due_fired_at = std::nullopt,
                            .recurrence = std::nullopt,
                            .project_id = std::nullopt,
                            .removed_at = std::nullopt};
}

// The prepared effect of `effect` as the engine journals it: the effect's
// own capability with the catalogue's risk class and requirement.
inline c::PreparedEffect prepared(cd::Effect effect) {
  c::Effect envelope{std::move(effect)};
  const c::Capability capability = envelope.capability();
  return c::PreparedEffect{.effect_id = id(0xE0),
                           .operation_id = id(0xA0),
                           .plan_id = id(0xB0),
                           .capability = capability,
                           .risk = c::risk(capability),
                           .confirmation = c::confirmation(capability),
                           .prepared_at = c::Timestamp{},
                           .effect = std::move(envelope)};
}

}  // namespace kova::tasks::testing
