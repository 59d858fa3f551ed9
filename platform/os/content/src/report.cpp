/*
 * Turns a report job into a PDF and a JSON copy of the job. The report becomes lines of text,
 * which are wrapped by the embedded font's advances into page lines. The distinct characters of
 * those lines get ids, and the font tables, the page contents and the text-extraction map are all
 * written in terms of these ids. PDF objects are numbered by their place in one vector, so the
 * references between them depend on the order in which they are pushed. When a checked step fails,
 * the caller gets nullopt rather than a partial document.
 */
#include "kova/os/content/report.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <variant>

#include "kova/base/shared_library.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/content.h"
#include "kova/contracts/json/content.h"
#include "kova/json/writer.h"

namespace kova::os::content::report {
namespace {

namespace cc = contracts::content;
namespace social = contracts::social;

// In font units, not thousandths, so it is scaled like a real advance: in a font of 2048 units per
// em it comes to about 293 thousandths.
constexpr std::uint32_t kFallbackAdvanceUnits = 600;
constexpr double kTextSizeFactor = 0.01;  // thousandths of the 10-point text size
// A CMap allows at most 100 entries between beginbfchar and endbfchar, so longer maps are split
// into blocks.
constexpr std::size_t kBfcharBlock = 100;
// Ids are written as four hex digits and must stay inside the <0000> <FFFF> code space declared in
// the CMap header.
constexpr std::uint32_t kMaxCid = 65'535;

constexpr std::string_view kCmapHeader =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /KovaUnicode def\n"
    "/CMapType 2 def\n"
    "1 begincodespacerange\n"
    "<0000> <FFFF>\n"
    "endcodespacerange\n";
constexpr std::string_view kCmapTail =
    "endcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\n"
    "end";

// FreeType, loaded the first time a report is rendered rather than at every
// start. The functions by their names without the "FT_" in front.
// clang-format off
#define KOVA_FREETYPE_FUNCTIONS(X) \
  X(Init_FreeType) \
  X(Done_FreeType) \
  X(New_Memory_Face) \
  X(Done_Face) \
  X(Select_Charmap) \
  X(Get_Sfnt_Table) \
  X(Get_Postscript_Name) \
  X(Get_Char_Index) \
  X(Get_Advance)
// clang-format on

struct FreeType {
// Each field takes its pointer type from FreeType's own declaration, so a call through the table
// is checked against the headers' signature.
#define KOVA_FREETYPE_FIELD(name) decltype(&::FT_##name) name;
  KOVA_FREETYPE_FUNCTIONS(KOVA_FREETYPE_FIELD)
#undef KOVA_FREETYPE_FIELD
};

// The library the build takes its headers from (libfreetype-dev's).
constexpr const char* kFreeTypeLibrary = "libfreetype.so.6";

// FreeType's functions; none when the library cannot be loaded, and then no
// report can be rendered.
const FreeType* loaded_freetype() {
  // Initialized once, on the first call. A failed load is remembered too and is not tried again
  // while the process runs.
  static const std::optional<FreeType> loaded =
      KOVA_LOAD_FUNCTION_TABLE(FreeType, kFreeTypeLibrary, base::SharedLibrary::Binding::Now, "FT_",
                               KOVA_FREETYPE_FUNCTIONS);
  return loaded ? &*loaded : nullptr;
}

// FreeType's functions once a font is open (Font::open loaded them).
const FreeType& freetype() {
  // Dereferences without a check, so it must not be reached before loaded_freetype() has returned
  // a table.
  return *loaded_freetype();
}

// The font as the renderer reads it, through FreeType.
class Font {
 public:
  // FreeType reads the font from the caller's memory without copying it, so `bytes` must outlive
  // the returned Font. Any missing table, Unicode charmap or name gives nullopt.
  static std::optional<Font> open(std::string_view bytes) {
    if (loaded_freetype() == nullptr) return std::nullopt;
    Font font;
    FT_Library library = nullptr;
    if (freetype().Init_FreeType(&library) != 0) return std::nullopt;
    // Owned from here on, so each early return below also releases the library; the same goes for
    // the face once it is stored.
    font.library_.reset(library);
    FT_Face face = nullptr;
    if (freetype().New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                   static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
      return std::nullopt;
    }
    font.face_.reset(face);
    // Glyph lookups pass Unicode scalars, which needs this charmap. The zero test protects the
    // division that computes the scale.
    if (freetype().Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || face->units_per_EM == 0) {
      return std::nullopt;
    }
    const auto* head = static_cast<const TT_Header*>(freetype().Get_Sfnt_Table(face, FT_SFNT_HEAD));
    const auto* hhea =
        static_cast<const TT_HoriHeader*>(freetype().Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (head == nullptr || hhea == nullptr) return std::nullopt;
    // Turns font units into thousandths of the em, the unit PDF font metrics use. With 2048 units
    // per em, an advance of 1229 becomes about 600.1.
    font.scale_ = 1000.0 / face->units_per_EM;
    font.bbox_ = {head->xMin, head->yMin, head->xMax, head->yMax};
    font.ascender_ = hhea->Ascender;
    font.descender_ = hhea->Descender;
    const auto* os2 = static_cast<const TT_OS2*>(freetype().Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Bit 7 of fsSelection, defined from version 4 of the OS/2 table, asks for the typographic
    // metrics in place of those in hhea. FreeType marks an absent table with version 0xFFFF, which
    // would otherwise pass the >= tests.
    constexpr FT_UShort kUseTypoMetrics = 1U << 7;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->version >= 4 &&
        (os2->fsSelection & kUseTypoMetrics) != 0) {
      font.ascender_ = os2->sTypoAscender;
      font.descender_ = os2->sTypoDescender;
    }
    // sCapHeight exists only from version 2 of the table; before that the ascender, already
    // settled above, stands in for it.
    font.cap_height_ = font.ascender_;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->version >= 2) {
      font.cap_height_ = os2->sCapHeight;
    }
    const char* name = freetype().Get_Postscript_Name(face);
    // The name is written after a slash as a PDF name in three font dictionaries, so the font is
    // refused without one.
    if (name == nullptr || *name == '\0') return std::nullopt;
    font.name_ = name;
    return font;
  }

