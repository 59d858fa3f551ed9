// The file screens' builders.
#include "kova/place_files/file_screens.h"

#include <limits>
#include <string>
#include <utility>

#include "kova/session/rows.h"
#include "kova/base/unicode.h"

namespace kova::place_files {
namespace {

namespace cd = contracts::discovery;
using Kind = wire::NodeView::Kind;
using session::Offers;
using wire::NodeView;
using wire::Role;

// Wraps the step with the files place's name through file_step and registers it with the caption
// and role. A button that leaves this place, such as the one to the projects list, calls
// offers.action directly instead, because its action is not a FileAction.
wire::Action files_offer(Offers& offers, FileAction step, std::string_view verb, Role role) {
  return offers.action(file_step(std::move(step)), std::string(verb), role);
}

// Copies the text, so a caller may pass a view of a string that dies before the view is used.
// Mark::None keeps the line neutral; builders that need another mark take a whole wire::Line from
// their caller.
wire::Line plain_line(std::string_view text) {
  return wire::Line{.text = std::string(text), .mark = wire::Mark::None};
}

// The id must be one that FieldId::try_from accepts, because its result is dereferenced without a
// check. The callers here pass fixed literals, never user text. The value is moved in, so callers
// that pass search or folder state hand over a copy and their state stays intact.
types::Field files_field(std::string_view id, std::string_view label, std::string value) {
  return types::Field{.id = *types::FieldId::try_from(std::string(id)),
                      .label = std::string(label),
                      .value = std::move(value),
                      .placeholder = {},
                      .secret = false,
                      .multiline = false};
}

// Without `open` the row is plain text with nothing to press, as in the side columns of the
// decision views. The session helpers take the whole row and give back a changed one, so title,
// action and icon are set first and each result replaces `row`.
types::Row files_row(std::string title, std::optional<types::ActionId> open = std::nullopt,
                     std::optional<std::string> detail = std::nullopt,
                     std::optional<std::string> meta = std::nullopt,
                     std::optional<types::IconName> icon = std::nullopt) {
  types::Row row;
  row.title = std::move(title);
  row.open = std::move(open);
  row.icon = icon;
  if (detail) row = session::row_with_detail(std::move(row), *detail);
  if (meta) row = session::row_with_meta(std::move(row), *meta);
  return row;
}

// The wire's icons have a file but no folder: a folder goes without.
std::optional<types::IconName> entry_icon(const nd::Entry& entry) {
  if (entry.kind == files_storage::EntryKind::File) return types::IconName::File;
  return std::nullopt;
}

// Takes the words from content_word, so a folder's mode in the list, on its own page and in the
// revoke question reads the same as on the switches of the forms.
std::string_view folder_mode_word(const Folder& folder) {
  return content_word(folder.content);
}

// The string of a link as the attach and detach questions show it: path "/d/a.txt" and project
// "Альфа" give "/d/a.txt → Альфа". The path is copied into a string first because a string_view
// cannot be joined with + to a literal in C++20.
std::string path_to_project(std::string_view path, const nd::ProjectRef& project) {
  return std::string(path) + " → " + project.name;
}

}  // namespace

// Tells three outcomes apart: blank text is success with nullopt, meaning no bound; decimal digits
// are success with the number; anything else is an error. So " 20 " gives 20, "+5" gives 5, and
// "0" is a real bound of zero, not a missing one. A caller must test for the error first and then
// for the inner optional.
std::expected<std::optional<std::uint64_t>, std::monostate> parse_size_bound(
    std::string_view text) {
  const std::string_view trimmed = base::unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  std::string_view digits = trimmed;
  // Reading front() is valid because blank text has already returned. One plus sign is dropped at
  // most: "+" alone leaves no digits and is an error, and the second sign in "++5" fails the digit
  // test below.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected(std::monostate{});
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : digits) {
    // Rejects minus signs, decimal points and inner spaces, so "-1", "1.5" and "10 000" are errors
    // rather than being cut short at the first odd character.
    if (c < '0' || c > '9') return std::unexpected(std::monostate{});
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. The maximum is
    // 18446744073709551615: with value 1844674407370955161 a next digit of 5 gives a limit of
    // 1844674407370955161 and passes, while 6 gives 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::unexpected(std::monostate{});
    value = value * 10 + digit;
  }
  return value;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when an order is added. Size leaves the switch and shares the final return, which also gives the
// function a result on every path.
std::string_view search_order_word(cd::DiscoveryOrder order) {
  switch (order) {
    case cd::DiscoveryOrder::Relevance:
      return "По совпадению";
    case cd::DiscoveryOrder::Modified:
      return "Сначала новые";
    case cd::DiscoveryOrder::Name:
      return "По имени";
    case cd::DiscoveryOrder::Size:
      break;
  }
  return "Сначала большие";
}

// A two-way choice: a kind other than Folder reads as files, so a new DiscoveryKind would need its
// own branch here.
std::string_view search_kind_word(cd::DiscoveryKind kind) {
  return kind == cd::DiscoveryKind::Folder ? "Папки" : "Файлы";
}

// One wording for two uses: the mode something is in (search form, folder pages) and the mode a
// press will turn on (allowed folders form). The caller decides which by the flag it passes.
std::string_view content_word(bool contents) {
  return contents ? "Читать содержимое" : "Только имена";
}

// Fills the fields from the texts kept in the search state, not from parsed values, so a size that
// parse_size_bound refuses can be shown again exactly as typed. `line` carries what the caller has
// to say about the form, such as a prompt or a complaint.
NodeView file_search_form(const FileSearchState& search, Offers& offers, std::string_view line) {
  NodeView view{.kind = Kind::Setup, .name = std::string(kSearchName)};
  view.facts.push_back(
      {.label = std::string(kFoldersName),
       .value = search.query.folder ? *search.query.folder : "Все разрешённые папки"});
  view.body = types::Body{std::vector<types::Field>{
      files_field("files.search.text", "Название или текст", search.query.text),
      files_field("files.search.ext", "Расширение", search.extension_text),
      files_field("files.search.min", "Размер от, байт", search.minimum_text),
      files_field("files.search.max", "Размер до, байт", search.maximum_text)}};
  view.line = plain_line(line);
  view.actions.push_back(
      files_offer(offers, file_steps::SearchFiles{}, kSearchName, Role::Primary));
  // The captions of the kind, order and content switches show the current setting. Their steps are
  // empty, so whoever handles a press must work out the next setting from the search state. The
  // allowed folders form does the reverse: its caption and its step both hold the target mode.
  view.actions.push_back(files_offer(offers, file_steps::SearchKind{},
                                     search_kind_word(search.query.kind), Role::Quiet));
  view.actions.push_back(files_offer(offers, file_steps::SearchOrder{},
                                     search_order_word(search.query.order), Role::Quiet));
  view.actions.push_back(files_offer(offers, file_steps::SearchContent{},
                                     content_word(search.query.include_body), Role::Quiet));
  view.actions.push_back(files_offer(offers, file_steps::ReadFolders{}, kFoldersName, Role::Quiet));
  return view;
}

// The row's position in `hits` is what ShowHit carries, so the span must be the same list, in the
// same order, that the index will later be looked up in. On a second page the count starts from 0
// again, because indexes belong to the page and not to the whole search.
std::vector<types::Row> file_hit_rows(std::span<const nd::Entry> hits, Offers& offers) {
  std::vector<session::FileMatchText> matches;
  matches.reserve(hits.size());
  for (const nd::Entry& hit : hits) {
    // The presence of an icon doubles as the file flag, since entry_icon returns a value for a
    // File alone. Giving folders an icon there would also turn their rows into files here.
    matches.push_back({.first = hit.name,
                       .second = hit.path,
                       .number = hit.size,
                       .file = entry_icon(hit).has_value()});
  }
  return session::file_match_rows(matches, [&](std::size_t i) {
    return offers.offer(file_step(file_steps::ShowHit{.index = i}));
  });
}

// Lists one page of hits followed by the rows that turn pages. With no hits the view is still a
// List, with the line telling the reason and the button leading back to the form.
NodeView file_search_results_view(const FileSearchState& search, Offers& offers) {
  NodeView view{.kind = Kind::List, .name = std::string(kSearchName)};
  // The incomplete index is tested before the hits, so an empty page from a partial index is
  // reported as possibly missing files and not as a firm "no matches". It also means that a page
  // with hits carries the warning.
  if (search.incomplete) {
    view.line = plain_line("Индекс неполный; часть файлов могла не попасть в результаты.");
  } else if (!search.hits.empty()) {
    view.line = plain_line("Вот совпадения в разрешённых папках.");
  } else {
    view.line = plain_line("Совпадений в разрешённых папках нет.");
  }
  // This assignment replaces the rows, so the paging rows have to be appended after it. They then
  // stand below the hits and do not shift the hits' indexes.
  view.rows = file_hit_rows(search.hits, offers);
  // The two directions are offered independently: the first page has just the next row when more
  // follows, a middle page has both, and the last has just the previous one. TurnPage carries a
  // direction and no position; the position stays in the search state.
  if (!search.previous.empty()) {
    view.rows.push_back(files_row("Предыдущая страница",
                                  offers.offer(file_step(file_steps::TurnPage{.next = false}))));
  }
  if (search.next) {
    view.rows.push_back(files_row("Следующая страница",
                                  offers.offer(file_step(file_steps::TurnPage{.next = true}))));
  }
  view.actions.push_back(files_offer(offers, file_steps::SearchForm{}, kSearchName, Role::Primary));
  return view;
}

// `index` must be the position of `hit` in the current results. The steps offered here send the
// index and not the entry, so a mismatched pair would show one file and act on another.
NodeView file_hit_view(const nd::Entry& hit, std::size_t index, Offers& offers) {
  NodeView view{.kind = Kind::Object, .name = hit.name};
  // The size of what was found, not the search's lower bound.
  view.facts = {{.label = "Папка или файл", .value = hit.path},
                {.label = std::string(kFoldersName), .value = hit.scope},
                {.label = "Размер, байт", .value = std::to_string(hit.size)}};
  view.column = wire::Column{
      .title = std::string(kSearchName),
      .rows = {files_row(hit.path, std::nullopt, std::nullopt, std::nullopt, entry_icon(hit))}};
  view.line = plain_line("Вот совпадения в разрешённых папках.");
  // Decides two things below: a folder has no text, so it gets no content button, and the open
  // button is worded for what it opens. The remaining buttons are the same for both kinds.
  const bool file = hit.kind == files_storage::EntryKind::File;
  view.actions.push_back(
      files_offer(offers, file_steps::BackToResults{}, "К результатам", Role::Primary));
  if (file) {
    view.actions.push_back(files_offer(offers, file_steps::ShowContent{.index = index},
                                       "Показать содержимое", Role::Quiet));
  }
  view.actions.push_back(files_offer(offers, file_steps::OpenHit{.index = index, .reveal = false},
                                     file ? "Открыть файл" : "Открыть папку", Role::Quiet));
  // The same step as the button above, with `reveal` set: the entry is shown in its folder instead
  // of being opened.
  view.actions.push_back(files_offer(offers, file_steps::OpenHit{.index = index, .reveal = true},
                                     "Показать папку", Role::Quiet));
  view.actions.push_back(
      files_offer(offers, file_steps::ShowPath{.index = index}, "Скопировать путь", Role::Quiet));
  view.actions.push_back(files_offer(offers, file_steps::ChooseProject{.hit = index},
                                     "Прикрепить к проекту", Role::Quiet));
  return view;
}

// Takes the text by value and moves it into the body, so a caller that moves its string in avoids
// copying a long file. BackToResults carries no index and relies on the search state still holding
// the page.
NodeView file_text_view(std::string text, Offers& offers) {
  NodeView view{.kind = Kind::Answer, .body = types::Body{std::move(text)}};
  view.line = plain_line("Показать содержимое");
  view.actions.push_back(
      files_offer(offers, file_steps::BackToResults{}, "К результатам", Role::Primary));
  return view;
}

// The path is the whole body, with no label around it, so copying the answer gives a usable path.
NodeView file_path_view(const nd::Entry& hit, Offers& offers) {
  NodeView view{.kind = Kind::Answer, .body = types::Body{hit.path}};
  view.line = plain_line("Путь можно скопировать через Ctrl+K.");
  view.actions.push_back(
      files_offer(offers, file_steps::BackToResults{}, "К результатам", Role::Primary));
  return view;
}

// Takes a ready wire::Line instead of text, so the caller's mark survives; plain_line would reset
// it to None and a failed opening would look like any other line.
NodeView file_open_outcome(const wire::Line& line, Offers& offers) {
  NodeView view{.kind = Kind::Ack, .line = line};
  view.actions.push_back(
      files_offer(offers, file_steps::BackToResults{}, "К результатам", Role::Primary));
  return view;
}

// The path field is filled from path_text, so redrawing the form after a pick or a mode change
// keeps what was entered. With read_contents false the switch reads "Читать содержимое" and sends
// contents = true; with it true, it reads "Только имена" and sends false.
NodeView allowed_folders_form(const AllowedFoldersState& folders, Offers& offers,
                              std::string_view line) {
  NodeView view{.kind = Kind::Setup, .name = "Поиск файлов"};
  view.body = types::Body{
      std::vector<types::Field>{files_field("files.scope", "Папка или файл", folders.path_text)}};
  view.line = plain_line(line);
  view.actions.push_back(
      files_offer(offers, file_steps::CheckFolder{}, "Проверить разрешение", Role::Primary));
  view.actions.push_back(
      files_offer(offers, file_steps::PickScope{.folder = true}, "Выбрать папку", Role::Quiet));
  view.actions.push_back(
      files_offer(offers, file_steps::PickScope{.folder = false}, "Выбрать файл", Role::Quiet));
  // The switch names the mode it turns to.
  view.actions.push_back(files_offer(offers,
                                     file_steps::FoldersMode{.contents = !folders.read_contents},
                                     content_word(!folders.read_contents), Role::Quiet));
  return view;
}

// Shows the path and mode the user is about to allow. IndexFolder carries neither, so the folder
// state must not change between drawing this question and the press, or the consent would cover
// something other than what was shown.
NodeView grant_decision_view(const AllowedFoldersState& folders, Offers& offers) {
  NodeView view{.kind = Kind::Decision, .name = folders.path_text};
  const std::string_view mode = folders.read_contents
                                    ? "Читаю имена и содержимое поддерживаемых файлов."
                                    : "Читаю только имена файлов и папок.";
  view.body = types::Body{types::Change{.before = "Нет разрешения на поиск",
                                        .after = "Поиск в этой папке разрешён",
                                        .note = folders.path_text + " · " + std::string(mode)}};
  view.line = plain_line("Проверить разрешение");
  view.actions.push_back(
      files_offer(offers, file_steps::IndexFolder{}, "Разрешить и индексировать", Role::Primary));
  view.actions.push_back(files_offer(offers, file_steps::FoldersForm{}, "Назад", Role::Quiet));
  return view;
}

// Each row opens its folder by position in `folders`, and the row's meta is the number of entries.
// An incomplete index takes the place of the mode in the detail, so the mode of such a folder is
// seen on its own page.
std::vector<types::Row> file_scope_rows(std::span<const Folder> folders, Offers& offers) {
  std::vector<types::Row> rows;
  rows.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const Folder& folder = folders[i];
    rows.push_back(
        files_row(folder.path, offers.offer(file_step(file_steps::ShowFolder{.index = i})),
                  std::string(folder.incomplete ? kIncompleteFolder : folder_mode_word(folder)),
                  std::to_string(folder.entries)));
  }
  return rows;
}

