// Rendering reports: page breaks, limits, the font's maps and the text a
// PDF reader gets back.
#include "kova/os/content/report.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <regex>
#include <string>

#include "kova/contracts/content.h"
#include "kova/contracts/json/content.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"

namespace report_test {

namespace cc = kova::contracts::content;
using kova::os::content::report::render;

// Metric labels are matched by position: views takes the first and likes the second, which the
// text test below relies on.
const std::string kLabels =
    R"({"captured":"Снято","period":"Период","asOf":"На дату","missing":"нет данных",)"
    R"("readings":["API","Импорт","Экран"],"scopes":["Всего","За период"],)"
    R"("metrics":["Просмотры","Лайки","c","d","e","f","g","h"]})";

// The second value names likes without a number, so the report must print the "missing" label for
// it. With same_instant false, the scope becomes an interval and "from" gains half a second, which
// tests how fractions are printed.
std::string snapshot_json(bool two_values = false, bool same_instant = true) {
  return R"({"account":{"platform":"youTube","id":"@kova"},"resource":"video-1",)"
         R"("from":")" +
         std::string(same_instant ? "2026-03-01T00:00:00Z" : "2026-02-01T00:00:00.5Z") +
         R"(","until":"2026-03-01T00:00:00Z","capturedAt":"2026-03-01T09:00:00Z",)"
         R"("reading":"api","scope":")" +
         std::string(same_instant ? "cumulative" : "interval") +
         R"(","values":[{"metric":"views","value":12})" +
         std::string(two_values ? R"(,{"metric":"likes"})" : "") + "]}";
}

// A report job; the texts are JSON string contents (escapes allowed).
cc::Job report_job(const std::string& title, const std::string& summary, int snapshots = 1,
                   bool two_values = false, bool same_instant = true) {
  // Zero snapshots give an empty array, which still parses as a job; refusing it is left to
  // render.
  std::string list;
  for (int i = 0; i < snapshots; ++i) {
    list += (i ? "," : "") + snapshot_json(two_values, same_instant);
  }
  const std::string text = R"({"kind":"report","labels":)" + kLabels + R"(,"title":")" + title +
                           R"(","summary":")" + summary + R"(","snapshots":[)" + list + "]}";
  auto job = kova::json::from_text<cc::Job>(text);
  EXPECT_TRUE(job.has_value()) << (job ? "" : job.error().text());
  return *job;
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// An empty string stands for a report that render refused, so tests can check limits with empty().
// The order of the files is fixed: the PDF first, then its source.
std::string pdf_of(const cc::Job& job) {
  const auto files = render(job);
  if (!files) return {};
  EXPECT_EQ((*files)[0].name, "report.pdf");
  EXPECT_EQ((*files)[1].name, "source.json");
  return (*files)[0].bytes;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  // Moves on by one character after each match, so overlapping matches would be counted too; the
  // pieces searched for here cannot overlap themselves.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// The embedded font opened through FreeType, for the tests' own reading of
// its glyphs and metrics.
struct EmbeddedFace {
  EmbeddedFace() {
    if (FT_Init_FreeType(&library) != 0) return;
    const std::string_view font = kova::os::content::report::embedded_font();
    // FreeType reads a memory face from the given buffer without copying it, so the bytes must
    // outlive the face. The embedded font lasts for the whole program.
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                           static_cast<FT_Long>(font.size()), 0, &face) != 0) {
      face = nullptr;
    }
  }
  // The face goes first, because closing the library also destroys the faces that belong to it.
  ~EmbeddedFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  // A copy would release the same handles a second time.
  EmbeddedFace(const EmbeddedFace&) = delete;
  EmbeddedFace& operator=(const EmbeddedFace&) = delete;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// The number of distinct characters: the entries of the /W array.
std::size_t distinct_characters(const std::string& pdf) {
  const std::size_t from = pdf.find("/W [");
  const std::size_t to = pdf.find("] >>", from);
  // Each entry closes with "] ". The cut ends before the "] >>" that closes the array itself, so
  // that bracket is not counted.
  return count_of(pdf.substr(from, to - from), "] ");
}

