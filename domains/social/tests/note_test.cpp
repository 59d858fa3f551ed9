// A draft as a note: the envelope's JSON byte for byte and the forms it is
// read from, the note title and body, and the notes that are no drafts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/social/draft.h"
#include "kova/social/json.h"

namespace note_test {

using namespace kova::social;
namespace cs = kova::contracts::social;

// Serves both as the expected output for a draft with nothing but its platform set and as a valid
// envelope that other tests wrap or damage. The writer is compared with it as a string, so key
// order, the absence of white space and the presence of empty fields all count.
const std::string kEmptyVk =
    R"({"deal":{"counterparty":"","terms":"","deadline":"","stage":"draft"},"platform":"vk",)"
    R"("account":"","visibility":"public","mediaPaths":"","schedule":"","resource":"",)"
    R"("clipStart":0,"clipEnd":0,"clipVertical":false,"manualUrl":""})";

// The keys every envelope must have, with values that keep every bound.
const std::string kRequired =
    R"("platform":"telegram","account":"-100","visibility":"unlisted","mediaPaths":"/a.mp4",)"
    R"("schedule":"","resource":"42","clipStart":15,"clipEnd":0,"clipVertical":true)";

// Joins the parts with nothing in between: the line feeds around the JSON come from the opening
// and closing constants. The JSON is not checked, which lets tests build notes that the writer
// would not produce.
std::string note_body(std::string_view text, std::string_view json) {
  return std::string(text) + std::string(kEnvelopeOpening) + std::string(json) +
         std::string(kEnvelopeClosing);
}

// The default letter is Cyrillic and takes two bytes in UTF-8, so n letters are 2n bytes and a
// bound on characters can be told from one on bytes. Pass an ASCII letter to get exactly n bytes.
std::string letters(std::size_t n, std::string_view letter = "а") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += letter;
  return out;
}

