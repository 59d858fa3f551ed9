/*
 * Turns a content job into files in a new folder and later checks that folder against the recorded
 * evidence. Execution takes a stop entry for the operation, checks the inputs, creates the folder,
 * writes the files by job kind and fingerprints what landed on disk. Creating the folder divides
 * the two failure results: before it a failure is final, after it the outcome is unknown.
 * Verification rebuilds the expected names and contents with the same helpers that wrote them, so
 * a change to a helper affects both sides. The one state shared between threads is the stop
 * registry, guarded by its mutex, while a running job reads its own atomic flag without the lock.
 */
#include "kova/os/content/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/content.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/json/social.h"
#include "kova/core/domain_registry.h"
#include "kova/files_native/fingerprint.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"
#include "kova/os/content/report.h"
#include "kova/os/file.h"
#include "kova/os/process.h"
#include "kova/os/process/owned_process.h"

namespace kova::os::content {
namespace {

namespace cc = contracts::content;
namespace fingerprint = files_native::fingerprint;
using contracts::OperationError;
using contracts::OperationErrorCode;
using Clock = std::chrono::steady_clock;

// Also the copy's stop granularity: the stop flag is read once per chunk, so a larger chunk makes
// a stop take effect later.
constexpr std::size_t kCopyChunkBytes = 65'536;
// Bounds the memory spent on the tool's output. Going past it rejects the probe rather than
// cutting the text, since cut JSON could not be relied on.
constexpr std::size_t kProbeOutputMaxBytes = 4096;
constexpr std::uint64_t kMaxReviewedBytes = 536'870'912;
constexpr std::size_t kRecordPathMaxChars = 1024;
constexpr auto kTranscodeDeadline = std::chrono::seconds(180);
constexpr auto kTranscodePoll = std::chrono::milliseconds(50);
constexpr auto kProbeDeadline = std::chrono::seconds(5);
constexpr auto kProbePoll = std::chrono::milliseconds(25);
// In seconds, either way. A clip from 1,500 to 4,000 ms should last 2.5 s, so a measured length
// from 2.25 to 2.75 s passes.
constexpr double kClipTolerance = 0.25;

// Only valid while the job's folder has not been created by this call, because it tells the caller
// that nothing was produced.
engine::ExecutionOutcome not_prepared() {
  return engine::ExecutionOutcome::failed(
      OperationError{OperationErrorCode::ExecutionFailed, false});
}

// For every failure after the folder was created, when files may be there, whole or partial.
engine::ExecutionOutcome maybe_prepared() {
  return engine::ExecutionOutcome::unknown(
      OperationError{OperationErrorCode::ExecutionFailed, true});
}

engine::VerificationOutcome mismatch() {
  return engine::VerificationOutcome::failed(
      OperationError{OperationErrorCode::EvidenceMismatch, false});
}

// -- the stop registry -----------------------------------------------------

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct StopEntry {
  // Shared with the running job, so the job can read the flag without the registry lock and
  // without a pointer into the map.
  StopFlag flag;
  // While true, the entry is neither evicted from a full table nor dropped by forget_stop; it goes
  // when the job's JobStop is destroyed.
  bool running = false;  // held by the job under way
  // The entry's place in creation order, used to find the oldest. Asking again for the same
  // operation does not renew it.
  std::uint64_t asked = 0;
};

struct StopRegistry {
  std::mutex mutex;
  std::map<contracts::Uuid, StopEntry> entries;  // guarded by mutex
  // The last number given out. It grows with every new entry, whether a stop or a starting job
  // made it.
  std::uint64_t asked = 0;                       // guarded by mutex
};

// One registry for the process, built on first use; C++ makes that first construction thread-safe.
StopRegistry& stop_registry() {
  static StopRegistry registry;
  return registry;
}

// The entry of `id`, made when missing; none when running jobs fill the
// table. A full table gives up the oldest stop asked for a job that is not
// running: its operation may never be confirmed, and it must not keep the
// table from later jobs and stops.
StopEntry* stop_entry(StopRegistry& registry, const contracts::Uuid& id) {
  // The caller must hold the registry's mutex and keep it while using the returned pointer, since
  // another thread could erase the entry once it is released.
  if (const auto found = registry.entries.find(id); found != registry.entries.end()) {
    return &found->second;
  }
  // Evicting before inserting keeps the table at 64 entries at most. With a full table whose
  // lowest numbers are 3 (running), 5 and 9 (both waiting), the entry numbered 5 is erased.
  if (registry.entries.size() >= kMaxRunningJobs) {
    auto oldest = registry.entries.end();
    for (auto it = registry.entries.begin(); it != registry.entries.end(); ++it) {
      if (!it->second.running &&
          (oldest == registry.entries.end() || it->second.asked < oldest->second.asked)) {
        oldest = it;
      }
    }
    // Every entry belongs to a running job and none may be taken from it, so the caller gets null
    // and must refuse.
    if (oldest == registry.entries.end()) return nullptr;
    registry.entries.erase(oldest);
  }
  StopEntry entry{.flag = std::make_shared<std::atomic<bool>>(false), .asked = ++registry.asked};
  return &registry.entries.emplace(id, std::move(entry)).first->second;
}

// The entry a running job holds; leaving the job removes it.
class JobStop {
 public:
  static std::optional<JobStop> take(const contracts::Uuid& id) {
    StopRegistry& registry = stop_registry();
    // One lock covers both finding the entry and marking it running; otherwise a stop for another
    // operation could evict it in between. A stop asked for earlier is kept, because the existing
    // entry and its flag are reused.
    const std::lock_guard lock(registry.mutex);
    StopEntry* entry = stop_entry(registry, id);
    if (entry == nullptr) return std::nullopt;
    entry->running = true;
    return JobStop(id, entry->flag);
  }
  // Needed to return the object through std::optional. Moving empties the source's shared pointer,
  // which is how the destructor knows that the source no longer owns the entry.
  JobStop(JobStop&& other) noexcept = default;
  JobStop& operator=(JobStop&&) = delete;
  ~JobStop() {
    // A moved-from object must not erase the entry that its successor still holds.
    if (!flag_) return;
    StopRegistry& registry = stop_registry();
    const std::lock_guard lock(registry.mutex);
    registry.entries.erase(id_);
  }
  // Takes no lock, so it is cheap enough to call for each chunk and each poll.
  [[nodiscard]] bool stopped() const noexcept { return flag_->load(std::memory_order_acquire); }

