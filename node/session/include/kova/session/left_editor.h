// The draft of an editor that another screen took the place of, kept with
// the object it edits: the next editor of that object goes on with it,
// under the same field names, so that what the user typed and had not sent
// comes back with it. Cancelled or saved, the editor leaves nothing here.
//
//   LeftEditor<TaskProjection, TaskEditorDraft> left;
//   left.leave(draft.task, std::move(draft));      // another screen opened
//   if (auto kept = left.take_up(task)) draft = *std::move(kept);
//   left.drop();                                    // nothing to go on with
#pragma once

#include <optional>
#include <utility>

namespace kova::session {

template <class Object, class Draft>
class LeftEditor {
 public:
  // Keeps `draft` of `object` in place of the one kept before.
  void leave(Object object, Draft draft) { left_.emplace(std::move(object), std::move(draft)); }
  // The draft left on `object`, no longer kept; none when the one kept is of
  // another object (it stays) or there is none.
  [[nodiscard]] std::optional<Draft> take_up(const Object& object) {
    if (!left_ || !(left_->first == object)) return std::nullopt;
    std::optional<Draft> kept(std::move(left_->second));
    left_.reset();
    return kept;
  }
  void drop() noexcept { left_.reset(); }
  [[nodiscard]] bool holds() const noexcept { return left_.has_value(); }
  // The draft kept, still kept; none when there is none.
  [[nodiscard]] const Draft* kept() const noexcept { return left_ ? &left_->second : nullptr; }

 private:
  std::optional<std::pair<Object, Draft>> left_;
};

}  // namespace kova::session
