/*
 * Turns the bytes of a document into UTF-8 text of bounded length, choosing the reader by the file
 * extension and not by the content. The entry point refuses oversized input, maps the extension to
 * a kind and calls one reader: plain text, HTML, PDF through a module loaded on demand, or a zip
 * package whose XML members are parsed as markup. Limits on entries, unpacked bytes and text apply
 * along the way, and a text over its limit is cut and marked, not refused. Between calls, the
 * loaded PDF function and the compiled selectors are kept.
 */
#include "kova/integrations/documents.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kova/base/ascii.h"
#include "kova/base/program_files.h"
#include "kova/base/shared_library.h"
#include "kova/base/utf8.h"
#include "markup.h"
#include "pdf_guard.h"
#include "pdf_module.h"

namespace kova::integrations::documents {
namespace {

namespace utf8 = base::utf8;
using Error = DocumentError;

enum class Kind : std::uint8_t { Text, Html, Pdf, Docx, Xlsx, Pptx, OpenDocument };

constexpr std::string_view kTextExtensions[] = {
    "c",   "h",   "md",  "rs",  "py",  "js",  "ts",   "go",   "kt",   "cs",   "txt",
    "csv", "jsx", "tsx", "cpp", "yml", "log", "json", "java", "toml", "yaml", "swift"};

// Uses Unicode's full lowercasing, so an extension typed with the Kelvin sign U+212A and a T
// becomes kt. The root locale keeps the result the same whatever the machine's language.
std::string full_lower(std::string_view text) {
  // ASCII lowers byte by byte to ASCII; only other text needs the tables.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return base::ascii_lowered(text);
  }
  std::string out;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The extension comes without its dot: PDF and pdf match, .pdf does not.
std::optional<Kind> kind_of(std::string_view extension) {
  const std::string lowered = full_lower(extension);
  for (std::string_view text : kTextExtensions) {
    if (lowered == text) return Kind::Text;
  }
  if (lowered == "htm" || lowered == "html") return Kind::Html;
  if (lowered == "pdf") return Kind::Pdf;
  if (lowered == "docx") return Kind::Docx;
  if (lowered == "xlsx") return Kind::Xlsx;
  if (lowered == "pptx") return Kind::Pptx;
  if (lowered == "odt" || lowered == "ods" || lowered == "odp") return Kind::OpenDocument;
  return std::nullopt;
}

// A text of exactly kTextLimit bytes is whole; one byte more and it is cut and flagged. A reader
// that stops early must therefore go past the limit to have the cut reported.
DocumentText final_cut(std::string text) {
  if (text.size() <= kTextLimit) return {std::move(text), false};
  text.resize(web::cut_at_boundary(text, kTextLimit).size());
  return {std::move(text), true};
}

// ---- plain text

std::expected<std::string, Error> plain_text(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Either UTF-16 byte order mark settles the encoding and is itself skipped, as the loop starts
  // at 2. FF FE 41 00 is little-endian and gives the letter A.
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    if (bytes.size() % 2 != 0) return std::unexpected(Error::Unreadable);
    const bool little = byte(0) == 0xFF;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
      auto unit = [&](std::size_t at) -> char32_t {
        return little ? (byte(at) | (byte(at + 1) << 8)) : ((byte(at) << 8) | byte(at + 1));
      };
      char32_t c = unit(i);
      if (c >= 0xDC00 && c <= 0xDFFF) return std::unexpected(Error::Unreadable);
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 2 >= bytes.size()) return std::unexpected(Error::Unreadable);
        const char32_t low = unit(i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(Error::Unreadable);
        // For the pair D83D DE00 this is 0x10000 + 0xF400 + 0x200, or 0x1F600. The extra step of i
        // below skips the low half, already used here.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
      utf8::append(out, c);
    }
    return out;
  }
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    bytes.remove_prefix(3);
  }
  // No other encoding is guessed: bytes that are not UTF-8 are refused, not repaired as for HTML.
  if (!utf8::is_valid(bytes)) return std::unexpected(Error::Unreadable);
  return std::string(bytes);
}

// ---- PDF