 private:
  JobStop(const contracts::Uuid& id, StopFlag flag) : id_(id), flag_(std::move(flag)) {}
  contracts::Uuid id_;
  StopFlag flag_;
};

// -- files -----------------------------------------------------------------

std::string folder_name(const contracts::Uuid& id) {
  // Execution and verification both derive the folder from this, so the two must keep agreeing on
  // the text.
  return id.to_string();
}

// The modification time counts too: a file rewritten with identical bytes but a new time is
// treated as changed. Copies are therefore compared by size and hash alone where they are matched
// with their source.
bool same_fingerprint(const contracts::machine::FileFingerprint& seen,
                      const contracts::machine::FileFingerprint& recorded) {
  return seen.size_bytes == recorded.size_bytes && seen.modified_ms == recorded.modified_ms &&
         seen.content_hash == recorded.content_hash;
}

// False also when no fingerprint can be taken, so a missing or unreadable file counts as changed.
bool unchanged(const cc::MediaFile& file) {
  const auto seen = fingerprint::fingerprint_file(file.path.str());
  return seen && same_fingerprint(*seen, file.fingerprint);
}

bool passes_path_check(const std::filesystem::path& folder) {
  // The checker is given the path of a name inside the folder; nothing is created under that name
  // here.
  return fingerprint::check_path_components((folder / ".probe").string(), true).has_value();
}

// A path text fit for a file record: trimmed, at most 1024 characters, no
// control character, absolute, and no "." or ".." component.
bool record_path_text(std::string_view text) {
  if (!base::unicode::is_trimmed(text) || !base::utf8::is_valid(text)) return false;
  if (base::utf8::count_up_to(text, kRecordPathMaxChars) > kRecordPathMaxChars) return false;
  if (base::unicode::contains_control(text) || !text.starts_with('/')) return false;
  std::size_t start = 1;
  // Walks the components after the leading slash. For "/a/../b" it sees "a", then "..", and
  // refuses. For "/a/b" the last search finds no slash, substr clamps to the end of the text, and
  // "b" is still tested before the function returns true.
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const std::string_view component = text.substr(start, slash - start);
    if (component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Creates `path` exclusively (0666 before the umask), writes all of
// `bytes` and syncs it before closing.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the open fail if the name exists, even as a symbolic link, so no existing file is
  // overwritten or followed.
  const os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return false;
  return os::write_all(fd.get(), bytes).has_value() && os::sync_file(fd.get()).has_value();
}

// Copies exactly `size` bytes of `source` into a new `destination`, giving
// up when a stop is asked for before a chunk.
bool copy_reviewed(const std::filesystem::path& source, const std::filesystem::path& destination,
                   std::uint64_t size, const JobStop& stop) {
  const os::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return false;
  const os::UniqueFd out(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return false;
  std::vector<char> chunk(kCopyChunkBytes);
  std::uint64_t copied = 0;
  // One byte more than expected is allowed so that a source that has grown is noticed. For a size
  // of 100,000 the reads ask for 65,536, then 34,465 bytes; an unchanged source ends at 100,000,
  // while a longer one reaches 100,001 and fails the final comparison.
  const std::uint64_t allowance = size + 1;
  while (copied < allowance) {
    if (stop.stopped()) return false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunkBytes, allowance - copied));
    const ssize_t got = ::read(in.get(), chunk.data(), want);
    // An interrupted read moved no data, so it is repeated, after another look at the stop flag.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (!os::write_all(out.get(), std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
      return false;
    }
    copied += static_cast<std::uint64_t>(got);
  }
  // A source that is too short or too long fails here. The partial or overlong copy stays in the
  // folder, which the caller reports as unknown.
  return os::sync_file(out.get()).has_value() && copied == size;
}

// Verification compares this text byte for byte with the file on disk, so changing the layout
// makes folders written earlier fail.
std::string publication_json(const contracts::social::Publication& publication) {
  return json::indented(json::to_json(publication));
}

// Callers pass positions counted from 1, so the second file of a package with extension "jpg"
// becomes "media-2.jpg". The original file name is not kept, so two sources with equal names
// cannot collide.
std::string media_name(std::size_t position, const std::string& extension) {
  return "media-" + std::to_string(position) + "." + extension;
}

// -- ffmpeg and ffprobe ----------------------------------------------------

std::string seconds_text(std::uint64_t ms) {
  // The milliseconds are padded to three digits: 61,005 ms gives "61.005", where plain joining
  // would give "61.5". Integer arithmetic keeps the text exact and free of the locale's decimal
  // sign.
  std::string digits = std::to_string(ms % 1000);
  return std::to_string(ms / 1000) + "." + std::string(3 - digits.size(), '0') + digits;
}

// What the checks need to know of a video: its length in seconds and the size of its first video
// stream in pixels.
struct Probe {
  double duration = 0.0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

std::optional<Probe> probe(const std::filesystem::path& file) {
  auto child = os::process::OwnedProcess::spawn(
      {.argv = os::tool_command(
           {"ffprobe", "-v", "error", "-protocol_whitelist", "file,pipe", "-select_streams", "v:0",
            "-show_entries", "stream=width,height:format=duration", "-of", "json", file.string()}),
       .pipe_out = true});
  if (!child) return std::nullopt;
  const os::UniqueFd out = child->take_stdout();
  // Without this, a read with no data waiting would block and the deadline below would never be
  // looked at.
  if (::fcntl(out.get(), F_SETFL, O_NONBLOCK) != 0) return std::nullopt;
  std::string output;
  // Reads until nothing is waiting, the stream ends or the limit is passed. The buffer can
  // overshoot the limit by less than one read, so callers test the size afterwards.
  const auto drain = [&]() {
    char buffer[1024];
    for (;;) {
      const ssize_t got = ::read(out.get(), buffer, sizeof buffer);
      if (got <= 0) return;
      output.append(buffer, static_cast<std::size_t>(got));
      if (output.size() > kProbeOutputMaxBytes) return;
    }
  };
  const auto deadline = Clock::now() + kProbeDeadline;
  std::optional<int> status;
  for (;;) {
    // The pipe is emptied before each wait, because a child blocked on a full pipe would never
    // exit.
    drain();
    if (output.size() > kProbeOutputMaxBytes) return std::nullopt;  // the drop kills it
    const auto polled = child->try_wait();
    if (!polled) return std::nullopt;
    if (*polled) {
      status = *polled;
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kProbePoll);
  }
  // The child may have written between the last drain and its exit; this collects that remainder
  // from the pipe.
  drain();
  if (output.size() > kProbeOutputMaxBytes) return std::nullopt;
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  const auto parsed = json::parse_json(output);
  if (!parsed) return std::nullopt;
  const json::JsonValue* format = parsed->find("format");
  const json::JsonValue* duration = format ? format->find("duration") : nullptr;
  const json::JsonValue* streams = parsed->find("streams");
  // ffprobe writes the duration as a JSON string, but width and height as numbers, hence the
  // different kinds expected here.
  if (duration == nullptr || duration->kind() != json::JsonValue::Kind::String) return std::nullopt;
  if (streams == nullptr || streams->kind() != json::JsonValue::Kind::Array ||
      streams->as_array().empty()) {
    return std::nullopt;
  }
  const std::string& text = duration->as_string();
  Probe result;
  // The whole text must be a plain decimal: "12.480000" passes, while "N/A" or trailing characters
  // fail. from_chars ignores the locale, but it accepts "inf" and "nan", which is why finiteness
  // is tested as well.
  const auto read = std::from_chars(text.data(), text.data() + text.size(), result.duration,
                                    std::chars_format::fixed);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size() ||
      !std::isfinite(result.duration) || result.duration <= 0.0) {
    return std::nullopt;
  }
  // The command selects only the first video stream, so the front element is the one wanted; a
  // file without video was already refused by the empty-array test.
  const json::JsonValue& stream = streams->as_array().front();
  const json::JsonValue* width = stream.find("width");
  const json::JsonValue* height = stream.find("height");
  if (width == nullptr || width->kind() != json::JsonValue::Kind::U64 || width->as_u64() == 0 ||
      height == nullptr || height->kind() != json::JsonValue::Kind::U64 || height->as_u64() == 0) {
    return std::nullopt;
  }
  result.width = width->as_u64();
  result.height = height->as_u64();
  return result;
}

// Used right after the cut and again in verification, so both apply the same limits. The frame
// size matters only for vertical clips; others keep whatever size the source gave.
bool clip_check(const std::filesystem::path& file, const cc::Clip& clip) {
  const auto seen = probe(file);
  if (!seen) return false;
  const double wanted = static_cast<double>(clip.end_ms - clip.start_ms) / 1000.0;
  if (std::fabs(seen->duration - wanted) > kClipTolerance) return false;
  return !clip.vertical || (seen->width == 720 && seen->height == 1280);
}

bool transcode(const cc::Clip& clip, const std::filesystem::path& output, const JobStop& stop) {
  // The arguments go to the process as a list, so a path needs no quoting. A clip from 1,500 to
  // 4,000 ms gives "-ss 1.500" and "-t 2.500": the second is a length, not an end time. The
  // question mark in "0:a:0?" makes audio optional, so a silent source still works, and "-n"
  // refuses to overwrite an existing output.
  std::vector<std::string> argv = {"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-n",
                                   "-protocol_whitelist",
                                   "file,pipe",
                                   "-ss",
                                   seconds_text(clip.start_ms),
                                   "-i",
                                   clip.source.path.str(),
                                   "-t",
                                   seconds_text(clip.end_ms - clip.start_ms),
                                   "-map",
                                   "0:v:0",
                                   "-map",
                                   "0:a:0?",
                                   "-map_metadata",
                                   "-1",
                                   "-threads",
                                   "2"};
  if (clip.vertical) {
    // Scales until both sides cover the target, then crops the excess from the centre. A 1920x1080
    // source becomes about 2276x1280 and loses its left and right parts, so the picture is neither
    // stretched nor given bars.
    argv.insert(argv.end(),
                {"-vf", "scale=720:1280:force_original_aspect_ratio=increase,crop=720:1280"});
  }
  // The "-fs" limit equals 512 MiB. A clip ended early by it comes out too short, which the length
  // check after the cut is there to catch.
  argv.insert(argv.end(),
              {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
               "-c:a", "aac", "-movflags", "+faststart", "-fs", "536870912", output.string()});
  auto child = os::process::OwnedProcess::spawn({.argv = os::tool_command(std::move(argv))});
  if (!child) return false;
  const auto deadline = Clock::now() + kTranscodeDeadline;
  for (;;) {
    const auto polled = child->try_wait();
    // A stop, the deadline or a failed wait: the handle's drop kills the
    // group and reaps the child.
    if (!polled || stop.stopped() || Clock::now() >= deadline) return false;
    if (*polled) return WIFEXITED(**polled) && WEXITSTATUS(**polled) == 0;
    std::this_thread::sleep_for(kTranscodePoll);
  }
}

// -- execution -------------------------------------------------------------

// The media a job reads: every file of a package, the source of a clip.
std::vector<const cc::MediaFile*> job_media(const cc::Job& job) {
  std::vector<const cc::MediaFile*> media;
  if (const auto* package = std::get_if<cc::Package>(&job.v)) {
    for (const cc::MediaFile& file : package->files) media.push_back(&file);
  } else if (const auto* clip = std::get_if<cc::Clip>(&job.v)) {
    media.push_back(&clip->source);
  }
  return media;
}

// Writes the job's files into the new folder; the names written, in order.
std::optional<std::vector<std::filesystem::path>> write_job(const cc::Job& job,
                                                            const std::filesystem::path& folder,
                                                            const JobStop& stop) {
  // Any failure returns nothing and leaves the files already written in place; the caller does not
  // learn which ones exist.
  std::vector<std::filesystem::path> written;
  if (const auto* package = std::get_if<cc::Package>(&job.v)) {
    const auto& publication = package->publication;
    for (const auto& [name, bytes] :
         {std::pair{"caption.txt", caption_text(publication.title.str(), publication.body.str())},
          std::pair{"publication.json", publication_json(publication)}}) {
      if (!write_new_file(folder / name, bytes)) return std::nullopt;
      written.push_back(folder / name);
    }
    for (std::size_t i = 0; i < package->files.size(); ++i) {
      const cc::MediaFile& file = package->files[i];
      if (stop.stopped()) return std::nullopt;
      const auto extension = media_extension(file.path.str());
      if (!extension) return std::nullopt;
      const std::filesystem::path copy = folder / media_name(i + 1, *extension);
      if (!copy_reviewed(file.path.str(), copy, file.fingerprint.size_bytes, stop)) {
        return std::nullopt;
      }
      // The copy is read back from disk and compared with the reviewed fingerprint. Matching the
      // size alone would miss a source changed to other bytes of the same length. The modification
      // time is left out because the copy has its own.
      const auto seen = fingerprint::fingerprint_file(copy.string());
      if (!seen || seen->size_bytes != file.fingerprint.size_bytes ||
          seen->content_hash != file.fingerprint.content_hash) {
        return std::nullopt;
      }
      written.push_back(copy);
    }
  } else if (std::holds_alternative<cc::Report>(job.v)) {
    const auto files = report::render(job);
    if (!files) return std::nullopt;
    for (const NamedFile& file : *files) {
      // Rendering is not interrupted by a stop; the flag is looked at again before each file is
      // written.
      if (stop.stopped() || !write_new_file(folder / file.name, file.bytes)) return std::nullopt;
      written.push_back(folder / file.name);
    }
  } else {
    const auto& clip = std::get<cc::Clip>(job.v);
    const std::filesystem::path output = folder / "clip.mp4";
    if (!transcode(clip, output, stop)) return std::nullopt;
    // ffmpeg opened the source by path and ran for some time, so the source is checked again after
    // the cut: a change made meanwhile means the clip may not show the reviewed material.
    if (!unchanged(clip.source) || !clip_check(output, clip)) return std::nullopt;
    written.push_back(output);
  }
  return written;
}

}  // namespace