TEST(DraftNote, EmptyVkDraftWritesTheEnvelopeByteForByte) {
  const Draft draft{.platform = cs::Platform::Vk};
  EXPECT_EQ(envelope_json(draft.envelope()), kEmptyVk);
  // An empty title still leaves the whole prefix, with its trailing space.
  EXPECT_EQ(draft.note_title(), "Публикация: ");
  EXPECT_EQ(draft.note_body(), "\n\n<!-- kova-author-draft:v1\n" + kEmptyVk + "\n-->");
  // Sizes are in bytes: ten Cyrillic letters make 20, the colon and the space bring it to 22.
  EXPECT_EQ(kNoteTitlePrefix.size(), 22U);
  EXPECT_EQ(kEnvelopeOpening.size(), 28U);

  // The platform is left at its default, which the JSON below shows as youTube. The clip texts are
  // one that parses after trimming and one that does not, to show that both still give a number in
  // the envelope.
  Draft full{.account = "chan",
             .title = "  Мой ролик \t",
             .body = "Текст \"в кавычках\"\n\\",
             .schedule = "01.02.2030 10:00",
             .media = "/tmp/a.mp4",
             .clip_start = " +0015 ",
             .clip_end = "abc",
             .manual_url = "https://e.org/x",
             .counterparty = "Бренд",
             .terms = "1\n2",
             .deadline = "d",
             .stage = DealStage::Paid,
             .clip_vertical = true,
             .visibility = cs::Visibility::Private};
  // Spaces and the tab around the title are dropped when the note title is built.
  EXPECT_EQ(full.note_title(), "Публикация: Мой ролик");
  // The title and body are absent from the envelope, as they live in the note itself. The start "
  // +0015 " becomes 15, the end "abc" becomes 0, and the line feed in the terms is written as an
  // escape.
  EXPECT_EQ(
      envelope_json(full.envelope()),
      R"({"deal":{"counterparty":"Бренд","terms":"1\n2","deadline":"d","stage":"paid"},)"
      R"("platform":"youTube","account":"chan","visibility":"private","mediaPaths":"/tmp/a.mp4",)"
      R"("schedule":"01.02.2030 10:00","resource":"","clipStart":15,"clipEnd":0,)"
      R"("clipVertical":true,"manualUrl":"https://e.org/x"})");
  // The body goes into the note as typed: its quotes, line feed and backslash are not escaped,
  // unlike text inside the JSON.
  EXPECT_TRUE(full.note_body().starts_with(full.body + "\n\n<!-- kova-author-draft:v1\n{"));
}

TEST(DraftNote, EnvelopeReaderForms) {
  struct Case {
    std::string name;
    std::string json;
    bool readable;
  };
  // Key order and white space are free, and only deal and manualUrl may be left out. A deal that
  // is present must be complete, and an extra or repeated key refuses the whole envelope, even
  // when the repeated value is the same. The array form gives the values by position, in the order
  // the writer uses for keys. 18446744073709551616 is 2 to the 64th, one more than an unsigned
  // 64-bit number can hold.
  const std::vector<Case> cases = {
      {"written form", kEmptyVk, true},
      {"keys in another order, white space",
       " {\n" + kRequired +
           R"(, "deal" : {"stage":"agreed",)"
           R"("deadline":"","terms":"","counterparty":""}} )",
       true},
      {"no deal, no manualUrl", "{" + kRequired + "}", true},
      {"enumerations as one-key objects",
       R"({"platform":{"vk":null},"account":"","visibility":)"
       R"({"public":null},"mediaPaths":"","schedule":"",)"
       R"("resource":"","clipStart":0,"clipEnd":0,)"
       R"("clipVertical":false})",
       true},
      {"array form",
       R"([{"counterparty":"","terms":"","deadline":"","stage":"draft"},"vk","",)"
       R"("public","","","",0,0,false,""])",
       true},
      {"no clipVertical",
       R"({"platform":"vk","account":"","visibility":"public","mediaPaths":"",)"
       R"("schedule":"","resource":"","clipStart":0,"clipEnd":0})",
       false},
      {"extra key", "{" + kRequired + R"(,"title":"x"})", false},
      {"key twice", "{" + kRequired + R"(,"account":"-100"})", false},
      {"deal without stage",
       "{" + kRequired +
           R"(,"deal":{"counterparty":"","terms":"",)"
           R"("deadline":""}})",
       false},
      {"unknown platform",
       R"({"platform":"facebook","account":"","visibility":"public",)"
       R"("mediaPaths":"","schedule":"","resource":"","clipStart":0,)"
       R"("clipEnd":0,"clipVertical":false})",
       false},
      {"enumeration object with {}",
       R"({"platform":{"vk":{}},"account":"","visibility":)"
       R"("public","mediaPaths":"","schedule":"","resource":"",)"
       R"("clipStart":0,"clipEnd":0,"clipVertical":false})",
       false},
      {"negative clip",
       R"({"platform":"vk","account":"","visibility":"public","mediaPaths":"",)"
       R"("schedule":"","resource":"","clipStart":-5,"clipEnd":0,)"
       R"("clipVertical":false})",
       false},
      {"clip over 64 bits",
       R"({"platform":"vk","account":"","visibility":"public",)"
       R"("mediaPaths":"","schedule":"","resource":"",)"
       R"("clipStart":18446744073709551616,"clipEnd":0,)"
       R"("clipVertical":false})",
       false},
      {"two objects", kEmptyVk + kEmptyVk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(envelope_from_json(c.json).has_value(), c.readable);
    // The note around the JSON is well formed, so from_note has to give the same verdict as the
    // envelope reader alone.
    EXPECT_EQ(Draft::from_note("Публикация: t", note_body("x", c.json), 1).has_value(), c.readable);
  }
  // kRequired has neither deal nor manualUrl, so both fields must come out with their default
  // values.
  const Envelope absent = *envelope_from_json("{" + kRequired + "}");
  EXPECT_EQ(absent.deal, Deal{});
  EXPECT_EQ(absent.manual_url, "");
  EXPECT_EQ(envelope_from_json(kEmptyVk)->platform, cs::Platform::Vk);
}

TEST(DraftNote, NotesThatAreNoDrafts) {
  // A well-formed body, so the cases that use it unchanged can fail only by their title.
  const std::string body = note_body("Текст", kEmptyVk);
  struct Case {
    std::string name;
    std::string title;
    std::string body;
  };
  // The prefix is matched exactly, including case and the final space, and the closing must be the
  // very last bytes of the body. In the overlap case one line feed would have to end the opening
  // and begin the closing at once, which is refused.
  const std::vector<Case> cases = {
      {"no space after the colon", "Публикация:Заголовок", body},
      {"lower-case title", "публикация: Заголовок", body},
      {"title shorter than the prefix", "Публикация:", body},
      {"no marker", "Публикация: x", "Текст\n" + kEmptyVk + "\n-->"},
      {"line feed after the closing", "Публикация: x", body + "\n"},
      {"space after the closing", "Публикация: x", body + " "},
      {"closing overlaps the marker", "Публикация: x", "x\n\n<!-- kova-author-draft:v1\n-->"},
      {"something after the JSON", "Публикация: x", note_body("x", kEmptyVk + " x")},
      {"text of 4001 characters", "Публикация: x", note_body(letters(4001), kEmptyVk)},
      {"text not UTF-8", "Публикация: x", note_body("\xff", kEmptyVk)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Draft::from_note(c.title, c.body, 1), std::nullopt);
  }
  // These two stand just inside the limits refused above: a title that is the prefix alone, and
  // 4000 letters, which are 8000 bytes, so the text bound counts characters.
  EXPECT_TRUE(Draft::from_note("Публикация: ", body, 1).has_value());
  EXPECT_TRUE(Draft::from_note("Публикация: x", note_body(letters(4000), kEmptyVk), 1));
}

TEST(DraftNote, TheLastMarkerHoldsTheEnvelope) {
  // This JSON could not be read as an envelope: it has an unknown key and lacks the required ones.
  // The draft below is accepted only because the reader does not take the first marker.
  const std::string first = note_body("Начало", R"({"broken":true})");
  const auto draft = Draft::from_note("Публикация: x", note_body(first, kEmptyVk), 9);
  ASSERT_TRUE(draft.has_value());
  // Everything before the last opening belongs to the text, including the earlier marker, its JSON
  // and its closing.
  EXPECT_EQ(draft->body, first);
  EXPECT_EQ(draft->platform, cs::Platform::Vk);
  // The number passed to from_note becomes the draft's form number.
  EXPECT_EQ(draft->form_number, 9U);
}

TEST(DraftNote, ReadBackBoundsCountCharactersOrBytes) {
  // A draft written without complaint whose note no longer reads back.
  struct Case {
    std::string name;
    Draft draft;
    bool readable;
  };
  // Where the limit counts characters, the accepted case holds twice as many bytes: 160 letters of
  // counterparty are 320 bytes. The deadline counts bytes, so 32 letters fill its 64 and one more
  // letter is refused. Limits are inclusive, as with the clip bound: 86400 passes and 86401 does
  // not.
  const std::vector<Case> cases = {
      {"media of 4096 characters", Draft{.media = letters(4096)}, true},
      {"media of 5000 characters", Draft{.media = letters(5000)}, false},
      {"manual address of 2048 bytes", Draft{.manual_url = letters(2048, "u")}, true},
      {"manual address of 2049 bytes", Draft{.manual_url = letters(2049, "u")}, false},
      {"clip bound of 86400", Draft{.clip_end = "86400"}, true},
      {"clip bound of 86401", Draft{.clip_start = "86401"}, false},
      {"text of 4001 characters", Draft{.body = letters(4001)}, false},
      {"deadline of 32 letters (64 bytes)", Draft{.deadline = letters(32)}, true},
      {"deadline of 33 letters (66 bytes)", Draft{.deadline = letters(33)}, false},
      {"schedule of 65 bytes", Draft{.schedule = letters(65, "1")}, false},
      {"counterparty of 160 letters", Draft{.counterparty = letters(160)}, true},
      {"counterparty of 161 letters", Draft{.counterparty = letters(161)}, false},
      {"terms of 1001 letters", Draft{.terms = letters(1001)}, false},
      {"account of 128 letters", Draft{.account = letters(128)}, true},
      {"account of 129 letters", Draft{.account = letters(129)}, false},
      {"resource of 129 letters", Draft{.resource = letters(129)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing applies none of these bounds; note_title and note_body return their strings for the
    // oversized drafts too, and the refusal comes from from_note.
    EXPECT_EQ(Draft::from_note(c.draft.note_title(), c.draft.note_body(), 0).has_value(),
              c.readable);
  }
}

TEST(DraftNote, ClipTextsAndTitleComeBackNormalised) {
  struct Case {
    std::string typed;
    std::uint64_t stored;
    std::string read_back;
  };
  // Surrounding spaces, a plus sign and leading zeros are accepted and lost, so "007" is stored as
  // 7 and read back as "7". Text that is no number, is negative or does not fit 64 bits is stored
  // as 0. Zero reads back as empty text, so a typed "0" cannot be told from an empty field
  // afterwards.
  const std::vector<Case> cases = {{" 15 ", 15, "15"}, {"+15", 15, "15"},
                                   {"007", 7, "7"},    {"0", 0, ""},
                                   {"", 0, ""},        {"abc", 0, ""},
                                   {"-5", 0, ""},      {"+", 0, ""},
                                   {"1 5", 0, ""},     {"18446744073709551616", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const Draft draft{.clip_start = c.typed};
    EXPECT_EQ(draft.envelope().clip_start, c.stored);
    // The typed text is not kept anywhere in the note; the read-back text is made from the stored
    // number.
    EXPECT_EQ(Draft::from_note(draft.note_title(), draft.note_body(), 0)->clip_start, c.read_back);
  }

  // 150 two-byte letters come back as 100 letters, so the cut counts characters and does not split
  // one.
  const Draft long_title{.title = letters(150, "ж")};
  EXPECT_EQ(Draft::from_note(long_title.note_title(), long_title.note_body(), 0)->title,
            letters(100, "ж"));
  // Read from a stored note, the title is cut but not trimmed.
  EXPECT_EQ(Draft::from_note("Публикация:  a ", note_body("", kEmptyVk), 0)->title, " a ");
}

TEST(DraftNote, DraftsWithinTheBoundsRoundTrip) {
  // Full equality holds only for drafts already in normal form: no more than 100 characters of
  // title with no outer spaces, and clip texts that are empty or plain positive numbers. The
  // second draft's body contains a complete marker and closing of its own, which must stay text.
  // The third sits exactly on the character limits for title, body and media.
  const std::vector<Draft> drafts = {
      Draft{.platform = cs::Platform::Vk},
      Draft{.account = "-100500",
            .title = "Обзор",
            .body = "Первая строка\nвторая\n\n<!-- kova-author-draft:v1\n{}\n-->",
            .resource = "42",
            .schedule = "31.12.2030 23:59",
            .media = "/tmp/a.mp4\r\n/tmp/b.jpg",
            .clip_start = "10",
            .clip_end = "86400",
            .manual_url = "https://example.org/p?q=\"1\"",
            .counterparty = "ООО «Бренд»",
            .terms = "цена\tусловия",
            .deadline = "01.02.2031 12:00",
            .stage = DealStage::Delivered,
            .form_number = 5,
            .clip_vertical = true,
            .visibility = cs::Visibility::Unlisted,
            .platform = cs::Platform::Telegram},
      Draft{.title = letters(100),
            .body = letters(4000),
            .media = letters(4096),
            .form_number = 5,
            .platform = cs::Platform::TikTok},
  };
  for (const Draft& draft : drafts) {
    SCOPED_TRACE(draft.title);
    // The form number is not written into the note, so it has to be handed back to from_note for
    // the drafts to compare equal.
    EXPECT_EQ(Draft::from_note(draft.note_title(), draft.note_body(), draft.form_number), draft);
  }
}

}  // namespace note_test
