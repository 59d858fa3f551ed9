// Meeting journals on a real folder: the limits at their edges, sealing,
// recovery, discarding, the listing and its file times (set here), and the
// journal lock.
#include "kova/voice/host/meeting_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace kova::voice::host::meeting_journal {
namespace meeting_journal_test {

namespace c = kova::contracts;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Makes distinct, valid version 4 identifiers: the high half of byte 6 holds the version, the top
// bits of byte 8 the variant, and n goes into the last byte. id(1) is
// 10000000-0000-4000-8000-000000000001. Byte 0 is set as well, so no n gives the nil identifier.
c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = 0x10;
  bytes[15] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return c::Uuid(bytes);
}

// Seconds count from a fixed instant, which the expected lines below show as 20:26:40, so they can
// be compared byte for byte.
c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *c::Timestamp::from_parts(1'780'000'000 + seconds, nanos);
}

// A complete record, closing line feed included, for tests where the time does not matter.
std::string line(std::string_view text) {
  return mutation::transcript_line(at(0), text);
}

// Read in binary, because digests and comparisons need the exact bytes. A missing file gives an
// empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are written before the caller's next step.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test a fresh data folder. A journal is a .jsonl file of lines, with a .open marker
// while it is being written and a .sealed file holding its digest afterwards. Calls that write get
// the data folder's path; calls on finished journals get a descriptor of the journal folder or
// find it through the environment variable.
class Journals : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "meeting-transcripts"; }
  fs::path file(const c::Uuid& journal, std::string_view ext) const {
    return folder() / (journal.to_string() + std::string(ext));
  }
  // The returned owner keeps the descriptor open; tests hold on to it and pass the raw number to
  // the calls that need one.
  os::UniqueFd open_folder() { return *mutation::directory(dir_.path()); }
  OpenJournal begin(const c::Uuid& journal) {
    auto open = mutation::begin_journal(dir_.path(), journal);
    EXPECT_TRUE(open.has_value());
    return *std::move(open);
  }
  // A sealed journal of `lines` lines.
  void sealed(const c::Uuid& journal, int lines = 1) {
    OpenJournal open = begin(journal);
    for (int i = 0; i < lines; ++i) ASSERT_TRUE(mutation::append_line(open, line("Да")));
    // Sealing takes the open journal by move, so nothing can be appended through this handle
    // afterwards.
    ASSERT_TRUE(mutation::seal_journal(std::move(open)));
  }
  // Sets the journal file's modification time to `when`.
  void touch(const c::Uuid& journal, Clock::time_point when) {
    const auto ns = std::chrono::time_point_cast<std::chrono::nanoseconds>(when);
    // Rounds down, not toward zero, so the remainder stays between 0 and 999,999,999 ns as
    // utimensat requires. Half a second before the epoch becomes -1 s and 500,000,000 ns.
    const auto s = std::chrono::floor<std::chrono::seconds>(ns);
    // The first element is the access time, the second the modification time; both get the same
    // value.
    const timespec times[2] = {{s.time_since_epoch().count(), (ns - s).count()},
                               {s.time_since_epoch().count(), (ns - s).count()}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file(journal, ".jsonl").c_str(), times, 0), 0);
  }

  // Must stay above data_, whose initialiser reads this folder's path.
  testkit::TempDir dir_;
  // The listing and the management find the journals in the data folder.
  testkit::ScopedEnv data_{"KOVA_DESKTOP_DATA_DIR", dir_.path().string()};
};