// Refuses a PDF whose streams, each decoded through the filters it names,
// come to more than the limit together.
std::expected<void, Error> pdf_guard(std::string_view bytes) {
  if (!pdf::within_budget(bytes, kInflateLimit)) return std::unexpected(Error::TooLarge);
  return {};
}

// The PDF reader, loaded the first time a PDF is read. Poppler and the 16
// libraries it needs were a third of the dynamic loader's work at each
// start of a program linking them, for a reader most starts never use, so
// they live in a module of their own: the installed program's (lib/kova
// beside its folder), else the build's, else one on the library path. None
// when it cannot be loaded: every PDF then answers as unreadable.
KovaPdfText pdf_reader() {
  // Runs once per process, with concurrent first callers waiting for it. A failed load is
  // remembered too, so a module installed later is not found until a restart.
  static const KovaPdfText reader = []() -> KovaPdfText {
    using base::SharedLibrary;
    std::optional<SharedLibrary> module;
    if (const auto installed = base::installed_file(base::Installed::Modules, kPdfModule)) {
      module = SharedLibrary::open(installed->c_str(), SharedLibrary::Binding::Now);
    }
    if (!module) module = SharedLibrary::open(kPdfModulePath, SharedLibrary::Binding::Now);
    if (!module) module = SharedLibrary::open(kPdfModule, SharedLibrary::Binding::Now);
    KovaPdfText text = nullptr;
    if (!module || !module->take(kPdfTextFunction, text)) return nullptr;
    // The function returned lives in the module, so the module has to stay loaded after this local
    // handle is gone.
    module->keep();
    return text;
  }();
  return reader;
}

void append_text(void* sink, const char* bytes, std::size_t size) {
  static_cast<std::string*>(sink)->append(bytes, size);
}

std::expected<std::string, Error> pdf_text(std::string_view bytes) {
  // The guard comes before the module is loaded, so a PDF over the budget answers TooLarge without
  // Poppler reading it.
  if (auto guarded = pdf_guard(bytes); !guarded) return std::unexpected(guarded.error());
  const KovaPdfText reader = pdf_reader();
  if (reader == nullptr) return std::unexpected(Error::Unreadable);
  std::string out;
  if (reader(bytes.data(), bytes.size(), kTextLimit, &append_text, &out) != 0) {
    return std::unexpected(Error::Unreadable);
  }
  // Repairs the whole text rather than each piece, so a character split between two pieces is put
  // together first.
  return utf8::to_valid(out);
}

// ---- packages

