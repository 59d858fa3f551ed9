// The reader of outside documents in its program: it answers as the readers
// in process do, and documents that make the parsers work without end or
// allocate without bound end as the reader's error within the budget,
// while this process stays small.
#include "kova/integrations/outside_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outside_frames.h"

namespace outside_reader_test {

namespace integrations = kova::integrations;
namespace outside = integrations::outside;
namespace documents = integrations::documents;
namespace web = integrations::web;
namespace mail = integrations::mail;
using Clock = std::chrono::steady_clock;

// A one-member archive made by libzip in memory, deflated.
std::string zip_with(const std::string& name, const std::string& content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
  zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
  EXPECT_EQ(zip_close(archive), 0);
  std::string out;
  EXPECT_EQ(zip_source_open(buffer), 0);
  zip_source_seek(buffer, 0, SEEK_END);
  out.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// This process's largest resident size since the last reset (to its size
// then), in bytes.
std::size_t peak_resident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Formatting tags the HTML parser reopens after every block: each reopening
// costs it a walk of the open ones.
std::string reopened_tags(std::size_t size) {
  std::string out;
  while (out.size() + 9 <= size) out += "<a><b><i>";
  return out;
}

// A thousand formatting elements the parser cannot tell apart from each
// other's kind, left open in a "div"; every "div" after it reopens all of
// them, a thousand elements for each few bytes.
std::string reopened_elements(std::size_t size) {
  std::string out = "<div>";
  for (int i = 0; i < 1000; ++i) out += "<font id=f" + std::to_string(i) + ">";
  out += "</div>";
  while (out.size() + 12 <= size) out += "<div>x</div>";
  return out;
}

// A PDF of about `size` bytes whose one stream, an LZW chain, decodes to
// gigabytes: each 5.7 kB of codes is a run of 7.3 MB.
std::string lzw_run_pdf(std::size_t size) {
  std::string codes;
  std::uint32_t bits = 0;
  int held = 0;
  auto put = [&](unsigned code, int width) {
    bits = (bits << width) | code;
    held += width;
    while (held >= 8) {
      codes += static_cast<char>((bits >> (held - 8)) & 0xFF);
      held -= 8;
    }
  };
  while (codes.size() + 6000 < size) {
    int width = 9;
    put(256, width);
    put('A', width);
    for (unsigned code = 258, next = 258; code < 4094; ++code) {
      put(code, width);
      if (++next + 1 >= (1u << width) && width < 12) ++width;
    }
  }
  put(257, 12);
  if (held > 0) put(0, 8 - held);
  // The page's own content, which the text extractor decodes.
  return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
         "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\n"
         "endobj\n4 0 obj\n<< /Length " +
         std::to_string(codes.size()) + " /Filter [/LZWDecode /RunLengthDecode] >>\nstream\n" +
         codes + "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

std::string letter_with_html(const std::string& html) {
  return "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
         html;
}

TEST(OutsideReader, AnswersAsTheReadersInProcess) {
  ASSERT_FALSE(outside::reader_program().empty());
  const std::string docx =
      zip_with("word/document.xml", "<w:p><w:r><w:t>Привет</w:t></w:r></w:p>");
  const std::string page = "<html><body><nav>меню</nav><main><p>Главное <b>слово</b></p></main>";
  struct Case {
    std::string name;
    std::string bytes;
    std::string extension;
  };
  const std::vector<Case> cases = {
      {"plain text", "строка\n", "txt"},      {"a page", page, "html"},
      {"a word document", docx, "docx"},      {"invalid UTF-8", "\xFF", "txt"},
      {"no such kind", "x", "doc"},           {"a damaged archive", "PK\x03\x04", "xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outside::document_text(c.bytes, c.extension), documents::extract(c.bytes, c.extension))
        << c.name;
  }
  EXPECT_EQ(outside::document_text(std::string(documents::kInputLimit + 1, 'x'), "txt"),
            std::unexpected(documents::DocumentError::TooLarge));

  EXPECT_EQ(outside::page_text(page, 8), web::page_text(page, 8));
  const std::string results =
      "<div class=\"result\"><a class=\"result__a\" href=\"https://example.org/a\">Первый</a>"
      "<a class=\"result__snippet\">о нём</a></div>";
  EXPECT_EQ(outside::results(results), web::parse_results(results));
  EXPECT_EQ(outside::results("<p>Unfortunately, bots use DuckDuckGo too.</p>"),
            web::parse_results("<p>Unfortunately, bots use DuckDuckGo too.</p>"));

  const std::string letter = letter_with_html("<p>Добрый <b>день</b></p>");
  EXPECT_EQ(outside::letter_text(letter), mail::message_text(letter));
  EXPECT_EQ(outside::letter_text("no letter"), mail::message_text("no letter"));
}

TEST(OutsideReader, HostileDocumentsEndWithinTheBudgetAsTheReadersError) {
  const outside::Budget budget;
  // The reopened tags end by the processor limit, which at the default six
  // seconds only takes longer to reach: one second of it ends them alike
  // (the node's discovery tests read the same tags at the default budget).
  const outside::Budget one_second{.cpu = std::chrono::milliseconds(1000)};
  const std::string reopening = reopened_tags(1 << 20);
  const std::string elements = reopened_elements(65536);
  std::string document_xml = "<w:body>" + reopened_elements(1 << 20) + "</w:body>";
  const std::string docx = zip_with("word/document.xml", document_xml);
  ASSERT_LT(docx.size(), 16384u);
  const std::string pdf = lzw_run_pdf(1 << 20);

  using documents::DocumentError;
  using Reason = web::ContextRefusalReason;
  reset_peak_resident();
  const std::size_t before = peak_resident();
  struct Reading {
    std::string name;
    std::function<bool()> refused;
  };
  const std::vector<Reading> readings = {
      {"reopening tags, a page",
       [&] {
         return outside::page_text(reopening, 5000, one_second) ==
                std::unexpected(Reason::Unavailable);
       }},
      {"reopening tags, a document",
       [&] {
         return outside::document_text(reopening, "html", one_second) ==
                std::unexpected(DocumentError::TooLarge);
       }},
      {"reopened elements, a page",
       [&] { return outside::page_text(elements, 5000) == std::unexpected(Reason::Unavailable); }},
      {"reopened elements, search results",
       [&] { return outside::results(elements) == std::unexpected(Reason::Unavailable); }},
      {"reopened elements, a word document",
       [&] {
         return outside::document_text(docx, "docx") == std::unexpected(DocumentError::TooLarge);
       }},
      {"reopened elements, a letter",
       [&] {
         return outside::letter_text(letter_with_html(elements)) ==
                std::unexpected(mail::MailFailure::Limit);
       }},
      {"an LZW and RunLength chain, a PDF",
       [&] { return outside::document_text(pdf, "pdf") == std::unexpected(DocumentError::TooLarge); }},
  };
  for (const auto& reading : readings) {
    const auto start = Clock::now();
    EXPECT_TRUE(reading.refused()) << reading.name;
    EXPECT_LT(Clock::now() - start, budget.wall + std::chrono::seconds(1)) << reading.name;
  }
  // This process's peak beyond its size before: the documents and the
  // texts, never the parsers' gigabytes. (A sanitized test process may start
  // above a plain daemon's whole size.)
  EXPECT_LT(peak_resident() - before, std::size_t{64} << 20) << "from " << (before >> 20) << " MB";
}

TEST(OutsideReader, TheLargestBenignDocumentStillReads) {
  // The largest page a document may be, some 20 MB of the reader's memory
  // once parsed many times over.
  std::string page = "<html><body><main>";
  while (page.size() + 80 < documents::kInputLimit - 32) {
    page += "<div><p>слово " + std::to_string(page.size()) + " <a href=\"/q\">ссылка</a></p></div>\n";
  }
  page += "</main></body></html>";
  const auto text = outside::document_text(page, "html");
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->truncated);
  EXPECT_TRUE(text->text.starts_with("слово 18 ссылка слово")) << text->text.substr(0, 60);
}

TEST(OutsideReader, AReadingPastItsOwnBudgetIsRefused) {
  // The same document, within the default budget and past a smaller one.
  const std::string page = reopened_tags(64 * 1024);
  ASSERT_TRUE(outside::page_text(page, 100).has_value());
  const outside::Budget tight{.memory_bytes = std::size_t{768} << 20,
                              .cpu = std::chrono::milliseconds(1000),
                              .wall = std::chrono::milliseconds(300)};
  const std::string long_page = reopened_tags(1 << 20);
  const auto start = Clock::now();
  EXPECT_EQ(outside::page_text(long_page, 100, tight),
            std::unexpected(web::ContextRefusalReason::Unavailable));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1300));
}

// The children of this process that run the reader program, by their
// process ids, with their state letter ('Z' once they ended).
std::vector<std::pair<pid_t, char>> reader_children() {
  std::vector<std::pair<pid_t, char>> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    if (stat.substr(open + 1, close - open - 1) != "kova-doc-reader") continue;
    const char state = stat[close + 2];
    if (std::stol(stat.substr(close + 4)) != ::getpid()) continue;
    out.emplace_back(static_cast<pid_t>(std::stol(stat.substr(0, open))), state);
  }
  return out;
}