// An empty span gives a list with no rows, so `line` has to explain the emptiness; the buttons to
// add, search and refresh are there in either case.
NodeView allowed_folders_view(std::span<const Folder> folders, std::string_view line,
                              Offers& offers) {
  NodeView view{.kind = Kind::List, .name = std::string(kFoldersName)};
  view.rows = file_scope_rows(folders, offers);
  view.line = plain_line(line);
  view.actions.push_back(
      files_offer(offers, file_steps::FoldersForm{}, "Добавить папку", Role::Primary));
  view.actions.push_back(files_offer(offers, file_steps::SearchForm{}, kSearchName, Role::Quiet));
  view.actions.push_back(files_offer(offers, file_steps::ReadFolders{}, "Обновить", Role::Quiet));
  return view;
}

// `index` must be the folder's position in the list that later steps look into. Revoking goes
// through ConfirmRevoke first, so this page's danger button opens a question and does not itself
// remove the access.
NodeView allowed_folder_view(const Folder& folder, std::size_t index, Offers& offers) {
  NodeView view{.kind = Kind::Object, .name = folder.path};
  view.facts = {{.label = "Содержимое", .value = std::string(folder_mode_word(folder))},
                {.label = "Записей", .value = std::to_string(folder.entries)},
                {.label = "Пропущено", .value = std::to_string(folder.skipped)}};
  view.line =
      plain_line(folder.incomplete ? kIncompleteFolder
                                   : std::string_view("Вот папки, в которых я могу искать."));
  view.actions.push_back(files_offer(offers, file_steps::ConfirmRevoke{.index = index},
                                     "Отозвать доступ", Role::Danger));
  view.actions.push_back(
      files_offer(offers, file_steps::SearchInFolder{.index = index}, kSearchName, Role::Primary));
  return view;
}

