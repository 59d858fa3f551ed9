// The user's files as a place of the node: the folders allowed for search
// with their indexes, the search over those indexes in pages of 50, one
// found file (its text, handing it to the system, its path) and the files
// linked to a project. Indexing, revoking, searching, reading a file's text
// and changing a project's links are discovery jobs of "kova-scene-host";
// the list of allowed folders is read on the local-domains reader.
//
//   register_place(place_files::module());   // once, by the composition root
//
// It answers the palette's "Найти файлы" and "Разрешить поиск файлов" and
// its own steps (file_steps.h).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kova/brain/node_failure.h"
#include "kova/node_chooser/selection.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/node_host/place.h"
#include "kova/place_files/file_screens.h"
#include "kova/place_files/file_steps.h"
#include "kova/sql/error.h"

namespace kova::place_files {

class FilesPlace final : public node_host::Place {
 public:
  explicit FilesPlace(node_host::PlaceContext& node)
      : node_(node), selection_(node_host::chooser::node_selection(node)) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  bool fill(std::string_view field, const std::string& value) override;
  std::optional<node_host::Answer> fill_first(std::string_view field,
                                              const std::string& value) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool stop() override;
  void poll() override;
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_poll_due() const override;
  [[nodiscard]] bool working() const noexcept override;

  [[nodiscard]] node_host::Answer handle_file_action(const FileAction& action);

  [[nodiscard]] const FileSearchState& search() const noexcept { return search_; }
  [[nodiscard]] const AllowedFoldersState& folders() const noexcept { return folders_; }
  [[nodiscard]] const ProjectLinksState& links() const noexcept { return links_; }

 private:
  using SearchResult = node_host::discovery_jobs::SearchResult;
  using OperationOutcome = node_host::discovery_jobs::OperationOutcome;
  using MaterialsResult = node_host::discovery_jobs::MaterialsResult;
  using FoldersRead = std::expected<std::vector<Folder>, sql::StoreFailure>;

  node_host::Answer open_search_form();
  node_host::Answer start_file_search();
  node_host::Answer submit_file_search();
  node_host::Answer turn_page(bool next);
  node_host::Answer read_hit_content(std::size_t index);
  node_host::Answer open_hit(std::size_t index, bool reveal);
  node_host::Answer pick_scope(bool folder);
  void on_scope_picked(const node_host::chooser::Outcome& outcome);
  node_host::Answer check_allowed_folder();
  node_host::Answer index_allowed_folder();
  node_host::Answer read_allowed_folders();
  node_host::Answer revoke_allowed_folder(const std::string& path);
  node_host::Answer attach(std::size_t hit, std::size_t project);
  node_host::Answer read_project_files(const nd::ProjectRef& project);
  node_host::Answer detach(std::size_t index);

  void show_search_form(std::string_view line);
  void show_folders_form(std::string_view line);
  void show_results();
  void on_search(SearchResult result);
  void on_folders(const FoldersRead& read);
  // `refused`: the indexer refused the path for certain, and why.
  void on_folder_job(bool finished, bool revoking, const std::shared_ptr<std::atomic<bool>>& stop,
                     const std::optional<std::string>& refused = std::nullopt);
  void on_link(const OperationOutcome& outcome, bool unlinking);
  void on_project_files(const nd::ProjectRef& project, const MaterialsResult& result);
  void present(wire::NodeView view);

  node_host::PlaceContext& node_;
  // The node's folder selection, shared with the file move.
  std::shared_ptr<node_host::chooser::Selection> selection_;
  FileSearchState search_;
  AllowedFoldersState folders_;
  ProjectLinksState links_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_files