TEST(ReportRender, OneSnapshotWithTwoValuesIsOnePageOfNineLines) {
  const std::string pdf = pdf_of(report_job("Отчёт", "Итоги", 1, true));
  ASSERT_FALSE(pdf.empty());
  EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  // One page gives ten objects: eight shared ones, then the page as 9 and its content as 10. Each
  // further page adds two.
  EXPECT_NE(pdf.find("10 0 obj"), std::string::npos);
  EXPECT_EQ(pdf.find("11 0 obj"), std::string::npos);
  EXPECT_NE(pdf.find("/Kids [9 0 R] /Count 1 >>"), std::string::npos);
  // The title and the summary take one line each, a snapshot with one value takes six, and the
  // second value adds one: 1 + 1 + 6 + 1 = 9.
  EXPECT_EQ(count_of(pdf, "> Tj T*\n"), 9U);
  EXPECT_NE(pdf.find("\n<> Tj T*\nET\nendstream"), std::string::npos);  // the empty last line
  EXPECT_NE(pdf.find("/Subtype /Type0 /BaseFont /Inter "), std::string::npos);
  EXPECT_NE(pdf.find("/Subtype /CIDFontType2 /BaseFont /Inter "), std::string::npos);
  EXPECT_NE(pdf.find("/FontName /Inter "), std::string::npos);
}

TEST(ReportRender, PagesBreakAfter52LinesAndStopPast4096) {
  // Title and summary (each LFs + 1 lines) and six lines per one-value snapshot.
  struct Case {
    int title_feeds;
    int summary_feeds;
    int snapshots;
    std::size_t pages;  // 0: nothing rendered
  };
  // The totals sit on the limits: 1 + 45 + 6 = 52 lines fill one page and 53 need two; 6 + 4000 +
  // 90 = 4096 lines need 79 pages, and 4097 give no report.
  for (const Case c :
       {Case{0, 44, 1, 1}, Case{0, 45, 1, 2}, Case{5, 3999, 15, 79}, Case{6, 3999, 15, 0}}) {
    // The doubled backslash puts the JSON escape into the text, and parsing turns it into a line
    // feed. A raw line feed is not allowed inside a JSON string.
    const std::string pdf = pdf_of(report_job("t" + repeat("\\n", c.title_feeds),
                                              "s" + repeat("\\n", c.summary_feeds), c.snapshots));
    if (c.pages == 0) {
      EXPECT_TRUE(pdf.empty());
      continue;
    }
    ASSERT_FALSE(pdf.empty()) << c.summary_feeds;
    EXPECT_NE(pdf.find("/Count " + std::to_string(c.pages) + " >>"), std::string::npos);
    // Pages take every second object number from 9 on. For 79 pages the last is 9 + 2 * 78 = 165,
    // so object 166 must exist and 167 must not.
    const std::size_t last_page = 9 + 2 * (c.pages - 1);
    EXPECT_NE(pdf.find("\n" + std::to_string(last_page + 1) + " 0 obj\n"), std::string::npos);
    EXPECT_EQ(pdf.find("\n" + std::to_string(last_page + 2) + " 0 obj\n"), std::string::npos);
  }
  const std::string two = pdf_of(report_job("t", "s" + repeat("\\n", 45)));
  EXPECT_NE(two.find("/Kids [9 0 R 11 0 R] /Count 2 >>"), std::string::npos);
}

TEST(ReportRender, BfcharBlocksHoldAtMostOneHundredEntries) {
  // Measures how many characters the labels and fixed texts already use, so the test still reaches
  // 101 when those texts change. The count must not exceed 101, as the subtraction below is
  // unsigned.
  const std::size_t base = distinct_characters(pdf_of(report_job("t", "t")));
  // Greek capitals and small letters, none of them in the base texts.
  std::string extra;
  for (char32_t c = 0x391, added = 0; added < 101 - base; ++c) {
    // U+03A2 is an unassigned gap between the Greek capitals.
    if (c == 0x3A2) continue;
    // Two-byte UTF-8: 0x391 gives 0xC0 | 0x0E = 0xCE and 0x80 | 0x11 = 0x91. This holds for code
    // points from 0x80 to 0x7FF.
    char buffer[4] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    extra.append(buffer, 2);
    ++added;
  }
  const std::string pdf = pdf_of(report_job("t", "t" + extra));
  EXPECT_EQ(distinct_characters(pdf), 101U);
  // One entry past the limit of a block: 101 characters must split into 100 and 1.
  EXPECT_EQ(count_of(pdf, " beginbfchar\n"), 2U);
  EXPECT_NE(pdf.find("\n100 beginbfchar\n"), std::string::npos);
  EXPECT_NE(pdf.find("\n1 beginbfchar\n"), std::string::npos);
}

