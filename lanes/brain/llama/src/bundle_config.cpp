// "brain.config.json": the ten values and their checks.
#include <array>
#include <cstdint>
#include <string_view>

#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "kova/llama/bundle.h"
#include "kova/os/file.h"

namespace kova::llama {
namespace {

using json::BufferedValue;

// The ten values of "brain.config.json", in their declaration order.
constexpr std::array<std::string_view, 10> kBrainConfigKeys = {
    "schemaVersion", "contextTokens", "maxOutputTokens", "threadsFull",        "batchSize",
    "toolPlanning",  "vision",        "modelFamily",     "supportedLanguages", "threadsCore"};
// Position of the one value that may be left out, in both the key list and the pointer array.
constexpr std::size_t kVisionIndex = 6;

// A value above `max` is refused, not clamped, which is what makes the narrowing casts in `load`
// lossless.
std::optional<std::uint64_t> unsigned_within(const BufferedValue& value, std::uint64_t max) {
  if (value.kind != BufferedValue::Kind::U64 || value.u64 > max) return std::nullopt;
  return value.u64;
}

// Holds only what `load` goes on to use; the family, the languages and "threadsCore" are checked
// for their kind or range and then dropped.
struct WireBrainConfig {
  std::uint64_t schema_version = 0;
  std::uint64_t context_tokens = 0;
  std::uint64_t max_output_tokens = 0;
  std::uint64_t threads_full = 0;
  std::uint64_t batch_size = 0;
  bool tool_planning = false;
  bool vision = false;
};

// Reads the ten values (a null pointer for a left-out "vision").
std::optional<WireBrainConfig> read_values(const std::array<const BufferedValue*, 10>& values) {
  // Every pointer except the one for "vision" is dereferenced without a test, so the caller must
  // have filled them all.
  const auto schema = unsigned_within(*values[0], UINT16_MAX);
  const auto context = unsigned_within(*values[1], UINT32_MAX);
  const auto output = unsigned_within(*values[2], UINT16_MAX);
  const auto threads = unsigned_within(*values[3], UINT16_MAX);
  const auto batch = unsigned_within(*values[4], UINT16_MAX);
  if (!schema || !context || !output || !threads || !batch) return std::nullopt;
  WireBrainConfig wire{.schema_version = *schema,
                       .context_tokens = *context,
                       .max_output_tokens = *output,
                       .threads_full = *threads,
                       .batch_size = *batch};
  if (values[5]->kind != BufferedValue::Kind::Bool) return std::nullopt;
  wire.tool_planning = values[5]->boolean;
  if (values[kVisionIndex] != nullptr) {
    if (values[kVisionIndex]->kind != BufferedValue::Kind::Bool) return std::nullopt;
    wire.vision = values[kVisionIndex]->boolean;
  }
  if (values[7]->kind != BufferedValue::Kind::String) return std::nullopt;
  if (values[8]->kind != BufferedValue::Kind::Seq) return std::nullopt;
  for (const BufferedValue& language : values[8]->seq) {
    if (language.kind != BufferedValue::Kind::String) return std::nullopt;
  }
  if (!unsigned_within(*values[9], UINT16_MAX)) return std::nullopt;
  return wire;
}

std::optional<WireBrainConfig> parse_brain_config(std::string_view text) {
  json::TextReader reader(text);
  auto value = BufferedValue::read(reader);
  if (!value || !reader.finish()) return std::nullopt;
  // The pointers borrow from `value`, which must outlive them; `read_values` copies what it needs
  // before this function returns.
  std::array<const BufferedValue*, 10> values{};
  if (value->kind == BufferedValue::Kind::Seq) {
    // The array form goes by position and needs all ten elements, so "vision" cannot be left out
    // there.
    if (value->seq.size() != values.size()) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = &value->seq[i];
    return read_values(values);
  }
  if (value->kind != BufferedValue::Kind::Map) return std::nullopt;
  for (const auto& [key, member] : value->map) {
    if (key.kind != BufferedValue::Kind::String) return std::nullopt;
    std::size_t i = 0;
    while (i < kBrainConfigKeys.size() && kBrainConfigKeys[i] != key.text) ++i;
    // An unknown key or a repeated one refuses the whole document: a second "batchSize" finds its
    // place already taken.
    if (i == kBrainConfigKeys.size() || values[i] != nullptr) return std::nullopt;
    values[i] = &member;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == nullptr && i != kVisionIndex) return std::nullopt;
  }
  return read_values(values);
}

}  // namespace

// Gives a configuration only when the file, its values, the executable and the model files all
// pass; the caller is not told which of them failed.
std::optional<BrainBundleConfig> BrainBundleConfig::load(const std::filesystem::path& folder) {
  const auto text = os::read_file_limited(folder / "brain.config.json", kBrainConfigMaxBytes);
  if (!text) return std::nullopt;
  const std::optional<WireBrainConfig> wire = parse_brain_config(*text);
  // The lower bounds are inclusive: 2048 context tokens and a batch of 32 pass, 2047 or 31 do not.
  // "toolPlanning" must be true, and is not carried into the result.
  if (!wire || wire->schema_version != 1 || wire->context_tokens < 2048 ||
      wire->max_output_tokens == 0 || wire->threads_full == 0 || wire->batch_size < 32 ||
      !wire->tool_planning) {
    return std::nullopt;
  }
  // The two time limits and `projector_switch` are fixed here and cannot be set from the file.
  BrainBundleConfig config{.bundle_folder = folder,
                           .start_deadline = std::chrono::seconds(90),
                           .request_timeout = std::chrono::seconds(60),
                           .context_size = static_cast<std::uint32_t>(wire->context_tokens),
                           .output_token_cap = static_cast<std::uint16_t>(wire->max_output_tokens),
                           .threads = static_cast<std::uint16_t>(wire->threads_full),
                           .batch_size = static_cast<std::uint16_t>(wire->batch_size),
                           .vision = wire->vision,
                           .projector_switch = false};
  if (!regular_file_at(server_executable(folder))) return std::nullopt;
  const std::optional<BundleFiles> files = scan_bundle_files(folder);
  // The same counts that `model_path` and `mmproj_path` demand, so a bad folder is refused at
  // load. Those methods list the folder again and can still fail if it changes afterwards.
  if (!files || files->models.size() != 1 || files->projectors.size() > 1) return std::nullopt;
  return config;
}

}  // namespace kova::llama
