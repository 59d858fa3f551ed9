// The fixed copy of the author report: the labels of the metrics, reading
// sources and scopes, each a bounded report label. The texts are constants
// that keep the label rule; a refused one is a defect that stops the process
// ("bounded report copy").
//
//   auto labels = metric_labels({Metric::Views, ...});   // "Просмотры", ...
//   auto copy = copy::author_report::author_report_copy();  // every label of the report
#pragma once

#include <array>
#include <string_view>

#include "kova/contracts/content.h"
#include "kova/contracts/social.h"

namespace kova::social {

namespace cs = kova::contracts::social;
using ReportLabel = contracts::content::Label;

// The name of a refusal of the report label constructor, for the message
// with which the report copy stops: "InvalidText" .. "Stale".
[[nodiscard]] std::string_view metrics_report_error_name(cs::SocialError error) noexcept;

[[nodiscard]] std::array<ReportLabel, 8> metric_labels(const std::array<cs::Metric, 8>& metrics);
// The label text of one metric, as the report and the metrics screen show it
// ("Просмотры", ...).
[[nodiscard]] std::string_view metric_label_text(cs::Metric metric) noexcept;
[[nodiscard]] std::array<ReportLabel, 3> source_labels(
    const std::array<cs::ReadingMethod, 3>& sources);
[[nodiscard]] std::array<ReportLabel, 2> scope_labels(const std::array<cs::MetricScope, 2>& scopes);

// Every label of the author report: "Получено", "Период", "На дату",
// "Нет данных", then the labels of the three reading sources, the two
// scopes and the eight metrics, each in its enumeration's order.
namespace copy::author_report {
using AuthorReportCopy = contracts::content::ReportLabels;
[[nodiscard]] AuthorReportCopy author_report_copy();
}  // namespace copy::author_report

}  // namespace kova::social
