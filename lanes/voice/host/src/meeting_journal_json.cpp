// The JSON forms of a journal's transcript line and seal.
#include "kova/json/declare.h"
#include "meeting_journal_forms.h"

namespace kova::json {

// Both keys go through req, so a line lacking either one is refused instead of being read with an
// empty string.
template <>
struct Describe<voice::host::meeting_journal::forms::Segment> {
  using T = voice::host::meeting_journal::forms::Segment;
  static constexpr std::string_view name = "Segment";
  static constexpr auto fields = json::fields(req<&T::at>("at"), req<&T::text>("text"));
};

// Although partial has a default in the struct, it is required here: a seal without it is refused,
// not taken as complete. The order digest, partial is the one write_seal promises.
template <>
struct Describe<voice::host::meeting_journal::forms::Seal> {
  using T = voice::host::meeting_journal::forms::Seal;
  static constexpr std::string_view name = "Seal";
  static constexpr auto fields =
      json::fields(req<&T::digest>("digest"), req<&T::partial>("partial"));
};

}  // namespace kova::json

namespace kova::voice::host::meeting_journal::forms {

// The cause of a failed read is dropped; callers learn only that this line gave no segment.
std::optional<Segment> read_segment(std::string_view line) {
  auto read = json::from_text<Segment>(line);
  if (!read) return std::nullopt;
  return *std::move(read);
}

std::optional<Seal> read_seal(std::string_view text) {
  auto read = json::from_text<Seal>(text);
  if (!read) return std::nullopt;
  return *std::move(read);
}

std::string write_seal(const Seal& seal) {
  return json::to_json(seal);
}

}  // namespace kova::voice::host::meeting_journal::forms

KOVA_JSON_DECLARE(kova::voice::host::meeting_journal::forms::Segment);
KOVA_JSON_DECLARE(kova::voice::host::meeting_journal::forms::Seal);
