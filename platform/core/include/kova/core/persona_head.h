// The persona encoder head: a small linear classifier over sentence
// embeddings that picks the persona situation of a short line.
//
// The head ships as "encoder-head.json" (HeadManifest) in the persona
// encoder's model folder; the brain lane reads the file and computes the
// embeddings:
//
//   auto head = EncoderHead::from_json(manifest_text);
//   if (!head) return head.error();           // which rule failed
//   auto picked = pick(embedding, *head, head->threshold());
//   if (picked && *picked) situation = PersonaSituation::from_id((*picked)->label);
//
// The score of label j is bias[j] plus the sum over i of
// coef[i × labels + j] × x[i], divided by the temperature when there is one;
// the scores become probabilities by softmax.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::core {

struct ReplyReadError;

inline constexpr float kDefaultHeadThreshold = 0.9F;

// The manifest as read, before the head checks its values. Numbers are read
// as doubles and become the nearest 32-bit floats in the head.
struct HeadManifest {
  std::string canon_version;
  std::vector<std::string> labels;
  std::uint64_t dim = 0;
  std::vector<double> coef;
  std::vector<double> bias;
  std::optional<double> temperature;  // absent or null: none
  double threshold = kDefaultHeadThreshold;
  friend bool operator==(const HeadManifest&, const HeadManifest&) = default;
};

// Reads "encoder-head.json": one object with exactly these keys (or an
// array of the values in that order, "threshold" may be left off).
[[nodiscard]] std::expected<HeadManifest, ReplyReadError> read_head_manifest(std::string_view text);

// Why a head was refused or an embedding could not be scored. The kinds
// have two names each: the loader's and the manifest's.
struct EncoderHeadError {
  enum class Kind : std::uint8_t {
    Unreadable = 0,         // "manifest": the text is not a HeadManifest
    Empty = 1,              // "labels": blank canon version, no labels, a blank label
    BadShape = 2,           // "shape": dim 0, dim × labels overflows, coef or bias length
    NotFinite = 3,          // "weights": a weight, bias or embedding value not finite
    BadTemperature = 4,     // "temperature": not finite or not above 0
    BadThreshold = 5,       // "threshold": not finite, not above 0, or above 1
    DimensionMismatch = 6,  // an embedding of another length than dim
  };
  Kind kind = Kind::Unreadable;
  // DimensionMismatch only: the head's dim and the embedding's length.
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  friend bool operator==(const EncoderHeadError&, const EncoderHeadError&) = default;
};

// One label with its probability.
struct LabelProbability {
  std::string label;
  float probability = 0;
  friend bool operator==(const LabelProbability&, const LabelProbability&) = default;
};

class EncoderHead {
 public:
  // Checks, in this order: Empty, BadShape, NotFinite (coefficients, then
  // biases), BadTemperature. The threshold is the default 0.9.
  [[nodiscard]] static std::expected<EncoderHead, EncoderHeadError> try_new(
      std::string canon_version, std::vector<std::string> labels, std::uint64_t dim,
      std::vector<float> coef, std::vector<float> bias, std::optional<float> temperature);
  // The manifest text read, checked by try_new, then given its threshold.
  [[nodiscard]] static std::expected<EncoderHead, EncoderHeadError> from_json(
      std::string_view text);

  // This head with `threshold`: finite, above 0 and at most 1, else BadThreshold.
  [[nodiscard]] std::expected<EncoderHead, EncoderHeadError> with_threshold(float threshold) &&;

  [[nodiscard]] const std::string& canon_version() const noexcept { return canon_version_; }
  [[nodiscard]] const std::vector<std::string>& labels() const noexcept { return labels_; }
  [[nodiscard]] std::uint64_t dim() const noexcept { return dim_; }
  [[nodiscard]] const std::vector<float>& coef() const noexcept { return coef_; }
  [[nodiscard]] const std::vector<float>& bias() const noexcept { return bias_; }
  [[nodiscard]] std::optional<float> temperature() const noexcept { return temperature_; }
  [[nodiscard]] float threshold() const noexcept { return threshold_; }

 private:
  EncoderHead() = default;
  std::string canon_version_;
  std::vector<std::string> labels_;
  std::uint64_t dim_ = 0;
  std::vector<float> coef_;
  std::vector<float> bias_;
  std::optional<float> temperature_;
  float threshold_ = kDefaultHeadThreshold;
};

// Every label with its probability, in label order. The embedding must have
// exactly dim finite values (DimensionMismatch, NotFinite).
[[nodiscard]] std::expected<std::vector<LabelProbability>, EncoderHeadError> score(
    std::span<const float> embedding, const EncoderHead& head);

// The most probable label (the first on a tie) when its probability is at
// least `threshold`; none otherwise.
[[nodiscard]] std::expected<std::optional<LabelProbability>, EncoderHeadError> pick(
    std::span<const float> embedding, const EncoderHead& head, float threshold);

}  // namespace kova::core