  [[nodiscard]] double scale() const noexcept { return scale_; }
  [[nodiscard]] const std::string& postscript_name() const noexcept { return name_; }
  [[nodiscard]] const std::array<long, 4>& bbox() const noexcept { return bbox_; }
  [[nodiscard]] long ascender() const noexcept { return ascender_; }
  [[nodiscard]] long descender() const noexcept { return descender_; }
  [[nodiscard]] long cap_height() const noexcept { return cap_height_; }

  // The glyph of `c`, or 0 when the font has none.
  [[nodiscard]] std::uint32_t glyph(char32_t c) const noexcept {
    return freetype().Get_Char_Index(face_.get(), c);
  }

  // The advance of c in thousandths of the text size: of c's glyph, else of
  // "?", else of glyph 0; 600 units when the font gives none.
  [[nodiscard]] double advance(char32_t c) const {
    // The cache is filled from a const method, so even const use of one Font from several threads
    // needs a lock.
    if (const auto known = advances_.find(c); known != advances_.end()) return known->second;
    std::uint32_t index = glyph(c);
    // render() falls back to "?" in the same way when it picks glyphs, so the measured width
    // belongs to the glyph that is drawn.
    if (index == 0) index = glyph(U'?');
    FT_Fixed units = 0;
    std::uint32_t value = kFallbackAdvanceUnits;
    if (freetype().Get_Advance(face_.get(), index, FT_LOAD_NO_SCALE, &units) == 0 && units >= 0 &&
        units <= 0xFFFF) {
      value = static_cast<std::uint32_t>(units);
    }
    const double thousandths = value * scale_;
    advances_.emplace(c, thousandths);
    return thousandths;
  }

 private:
  struct LibraryDone {
    void operator()(FT_Library library) const noexcept { freetype().Done_FreeType(library); }
  };
  struct FaceDone {
    void operator()(FT_Face face) const noexcept { freetype().Done_Face(face); }
  };

