// Searching memory and knowledge, remembering a fact and writing a note.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "command_families.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/core/text.h"

namespace kova::core::commands {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;
namespace km = contracts::knowledge_memory;

// Knowledge phrases are tried before memory phrases. The user asks the
// assistant as often as themself: "что ты знаешь о".
constexpr std::array<std::string_view, 6> kKnowledgeSearchPhrases = {
    "найди в знаниях", "поиск в знаниях", "ищи в знаниях",
    "что я знаю о",    "что я знаю",      "что ты знаешь о"};

constexpr std::array<std::string_view, 3> kMemorySearchPhrases = {"найди в памяти",
                                                                  "поиск в памяти", "вспомни"};

}  // namespace

MaybeCommand plan_recall(std::string_view text, std::string_view lower) {
  RecallSource source = RecallSource::Knowledge;
  std::optional<std::string_view> rest = strip_command_phrase(text, lower, kKnowledgeSearchPhrases);
  if (!rest) {
    source = RecallSource::Memory;
    rest = strip_command_phrase(text, lower, kMemorySearchPhrases);
  }
  if (!rest) return std::nullopt;
  const std::string_view query = unicode::trim(*rest);
  const std::uint64_t chars = utf8::count_up_to(query, kRecallQueryMaxChars);
  if (query.empty() || chars > kRecallQueryMaxChars || unicode::contains_control(query)) {
    return reply(ReplyKind::MissingRecallQuery);
  }
  return Command{Command::Recall{source, std::string(query)}};
}

PlannedCommand plan_remember(std::string_view rest) {
  const std::string_view content = unicode::trim(rest);
  if (content.empty()) return reply(ReplyKind::MissingMemoryContent);
  auto text = km::MemoryText::try_new(std::string(content));
  if (!text) return reply(ReplyKind::InvalidMemoryContent);
  return Command{Command::RememberEpisode{std::move(*text)}};
}

PlannedCommand plan_note(std::string_view rest) {
  const std::string_view content = unicode::trim(rest);
  if (content.empty()) return reply(ReplyKind::MissingNoteTitle);
  // The note is its own title: the same text must pass both rules.
  auto title = km::NoteTitle::try_new(std::string(content));
  auto body = km::MemoryText::try_new(std::string(content));
  if (!title || !body) return reply(ReplyKind::InvalidNoteTitle);
  return Command{Command::CreateNote{std::move(*title), std::move(*body)}};
}

}  // namespace kova::core::commands
