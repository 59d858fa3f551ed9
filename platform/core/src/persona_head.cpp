/*
 * Scores an embedding against a linear classifier head and turns the result into label
 * probabilities. EncoderHead::from_json reads the manifest text twice, once for the names and the
 * dimension and once for the floats, then passes both through try_new and with_threshold. A head
 * built that way has matching sizes, finite weights, a positive temperature if it has one, and a
 * threshold in (0, 1]. score relies on these checks and tests only the embedding, and pick calls
 * score and keeps the best label if it reaches the caller's threshold. Failures come back as
 * EncoderHeadError values.
 */
#include "kova/core/persona_head.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/core/brain_reply.h"
#include "kova/json/text_reader.h"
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
  // The exact halfway value counts as overflow, because rounding to even would take it up to
  // 2^128, which no finite float holds.
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The floats of a manifest that has been read: each from its literal, as
// a literal near the midpoint of two floats can have that midpoint for its
// nearest double, and rounding the double again may give the farther float.
struct ManifestFloats {
  std::vector<float> coef;
  std::vector<float> bias;
  // Stays empty when the field is absent or null, and score then leaves the logits undivided.
  std::optional<float> temperature;
  std::optional<float> threshold;
};

std::optional<float> literal_float(json::TextReader& reader) {
  // Must run before the offset is taken: start has to be at the number itself, since
  // std::from_chars skips no leading whitespace.
  if (!reader.peek()) return std::nullopt;
  const std::size_t start = reader.offset();
  const auto number = reader.read_number();
  if (!number) return std::nullopt;
  const std::string_view literal = reader.text().substr(start, reader.offset() - start);
  float value = 0;
  const auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // std::from_chars reports a range error for a literal such as 1e39 or 1e-60. The double read
  // above then decides: 1e39 becomes infinite and try_new refuses it, while 1e-60 becomes 0.
  if (error == std::errc{} && end == literal.data() + literal.size()) return value;
  // Beyond the float range either way: infinite, or zero.
  switch (number->kind) {
    case json::Number::Kind::U64:
      return nearest_float(static_cast<double>(number->u64));
    case json::Number::Kind::I64:
      return nearest_float(static_cast<double>(number->i64));
    case json::Number::Kind::F64:
      break;
  }
  return nearest_float(number->f64);
}

// Appends to out without clearing it, so a repeated key adds to the numbers already there and
// try_new's size check sees the total.
bool literal_floats(json::TextReader& reader, std::vector<float>& out) {
  if (!reader.begin_array()) return false;
  while (true) {
    const auto more = reader.next_element();
    if (!more) return false;
    if (!*more) return true;
    const std::optional<float> value = literal_float(reader);
    if (!value) return false;
    out.push_back(*value);
  }
}

// Fields by name, or by place in the array form ("canon_version", "labels"
// and "dim" come first).
bool read_manifest_field(json::TextReader& reader, std::string_view field, ManifestFloats& out) {
  if (field == "coef") return literal_floats(reader, out.coef);
  if (field == "bias") return literal_floats(reader, out.bias);
  if (field == "temperature") {
    const auto kind = reader.peek();
    if (!kind) return false;
    // A null temperature is accepted and sets nothing; threshold has no such case.
    if (*kind == json::TokenKind::Null) return reader.read_null().has_value();
    out.temperature = literal_float(reader);
    return out.temperature.has_value();
  }
  if (field == "threshold") {
    out.threshold = literal_float(reader);
    return out.threshold.has_value();
  }
  // The reader must still step over a value that is not wanted here, or the next key or element
  // would be read from the wrong place.
  return reader.skip_value().has_value();
}

std::optional<ManifestFloats> manifest_floats(std::string_view text) {
  // The order is the array form's layout: coef is the fourth element and threshold the seventh, so
  // moving a name changes which value is read.
  static constexpr std::string_view kFields[] = {"canon_version", "labels",      "dim",      "coef",
                                                 "bias",          "temperature", "threshold"};
  json::TextReader reader(text);
  ManifestFloats out;
  const auto kind = reader.peek();
  if (!kind) return std::nullopt;
  if (*kind == json::TokenKind::Object) {
    if (!reader.begin_object()) return std::nullopt;
    while (true) {
      const auto key = reader.next_key();
      if (!key) return std::nullopt;
      if (!*key) return out;
      if (!read_manifest_field(reader, std::string(**key), out)) return std::nullopt;
    }
  }
  if (!reader.begin_array()) return std::nullopt;
  for (const std::string_view field : kFields) {
    const auto more = reader.next_element();
    if (!more) return std::nullopt;
    // A short array is accepted here. Missing optional values stay empty, and missing coef or bias
    // fail the size check in try_new.
    if (!*more) return out;
    if (!read_manifest_field(reader, field, out)) return std::nullopt;
  }
  return out;
}