TEST_F(Journals, LinesAndBytesStopAtTheirLimitsAndLeaveTheFileUnchanged) {
  OpenJournal many = begin(id(1));
  for (std::size_t i = 0; i < kMaxLines; ++i) ASSERT_TRUE(mutation::append_line(many, line("x")));
  // Taken with the journal exactly full, to show that the refused line did not write even a part
  // of itself.
  const std::string before = read_file(file(id(1), ".jsonl"));
  EXPECT_EQ(mutation::append_line(many, line("x")).error(), JournalError::invalid());
  EXPECT_EQ(read_file(file(id(1), ".jsonl")), before);
  ASSERT_TRUE(mutation::seal_journal(std::move(many)));
  const os::UniqueFd fd = open_folder();
  const auto read = finished::read_sealed_transcript(fd.get(), id(1));
  ASSERT_TRUE(read.has_value());
  // The 2000 texts are joined with line feeds between them and none after the last, hence 1999.
  EXPECT_EQ(std::count(read->text.begin(), read->text.end(), '\n'), 1999);

  // 262,144 bytes in all pass; one byte more is refused before writing.
  OpenJournal big = begin(id(2));
  // The bytes a record needs around its text. The letter a is written without escaping, so a text
  // of the limit minus frame makes a record of exactly the limit.
  const std::size_t frame = line("").size();
  const std::string fits(kMaxJournalBytes - frame, 'a');
  const std::string too_long(kMaxJournalBytes - frame + 1, 'a');
  EXPECT_EQ(mutation::append_line(big, line(too_long)).error(), JournalError::invalid());
  // Still empty, so the size was checked before writing. The refusal also leaves the journal
  // usable: the next append succeeds.
  EXPECT_EQ(fs::file_size(file(id(2), ".jsonl")), 0u);
  ASSERT_TRUE(mutation::append_line(big, line(fits)));
  EXPECT_EQ(fs::file_size(file(id(2), ".jsonl")), kMaxJournalBytes);
  // With the file exactly at the limit, a single byte is already too many.
  EXPECT_EQ(mutation::append_line(big, "\n").error(), JournalError::invalid());
  EXPECT_TRUE(mutation::seal_journal(std::move(big)));
}

TEST_F(Journals, SealWritesTheDigestAndRemovesTheMarker) {
  OpenJournal empty = begin(id(1));
  // A journal without lines cannot be sealed. The attempt keeps the marker and writes no seal, so
  // the journal still counts as unfinished.
  EXPECT_EQ(mutation::seal_journal(std::move(empty)).error(), JournalError::invalid());
  EXPECT_TRUE(fs::exists(file(id(1), ".open")));
  EXPECT_FALSE(fs::exists(file(id(1), ".sealed")));

  OpenJournal open = begin(id(2));
  // The text holds a quote and a line feed. Both must be escaped in the file, since a raw line
  // feed would split the record in two.
  ASSERT_TRUE(
      mutation::append_line(open, mutation::transcript_line(at(0), "Кавычка \" и\nперевод")));
  ASSERT_TRUE(mutation::append_line(open, mutation::transcript_line(at(1, 500'000'000), "Второе")));
  ASSERT_TRUE(mutation::seal_journal(std::move(open)));
  const std::string bytes = read_file(file(id(2), ".jsonl"));
  EXPECT_EQ(bytes,
            "{\"at\":\"2026-05-28T20:26:40+00:00\",\"text\":\"Кавычка \\\" и\\nперевод\"}\n"
            "{\"at\":\"2026-05-28T20:26:41.500+00:00\",\"text\":\"Второе\"}\n");
  // The digest is the SHA-256 of the whole .jsonl file, last line feed included, in lower-case
  // hex.
  EXPECT_EQ(read_file(file(id(2), ".sealed")),
            "{\"digest\":\"" + base::hex_encode(base::sha256(bytes)) + "\",\"partial\":false}");
  EXPECT_FALSE(fs::exists(file(id(2), ".open")));
  const os::UniqueFd fd = open_folder();
  // Reading undoes the escapes, so two records give three lines of text. The false is the partial
  // flag taken from the seal.
  EXPECT_EQ(finished::read_sealed_transcript(fd.get(), id(2)).value(),
            (Transcript{"Кавычка \" и\nперевод\nВторое", false}));
  // A second seal never overwrites the first.
  EXPECT_FALSE(mutation::write_seal(fd.get(), id(2), bytes, true));
}

TEST_F(Journals, TheFractionHasZeroThreeSixOrNineDigits) {
  const struct {
    std::uint32_t nanos;
    std::string_view time;
  } cases[] = {{0, "20:26:40+00:00"},
               {120'000'000, "20:26:40.120+00:00"},
               {120'300'000, "20:26:40.120300+00:00"},
               {120'300'004, "20:26:40.120300004+00:00"}};
  // The fraction grows in groups of three digits: 120,000,000 ns is .120, 120,300,000 ns is
  // .120300, and a last group appears when single nanoseconds count. Whole seconds get no point at
  // all.
  for (const auto& k : cases) {
    EXPECT_EQ(mutation::transcript_line(at(0, k.nanos), "a"),
              "{\"at\":\"2026-05-28T" + std::string(k.time) + "\",\"text\":\"a\"}\n")
        << k.nanos;
  }
}

