// The properties the fuzz target of the model-answer checks and the setting
// and recall readers checks on every input, shared with the test that
// replays its seed corpus.
//
// The whole input is at once a model's answer about a fixed page, an
// utterance for the setting, session and quit readers, and a recall query
// over fixed saved entries. Whatever it holds, nothing crashes, a step the
// page check lets through names an element of the page or a fixed move, and
// a claimed result stands on the page; readers answer within their limits.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/utf8.h"
#include "kova/contracts/machine.h"
#include "kova/core/browser_step.h"
#include "kova/core/recall_match.h"
#include "kova/core/setting_command.h"

namespace kova::core::fuzz {

inline const browser::PageSnapshot& copy_fuzz_page() {
  static const browser::PageSnapshot page = [] {
    browser::PageSnapshot out;
    out.session = *contracts::Uuid::parse_canonical("0b7c4f2e-9a51-4c3e-8f1d-2a6b5c7d8e9f");
    out.tab = "t1";
    out.document = std::string(64, 'a');
    out.url = "https://example.org/form";
    out.nodes = {{1, "button", "Отправить", ""},     {2, "searchbox", "Поиск", "погода"},
                 {3, "link", "Отправить", ""},       {4, "button", "Дубль", ""},
                 {5, "button", "Дубль", ""},         {6, "textbox", " Имя", "Анна"},
                 {7, "combobox", "Город", "Москва"}, {8, "heading", "Заголовок", ""}};
    return out;
  }();
  return page;
}

inline bool stands_on_page(const browser::PageSnapshot& page, std::string_view text) {
  if (text == page.url) return true;
  return std::ranges::any_of(page.nodes, [text](const contracts::browser::PageNode& node) {
    return node.name.find(text) != std::string::npos || node.value.find(text) != std::string::npos;
  });
}

inline std::optional<std::string> check_browser_answer(std::string_view input) {
  const browser::PageSnapshot& page = copy_fuzz_page();
  const auto suggestion = browser::validate(page, input);
  if (!suggestion) {
    if (suggestion.error() != BrainError::Rejected)
      return "validate: a failure other than Rejected";
    return std::nullopt;
  }
  if (const auto* result = std::get_if<browser::BrowserSuggestion::Result>(&suggestion->v)) {
    if (result->evidence.empty() || !stands_on_page(page, result->evidence)) {
      return "validate: evidence that is not on the page";
    }
  }
  if (const auto* act = std::get_if<browser::BrowserSuggestion::Action>(&suggestion->v)) {
    const auto list = browser::candidates(page);
    const bool listed = std::ranges::any_of(list, [&](const browser::BrowserCandidate& candidate) {
      return candidate.label == act->label;
    });
    if (!listed) return "validate: a label that is not a candidate";
    if (!act->label.empty() &&
        std::ranges::none_of(page.nodes, [&](const contracts::browser::PageNode& node) {
          return node.name == act->label;
        })) {
      return "validate: a label that is not on the page";
    }
  }
  return std::nullopt;
}

inline std::optional<std::string> check_setting_input(std::string_view input) {
  SettingContext context;
  context.input_sources = {{"com.apple.keylayout.US", "en_US"},
                           {"com.apple.keylayout.Russian", "ru"}};
  context.current_input_source = "com.apple.keylayout.US";
  context.brightness = 50;
  context.muted = false;
  context.dark_mode = true;
  const std::vector<std::string> applications = {"Telegram", "Safari", "Notes"};
  (void)mentions_setting(input);
  const auto setting = parse_setting(input, context);
  const auto session = parse_session_action(input);
  const std::string* quit = parse_quit(input, applications);
  if (quit != nullptr && std::ranges::none_of(applications, [quit](const std::string& name) {
        return &name == quit;
      })) {
    return "parse_quit: not one of the applications";
  }
  if (base::utf8::count_up_to(input, kSettingCommandMaxChars) > kSettingCommandMaxChars &&
      (setting || session || quit != nullptr)) {
    return "setting readers: a command over the length limit";
  }
  if (setting) {
    if (const auto* level = std::get_if<contracts::machine::Setting::Brightness>(&setting->v)) {
      if (level->level.value() > 100) return "parse_setting: brightness over 100";
    }
  }
  return std::nullopt;
}

inline std::optional<std::string> check_recall_input(std::string_view input) {
  static const std::vector<std::string> saved = {"Пароль от роутера: 1234", "купить елку",
                                                 "Ёлочные игрушки на антресоли", ""};
  static const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Ключи", "лежат в куртке"}, {"Куртка", "ключи в кармане"}};
  if (const auto found = recall_match(input, saved)) {
    if (found->index >= saved.size() || found->text.data() != saved[found->index].data()) {
      return "recall_match: a text that is not the entry's";
    }
  }
  if (const auto found = recall_match(input, pairs)) {
    if (found->index >= pairs.size() || (found->text.data() != pairs[found->index].first.data() &&
                                         found->text.data() != pairs[found->index].second.data())) {
      return "recall_match: a text that is not the pair's";
    }
  }
  if (const auto stem = word_stem(input); stem && base::utf8::count(*stem) != 5) {
    return "word_stem: not five characters";
  }
  return std::nullopt;
}

// A description of the first property `input` breaks, or none.
inline std::optional<std::string> check_copy_input(std::string_view input) {
  if (auto failure = check_browser_answer(input)) return failure;
  if (auto failure = check_setting_input(input)) return failure;
  return check_recall_input(input);
}

}  // namespace kova::core::fuzz