bool all_finite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// The checks run in a fixed order, so a head with several faults reports the first one. The
// threshold is not set here; from_json adds it through with_threshold.
std::expected<EncoderHead, EncoderHeadError> EncoderHead::try_new(
    std::string canon_version, std::vector<std::string> labels, std::uint64_t dim,
    std::vector<float> coef, std::vector<float> bias, std::optional<float> temperature) {
  const auto blank = [](const std::string& text) { return base::unicode::is_blank(text); };
  if (blank(canon_version) || labels.empty() || std::any_of(labels.begin(), labels.end(), blank)) {
    return fail(Kind::Empty);
  }
  const std::uint64_t label_count = labels.size();
  // Dividing first keeps the product from wrapping: with 2 labels and a dim of 2^63, dim *
  // label_count would be 0 and an empty coef would match it. The blank check above has already
  // ruled out zero labels, so the division is defined.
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

// Consumes the head it is called on, hence the std::move in from_json. A threshold of 1 is
// allowed, as a head with one label gives exactly that probability; 0 and NaN are refused.
std::expected<EncoderHead, EncoderHeadError> EncoderHead::with_threshold(float threshold) && {
  if (!(std::isfinite(threshold) && threshold > 0 && threshold <= 1)) {
    return fail(Kind::BadThreshold);
  }
  threshold_ = threshold;
  return std::move(*this);
}

// Text that cannot be read gives Unreadable, while readable text with bad values keeps the kind
// from try_new or with_threshold: a temperature of 0 gives BadTemperature.
std::expected<EncoderHead, EncoderHeadError> EncoderHead::from_json(std::string_view text) {
  if (!may_hold_json_record(
          text, {R"("canon_version")", R"("labels")", R"("dim")", R"("coef")", R"("bias")"},
          {"canon_version", "labels", "dim", "coef", "bias", "temperature", "threshold"},
          kStartsString)) {
    return fail(Kind::Unreadable);
  }
  auto manifest = read_head_manifest(text);
  if (!manifest) return fail(Kind::Unreadable);
  std::optional<ManifestFloats> floats = manifest_floats(text);
  if (!floats) return fail(Kind::Unreadable);
  auto head =
      try_new(std::move(manifest->canon_version), std::move(manifest->labels), manifest->dim,
              std::move(floats->coef), std::move(floats->bias), floats->temperature);
  if (!head) return head;
  return std::move(*head).with_threshold(floats->threshold.value_or(kDefaultHeadThreshold));
}

// Returns one entry per label in the head's label order, not sorted by probability.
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
      // coef holds one row per embedding component with one weight per label: with 3 labels,
      // component 2 and label 1 use coef[7].
      sum += head.coef()[i * labels + j] * embedding[i];
    }
    // The bias is added to the whole sum, so that a large bias does not
    // swallow the small terms one at a time.
    float logit = head.bias()[j] + sum;
    if (head.temperature()) logit /= *head.temperature();
    logits[j] = logit;
  }
  // Subtracting the largest logit leaves the probabilities unchanged but keeps exp in range, as a
  // float overflows above about exp(88.7). Logits 100 and 98 become 0 and -2, then 1 and 0.135,
  // and so 0.881 and 0.119. With finite logits the sum is at least 1, so the division below is
  // never by zero.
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

// An error means the embedding could not be scored; an empty optional means that no label reached
// the threshold. The head's own threshold is not consulted.
std::expected<std::optional<LabelProbability>, EncoderHeadError> pick(
    std::span<const float> embedding, const EncoderHead& head, float threshold) {
  auto scored = score(embedding, head);
  if (!scored) return std::unexpected(scored.error());
  std::size_t best = 0;
  for (std::size_t j = 1; j < scored->size(); ++j) {
    // The strict comparison gives a tie to the earlier label.
    if ((*scored)[j].probability > (*scored)[best].probability) best = j;
  }
  // Reaching the threshold exactly is enough. Written as a negation so that a NaN probability,
  // possible if a logit overflows, gives an empty result instead of a label.
  if (!(threshold <= (*scored)[best].probability)) return std::optional<LabelProbability>{};
  return std::optional<LabelProbability>(std::move((*scored)[best]));
}

}  // namespace kova::core
