// Preparing content on disk: a reviewed content job becomes a folder of
// files under the data folder ("content/<operation id>"): a publication
// package (caption, publication JSON and copies of the media), a rendered
// report, or a clip cut with ffmpeg. The evidence lists every file written
// with its fingerprint, and verification checks the folder against it.
//
//   engine::ExecutionOutcome done = os::content::execute(data_dir, prepared, evidence_id, now);
//   ... from another thread, while it runs ...
//   os::content::request_stop(prepared.operation_id);   // the job ends as unknown
//
// ffmpeg and ffprobe are taken from the search path (through the tool
// table, so tests may point them elsewhere).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/operation.h"
#include "kova/engine/ports.h"

namespace kova::contracts::content {
struct MediaFile;
struct Job;
}  // namespace kova::contracts::content

namespace kova::os::content {

inline constexpr std::size_t kMaxRunningJobs = 64;
inline constexpr std::uint64_t kSocialReadLimit = 52'428'800;

// Builds the package of a "content.prepare" effect. Failed (not
// recoverable) while nothing was written: not a content effect, no data
// folder, a stop asked for before the job ran, an invalid job, a media file
// changed since review, a clip source shorter than the clip's end, the
// package folder already there. Once the folder exists every failure is
// unknown and recoverable, and nothing written is removed. Every outcome
// carries "executionFailed".
[[nodiscard]] engine::ExecutionOutcome execute(const std::optional<std::filesystem::path>& data_dir,
                                               const contracts::PreparedEffect& prepared,
                                               const contracts::EvidenceId& evidence_id,
                                               contracts::Timestamp observed_at);

// Verified when the folder holds exactly the recorded files, unchanged, and
// they are what the job gives (a report rendered again byte for byte, the
// caption and publication JSON built again, the clip's length and size);
// else failed with "evidenceMismatch", not recoverable.
[[nodiscard]] engine::VerificationOutcome verify(
    const std::optional<std::filesystem::path>& data_dir, const contracts::Effect& effect,
    const contracts::Evidence& evidence);

// The bytes of a media file only while it is, byte for byte, the file that
// was reviewed (size within `limit` and 512 MiB, fingerprint, SHA-256 of
// what was read).
[[nodiscard]] std::optional<std::string> read_reviewed(const contracts::content::MediaFile& file,
                                                       std::uint64_t limit);

// Asks the job of the operation to stop at its next check (between files
// and copy chunks, every 50 ms while ffmpeg runs); a stop for a job not yet
// running makes it fail when it starts. The table holds 64 entries: when it
// is full, the oldest stop of a job not running gives way; false when 64
// running jobs hold it.
[[nodiscard]] bool request_stop(const contracts::OperationId& operation_id);

// Drops the stop asked for an operation whose job is not running, once the
// operation has ended without it (declined, expired, failed).
void forget_stop(const contracts::OperationId& operation_id);

// The caption of a publication package: title, two line feeds, body, one
// line feed.
[[nodiscard]] std::string caption_text(std::string_view title, std::string_view body);

// The accepted extension of a media path (lower case): the last
// component's text after its last dot, unless the name starts with that
// dot, one of mp4, mov, jpg, png, webm, jpeg, webp in any case.
[[nodiscard]] std::optional<std::string> media_extension(std::string_view path);

}  // namespace kova::os::content