TEST_F(Journals, TranscriptsReadOnlyWellFormedLines) {
  // A record as the writer makes it. The rows add forms the writer does not produce, to fix how
  // far the reader bends.
  const std::string ok = line("Да");
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty content", "", true},
      {"object lines", ok + ok, true},
      {"array form",
       R"(["2026-01-01T00:00:00Z","Да"])"
       "\n",
       true},
      {"carriage return before the line feed",
       R"({"at":"2026-01-01T00:00:00Z","text":"Да"})"
       "\r\n",
       true},
      {"white space after the value",
       R"({"at":"2026-01-01T00:00:00Z","text":"Да"}  )"
       "\n",
       true},
      {"no final line feed", ok + R"({"at":"2026-01-01T00:00:00Z","text":"Да"})", false},
      {"an empty line in the middle", ok + "\n" + ok, false},
      {"a text of spaces",
       R"({"at":"2026-01-01T00:00:00Z","text":"   "})"
       "\n",
       false},
      {"a third key",
       R"({"at":"2026-01-01T00:00:00Z","text":"Да","x":1})"
       "\n",
       false},
      {"a repeated key",
       R"({"at":"2026-01-01T00:00:00Z","text":"Да","text":"Нет"})"
       "\n",
       false},
      {"a missing key",
       R"({"text":"Да"})"
       "\n",
       false},
      {"a time that is no time",
       R"({"at":"вчера","text":"Да"})"
       "\n",
       false},
      {"bytes that are not UTF-8", "{\"at\":\"2026-01-01T00:00:00Z\",\"text\":\"\xff\"}\n", false},
  };
  // White space around a record is tolerated, but one bad line refuses the whole text. A last line
  // without its line feed is bad here even when its JSON is complete; a journal sealed as partial
  // is read differently and drops such a tail.
  for (const auto& k : cases) {
    EXPECT_EQ(finished::parse_transcript(k.bytes).has_value(), k.valid) << k.name;
  }
  std::string lines;
  // The loop includes kMaxLines itself and so makes 2001 lines. They use the array form accepted
  // above, so the number of lines is the reason for the refusal.
  for (std::size_t i = 0; i <= kMaxLines; ++i) lines += "[\"2026-01-01T00:00:00Z\",\"a\"]\n";
  EXPECT_FALSE(finished::parse_transcript(lines).has_value()) << "2001 lines";
}

TEST_F(Journals, SealsAreReadStrictly) {
  sealed(id(1));
  const std::string bytes = read_file(file(id(1), ".jsonl"));
  // Computed from the real file, so a row is refused for its form and not for a digest that fails
  // to match.
  const std::string digest = base::hex_encode(base::sha256(bytes));
  std::string upper = digest;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // This is 11 + 64 + 18 = 93 bytes, so 163 spaces bring it to 256, the largest seal that is read.
  // One more space leaves the JSON unchanged but makes the file too long.
  const std::string exact = R"({"digest":")" + digest + R"(","partial":false})";
  const struct {
    const char* name;
    std::string seal;
    bool readable;
  } cases[] = {
      {"as written", exact, true},
      {"the array form", R"([")" + digest + R"(",false])", true},
      {"256 bytes", exact + std::string(256 - exact.size(), ' '), true},
      {"257 bytes", exact + std::string(257 - exact.size(), ' '), false},
      {"an upper-case digest", R"({"digest":")" + upper + R"(","partial":false})", false},
      {"another key", R"({"digest":")" + digest + R"(","partial":false,"x":1})", false},
      {"no partial flag", R"({"digest":")" + digest + R"("})", false},
  };
  const os::UniqueFd fd = open_folder();
  for (const auto& k : cases) {
    // Only the seal is rewritten between rounds; the journal and its time stay as they were.
    write_file(file(id(1), ".sealed"), k.seal);
    EXPECT_EQ(finished::read_sealed_transcript(fd.get(), id(1)).has_value(), k.readable) << k.name;
  }
}

