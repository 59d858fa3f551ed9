/*
 * Builds the views a web search shows, from the query form and the consent decision to the list of
 * sources, one source's detail and the outcome of opening its link. Each builder fills a fresh
 * view from plain arguments and registers its buttons or rows with the caller's Offers, so that a
 * pick comes back as a session action around a WebStep. Nothing here searches, opens a link or
 * keeps state between calls. A step names a source by its position alone, so list, detail and
 * handler must count in the same vector of sources.
 */
#include "kova/place_sources/web_search_screens.h"

#include <utility>
#include <vector>

#include "kova/http/web.h"
#include "kova/session/rows.h"

namespace kova::place_sources {
namespace {

using Kind = wire::NodeView::Kind;
using wire::Role;

// The index stays 0 for steps that concern no single source; of the buttons here only the one for
// OpenLink passes its own.
wire::Action web_button(session::Offers& offers, WebStep::Arg arg, std::string_view verb, Role role,
                        std::size_t index = 0) {
  return offers.action(web_step(arg, index), std::string(verb), role);
}

}  // namespace

session::SessionAction web_step(WebStep::Arg arg, std::size_t index) {
  return session::action::PlaceStep::of(kPlaceName, WebStep{arg, index});
}

wire::NodeView web_search_form(std::string_view query, std::string_view line,
                               session::Offers& offers) {
  wire::NodeView view{.kind = Kind::Setup, .name = std::string(kSearchName)};
  view.line = wire::Line{.text = std::string(line)};
  // The id is dereferenced without a check, so kQueryField has to be text that FieldId accepts.
  // The query goes back in as the value, which keeps what was typed when the form is shown again.
  view.body = types::Body{std::vector<types::Field>{types::Field{
      .id = *types::FieldId::try_from(std::string(kQueryField)),
      .label = "Что найти",
      .value = std::string(query),
      .placeholder = "",
      .secret = false,
      .multiline = false,
  }}};
  view.actions.push_back(
      web_button(offers, WebStep::Arg::Check, "Проверить запрос", Role::Primary));
  return view;
}

wire::NodeView web_search_consent(std::string_view query, session::Offers& offers) {
  wire::NodeView view{.kind = Kind::Decision, .name = std::string(kSearchName)};
  view.line = wire::Line{.text = std::string(kConsentLine)};
  view.body = types::Body{types::Change{.before = "Поиск ещё не выполнялся",
                                        .after = std::string(query),
                                        .note = std::string(kConsentLine)}};
  view.actions.push_back(web_button(offers, WebStep::Arg::Allow, "Разрешить поиск", Role::Primary));
  view.actions.push_back(web_button(offers, WebStep::Arg::Cancel, "Отменить", Role::Quiet));
  return view;
}

wire::NodeView web_searching_view() {
  return wire::NodeView{.kind = Kind::Process,
                        .line = {.text = "Ищу открытые источники.", .mark = wire::Mark::Loading}};
}

// An empty list is still a List view with the query as caption; only its line differs and it has
// no rows.
wire::NodeView found_sources_view(std::string_view query,
                                  const std::vector<integrations::web::Source>& sources,
                                  session::Offers& offers) {
  wire::NodeView view{
      .kind = Kind::List, .caption = std::string(query), .name = std::string(kSearchName)};
  view.line = wire::Line{.text = sources.empty() ? "Подходящих источников не нашёл."
                                                 : "Вот найденные источники и время чтения."};
  std::vector<session::FoundText> texts;
  texts.reserve(sources.size());
  for (const integrations::web::Source& source : sources) {
    texts.push_back({.first = source.title, .second = source.snippet, .third = source.url});
  }
  // Row i offers Show with i, so the third source answers with index 2. The texts must therefore
  // stay in the order of `sources`.
  view.rows = session::found_source_rows(
      texts, [&](std::size_t i) { return offers.offer(web_step(WebStep::Arg::Show, i)); });
  return view;
}

wire::NodeView web_answer_view(std::string_view query, std::string_view answer,
                               session::Offers& offers) {
  wire::NodeView view{
      .kind = Kind::Answer, .caption = std::string(query), .name = std::string(kSearchName)};
  view.line = wire::Line{.text = std::string(answer)};
  view.actions.push_back(web_button(offers, WebStep::Arg::Results, "Источники", Role::Primary));
  return view;
}

// Drops the sources whose address is not public and keeps the order of the rest. Positions shift:
// if the second of three goes, the third moves from index 2 to 1, so indexes must be counted in
// the returned vector.
std::vector<integrations::web::Source> public_search_results(
    std::vector<integrations::web::Source> sources) {
  std::erase_if(sources, [](const integrations::web::Source& source) {
    return !http::public_url(source.url);
  });
  return sources;
}

// `index` must be the source's position in the list its row came from, since the link button sends
// only that number back.
wire::NodeView source_detail_view(const integrations::web::Source& source, std::size_t index,
                                  session::Offers& offers) {
  wire::NodeView view{.kind = Kind::Answer, .name = source.title};
  view.line = wire::Line{.text = "Ссылку можно скопировать через Ctrl+K."};
  view.body = types::Body{source.url};
  view.facts.push_back(wire::Fact{.label = "Источник", .value = source.snippet});
  if (source.retrieved_at) {
    view.facts.push_back(wire::Fact{.label = "Прочитано", .value = *source.retrieved_at});
  }
  view.actions.push_back(
      web_button(offers, WebStep::Arg::OpenLink, "Открыть ссылку", Role::Primary, index));
  return view;
}

wire::NodeView web_search_ack(std::string_view line, wire::Mark mark) {
  return wire::NodeView{.kind = Kind::Ack, .line = {.text = std::string(line), .mark = mark}};
}

wire::NodeView web_link_opening_view() {
  return wire::NodeView{.kind = Kind::Process,
                        .line = {.text = "Открыть ссылку", .mark = wire::Mark::Loading}};
}

wire::NodeView web_link_view(LinkOutcome outcome, session::Offers& offers) {
  switch (outcome) {
    case LinkOutcome::HandedOver:
      return web_search_ack("Передал ссылку браузеру.", wire::Mark::Done);
    case LinkOutcome::Failed:
      return web_search_ack("Ссылку открыть не удалось.", wire::Mark::Failed);
    case LinkOutcome::NotSure:
      break;
  }
  // Only NotSure gets here. The button offers CheckLink and not OpenLink, so this view has no way
  // to send the link a second time.
  wire::NodeView view =
      web_search_ack("Не знаю, принял ли браузер ссылку. Сам не повторяю.", wire::Mark::Unknown);
  view.actions.push_back(web_button(offers, WebStep::Arg::CheckLink, "Проверить", Role::Primary));
  return view;
}

}  // namespace kova::place_sources