class Archive {
 public:
  // The archive reads from `bytes` without copying them, so they must outlive it. The 0 passed
  // with them tells libzip not to free them.
  static std::expected<Archive, Error> open(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
      zip_error_fini(&error);
      return std::unexpected(Error::Unreadable);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
      // A successful open takes over the source; after a failed one it is still ours to free.
      zip_source_free(source);
      return std::unexpected(Error::Unreadable);
    }
    Archive opened(archive);
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    if (entries < 0) return std::unexpected(Error::Unreadable);
    if (static_cast<std::uint64_t>(entries) > kEntryLimit) return std::unexpected(Error::TooLarge);
    return opened;
  }

  Archive(Archive&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  Archive& operator=(Archive&&) = delete;
  ~Archive() {
    if (archive_ != nullptr) zip_discard(archive_);
  }

  // The entry names in central-directory order.
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    const zip_int64_t entries = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
      // Raw names, as in read_text, so a name listed here is looked up by the same bytes.
      if (const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) {
        out.emplace_back(name);
      }
    }
    return out;
  }

  // The member `name` as UTF-8 text. Its declared size is added to
  // `declared` first, which must stay within the member limit.
  std::expected<std::string, Error> read_text(const std::string& name, std::uint64_t& declared) {
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::unexpected(Error::Unreadable);
    const auto entry = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, entry, 0, &stat) != 0) return std::unexpected(Error::Unreadable);
    // libzip marks which fields it filled in; without this test the checks below could read mere
    // defaults.
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & needed) != needed || stat.encryption_method != ZIP_EM_NONE ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
      return std::unexpected(Error::Unreadable);
    }
    // Testing the size alone first keeps the sum from wrapping: both parts are then at most
    // kMemberLimit. The caller's counter spans the members of one document, so the limit holds for
    // them together.
    if (stat.size > kMemberLimit || declared + stat.size > kMemberLimit) {
      return std::unexpected(Error::TooLarge);
    }
    declared += stat.size;
    zip_file_t* file = zip_fopen_index(archive_, entry, 0);
    if (file == nullptr) return std::unexpected(Error::Unreadable);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closing(file, &zip_fclose);
    // Read straight into the text, a chunk at a time. The declared size
    // bounds only the first chunk: the archive may lie, and room taken for
    // a size it merely declares would be taken for nothing. A short read
    // means the member ended; the read after it, of one byte, tells its
    // end from a failure (a checksum is checked there).
    constexpr std::size_t kChunk = 65536;
    std::string out;
    // One byte more than declared, so an honest small member shows its end at once: for 100 bytes,
    // 101 are asked for and 100 come, then one is asked for and 0 come.
    std::size_t want = static_cast<std::size_t>(std::min<zip_uint64_t>(stat.size, kChunk)) + 1;
    while (true) {
      const std::size_t had = out.size();
      zip_int64_t got = 0;
      out.resize_and_overwrite(had + want, [&](char* data, std::size_t) {
        got = zip_fread(file, data + had, want);
        return had + static_cast<std::size_t>(std::max<zip_int64_t>(got, 0));
      });
      if (got < 0) return std::unexpected(Error::Unreadable);
      if (got == 0) break;
      // Checks what was really unpacked, not what was declared. The next request is sized so that
      // at most one byte past the limit is read.
      if (out.size() > kMemberLimit) return std::unexpected(Error::TooLarge);
      want = static_cast<std::size_t>(got) < want ? 1
                                                  : std::min(kChunk, kMemberLimit + 1 - out.size());
    }
    if (!utf8::is_valid(out)) return std::unexpected(Error::Unreadable);
    return out;
  }

 private:
  explicit Archive(zip_t* archive) : archive_(archive) {}
  zip_t* archive_;
};

// Searches the old text and builds a new one, so a replacement that contains `from` is not matched
// again. `from` must not be empty, or the search would not advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos;
       start = at + from.size()) {
    out.append(text, start, at - start);
    out += to;
  }
  out.append(text, start);
  text = std::move(out);
}

std::expected<std::string, Error> docx_text(std::string_view bytes) {
  auto archive = Archive::open(bytes);
  if (!archive) return std::unexpected(archive.error());
  std::uint64_t declared = 0;
  auto member = archive->read_text("word/document.xml", declared);
  if (!member) return std::unexpected(member.error());
  replace_all(*member, "</w:p>", "</w:p> ");
  replace_all(*member, "</w:t>", "</w:t> ");
  const auto fragment = markup::Document::parse_fragment(*member);
  if (!fragment) return std::unexpected(Error::Unreadable);
  std::string out;
  bool first = true;
  // Past the text limit the rest cannot change what is returned.
  markup::walk(fragment->root(), [&](const markup::Node* node) {
    if (out.size() > kTextLimit) return false;
    if (!markup::is_text(node)) return true;
    if (!first) out += ' ';
    first = false;
    out += markup::text(node);
    return true;
  });
  return out;
}

bool selected(Kind kind, std::string_view name) {
  switch (kind) {
    case Kind::Xlsx:
      return name == "xl/sharedStrings.xml" ||
             (name.starts_with("xl/worksheets/sheet") && name.ends_with(".xml"));
    case Kind::Pptx:
      return name.starts_with("ppt/slides/slide") && name.ends_with(".xml");
    default:
      return name == "content.xml";
  }
}

// "+"? digits, no overflow.
std::optional<std::size_t> shared_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    // Tests before multiplying, as the product could wrap. With a 64-bit size_t,
    // 18446744073709551615 still passes: before its last digit the value equals the bound for 5.
    // Ending in 6 instead, the bound is one lower and the text is refused.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// An archive without a selected member gives an empty text, not an error. Once the text is full,
