/*
 * Builds the question shown before an action on a source is run: what would happen, with one
 * button to run it and one to decline. Nothing is executed here; both buttons carry the same key
 * in a DecideSourceAction, and only its run flag tells the answers apart.
 */
#include "kova/session/source_action_screen.h"

#include <string>

namespace kova::session {

// The last three cases are nouns rather than verbs, because the word only has to fit before the
// quoted target, as in "ссылка «X»".
std::string_view source_verb_text(SourceVerb verb) noexcept {
  // "Нажать", "Переключить", ... as shown: in lower case.
  switch (verb) {
    case SourceVerb::Press:
      return "нажать";
    case SourceVerb::Toggle:
      return "переключить";
    case SourceVerb::Choose:
      return "выбрать";
    case SourceVerb::Expand:
      return "развернуть";
    case SourceVerb::Collapse:
      return "свернуть";
    case SourceVerb::Application:
      return "приложение";
    case SourceVerb::Link:
      return "ссылка";
    case SourceVerb::Volume:
      return "громкость";
  }
  // Reached only by a value that matches no enumerator. With no default in the switch, a compiler
  // that checks enum switches can still point out a newly added verb.
  return "нажать";
}

wire::NodeView show_action_confirmation(std::string_view title, std::string_view target,
                                        SourceVerb verb, const std::array<std::uint8_t, 32>& key,
                                        const OfferAction& offer) {
  // Title "Плеер", verb Press and target "Пауза" give "Плеер · нажать «Пауза»". The text is
  // finished before the view is built, because it is moved into the change's after side.
  std::string after(title);
  after += " · ";
  after += source_verb_text(verb);
  after += " «";
  after += target;
  after += "»";
  wire::NodeView view{
      .kind = wire::NodeView::Kind::Decision,
      .name = std::string(title),
      .body = types::Body{types::Change{.before = "Ничего не выполняю",
                                        .after = std::move(after),
                                        .note = std::string(target)}},
      .line = {.text = "Выполню ровно это действие.", .mark = wire::Mark::None}};
  view.actions.push_back({.id = offer(action::DecideSourceAction{.key = key, .run = true}),
                          .verb = "Выполнить",
                          .role = wire::Role::Primary});
  view.actions.push_back({.id = offer(action::DecideSourceAction{.key = key, .run = false}),
                          .verb = "Не выполнять",
                          .role = wire::Role::Quiet});
  return view;
}

}  // namespace kova::session