// The processor time of a process, from its stat line, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // utime and stime are the 14th and 15th fields; the first two precede ')'.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return ticks;
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool read_whole(int fd, std::string& into, std::size_t size) {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, into.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A reader program started by the test itself, ended and reaped on every
// path out of the test.
struct OwnReader {
  pid_t pid = -1;
  int fd = -1;
  OwnReader(const std::string& program, const char* cpu_seconds) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    // A small quarantine under the address sanitizer, so that the reader's
    // resident size stays below what makes it stop after a reading.
    std::vector<std::string> environment;
    bool asan = false;
    for (char** at = environ; *at != nullptr; ++at) {
      std::string entry(*at);
      if (entry.starts_with("ASAN_OPTIONS=")) {
        entry += ":quarantine_size_mb=4:detect_leaks=0";
        asan = true;
      }
      environment.push_back(std::move(entry));
    }
    if (!asan) environment.emplace_back("ASAN_OPTIONS=quarantine_size_mb=4:detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(ends[1], 0);
      ::dup2(ends[1], 1);
      ::execle(program.c_str(), program.c_str(), "--memory", "805306368", "--cpu-seconds",
               cpu_seconds, static_cast<char*>(nullptr), envp.data());
      ::_exit(127);
    }
    ::close(ends[1]);
    fd = ends[0];
  }
  OwnReader(const OwnReader&) = delete;
  OwnReader& operator=(const OwnReader&) = delete;
  // Ends the requests; the reader's exit status, or -1.
  int finish() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (pid <= 0) return -1;
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, 0);
    pid = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~OwnReader() {
    if (pid > 0) ::kill(pid, SIGKILL);
    finish();
  }
};

