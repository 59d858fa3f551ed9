// Cost of reading markup beside the bare HTML parse it cannot avoid, in the
// same run:
//   - page_text over a 1 MiB page (navigation, scripts and a footer around
//     an article of paragraphs), against gumbo parsing the same page;
//   - documents::extract of an xlsx whose one worksheet member is just under
//     8 MiB (gathering stops at the 64 KiB text limit), against gumbo
//     parsing the same member as a body fragment.
//   - page_text refusing a page of 100,000 nested "div" before parsing it
//     (the parser alone takes seconds on 40,000).
//   - page_text of the same 1 MiB page through the reader program
//     (outside::page_text: the page handed over a socket, read within the
//     reader's budget, the text sent back), against the read in process;
//     this ratio should stay at or below 1.3.
// The figures to watch are the ratios; each other should stay at or below
// 1.5.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <zip.h>

#include <cstdio>
#include <string>

#include "bench_smoke.h"
#include "kova/integrations/documents.h"
#include "kova/integrations/outside_reader.h"
#include "kova/integrations/web.h"

namespace {

namespace documents = kova::integrations::documents;
namespace web = kova::integrations::web;

std::string page_of(std::size_t bytes) {
  std::string page =
      "<!DOCTYPE html><html><head><title>Статья</title><style>p{margin:0}</style>"
      "<script>var x = 1;</script></head><body><nav><a href=\"/\">Главная</a></nav>"
      "<article>";
  std::size_t n = 0;
  while (page.size() < bytes) {
    page += "<p>Абзац номер " + std::to_string(n++) +
            " с <b>выделенным</b> словом и <a href=\"/x\">ссылкой</a>, "
            "a few plain words\tand\u00a0spaces.</p>\n";
  }
  page += "</article><footer>Подвал</footer></body></html>";
  return page;
}

const std::string& page() {
  static const std::string kPage = page_of(kova::bench::sized<std::size_t>(1 << 20, 1 << 12));
  return kPage;
}

// Cells of numbers and inline strings up to just under `bytes`.
std::string sheet_of(std::size_t bytes) {
  std::string sheet = "<worksheet><sheetData>";
  for (std::size_t row = 1; sheet.size() + 200 < bytes; ++row) {
    const std::string r = std::to_string(row);
    sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r +
             "\" t=\"inlineStr\"><is><t>строка " + r + "</t></is></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  return sheet;
}

const std::string& sheet() {
  static const std::string kSheet =
      sheet_of(kova::bench::sized<std::size_t>(documents::kMemberLimit - 1024, 1 << 12));
  return kSheet;
}

std::string workbook() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_file_add(archive, "xl/worksheets/sheet1.xml",
               zip_source_buffer(archive, sheet().data(), sheet().size(), 0), 0);
  zip_close(archive);
  std::string out;
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    out.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    if (zip_source_read(buffer, out.data(), out.size()) < 0) out.clear();
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// The readers' parser options: no parse error recorded.
GumboOptions bare_options() {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  return options;
}

void BM_GumboParsePage(benchmark::State& state) {
  const GumboOptions options = bare_options();
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&options, page().data(), page().size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&options, output);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_GumboParsePage)->Unit(benchmark::kMillisecond);

// The whole text: the limit is the page's size, so every word is walked.
void BM_PageText(benchmark::State& state) {
  std::size_t kept = 0;
  for (auto _ : state) {
    auto text = web::page_text(page(), page().size());
    kept = text ? text->text.size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_bytes"] = static_cast<double>(kept);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_PageText)->Unit(benchmark::kMillisecond);

// The same reading in the reader program. A reader started ahead waits for
// each reading, so the start of the next one is its only cost here beyond
// the page's way there and the text's way back.
void BM_PageTextInTheReader(benchmark::State& state) {
  std::size_t kept = 0;
  for (auto _ : state) {
    auto text = kova::integrations::outside::page_text(page(), page().size());
    if (!text) {
      state.SkipWithError("the reader program gave no text");
      break;
    }
    kept = text->text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_bytes"] = static_cast<double>(kept);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_PageTextInTheReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// The nesting scan alone: the page is refused before the parser sees it.
void BM_PageTextDeepRefused(benchmark::State& state) {
  std::string deep;
  for (std::size_t i = kova::bench::sized<std::size_t>(100'000, 10'000); i > 0; --i) {
    deep += "<div>";
  }
  for (auto _ : state) {
    auto text = web::page_text(deep, 100);
    if (text) {
      state.SkipWithError("the deep page was parsed");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * deep.size()));
}
BENCHMARK(BM_PageTextDeepRefused)->Unit(benchmark::kMillisecond);

void BM_GumboParseSheet(benchmark::State& state) {
  GumboOptions options = bare_options();
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&options, sheet().data(), sheet().size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&options, output);
  }
  state.counters["member_bytes"] = static_cast<double>(sheet().size());
}
BENCHMARK(BM_GumboParseSheet)->Unit(benchmark::kMillisecond);

// Inflating, checking and parsing the member, then cells up to the limit.
void BM_ExtractXlsx(benchmark::State& state) {
  const std::string archive = workbook();
  bool truncated = false;
  for (auto _ : state) {
    auto text = documents::extract(archive, "xlsx");
    if (!text) {
      state.SkipWithError("the workbook did not read");
      break;
    }
    truncated = text->truncated;
    benchmark::DoNotOptimize(text);
  }
  state.counters["archive_bytes"] = static_cast<double>(archive.size());
  state.counters["truncated"] = truncated ? 1 : 0;
}
BENCHMARK(BM_ExtractXlsx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