// The last stop before access is withdrawn. The same question is used as the note and as the line,
// so it is kept in one constant.
NodeView revoke_decision_view(const Folder& folder, std::size_t index, Offers& offers) {
  constexpr std::string_view kQuestion = "Отозвать доступ и удалить индекс этой папки?";
  NodeView view{.kind = Kind::Decision, .name = folder.path};
  view.body = types::Body{
      types::Change{.before = folder.path + " · " + std::string(folder_mode_word(folder)),
                    .after = "Доступ отозван, индекс удалён.",
                    .note = std::string(kQuestion)}};
  view.column = wire::Column{.title = std::string(kFoldersName), .rows = {files_row(folder.path)}};
  view.line = plain_line(kQuestion);
  // Carries the path and not the index: the folder named on the screen stays the one meant even if
  // the list is read again and its order changes. Going back needs just the index.
  view.actions.push_back(files_offer(offers, file_steps::RevokeFolder{.path = folder.path},
                                     "Отозвать доступ", Role::Primary));
  view.actions.push_back(
      files_offer(offers, file_steps::ShowFolder{.index = index}, "Оставить", Role::Quiet));
  return view;
}

// Carries the hit along with the project's position, since the next screen needs both. For hit 3,
// the second row offers ConfirmAttach with hit = 3 and project = 1.
std::vector<types::Row> project_choice_rows(std::span<const nd::ProjectRef> projects,
                                            std::size_t hit, Offers& offers) {
  std::vector<types::Row> rows;
  rows.reserve(projects.size());
  for (std::size_t i = 0; i < projects.size(); ++i) {
    rows.push_back(
        files_row(projects[i].name,
                  offers.offer(file_step(file_steps::ConfirmAttach{.hit = hit, .project = i}))));
  }
  return rows;
}

