// The properties the interpreter's fuzz target checks on every input,
// shared with the test that replays its seed corpus.
//
// The whole input is a script source, run in both limit profiles with the
// scope constants the two callers give (`subject`, `hits`) and a native
// function that hands back a string of the input. Whatever it holds,
// nothing crashes and the run ends; the progress callback sees operations
// numbered from 1 without a gap and never more than the profile's limit; a
// value the script returns keeps the profile's size limits; and a second
// run of the same program gives the same result. The skill profile's
// second run is left out when its first took more operations than the
// selection profile's limit: that run is mostly a loop repeated to the
// limit, and a second would cost five times the selection profile's two
// runs, whose second checks the same program.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "kova/skills/script.h"

namespace kova::skills::fuzz {

inline std::string script_fuzz_describe(const std::expected<script::Value, script::Error>& r) {
  if (!r)
    return "error " + std::to_string(static_cast<int>(r.error().kind)) + " " + r.error().message;
  return "value of type " + std::string(script::type_name(r->type()));
}

// True when `value` keeps the size limits (strings summed, elements and
// entries counted through nested values).
inline bool script_fuzz_fits(const script::Value& value, const script::Limits& limits) {
  struct Count {
    std::uint64_t bytes = 0;
    std::uint64_t elements = 0;
    std::uint64_t entries = 0;
    void add(const script::Value& v) {
      if (v.is(script::Type::String)) bytes += v.as_string().size();
      if (v.is(script::Type::Array)) {
        elements += v.as_array().size();
        for (const script::Value& e : v.as_array()) add(e);
      }
      if (v.is(script::Type::Map)) {
        entries += v.as_map().size();
        for (const script::MapEntry& e : v.as_map()) add(e.value);
      }
    }
  } count;
  count.add(value);
  return count.bytes <= limits.max_string_bytes && count.elements <= limits.max_array_elements &&
         count.entries <= limits.max_map_entries;
}

// Runs the program a second time when its first run took at most
// `repeat_within` operations.
inline std::optional<std::string> check_script_profile(std::string_view source,
                                                       const script::Limits& limits,
                                                       std::uint64_t repeat_within) {
  script::Engine engine(limits);
  // The callback runs at every operation: it only gathers the bits in which
  // a number differs from the one after the last, so that it tests nothing
  // the fuzzing build would trace; any such bit is a gap.
  std::uint64_t last = 0;
  std::uint64_t gap = 0;
  auto progress = [&](std::uint64_t n) {
    gap |= n ^ (last + 1);
    last = n;
    return true;
  };
  engine.on_progress(script::ProgressView(progress));
  const std::string sample(source.substr(0, 64));
  engine.register_function(
      "sample", {}, script::Effect::Reads, [&sample](std::span<script::Value* const>) {
        return std::expected<script::Value, script::Error>(script::Value(sample));
      });
  auto program = engine.compile(source);
  if (!program) {
    if (program.error().kind != script::ErrorKind::Parse) return "compile: not a Parse error";
    return std::nullopt;
  }
  script::Elements hits;
  hits.push_back(script::Value(script::Entries{{"domain", script::Value("a.example")},
                                               {"id", script::Value(std::int64_t{0})}}));
  const script::Constant scope[] = {{"subject", script::Value(sample)},
                                    {"hits", script::Value(std::move(hits))}};
  auto first = engine.run(*program, scope);
  if (gap != 0) return "progress: operations not numbered one by one";
  if (last > limits.max_operations) return "progress: past the operation limit";
  if (engine.operations() > limits.max_operations + 1) return "run: past the operation limit";
  if (first && !script_fuzz_fits(*first, limits)) return "run: a value past the size limits";
  if (engine.operations() > repeat_within) return std::nullopt;
  last = 0;
  auto second = engine.run(*program, scope);
  if (first.has_value() != second.has_value() ||
      (first && !(*first == *second) && *first == *first) ||
      (!first && (first.error().kind != second.error().kind ||
                  first.error().message != second.error().message))) {
    return "run: a second run differs: " + script_fuzz_describe(first) + " / " +
           script_fuzz_describe(second);
  }
  return std::nullopt;
}

// A description of the first property `input` breaks, or none.
inline std::optional<std::string> check_script_input(std::string_view input) {
  // The skills' profile without its pause: a pause holds the thread and
  // tells the fuzzer nothing.
  script::Limits skills = script::kSkillLimits;
  skills.max_pause_us = 0;
  if (auto failure = check_script_profile(input, skills, script::kSelectionLimits.max_operations)) {
    return failure;
  }
  return check_script_profile(input, script::kSelectionLimits,
                              std::numeric_limits<std::uint64_t>::max());
}

}  // namespace kova::skills::fuzz
