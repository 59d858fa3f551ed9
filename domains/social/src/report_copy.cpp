/*
 * Holds the label texts of the author report and turns them into bounded labels. The tables are
 * indexed by enumerator value, and report_label is the one place where a text becomes a label or
 * ends the process. metric_label_text reads the same table without making a label, so screen and
 * report show the same words.
 */
#include "kova/social/report_copy.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kova::social {
namespace {

constexpr std::array<std::string_view, 8> kMetricLabels{"Просмотры",
                                                        "Отметки нравится",
                                                        "Комментарии",
                                                        "Репосты",
                                                        "Подписчики",
                                                        "Показы",
                                                        "Доля переходов (0,01%)",
                                                        "Время просмотра (секунды)"};
constexpr std::array<std::string_view, 3> kSourceLabels{"Данные площадки", "Импорт", "С экрана"};
constexpr std::array<std::string_view, 2> kScopeLabels{"За всё время", "За период"};

// A refusal names its error on stderr before aborting. The name is printed with an explicit length
// because a string_view need not end in a null character.
ReportLabel report_label(std::string_view text) {
  auto label = ReportLabel::try_new(std::string(text));
  if (!label) {
    const std::string_view name = metrics_report_error_name(label.error());
    std::fprintf(stderr, "kova: bounded report copy: %.*s\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  return std::move(*label);
}

// Expands the indices 0 to N - 1 so that the array is built directly from finished labels, with no
// default-constructed ReportLabel. The result follows the order of `values`, not of the table:
// {Interval, Cumulative} gives "За период", then "За всё время". There is no range check, so each
// value must have an entry in the table.
template <class Enum, std::size_t N, std::size_t Table>
std::array<ReportLabel, N> labels_of(const std::array<Enum, N>& values,
                                     const std::array<std::string_view, Table>& table) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<ReportLabel, N>{report_label(table[static_cast<std::size_t>(values[I])])...};
  }
  (std::make_index_sequence<N>{});
}

}  // namespace

std::string_view metrics_report_error_name(cs::SocialError error) noexcept {
  switch (error) {
    case cs::SocialError::InvalidText:
      return "InvalidText";
    case cs::SocialError::InvalidIdentity:
      return "InvalidIdentity";
    case cs::SocialError::InvalidInterval:
      return "InvalidInterval";
    case cs::SocialError::InvalidMetrics:
      return "InvalidMetrics";
    case cs::SocialError::Unsupported:
      return "Unsupported";
    case cs::SocialError::Stale:
      return "Stale";
  }
  // Only a value outside the enumeration gets here; it shares the name of Unsupported, so the
  // caller still has a text to print.
  return "Unsupported";
}

std::array<ReportLabel, 8> metric_labels(const std::array<cs::Metric, 8>& metrics) {
  return labels_of(metrics, kMetricLabels);
}

// Unlike labels_of, this accepts a value outside the table and answers with an empty text. The
// view points at a constant and never expires.
std::string_view metric_label_text(cs::Metric metric) noexcept {
  const auto index = static_cast<std::size_t>(metric);
  return index < kMetricLabels.size() ? kMetricLabels[index] : std::string_view{};
}

std::array<ReportLabel, 3> source_labels(const std::array<cs::ReadingMethod, 3>& sources) {
  return labels_of(sources, kSourceLabels);
}

std::array<ReportLabel, 2> scope_labels(const std::array<cs::MetricScope, 2>& scopes) {
  return labels_of(scopes, kScopeLabels);
}

namespace copy::author_report {

// Builds each label anew on every call. The lists passed here fix the order in which the report
// receives its sources, scopes and metrics.
AuthorReportCopy author_report_copy() {
  using M = cs::Metric;
  return AuthorReportCopy{
      .captured = report_label("Получено"),
      .period = report_label("Период"),
      .as_of = report_label("На дату"),
      .missing = report_label("Нет данных"),
      .readings = source_labels(
          {cs::ReadingMethod::Api, cs::ReadingMethod::Imported, cs::ReadingMethod::Screen}),
      .scopes = scope_labels({cs::MetricScope::Cumulative, cs::MetricScope::Interval}),
      .metrics = metric_labels({M::Views, M::Likes, M::Comments, M::Shares, M::Subscribers,
                                M::Impressions, M::ClickThroughRateBasisPoints,
                                M::WatchTimeSeconds})};
}

}  // namespace copy::author_report

}  // namespace kova::social
