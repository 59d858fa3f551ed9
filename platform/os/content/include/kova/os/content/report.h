// The printable report of a content job: a text-only PDF 1.7 on A4 pages
// with one embedded TrueType font and a Unicode map (so its text can be
// searched and copied), and the job itself as JSON.
//
//   auto files = os::content::report::render(job);   // none unless a valid report job
//   // (*files)[0] == {"report.pdf", ...}, (*files)[1] == {"source.json", ...}
//
// Rendering is a pure function of the job: the same job always gives the
// same bytes, whatever the clock, machine or locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::contracts::content {
struct Job;
}

namespace kova::os::content {

struct NamedFile {
  std::string name;
  std::string bytes;
  friend bool operator==(const NamedFile&, const NamedFile&) = default;
};

namespace report {

inline constexpr std::size_t kLinesPerPage = 52;
inline constexpr std::size_t kMaxPageLines = 4096;
inline constexpr double kLineWidthPoints = 499.0;

// "report.pdf" and "source.json", in this order; nothing for a job that is
// not a valid report, a font that cannot be read, more than 4096 page lines,
// more than 65,535 distinct characters or a character drawn by no glyph.
[[nodiscard]] std::optional<std::vector<NamedFile>> render(const contracts::content::Job& job);

// The job as source.json holds it: its contract JSON with two-space
// indentation, ": " after each key and no line feed at the end.
[[nodiscard]] std::string serialize_job(const contracts::content::Job& job);

// The font every report embeds (Inter in TrueType outlines, with Cyrillic),
// as the program holds it.
[[nodiscard]] std::string_view embedded_font() noexcept;

}  // namespace report
}  // namespace kova::os::content