  // The face goes before the library that made it.
  std::unique_ptr<FT_LibraryRec_, LibraryDone> library_;
  // Members are destroyed in reverse order of declaration, so this must stay below library_.
  std::unique_ptr<FT_FaceRec_, FaceDone> face_;
  double scale_ = 1.0;
  std::array<long, 4> bbox_{};
  long ascender_ = 0;
  long descender_ = 0;
  long cap_height_ = 0;
  std::string name_;
  mutable std::map<char32_t, double> advances_;
};

std::string_view platform_name(social::Platform platform) noexcept {
  switch (platform) {
    case social::Platform::YouTube:
      return "YouTube";
    case social::Platform::Telegram:
      return "Telegram";
    case social::Platform::Vk:
      return "VK";
    case social::Platform::Instagram:
      return "Instagram";
    case social::Platform::TikTok:
      return "TikTok";
  }
  // Reached only by a value outside the enumerators above.
  return "";
}

std::string timestamp_text(contracts::Timestamp instant) {
  return contracts::format_timestamp(instant, contracts::TimestampForm::Automatic);
}

// Builds the text before any wrapping. An entry may still hold line feeds; render() splits at
// those.
std::vector<std::string> report_lines(const cc::Report& report) {
  std::vector<std::string> lines = {report.title.str(), report.summary.str()};
  const cc::ReportLabels& labels = report.labels;
  for (const social::Snapshot& snapshot : report.snapshots) {
    lines.push_back(std::string(platform_name(snapshot.account.platform)) + " / " +
                    snapshot.account.id + " / " + snapshot.resource.str());
    lines.push_back(labels.captured.str() + ": " + timestamp_text(snapshot.captured_at));
    // Enum values serve directly as indexes, here and for the metrics below, so the label arrays
    // must follow the order of the enumerators.
    lines.push_back(labels.readings[static_cast<std::size_t>(snapshot.reading)].str() + " | " +
                    labels.scopes[static_cast<std::size_t>(snapshot.scope)].str());
    // Equal ends mean a reading at one instant, which is shown as a single time instead of a
    // range.
    if (snapshot.from == snapshot.until) {
      lines.push_back(labels.as_of.str() + ": " + timestamp_text(snapshot.until));
    } else {
      lines.push_back(labels.period.str() + ": " + timestamp_text(snapshot.from) + " - " +
                      timestamp_text(snapshot.until));
    }
    // An absent value prints the "missing" label, so it stays distinct from a measured 0.
    for (const social::MetricValue& value : snapshot.values) {
      lines.push_back(labels.metrics[static_cast<std::size_t>(value.metric)].str() + ": " +
                      (value.value ? std::to_string(*value.value) : labels.missing.str()));
    }
    // An empty string still wraps to one page line, which leaves a blank line after each snapshot.
    lines.emplace_back();
  }
  return lines;
}

std::vector<char32_t> scalars_of(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < text.size();) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, at);
    out.push_back(decoded.scalar);
    // The loop ends only because each decode reports a length of at least one byte.
    at += decoded.length;
  }
  return out;
}

// Lays one paragraph out into page lines (each a list of scalars).
void wrap_paragraph(std::string_view paragraph, const Font& font,
                    std::vector<std::vector<char32_t>>& page_lines) {
  // Widths here are in points: an advance of 600 thousandths takes 6 points at the 10-point size.
  // Runs of white space shrink to one space, and none is kept at the start of a line.
  const double space = font.advance(U' ') * kTextSizeFactor;
  std::vector<char32_t> line;
  double running = 0.0;
  const std::vector<char32_t> scalars = scalars_of(paragraph);
  std::size_t at = 0;
  while (at < scalars.size()) {
    while (at < scalars.size() && base::unicode::is_white_space(scalars[at])) ++at;
    if (at == scalars.size()) break;
    std::vector<char32_t> word;
    for (; at < scalars.size() && !base::unicode::is_white_space(scalars[at]); ++at) {
      // A control character that is not white space is dropped without ending the word, so the
      // text on both sides of it stays joined.
      if (!base::unicode::is_control(scalars[at])) word.push_back(scalars[at]);
    }
    double word_width = 0.0;
    for (const char32_t c : word) word_width += font.advance(c) * kTextSizeFactor;
    if (!line.empty()) {
      // The space counts towards the fit. When the word does not fit, the line is closed without
      // it and the word starts the next one.
      if (word_width + (running + space) > kLineWidthPoints) {
        page_lines.push_back(std::move(line));
        // A moved-from vector has unspecified contents, so it is cleared before reuse.
        line.clear();
        running = 0.0;
      } else {
        line.push_back(U' ');
        running += space;
      }
    }
    for (const char32_t c : word) {
      const double width = font.advance(c) * kTextSizeFactor;
      // Breaks inside a word that is wider than a whole line. The empty test lets a single
      // character wider than the line still be placed, rather than emitting blank lines before it.
      if (!line.empty() && running + width > kLineWidthPoints) {
        page_lines.push_back(std::move(line));
        line.clear();
        running = 0.0;
      }
      line.push_back(c);
      running += width;
    }
  }
  // Runs even when nothing was collected, so an empty paragraph gives exactly one blank line.
  page_lines.push_back(std::move(line));
}

