// The fixed copy of the author report: the labels of the metrics, reading
// sources and scopes, each a bounded report label. The texts are constants
// that keep the label rule; a refused one is a defect that stops the process
// ("bounded report copy").
//
//   auto labels = metric_labels({Metric::Views, ...});   // "Просмотры", ...
#pragma once

#include <array>

#include "kova/contracts/content.h"
#include "kova/contracts/social.h"

namespace kova::social {

namespace cs = kova::contracts::social;
using ReportLabel = contracts::content::Label;

[[nodiscard]] std::array<ReportLabel, 8> metric_labels(const std::array<cs::Metric, 8>& metrics);
[[nodiscard]] std::array<ReportLabel, 3> source_labels(
    const std::array<cs::ReadingMethod, 3>& sources);
[[nodiscard]] std::array<ReportLabel, 2> scope_labels(const std::array<cs::MetricScope, 2>& scopes);

}  // namespace kova::social
