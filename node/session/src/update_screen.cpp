#include "kova/session/update_screen.h"

#include <optional>
#include <utility>

#include "kova/session/setup_step.h"

namespace kova::session {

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
