// Which row of the permission and settings screens the empty-state art
// points at.
//
//   bool mic = any_named_usable(view, {"Микрофон", "Проверка микрофона"});
#pragma once

#include <initializer_list>
#include <string_view>

#include "kova/wire/view.h"

namespace kova::session {

// Whether a row of `view` (its rows and the rows of its groups) titled one
// of `titles` has no status, or a status that is not granted.
[[nodiscard]] bool any_named_usable(const wire::NodeView& view,
                                    std::initializer_list<std::string_view> titles);

}  // namespace kova::session
