// The one reader of documents from outside: a document's text, a web page's
// text, a search results page and a letter's text, each read in a child
// process of ours ("kova-doc-reader") within a budget of memory, processor
// time and wall time, so that a document that makes the parsers work
// without end or allocate without bound costs its reading alone and never
// the program that asked.
//
//   auto text = outside::document_text(bytes, "docx");   // as documents::extract
//   auto page = outside::page_text(body, 5000);           // as web::page_text
//   auto found = outside::results(body);                  // as web::parse_results
//   auto letter = outside::letter_text(raw);              // as mail::message_text
//
// Each answers what the reader in process answers for the same bytes, or,
// when the reading passed its budget or its process ended otherwise, the
// reader's own error for a document it cannot afford: TooLarge for a
// document, Unavailable for a page, Limit for a letter. A program that
// cannot start the reader gets the same error (Unavailable for a letter).
//
// The reader program is looked for beside the running program, then in
// "../lib/kova/" from the running program's folder (an installed layout),
// then where the build put it. A reader started ahead waits for the next
// reading, so that its start is not paid on the reading's path, and one
// that answered reads again (up to 32 documents, one at a time, each within
// the whole budget), so that its memory and caches are ready; one that
// passed its budget or failed otherwise is killed and never reused.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kova/integrations/documents.h"
#include "kova/integrations/mail.h"
#include "kova/integrations/web.h"

namespace kova::integrations::outside {

// What one reading may take. The memory is the reader process's address
// space (its resident size under the sanitizers, which reserve address space
// of their own); the processor time is the reader process's, its start
// included; the wall time runs from the hand-over of the bytes.
struct Budget {
  std::size_t memory_bytes = std::size_t{768} << 20;
  std::chrono::milliseconds cpu{6000};
  std::chrono::milliseconds wall{10000};
  friend bool operator==(const Budget&, const Budget&) = default;
};

inline constexpr std::string_view kReaderProgram = "kova-doc-reader";

[[nodiscard]] std::expected<documents::DocumentText, documents::DocumentError> document_text(
    std::string_view bytes, std::string_view extension, const Budget& budget = {});

[[nodiscard]] std::expected<web::DocumentText, web::ContextRefusalReason> page_text(
    std::string_view page, std::size_t limit, const Budget& budget = {});

[[nodiscard]] std::expected<std::vector<web::Source>, web::ContextRefusalReason> results(
    std::string_view page, const web::EngineHosts& hosts = {}, const Budget& budget = {});

[[nodiscard]] std::expected<std::string, mail::MailFailure> letter_text(std::string_view raw,
                                                                       const Budget& budget = {});

// The reader program this process starts; empty when none is found.
[[nodiscard]] std::string reader_program();

}  // namespace kova::integrations::outside