// later members are not opened, so damage in them goes unnoticed.
std::expected<DocumentText, Error> package_text(std::string_view bytes, Kind kind) {
  auto archive = Archive::open(bytes);
  if (!archive) return std::unexpected(archive.error());
  std::vector<std::string> names;
  for (auto& name : archive->names()) {
    if (selected(kind, name)) names.push_back(std::move(name));
  }
  // Byte order puts xl/sharedStrings.xml before xl/worksheets/, so the shared strings are there
  // when the cells point to them.
  std::stable_sort(names.begin(), names.end());

  static const auto shared_item = markup::compile("si");
  static const auto cell = markup::compile("c");
  static const auto value = markup::compile("v");
  std::vector<std::string> shared;
  std::string out;
  bool full = false;
  // Appends a piece and its space; gathering ends once the text before the
  // space reached the limit.
  auto gather = [&](std::string_view piece) {
    out += piece;
    // At exactly the limit, the space below takes the text one byte over, so final_cut marks it
    // truncated even if nothing followed. One byte short of it, the space fills the limit and the
    // text is whole if no piece comes after.
    full = out.size() >= kTextLimit;
    out += ' ';
  };
  std::uint64_t declared = 0;
  for (const auto& name : names) {
    if (full) break;
    auto member = archive->read_text(name, declared);
    if (!member) return std::unexpected(member.error());
    const auto fragment = markup::Document::parse_fragment(*member);
    if (!fragment) return std::unexpected(Error::Unreadable);
    if (kind == Kind::Xlsx && name == "xl/sharedStrings.xml") {
      for (const markup::Node* item : markup::all_matches(fragment->root(), *shared_item)) {
        // Empty items are added too, since a cell refers to a string by its position.
        shared.push_back(markup::concatenated_text(item));
      }
    } else if (kind == Kind::Xlsx) {
      // A cell inside a cell (a self-closed one stays open) counts too.
      markup::walk(fragment->root(), [&](const markup::Node* c) {
        if (full) return false;
        if (!markup::is_element(c) || !markup::matches(*cell, c)) return true;
        // Without a value element the text of the whole cell is taken, as with inline strings.
        const markup::Node* v = markup::first_match(c, *value);
        const std::string text = markup::concatenated_text(v != nullptr ? v : c);
        const auto type = markup::attribute(c, "t");
        if (type && *type == "s") {
          const auto index = shared_index(text);
          // With the shared strings Name and Age, index 1 gives Age; index 7, or text that is no
          // number, gives an empty piece, whose space is still added.
          gather(index && *index < shared.size() ? std::string_view(shared[*index]) : "");
        } else {
          gather(text);
        }
        return true;
      });
    } else {
      markup::walk(fragment->root(), [&](const markup::Node* node) {
        if (full) return false;
        if (markup::is_text(node)) gather(markup::text(node));
        return true;
      });
    }
  }
  return final_cut(std::move(out));
}

}  // namespace

std::expected<DocumentText, DocumentError> extract(std::string_view bytes,
                                                   std::string_view extension) {
  if (bytes.size() > kInputLimit) return std::unexpected(Error::TooLarge);
  const auto kind = kind_of(extension);
  if (!kind) return std::unexpected(Error::Unsupported);
  std::expected<std::string, Error> text;
  switch (*kind) {
    case Kind::Text:
      text = plain_text(bytes);
      break;
    case Kind::Html: {
      // page_text gets the limit itself and its result is returned as it is, so final_cut is not
      // needed. Broken UTF-8 is repaired first, not refused.
      auto page = web::page_text(utf8::to_valid(bytes), kTextLimit);
      if (!page) return std::unexpected(Error::Unreadable);
      return *std::move(page);
    }
    case Kind::Pdf:
      text = pdf_text(bytes);
      break;
    case Kind::Docx:
      text = docx_text(bytes);
      break;
    case Kind::Xlsx:
    case Kind::Pptx:
    case Kind::OpenDocument:
      return package_text(bytes, *kind);
  }
  if (!text) return std::unexpected(text.error());
  return final_cut(std::move(*text));
}

}  // namespace kova::integrations::documents