TEST(ReportRender, MissingGlyphsDrawAsQuestionMarkButMapBackToThemselves) {
  // U+4E00 (CJK) and U+1F600 (outside the BMP) are not in the font.
  const std::string pdf = pdf_of(report_job("t", "\xE4\xB8\x80 \xF0\x9F\x98\x80"));
  ASSERT_FALSE(pdf.empty());
  EXPECT_NE(pdf.find("> <4E00>\n"), std::string::npos);
  // The map back to text is UTF-16, so U+1F600 needs a surrogate pair: 0xF600 above 0x10000 splits
  // into 0x3D and 0x200, giving D83D and DE00.
  EXPECT_NE(pdf.find("> <D83DDE00>\n"), std::string::npos);
  // Both characters get the glyph of "?" in the glyph map.
  const EmbeddedFace embedded;
  ASSERT_NE(embedded.face, nullptr);
  FT_Face face = embedded.face;
  const std::string_view font = kova::os::content::report::embedded_font();
  const FT_UInt question = FT_Get_Char_Index(face, '?');
  EXPECT_EQ(FT_Get_Char_Index(face, 0x4E00), 0U);
  const std::size_t map_at = pdf.find("\n8 0 obj\n");
  // Adds the seven characters of "stream\n", so the data starts at the first byte of the glyph
  // map.
  const std::size_t data = pdf.find("stream\n", map_at) + 7;
  const std::string glyphs = pdf.substr(data, pdf.find("\nendstream", data) - data);
  // The four hex digits just before the match are the character's id within this PDF, which serves
  // as the index into the glyph map.
  const std::size_t cid_4e00 = std::stoul(pdf.substr(pdf.find("> <4E00>\n") - 4, 4), nullptr, 16);
  ASSERT_LT(2 * cid_4e00 + 1, glyphs.size());
  // The map holds two bytes per id, high byte first, so id n is at bytes 2n and 2n + 1. The casts
  // to unsigned char keep bytes above 0x7F from turning negative.
  EXPECT_EQ((static_cast<unsigned char>(glyphs[2 * cid_4e00]) << 8) |
                static_cast<unsigned char>(glyphs[2 * cid_4e00 + 1]),
            question);
  // The descriptor's numbers are the font's, in thousandths.
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  const double s = 1000.0 / face->units_per_EM;
  char first[32];
  // to_chars without a precision writes the shortest exact form and ignores the locale, so the
  // text can be compared with the PDF directly.
  const auto done =
      std::to_chars(first, first + sizeof first, head->xMin * s, std::chars_format::fixed);
  EXPECT_NE(pdf.find("/FontBBox [" + std::string(first, done.ptr) + " "), std::string::npos);
  // The length is that of the whole font, so the file is embedded complete and not as a subset.
  EXPECT_NE(pdf.find("/Length1 " + std::to_string(font.size()) + " >>"), std::string::npos);
}