// Verification rebuilds this text and compares it byte for byte, so even a changed line feed would
// make existing packages fail.
std::string caption_text(std::string_view title, std::string_view body) {
  std::string caption(title);
  caption += "\n\n";
  caption += body;
  caption += "\n";
  return caption;
}

std::optional<std::string> media_extension(std::string_view path) {
  // The directory part is cut off first, so a dot in a folder name is not mistaken for an
  // extension: "/a.mp4/clip" has none, and "/a/b.tar.MP4" gives "mp4". A name ending in a dot
  // yields empty text, which matches no accepted value.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    // Only ASCII letters are lowered, by hand, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const std::string_view accepted : {"mp4", "mov", "jpg", "png", "webm", "jpeg", "webp"}) {
    if (extension == accepted) return extension;
  }
  return std::nullopt;
}

engine::ExecutionOutcome execute(const std::optional<std::filesystem::path>& data_dir,
                                 const contracts::PreparedEffect& prepared,
                                 const contracts::EvidenceId& evidence_id,
                                 contracts::Timestamp observed_at) {
  const auto* effect = prepared.effect.as<cc::Effect>();
  if (effect == nullptr || !data_dir) return not_prepared();
  const cc::Job& job = std::get<cc::PrepareEffect>(effect->v).job;
  // Taken before the slower checks, so a stop that arrives during them finds this job's flag.
  // Every return below releases the entry through the destructor.
  const auto stop = JobStop::take(prepared.operation_id);
  if (!stop || stop->stopped() || !job.valid()) return not_prepared();
  if (!passes_path_check(*data_dir)) return not_prepared();
  for (const cc::MediaFile* file : job_media(job)) {
    // All media are checked before any folder exists, so a changed file or unsupported extension
    // ends as a plain failure rather than an unknown outcome.
    if (!unchanged(*file) || !media_extension(file->path.str())) return not_prepared();
  }
  if (const auto* clip = std::get_if<cc::Clip>(&job.v)) {
    const auto source = probe(clip->source.path.str());
    // A source of 10.0 s allows an end of 10,000 ms but not 10,001. The tolerance used for the
    // finished clip does not apply here.
    if (!source || source->duration * 1000.0 < static_cast<double>(clip->end_ms)) {
      return not_prepared();
    }
  }
  const std::filesystem::path content = *data_dir / "content";
  struct stat seen {};
  // An existing entry of any type is accepted by lstat without following a link; the path check
  // that follows decides whether it may be used.
  if (::lstat(content.c_str(), &seen) != 0 && ::mkdir(content.c_str(), 0777) != 0) {
    return not_prepared();
  }
  if (!passes_path_check(content)) return not_prepared();
  const std::filesystem::path folder = content / folder_name(prepared.operation_id);
  // mkdir fails if the name exists, so of two runs for the same operation only one can create the
  // folder, and a repeated run never writes into an earlier result.
  if (::mkdir(folder.c_str(), 0777) != 0) return not_prepared();

  // From here on files may exist: every failure is unknown.
  const auto written = write_job(job, folder, *stop);
  // A stop that arrives after the last file was written still ends the job as unknown, although
  // the files may be complete.
  if (!written || stop->stopped()) return maybe_prepared();
  cc::Artifact artifact;
  const std::string folder_text = base::utf8::to_valid(folder.string());
  if (!record_path_text(folder_text)) return maybe_prepared();
  artifact.directory = folder_text;
  for (const std::filesystem::path& path : *written) {
    const std::string text = path.string();
    if (!base::utf8::is_valid(text) || !record_path_text(text)) return maybe_prepared();
    // The evidence records fingerprints taken from disk after writing, including the new files'
    // own modification times, which verification later requires unchanged.
    const auto taken = fingerprint::fingerprint_file(text);
    auto record_path = contracts::machine::FilePath::try_new(text);
    if (!taken || !record_path) return maybe_prepared();
    artifact.files.push_back(cc::MediaFile{std::move(*record_path), *taken});
  }
  return engine::ExecutionOutcome::observed(contracts::Evidence{
      cc::Evidence{cc::PreparedEvidence{evidence_id, prepared.operation_id, prepared.effect_id,
                                        observed_at, job, std::move(artifact)}}});
}

