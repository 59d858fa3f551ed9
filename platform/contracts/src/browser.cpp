/*
 * Checks the shape of a browser request before it is used: the ids it carries and which of them
 * its action needs. Whether the tab or document exists is not looked at.
 */
#include "kova/contracts/browser.h"

namespace kova::contracts::browser {
namespace {

bool valid_tab(std::string_view tab) noexcept {
  // The 128 limit counts bytes, which equal characters here because the loop admits ASCII only.
  if (tab.empty() || tab.size() > 128) return false;
  for (const char c : tab) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool valid_document(std::string_view document) noexcept {
  if (document.size() != 64) return false;
  for (const char c : document) {
    const bool ok = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool Request::valid() const noexcept {
  if (session.is_nil()) return false;
  // Ids that are present are checked even for actions that could do without them.
  if (tab && !valid_tab(*tab)) return false;
  if (document && !valid_document(*document)) return false;
  switch (action.v.index()) {
    case Action::kNavigate:
      return tab.has_value();
    // A stop needs only the session, so it holds with no tab named.
    case Action::kStop:
      return true;
    default:
      return tab.has_value() && document.has_value();
  }
}

}  // namespace kova::contracts::browser