TEST(ReportRender, SameJobSameBytesAndAReaderGetsTheCyrillicText) {
  // The no-break space, the run of three spaces and the tab must each come out as a single space
  // in the expected text below.
  const cc::Job job = report_job(
      "Отчёт за неделю", "Просмотры выросли\\u00a0вдвое,   лайков\\tбольше", 1, true, false);
  const auto first = render(job);
  const auto second = render(job);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first, second);
  // The source file is JSON indented by two spaces, with no line feed at its end.
  EXPECT_TRUE((*first)[1].bytes.starts_with("{\n  \"kind\": \"report\",\n  \"labels\": {\n"));
  EXPECT_FALSE((*first)[1].bytes.ends_with("\n"));
  const kova::testkit::TempDir dir;
  const auto file = dir.path() / "report.pdf";
  ASSERT_TRUE(kova::testkit::write_file(file, (*first)[0].bytes));
  // The final "-" sends the text to standard output, where the pipe reads it.
  const std::string command = "pdftotext -enc UTF-8 '" + file.string() + "' -";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, got);
  }
  ASSERT_EQ(::pclose(pipe), 0);
  // Shows the half second written out as .500 and the likes without a number printed with the
  // "missing" label.
  for (const char* expected :
       {"Отчёт за неделю", "Просмотры выросли вдвое, лайков больше", "YouTube / @kova / video-1",
        "Снято: 2026-03-01T09:00:00Z", "API | За период",
        "Период: 2026-02-01T00:00:00.500Z - 2026-03-01T00:00:00Z", "Просмотры: 12",
        "Лайки: нет данных"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST(ReportRender, OnlyValidReportJobsRender) {
  // The job parses, so it is render that refuses a report without snapshots.
  EXPECT_FALSE(render(report_job("t", "s", 0)).has_value());
  const auto package = kova::json::from_text<cc::Job>(
      R"({"kind":"package","publication":{"account":{"platform":"vk","id":"12345"},)"
      R"("title":"a","body":"b","visibility":"public","revision":2},"files":[]})");
  ASSERT_TRUE(package.has_value());
  // A job of another kind yields no value, even though it parsed well.
  EXPECT_FALSE(render(*package).has_value());
}

TEST(ReportRender, ALongWordBreaksWhereItOverflowsAndTheNextWordFollowsASpace) {
  // Characters get ids as they first appear: "t" 1, "W" 2, " " 3, "a" 4.
  const std::string pdf = pdf_of(report_job("t", repeat("W", 190) + " a"));
  const std::size_t stream = pdf.find("BT /F1 10 Tf 14 TL 48 794 Td\n");
  ASSERT_NE(stream, std::string::npos);
  std::vector<std::string> lines;
  const std::size_t end = pdf.find("ET", stream);
  // Collects the hex strings of the first page's text, one per drawn line; the search ends at the
  // ET that closes the text block.
  for (std::size_t at = pdf.find('<', stream); at < end; at = pdf.find('<', at + 1)) {
    lines.push_back(pdf.substr(at + 1, pdf.find('>', at) - at - 1));
  }
  ASSERT_GE(lines.size(), 4U);
  EXPECT_EQ(lines[0], "0001");
  std::size_t ws = 0;
  std::size_t line = 1;
  // An id takes four hex digits, so this passes over lines made up of "W" alone and stops at the
  // one that also holds the space and the "a".
  for (; lines[line] == repeat("0002", static_cast<int>(lines[line].size() / 4)); ++line) {
    ws += lines[line].size() / 4;
  }
  EXPECT_GE(line, 3U);  // at least two full pieces
  ASSERT_TRUE(lines[line].ends_with("000200030004")) << lines[line];
  // Leaves out the eight digits of the space and the "a". The sum then shows that breaking the
  // word neither lost nor doubled a letter.
  ws += (lines[line].size() - 8) / 4;
  EXPECT_EQ(ws, 190U);
  // Four full pieces: the word ends where a line is full, so " a" fits after
  // it only when the rest of that line holds a space and an "a"; otherwise
  // "a" (then id 3, no space drawn) starts a line.
  const EmbeddedFace embedded;
  ASSERT_NE(embedded.face, nullptr);
  FT_Face face = embedded.face;
  // Width in points at the 10-point size: font units are scaled to thousandths of the size, and
  // 0.01 is 10 / 1000.
  const auto width = [&](char c) {
    FT_Fixed advance = 0;
    EXPECT_EQ(FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &advance), 0);
    return static_cast<double>(advance) * (1000.0 / face->units_per_EM) * 0.01;
  };
  // The cast rounds down, giving the whole letters that fit in a line of 499 points; "rest" is the
  // space left after them.
  const int per_line = static_cast<int>(499 / width('W'));
  const double rest = 499 - per_line * width('W');
  const bool a_fits = rest >= width(' ') + width('a');
  // An exact multiple of the line's capacity makes the word end on a full line, which the 190
  // letters above do not guarantee.
  const std::string full = pdf_of(report_job("t", repeat("W", 4 * per_line) + " a"));
  // Which result is right depends on the font's widths, so the test works it out and expects
  // exactly one of the two forms. When "a" moves to a new line, the space is never drawn, so "a"
  // gets id 3 instead of 4.
  EXPECT_EQ(full.find("> Tj T*\n<0003> Tj T*\n") != std::string::npos, !a_fits);
  EXPECT_EQ(full.find("000200030004> Tj T*\n") != std::string::npos, a_fits);
}

}  // namespace report_test
