// The web search screens: the query form, the consent to what leaves the
// machine, the found sources and one of them, the link handed to the
// browser, and the acks of outcomes the node is not sure of. Builders only:
// the place registers their actions as offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/integrations/web.h"
#include "kova/session/offers.h"
#include "kova/session/place_steps.h"
#include "kova/session/session_action.h"
#include "kova/wire/view.h"

namespace kova::place_sources {

inline constexpr std::string_view kPlaceName = session::kSourcesPlace;
inline constexpr std::string_view kQueryField = "search.query";
inline constexpr std::string_view kSearchName = "Поиск в интернете";
inline constexpr std::string_view kFormLine = "Введите запрос, чтобы я мог найти источники.";
inline constexpr std::string_view kBadQueryLine = "Запрос пустой или слишком длинный.";
inline constexpr std::string_view kConsentLine =
    "Запрос уйдёт в DuckDuckGo. Результат читаю один раз, в пределах разрешения.";
inline constexpr std::string_view kNotSureFinishedLine =
    "Не знаю, завершился ли поиск. Сам не повторяю.";
inline constexpr std::string_view kNotSureStoppedLine =
    "Не знаю, остановился ли поиск. Сам не повторяю.";
inline constexpr std::string_view kReadFailedLine = "Не удалось получить источники.";

// A button of the web search screens.
struct WebStep {
  enum class Arg : std::uint8_t { Check, Allow, Cancel, Show, OpenLink, CheckLink, Results };
  Arg arg = Arg::Check;
  std::size_t index = 0;  // Show and OpenLink: the source's row
  friend bool operator==(const WebStep&, const WebStep&) = default;
};

[[nodiscard]] session::SessionAction web_step(WebStep::Arg arg, std::size_t index = 0);

[[nodiscard]] wire::NodeView web_search_form(std::string_view query, std::string_view line,
                                             session::Offers& offers);
[[nodiscard]] wire::NodeView web_search_consent(std::string_view query, session::Offers& offers);
[[nodiscard]] wire::NodeView web_searching_view();
// The found sources of the search for `query`, captioned with it.
[[nodiscard]] wire::NodeView found_sources_view(
    std::string_view query, const std::vector<integrations::web::Source>& sources,
    session::Offers& offers);
// The local model's answer from the found sources, which "Источники" lists.
[[nodiscard]] wire::NodeView web_answer_view(std::string_view query, std::string_view answer,
                                             session::Offers& offers);
// The sources whose address is a public one; the others are never shown.
[[nodiscard]] std::vector<integrations::web::Source> public_search_results(
    std::vector<integrations::web::Source> sources);
[[nodiscard]] wire::NodeView source_detail_view(const integrations::web::Source& source,
                                                std::size_t index, session::Offers& offers);
// The ack of an outcome: "finished", "stopped" or "failed".
[[nodiscard]] wire::NodeView web_search_ack(std::string_view line, wire::Mark mark);

[[nodiscard]] wire::NodeView web_link_opening_view();
// The receipt of the link operation: handed over, failed, or not sure
// with "Проверить".
enum class LinkOutcome : std::uint8_t { HandedOver, Failed, NotSure };
[[nodiscard]] wire::NodeView web_link_view(LinkOutcome outcome, session::Offers& offers);

}  // namespace kova::place_sources
