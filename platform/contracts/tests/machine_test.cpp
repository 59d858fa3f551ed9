// Desktop automation values: their rules, plan bindings and matching rules.
#include "kova/contracts/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/json/machine.h"
#include "kova/contracts/validation.h"

namespace kova::contracts::machine {
namespace machine_test {

// Flattens the result of T::try_new into one string, so a table row can hold either "ok" or the
// exact error code in a single column. Checking the code and not just the failure lets the rows
// pin which rule wins when a text breaks several at once.
template <class T>
std::string verdict(std::string text) {
  // The text is taken by value and moved on, so the caller's table row stays intact and can still
  // be printed when the comparison fails.
  auto made = T::try_new(std::move(text));
  return made ? std::string("ok") : display(made.error());
}

// Appends the unit n times, byte for byte. A unit may be longer than one byte: repeat("я", 128)
// gives 128 characters in 256 bytes in UTF-8, which is how the tables below tell a limit in
// characters from a limit in bytes. With n of 0 the result is empty.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The input owns its text because many rows build it with repeat(), whose result is a temporary.
// The expected code can be a view, since the rows point it at string literals that live as long as
// the program.
struct TextCase {
  std::string input;
  std::string_view expected;
};

// The limit counts characters: 128 two-byte letters pass and 129 fail, although 128 of them
// already take 256 bytes. Space at either end is refused and not trimmed, the no-break space
// included, while a name of nothing but spaces reports empty and not not_canonical. The "Caf\xe9"
// row ends in a lone byte that is not valid UTF-8.
TEST(MachineValuesTest, ApplicationNameRule) {
  const TextCase cases[] = {
      {"Telegram", "ok"},
      {"Яндекс Музыка", "ok"},
      {" Telegram", "machine.application.not_canonical"},
      {"Telegram\u00a0", "machine.application.not_canonical"},
      {"   ", "machine.application.empty"},
      {"", "machine.application.empty"},
      {repeat("я", 128), "ok"},
      {repeat("я", 129), "machine.application.too_long"},
      {"a/b", "machine.application.not_canonical"},
      {"a\\b", "machine.application.not_canonical"},
      {"a|b", "machine.application.not_canonical"},
      {"a<b", "machine.application.not_canonical"},
      {"a>b", "machine.application.not_canonical"},
      {"a^b", "machine.application.not_canonical"},
      {"a%b", "machine.application.not_canonical"},
      {"a&b", "machine.application.not_canonical"},
      {"a!b", "machine.application.not_canonical"},
      {"a\"b", "machine.application.not_canonical"},
      {"a'b", "machine.application.not_canonical"},
      {"Caf\xe9", "machine.application.not_canonical"},
      {"a\tb", "machine.application.not_canonical"},
      {"a\u0085b", "machine.application.not_canonical"},
      // Too long is decided before the forbidden characters.
      {repeat("/", 129), "machine.application.too_long"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(verdict<ApplicationName>(c.input), c.expected) << c.input;
  }
}

// Looser than the application name: a single space is a usable identifier here, so a blank text is
// not treated as empty. The limit is again 128 characters, not bytes, and control characters such
// as the tab are refused.
TEST(MachineValuesTest, ElementRuntimeIdRule) {
  const TextCase cases[] = {
      {"42.7.1", "ok"},
      {" ", "ok"},
      {"", "machine.element_id.empty"},
      {repeat("ж", 128), "ok"},
      {repeat("ж", 129), "machine.element_id.too_long"},
      {"a\tb", "machine.element_id.not_canonical"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(verdict<ElementRuntimeId>(c.input), c.expected) << c.input;
  }
}

// This value is text to be typed, so the empty text and spaces at the ends are accepted, and so
// are tab and line feed. A carriage return is refused even as part of a CR LF pair, so callers
// must bring line ends to a plain line feed first. The limit is 8192 characters, which for the
// Cyrillic row is 16384 bytes.
TEST(MachineValuesTest, InsertTextRule) {
  const TextCase cases[] = {
      {"", "ok"},
      {"строка\tещё\nи ещё", "ok"},
      {repeat("ы", 8192), "ok"},
      {repeat("ы", 8193), "machine.insert_text.too_long"},
      {"a\r\nb", "machine.insert_text.not_canonical"},
      {"a\u007fb", "machine.insert_text.not_canonical"},
      {" leading and trailing ", "ok"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(verdict<InsertTextValue>(c.input), c.expected) << c.input;
  }
}

// The accepted rows use ASCII letters, digits, dot, colon, underscore and hyphen; a space, a slash
// and Cyrillic letters are refused. The last row breaks two rules at once, with 129 spaces, and
// must report too_long, so the length is decided before the characters.
TEST(MachineValuesTest, InputSourceRule) {
  const TextCase cases[] = {
      {"com.apple.keylayout.Russian", "ok"},
      {"xkb:us::eng_1-2", "ok"},
      {"", "machine.input_source.empty"},
      {"com.apple keylayout", "machine.input_source.not_canonical"},
      {"a/b", "machine.input_source.not_canonical"},
      {"русская", "machine.input_source.not_canonical"},
      {repeat("a", 128), "ok"},
      {repeat("a", 129), "machine.input_source.too_long"},
      {repeat(" ", 129), "machine.input_source.too_long"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(verdict<InputSourceId>(c.input), c.expected) << c.input;
  }
}

// The limit of 1024 characters includes the leading slash: "/" and 1023 letters pass, one more
// letter fails. An empty or blank path and one with a leading space report not_canonical and not
// not_absolute, so those checks come before the one for the slash. Two dots are refused only as a
// whole component, with the backslash also counted as a separator; "..hidden" and "a.." are
// ordinary names.
TEST(MachineValuesTest, FilePathRule) {
  const TextCase cases[] = {
      {"/home/user/Документы/отчёт.pdf", "ok"},
      {"/", "ok"},
      {"home/user/a.txt", "file.path.not_absolute"},
      {"C:\\Users\\a.txt", "file.path.not_absolute"},
      {"/home/../etc/passwd", "file.path.not_canonical"},
      {"/home\\..\\etc", "file.path.not_canonical"},
      {"/home/..", "file.path.not_canonical"},
      {"/home/..hidden/a", "ok"},
      {"/home/a..", "ok"},
      {"/home/a.txt ", "file.path.not_canonical"},
      {" /home/a.txt", "file.path.not_canonical"},
      {"", "file.path.not_canonical"},
      {"   ", "file.path.not_canonical"},
      {"/a\nb", "file.path.not_canonical"},
      {"/" + repeat("п", 1023), "ok"},
      {"/" + repeat("п", 1024), "file.path.too_long"},
      // Too long is decided before "not absolute".
      {repeat("п", 1025), "file.path.too_long"},
      // Names the file system gives in bytes that are not UTF-8.
      {"/home/a\xff.txt", "file.path.not_canonical"},
      {"/home/\xd0", "file.path.not_canonical"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(verdict<FilePath>(c.input), c.expected) << c.input;
  }
}

// VolumeLevel and Percent share the range 0 to 100, both ends included, but report different
// codes. The rows sit on both ends, on the first value past the range and on the largest value the
// byte can hold.
TEST(MachineValuesTest, LevelsAreZeroToHundred) {
  struct Case {
    std::uint8_t level;
    // Holds the expected outcome for both types, not for the volume alone.
    bool volume_ok;
  };
  const Case cases[] = {{0, true}, {100, true}, {101, false}, {255, false}};
  for (const Case& c : cases) {
    const auto volume = VolumeLevel::try_new(c.level);
    const auto percent = Percent::try_new(c.level);
    // The level is widened to int for the message, because a stream prints a std::uint8_t as a
    // character and not as a number.
    EXPECT_EQ(volume.has_value(), c.volume_ok) << int{c.level};
    EXPECT_EQ(percent.has_value(), c.volume_ok) << int{c.level};
    // The errors are read only for refused levels, where both results hold one.
    if (!c.volume_ok) {
      EXPECT_EQ(display(volume.error()), "machine.volume.out_of_range");
      EXPECT_EQ(display(percent.error()), "machine.percent.out_of_range");
    }
  }
}

// A window needs a process id other than 0 and a runtime id that is not blank. Unlike
// ElementRuntimeId, the runtime id here is limited to 128 bytes and a lone space is refused: 64
// two-byte letters make exactly 128 bytes and pass, 65 make 130 and fail.
TEST(MachineValuesTest, WindowRefRule) {
  // Dereferenced without a check, since ApplicationNameRule already expects this name to be
  // accepted.
  const auto app = *ApplicationName::try_new("Telegram");
  struct Case {
    std::uint32_t process_id;
    std::string runtime_id;
    bool ok;
  };
  const Case cases[] = {
      {4242, "42.7", true},
      {0, "42.7", false},
      {1, " ", false},
      {1, "", false},
      {1, repeat("x", 128), true},
      {1, repeat("x", 129), false},
      {1, repeat("ж", 64), true},
      {1, repeat("ж", 65), false},  // bytes, not characters
  };
  for (const Case& c : cases) {
    const auto made = WindowRef::try_new(app, c.process_id, 7, c.runtime_id);
    EXPECT_EQ(made.has_value(), c.ok) << c.process_id << " " << c.runtime_id;
    // Both causes, a bad process id and a bad runtime id, end in the same text, so a caller cannot
    // tell them apart by the error.
    if (!made) {
      EXPECT_EQ(display(made.error()), "invalid source");
    }
  }
}

// The first argument is the id of the field, the second its content. The refusals here concern the
// field id, which may be neither empty nor hold a tab and may be at most 1024 long, yet the empty
// one reports the code of the insert text.
TEST(MachineValuesTest, SelectionExpectation) {
  EXPECT_EQ(display(SelectionExpectation::try_new("", "x").error()),
            "machine.insert_text.not_canonical");
  EXPECT_FALSE(SelectionExpectation::try_new("a\tb", "x").has_value());
  EXPECT_FALSE(SelectionExpectation::try_new(repeat("f", 1025), "x").has_value());
  EXPECT_TRUE(SelectionExpectation::try_new(repeat("f", 1024), "x").has_value());

  // try_new keeps a digest of the content it is given, while with_digest takes the digest itself,
  // which may be absent. Without a digest only the field id is compared and whatever content the
  // field holds is accepted; with one, both must agree.
  const auto with_digest = *SelectionExpectation::try_new("message-box", "привет");
  const auto without = *SelectionExpectation::with_digest("message-box", std::nullopt);
  struct Case {
    // A pointer, so several rows can share the two expectations above; those must outlive the
    // table.
    const SelectionExpectation* expectation;
    std::string_view field_id;
    std::string_view content;
    bool matches;
  };
  const Case cases[] = {
      {&without, "message-box", "anything", true},
      {&without, "message-box", "", true},
      {&without, "other", "anything", false},
      {&with_digest, "message-box", "привет", true},
      {&with_digest, "message-box", "привет!", false},
      {&with_digest, "other", "привет", false},
      {&with_digest, "", "привет", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expectation->matches(c.field_id, c.content), c.matches)
        << c.field_id << " / " << c.content;
  }
  // The empty content hashes the empty input.
  const auto empty = *SelectionExpectation::try_new("f", "");
  // Empty content still yields a digest, so the dereference is valid here, which it would not be
  // for an expectation built with std::nullopt. RequestBinding serves only to spell the bytes in
  // hex.
  EXPECT_EQ(RequestBinding(*empty.digest()).to_hex(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// ---------------------------------------------------------------- bindings

// The shared members of the plans whose digests tools/c2a_bindings.py computes.
constexpr std::string_view kHead =
    R"("operationId":"aaaaaaaa-0000-4000-8000-000000000001","planId":"aaaaaaaa-0000-4000-8000-000000000002","intentId":"11111111-2222-4333-8444-555555555555",)";
// A whole JSON object, unlike kHead, which is a run of members ending in a comma. It is spliced in
// as the value of "target" or of a capture target's "payload".
constexpr std::string_view kWindow =
    R"({"application":"Telegram","processId":4242,"windowId":7,"runtimeId":"42.7"})";

// Joins raw JSON pieces without escaping anything. The middle must hold at least one member and
// carry no comma at either end, because the commas around it are written here; an empty middle
// would leave two commas in a row. Only the risk has a default, so a test can change that one
// shared member and leave the rest alone.
std::string plan_text(std::string_view kind, std::string_view capability, const std::string& middle,
                      std::string_view risk = "localReversible") {
  return std::string(R"({"kind":")") + std::string(kind) + "\"," + std::string(kHead) +
         R"("capability":")" + std::string(capability) + "\"," + middle + R"(,"risk":")" +
         std::string(risk) +
         R"(","confirmation":"notRequired","plannedAt":"2025-03-01T09:30:00.12Z"})";
}

// Runs the whole path from JSON text through Plan to the hex digest. A text that does not parse
// gives "unreadable: " and the parser's message instead, so a row can expect a refusal in the same
// column where others expect a digest.
std::string binding_of(const std::string& text) {
  auto plan = json::from_text<Plan>(text);
  if (!plan) return "unreadable: " + plan.error().text();
  return plan->request_binding().to_hex();
}

// Builds the array [0,1,...,31], one number for each of 32 bytes. Distinct values mean that a
// swapped or dropped byte would alter the digest, which equal bytes could hide.
std::string fingerprint_json() {
  std::string out = "[";
  // The comma goes before each number except the first, so none trails at the end, which JSON does
  // not allow.
  for (int i = 0; i < 32; ++i) out += (i ? "," : "") + std::to_string(i);
  return out + "]";
}

// Pins the digests to fixed constants, so a change to which members are bound, to their order or
// to their encoding shows up as a mismatch. The rows app.open, app.quit and window.focus carry the
// same application member; their digests differ because the plans differ in kind and capability.
TEST(MachineBindingTest, GoldenDigests) {
  // Copied into a std::string because the rows join it to raw literals with +, which a string_view
  // would not take.
  const std::string window = std::string(kWindow);
  // Placed between the element id and the act, without a comma at either end; the rows add the
  // commas themselves.
  const std::string expected =
      R"("expected":{"fingerprint":)" + fingerprint_json() +
      R"(,"grantId":null,"grantRevision":3,"expiresAt":"2025-03-01T09:40:00Z"})";
  struct Case {
    std::string name;
    std::string plan;
    std::string_view digest;
  };
  // These are raw literals, so the \t in the text.insert rows reaches the parser as a JSON escape
  // and becomes a tab there. Rows that repeat an earlier digest are deliberate: they change one
  // unbound member and expect the same value. The two text.insert rows show the opposite, as
  // adding a selection changes the digest even though the selection's own digest is null.
  const Case cases[] = {
      {"app.open",
       plan_text("automationAppOpen", "automation.app.open", R"("application":"Telegram")"),
       "c6a6d04a1e64edcf2b8d8437bfbb1500e0a5f730a8905c30355b47277107594e"},
      {"app.quit",
       plan_text("automationAppQuit", "automation.app.quit", R"("application":"Telegram")"),
       "408d19bd3fb163ae8e55c32b6f5aa23a47736311b045fc883a818e828b13e3a1"},
      {"window.focus",
       plan_text("automationWindowFocus", "automation.window.focus", R"("application":"Telegram")"),
       "1663f171ceb56f7660508cdff2370faeb3408c9de8066e6a7dc431cdb592f5a3"},
      {"volume.set", plan_text("automationVolumeSet", "automation.volume.set", R"("level":40)"),
       "c897d61ab45fa54e3e82365169244f67bbbe5552f3bdb6ce9e39221db6a226bc"},
      {"media.control",
       plan_text("automationMedia", "automation.media.control", R"("action":"playPause")"),
       "666c4df884d62e69e01844664799d0431eb953f8f3e467c6a046e9fef82d084a"},
      {"session.control",
       plan_text("automationSessionControl", "automation.session.control", R"("action":"lock")"),
       "71facadacb7ccc0fcc6328a24593f87a4d1b309830a8ac53f1a3a80abf0d6ec7"},
      {"setting.set",
       plan_text("automationSettingSet", "automation.setting.set",
                 R"("setting":{"kind":"brightness","level":40})"),
       "5b049d254d230bed69f8d30922ec2449c97672fc3887def10e22b9cf8fa13d9e"},
      {"file.open",
       plan_text("automationFileOpen", "automation.file.open",
                 R"("path":"/home/user/Документы/отчёт.pdf")"),
       "6409a8b1ab6ae5454d0ab663547650123e5a03e9f7a0887cdb805149aac021d5"},
      {"file.organize",
       plan_text(
           "automationFileOrganize", "automation.file.organize",
           R"("source":"/home/user/a.txt","destination":"/home/user/archive/a.txt","expected":{"sizeBytes":1024,"modifiedMs":-5,"contentHash":"not bound"})"),
       "dfb602b05441b2c56a6d87a543875c499f154a81025964fce9859d8781ed1828"},
      {"screen.capture",
       plan_text(
           "automationScreenCapture", "automation.screen.capture",
           R"("target":{"kind":"primaryScreen"},"artifactPath":"/captures/shot.png","artifactRoot":"/captures")"),
       "a97a73464f07883e52d5ef4b5f9d0e037a167ecc9c6eda2b938693cf1e4610b1"},
      {"element.act",
       plan_text("automationElementAct", "automation.element.act",
                 R"("target":)" + window + R"(,"elementRuntimeId":"btn-send","act":"invoke")"),
       "5b67333fbf6a9ff214167d0d92c17b8066fb9d979b3f254d7bdf4ec59782d4af"},
      {"element.act with expectation",
       plan_text("automationElementAct", "automation.element.act",
                 R"("target":)" + window + R"(,"elementRuntimeId":"btn-send",)" + expected +
                     R"(,"act":"invoke")"),
       "f9750917fd53b4defa1141f6ccd3798c3ca010cd7b22bbc55d71675898c59992"},
      // The act binds in the two stages above and no further: a text to write
      // into the element is no member of its plan.
      {"element.act with expectation and a text",
       plan_text("automationElementAct", "automation.element.act",
                 R"("target":)" + window + R"(,"elementRuntimeId":"btn-send",)" + expected +
                     R"(,"act":"invoke","text":{"text":"x"})"),
       "unreadable: unknown field `text`, expected one of `operationId`, `planId`, `intentId`, "
       "`capability`, `target`, `elementRuntimeId`, `expected`, `act`, `risk`, `confirmation`, "
       "`plannedAt`"},
      {"text.insert",
       plan_text("automationTextInsert", "automation.text.insert",
                 R"("text":"Привет\tмир","target":)" + window),
       "087bc8796b62a5881cea700070e81a1da3a00082f05ab692cac7a25ff48bb28e"},
      {"text.insert with selection",
       plan_text("automationTextInsert", "automation.text.insert",
                 R"("text":"Привет\tмир","target":)" + window +
                     R"(,"selection":{"fieldId":"message-box","digest":null})"),
       "132c6f54b3ce7ebda4a507bd67a771178551714fb9cc5909286d01b7e18f18d4"},
      // Unbound members (risk, the application of the window, the root and
      // the content hash) leave the digest alone.
      {"app.open other risk",
       plan_text("automationAppOpen", "automation.app.open", R"("application":"Telegram")",
                 "localIrreversible"),
       "c6a6d04a1e64edcf2b8d8437bfbb1500e0a5f730a8905c30355b47277107594e"},
      {"file.organize other hash",
       plan_text(
           "automationFileOrganize", "automation.file.organize",
           R"("source":"/home/user/a.txt","destination":"/home/user/archive/a.txt","expected":{"sizeBytes":1024,"modifiedMs":-5,"contentHash":"other"})"),
       "dfb602b05441b2c56a6d87a543875c499f154a81025964fce9859d8781ed1828"},
      {"screen.capture other root",
       plan_text(
           "automationScreenCapture", "automation.screen.capture",
           R"("target":{"kind":"primaryScreen"},"artifactPath":"/captures/shot.png","artifactRoot":"/elsewhere")"),
       "a97a73464f07883e52d5ef4b5f9d0e037a167ecc9c6eda2b938693cf1e4610b1"},
  };
  // The name goes into the message because the plan text is long and several rows share the same
  // digest.
  for (const Case& c : cases) {
    EXPECT_EQ(binding_of(c.plan), c.digest) << c.name;
  }
}

TEST(MachineBindingTest, CaptureWithWindowAndUnrepairedPath) {
  // A stored path with a byte that is not UTF-8 binds as its repaired text.
  auto plan = json::from_text<Plan>(
      plan_text("automationScreenCapture", "automation.screen.capture",
                R"("target":{"kind":"window","payload":)" + std::string(kWindow) +
                    R"(},"artifactPath":"/captures/shot.png","artifactRoot":"/captures")"));
  // Stops the test on failure, because the next lines reach into the plan. The error text is read
  // only when the assertion fails, as the streamed part is not evaluated otherwise.
  ASSERT_TRUE(plan.has_value()) << plan.error().text();
  // Set on the parsed plan directly, so the raw byte gets into the member without passing through
  // the JSON reader. The hex escape ends after ff because the letter s is not a hex digit; a
  // following letter from a to f would be swallowed into it.
  std::get<ScreenCapturePlan>(plan->v).artifact_path = "/captures/\xffshot.png";
  EXPECT_EQ(plan->request_binding().to_hex(),
            "4b39fcff9a655e4ff2635062953f96a4970a7bb5ec8439a39afa915b1dd096a7");
}

// ---------------------------------------------------------------- equality

TEST(MachineEqualityTest, CapturePathsCompareAsPaths) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  // Repeated slashes, a slash at the end and a "." inside or at the end make no difference, so
  // "/./captures/shot.png/." equals "/captures/shot.png". A "." at the start of a relative path
  // does count, and ".." is compared as it stands and not resolved. Case, spaces at the end and
  // the leading slash count too.
  const Case cases[] = {
      {"/captures/shot.png", "/captures/shot.png", true},
      {"/captures//shot.png", "/captures/shot.png", true},
      {"/captures/shot.png/", "/captures/shot.png", true},
      {"//captures///shot.png//", "/captures/shot.png", true},
      {"/captures/./shot.png", "/captures/shot.png", true},
      {"/./captures/shot.png/.", "/captures/shot.png", true},
      {"captures/./shot.png", "captures/shot.png", true},
      {"./captures/shot.png", "./captures//shot.png", true},
      {"./captures/shot.png", "captures/shot.png", false},
      {"/captures/../shot.png", "/shot.png", false},
      {"/captures/x/../shot.png", "/captures/shot.png", false},
      {"/captures/shot.png", "captures/shot.png", false},
      {"/Captures/shot.png", "/captures/shot.png", false},
      {"/captures/shot.png ", "/captures/shot.png", false},
      {"/captures/shot", "/captures/shot.png", false},
      {"/captures", "/captures/shot.png", false},
      {".", "", false},
      {"/", "", false},
      {"//", "/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_file_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Asked a second time with the sides swapped, since the answer must not depend on the order of
    // the arguments.
    EXPECT_EQ(same_file_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

// Plan equality is stricter than same_file_path: "/captures//shot.png" and "/captures/shot.png"
// are the same path there, but make unequal plans here. The digest is taken from the text of the
// path, so comparing plans by path would call two plans equal that bind different requests.
TEST(MachineEqualityTest, CapturePlansCompareEveryMemberAsAValue) {
  // The path is put between quotes here, but the root is passed as raw JSON with its own quotes,
  // so that a row can also pass null.
  const auto plan = [](std::string_view path, std::string_view root) {
    auto read = json::from_text<Plan>(
        plan_text("automationScreenCapture", "automation.screen.capture",
                  R"("target":{"kind":"primaryScreen"},"artifactPath":")" + std::string(path) +
                      R"(","artifactRoot":)" + std::string(root)));
    // The non-fatal form is needed because a fatal assertion returns without a value, which does
    // not compile in a lambda that returns a plan.
    EXPECT_TRUE(read.has_value()) << read.error().text();
    return std::get<ScreenCapturePlan>(read->v);
  };
  // Two plans are equal exactly when their texts are: an equal plan binds
  // the same request.
  struct Case {
    std::string_view path;
    // JSON text, quotes included, or the bare word null.
    std::string_view root;
    bool equal;
  };
  // Only the first row repeats the base plan exactly. The others vary the spelling of the path, of
  // the root or of both, and each must make the plan unequal, even where the paths would compare
  // as the same.
  const Case cases[] = {
      {"/captures/shot.png", R"("/captures")", true},
      {"/captures//shot.png", R"("/captures")", false},
      {"/captures/./shot.png", R"("/captures")", false},
      {"/captures/shot.png/", R"("/captures")", false},
      {"/captures/shot.png", R"("/captures/")", false},
      {"/captures/shot.png", R"("/captures/.")", false},
      {"/captures//shot.png", R"("/captures/")", false},
      {"/captures/shot.png", "null", false},
      {"/captures/shot.png", R"("/Captures")", false},
      {"/x/../captures/shot.png", R"("/captures")", false},
  };
  const ScreenCapturePlan base = plan("/captures/shot.png", R"("/captures")");
  for (const Case& c : cases) {
    const ScreenCapturePlan other = plan(c.path, c.root);
    EXPECT_EQ(other == base, c.equal) << c.path << " in " << c.root;
    // The same comparison through the Plan wrapper, which has to agree with the comparison of the
    // bare type.
    EXPECT_EQ(Plan{other} == Plan{base}, c.equal) << c.path << " in " << c.root;
  }
  // Shows why the spelling must count: one extra slash already gives another binding.
  EXPECT_NE(Plan{plan("/captures//shot.png", R"("/captures")")}.request_binding(),
            Plan{base}.request_binding());
  EXPECT_NE(plan("/captures/shot.png", R"("")"), plan("/captures/shot.png", "null"));
  EXPECT_NE(plan("./captures/shot.png", R"("/captures")"),
            plan("captures/shot.png", R"("/captures")"));
  // Every other member still counts.
  ScreenCapturePlan later = base;
  // Moves the time by a single nanosecond, from .120000000 to .120000001 within the same second,
  // so a comparison rounded to milliseconds would miss it.
  later.planned_at = *Timestamp::from_parts(base.planned_at.seconds(), base.planned_at.nanos() + 1);
  EXPECT_NE(later, base);
  ScreenCapturePlan other_plan = base;
  other_plan.plan_id = Uuid();
  EXPECT_NE(other_plan, base);
  ScreenCapturePlan riskier = base;
  // The risk is not part of the digest, as the "app.open other risk" row shows, but it still
  // counts for equality. Equal plans therefore bind the same request, while plans with the same
  // digest need not be equal.
  riskier.risk = RiskClass::LocalIrreversible;
  EXPECT_NE(riskier, base);
  // A copy is equal, and changing it leaves the original alone.
  const Plan original{base};
  Plan copy = original;
  EXPECT_EQ(copy, original);
  // Changes the path inside the copy's variant; the last check would fail if the two plans shared
  // storage.
  std::get<ScreenCapturePlan>(copy.v).artifact_path += "x";
  EXPECT_NE(copy, original);
  EXPECT_EQ(std::get<ScreenCapturePlan>(original.v).artifact_path, "/captures/shot.png");
}

// ---------------------------------------------------------------- matching

Timestamp at(std::int64_t millis) {
  // Dereferenced without a check, so it is meant for small fixed values such as the 0 and 1000
  // used below.
  return *Timestamp::from_unix_millis(millis);
}

// Varies only the process id and the application; the window id and runtime id stay fixed. Two
// calls with the same arguments give equal windows, and a row that changes one argument shows that
// this member alone decides the match.
WindowRef window(std::uint32_t process_id = 4242, std::string_view application = "Telegram") {
  return *WindowRef::try_new(*ApplicationName::try_new(std::string(application)), process_id, 7,
                             "42.7");
}

// For names known to satisfy the ApplicationName rule, since a refusal is not handled.
ApplicationName app(std::string_view name) {
  return *ApplicationName::try_new(std::string(name));
}

// Fills all three identifier slots in evidence(), so the identifiers are the same in each evidence
// built there and cannot account for a different outcome between rows.
const Uuid kId = Uuid::parse_canonical("11111111-2222-4333-8444-555555555555").value();

// Builds the evidence type E with its three identifiers and its time first, then the remaining
// members in their declared order, and wraps it in Evidence. Forwarded arguments are no longer
// constants, and braces refuse a narrowing conversion, so unsigned counts and sizes have to be
// passed as 2u or 800u and not as plain 2 or 800.
template <class E, class... Rest>
Evidence evidence(Rest&&... rest) {
  return Evidence{E{kId, kId, kId, at(0), std::forward<Rest>(rest)...}};
}

// The level must lie within 0 to 100, because the result of Percent::try_new is used unchecked.
Setting brightness(std::uint8_t level) {
  return Setting{Setting::Brightness{*Percent::try_new(level)}};
}

// Only the revision varies; the fingerprint, the absent grant and the expiry are the same in each
// call, so two expectations differ exactly when their revisions do.
ElementExpectation expectation(std::uint32_t revision) {
  return ElementExpectation{{}, std::nullopt, revision, at(1000)};
}

// A match needs evidence of the corresponding kind, equal values in what both sides carry, and a
// successful outcome. For media keys the outcome is a count and not a flag: 2 deliveries match, 0
// do not. Evidence of an opened or organized file carries no path, so there the flag alone
// decides.
TEST(MachineMatchingTest, EffectMatchesEvidence) {
  const auto fp = FilePath::try_new("/a/b.txt").value();
  const auto fp2 = FilePath::try_new("/c/d.txt").value();
  const auto element = ElementRuntimeId::try_new("btn").value();
  const auto volume = *VolumeLevel::try_new(30);
  struct Case {
    std::string_view name;
    Effect effect;
    Evidence evidence;
    bool matches;
  };
  // Window comparison includes the application, though the request digest leaves it out, so
  // "Slack" against "Telegram" fails with the same process. An expectation present on one side
  // only is a mismatch. Capture paths treat backslash and slash alike and compare repaired text,
  // so a raw ff byte equals U+FFFD. The target must also fit the source: a window target does not
  // accept a screen source even when the paths agree.
  const Case cases[] = {
      {"app opened", Effect{OpenApplicationEffect{app("Telegram")}},
       evidence<ApplicationOpenedEvidence>(app("Telegram"), true), true},
      {"app not accepted", Effect{OpenApplicationEffect{app("Telegram")}},
       evidence<ApplicationOpenedEvidence>(app("Telegram"), false), false},
      {"other app", Effect{OpenApplicationEffect{app("Telegram")}},
       evidence<ApplicationOpenedEvidence>(app("telegram"), true), false},
      {"variant differs", Effect{FocusWindowEffect{app("Telegram")}},
       evidence<ApplicationOpenedEvidence>(app("Telegram"), true), false},
      {"quit read back", Effect{QuitApplicationEffect{app("Telegram")}},
       evidence<ApplicationQuitEvidence>(app("Telegram"), true), true},
      {"volume", Effect{SetVolumeEffect{volume}}, evidence<VolumeChangedEvidence>(volume, true),
       true},
      {"volume other level", Effect{SetVolumeEffect{volume}},
       evidence<VolumeChangedEvidence>(*VolumeLevel::try_new(31), true), false},
      {"media delivered", Effect{MediaControlEffect{MediaAction::Next}},
       evidence<MediaKeyDeliveredEvidence>(MediaAction::Next, 2u), true},
      {"media none taken", Effect{MediaControlEffect{MediaAction::Next}},
       evidence<MediaKeyDeliveredEvidence>(MediaAction::Next, 0u), false},
      {"session", Effect{SessionControlEffect{SessionAction::Lock}},
       evidence<SessionControlledEvidence>(SessionAction::Sleep, true), false},
      {"text any content",
       Effect{InsertTextEffect{*InsertTextValue::try_new("x"), window(), std::nullopt}},
       evidence<TextInsertedEvidence>(window(), true), true},
      {"text other window",
       Effect{InsertTextEffect{*InsertTextValue::try_new("x"), window(), std::nullopt}},
       evidence<TextInsertedEvidence>(window(4243), true), false},
      {"text other application",
       Effect{InsertTextEffect{*InsertTextValue::try_new("x"), window(), std::nullopt}},
       evidence<TextInsertedEvidence>(window(4242, "Slack"), true), false},
      {"act", Effect{ActEffect{window(), element, std::nullopt, ElementAction::Invoke}},
       evidence<ActEvidence>(window(), element, std::nullopt, ElementAction::Invoke, true), true},
      {"act expected only on evidence",
       Effect{ActEffect{window(), element, std::nullopt, ElementAction::Invoke}},
       evidence<ActEvidence>(window(), element, expectation(1), ElementAction::Invoke, true),
       false},
      {"act expected equal",
       Effect{ActEffect{window(), element, expectation(1), ElementAction::Toggle}},
       evidence<ActEvidence>(window(), element, expectation(1), ElementAction::Toggle, true), true},
      {"act expected differs",
       Effect{ActEffect{window(), element, expectation(1), ElementAction::Toggle}},
       evidence<ActEvidence>(window(), element, expectation(2), ElementAction::Toggle, true),
       false},
      {"open any path", Effect{FileOpenEffect{fp}}, evidence<FileOpenedEvidence>(true), true},
      {"open refused", Effect{FileOpenEffect{fp}}, evidence<FileOpenedEvidence>(false), false},
      {"organize any", Effect{FileOrganizeEffect{fp, fp2, {}}},
       evidence<FileOrganizedEvidence>(true), true},
      {"capture backslash path",
       Effect{ScreenCaptureEffect{ScreenCaptureTarget{PrimaryScreen{}}, "a\\b.png"}},
       evidence<ScreenCaptureCapturedEvidence>(std::string("a/b.png"), std::string("ff"), 1u, 1u,
                                               CaptureSource::Screen),
       true},
      {"capture window target, screen source",
       Effect{ScreenCaptureEffect{ScreenCaptureTarget{window()}, "a/b.png"}},
       evidence<ScreenCaptureCapturedEvidence>(std::string("a/b.png"), std::string("ff"), 1u, 1u,
                                               CaptureSource::Screen),
       false},
      {"capture window", Effect{ScreenCaptureEffect{ScreenCaptureTarget{window()}, "a/b.png"}},
       evidence<ScreenCaptureCapturedEvidence>(std::string("a\\b.png"), std::string("ff"), 1u, 1u,
                                               CaptureSource::Window),
       true},
      {"capture other path",
       Effect{ScreenCaptureEffect{ScreenCaptureTarget{PrimaryScreen{}}, "a/c.png"}},
       evidence<ScreenCaptureCapturedEvidence>(std::string("a/b.png"), std::string("ff"), 1u, 1u,
                                               CaptureSource::Screen),
       false},
      {"capture unrepaired bytes",
       Effect{ScreenCaptureEffect{ScreenCaptureTarget{PrimaryScreen{}}, "a\\\xff.png"}},
       evidence<ScreenCaptureCapturedEvidence>(std::string("a/\uFFFD.png"), std::string("ff"), 1u,
                                               1u, CaptureSource::Screen),
       true},
      {"setting equal", Effect{SetSettingEffect{brightness(40)}},
       evidence<SettingChangedEvidence>(brightness(40), true), true},
      {"setting other level", Effect{SetSettingEffect{brightness(40)}},
       evidence<SettingChangedEvidence>(brightness(41), true), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.matches) << c.name;
  }
  // Switch settings compare their kind and their flag.
  Setting mute_on{};
  // Chosen by index because the alternatives at 1 and 3 are both built from the same Switch type,
  // so the index is what tells the kinds apart. Reordering the variant's alternatives would
  // silently change which setting these lines build.
  mute_on.v.emplace<1>(Setting::Switch{true});
  Setting dark_on{};
  dark_on.v.emplace<3>(Setting::Switch{true});
  EXPECT_TRUE(Effect{SetSettingEffect{mute_on}}.matches_evidence(
      evidence<SettingChangedEvidence>(mute_on, true)));
  // Both flags are true, so only the kind of setting can make this one fail.
  EXPECT_FALSE(Effect{SetSettingEffect{mute_on}}.matches_evidence(
      evidence<SettingChangedEvidence>(dark_on, true)));
}

// Follows the reduction from evidence to projection to observed entity, where a later stage may
// keep less than the one before. The first table checks evidence against projections, the second
// projections against entities, and the closing loop checks that the stages derived from one
// evidence agree with each other.
TEST(MachineMatchingTest, ProjectionsAndEntities) {
  const auto volume30 = *VolumeLevel::try_new(30);
  struct Case {
    std::string_view name;
    Evidence evidence;
    Projection projection;
    bool matches;
  };
  // A projection is compared by what it retains. Three media deliveries become the flag true and
  // zero become false; a brightness of 40 leaves only its kind and the flag. For a capture the
  // size and the source count, so a height of 601 against 600 fails, while the path and the hash
  // have no place in the projection.
  const Case cases[] = {
      {"volume", evidence<VolumeChangedEvidence>(volume30, true),
       Projection{VolumeProjection{true, volume30}}, true},
      {"volume level differs", evidence<VolumeChangedEvidence>(volume30, true),
       Projection{VolumeProjection{true, *VolumeLevel::try_new(31)}}, false},
      {"media delivered", evidence<MediaKeyDeliveredEvidence>(MediaAction::Stop, 3u),
       Projection{MediaProjection{true}}, true},
      {"media not delivered", evidence<MediaKeyDeliveredEvidence>(MediaAction::Stop, 0u),
       Projection{MediaProjection{true}}, false},
      {"setting kind", evidence<SettingChangedEvidence>(brightness(40), true),
       Projection{SettingProjection{SettingKind::Brightness, true}}, true},
      {"setting other kind", evidence<SettingChangedEvidence>(brightness(40), true),
       Projection{SettingProjection{SettingKind::Mute, true}}, false},
      {"variant differs", evidence<FileOpenedEvidence>(true),
       Projection{ApplicationProjection{true}}, false},
      {"screen",
       evidence<ScreenCaptureCapturedEvidence>(std::string("p"), std::string("h"), 800u, 600u,
                                               CaptureSource::Window),
       Projection{ScreenProjection{800, 600, CaptureSource::Window}}, true},
      {"screen other height",
       evidence<ScreenCaptureCapturedEvidence>(std::string("p"), std::string("h"), 800u, 600u,
                                               CaptureSource::Window),
       Projection{ScreenProjection{800, 601, CaptureSource::Window}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.evidence.matches_projection(c.projection), c.matches) << c.name;
  }

  // With no deliveries the observed entity is still produced and simply carries false; a failed
  // outcome is not an absent one.
  const Evidence media = evidence<MediaKeyDeliveredEvidence>(MediaAction::Stop, 0u);
  EXPECT_EQ(media.observed_entity(), (ObservedEntity{MediaProjection{false}}));
  // The level 1 is dropped and the kind and flag remain. The extra parentheses around the expected
  // value are required, because the preprocessor does not see braces as grouping and would split
  // the macro's arguments at the comma inside them.
  EXPECT_EQ(evidence<SettingChangedEvidence>(brightness(1), false).observed_entity(),
            (ObservedEntity{SettingProjection{SettingKind::Brightness, false}}));

  struct EntityCase {
    std::string_view name;
    Projection projection;
    ObservedEntity entity;
    bool contains;
  };
  // The volume entity holds only a flag, so a projection with level 30 contains it whatever the
  // level is. The other rows use a projection type as the entity and compare it member by member.
  // Equal flags do not help when the variants differ, as the window and application row shows.
  const EntityCase entity_cases[] = {
      {"volume whatever its level", Projection{VolumeProjection{true, volume30}},
       ObservedEntity{VolumeEntity{true}}, true},
      {"volume flag differs", Projection{VolumeProjection{true, volume30}},
       ObservedEntity{VolumeEntity{false}}, false},
      {"variant differs", Projection{WindowProjection{true}},
       ObservedEntity{ApplicationProjection{true}}, false},
      {"element", Projection{ElementProjection{ElementAction::Expand, true}},
       ObservedEntity{ElementProjection{ElementAction::Expand, true}}, true},
      {"element act differs", Projection{ElementProjection{ElementAction::Expand, true}},
       ObservedEntity{ElementProjection{ElementAction::Collapse, true}}, false},
  };
  for (const EntityCase& c : entity_cases) {
    EXPECT_EQ(c.projection.contains_observed_entity(c.entity), c.contains) << c.name;
  }

  // What every evidence leaves for the screens is accepted by its own rules.
  const Evidence all[] = {
      evidence<ApplicationOpenedEvidence>(app("A"), true),
      evidence<VolumeChangedEvidence>(volume30, true),
      evidence<MediaKeyDeliveredEvidence>(MediaAction::Stop, 1u),
      evidence<ActEvidence>(window(), ElementRuntimeId::try_new("e").value(), std::nullopt,
                            ElementAction::Select, true),
      evidence<SessionControlledEvidence>(SessionAction::Sleep, true),
      evidence<ApplicationQuitEvidence>(app("A"), false),
  };
  // Checks the derived values against each other without fixed expectations: the projection made
  // from an evidence must match that evidence and contain its observed entity. The last element
  // reports false, so the agreement has to hold for an unsuccessful outcome too.
  for (const Evidence& e : all) {
    const Projection projection = projection_of(e);
    // The rows have no names, so the message gives the variant index, which identifies the kind of
    // evidence and not its position in the array.
    EXPECT_TRUE(e.matches_projection(projection)) << e.v.index();
    EXPECT_TRUE(projection.contains_observed_entity(e.observed_entity())) << e.v.index();
  }
}

}  // namespace machine_test
}  // namespace kova::contracts::machine
