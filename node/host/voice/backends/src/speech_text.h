// The line the voice speaks for a reply: a valid spoken line is spoken as
// it is; anything else is flattened to words separated by single spaces and
// cut to 500 characters at a word boundary where one exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::node_host {

// The text to speak for `text`; none when nothing speakable is left (only
// white space or control characters).
[[nodiscard]] std::optional<std::string> prepare_speech_text(std::string_view text);

}  // namespace kova::node_host