void append_hex4(std::string& out, std::uint32_t value) {
  // Writes the low 16 bits, highest digit first: 0x2A becomes 002A.
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

// Plain decimal, the shortest digits that read back to the value, no
// exponent; whole values without a point.
std::string plain_number(double value) {
  char buffer[64];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, done.ptr);
}

// Length counts the data alone, not the line feed before endstream. `extra` adds further entries
// to the dictionary.
std::string stream_object(std::string_view data, std::string_view extra) {
  std::string body =
      "<< /Length " + std::to_string(data.size()) + " " + std::string(extra) + " >>\nstream\n";
  body.append(data);
  body.append("\nendstream");
  return body;
}

void append_utf16(std::string& out, char32_t c) {
  if (c < 0x10000) {
    append_hex4(out, c);
    return;
  }
  // Above the 16-bit range a surrogate pair is needed. U+1F600 leaves 0xF600, which gives D83D and
  // DE00.
  const std::uint32_t v = c - 0x10000;
  append_hex4(out, 0xD800 + (v >> 10));
  append_hex4(out, 0xDC00 + (v & 0x3FF));
}

}  // namespace

std::string serialize_job(const cc::Job& job) {
  return json::indented(json::to_json(job));
}

// Gives nullopt for a job that is not a report or not valid, for a font that does not open, for
// too many page lines or distinct characters, and for a character with neither a glyph nor a "?"
// to replace it.
std::optional<std::vector<NamedFile>> render(const cc::Job& job) {
  const auto* report = std::get_if<cc::Report>(&job.v);
  if (report == nullptr || !job.valid()) return std::nullopt;
  const std::string_view font_file = embedded_font();
  const auto font = Font::open(font_file);
  if (!font) return std::nullopt;

  std::vector<std::vector<char32_t>> page_lines;
  for (const std::string& line : report_lines(*report)) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t feed = line.find('\n', start);
      // When no feed is left, feed - start is a huge unsigned value, and substr cuts it to the
      // rest of the line.
      wrap_paragraph(std::string_view(line).substr(start, feed - start), *font, page_lines);
      if (feed == std::string::npos) break;
      start = feed + 1;
    }
    if (page_lines.size() > kMaxPageLines) return std::nullopt;
  }

  // Character ids in order of first appearance.
  std::map<char32_t, std::uint32_t> cids;
  // Starts at 1, leaving id 0 to glyph 0.
  std::uint32_t next_cid = 1;
  for (const auto& line : page_lines) {
    for (const char32_t c : line) {
      if (cids.contains(c)) continue;
      if (next_cid > kMaxCid) return std::nullopt;
      cids.emplace(c, next_cid++);
    }
  }

  // Two bytes per id, high byte first, with a zero entry for id 0. Id 3 with glyph 0x0124 puts 01
  // at offset 6 and 24 at offset 7.
  std::string glyph_map(2 * (cids.size() + 1), '\0');
  std::string widths;
  std::string to_unicode(kCmapHeader);
  std::size_t in_block = 0;
  std::size_t left = cids.size();
  // The map runs in order of scalar, not of id, so the glyph map is filled by index and each width
  // entry names its own id.
  for (const auto& [c, cid] : cids) {
    std::uint32_t glyph = font->glyph(c);
    if (glyph == 0) glyph = font->glyph(U'?');
    if (glyph == 0) return std::nullopt;
    glyph_map[2 * cid] = static_cast<char>((glyph >> 8) & 0xFF);
    glyph_map[2 * cid + 1] = static_cast<char>(glyph & 0xFF);
    widths += std::to_string(cid) + " [" +
              std::to_string(static_cast<std::uint64_t>(std::round(font->advance(c)))) + "] ";
    // The count comes before the entries, so it is worked out from what is left: 250 characters
    // give blocks of 100, 100 and 50.
    if (in_block == 0)
      to_unicode += std::to_string(std::min(left, kBfcharBlock)) + " beginbfchar\n";
    to_unicode.push_back('<');
    append_hex4(to_unicode, cid);
    to_unicode += "> <";
    // Maps the id back to the real character, so copied or searched text keeps it even where "?"
    // is drawn.
    append_utf16(to_unicode, c);
    to_unicode += ">\n";
    --left;
    if (++in_block == kBfcharBlock || left == 0) {
      to_unicode += "endbfchar\n";
      in_block = 0;
    }
  }
  to_unicode.append(kCmapTail);

  // Rounds up, so a partly filled last page counts. If a page held 50 lines, 101 lines would make
  // 3 pages.
  const std::size_t pages =
      page_lines.empty() ? 0 : (page_lines.size() + kLinesPerPage - 1) / kLinesPerPage;
  const std::string& name = font->postscript_name();
  const double s = font->scale();
  std::vector<std::string> objects;
  // The position in this vector plus one is the object number. Numbers 1 to 8 are fixed: catalog,
  // page tree, Type0 font, CID font, descriptor, font file, ToUnicode map and glyph map. An object
  // inserted among them would shift the references written below.
  objects.emplace_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t p = 0; p < pages; ++p) {
    if (p > 0) kids.push_back(' ');
    // Each page takes two numbers, itself and then its content: the first uses 9 and 10, the
    // second 11 and 12.
    kids += std::to_string(9 + 2 * p) + " 0 R";
  }
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  // Identity-H reads each two-byte code in the page content as the character id itself.
  objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                    " /Encoding /Identity-H /DescendantFonts [4 0 R] /ToUnicode 7 0 R >>");
  objects.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                    " /FontDescriptor 5 0 R /CIDToGIDMap 8 0 R /W [" +
                    widths + "] >>");
  const auto& box = font->bbox();
  objects.push_back("<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [" +
                    plain_number(box[0] * s) + " " + plain_number(box[1] * s) + " " +
                    plain_number(box[2] * s) + " " + plain_number(box[3] * s) +
                    "] /ItalicAngle 0 /Ascent " + plain_number(font->ascender() * s) +
                    " /Descent " + plain_number(font->descender() * s) + " /CapHeight " +
                    plain_number(font->cap_height() * s) + " /StemV 80 /FontFile2 6 0 R >>");
  // The stream is stored without a filter, so Length1, the unpacked size, equals Length.
  objects.push_back(stream_object(font_file, "/Length1 " + std::to_string(font_file.size())));
  objects.push_back(stream_object(to_unicode, ""));
  objects.push_back(stream_object(glyph_map, ""));
  for (std::size_t p = 0; p < pages; ++p) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(10 + 2 * p) + " 0 R >>");
    // Sets a 10-point font and 14 points between lines, with the first baseline at 48, 794 on the
    // 842-point-high page. T* after each line steps down by those 14 points.
    std::string content = "BT /F1 10 Tf 14 TL 48 794 Td\n";
    const std::size_t end = std::min(page_lines.size(), (p + 1) * kLinesPerPage);
    for (std::size_t i = p * kLinesPerPage; i < end; ++i) {
      content.push_back('<');
      for (const char32_t c : page_lines[i]) append_hex4(content, cids.at(c));
      content += "> Tj T*\n";
    }
    content += "ET";
    objects.push_back(stream_object(content, ""));
  }

  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object header is written, since the cross-reference must point at the
    // object number itself.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n";
    pdf += objects[i];
    pdf += "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The count includes entry 0, the head of the free list, hence one more than the objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    // Entries must be exactly 20 bytes, so the offset is padded to ten digits and a space precedes
    // the line feed. The first object, after 15 header bytes, gets 0000000015. The min keeps the
    // unsigned subtraction from wrapping.
    pdf += std::string(10 - std::min<std::size_t>(10, digits.size()), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  std::vector<NamedFile> files;
  files.push_back({"report.pdf", std::move(pdf)});
  files.push_back({"source.json", serialize_job(job)});
  return files;
}

}  // namespace kova::os::content::report
