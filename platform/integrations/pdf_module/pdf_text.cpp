// The PDF reader: poppler behind the C interface of pdf_module.h.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "pdf_module.h"

namespace {

void silent(const std::string&, void*) {}

// The smallest whole document: one empty page.
constexpr std::string_view kKeptPdf =
    "%PDF-1.4\n"
    "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>endobj\n"
    "xref\n0 4\n"
    "0000000000 65535 f \n"
    "0000000009 00000 n \n"
    "0000000052 00000 n \n"
    "0000000101 00000 n \n"
    "trailer<</Size 4/Root 1 0 R>>\nstartxref\n160\n%%EOF\n";

// Silences the library's messages and keeps one small document open for
// the life of the process. The library builds its global tables (glyph
// names, encodings, character maps: thousands of small allocations) when
// the first document opens and frees them when the last one closes, which
// without a document kept open is every file read.
void prepare_poppler() {
  [[maybe_unused]] static const std::unique_ptr<poppler::document> kept = [] {
    poppler::set_debug_error_function(&silent, nullptr);
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_raw_data(kKeptPdf.data(), static_cast<int>(kKeptPdf.size())));
  }();
}

int read_text(const char* bytes, std::size_t size, std::size_t limit, KovaPdfAppend append,
              void* sink) {
  prepare_poppler();
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes, static_cast<int>(size)));
  if (!document || document->is_locked()) return 1;
  std::size_t passed = 0;
  const int pages = document->pages();
  for (int i = 0; i < pages && passed <= limit; ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) return 1;
    if (i > 0) {
      append(sink, "\n", 1);
      ++passed;
    }
    const poppler::byte_array text = page->text().to_utf8();
    append(sink, text.data(), text.size());
    passed += text.size();
  }
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kova_pdf_text(
    const char* bytes, std::size_t size, std::size_t limit, KovaPdfAppend append, void* sink) {
  // No exception leaves the module: one the library throws (out of memory
  // on a hostile file) answers as a document that cannot be read.
  try {
    return read_text(bytes, size, limit, append, sink);
  } catch (const std::exception&) {
    return 1;
  }
}

static_assert(std::is_same_v<decltype(&kova_pdf_text), KovaPdfText>);