TEST_F(Journals, AnInterruptedJournalIsRecoveredAsPartialOrDiscarded) {
  {
    OpenJournal open = begin(id(1));
    ASSERT_TRUE(mutation::append_line(open, line("Первое")));
    // Cut off inside the text, with no closing brace or line feed, like a write that was
    // interrupted. append_line takes the bytes as given and does not check that they form a
    // record.
    ASSERT_TRUE(mutation::append_line(open, R"({"at":"2026-01-01T00:00:00Z","text":"обры)"));
    // The capture stops here: the handles close, the journal stays unsealed.
  }
  const std::string bytes = read_file(file(id(1), ".jsonl"));
  const os::UniqueFd fd = open_folder();
  EXPECT_EQ(finished::scan_directory(fd.get()).value(),
            (std::vector<JournalEntry>{{id(1).to_string(), JournalState::Interrupted, true}}));
  // Without a seal nothing can be read, not even the complete first line.
  EXPECT_FALSE(finished::read_sealed_transcript(fd.get(), id(1)).has_value());

  // The second argument chooses between recovering (false) and discarding (true). With the third
  // one false the request is refused and the journal stays as it is.
  EXPECT_EQ(finished::manage(id(1), false, false).error(), finished::HostFailure::Refused);
  // The nil identifier is refused even when the third argument is true.
  EXPECT_EQ(finished::manage(c::Uuid{}, false, true).error(), finished::HostFailure::Refused);
  ASSERT_TRUE(finished::manage(id(1), false, true));
  // The seal covers every byte; reading drops the unterminated line.
  EXPECT_EQ(read_file(file(id(1), ".sealed")),
            R"({"digest":")" + base::hex_encode(base::sha256(bytes)) + R"(","partial":true})");
  // Recovery leaves the cut line in the file. Trimming it would change the bytes that the new
  // seal's digest covers.
  EXPECT_EQ(read_file(file(id(1), ".jsonl")), bytes);
  EXPECT_FALSE(fs::exists(file(id(1), ".open")));
  EXPECT_EQ(finished::read_sealed_transcript(fd.get(), id(1)).value(),
            (Transcript{"Первое", true}));
  EXPECT_EQ(finished::read_journals().value(),
            (std::vector<JournalEntry>{{id(1).to_string(), JournalState::Sealed, true}}));
  // Sealed without a marker: nothing to recover.
  EXPECT_EQ(finished::recover_partial(fd.get(), id(1)).error(), JournalError::invalid());

  // Discarding works on a sealed journal too and removes its seal along with the lines.
  ASSERT_TRUE(finished::manage(id(1), true, true));
  EXPECT_TRUE(fs::is_empty(folder()));
  // Only the journal file left: discarding still succeeds.
  write_file(file(id(2), ".jsonl"), line("a"));
  EXPECT_TRUE(finished::discard(fd.get(), id(2)));
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(Journals, ASealLeftBesideItsMarkerIsCompletedOnRead) {
  sealed(id(1));
  // Recreates the state between two steps of sealing: the seal is written, the marker not yet
  // removed.
  write_file(file(id(1), ".open"), "");
  const os::UniqueFd fd = open_folder();
  // The read checks the content against the seal and then removes the marker, so a plain read can
  // change the folder.
  EXPECT_EQ(finished::read_sealed_transcript(fd.get(), id(1)).value(), (Transcript{"Да", false}));
  EXPECT_FALSE(fs::exists(file(id(1), ".open")));
  // A seal that does not match leaves the marker and the journal interrupted.
  sealed(id(2));
  write_file(file(id(2), ".open"), "");
  // The content no longer matches the digest sealed above, so removing the marker would pass off
  // changed lines as a finished journal.
  write_file(file(id(2), ".jsonl"), line("Подмена"));
  EXPECT_EQ(finished::read_sealed_transcript(fd.get(), id(2)).error(), JournalError::invalid());
  EXPECT_TRUE(fs::exists(file(id(2), ".open")));
}

TEST_F(Journals, ABeginCompletesTheSealsOtherJournalsLeftPending) {
  sealed(id(1));
  // The seal was written, the marker not yet removed.
  write_file(file(id(1), ".open"), "");
  // Beginning journal 2 finishes what journal 1 left undone. Nothing else touches journal 1 here,
  // so its marker can only have gone through this call; journal 2 keeps its own.
  OpenJournal open = begin(id(2));
  EXPECT_FALSE(fs::exists(file(id(1), ".open")));
  EXPECT_TRUE(fs::exists(file(id(2), ".open")));
}

TEST_F(Journals, ThirtyTwoJournalsStopANewOne) {
  // Sealed journals take up places just as open ones do: 31 of them and the open one make 32, and
  // the next is refused without leaving a marker behind.
  for (std::uint8_t n = 1; n <= 31; ++n) sealed(id(n));
  OpenJournal open = begin(id(32));  // with 31 it begins
  EXPECT_EQ(mutation::begin_journal(dir_.path(), id(33)).error(), JournalError::invalid());
  EXPECT_FALSE(fs::exists(file(id(33), ".open")));
  // Nor does a journal begin twice, nor under the nil identifier.
  EXPECT_EQ(mutation::begin_journal(dir_.path(), id(32)).error(), JournalError::invalid());
  EXPECT_EQ(mutation::begin_journal(dir_.path(), c::Uuid{}).error(), JournalError::invalid());
}

TEST_F(Journals, ANewJournalCountsUnreadableJournalsAndRefusesWhatTheListingRefuses) {
  // Interrupted, damaged and expired journals count as sealed ones do.
  for (std::uint8_t n = 1; n <= 31; ++n) {
    // Of the 31 journals, 10 are damaged files without marker or seal, 11 are sealed but 30 days
    // old, and 10 are sealed and current. If any kind were left out of the count, the 33rd
    // identifier below would be let in.
    if (n % 3 == 0) {
      write_file(file(id(n), ".jsonl"), "damaged");
    } else {
      sealed(id(n));
      if (n % 3 == 1) touch(id(n), Clock::now() - 30 * 24h);
    }
  }
  OpenJournal open = begin(id(32));
  EXPECT_EQ(mutation::begin_journal(dir_.path(), id(33)).error(), JournalError::invalid());
  EXPECT_FALSE(fs::exists(file(id(33), ".open")));
  // Clears the journals, so that the rows below are refused for their names or their number and
  // not for the limit of 32.
  ASSERT_TRUE(fs::remove_all(folder()) > 0);

  // This identifier is chosen for its hex letters. One made of digits alone would be the same in
  // upper case and the row would test nothing; the assertion below guards that.
  std::string upper = id(0xab).to_string();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper, id(0xab).to_string());
  const struct {
    const char* name;
    std::vector<std::string> files;
  } cases[] = {
      {"a journal name in upper case", {upper + ".jsonl"}},
      {"the nil identifier", {c::Uuid{}.to_string() + ".sealed"}},
      {"a name that is not UTF-8", {"\xFF.txt"}},
      {"129 entries",
       [] {
         // None of these names looks like a journal, so the number of entries alone causes the
         // refusal.
         std::vector<std::string> names;
         for (int i = 0; i < 129; ++i) names.push_back("note-" + std::to_string(i) + ".txt");
         return names;
       }()},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The folder is made anew for each row and removed at its end, so files of one row cannot
    // cause the refusal of the next.
    fs::create_directories(folder());
    for (const std::string& name : k.files) write_file(folder() / name, "");
    EXPECT_EQ(mutation::begin_journal(dir_.path(), id(1)).error(), JournalError::invalid());
    EXPECT_FALSE(fs::exists(file(id(1), ".open")));
    fs::remove_all(folder());
  }
}

TEST_F(Journals, TheListingCountsEveryEntryAndRefusesStrangeJournalNames) {
  sealed(id(1));  // three files, then two once sealed
  // With the two files of the sealed journal this makes 128 entries, the most a listing accepts.
  // The notes do not appear in the result, but they use up places.
  for (int i = 0; i < 126; ++i) write_file(folder() / ("note-" + std::to_string(i) + ".txt"), "");
  // One descriptor serves several scans, so a scan has to start again at the folder's first entry.
  const os::UniqueFd folder_fd = open_folder();
  EXPECT_EQ(finished::scan_directory(folder_fd.get())->size(), 1u) << "128 entries";
  write_file(folder() / "extra", "");  // no extension: ignored, but counted
  EXPECT_EQ(finished::scan_directory(folder_fd.get()).error(), JournalError::invalid())
      << "129 entries";
  // The same refusal reaches callers of read_journals as Unavailable, not as an empty list.
  EXPECT_EQ(finished::read_journals().error(), finished::HostFailure::Unavailable);
  fs::remove(folder() / "extra");

  std::string upper = id(2).to_string();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const std::string& name :
       {upper + ".jsonl", std::string(32, 'a') + ".open", c::Uuid{}.to_string() + ".sealed"}) {
    write_file(folder() / name, "");
    EXPECT_EQ(finished::scan_directory(folder_fd.get()).error(), JournalError::invalid()) << name;
    fs::remove(folder() / name);
  }
}