// With no projects there are no rows to choose from, so the line changes and a way to the projects
// list is added; the button back to the hit is present in both cases.
NodeView choose_project_view(std::span<const nd::ProjectRef> projects, std::size_t hit,
                             Offers& offers) {
  NodeView view{.kind = Kind::List, .name = "Прикрепить к проекту"};
  view.rows = project_choice_rows(projects, hit, offers);
  view.line = plain_line(projects.empty() ? "Проектов пока нет. Создайте проект и повторите выбор."
                                          : "К какому проекту прикрепить файл?");
  view.actions.push_back(
      files_offer(offers, file_steps::ShowHit{.index = hit}, "Назад", Role::Primary));
  if (projects.empty()) {
    view.actions.push_back(offers.action(
        session::action::Project{session::ProjectAction{session::project_action::List{}}},
        "Проекты", Role::Quiet));
  }
  return view;
}

// Each object comes with its index: the texts are built from the objects, while Attach and the way
// back use the indexes. The two must be taken from the same lists, or the confirmed link would
// differ from the one shown.
NodeView attach_decision_view(const nd::Entry& hit, std::size_t hit_index,
                              const nd::ProjectRef& project, std::size_t project_index,
                              Offers& offers) {
  constexpr std::string_view kQuestion = "Прикрепить этот файл к выбранному проекту?";
  NodeView view{.kind = Kind::Decision, .name = project.name};
  view.body = types::Body{types::Change{.before = std::string(kNoProjectFiles),
                                        .after = path_to_project(hit.path, project),
                                        .note = std::string(kQuestion)}};
  view.column = wire::Column{.title = std::string(kProjectFiles), .rows = {files_row(hit.path)}};
  view.line = plain_line(kQuestion);
  view.actions.push_back(files_offer(offers,
                                     file_steps::Attach{.hit = hit_index, .project = project_index},
                                     "Прикрепить к проекту", Role::Primary));
  view.actions.push_back(
      files_offer(offers, file_steps::ChooseProject{.hit = hit_index}, "Назад", Role::Quiet));
  return view;
}