engine::VerificationOutcome verify(const std::optional<std::filesystem::path>& data_dir,
                                   const contracts::Effect& effect,
                                   const contracts::Evidence& evidence) {
  const auto* content_effect = effect.as<cc::Effect>();
  const auto* content_evidence = evidence.as<cc::Evidence>();
  if (!data_dir || content_effect == nullptr || content_evidence == nullptr ||
      !content_effect->matches_evidence(*content_evidence)) {
    return mismatch();
  }
  const cc::PreparedEvidence& prepared = std::get<cc::PreparedEvidence>(content_evidence->v);
  const std::filesystem::path folder = *data_dir / "content" / folder_name(prepared.operation_id);
  // The second comparison works on path components, so a recorded "/d//content/x" still matches
  // "/d/content/x" although the texts differ.
  if (prepared.artifact.directory != folder.string() &&
      std::filesystem::path(prepared.artifact.directory) != folder) {
    return mismatch();
  }
  if (!passes_path_check(folder)) return mismatch();
  std::map<std::string, const cc::MediaFile*> recorded;
  for (const cc::MediaFile& file : prepared.artifact.files) {
    const std::filesystem::path path(file.path.str());
    // Each recorded file must sit directly in the folder, not in a subfolder, and still match its
    // fingerprint. Only then can the bare file name serve as the key below.
    if (path.parent_path() != folder || !unchanged(file)) return mismatch();
    recorded.emplace(path.filename().string(), &file);
  }
  const cc::Job& job = prepared.job;
  std::vector<std::string> expected;
  const auto bytes_equal = [&](const std::string& name, std::string_view bytes) {
    // The limit is one byte above the expected size, so a file with extra data at the end is not
    // taken for an equal one.
    const auto on_disk = os::read_file_limited(folder / name, bytes.size() + 1);
    return on_disk && *on_disk == bytes;
  };
  if (std::holds_alternative<cc::Report>(job.v)) {
    const auto files = report::render(job);
    if (!files) return mismatch();
    for (const NamedFile& file : *files) {
      if (!bytes_equal(file.name, file.bytes)) return mismatch();
      expected.push_back(file.name);
    }
  } else if (const auto* clip = std::get_if<cc::Clip>(&job.v)) {
    // The length and frame size are measured again; the clip's bytes are covered by the
    // fingerprint check in the loop above.
    if (!clip_check(folder / "clip.mp4", *clip)) return mismatch();
    expected.emplace_back("clip.mp4");
  } else {
    const auto& package = std::get<cc::Package>(job.v);
    const auto& publication = package.publication;
    if (!bytes_equal("caption.txt",
                     caption_text(publication.title.str(), publication.body.str())) ||
        !bytes_equal("publication.json", publication_json(publication))) {
      return mismatch();
    }
    expected.emplace_back("caption.txt");
    expected.emplace_back("publication.json");
    for (std::size_t i = 0; i < package.files.size(); ++i) {
      const cc::MediaFile& file = package.files[i];
      const auto extension = media_extension(file.path.str());
      if (!extension) return mismatch();
      const std::string name = media_name(i + 1, *extension);
      // The record was matched with the disk above, and here it is matched with the reviewed
      // source, so together they tie the copy on disk to what was reviewed.
      const auto found = recorded.find(name);
      if (found == recorded.end() ||
          found->second->fingerprint.size_bytes != file.fingerprint.size_bytes ||
          found->second->fingerprint.content_hash != file.fingerprint.content_hash) {
        return mismatch();
      }
      expected.push_back(name);
    }
  }
  // Compared with the recorded list, not the map, because the map drops repeated names. With three
  // expected names, a record listing one file twice and omitting another has the right count but
  // fails the lookup below.
  if (expected.size() != prepared.artifact.files.size()) return mismatch();
  for (const std::string& name : expected) {
    if (!recorded.contains(name)) return mismatch();
  }
  return engine::VerificationOutcome::verified(engine::VerifiedEffect{
      contracts::Projection{cc::projection(*content_evidence)},
      contracts::ObservedEntity{content_evidence->observed_entity()},
      core::domain_module(contracts::ContractDomain::Content).verification(evidence)});
}