TEST_F(Journals, AJournalIsReadForSevenDaysAfterItsLastWrite) {
  sealed(id(1));
  // Taken once and passed to both calls, so the edges are exact and do not shift while the test
  // runs.
  const auto now = Clock::now();
  const os::UniqueFd fd = open_folder();
  const struct {
    const char* name;
    Clock::duration before_now;
    JournalState state;
  } cases[] = {{"exactly 604800 s", 604800s, JournalState::Sealed},
               {"one second more", 604801s, JournalState::Expired},
               {"one nanosecond more", 604800s + 1ns, JournalState::Expired},
               {"in the future", -1s, JournalState::Interrupted}};
  // Seven days are 604,800 s, and that age itself still counts as readable; one nanosecond more is
  // expired. The nanosecond row needs a file system that stores times that finely. A time in the
  // future is not trusted as sealed and lists as interrupted.
  for (const auto& k : cases) {
    // The row with -1 s puts the file's time one second after now.
    touch(id(1), now - k.before_now);
    const auto listed = finished::scan_directory(fd.get(), now).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].state, k.state) << k.name;
    // Reading must agree with the listing: a transcript is returned exactly when the state is
    // Sealed.
    EXPECT_EQ(finished::read_sealed_transcript(fd.get(), id(1), now).has_value(),
              k.state == JournalState::Sealed)
        << k.name;
  }
}

