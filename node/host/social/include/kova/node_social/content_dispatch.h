// Content preparation for publishing as operations of "content.prepare":
// a file named by its path becomes a media file pinned by its fingerprint,
// and a content job (a package, a clip or a report) is dispatched through
// the node's one road for intents into the content lane.
//
//   auto file = content_dispatch::media_file("/home/u/clip.mp4");   // or Refused/Unavailable
//   auto prepared = content_dispatch::dispatch(store, job, now);
//
// Every dispatch is a new intent, so a preparation that failed or was
// stopped can be asked for again; the caller keeps the operation of the
// status it got back to confirm or stop that one.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kova/contracts/content.h"
#include "kova/contracts/media_file.h"
#include "kova/contracts/operation.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::content_dispatch {

enum class MediaFileRefusal : std::uint8_t {
  Refused,      // not a trimmed absolute path of at most 1024 characters without ".."
  Unavailable,  // the file could not be fingerprinted
};

// The media file at `path` with its fingerprint, read now. The path is taken
// as it is: white space at either end makes it Refused, not trimmed away.
[[nodiscard]] std::expected<contracts::content::MediaFile, MediaFileRefusal> media_file(
    std::string_view path);

struct Prepared {
  contracts::content::Job job;
  contracts::OperationStatusProjection status;
};

// Plans and dispatches the job's preparation at `now` under a fresh
// intent; the new operation's status.
[[nodiscard]] std::expected<Prepared, DispatchFailure> dispatch(const store::SqliteStore& store,
                                                               const contracts::content::Job& job,
                                                               contracts::Timestamp now);

}  // namespace kova::node_host::content_dispatch
