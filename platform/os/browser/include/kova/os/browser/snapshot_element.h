// The JSON text of a page snapshot's element records, byte for byte: the
// document digest is the SHA-256 of a text built from them, so the same
// records must always give the same bytes.
//
//   {"id":7,"role":"textbox","name":"Почта","value":""}
//
// No white space anywhere; all four keys always, in this order; texts as
// JSON strings with the quotation mark and the reverse solidus escaped,
// \b \t \n \f \r for those controls, \u00xx (lower case) for the other
// controls below U+0020, and everything else ("/", U+007F, Cyrillic)
// written as its UTF-8 bytes.
#pragma once

#include <span>
#include <string>

#include "kova/contracts/browser.h"

namespace kova::os::browser {

// Appends the record's JSON object to `out`.
void append_element(std::string& out, const contracts::browser::PageNode& node);

// Appends the JSON array of the records, in order ("[]" for none).
void append_elements(std::string& out, std::span<const contracts::browser::PageNode> nodes);

}  // namespace kova::os::browser
