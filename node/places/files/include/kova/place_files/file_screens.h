// The file screens as pure builders over the files place's state: the file
// search form and its pages of hits, one hit, the allowed folders with their
// form, grant and revoke decisions, and a project's linked files. Each
// builder registers its buttons with the offers it is given; the caller
// clears them first when the screen is a new one.
//
//   offers.clear();
//   node.present(file_search_results_view(search, offers));
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/discovery.h"
#include "kova/files_storage/discovery.h"
#include "kova/node_discovery/discovery.h"
#include "kova/place_files/file_steps.h"
#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::place_files {

namespace nd = node_discovery;
using Folder = files_storage::DiscoveryScope;

inline constexpr std::string_view kSearchName = "Найти файлы";
inline constexpr std::string_view kSearchFormLine = "Что найти в разрешённых папках?";
inline constexpr std::string_view kBadBoundsLine = "Проверьте расширение и границы размера.";
// A found entry refused before the system was handed it: no longer the one
// found, or no longer allowed.
inline constexpr std::string_view kChangedSinceFoundLine =
    "Не открыл: файл или папка изменились после поиска или больше не разрешены. Найдите их заново.";
inline constexpr std::string_view kIndexUnreadable =
    "Не удалось прочитать индекс. Проверьте разрешённые папки.";
inline constexpr std::string_view kTextUnavailable =
    "Содержимое недоступно или файл изменился. Проверьте разрешение и обновите индекс.";
inline constexpr std::string_view kFoldersName = "Разрешённые папки";
inline constexpr std::string_view kFoldersFormLine = "Укажите папку или файл для поиска.";
inline constexpr std::string_view kNeedFullPath =
    "Укажите полный путь к существующей папке или файлу.";
inline constexpr std::string_view kIncompleteFolder =
    "Индекс неполный. Можно отозвать доступ или обновить позже.";
inline constexpr std::string_view kFoldersUnreadable = "Не удалось прочитать папки.";
inline constexpr std::string_view kProjectFiles = "Файлы проекта";
inline constexpr std::string_view kNoProjectFiles = "Файлов в проекте пока нет.";
inline constexpr std::string_view kProjectFilesUnreadable = "Не удалось прочитать файлы проекта.";

// What the next search sends and the page the last one brought.
struct FileSearchState {
  contracts::discovery::Query query{};
  std::string extension_text;
  std::string minimum_text;
  std::string maximum_text;
  bool form_open = false;
  std::vector<nd::Entry> hits;
  std::optional<contracts::discovery::DiscoveryCursor> next;
  // The page cursors of the pages before the current one (none: the first).
  std::vector<std::optional<contracts::discovery::DiscoveryCursor>> previous;
  bool incomplete = false;
  std::vector<nd::ProjectRef> projects;  // the attach targets of the last result
};

// The allowed folders' form, the last list read and the index job's state.
struct AllowedFoldersState {
  std::string path_text;
  bool form_open = false;
  bool confirming = false;
  bool read_contents = false;
  std::vector<Folder> folders;  // at most 32, by path
  std::shared_ptr<std::atomic<bool>> index_in_flight;
  std::optional<std::string> last_indexed;
  std::optional<std::string> pending_notice;
};

// The project whose files are handled, its last list and the line of the
// last link change.
struct ProjectLinksState {
  std::optional<nd::ProjectRef> current;
  std::vector<nd::FileMaterial> links;
  std::optional<wire::Line> notice;
};

// A size bound typed in the form: none when blank, the bytes of an
// optional "+" and decimal digits that fit 64 bits, else unexpected.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::monostate> parse_size_bound(
    std::string_view text);
// The words of the form's switches.
[[nodiscard]] std::string_view search_order_word(contracts::discovery::DiscoveryOrder order);
[[nodiscard]] std::string_view search_kind_word(contracts::discovery::DiscoveryKind kind);
[[nodiscard]] std::string_view content_word(bool contents);

[[nodiscard]] wire::NodeView file_search_form(const FileSearchState& search,
                                              session::Offers& offers, std::string_view line);
// One row per hit (title its name, detail its path, meta its size, icon
// "file"), each opening that hit.
[[nodiscard]] std::vector<types::Row> file_hit_rows(std::span<const nd::Entry> hits,
                                                    session::Offers& offers);
[[nodiscard]] wire::NodeView file_search_results_view(const FileSearchState& search,
                                                      session::Offers& offers);
[[nodiscard]] wire::NodeView file_hit_view(const nd::Entry& hit, std::size_t index,
                                           session::Offers& offers);
// The text of a file, and the path shown for copying.
[[nodiscard]] wire::NodeView file_text_view(std::string text, session::Offers& offers);
[[nodiscard]] wire::NodeView file_path_view(const nd::Entry& hit, session::Offers& offers);
[[nodiscard]] wire::NodeView file_open_outcome(const wire::Line& line, session::Offers& offers);

[[nodiscard]] wire::NodeView allowed_folders_form(const AllowedFoldersState& folders,
                                                  session::Offers& offers, std::string_view line);
[[nodiscard]] wire::NodeView grant_decision_view(const AllowedFoldersState& folders,
                                                 session::Offers& offers);
// One row per folder: its path, its mode word or the incomplete line, its
// entries; each opening that folder.
[[nodiscard]] std::vector<types::Row> file_scope_rows(std::span<const Folder> folders,
                                                      session::Offers& offers);
[[nodiscard]] wire::NodeView allowed_folders_view(std::span<const Folder> folders,
                                                  std::string_view line, session::Offers& offers);
[[nodiscard]] wire::NodeView allowed_folder_view(const Folder& folder, std::size_t index,
                                                 session::Offers& offers);
[[nodiscard]] wire::NodeView revoke_decision_view(const Folder& folder, std::size_t index,
                                                  session::Offers& offers);

// One row per project, titled with its name; row i attaches hit `hit` to
// projects[i] (its position in the list names it).
[[nodiscard]] std::vector<types::Row> project_choice_rows(std::span<const nd::ProjectRef> projects,
                                                          std::size_t hit,
                                                          session::Offers& offers);
[[nodiscard]] wire::NodeView choose_project_view(std::span<const nd::ProjectRef> projects,
                                                 std::size_t hit, session::Offers& offers);
[[nodiscard]] wire::NodeView attach_decision_view(const nd::Entry& hit, std::size_t hit_index,
                                                  const nd::ProjectRef& project,
                                                  std::size_t project_index,
                                                  session::Offers& offers);
// One row per linked file, titled with its path, each opening that file.
[[nodiscard]] std::vector<types::Row> project_file_rows(std::span<const nd::FileMaterial> links,
                                                        session::Offers& offers);
[[nodiscard]] wire::NodeView project_files_view(const nd::ProjectRef& project,
                                                std::span<const nd::FileMaterial> links,
                                                const wire::Line& line, session::Offers& offers);
[[nodiscard]] wire::NodeView project_file_view(const nd::ProjectRef& project,
                                               const nd::FileMaterial& link, std::size_t index,
                                               session::Offers& offers);
[[nodiscard]] wire::NodeView detach_decision_view(const nd::ProjectRef& project,
                                                  const nd::FileMaterial& link, std::size_t index,
                                                  session::Offers& offers);

}  // namespace kova::place_files
