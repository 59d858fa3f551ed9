// Costs of the JSON value trees on the store's read path: every journal
// column and every domain envelope is parsed into a value tree (the
// envelopes strictly), and projections are written back as text. A plain
// scan of the same bytes is the floor the parser is measured against, and
// RapidJSON's validating DOM parse (rapidjson-dev) the anchor.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kova/json/buffered.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"

namespace {

using namespace kova::json;

constexpr std::size_t kDocumentBytes = 64 * 1024;

// Deterministic stand-in for random identifiers (splitmix64).
class Ids {
 public:
  std::uint64_t next() {
    state_ += 0x9e3779b97f4a7c15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }

  // A canonical version-4 UUID text: 36 lower-case characters.
  std::string uuid() {
    static constexpr std::string_view kHex = "0123456789abcdef";
    const std::uint64_t hi = (next() & ~0xf000u) | 0x4000u;
    const std::uint64_t lo = (next() & ~(0x3ull << 62)) | (0x2ull << 62);
    std::string out;
    for (int i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
      const std::uint64_t word = i < 16 ? hi : lo;
      out += kHex[(word >> (60 - 4 * (i % 16))) & 0xf];
    }
    return out;
  }

 private:
  std::uint64_t state_ = 42;
};

std::string two_digits(std::uint64_t n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

std::string timestamp(Ids& ids) {
  const std::uint64_t r = ids.next();
  return "2025-" + two_digits(1 + r % 12) + "-" + two_digits(1 + r / 12 % 28) + "T" +
         two_digits(r / 336 % 24) + ":" + two_digits(r / 8064 % 60) + ":" +
         two_digits(r / 483840 % 60) + "." + std::to_string(100 + r / 29030400 % 900) + "Z";
}

// One task-like contract record with nested objects and arrays.
void append_record(std::string& out, Ids& ids, std::size_t n) {
  static constexpr std::array<std::string_view, 4> kTitles = {
      "Купить хлеб и молоко на завтра", "Позвонить маме вечером",
      "Подготовить отчёт по проекту «Север»", "Записаться к врачу"};
  static constexpr std::array<std::string_view, 3> kStates = {"open", "done", "cancelled"};
  const std::uint64_t r = ids.next();
  out += R"({"taskId":")" + ids.uuid() + R"(","projectId":")" + ids.uuid() + R"(","title":")";
  out += kTitles[n % kTitles.size()];
  out += R"(","state":")";
  out += kStates[r % kStates.size()];
  out += R"(","revision":)" + std::to_string(1 + r % 40);
  out += R"(,"createdAt":")" + timestamp(ids) + R"(","updatedAt":")" + timestamp(ids) + '"';
  out += R"(,"dueDay":)";
  out += r % 3 == 0 ? std::string("null") : "\"2025-03-" + two_digits(1 + r % 28) + '"';
  out += R"(,"pinned":)";
  out += r % 5 == 0 ? "true" : "false";
  out += R"(,"labels":["дом","покупки"],"estimate":{"minutes":)" + std::to_string(r % 120);
  out += R"(,"source":"user","confidence":null},"checklist":[)";
  for (std::uint64_t i = 0; i < 1 + r % 3; ++i) {
    if (i > 0) out += ',';
    out += R"({"itemId":")" + ids.uuid() + R"(","text":"Пункт )" + std::to_string(i + 1) +
           R"(","done":)" + (i % 2 == 0 ? "false" : "true") + "}";
  }
  out += R"(],"archived":false})";
}

const std::string& document() {
  static const std::string text = [] {
    Ids ids;
    std::string out = "[";
    for (std::size_t n = 0; out.size() < kDocumentBytes; ++n) {
      if (n > 0) out += ',';
      append_record(out, ids, n);
    }
    out += ']';
    return out;
  }();
  return text;
}

void set_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ParseJsonValue(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = parse_json(text);
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, text.size());
}
BENCHMARK(BM_ParseJsonValue);

void BM_ParseStrictJsonValue(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = StrictJsonValue::parse(text);
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, text.size());
}
BENCHMARK(BM_ParseStrictJsonValue);

// The document as the store holds it: written back by the writer, so every
// object's keys are in ascending order.
const std::string& written_document() {
  static const std::string text = to_json_text(*parse_json(document()));
  return text;
}

// The reader's parse of `text` to a value tree (`strict` or not) and
// RapidJSON's validating DOM parse (UTF-8 checked) of the same text, in
// alternating turns; x_rapidjson is the reader's speed over RapidJSON's.
// Each turn times the parse alone, not the tree's destruction.
void parse_against_rapidjson(benchmark::State& state, const std::string& text, bool strict) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours;
  std::vector<double> theirs;
  bool ours_first = true;
  const auto run_ours = [&] {
    const auto start = Clock::now();
    if (strict) {
      auto value = StrictJsonValue::parse(text);
      benchmark::DoNotOptimize(value);
      ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    } else {
      auto value = parse_json(text);
      benchmark::DoNotOptimize(value);
      ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  };
  const auto run_theirs = [&] {
    const auto start = Clock::now();
    rapidjson::Document parsed;
    parsed.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    benchmark::DoNotOptimize(parsed.HasParseError());
    theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  };
  for (auto _ : state) {
    if (ours_first) {
      run_ours();
      run_theirs();
    } else {
      run_theirs();
      run_ours();
    }
    ours_first = !ours_first;
  }
  const auto median = [](std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
  };
  const double mb = static_cast<double>(text.size()) / 1e6;
  state.counters["ours_MBps"] = mb / median(ours);
  state.counters["rapidjson_MBps"] = mb / median(theirs);
  state.counters["x_rapidjson"] = median(theirs) / median(ours);
}

// The generated document, its keys in the order a person might write them.
void BM_ParseAgainstRapidJson(benchmark::State& state) {
  parse_against_rapidjson(state, document(), false);
}
BENCHMARK(BM_ParseAgainstRapidJson);

void BM_ParseWrittenAgainstRapidJson(benchmark::State& state) {
  parse_against_rapidjson(state, written_document(), false);
}
BENCHMARK(BM_ParseWrittenAgainstRapidJson);

void BM_ParseWrittenStrictAgainstRapidJson(benchmark::State& state) {
  parse_against_rapidjson(state, written_document(), true);
}
BENCHMARK(BM_ParseWrittenStrictAgainstRapidJson);

// Tagged enums buffer their entries this way before they know the variant.
void BM_ReadBufferedValue(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    TextReader reader(text);
    auto value = BufferedValue::read(reader);
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, text.size());
}
BENCHMARK(BM_ReadBufferedValue);

// The floor: one pass over the same bytes that looks at each of them.
void BM_ScanQuotes(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    std::size_t quotes = 0;
    for (const char c : text) quotes += c == '"' ? 1 : 0;
    benchmark::DoNotOptimize(quotes);
  }
  set_bytes(state, text.size());
}
BENCHMARK(BM_ScanQuotes);

void BM_WriteJsonText(benchmark::State& state) {
  const JsonValue value = *parse_json(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = to_json_text(value);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  set_bytes(state, bytes);
}
BENCHMARK(BM_WriteJsonText);

}  // namespace

BENCHMARK_MAIN();
