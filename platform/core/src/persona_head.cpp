#include "kova/core/persona_head.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/core/brain_reply.h"
#include "reply_shape.h"

namespace kova::core {

namespace {

using Kind = EncoderHeadError::Kind;

std::unexpected<EncoderHeadError> fail(Kind kind) {
  return std::unexpected(EncoderHeadError{kind});
}

// The nearest 32-bit float; a value beyond the float range becomes infinite
// (and is then refused as not finite), never an undefined conversion.
float nearest_float(double value) {
  // Halfway between the largest float and the next power of two.
  constexpr double kOverflow = 3.4028235677973366e38;
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

std::vector<float> nearest_floats(const std::vector<double>& values) {
  std::vector<float> out;
  out.reserve(values.size());
  for (const double value : values) out.push_back(nearest_float(value));
  return out;
}

bool all_finite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

std::expected<EncoderHead, EncoderHeadError> EncoderHead::try_new(
    std::string canon_version, std::vector<std::string> labels, std::uint64_t dim,
    std::vector<float> coef, std::vector<float> bias, std::optional<float> temperature) {
  const auto blank = [](const std::string& text) { return base::unicode::is_blank(text); };
  if (blank(canon_version) || labels.empty() || std::any_of(labels.begin(), labels.end(), blank)) {
    return fail(Kind::Empty);
  }
  const std::uint64_t label_count = labels.size();
  if (dim == 0 || dim > std::numeric_limits<std::uint64_t>::max() / label_count ||
      coef.size() != dim * label_count || bias.size() != label_count) {
    return fail(Kind::BadShape);
  }
  if (!all_finite(coef) || !all_finite(bias)) return fail(Kind::NotFinite);
  if (temperature && !(std::isfinite(*temperature) && *temperature > 0)) {
    return fail(Kind::BadTemperature);
  }
  EncoderHead head;
  head.canon_version_ = std::move(canon_version);
  head.labels_ = std::move(labels);
  head.dim_ = dim;
  head.coef_ = std::move(coef);
  head.bias_ = std::move(bias);
  head.temperature_ = temperature;
  return head;
}

std::expected<EncoderHead, EncoderHeadError> EncoderHead::with_threshold(float threshold) && {
  if (!(std::isfinite(threshold) && threshold > 0 && threshold <= 1)) {
    return fail(Kind::BadThreshold);
  }
  threshold_ = threshold;
  return std::move(*this);
}

std::expected<EncoderHead, EncoderHeadError> EncoderHead::from_json(std::string_view text) {
  if (!may_hold_json_record(
          text, {R"("canon_version")", R"("labels")", R"("dim")", R"("coef")", R"("bias")"},
          {"canon_version", "labels", "dim", "coef", "bias", "temperature", "threshold"},
          kStartsString)) {
    return fail(Kind::Unreadable);
  }
  auto manifest = read_head_manifest(text);
  if (!manifest) return fail(Kind::Unreadable);
  std::optional<float> temperature;
  if (manifest->temperature) temperature = nearest_float(*manifest->temperature);
  auto head =
      try_new(std::move(manifest->canon_version), std::move(manifest->labels), manifest->dim,
              nearest_floats(manifest->coef), nearest_floats(manifest->bias), temperature);
  if (!head) return head;
  return std::move(*head).with_threshold(nearest_float(manifest->threshold));
}

std::expected<std::vector<LabelProbability>, EncoderHeadError> score(
    std::span<const float> embedding, const EncoderHead& head) {
  if (embedding.size() != head.dim()) {
    return std::unexpected(EncoderHeadError{Kind::DimensionMismatch, head.dim(), embedding.size()});
  }
  if (!std::all_of(embedding.begin(), embedding.end(), [](float v) { return std::isfinite(v); })) {
    return fail(Kind::NotFinite);
  }
  const std::size_t labels = head.labels().size();
  std::vector<float> logits(labels);
  for (std::size_t j = 0; j < labels; ++j) {
    float sum = 0;
    for (std::size_t i = 0; i < embedding.size(); ++i) {
      sum += head.coef()[i * labels + j] * embedding[i];
    }
    // The bias is added to the whole sum, so that a large bias does not
    // swallow the small terms one at a time.
    float logit = head.bias()[j] + sum;
    if (head.temperature()) logit /= *head.temperature();
    logits[j] = logit;
  }
  const float largest = *std::max_element(logits.begin(), logits.end());
  float sum = 0;
  for (float& logit : logits) {
    logit = std::exp(logit - largest);
    sum += logit;
  }
  std::vector<LabelProbability> out;
  out.reserve(labels);
  for (std::size_t j = 0; j < labels; ++j) out.push_back({head.labels()[j], logits[j] / sum});
  return out;
}

std::expected<std::optional<LabelProbability>, EncoderHeadError> pick(
    std::span<const float> embedding, const EncoderHead& head, float threshold) {
  auto scored = score(embedding, head);
  if (!scored) return std::unexpected(scored.error());
  std::size_t best = 0;
  for (std::size_t j = 1; j < scored->size(); ++j) {
    if ((*scored)[j].probability > (*scored)[best].probability) best = j;
  }
  if (!(threshold <= (*scored)[best].probability)) return std::optional<LabelProbability>{};
  return std::optional<LabelProbability>(std::move((*scored)[best]));
}

}  // namespace kova::core