TEST_F(Journals, LinksAreNeverFollowed) {
  sealed(id(1));
  const os::UniqueFd fd = open_folder();
  // The journal moves out of the folder and a link takes its name. Content and digest still match,
  // so the link itself is the one reason to refuse.
  fs::rename(file(id(1), ".jsonl"), dir_.path() / "moved.jsonl");
  fs::create_symlink(dir_.path() / "moved.jsonl", file(id(1), ".jsonl"));
  EXPECT_FALSE(finished::read_sealed_transcript(fd.get(), id(1)).has_value());

  testkit::TempDir other;
  fs::create_directory(other.path() / "real");
  // The same for the folder: the link leads to a real directory that could be opened, and it is
  // refused all the same.
  fs::create_directory_symlink(other.path() / "real", other.path() / "meeting-transcripts");
  EXPECT_EQ(mutation::directory(other.path()).error(), JournalError::invalid());
}

TEST_F(Journals, TheLockMakesListingAndManagingBusy) {
  sealed(id(1));
  std::unique_lock held(mutation::MUTATION());
  // The attempts run on a second thread, because the holder of a standard mutex that is not
  // recursive must not try it again. They must answer Busy at once: the lock is released after the
  // join, so a call that waited would hang the test.
  std::thread other([&] {
    EXPECT_FALSE(mutation::try_lock().owns_lock());
    EXPECT_EQ(finished::read_journals().error(), finished::HostFailure::Busy);
    EXPECT_EQ(finished::manage(id(1), true, true).error(), finished::HostFailure::Busy);
  });
  other.join();
  held.unlock();
  // The discard that was refused as busy must not have removed anything.
  EXPECT_TRUE(fs::exists(file(id(1), ".jsonl")));
  EXPECT_EQ(finished::read_journals()->size(), 1u);
}

TEST_F(Journals, ListingAndManagingUseTheJournalsOfTheDataFolder) {
  sealed(id(1));
  testkit::TempDir other;
  // Set after the journal was sealed in the first folder. The calls below follow it, so they look
  // the variable up when called and do not keep an earlier folder.
  const testkit::ScopedEnv elsewhere("KOVA_DESKTOP_DATA_DIR", other.path().string());
  // A data folder without journals gives an empty list and no error.
  EXPECT_EQ(finished::read_journals().value(), std::vector<JournalEntry>{});
  // Discarding a journal that this folder does not hold succeeds, so a repeated discard does no
  // harm.
  ASSERT_TRUE(finished::manage(id(1), true, true));
  EXPECT_TRUE(fs::exists(file(id(1), ".jsonl"))) << "another folder's journal is left alone";
  // A data folder that cannot be opened: no journals to list or manage.
  const testkit::ScopedEnv missing("KOVA_DESKTOP_DATA_DIR", (other.path() / "gone").string());
  EXPECT_EQ(finished::read_journals().error(), finished::HostFailure::Unavailable);
  EXPECT_EQ(finished::manage(id(1), true, true).error(), finished::HostFailure::Unavailable);
  EXPECT_TRUE(fs::exists(file(id(1), ".jsonl")));
}

}  // namespace meeting_journal_test
}  // namespace kova::voice::host::meeting_journal
