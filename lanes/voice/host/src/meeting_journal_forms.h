// The two records a meeting journal reads back: a transcript line and the
// seal. Both are closed objects with both keys required (a repeated key
// refused), or the two-element array of their values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::voice::host::meeting_journal::forms {

struct Segment {
  std::string at;
  std::string text;
};

struct Seal {
  std::string digest;
  bool partial = false;
};

// The segment of one journal line (white space may follow the value).
[[nodiscard]] std::optional<Segment> read_segment(std::string_view line);
// The seal of a seal file's content.
[[nodiscard]] std::optional<Seal> read_seal(std::string_view text);
// {"digest":"…","partial":…}, compact, without a line feed.
[[nodiscard]] std::string write_seal(const Seal& seal);

}  // namespace kova::voice::host::meeting_journal::forms
