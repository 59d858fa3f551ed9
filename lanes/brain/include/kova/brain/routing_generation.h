// The routing generation: the process-wide guard that keeps a cloud routing
// answer from being used once the brain settings changed under it.
//
//   ryx_lane::Generation generation = ryx_lane::Generation::begin(flag);  // job start
//   ... route ...
//   if (!generation.current()) drop(answer);
//
// The brain settings call ryx_lane::invalidate() whenever a load or a save
// leaves cloud routing unusable: the count moves on, so every generation
// taken before is no longer current, and the in-flight job's flag is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kova::brain::ryx_lane {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class Generation {
 public:
  // Takes the current number and records `flag` as the in-flight job's.
  [[nodiscard]] static Generation begin(CancelFlag flag);
  // A generation of `number` with its own flag, recording nothing.
  Generation(CancelFlag flag, std::uint64_t number) : flag_(std::move(flag)), number_(number) {}

  // False at once when the generation's own flag is set; otherwise whether
  // no invalidation happened since it was taken.
  [[nodiscard]] bool current() const;
  [[nodiscard]] std::uint64_t number() const noexcept { return number_; }

 private:
  CancelFlag flag_;
  std::uint64_t number_ = 0;
};

// Counts one invalidation and cancels the recorded in-flight job (taking
// its flag out of the state).
void invalidate();

// The number of invalidations so far.
[[nodiscard]] std::uint64_t count();

}  // namespace kova::brain::ryx_lane
