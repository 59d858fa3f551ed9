// The transfer decodings the mail reader undoes itself: in header words and
// in a letter's text part cut at the fetch bound.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::integrations::mail {

// Base64 read leniently: white space and "=" padding anywhere are skipped,
// a last group of two or three characters gives its whole bytes; none for
// any other character or a lone last character.
[[nodiscard]] std::optional<std::string> mail_base64_bytes(std::string_view text);

// Quoted-printable ("=XX", soft line breaks "=" at a line's end); in a
// header word (`header`) "_" is a space. A "=" that starts neither is kept.
[[nodiscard]] std::string mail_quoted_bytes(std::string_view text, bool header);

// `text` without an unfinished UTF-8 sequence at its end.
[[nodiscard]] std::string_view without_cut_sequence(std::string_view text) noexcept;

}  // namespace kova::integrations::mail