std::optional<std::string> read_reviewed(const cc::MediaFile& file, std::uint64_t limit) {
  const auto& recorded = file.fingerprint;
  // Empty files are refused, and the hash must be 64 lowercase hex digits, the form in which the
  // SHA-256 of the bytes is compared at the end.
  if (recorded.size_bytes == 0 || recorded.size_bytes > kMaxReviewedBytes ||
      recorded.size_bytes > limit || recorded.content_hash.size() != 64 ||
      recorded.content_hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return std::nullopt;
  }
  if (!unchanged(file)) return std::nullopt;
  const os::UniqueFd fd(::open(file.path.str().c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string bytes;
  std::vector<char> chunk(kCopyChunkBytes);
  // One byte beyond the limit may be read, so a file that grew past it shows up as a size mismatch
  // instead of passing as a cut-off prefix.
  const std::uint64_t allowance = limit + 1;
  while (bytes.size() < allowance) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(kCopyChunkBytes, allowance - bytes.size()));
    const ssize_t got = ::read(fd.get(), chunk.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  if (bytes.size() != recorded.size_bytes) return std::nullopt;
  // The file could change between the fingerprint check and the open. Hashing the very bytes that
  // are returned closes that gap, so the caller should use this result and not read the path
  // again.
  if (base::hex_encode(base::sha256(bytes)) != recorded.content_hash) return std::nullopt;
  return bytes;
}

bool request_stop(const contracts::OperationId& operation_id) {
  StopRegistry& registry = stop_registry();
  const std::lock_guard lock(registry.mutex);
  // For a job that has not started, this creates an entry whose flag the job picks up on starting.
  // It stays until that job ends, forget_stop drops it or a full table evicts it.
  StopEntry* entry = stop_entry(registry, operation_id);
  if (entry == nullptr) return false;
  entry->flag->store(true);
  return true;
}

void forget_stop(const contracts::OperationId& operation_id) {
  StopRegistry& registry = stop_registry();
  const std::lock_guard lock(registry.mutex);
  const auto found = registry.entries.find(operation_id);
  // A running job's entry is left alone, since its JobStop will remove it. An unknown operation is
  // ignored, so calling this twice does no harm.
  if (found != registry.entries.end() && !found->second.running) registry.entries.erase(found);
}

}  // namespace kova::os::content
