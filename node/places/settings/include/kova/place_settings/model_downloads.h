// The models the permissions screen shows, kept from the events of the
// model worker "kova-models": its model list gives the rows, its progress
// the percentage of a row being downloaded, its completion a row installed
// or failed. Nothing here waits: requests are offered to the worker's
// channel and a request it does not take marks its row failed.
//
//   ModelDownloads models;
//   models.ask_list(host.model_requests());                 // the permissions step
//   while (auto reply = host.model_replies()->try_recv())   // each poll
//     changed |= models.apply(*reply, host.model_requests());
//   models.download("vad", host.model_requests());          // "Скачать"
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kova/node_runtime/channel.h"
#include "kova/node_voice/model_worker.h"
#include "kova/session/permissions_screen.h"

namespace kova::place_settings {

class ModelDownloads {
 public:
  using Requests = std::optional<node_runtime::Sender<node_voice::ModelRequest>>;

  // The rows; none until the first model list came.
  [[nodiscard]] const std::optional<std::vector<session::ModelState>>& rows() const noexcept {
    return rows_;
  }

  // Asks the worker for a fresh model list; false when it does not take
  // the request (no worker, its channel full or closed).
  bool ask_list(Requests& requests);
  // Asks the worker to download `kind`: its row queued when the request
  // was taken, failed when not. A kind without a row is not asked for.
  void download(std::string_view kind, Requests& requests);
  // The same for every model neither installed nor downloading. Before a
  // model list came, the list is asked for and every model it lists is
  // downloaded when it comes.
  void download_all(Requests& requests);
  // The same for every listed model neither installed, downloading nor
  // already queued.
  void download_missing(Requests& requests);

  // Takes one event of the worker; true when a row changed. A list
  // replaces the rows (a download under way keeps its state); an event for
  // a model without a row changes nothing.
  bool apply(const node_voice::ModelReply& reply, Requests& requests);

 private:
  void request(session::ModelState& row, Requests& requests);

  std::optional<std::vector<session::ModelState>> rows_;
  // Every model of the next list is to be downloaded.
  bool fetch_ = false;
};

}  // namespace kova::place_settings