// One reader program serves many readings, and each has the whole budget of
// its own: with a budget of one second, readings that together take twice
// that of the program's processor time all read.
TEST(OutsideReader, EachReadingOfAReaderHasTheWholeBudget) {
  namespace frames = integrations::outside::frames;
  const std::string program = outside::reader_program();
  ASSERT_FALSE(program.empty());
  OwnReader reader(program, "1");
  ASSERT_GT(reader.pid, 0);

  // A page that keeps the parser busy for a part of the second.
  const std::string page = reopened_tags(48 * 1024);
  frames::Writer request;
  request.number(static_cast<std::uint64_t>(frames::Kind::Page));
  request.number(100);
  request.text(page);
  const std::string body = request.take();
  frames::Writer length;
  length.number(body.size());
  const std::string framed = length.take() + body;

  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  int readings = 0;
  while (cpu_ticks(reader.pid) < 2 * ticks_per_second && readings < 100) {
    ASSERT_TRUE(write_whole(reader.fd, framed)) << "reading " << readings;
    std::string head;
    ASSERT_TRUE(read_whole(reader.fd, head, 16)) << "the reader ended in reading " << readings
                                                 << " after " << cpu_ticks(reader.pid) << " ticks";
    frames::Reader fields(head);
    const std::uint64_t size = fields.number();
    const std::uint64_t last = fields.number();
    std::string answer;
    ASSERT_TRUE(read_whole(reader.fd, answer, static_cast<std::size_t>(size)));
    ASSERT_EQ(frames::Reader(answer).number(), 0u) << "reading " << readings;
    ++readings;
    ASSERT_EQ(last, 0u) << "the reader stopped reading after " << readings << " readings, "
                        << cpu_ticks(reader.pid) << " ticks";
  }
  EXPECT_GE(cpu_ticks(reader.pid), 2 * ticks_per_second) << readings << " readings";
  EXPECT_EQ(reader.finish(), 0);
}

TEST(OutsideReader, AReaderStartedAheadThatWasKilledIsReplaced) {
  ASSERT_TRUE(outside::document_text("первое", "txt").has_value());
  // The reader waiting for the next reading is killed, and has ended (its
  // end is seen without reaping it: that stays the reader's own).
  const auto waiting = reader_children();
  ASSERT_FALSE(waiting.empty());
  for (const auto& [pid, state] : waiting) ::kill(pid, SIGKILL);
  const auto ended = [](pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  };
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end && !std::ranges::all_of(waiting, [&](const auto& child) {
           return ended(child.first);
         })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(outside::document_text("второе", "txt"), documents::extract("второе", "txt"));
  // The ended reader was reaped: no child is left over but the one waiting now.
  EXPECT_TRUE(std::ranges::none_of(reader_children(),
                                   [](const auto& child) { return child.second == 'Z'; }));
}

}  // namespace outside_reader_test