std::vector<types::Row> project_file_rows(std::span<const nd::FileMaterial> links, Offers& offers) {
  std::vector<types::Row> rows;
  rows.reserve(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    rows.push_back(
        files_row(links[i].path, offers.offer(file_step(file_steps::ShowProjectFile{.index = i}))));
  }
  return rows;
}

// Takes the whole line from the caller, mark included, so the same list can follow a plain read or
// report how a link change went. The way back leads to the projects list, outside the files place.
NodeView project_files_view(const nd::ProjectRef& project, std::span<const nd::FileMaterial> links,
                            const wire::Line& line, Offers& offers) {
  NodeView view{.kind = Kind::List, .name = project.name};
  view.rows = project_file_rows(links, offers);
  view.line = line;
  view.actions.push_back(offers.action(
      session::action::Project{session::ProjectAction{session::project_action::List{}}}, "Назад",
      Role::Primary));
  view.actions.push_back(files_offer(offers, file_steps::SearchForm{}, kSearchName, Role::Quiet));
  return view;
}

NodeView project_file_view(const nd::ProjectRef& project, const nd::FileMaterial& link,
                           std::size_t index, Offers& offers) {
  NodeView view{.kind = Kind::Object, .name = link.path};
  view.line = plain_line("Вот файлы проекта.");
  view.actions.push_back(files_offer(offers, file_steps::ConfirmDetach{.index = index},
                                     "Открепить файл", Role::Danger));
  // Carries the project reference itself rather than a position, so returning to the list does not
  // depend on any index.
  view.actions.push_back(files_offer(offers, file_steps::ReadProjectFiles{.project = project},
                                     "К результатам", Role::Primary));
  return view;
}

// Mirrors the attach question with before and after swapped. Detach sends just the index, so the
// list of links must keep its order until the press for it to mean the file shown here.
NodeView detach_decision_view(const nd::ProjectRef& project, const nd::FileMaterial& link,
                              std::size_t index, Offers& offers) {
  constexpr std::string_view kQuestion = "Убрать эту связь с проектом? Файл останется на месте.";
  NodeView view{.kind = Kind::Decision, .name = project.name};
  view.body = types::Body{types::Change{.before = path_to_project(link.path, project),
                                        .after = std::string(kNoProjectFiles),
                                        .note = std::string(kQuestion)}};
  view.column = wire::Column{.title = std::string(kProjectFiles), .rows = {files_row(link.path)}};
  view.line = plain_line(kQuestion);
  view.actions.push_back(
      files_offer(offers, file_steps::Detach{.index = index}, "Открепить файл", Role::Primary));
  view.actions.push_back(
      files_offer(offers, file_steps::ShowProjectFile{.index = index}, "Назад", Role::Quiet));
  return view;
}

}  // namespace kova::place_files
