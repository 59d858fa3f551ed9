/*
 * Turns the model worker's events into rows and the screen's download steps into requests on its
 * channel. A request marks its row queued or failed at once; later progress and completion events,
 * matched by kind, move it on. Each list rebuilds the rows, carrying over the download state of
 * models not yet installed. A download of everything asked for before the first list is remembered
 * in a flag that this list uses up.
 */
#include "kova/place_settings/model_downloads.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kova::place_settings {
namespace {

using node_runtime::SendResult;

std::uint8_t model_percent_of(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 0;
  // Clamped and cut down, the share stays within 0 to 100: 999 of 1000 gives 99, 1500 of 1000
  // gives 100. Floating point keeps the multiplication by 100 from overflowing.
  const long double share =
      static_cast<long double>(std::min(received, total)) * 100 / static_cast<long double>(total);
  return static_cast<std::uint8_t>(share);
}

session::ModelState* model_row_of(std::optional<std::vector<session::ModelState>>& rows,
                                  std::string_view kind) {
  if (!rows) return nullptr;
  const auto found = std::find_if(rows->begin(), rows->end(),
                                  [&](const session::ModelState& row) { return row.kind == kind; });
  // The pointer goes into the vector, so it holds only until a new list replaces the rows.
  return found == rows->end() ? nullptr : &*found;
}

}  // namespace

bool ModelDownloads::ask_list(Requests& requests) {
  return requests && requests->try_send(node_voice::ModelRequest{}) == SendResult::Sent;
}

void ModelDownloads::request(session::ModelState& row, Requests& requests) {
  const bool taken =
      requests &&
      requests->try_send(node_voice::ModelRequest{.install = row.kind}) == SendResult::Sent;
  row.queued = taken;
  row.failed = !taken;
}

void ModelDownloads::download(std::string_view kind, Requests& requests) {
  session::ModelState* row = model_row_of(rows_, kind);
  if (row == nullptr || row->downloading) return;
  request(*row, requests);
}

void ModelDownloads::download_all(Requests& requests) {
  if (!rows_) {
    fetch_ = true;
    // A list that could not be asked for takes the wish back, or a later list asked for only to
    // show the rows would start every download.
    if (!ask_list(requests)) fetch_ = false;
    return;
  }
  for (session::ModelState& row : *rows_) {
    if (!row.installed && !row.downloading) request(row, requests);
  }
}

void ModelDownloads::download_missing(Requests& requests) {
  if (!rows_) return;
  for (session::ModelState& row : *rows_) {
    // A row that failed is asked for again; a queued one is not, so repeated lists do not send its
    // request twice.
    if (!row.installed && !row.downloading && !row.queued) request(row, requests);
  }
}

bool ModelDownloads::apply(const node_voice::ModelReply& reply, Requests& requests) {
  if (const auto* list = std::get_if<node_voice::ModelStates>(&reply)) {
    std::vector<session::ModelState> rows;
    rows.reserve(list->rows.size());
    for (const node_models::ModelReleaseStatus& status : list->rows) {
      session::ModelState row{.kind = status.kind, .installed = status.installed};
      if (status.release_found) row.size = status.total_bytes;
      row.catalogue_unreachable = !status.release_found && !status.installed;
      // A download under way goes on through a new list: given afresh at 0,
      // the row would offer «Скачать» for a model already downloading.
      if (const session::ModelState* held = model_row_of(rows_, status.kind);
          held != nullptr && !row.installed) {
        // The failed mark is not carried over, so a new list clears it.
        row.downloading = held->downloading;
        row.percent = held->percent;
        row.queued = held->queued;
      }
      rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
    // The flag is set only while there are no rows, so no row here carries a download under way.
    if (std::exchange(fetch_, false)) {
      for (session::ModelState& row : *rows_) {
        if (!row.installed) request(row, requests);
      }
    }
    return true;
  }
  if (const auto* progress = std::get_if<node_voice::ModelProgress>(&reply)) {
    session::ModelState* row = model_row_of(rows_, progress->kind);
    if (row == nullptr) return false;
    row->downloading = true;
    row->queued = false;
    row->failed = false;
    row->percent = model_percent_of(progress->received, progress->total);
    return true;
  }
  const auto& finished = std::get<node_voice::ModelInstalled>(reply);
  session::ModelState* row = model_row_of(rows_, finished.kind);
  if (row == nullptr) return false;
  row->downloading = false;
  row->percent = 0;
  row->queued = false;
  // A failed download of a model already installed leaves it installed, with the failure shown
  // beside it.
  row->installed = row->installed || finished.ok;
  row->failed = !finished.ok;
  return true;
}

}  // namespace kova::place_settings
