// What the file screens offer: each button is a step of the files place
// (session::action::PlaceStep with the place's name), carrying the index or
// the copy it needs.
//
//   session::SessionAction open = file_step(file_steps::ShowHit{.index = 3});
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/node_discovery/discovery.h"
#include "kova/session/place_steps.h"
#include "kova/session/session_action.h"

namespace kova::place_files {

inline constexpr std::string_view kPlaceName = session::kFilesPlace;

namespace file_steps {

// The file search form and its switches.
struct SearchForm {
  friend bool operator==(const SearchForm&, const SearchForm&) = default;
};
struct SearchFiles {
  friend bool operator==(const SearchFiles&, const SearchFiles&) = default;
};
struct SearchKind {  // files or folders
  friend bool operator==(const SearchKind&, const SearchKind&) = default;
};
struct SearchOrder {
  friend bool operator==(const SearchOrder&, const SearchOrder&) = default;
};
struct SearchContent {  // names only, or the indexed text too
  friend bool operator==(const SearchContent&, const SearchContent&) = default;
};
// The results: another page, one hit and what it offers.
struct TurnPage {
  bool next = true;
  friend bool operator==(const TurnPage&, const TurnPage&) = default;
};
struct BackToResults {
  friend bool operator==(const BackToResults&, const BackToResults&) = default;
};
struct ShowHit {
  std::size_t index = 0;
  friend bool operator==(const ShowHit&, const ShowHit&) = default;
};
struct ShowContent {
  std::size_t index = 0;
  friend bool operator==(const ShowContent&, const ShowContent&) = default;
};
struct OpenHit {
  std::size_t index = 0;
  bool reveal = false;  // show it in its folder instead of opening it
  friend bool operator==(const OpenHit&, const OpenHit&) = default;
};
struct ShowPath {
  std::size_t index = 0;
  friend bool operator==(const ShowPath&, const ShowPath&) = default;
};

// The allowed folders: the form, its mode and check, the grant, the list,
// one folder and its revoke.
struct FoldersForm {
  friend bool operator==(const FoldersForm&, const FoldersForm&) = default;
};
struct FoldersMode {
  bool contents = false;
  friend bool operator==(const FoldersMode&, const FoldersMode&) = default;
};
struct PickScope {
  bool folder = true;
  friend bool operator==(const PickScope&, const PickScope&) = default;
};
struct CheckFolder {
  friend bool operator==(const CheckFolder&, const CheckFolder&) = default;
};
struct IndexFolder {
  friend bool operator==(const IndexFolder&, const IndexFolder&) = default;
};
struct ReadFolders {
  friend bool operator==(const ReadFolders&, const ReadFolders&) = default;
};
struct ShowFolder {
  std::size_t index = 0;
  friend bool operator==(const ShowFolder&, const ShowFolder&) = default;
};
struct ConfirmRevoke {
  std::size_t index = 0;
  friend bool operator==(const ConfirmRevoke&, const ConfirmRevoke&) = default;
};
struct RevokeFolder {
  std::string path;
  friend bool operator==(const RevokeFolder&, const RevokeFolder&) = default;
};
struct SearchInFolder {
  std::size_t index = 0;
  friend bool operator==(const SearchInFolder&, const SearchInFolder&) = default;
};

// A hit linked to a project, and a project's linked files.
struct ChooseProject {
  std::size_t hit = 0;
  friend bool operator==(const ChooseProject&, const ChooseProject&) = default;
};
struct ConfirmAttach {
  std::size_t hit = 0;
  std::size_t project = 0;
  friend bool operator==(const ConfirmAttach&, const ConfirmAttach&) = default;
};
struct Attach {
  std::size_t hit = 0;
  std::size_t project = 0;
  friend bool operator==(const Attach&, const Attach&) = default;
};
struct ReadProjectFiles {
  node_discovery::ProjectRef project;
  friend bool operator==(const ReadProjectFiles&, const ReadProjectFiles&) = default;
};
struct ShowProjectFile {
  std::size_t index = 0;
  friend bool operator==(const ShowProjectFile&, const ShowProjectFile&) = default;
};
struct ConfirmDetach {
  std::size_t index = 0;
  friend bool operator==(const ConfirmDetach&, const ConfirmDetach&) = default;
};
struct Detach {
  std::size_t index = 0;
  friend bool operator==(const Detach&, const Detach&) = default;
};

}  // namespace file_steps

KOVA_COMPILED_VARIANT(FileAction, file_steps::SearchForm, file_steps::SearchFiles,
                      file_steps::SearchKind, file_steps::SearchOrder, file_steps::SearchContent,
                      file_steps::TurnPage, file_steps::BackToResults, file_steps::ShowHit,
                      file_steps::ShowContent, file_steps::OpenHit, file_steps::ShowPath,
                      file_steps::FoldersForm, file_steps::FoldersMode, file_steps::PickScope,
                      file_steps::CheckFolder, file_steps::IndexFolder, file_steps::ReadFolders,
                      file_steps::ShowFolder, file_steps::ConfirmRevoke, file_steps::RevokeFolder,
                      file_steps::SearchInFolder, file_steps::ChooseProject,
                      file_steps::ConfirmAttach, file_steps::Attach, file_steps::ReadProjectFiles,
                      file_steps::ShowProjectFile, file_steps::ConfirmDetach, file_steps::Detach);

// The button's action for a step of the files place.
[[nodiscard]] inline session::SessionAction file_step(FileAction action) {
  return session::action::PlaceStep::of(kPlaceName, std::move(action));
}

}  // namespace kova::place_files
