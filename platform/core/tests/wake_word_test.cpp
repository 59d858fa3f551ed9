#include "kova/core/wake_word.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/core/text.h"
#include "kova/core/voice_settings.h"

namespace kova::core {
namespace wake_word_test {

TEST(FindWake, FindsTheLeftmostWakeWordFollowedByNoLetterOrDigit) {
  struct Case {
    std::string_view lower;
    std::optional<WakeMatch> match;
  };
  const Case cases[] = {
      {"скажи кова, как дела", WakeMatch{11, 19}},
      {"ковалёв звонил", std::nullopt},
      {"xкова", WakeMatch{1, 9}},  // the character before is not examined
      {"кова", WakeMatch{0, 8}},
      {"ков кова", WakeMatch{0, 6}},
      {"ковать, кова", WakeMatch{14, 22}},
      {"kovaa, hi", WakeMatch{0, 5}},  // "kova" is followed by a letter there
      {"hi kova", WakeMatch{3, 7}},
      {"rivoviz!", WakeMatch{0, 7}},
      {"кова2 ков_", WakeMatch{10, 16}},  // a digit follows the first, "_" the second
      // "к" across the eighth byte, its second byte after another lead
      // ("º", "κ"), a word glued to the one it follows, and places that
      // open a word but hold none before the one that is.
      {"abcdefgкова", WakeMatch{7, 15}},
      {"\xC2\xBAова, \xCE\xBAова кова", WakeMatch{19, 27}},
      {"ковкова", WakeMatch{6, 14}},
      {"kovab rivo kova", WakeMatch{11, 15}},
      {"ккккkova", WakeMatch{8, 12}},
      // Places where both a word and the longer one it opens are followed
      // by a letter, before a place where the shorter one counts.
      {"kovaab kova", WakeMatch{7, 11}},
      {"кован ков", WakeMatch{11, 17}},
      {"кован kovaab ков kovaa", WakeMatch{18, 24}},
      {"", std::nullopt},
  };
  // Each text alone, and behind spaces that make it longer than the texts
  // read a byte at a time.
  const std::string spaces(300, ' ');
  for (const Case& c : cases) {
    EXPECT_EQ(find_wake(c.lower), c.match) << c.lower;
    std::optional<WakeMatch> behind = c.match;
    if (behind) behind = WakeMatch{behind->start + spaces.size(), behind->end + spaces.size()};
    EXPECT_EQ(find_wake(spaces + std::string(c.lower)), behind) << c.lower;
  }
}

TEST(NearWakePrefixLen, MeasuresTheFirstWordAndTestsIt) {
  struct Case {
    std::string_view lower;
    NearWakePrefix result;
  };
  const Case cases[] = {
      {"кава, включи свет", {true, 8}},  // one substitution from "кова"
      {"ко", {false, 4}},                // too short
      {"ква открой почту", {true, 6}},   // "кова" without one letter
      {"коваа открой", {false, 10}},     // longer than both targets
      {"ков!", {true, 6}},
      {"кова\u00A0привет", {true, 8}},
      {"кот", {true, 6}},  // one substitution from "ков"
      {"привет кова", {false, 12}},
      {", кова", {false, 0}},
      {"", {false, 0}},
      // Longer white space ends the word, other characters that begin with
      // the same bytes and ill-formed ones do not.
      {"кова\u3000x", {true, 8}},
      {"кова\u2028x", {true, 8}},
      {"\u00A0кова", {false, 0}},
      {"кова\u00A9x", {false, 11}},
      {"ко\u200Bва", {false, 11}},
      {"кот\xC2", {false, 7}},
      {"\xE2\x80кова x", {false, 10}},
      // Separators and leads at every place of the eight bytes read at
      // once, and across two of them.
      {"abcdefg,", {false, 7}},
      {"abcdefgh!x", {false, 8}},
      {"abcdefg\xC2\xA0x", {false, 7}},
      {"abcdefg\xC2\xA9 x", {false, 9}},
      {"кова\xE3\x80\x80", {true, 8}},
      {"абвгдежзи\u2009к", {false, 18}},
      {"абвгдежзийклмноп", {false, 32}},
      {"коваabcd", {false, 12}},
      {"абвгд\xE2\x82", {false, 12}},
  };
  for (const Case& c : cases) EXPECT_EQ(near_wake_prefix_len(c.lower), c.result) << c.lower;
}

TEST(IsNearWord, AllowsOneEditNoLongerThanTheTarget) {
  struct Case {
    std::string_view word;
    std::string_view target;
    bool near;
  };
  const Case cases[] = {
      {"коа", "кова", true},     // one deletion
      {"коваа", "кова", false},  // longer than the target
      {"кова", "кова", true},   {"кава", "кова", true},
      {"каве", "кова", false},  {"ка", "ков", false},  // fewer than 3 characters
      {"кв", "кова", false},    {"ова", "кова", true},
      {"кво", "кова", false},   {"kov", "kova", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_near_word(c.word, c.target), c.near) << c.word << " / " << c.target;
  }
}

TEST(NearWakePrefixLen, TestsTheFirstWordAsIsNearWordDoes) {
  // Words of two to five characters of one to four bytes each, ill-formed
  // ones among them, near the wake word and not.
  const std::string_view words[] = {
      "ков",  "кова", "кот",   "ква",   "ова",    "коа",      "кваа",      "ковв",
      "ко",   "к",    "коваа", "кваов", "kov",    "ÿов",   "кÿв",    "коÿÿ",
      "КОВ",  "вок",  "абв",   "коваâ", "ðов",   "кâ¬ва",
      "ковð",   "â¬â¬â¬â¬",
      "ðððð",
      "ðова",   "ово",   "квв",   "",
  };
  // Characters of the wake word on both sides of the eighth byte, and
  // words with fewer than two of its characters.
  const std::string_view split_words[] = {
      "\u20AC\u20ACва", "\u20ACова", "\u20AC\u20ACв\u00FF", "kова",           "жжжа", "жжва",
      "\u20ACжв",       "ж\u20ACва", "\xD0\xBA\xD0\xD0",    "к\u00FF\u00FFа",
  };
  for (const auto& list :
       {std::span<const std::string_view>(words), std::span<const std::string_view>(split_words)}) {
    for (const std::string_view word : list) {
      EXPECT_EQ(near_wake_prefix_len(word).near,
                is_near_word(word, "кова") || is_near_word(word, "ков"))
          << ::testing::PrintToString(word);
    }
  }
}

TEST(TakeCommandAfterWake, TheRestAfterANearFirstWordReadsAsAnUtteranceOfItsOwn) {
  // The rest's copy is taken from the whole's when the text lowers
  // character by character, and lowered again when it does not.
  const std::string_view firsts[] = {"кава, ", "КОВА ", "ков!!! ", "Ква,\u3000", "кот "};
  const std::string_view rests[] = {
      "открой почту",
      "Поставь КОВА таймер кова на 10 минут, ков",
      "запомни \xFF\xFE кова ЧТО-ТО \xE2\x82 КОВ важное",
      "ȺȾ кова Ⅻ ǅ \xF0\x9F\x98 kova ẞ",
      "İstanbul кова ΣΑΣ кова İ",
      "открой проект Дом кова и ещё",
      "Ω kovaa ȾȾȾȾȾȾȾȾ rivoviz \u212A",
  };
  for (const std::string_view first : firsts) {
    for (const std::string_view rest : rests) {
      const std::string utterance = std::string(first) + std::string(rest);
      EXPECT_EQ(take_command_after_wake(utterance), take_command_after_wake(rest)) << utterance;
      EXPECT_EQ(strip_wake_words(utterance), strip_wake_words(rest)) << utterance;
    }
  }
}

TEST(StripWakeWords, ANearWakeWordEndsWithinItsFirstBytes) {
  // A near first word ends within sixteen bytes and the separator after it
  // within three more; a longer first word is no near wake word.
  struct Case {
    std::string_view utterance;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"кава\u3000открой почту", "открой почту"},
      {"\u212A\u212A\u212A\u212A\u3000открой почту", "\u212A\u212A\u212A\u212A\u3000открой почту"},
      {"ков\u3000открой почту", "открой почту"},
      {"кавакава открой почту", "кавакава открой почту"},
      {"кава", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_wake_words(c.utterance), c.command) << c.utterance;
  }
}

TEST(StartsWithWakeWord, WakesOnAWholeLeadingWakeWordOrANearFirstWord) {
  struct Case {
    std::string_view lower;
    bool wakes;
  };
  const Case cases[] = {
      {"кова, поставь таймер", true}, {"кова", true},      {"kova!", true},
      {"кава открой почту", true},    {"как дела", false}, {"ковать железо", false},
      {"скажи кова", false},          {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(starts_with_wake_word(c.lower), c.wakes) << c.lower;
}

TEST(StartsWithWakeWord, TellsATextThatCannotWakeByItsFirstCharacters) {
  // Every character that lowers to a wake word's first letter, first words
  // of four and five characters (a broken byte and U+0130, which lowers to
  // two, count as one each), and separators within the first five.
  struct Case {
    std::string_view text;
    bool may_wake;
  };
  const Case cases[] = {
      {"кОВАЛЬ", true},
      {"КОВАЛЬ", true},
      {"rivovizz", true},
      {"Rivovizz", true},
      {"kovalev", true},
      {"Kovalev", true},
      {"\u212AOVALEV", true},
      {"жова", true},
      {"жовал", false},
      {"\xFFова", true},
      {"\xFFовал", false},
      {"\u0130ова", true},
      {"\u0130овал", false},
      {"ΣΣΣΣΣ", false},
      {"жова, кова", true},
      {"жо\u3000валь", true},
      {"ж,овал", true},
      {"жовал кова", false},
      {"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_start_with_wake_word(c.text), c.may_wake) << c.text;
    if (!c.may_wake) {
      EXPECT_FALSE(text_starts_with_wake_word(c.text)) << c.text;
    }
  }
}

TEST(StartsWithWakeWord, ATextAnswersAsItsWholeCopy) {
  // Capitals, characters whose copy is shorter (the Kelvin sign) or longer,
  // first words just under and over the longest near word, a letter right
  // after a wake word, U+03A3, whose copy depends on what follows it, and
  // texts longer than the head read first, which ends there inside a
  // character or among continuation bytes.
  const auto times = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string text;
    bool wakes;
  };
  const Case cases[] = {
      {"КОВА, поставь таймер", true},
      {"Кова", true},
      {"\u212AOVA открой почту", true},
      {"\u212A\u212A\u212A\u212A\u3000открой почту", false},
      {"КОВАЛЬ, открой почту", false},
      {"КАВА открой почту", true},
      {"КОВΣ", true},
      {"КОВΣ, открой почту", true},
      {"КОВΣΑ открой почту", false},
      {"ΣΣΣΣΣΣΣΣΣΣΣΣΣΣΣΣΣΣΣΣ кова", false},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFкова", false},
      {"КОВ\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0"
       "\u00A0"
       "\u00A0\u00A0\u00A0\u00A0\u00A0",
       true},
      {"İİİİ открой", false},
      {"КОВ " + std::string(100, '\x80'), true},
      {"КОВЖ" + std::string(100, '\x80'), false},
      {"КОВА " + times("€", 30), true},
      {"КАВА " + times("Σ", 50), true},
      {"ЖЖ" + std::string(100, '\x80'), false},
      {"KOVAA", true},
      {"RIVOVIZ", true},
      {"RIVOVIZA", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_starts_with_wake_word(c.text), c.wakes) << c.text;
    EXPECT_EQ(text_starts_with_wake_word(c.text), starts_with_wake_word(to_lower(c.text)))
        << c.text;
    // The copy comes with the answer for a text of the head's eighty bytes
    // or fewer, and is the whole text's whenever it comes.
    const WakeStart start = read_wake_start(c.text);
    EXPECT_EQ(start.wakes, c.wakes) << c.text;
    if (c.wakes) {
      EXPECT_TRUE(may_start_with_wake_word(c.text)) << c.text;
    }
    EXPECT_TRUE(start.lower || c.text.size() > 80) << c.text;
    EXPECT_EQ(start.lower.value_or(to_lower(c.text)), to_lower(c.text)) << c.text;
  }
}

TEST(TakeCommandAfterWake, CutsTheCommandFromTheWakeWords) {
  struct Case {
    std::string_view utterance;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"Кова, поставь таймер на 5 минут", "поставь таймер на 5 минут"},
      {"Кава, открой почту", "открой почту"},
      {"Ква открой почту", "открой почту"},
      {"Ко открой почту", "Ко открой почту"},
      {"Коваа открой почту", "Коваа открой почту"},
      // an unfinished first segment takes the rest along
      {"поставь таймер кова на 5 минут", "поставь таймер на 5 минут"},
      // a whole first segment drops the rest
      {"открой проект дача кова открой почту", "открой проект дача"},
      // so does a timer that has its duration: the command rules decide
      {"поставь таймер на 5 минут кова открой почту", "поставь таймер на 5 минут"},
      // a text that opens no command takes the rest along
      {"верни проектор кова открой почту", "верни проектор открой почту"},
      {"Кова", std::nullopt},
      {"кова кова", std::nullopt},
      {"Кова, !", std::nullopt},
      {"ковать железо", "ковать железо"},
      {"подкова, открой почту", "под открой почту"},
      {"Кова, Напомни позвонить маме", "Напомни позвонить маме"},
      {"KOVA; Открой Почту?", "Открой Почту"},
      {"", std::nullopt},
      // Each wake word is first met inside a word, and one ends the text.
      {"кова ковалёв, Кова открой почту, ков", "ковалёв открой почту"},
      {"kovaa kova rivoviz ковал kovaa, открой ков почту", "ковал открой почту"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(take_command_after_wake(c.utterance), c.command) << c.utterance;
  }
}

TEST(StripWakeWords, RemovesWakeWordsAndFillers) {
  struct Case {
    std::string_view utterance;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"кова, ну пожалуйста, поставь таймер кова", "поставь таймер"},
      {"кова ну", std::nullopt},
      {"Кова, прости, Поставь таймер!", "Поставь таймер"},
      {"ов, открой почту", "открой почту"},
      {"и, а ну открой почту?", "открой почту"},
      {"кова, и", std::nullopt},
      {"кова!!", std::nullopt},
      {"пожалуйста", "пожалуйста"},
      // A filler that matches in its first eight bytes and not after them,
      // a text shorter than a filler it begins, and a strip word that is
      // the whole text.
      {"кова, пожалуйсто открой почту", "пожалуйсто открой почту"},
      {"кова, пожалуйста открой почту", "открой почту"},
      {"кова, прост", "прост"},
      {"кова, ов", std::nullopt},
      // Cuts spelled in capitals and in the copy's own bytes, one after
      // another, and a character whose copy is shorter right after a cut.
      {"кова, НУ пожалуйста, ну открой почту", "открой почту"},
      {"кова, ну ПРОСТИ, а, открой почту", "открой почту"},
      {"кова, ну \u212Aак дела", "\u212Aак дела"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_wake_words(c.utterance), c.command) << c.utterance;
  }
}

TEST(StripWakeWords, CutsAtTheSameCharactersWhenLoweringChangesTheirCount) {
  // "İ" lowers to two characters and "Σ" by its neighbours, in the wake
  // prefix, a filler, the pieces and the trailing address: the copy holds
  // more characters than the text, and cuts land later in the text.
  struct Case {
    std::string_view utterance;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"\xC4\xB0 кова, ну Поставь таймер, кова", "\xC4\xB0 к ну Поставь таймер, к"},
      {"кова, ну \xC4\xB0 Поставь таймер, кова", "\xC4\xB0 Поставь таймер, к"},
      {"кова ну \xC4\xB0, кова", "\xC4\xB0, к"},
      {"\xC4\xB0кова ну, прости Стамбул", "\xC4\xB0к ну, прости Стамбул"},
      {"ΟΔΟΣ кова ну Открой ΣΑΣ кова Почту, Кова", "ΟΔΟΣ ну Открой ΣΑΣ Почту"},
      {"кова \xC4\xB0\xC4\xB0 кова а", "\xC4\xB0\xC4\xB0 ко"},
      {"Кова, ну и, \xC4\xB0", "\xC4\xB0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_wake_words(c.utterance), c.command) << c.utterance;
  }
}

TEST(StripWakeWords, ReadsTheRestAsItsOwnCopyWhenTheCutHoldsNoDoubleLowering) {
  // "İ" after what is cut from the start: the rest's copy is the copy's
  // rest; before it, or "Σ" anywhere, the rest is lowered again. Either
  // way the cuts pair characters by number.
  struct Case {
    std::string_view utterance;
    std::optional<std::string> command;
    bool unfinished;
  };
  const Case cases[] = {
      {"кова, ну Поставь таймер \xC4\xB0, кова", "Поставь таймер \xC4\xB0, к", false},
      {"кова, пожалуйста \xC4\xB0\xC4\xB0 кова ну Открой почту!!, кова",
       "\xC4\xB0\xC4\xB0 ко у Открой почту!!, ко", false},
      {"ну, и \xC4\xB0stanbul.", "ну, и \xC4\xB0stanbul", false},
      {"прости, \xC4\xB0 кова", "\xC4\xB0 к", false},
      {"кова ну \xC4\xB0", "\xC4\xB0", false},
      {"Кова, ну, Кова \xC4\xB0 Ков, ков", "\xC4\xB0 К к", false},
      {"ну запомни что \xC4\xB0", "запомни что \xC4\xB0", false},
      {"кова \xC4\xB0 кова запомни что", "\xC4\xB0 к запомни что", false},
      {"\xC4\xB0, кова, ну поставь таймер", "\xC4\xB0, к ну поставь таймер", false},
      {"ну ну Запомни ЧТО, кова \xC4\xB0", "Запомни ЧТО \xC4\xB0", false},
      {"пожалуйста, поставь таймер!, Кова", "поставь таймер", true},
      {"ну \xC4\xB0 ну запомни", "\xC4\xB0 ну запомни", false},
      {"ну ΣΑΣ, ков", "ΣΑΣ", false},
      {"и Запомни что?", "Запомни что", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_wake_words(c.utterance), c.command) << c.utterance;
    EXPECT_EQ(is_unfinished_command(c.utterance), c.unfinished) << c.utterance;
  }
}

TEST(IsUnfinishedCommand, HoldsForABareCommandOpening) {
  struct Case {
    std::string_view command;
    bool unfinished;
  };
  const Case cases[] = {
      {"запомни что", true},
      {"Кова, запиши заметку.", true},
      {"поставь мне таймер", true},
      {"создай мне задачу", true},
      {"создай событие", true},
      {"ну Напомни!", true},
      {"ну, Напомни", false},  // "ну," is no filler
      {"задача:", true},
      {"запомни:", true},
      {"Запиши в память", true},
      {"remember", true},
      {"Новый проект!", true},
      {"встречу", true},
      {"напоминание", true},
      {"заметка", true},
      {"заведи таймер", true},
      {"открой проект", false},  // a project choice, not a creation
      {"запомни что я люблю чай", false},
      {"поставь таймер на 5 минут", false},
      {"кова", false},
      {"как дела", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_unfinished_command(c.command), c.unfinished) << c.command;
  }
}

TEST(WakeReading, AnswersAsEachFunctionInAnyOrder) {
  // Near first words, fillers, address words, joined and lone segments,
  // the characters that do not lower one by one, and broken bytes; texts
  // longer than the one-pass wake search reads, with a wake word before,
  // at and after its limit.
  const std::string filler(250, 'a');
  const std::string long_before = "кова " + filler + " открой почту кова, kova запомни";
  const std::string long_across = filler + " kova открой почту ков" + filler + "кова";
  const std::string long_near = "кава " + filler + filler + ", кова открой почту";
  const std::string_view utterances[] = {
      long_before,
      long_across,
      long_near,
      "Кова, открой почту",
      "кава, ну Поставь таймер",
      "кава, пожалуйста запомни что, кова",
      "открой проект дача кова открой почту",
      "поставь таймер кова на 5 минут",
      "подковкова ну запиши заметку",
      "Кова, ну, Кова \xC4\xB0 Ков, ков",
      "ну ΣΑΣ, ков",
      "\xC4\xB0, кова, ну поставь таймер",
      "кова \xFF\xC3 запомни \xE2\x80",
      "KOVA kovaa Rivoviz",
      "ковакова запомни что",
      "ΣΑΣ кова запомни что",
      // A wake word at the end of a piece, right before the next one, and
      // a command that opens with a near word: taken again, the command
      // splits there or drops it.
      "запомни ковкова что",
      "запомни чтоковкова",
      "Кова, кава - запомни что",
      "кова",
      "ну",
      "",
  };
  for (const std::string_view utterance : utterances) {
    const std::optional<std::string> command = take_command_after_wake(utterance);
    const std::optional<std::string> stripped = strip_wake_words(utterance);
    const bool unfinished = is_unfinished_command(utterance);

    WakeReading first_to_last(utterance);
    EXPECT_EQ(first_to_last.lower(), to_lower(utterance)) << utterance;
    EXPECT_EQ(first_to_last.wake(), find_wake(to_lower(utterance))) << utterance;
    EXPECT_EQ(first_to_last.command(), command) << utterance;
    EXPECT_EQ(first_to_last.command_lower(), command ? to_lower(*command) : "") << utterance;
    EXPECT_EQ(first_to_last.stripped(), stripped) << utterance;
    EXPECT_EQ(first_to_last.unfinished(), unfinished) << utterance;
    EXPECT_EQ(first_to_last.command_text(), command) << utterance;
    if (command) {
      EXPECT_EQ(first_to_last.command_unfinished(), is_unfinished_command(*command)) << utterance;
    }

    WakeReading last_to_first(utterance);
    if (command) {
      EXPECT_EQ(last_to_first.command_unfinished(), is_unfinished_command(*command)) << utterance;
    }
    EXPECT_EQ(last_to_first.unfinished(), unfinished) << utterance;
    EXPECT_EQ(last_to_first.stripped(), stripped) << utterance;
    EXPECT_EQ(last_to_first.command(), command) << utterance;
    EXPECT_EQ(last_to_first.wake(), find_wake(to_lower(utterance))) << utterance;

    // A reading given its copy maps it to the text without the copy's
    // origins, and answers the same.
    WakeReading given(utterance, to_lower(utterance));
    EXPECT_EQ(given.wake(), find_wake(to_lower(utterance))) << utterance;
    EXPECT_EQ(given.command_text(), command) << utterance;
    if (command) {
      EXPECT_EQ(given.command_unfinished(), is_unfinished_command(*command)) << utterance;
    }
    EXPECT_EQ(given.command_lower(), command ? to_lower(*command) : "") << utterance;
    EXPECT_EQ(given.stripped(), stripped) << utterance;
    EXPECT_EQ(given.unfinished(), unfinished) << utterance;
  }
}

TEST(IsStopCommand, ComparesTheTrimmedLowerCaseText) {
  struct Case {
    std::string_view utterance;
    bool stop;
  };
  const Case cases[] = {
      {"  Стоп! ", true},
      {"стоп !", false},
      {"Остановись.", true},
      {"STOP?!", true},
      {"стоп, кова", false},
      {"", false},
      {"Стоп!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", true},
      {"Стоп стоп стоп стоп стоп стоп стоп стоп стоп стоп", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_stop_command(c.utterance), c.stop) << c.utterance;
}

}  // namespace wake_word_test
}  // namespace kova::core
