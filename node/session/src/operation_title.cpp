/*
 * Turns a capability id such as "web.page.act" into a short Russian title. operation_title() tries
 * the table of full ids first, then the table of domains keyed by the part before the first dot,
 * and falls back to a general word. Both tables are constant and the returned view points at a
 * string literal, so it stays valid for the whole run.
 */
#include "kova/session/operation_title.h"

#include <array>
#include <utility>

namespace kova::session {
namespace {

using Title = std::pair<std::string_view, std::string_view>;

// The size is written out: a longer list fails to compile, while a shorter one leaves empty pairs
// at the end, so change 42 together with the rows.
constexpr std::array<Title, 42> kOperationTitles{{
    {"web.page.act", "Действие в браузере"},
    {"web.link.open", "Открытие ссылки"},
    {"web.page.read", "Чтение страницы"},
    {"web.bridge.connect", "Подключение браузера"},
    {"project.create", "Создание проекта"},
    {"project.select", "Выбор проекта"},
    {"project.export", "Экспорт проекта"},
    {"project.rename", "Переименование проекта"},
    {"project.archive", "Архивация проекта"},
    {"project.restore", "Восстановление проекта"},
    {"project.record.create", "Запись в проекте"},
    {"project.record.resolve", "Выполнение записи"},
    {"day.task.create", "Создание задачи"},
    {"day.task.due.set", "Изменение срока"},
    {"day.task.due.fire", "Напоминание"},
    {"day.task.state.set", "Изменение задачи"},
    {"skill.draft.create", "Новый навык"},
    {"routine.draft.create", "Новый сценарий"},
    {"agent.run.draft.create", "Подготовка поручения"},
    {"person.record.create", "Добавление контакта"},
    {"knowledge.note.create", "Новая заметка"},
    {"knowledge.note.update", "Изменение заметки"},
    {"memory.episode.remember", "Сохранение в память"},
    {"memory.episode.update", "Изменение памяти"},
    {"memory.episode.delete", "Удаление из памяти"},
    {"meeting.consent.attest", "Согласие на запись"},
    {"meeting.session.prepare", "Подготовка встречи"},
    {"communication.draft.create", "Черновик сообщения"},
    {"presence.snapshot.read", "Состояние персонажа"},
    {"presence.settings.update", "Настройка персонажа"},
    {"presence.lip_sync.project", "Озвучивание"},
    {"automation.app.open", "Открытие приложения"},
    {"automation.app.quit", "Закрытие приложения"},
    {"automation.file.open", "Открытие файла"},
    {"automation.file.organize", "Организация файлов"},
    {"automation.media.control", "Управление воспроизведением"},
    {"automation.screen.capture", "Снимок экрана"},
    {"automation.session.control", "Блокировка или сон"},
    {"automation.setting.set", "Системная настройка"},
    {"automation.text.insert", "Ввод текста"},
    {"automation.volume.set", "Изменение громкости"},
    {"automation.window.focus", "Переход к окну"},
}};

constexpr std::array<Title, 14> kDomainTitles{{
    {"web", "Веб"},
    {"task", "Задача"},
    {"mail", "Письмо"},
    {"file", "Работа с файлами"},
    {"automation", "Работа с файлами"},
    {"focus", "Фокус"},
    {"media", "Медиа"},
    {"image", "Медиа"},
    {"video", "Медиа"},
    {"memory", "Память"},
    {"knowledge", "Память"},
    {"meeting", "Встреча"},
    {"project", "Проект"},
    {"calendar", "Календарь"},
}};

}  // namespace

std::string_view operation_title(std::optional<std::string_view> capability) noexcept {
  if (!capability) return "Действие";
  // The exact id has to win: "project.export" gives "Экспорт проекта" here, while the domain pass
  // would only say "Проект".
  for (const auto& [id, title] : kOperationTitles) {
    if (id == *capability) return title;
  }
  // Without a dot find() gives npos and substr() keeps the whole id, so "mail" gives "Письмо".
  // "calendar.event.create" has no row of its own and becomes "Календарь"; "day.task.list" ends at
  // the fallback because "day" is not a listed domain.
  const std::string_view domain = capability->substr(0, capability->find('.'));
  for (const auto& [name, title] : kDomainTitles) {
    if (name == domain) return title;
  }
  return "Действие";
}

}  // namespace kova::session
