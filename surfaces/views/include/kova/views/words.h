// The interface's fixed Russian words, in one place, exactly as shown.
//
//   QString title = to_qstring(words::kova);   // "Кова"
#pragma once

#include <string_view>

namespace kova::views::words {

inline constexpr std::string_view kova = "Кова";
inline constexpr std::string_view input_hint = "Спросите или напишите";
inline constexpr std::string_view send = "Отправить";
inline constexpr std::string_view stop = "Стоп";
inline constexpr std::string_view back = "Назад";
inline constexpr std::string_view all = "Все";
inline constexpr std::string_view retry = "Повторить";
inline constexpr std::string_view listening = "Слушаю…";
inline constexpr std::string_view talk = "Разговор";
inline constexpr std::string_view more = "Ещё";
inline constexpr std::string_view listen_again = "Послушать ещё раз";
inline constexpr std::string_view collapse = "Свернуть";
inline constexpr std::string_view not_heard = "Не расслышал. Скажите ещё раз или напишите";
inline constexpr std::string_view starting = "Просыпаюсь…";
inline constexpr std::string_view reconnecting = "Переподключаюсь…";
inline constexpr std::string_view cannot_start = "Не могу проснуться.";
inline constexpr std::string_view cannot_start_read_only =
    "Не могу проснуться: папка данных открыта только для чтения.";
inline constexpr std::string_view cannot_start_disk_full =
    "Не могу проснуться: на диске не осталось места.";
inline constexpr std::string_view cannot_start_store_refused =
    "Не могу проснуться: хранилище не прошло проверку при запуске.";
inline constexpr std::string_view cannot_start_read_only_store =
    "Не могу проснуться: файлы хранилища открыты только для чтения.";
inline constexpr std::string_view cannot_start_newer_store =
    "Не могу проснуться: хранилище создано более новой версией Ковы.";
inline constexpr std::string_view another_copy = "Я уже открыт в другом окне.";
inline constexpr std::string_view update = "Нужно обновить приложение.";
inline constexpr std::string_view open = "Открыть Кову";
inline constexpr std::string_view hide = "Скрыть";
inline constexpr std::string_view on_top = "Поверх всех окон";
inline constexpr std::string_view pet = "Кова на столе";
inline constexpr std::string_view quit = "Выйти из Ковы";
inline constexpr std::string_view theme = "Оформление";
inline constexpr std::string_view theme_system = "Как в системе";
inline constexpr std::string_view theme_light = "Светлая";
inline constexpr std::string_view theme_dark = "Тёмная";
inline constexpr std::string_view palette_now = "Сейчас";
inline constexpr std::string_view palette_can = "Что умеет Кова";
inline constexpr std::string_view palette_hint = "Куда перейти или что сделать";
inline constexpr std::string_view place_talk = "Разговор";
inline constexpr std::string_view place_day = "День";
inline constexpr std::string_view place_mail = "Почта";
inline constexpr std::string_view working = "Работаю";
inline constexpr std::string_view field = "Поле ввода";
inline constexpr std::string_view orb_hint = "Слушать";
inline constexpr std::string_view busy = "Ещё занят предыдущим.";
inline constexpr std::string_view menu_edit = "Правка";
inline constexpr std::string_view undo = "Отменить";
inline constexpr std::string_view redo = "Повторить";
inline constexpr std::string_view cut = "Вырезать";
inline constexpr std::string_view copy = "Скопировать";
inline constexpr std::string_view paste = "Вставить";
inline constexpr std::string_view select_all = "Выбрать все";
inline constexpr std::string_view menu_window = "Окно";
inline constexpr std::string_view minimize = "Свернуть";
inline constexpr std::string_view close = "Закрыть";
inline constexpr std::string_view menu_go = "Переход";
inline constexpr std::string_view write = "Написать";
inline constexpr std::string_view request_unconfirmed =
    "Не знаю, принята ли просьба. Текст сохранён.";
inline constexpr std::string_view place_notes = "Заметки";
inline constexpr std::string_view open_notes = "открой заметки";
inline constexpr std::string_view voice = "Голос";
inline constexpr std::string_view move_file = "Переместить файл";
inline constexpr std::string_view check_external = "Проверить перемещение";
inline constexpr std::string_view start_at_login = "Открывать при входе";
inline constexpr std::string_view start_at_login_taken = "Автозапуск занят другой программой";
inline constexpr std::string_view install_drag = "Перетащите Кову в Программы";
inline constexpr std::string_view seconds_short = "с";
inline constexpr std::string_view speak = "Сказать";
}  // namespace kova::views::words
