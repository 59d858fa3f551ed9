/*
 * Keeps meeting transcripts as append-only files that become readable once sealed. A journal
 * starts as a marker and a line file; sealing writes a digest of the lines and then removes the
 * marker, so a marker still present means the work was cut short. Reading checks age, digest and
 * line format before it returns text, and finishes a seal whose marker was left behind.
 * Interrupted journals can be sealed as partial or discarded. Functions that take a folder
 * descriptor do not lock; read_journals and manage take the process-wide lock themselves.
 */
#include "kova/voice/host/meeting_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/json/writer.h"
#include "kova/os/data_dir.h"
#include "meeting_journal_forms.h"

namespace kova::voice::host::meeting_journal {
namespace {

namespace c = kova::contracts;

// One identifier names up to three files: the marker, the lines and the seal. Marker and lines
// without a seal are an unfinished journal, lines and seal without a marker a finished one.
constexpr std::string_view kOpenExt = ".open";
constexpr std::string_view kJournalExt = ".jsonl";
constexpr std::string_view kSealExt = ".sealed";

std::unexpected<JournalError> invalid() {
  return std::unexpected(JournalError::invalid());
}
// The default argument is evaluated at each call, so io_error() must directly follow the failed
// system call, before anything else can change errno.
std::unexpected<JournalError> io_error(int code = errno) {
  return std::unexpected(JournalError::io(code));
}

std::string file_name(const c::Uuid& id, std::string_view ext) {
  std::string name = id.to_string();
  name += ext;
  return name;
}

// Opens `name` in `folder` without following a link and checks that it is
// a regular file.
JournalResult<os::UniqueFd> open_regular(int folder, const std::string& name, int flags,
                                         mode_t mode = 0) {
  const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return io_error();
  os::UniqueFd owned(fd);
  struct stat st {};
  // Asked of the open descriptor, not of the name, so the answer is about the very file that will
  // be used.
  if (::fstat(owned.get(), &st) != 0) return io_error();
  if (!S_ISREG(st.st_mode)) return invalid();
  return owned;
}

// O_EXCL makes an existing name an error, so neither a journal nor a seal is ever overwritten.
JournalResult<os::UniqueFd> create_regular(int folder, const std::string& name, int access) {
  return open_regular(folder, name, access | O_CREAT | O_EXCL, 0666);
}

// Reads from the current offset up to `limit` bytes (fewer at the end).
JournalResult<std::string> read_up_to(int fd, std::size_t limit) {
  std::string out;
  std::array<char, 16384> buffer{};
  while (out.size() < limit) {
    const std::size_t want = std::min(buffer.size(), limit - out.size());
    const ssize_t got = ::read(fd, buffer.data(), want);
    if (got < 0) {
      // A signal interrupted the read before any byte arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      return io_error();
    }
    if (got == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return out;
}

// Whether `name` exists in `folder` (a link by what it names): true, false
// for not found, or the look-up's other error.
JournalResult<bool> exists(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, 0) == 0) return true;
  if (errno == ENOENT) return false;
  return io_error();
}

// A file already gone counts as removed, so a removal cut short can be repeated.
JournalResult<void> remove_if_present(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return io_error();
}

std::string digest_hex(std::string_view bytes) {
  const base::Sha256Digest digest = base::sha256(bytes);
  return base::hex_encode(digest);
}

// The bytes before the last line feed's end; nothing when there is none.
std::string_view complete_lines(std::string_view bytes) {
  // "a\nb" gives "a\n": the unfinished tail after the last line feed is dropped.
  const std::size_t last = bytes.rfind('\n');
  return last == std::string_view::npos ? std::string_view{} : bytes.substr(0, last + 1);
}

// The journal's seal; none when its file is longer than a seal or holds no
// seal record. A file that cannot be opened or read, or is not a regular
// file, is that failure.
JournalResult<std::optional<forms::Seal>> read_seal_file(int folder, const c::Uuid& id) {
  auto file = open_regular(folder, file_name(id, kSealExt), O_RDONLY);
  if (!file) return std::unexpected(file.error());
  // Asking for one byte more than allowed tells a file of exactly the limit from a longer one
  // without reading all of it.
  auto text = read_up_to(file->get(), kMaxSealBytes + 1);
  if (!text) return std::unexpected(text.error());
  if (text->size() > kMaxSealBytes) return std::nullopt;
  return forms::read_seal(*text);
}

JournalResult<std::string> parse_sealed_content(std::string_view content, bool partial) {
  // Only a partial seal may cover a torn last line, which is cut off here. In a complete journal
  // the missing line feed makes parse_transcript refuse the content.
  if (partial && !content.empty() && content.back() != '\n') content = complete_lines(content);
  auto text = finished::parse_transcript(content);
  if (!text) return std::unexpected(text.error());
  if (text->empty()) return invalid();
  return text;
}

std::chrono::sys_time<std::chrono::nanoseconds> modified_at(const struct stat& st) {
  return std::chrono::sys_seconds(std::chrono::seconds(st.st_mtim.tv_sec)) +
         std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

// Whether the journal last written at `modified` is too old to read at
// `now`; a time after `now` is not old (the read refuses it).
bool expired(std::chrono::sys_time<std::chrono::nanoseconds> modified, Clock::time_point now) {
  const auto at = std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
  // The comparison is strict, so a journal exactly kMaxAge old can still be read.
  return modified <= at && at - modified > kMaxAge;
}

// Whether the stem is the canonical text of a non-nil identifier.
std::optional<c::Uuid> journal_id(std::string_view stem) {
  auto id = c::Uuid::parse_canonical(stem);
  // File names are built from to_string, so a stem spelled in another way would lead to a file
  // that cannot be found again.
  if (!id || id->is_nil() || id->to_string() != stem) return std::nullopt;
  return id;
}

// The identifiers of the folder's journals, each once, in ascending order.
// Invalid at the 129th entry, for a name that is not UTF-8, and for a
// journal file name whose stem is not a canonical non-nil identifier.
JournalResult<std::set<std::string>> journal_ids(int folder) {
  // closedir closes the descriptor it was given, so the caller's `folder` is duplicated first. The
  // duplicate shares its read position, hence the rewind: without it a second listing would start
  // where the previous one ended.
  const int dup = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return io_error();
  DIR* dir = ::fdopendir(dup);
  if (dir == nullptr) {
    const int error = errno;
    ::close(dup);
    return io_error(error);
  }
  ::rewinddir(dir);
  std::set<std::string> ids;
  std::size_t entries = 0;
  std::optional<JournalError> failed;
  while (!failed) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) failed = JournalError::io(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Unrelated files count towards the limit too, since the extension is looked at only
    // afterwards.
    if (++entries > kMaxFolderEntries || !base::utf8::is_valid(name)) {
      failed = JournalError::invalid();
      break;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) continue;
    const std::string_view ext = name.substr(dot);
    if (ext != kOpenExt && ext != kJournalExt && ext != kSealExt) continue;
    const auto id = journal_id(name.substr(0, dot));
    if (!id) {
      failed = JournalError::invalid();
      break;
    }
    // The set merges the marker, line and seal files of one journal into a single entry.
    ids.insert(id->to_string());
  }
  ::closedir(dir);
  if (failed) return std::unexpected(*failed);
  return ids;
}

JournalEntry classify_journal(int folder, const c::Uuid& id, Clock::time_point now) {
  JournalEntry entry{.id = id.to_string()};
  struct stat st {};
  // Age is looked at first, so an old journal is listed as expired even when its seal is valid. If
  // the look-up fails, the read below decides.
  if (::fstatat(folder, file_name(id, kJournalExt).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (expired(modified_at(st), now)) {
      entry.state = JournalState::Expired;
      return entry;
    }
  }
  auto read = finished::read_sealed_transcript(folder, id, now);
  // Any failure to read counts as interrupted: a missing seal, a digest that differs, a
  // modification time in the future or an I/O error.
  if (!read) {
    entry.state = JournalState::Interrupted;
    entry.partial = true;
  } else {
    entry.state = JournalState::Sealed;
    entry.partial = read->partial;
  }
  return entry;
}

}  // namespace

std::string JournalError::message() const {
  if (kind == Kind::Invalid) return std::string(kInvalidText);
  return os::message(os::OsError{os_code});
}

std::string_view state_text(JournalState state) noexcept {
  switch (state) {
    case JournalState::Sealed:
      return "sealed";
    case JournalState::Interrupted:
      return "interrupted";
    case JournalState::Expired:
      return "expired";
  }
  // Reached only for a value outside the enumerators.
  return "interrupted";
}

namespace mutation {

std::mutex& MUTATION() noexcept {
  // Allocated once and never freed, so the mutex still exists while other static objects are being
  // destroyed at exit.
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

// Never waits: callers must check owns_lock() and answer Busy when it is false.
std::unique_lock<std::mutex> try_lock() noexcept {
  return std::unique_lock<std::mutex>(MUTATION(), std::try_to_lock);
}

JournalResult<os::UniqueFd> directory(const std::filesystem::path& data_dir) {
  const int data = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (data < 0) return io_error();
  const os::UniqueFd data_fd(data);
  const std::string name(kFolderName);
  // An existing name is accepted here, whatever it is; the checks below then refuse a link or a
  // plain file. O_NOFOLLOW repeats the link check at opening, because the name may have changed
  // since the look-up.
  if (::mkdirat(data_fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return io_error();
  struct stat st {};
  if (::fstatat(data_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return io_error();
  if (!S_ISDIR(st.st_mode)) return invalid();
  const int folder =
      ::openat(data_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return io_error();
  return os::UniqueFd(folder);
}

// Callers hold the mutation lock, so the count and the name checks still hold when the files are
// created.
JournalResult<OpenJournal> begin_journal(const std::filesystem::path& data_dir, const c::Uuid& id) {
  if (id.is_nil()) return invalid();
  auto folder = directory(data_dir);
  if (!folder) return std::unexpected(folder.error());
  // Listed as the listing lists them, which also completes the seals other
  // journals left pending.
  auto journals = finished::scan_directory(folder->get());
  if (!journals) return std::unexpected(journals.error());
  if (journals->size() >= kMaxJournals) return invalid();
  // One leftover file of any kind makes the identifier unusable. A look-up that fails for a reason
  // other than "not found" is refused as well, since the name might be taken.
  for (const std::string_view ext : {kOpenExt, kJournalExt, kSealExt}) {
    struct stat st {};
    if (::fstatat(folder->get(), file_name(id, ext).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
      return invalid();
    }
  }
  {
    // The marker is created and synced before the line file. A stop between the two leaves a
    // marker alone, which lists as interrupted, and not a line file without its marker.
    auto marker = create_regular(folder->get(), file_name(id, kOpenExt), O_WRONLY);
    if (!marker) return std::unexpected(marker.error());
    if (auto synced = os::sync_file(marker->get()); !synced) return io_error(synced.error().code);
  }
  // Opened for reading as well, because seal_journal reads the lines back through this same
  // handle.
  auto file = create_regular(folder->get(), file_name(id, kJournalExt), O_RDWR);
  if (!file) return std::unexpected(file.error());
  return OpenJournal{.id = id, .lines = 0, .folder = *std::move(folder), .file = *std::move(file)};
}

JournalResult<void> append_line(OpenJournal& journal, std::string_view bytes) {
  // The count goes up once per call, so `bytes` should be one line as transcript_line builds it.
  if (journal.lines >= kMaxLines) return invalid();
  struct stat st {};
  if (::fstat(journal.file.get(), &st) != 0) return io_error();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Written as a subtraction so the sum cannot overflow; the first test keeps the subtraction from
  // going below zero. With a limit of 100 and 90 bytes in the file, 10 more pass (90 > 90 is
  // false) and 11 are refused (90 > 89).
  if (bytes.size() > kMaxJournalBytes || size > kMaxJournalBytes - bytes.size()) return invalid();
  if (::lseek(journal.file.get(), 0, SEEK_END) < 0) return io_error();
  if (auto written = os::write_all(journal.file.get(), bytes); !written) {
    return io_error(written.error().code);
  }
  // The line is counted and reported as stored only after the sync, so a success means it has been
  // handed to the disk.
  if (auto synced = os::sync_file(journal.file.get()); !synced) {
    return io_error(synced.error().code);
  }
  ++journal.lines;
  return {};
}

JournalResult<void> seal_journal(OpenJournal journal, Clock::time_point now) {
  // Both handles close when `journal` goes, whatever the outcome.
  if (auto synced = os::sync_file(journal.file.get()); !synced) {
    return io_error(synced.error().code);
  }
  if (::lseek(journal.file.get(), 0, SEEK_SET) < 0) return io_error();
  auto content = read_up_to(journal.file.get(), kMaxJournalBytes + 1);
  if (!content) return std::unexpected(content.error());
  // The whole journal must parse and hold at least one line before it is sealed; an empty one
  // stays unsealed.
  auto text = finished::parse_transcript(*content);
  if (!text) return std::unexpected(text.error());
  if (text->empty()) return invalid();
  // Read again through the file's name and compared with what the handle gave. If the name now
  // leads to another file, the seal would describe content that later readers do not find.
  auto by_name = finished::read_journal_bytes(journal.folder.get(), journal.id, now);
  if (!by_name) return std::unexpected(by_name.error());
  if (*by_name != *content) return invalid();
  return write_seal(journal.folder.get(), journal.id, *content, false);
}

JournalResult<void> write_seal(int folder, const c::Uuid& id, std::string_view bytes,
                               bool partial) {
  const std::string record =
      forms::write_seal(forms::Seal{.digest = digest_hex(bytes), .partial = partial});
  // The order matters: seal written, seal synced, marker removed. A stop before the last step
  // leaves both files, which complete_pending_seal can finish; removing the marker first could
  // leave a journal that looks finished but has no usable seal.
  auto file = create_regular(folder, file_name(id, kSealExt), O_WRONLY);
  if (!file) return std::unexpected(file.error());
  if (auto written = os::write_all(file->get(), record); !written) {
    return io_error(written.error().code);
  }
  if (::fdatasync(file->get()) != 0) return io_error();
  return remove_if_present(folder, file_name(id, kOpenExt));
}

std::string transcript_line(c::Timestamp at, std::string_view text) {
  std::string line = R"({"at":")";
  line += c::format_utc_rfc3339(at);
  line += R"(","text":)";
  // append_string supplies the quotes around the text, which is why the literal above ends at the
  // colon.
  json::append_string(line, text);
  line += "}\n";
  return line;
}

}  // namespace mutation

namespace finished {

JournalResult<std::string> parse_transcript(std::string_view bytes) {
  if (bytes.size() > kMaxJournalBytes) return invalid();
  // With this check each search for a line feed below finds one, so `end` is never npos. Empty
  // input passes and gives an empty text, which callers must refuse themselves.
  if (!bytes.empty() && bytes.back() != '\n') return invalid();
  if (!base::utf8::is_valid(bytes)) return invalid();
  std::string text;
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    // Lines ending in "\r\n" are accepted too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lines >= kMaxLines) return invalid();
    auto segment = forms::read_segment(line);
    if (!segment) return invalid();
    if (!c::parse_rfc3339_strict(segment->at)) return invalid();
    // Blank segments are refused, so an empty result can only mean that there were no lines.
    if (base::unicode::is_blank(segment->text)) return invalid();
    // Segments are joined without a trailing line feed: "hi" and "yes" give "hi\nyes".
    if (lines > 0) text += '\n';
    text += segment->text;
    ++lines;
  }
  return text;
}

JournalResult<std::string> read_journal_bytes(int folder, const c::Uuid& id,
                                              Clock::time_point now) {
  auto file = open_regular(folder, file_name(id, kJournalExt), O_RDONLY);
  if (!file) return std::unexpected(file.error());
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return io_error();
  const auto modified = modified_at(st);
  // A modification time later than `now` is refused, since no age can be worked out from it.
  if (modified > std::chrono::time_point_cast<std::chrono::nanoseconds>(now) ||
      expired(modified, now)) {
    return invalid();
  }
  auto bytes = read_up_to(file->get(), kMaxJournalBytes + 1);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kMaxJournalBytes) return invalid();
  return bytes;
}

// Success does not mean that the marker is gone. A missing or unusable seal, an unreadable journal
// or a differing digest all return success with the marker kept, so callers that need it gone must
// look again, as settle_pending_seal does.
JournalResult<void> complete_pending_seal(int folder, const c::Uuid& id, Clock::time_point now) {
  auto marker = exists(folder, file_name(id, kOpenExt));
  if (!marker) return std::unexpected(marker.error());
  if (!*marker) return {};
  auto sealed = exists(folder, file_name(id, kSealExt));
  if (!sealed) return std::unexpected(sealed.error());
  if (!*sealed) return {};
  auto seal = read_seal_file(folder, id);
  if (!seal) return std::unexpected(seal.error());
  if (!*seal) return {};
  auto bytes = read_journal_bytes(folder, id, now);
  if (!bytes) return {};
  if (digest_hex(*bytes) != (*seal)->digest) return {};
  // The marker goes only after the digest has matched, because its absence is what lets a reader
  // go straight to the seal.
  if (::unlinkat(folder, file_name(id, kOpenExt).c_str(), 0) != 0) return io_error();
  return {};
}

namespace {

// Completes the seal pending beside the journal's marker; invalid when the
// marker is still there afterwards.
JournalResult<void> settle_pending_seal(int folder, const c::Uuid& id, Clock::time_point now) {
  if (auto completed = complete_pending_seal(folder, id, now); !completed) {
    return std::unexpected(completed.error());
  }
  auto still = exists(folder, file_name(id, kOpenExt));
  if (!still) return std::unexpected(still.error());
  if (*still) return invalid();
  return {};
}

}  // namespace

JournalResult<Transcript> read_sealed_transcript(int folder, const c::Uuid& id,
                                                 Clock::time_point now) {
  auto marker = exists(folder, file_name(id, kOpenExt));
  if (!marker) return std::unexpected(marker.error());
  if (*marker) {
    if (auto settled = settle_pending_seal(folder, id, now); !settled) {
      return std::unexpected(settled.error());
    }
  }
  auto seal = read_seal_file(folder, id);
  if (!seal) return std::unexpected(seal.error());
  if (!*seal) return invalid();
  auto bytes = read_journal_bytes(folder, id, now);
  if (!bytes) return std::unexpected(bytes.error());
  // The digest covers all bytes of the file, including a torn last line; that tail is cut only
  // afterwards, while parsing.
  if (digest_hex(*bytes) != (*seal)->digest) return invalid();
  auto text = parse_sealed_content(*bytes, (*seal)->partial);
  if (!text) return std::unexpected(text.error());
  return Transcript{.text = *std::move(text), .partial = (*seal)->partial};
}

JournalResult<std::vector<JournalEntry>> scan_directory(int folder, Clock::time_point now) {
  auto ids = journal_ids(folder);
  if (!ids) return std::unexpected(ids.error());
  std::vector<JournalEntry> listed;
  listed.reserve(ids->size());
  for (const std::string& text : *ids) {
    // The dereference is sound because each string in the set came from an identifier that
    // journal_id accepted. Classifying can remove the marker of a journal with a valid seal, so a
    // listing may change the folder.
    listed.push_back(classify_journal(folder, *journal_id(text), now));
  }
  return listed;
}

JournalResult<void> recover_partial(int folder, const c::Uuid& id, Clock::time_point now) {
  auto bytes = read_journal_bytes(folder, id, now);
  if (!bytes) return std::unexpected(bytes.error());
  // Only the complete lines have to parse, so a line torn by a crash does not prevent recovery. A
  // bad line before it still does.
  auto text = parse_transcript(complete_lines(*bytes));
  if (!text) return std::unexpected(text.error());
  if (text->empty()) return invalid();
  auto sealed = exists(folder, file_name(id, kSealExt));
  if (!sealed) return std::unexpected(sealed.error());
  // The seal is made over all the bytes, torn tail included, because the reader hashes the file as
  // it stands. The partial flag is what later permits the tail to be cut.
  if (!*sealed) return mutation::write_seal(folder, id, *bytes, true);
  auto marker = exists(folder, file_name(id, kOpenExt));
  if (!marker) return std::unexpected(marker.error());
  // With a seal and no marker the journal is already finished, so there is nothing to recover.
  if (!*marker) return invalid();
  return settle_pending_seal(folder, id, now);
}

JournalResult<void> discard(int folder, const c::Uuid& id) {
  // The seal goes first, so a removal that stops halfway cannot leave a journal that still reads
  // as sealed. The marker goes last and keeps the identifier listed until then, so the removal can
  // be tried again.
  for (const std::string_view ext : {kSealExt, kJournalExt, kOpenExt}) {
    if (auto removed = remove_if_present(folder, file_name(id, ext)); !removed) return removed;
  }
  return {};
}

std::expected<std::vector<JournalEntry>, HostFailure> read_journals() {
  const auto held = mutation::try_lock();
  if (!held.owns_lock()) return std::unexpected(HostFailure::Busy);
  const auto data_dir = os::desktop_data_dir();
  if (!data_dir) return std::unexpected(HostFailure::Unavailable);
  auto folder = mutation::directory(*data_dir);
  if (!folder) return std::unexpected(HostFailure::Unavailable);
  auto listed = scan_directory(folder->get());
  if (!listed) return std::unexpected(HostFailure::Unavailable);
  return *std::move(listed);
}

std::expected<void, HostFailure> manage(const c::Uuid& id, bool discard_it, bool confirmed) {
  // Refused before the lock or the disk is touched.
  if (!confirmed || id.is_nil()) return std::unexpected(HostFailure::Refused);
  const auto held = mutation::try_lock();
  if (!held.owns_lock()) return std::unexpected(HostFailure::Busy);
  const auto data_dir = os::desktop_data_dir();
  if (!data_dir) return std::unexpected(HostFailure::Unavailable);
  auto folder = mutation::directory(*data_dir);
  if (!folder) return std::unexpected(HostFailure::Unavailable);
  // Both actions run under the lock taken above, and each of their failures is reported only as
  // Unavailable.
  auto done = discard_it ? discard(folder->get(), id) : recover_partial(folder->get(), id);
  if (!done) return std::unexpected(HostFailure::Unavailable);
  return {};
}

}  // namespace finished

}  // namespace kova::voice::host::meeting_journal
