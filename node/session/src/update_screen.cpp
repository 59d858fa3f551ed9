#include "kova/session/update_screen.h"

#include <optional>
#include <utility>

#include "kova/session/setup_step.h"

namespace kova::session {

std::string update_failure_reason(std::uint8_t reason) {
  switch (reason) {
    case 0:
      return "Не удалось проверить обновление: сервер обновлений недоступен или его ответ не "
             "прошёл проверку подписи.";
    case 2:
      return "Не удалось скачать пакет обновления.";
    case 3:
      return "Скачанный пакет не совпал с опубликованным.";
    case 4:
      return "Не удалось установить новую версию; работает прежняя.";
    case 6:
      return "Установка отменена, прежняя версия восстановлена.";
    case 7:
      return "Новая версия не запустилась; возвращена прежняя.";
    default:
      return "Причина неизвестна.";
  }
}

wire::NodeView update_status_view(const UpdateScreen& screen, const OfferAction& offer) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Process, .name = "Обновление Ковы"};
  std::optional<SetupStep> step;
  switch (screen.stage) {
    case UpdateStage::Idle:
    case UpdateStage::Installed:
      view.line = {"Установлена свежая версия.", wire::Mark::Done};
      step = SetupStep::UpdateCheck;
      break;
    case UpdateStage::Checking:
      view.line = {"Проверяю обновление…", wire::Mark::Loading};
      break;
    case UpdateStage::Available:
      view.line = {"Доступна версия " + screen.version, wire::Mark::None};
      step = SetupStep::UpdateDownload;
      break;
    case UpdateStage::Downloading:
      view.line = {"Скачиваю обновление… " + std::to_string(screen.received) + "/" +
                       std::to_string(screen.total),
                   wire::Mark::Loading};
      break;
    case UpdateStage::Installing:
      view.line = {"Устанавливаю обновление…", wire::Mark::Loading};
      break;
    case UpdateStage::Failed:
      view.line = {"Обновление не получилось.", wire::Mark::Failed};
      view.facts.push_back({.label = "Причина", .value = update_failure_reason(screen.reason)});
      step = SetupStep::UpdateCheck;
      break;
  }
  if (step) {
    view.actions.push_back(wire::Action{
        .id = offer(action::Setup{.step = *step, .model = {}}),
        .verb = *step == SetupStep::UpdateCheck ? "Проверить обновление" : "Скачать и установить",
        .role = wire::Role::Primary});
  }
  return view;
}

}  // namespace kova::session
