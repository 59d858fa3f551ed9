// Desktop automation values as JSON: exact texts both ways, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json_paths.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/machine.h"
#include "record_json_checks.h"

namespace kova::contracts::machine {
namespace {

using json_test::kPaths;
using json_test::Path;

// The members stand in the order and spacing the writer uses, because the round-trip checks
// compare whole texts. A reordered key or an added blank here would fail every test that expects
// this window back. It is a complete object, so callers put it straight after a key such as
// "target" or "payload".
constexpr std::string_view kWindow =
    R"({"application":"Telegram","processId":4242,"windowId":7,"runtimeId":"42.7"})";
// These are the four leading members of an evidence record, without braces or an outer comma, so
// that evidence() can splice them in after the kind. The observation time keeps its three
// fractional digits: ".500Z" must come back as ".500Z", not as ".5Z". The array-form tests spell
// out the same identities and time by hand, so a change here has to be repeated there.
constexpr std::string_view kIds =
    R"("evidenceId":"aaaaaaaa-0000-4000-8000-000000000001","operationId":"aaaaaaaa-0000-4000-8000-000000000002","effectId":"aaaaaaaa-0000-4000-8000-000000000003","observedAt":"2025-03-01T09:30:00.500Z")";
// One bare member, used by intent() right after the kind and by plan() after "planId". Several
// tests write the same UUID by hand as an array element and then compare with text built from this
// constant, so the two spellings must stay equal.
constexpr std::string_view kIntent = R"("intentId":"11111111-2222-4333-8444-555555555555")";

// Returns a std::string because the texts below are joined with +, and a string literal plus a
// std::string_view has no such operator. With a std::string on one side the chain of literals and
// calls compiles.
std::string w() {
  return std::string(kWindow);
}

// Builds a JSON array of 32 byte values counting down from 255 to 224, the length the readers
// demand for a fingerprint or digest. Other tests cut this text by its shape: they remove the
// leading "255,", overwrite the three digits after the bracket, or cut at the last comma. Changing
// the first value, the order or the spacing breaks those edits.
std::string fingerprint() {
  std::string out = "[";
  // The comma goes before each value except the first, so the text starts "[255,254" and ends
  // ",224]" once the bracket is added. All values differ, so a byte lost or moved in reading or
  // writing shows up in the exact comparison.
  for (int i = 0; i < 32; ++i) out += (i ? "," : "") + std::to_string(255 - i);
  return out + "]";
}

// `rest` holds the members after the identity, with no comma at either end and at least one
// member, since a comma is put before it unconditionally. For example, the kind
// "automationVolumeSet" with `"level":100` gives
// {"kind":"automationVolumeSet","intentId":"11111111-…","level":100}. An intent that lacks its own
// members is therefore written out by hand in the tests.
std::string intent(std::string_view kind, const std::string& rest) {
  // The ordinary literal "\"," closes the quote opened in the raw literal before the kind. The
  // conversions to std::string keep each + between a string and something it can be joined with.
  return R"({"kind":")" + std::string(kind) + "\"," + std::string(kIntent) + "," + rest + "}";
}

// A plan's text; `after` follows "plannedAt".
std::string plan(std::string_view kind, std::string_view capability, const std::string& rest,
                 std::string_view after = {}) {
  // The key order is the one in which a plan is written back: three identities, the capability,
  // the plan's own members, then risk, confirmation and time. `rest` goes in the middle without
  // outer commas. `after` is appended as it stands, so it must bring its own leading comma, as in
  // `,"text":{"text":"x"}`. Kind and capability are separate arguments and nothing here ties them
  // together, which one test uses to pair a setting plan with an unrelated capability.
  return R"({"kind":")" + std::string(kind) +
         R"(","operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"aaaaaaaa-0000-4000-8000-000000000004",)" +
         std::string(kIntent) + R"(,"capability":")" + std::string(capability) + "\"," + rest +
         R"(,"risk":"localReversible","confirmation":"required","plannedAt":"2025-03-01T09:30:00Z")" +
         std::string(after) + "}";
}

// Effects, projections and observed entities carry no identity beside the kind, so this builder
// adds nothing else. As in intent(), `rest` must not be empty, or the result would end in a comma
// before the brace. Objects with a kind alone are written out literally where they are needed.
std::string tagged(std::string_view kind, const std::string& rest) {
  return R"({"kind":")" + std::string(kind) + "\"," + rest + "}";
}

// Evidence is a tagged record whose own members follow the four shared ones, so this puts kIds
// first and leaves the braces and the kind to tagged(). For example, `"acceptedByOs":true` ends up
// after "observedAt", which is where the writer places it.
std::string evidence(std::string_view kind, const std::string& rest) {
  return tagged(kind, std::string(kIds) + "," + rest);
}

// Reads each text as T on each path in kPaths and expects the value written back to be the same
// text. An input must therefore already be in written form: keys in declaration order, defaults
// shown or dropped as the writer does it. A text that reads well but is written differently, such
// as a null selection, belongs in a table with a separate expected text.
template <class T>
void expect_round_trips(const std::vector<std::string>& texts) {
  // Running all texts on all paths gives texts times paths comparisons, and EXPECT_EQ lets the
  // loop go on after a mismatch. One run then shows whether a fault is tied to one path or to the
  // record itself.
  for (const std::string& text : texts) {
    for (const Path path : kPaths) {
      // A successful read is reported as "= " followed by the written JSON, and a refusal as its
      // message alone. The prefix keeps the two apart, so an error message can't be taken for a
      // value. The path and the text are added to the failure output because the loop runs on one
      // source line.
      EXPECT_EQ(json_test::read_declared<T>(path, text), "= " + text)
          << json_test::path_name(path) << ": " << text;
    }
  }
}

// Holds the whole "expected" member, key included, with no comma on either side. The grant
// revision is 4294967295, the largest u32, and the time has six fractional digits. A reader that
// used a signed 32-bit number or cut the time to milliseconds would fail the round trips that
// contain it.
std::string expected_member() {
  return R"("expected":{"fingerprint":)" + fingerprint() +
         R"(,"grantId":"bbbbbbbb-0000-4000-8000-000000000001","grantRevision":4294967295,"expiresAt":"2025-03-01T09:40:00.123456Z"})";
}

// Covers the twelve intent kinds and the seven setting kinds with values at the edge of what is
// accepted: volume 100, brightness 0, an empty inserted text, an element id of one space, and a
// path with "a..b" inside a segment, which is not a parent step. A new intent kind needs a row
// here and a place in the kind lists of the unknown-variant messages.
TEST(MachineJsonTest, IntentsRoundTrip) {
  // The optional parts differ in how they are written. An absent selection or expectation leaves
  // its key out, while a selection without a digest keeps `"digest":null`. The organize row
  // carries 18446744073709551615 and -9223372036854775808, the ends of the unsigned and signed
  // 64-bit ranges. Both must come back digit for digit, which a detour through a double would not
  // manage.
  expect_round_trips<Intent>({
      intent("automationAppOpen", R"("application":"Яндекс Музыка")"),
      intent("automationVolumeSet", R"("level":100)"),
      intent("automationWindowFocus", R"("application":"Telegram")"),
      intent("automationMedia", R"("action":"playPause")"),
      intent("automationTextInsert", R"("text":"a\tb\nc","target":)" + w()),
      intent("automationTextInsert",
             R"("text":"","target":)" + w() + R"(,"selection":{"fieldId":"f","digest":null})"),
      intent("automationTextInsert", R"("text":"x","target":)" + w() +
                                         R"(,"selection":{"fieldId":"f","digest":)" +
                                         fingerprint() + "}"),
      intent("automationElementAct",
             R"("target":)" + w() + R"(,"elementRuntimeId":" ","act":"collapse")"),
      intent("automationElementAct", R"("target":)" + w() + R"(,"elementRuntimeId":"e",)" +
                                         expected_member() + R"(,"act":"invoke")"),
      intent("automationFileOpen", R"("path":"/home/user/a..b/файл.txt")"),
      intent(
          "automationFileOrganize",
          R"("source":"/a","destination":"/b","expected":{"sizeBytes":18446744073709551615,"modifiedMs":-9223372036854775808,"contentHash":""})"),
      intent("automationScreenCapture", R"("target":{"kind":"primaryScreen"})"),
      intent("automationScreenCapture", R"("target":{"kind":"window","payload":)" + w() + "}"),
      intent("automationSettingSet", R"("setting":{"kind":"brightness","level":0})"),
      intent("automationSettingSet", R"("setting":{"kind":"mute","on":true})"),
      intent("automationSettingSet",
             R"("setting":{"kind":"keyboardLayout","source":"com.apple.keylayout.Russian"})"),
      intent("automationSettingSet", R"("setting":{"kind":"darkMode","on":false})"),
      intent("automationSettingSet", R"("setting":{"kind":"wiFi","on":true})"),
      intent("automationSettingSet", R"("setting":{"kind":"bluetooth","on":false})"),
      intent("automationSettingSet", R"("setting":{"kind":"doNotDisturb","on":true})"),
      intent("automationSessionControl", R"("action":"sleep")"),
      intent("automationAppQuit", R"("application":"Telegram")"),
  });
}

// Plans and effects share their kinds but not their shape. A plan has identities, a capability and
// the risk fields around its own members, while an effect has just its own members beside the
// kind. Both tables go through the twelve kinds, so a new kind needs a row in each.
TEST(MachineJsonTest, PlansAndEffectsRoundTrip) {
  // Each row pairs the kind with the capability it belongs to, for example "automationMedia" with
  // "automation.media.control". The capture plan has both an artifact path and an artifact root.
  // The element act row leaves out "expected", and the plan must then be written without that key.
  expect_round_trips<Plan>({
      plan("automationAppOpen", "automation.app.open", R"("application":"Telegram")"),
      plan("automationVolumeSet", "automation.volume.set", R"("level":7)"),
      plan("automationWindowFocus", "automation.window.focus", R"("application":"Telegram")"),
      plan("automationMedia", "automation.media.control", R"("action":"previous")"),
      plan("automationTextInsert", "automation.text.insert",
           R"("text":"x","target":)" + w() + R"(,"selection":{"fieldId":"f","digest":null})"),
      plan("automationElementAct", "automation.element.act",
           R"("target":)" + w() + R"(,"elementRuntimeId":"e","act":"select")"),
      plan("automationFileOpen", "automation.file.open", R"("path":"/a")"),
      plan(
          "automationFileOrganize", "automation.file.organize",
          R"("source":"/a","destination":"/b","expected":{"sizeBytes":1,"modifiedMs":2,"contentHash":"h"})"),
      plan("automationScreenCapture", "automation.screen.capture",
           R"("target":{"kind":"primaryScreen"},"artifactPath":"/c/1.png","artifactRoot":"/c")"),
      plan("automationSettingSet", "automation.setting.set",
           R"("setting":{"kind":"wiFi","on":false})"),
      plan("automationSessionControl", "automation.session.control", R"("action":"lock")"),
      plan("automationAppQuit", "automation.app.quit", R"("application":"Telegram")"),
  });
  // The capture effect carries the artifact path but no root, unlike the plan. Its path is
  // JSON-escaped in the raw literal, so "C:\\c\\1.png" stands for C:\c\1.png, and the writer has
  // to escape the backslashes again to give the same text. It also shows that an artifact path is
  // not held to the absolute-path rule of the file records.
  expect_round_trips<Effect>({
      tagged("automationAppOpen", R"("application":"Telegram")"),
      tagged("automationVolumeSet", R"("level":7)"),
      tagged("automationWindowFocus", R"("application":"Telegram")"),
      tagged("automationMedia", R"("action":"stop")"),
      tagged("automationTextInsert", R"("text":"x","target":)" + w()),
      tagged("automationElementAct", R"("target":)" + w() + R"(,"elementRuntimeId":"e",)" +
                                         expected_member() + R"(,"act":"expand")"),
      tagged("automationFileOpen", R"("path":"/a")"),
      tagged(
          "automationFileOrganize",
          R"("source":"/a","destination":"/b","expected":{"sizeBytes":1,"modifiedMs":2,"contentHash":"h"})"),
      tagged("automationScreenCapture",
             R"("target":{"kind":"primaryScreen"},"artifactPath":"C:\\c\\1.png")"),
      tagged("automationSettingSet", R"("setting":{"kind":"brightness","level":55})"),
      tagged("automationSessionControl", R"("action":"sleep")"),
      tagged("automationAppQuit", R"("application":"Telegram")"),
  });
}

// A plan may be stored under the kinds "openFile" and "organizeFile", and both must still be
// readable. They are accepted on reading and replaced on writing, so a stored plan takes the
// current kind the next time it is written. Dropping either name from the reader would make such
// plans unreadable.
TEST(MachineJsonTest, StoredFileKindsReadAsTheirPlans) {
  // The two texts differ in the kind alone. Reading the first and comparing with the second
  // therefore shows that the kind was replaced and that no other member was touched.
  const std::string legacy = plan("openFile", "automation.file.open", R"("path":"/a")");
  const std::string written = plan("automationFileOpen", "automation.file.open", R"("path":"/a")");
  EXPECT_EQ(json_test::read_declared<Plan>(Path::Text, legacy), "= " + written);
  // The same members go into the input and the expected text, so the comparison turns on
  // "organizeFile" becoming "automationFileOrganize". This one is read on the buffered path and
  // the one above on the text path, so the replaced kinds are seen by both readers.
  const std::string organize =
      R"("source":"/a","destination":"/b","expected":{"sizeBytes":1,"modifiedMs":2,"contentHash":"h"})";
  EXPECT_EQ(json_test::read_declared<Plan>(
                Path::Buffered, plan("organizeFile", "automation.file.organize", organize)),
            "= " + plan("automationFileOrganize", "automation.file.organize", organize));
}

// The same twelve actions are followed through the three records made after them. They differ in
// their keys: evidence and projections use camelCase, observed entities snake_case. A text valid
// for one is not in general valid for another, which is why each type has its own table.
TEST(MachineJsonTest, EvidenceProjectionsAndEntitiesRoundTrip) {
  // The capture evidence has the kind "screenCaptureCaptured", the one evidence kind without the
  // "automation" prefix. Its "sha256Hex" is given as "ab" and must be accepted, so the reader does
  // not check the length of that text. The element act appears twice, without and with its
  // expectation, which stands between the element id and the act.
  expect_round_trips<Evidence>({
      evidence("automationAppOpened", R"("application":"Telegram","acceptedByOs":true)"),
      evidence("automationVolumeChanged", R"("level":30,"acceptedByOs":false)"),
      evidence("automationWindowFocused", R"("application":"Telegram","acceptedByOs":true)"),
      evidence("automationMediaKeyDelivered", R"("action":"next","eventsAccepted":2)"),
      evidence("automationTextInserted", R"("target":)" + w() + R"(,"verifiedByReadback":true)"),
      evidence("automationElementActed",
               R"("target":)" + w() +
                   R"(,"elementRuntimeId":"e","act":"toggle","verifiedByReadback":false)"),
      evidence("automationElementActed", R"("target":)" + w() + R"(,"elementRuntimeId":"e",)" +
                                             expected_member() +
                                             R"(,"act":"toggle","verifiedByReadback":true)"),
      evidence("automationFileOpened", R"("acceptedByOs":true)"),
      evidence("automationFileOrganized", R"("verifiedByReadback":true)"),
      evidence(
          "screenCaptureCaptured",
          R"("artifactPath":"/c/1.png","sha256Hex":"ab","widthPx":1920,"heightPx":1080,"source":"screen")"),
      evidence("automationSettingChanged",
               R"("setting":{"kind":"doNotDisturb","on":true},"verifiedByReadback":true)"),
      evidence("automationSessionControlled", R"("action":"lock","acceptedByOs":true)"),
      evidence("automationAppClosed", R"("application":"Telegram","verifiedByReadback":true)"),
  });
  // A projection keeps less than the evidence. The setting projection names the kind of the
  // setting as a plain string, `"setting":"keyboardLayout"`, where the evidence holds the whole
  // setting object. The screen projection keeps the size and source but not the artifact path or
  // hash.
  expect_round_trips<Projection>({
      tagged("automationApp", R"("acceptedByOs":true)"),
      tagged("automationVolume", R"("acceptedByOs":true,"level":30)"),
      tagged("automationWindow", R"("acceptedByOs":false)"),
      tagged("automationMedia", R"("delivered":true)"),
      tagged("automationText", R"("verifiedByReadback":true)"),
      tagged("automationElement", R"("act":"invoke","verifiedByReadback":true)"),
      tagged("automationFile", R"("acceptedByOs":true)"),
      tagged("automationFileOrganized", R"("verifiedByReadback":false)"),
      tagged("automationScreen", R"("widthPx":1,"heightPx":2,"source":"window")"),
      tagged("automationSetting", R"("setting":"keyboardLayout","verifiedByReadback":true)"),
      tagged("automationSession", R"("action":"sleep","acceptedByOs":true)"),
      tagged("automationAppQuit", R"("verifiedByReadback":true)"),
  });
  // These rows repeat the projections with snake_case keys such as "accepted_by_os" and
  // "width_px". "delivered", "act", "action", "setting" and "source" are single words and look the
  // same in both. The volume entity has just the acceptance flag, while the volume projection also
  // has a level.
  expect_round_trips<ObservedEntity>({
      tagged("automationApp", R"("accepted_by_os":true)"),
      tagged("automationVolume", R"("accepted_by_os":true)"),
      tagged("automationWindow", R"("accepted_by_os":false)"),
      tagged("automationMedia", R"("delivered":true)"),
      tagged("automationText", R"("verified_by_readback":true)"),
      tagged("automationElement", R"("act":"invoke","verified_by_readback":true)"),
      tagged("automationFile", R"("accepted_by_os":true)"),
      tagged("automationFileOrganized", R"("verified_by_readback":false)"),
      tagged("automationScreen", R"("width_px":1,"height_px":2,"source":"window")"),
      tagged("automationSetting", R"("setting":"wiFi","verified_by_readback":true)"),
      tagged("automationSession", R"("action":"sleep","accepted_by_os":true)"),
      tagged("automationAppQuit", R"("verified_by_readback":true)"),
  });
}

// Ties each kind of bad value to the code or message it must give, on each path. The codes are
// compared as text, so renaming one means changing these rows as well. Where a value breaks two
// rules, the expected code fixes which rule is checked first: an application of three blanks is
// "empty", not "not_canonical".
TEST(MachineJsonTest, RefusalsCarryTheirCodes) {
  // A row is the JSON to read and the beginning of the message that must come back.
  struct Case {
    // The input is owned, because intent() builds it at run time and the result must outlive the
    // initialiser.
    std::string input;
    // A view is enough here since every message in the table is a string literal, which lives for
    // the whole program. A message put together at run time would leave this view dangling.
    std::string_view message;
  };
  // An unfinished window, cut right after "processId":, so that a row can add the process number
  // and the remaining members. One row adds 0 and another 1 with a blank runtime id, and both must
  // end in "invalid source".
  const std::string window_with = R"("target":{"application":"Telegram","processId":)";
  // In the raw literals "\r\n" and "\\" are JSON escapes, decoded by the reader and not by the C++
  // compiler. The path row with backslashes therefore holds /a\..\b, which must be refused just
  // like /a/../b. The row with an application "a|b" sits inside a window and still gives the
  // application code, so the window's name is held to the same rule as a name standing alone.
  const Case cases[] = {
      {intent("automationAppOpen", R"("application":" Telegram")"),
       "machine.application.not_canonical"},
      {intent("automationAppOpen", R"("application":"   ")"), "machine.application.empty"},
      {intent("automationAppOpen", R"("application":"a/b")"), "machine.application.not_canonical"},
      {intent("automationVolumeSet", R"("level":101)"), "machine.volume.out_of_range"},
      {intent("automationSettingSet", R"("setting":{"kind":"brightness","level":101})"),
       "machine.percent.out_of_range"},
      {intent("automationSettingSet", R"("setting":{"kind":"keyboardLayout","source":"a b"})"),
       "machine.input_source.not_canonical"},
      {intent("automationSettingSet", R"("setting":{"kind":"keyboardLayout","source":""})"),
       "machine.input_source.empty"},
      {intent("automationTextInsert", R"("text":"a\r\nb","target":)" + w()),
       "machine.insert_text.not_canonical"},
      {intent("automationTextInsert",
              R"("text":"x","target":)" + w() + R"(,"selection":{"fieldId":"","digest":null})"),
       "machine.insert_text.not_canonical"},
      {intent("automationTextInsert",
              R"("text":"x",)" + window_with + R"(0,"windowId":7,"runtimeId":"42.7"})"),
       "invalid source"},
      {intent("automationTextInsert",
              R"("text":"x",)" + window_with + R"(1,"windowId":7,"runtimeId":"  "})"),
       "invalid source"},
      {intent(
           "automationTextInsert",
           R"("text":"x","target":{"application":"a|b","processId":1,"windowId":7,"runtimeId":"1"})"),
       "machine.application.not_canonical"},
      {intent("automationElementAct",
              R"("target":)" + w() + R"(,"elementRuntimeId":"","act":"invoke")"),
       "machine.element_id.empty"},
      {R"({"kind":"automationAppOpen","intentId":"00000000-0000-0000-0000-000000000000","application":"A"})",
       "nil identity"},
      {intent("automationFileOpen", R"("path":"relative/a")"), "file.path.not_absolute"},
      {intent("automationFileOpen", R"("path":"/a/../b")"), "file.path.not_canonical"},
      {intent("automationFileOpen", R"("path":"/a\\..\\b")"), "file.path.not_canonical"},
  };
  // The refusal must not depend on how the JSON reached the reader, so each case runs on the text,
  // buffered and value readers in turn through kPaths.
  for (const Case& c : cases) {
    for (const Path path : kPaths) {
      // On a refusal this holds the message, on success "= " and the written intent. No expected
      // message starts with "= ", so a case that is wrongly accepted can't pass.
      const std::string got = json_test::read_declared<Intent>(path, c.input);
      // Compares just the beginning of the answer, so text after the code does not matter to this
      // table. substr with start 0 is valid even if the answer is shorter than the expected
      // message, in which case the comparison simply fails. Tests that care about the full message
      // use the exact tables further down.
      EXPECT_EQ(got.substr(0, c.message.size()), c.message)
          << json_test::path_name(path) << ": " << c.input << " -> " << got;
    }
  }
}

// The records read from arrays name themselves in length errors, and the
// defaulted "selection" and "expected" may be left off or given as null.
TEST(MachineJsonTest, ArrayFormsNameTheirRecords) {
  // The quoted form of the UUID in kIntent, ready to stand as an array element. Accepted rows
  // compare with intent(), which uses kIntent, so these two must name the same identity.
  constexpr std::string_view kId = R"("11111111-2222-4333-8444-555555555555")";
  // Copied into a std::string so that it can stand next to raw literals in the + chains of the
  // rows.
  const std::string id(kId);
  // A row is a label, a reader, an input and the full answer, and an answer starting with "= "
  // means the input is accepted. In array form the first element is the kind, and the lengths in
  // messages leave it out. A defaulted value that is missing is still counted: the act without its
  // action has intent, target and element, the expectation is defaulted as the fourth, and the
  // missing act gives "invalid length 4". Too many values give the other wording, "expected 5
  // elements in sequence".
  json_test::expect_refusals({
      {"a text insertion without selection", &json_test::read<Intent>,
       R"(["automationTextInsert",)" + id + R"(,"x",)" + w() + "]",
       "= " + intent("automationTextInsert", R"("text":"x","target":)" + w())},
      {"a text insertion of two members", &json_test::read<Intent>,
       R"(["automationTextInsert",)" + id + R"(,"x"])",
       "invalid length 2, expected struct InsertTextIntent with 4 elements"},
      {"an element act without its action", &json_test::read<Intent>,
       R"(["automationElementAct",)" + id + "," + w() + R"(,"42.7"])",
       "invalid length 4, expected struct ActIntent with 5 elements"},
      {"an element act with no expectation", &json_test::read<Intent>,
       R"(["automationElementAct",)" + id + "," + w() + R"(,"42.7",null,"invoke"])",
       "= " + intent("automationElementAct",
                     R"("target":)" + w() + R"(,"elementRuntimeId":"42.7","act":"invoke")")},
      // An element act only presses, switches, chooses, opens or closes:
      // a text to write is no member of it, in either form.
      {"an element act writing a text", &json_test::read<Intent>,
       intent("automationElementAct", R"("target":)" + w() +
                                          R"(,"elementRuntimeId":"42.7","act":"invoke",)"
                                          R"("text":{"text":"x"})"),
       "unknown field `text`, expected one of `intentId`, `target`, `elementRuntimeId`, "
       "`expected`, `act`"},
      {"an element act of six values", &json_test::read<Intent>,
       R"(["automationElementAct",)" + id + "," + w() + R"(,"42.7",null,"invoke",["x"]])",
       "invalid length 6, expected 5 elements in sequence"},
      {"an element act plan of the common eleven members", &json_test::read<Plan>,
       R"(["automationElementAct","aaaaaaaa-0000-4000-8000-000000000002",)"
       R"("aaaaaaaa-0000-4000-8000-000000000004",)" +
           id + R"(,"automation.element.act",)" + w() +
           R"(,"42.7",null,"invoke","localReversible","required","2025-03-01T09:30:00Z"])",
       "= " + plan("automationElementAct", "automation.element.act",
                   R"("target":)" + w() + R"(,"elementRuntimeId":"42.7","act":"invoke")")},
      {"an element act plan writing a text", &json_test::read<Plan>,
       plan("automationElementAct", "automation.element.act",
            R"("target":)" + w() + R"(,"elementRuntimeId":"42.7","act":"invoke")",
            R"(,"text":{"text":"x"})"),
       "unknown field `text`, expected one of `operationId`, `planId`, `intentId`, "
       "`capability`, `target`, `elementRuntimeId`, `expected`, `act`, `risk`, "
       "`confirmation`, `plannedAt`"},
      {"an element act plan of twelve values", &json_test::read<Plan>,
       R"(["automationElementAct","aaaaaaaa-0000-4000-8000-000000000002",)"
       R"("aaaaaaaa-0000-4000-8000-000000000004",)" +
           id + R"(,"automation.element.act",)" + w() +
           R"(,"42.7",null,"invoke","localReversible","required","2025-03-01T09:30:00Z",["x"]])",
       "invalid length 12, expected 11 elements in sequence"},
      {"a quit without members", &json_test::read<Intent>, R"(["automationAppQuit"])",
       "invalid length 0, expected struct QuitApplicationIntent with 2 elements"},
      {"an open plan without members", &json_test::read<Plan>, R"(["automationAppOpen"])",
       "invalid length 0, expected struct OpenApplicationPlan with 8 elements"},
      {"a file plan by its former kind", &json_test::read<Plan>, R"(["openFile"])",
       "invalid length 0, expected struct FileOpenPlan with 8 elements"},
      {"a volume effect without members", &json_test::read<Effect>, R"(["automationVolumeSet"])",
       "invalid length 0, expected struct SetVolumeEffect with 1 element"},
      {"an evidence without members", &json_test::read<Evidence>, R"(["automationAppOpened"])",
       "invalid length 0, expected struct ApplicationOpenedEvidence with 6 elements"},
      {"a selection without its digest", &json_test::read<SelectionExpectation>, R"(["f"])",
       "invalid length 1, expected struct Wire with 2 elements"},
  });
}

// Reads the setting on its own, without an intent or plan around it, so a failure here points at
// the setting's reader. The table goes through number ranges, booleans, key order, array forms and
// the input source rule.
TEST(MachineJsonTest, SettingForms) {
  // The rows keep a pointer to the reading function, so the table runner can call it with the path
  // and text of each row.
  const auto setting = &json_test::read<Setting>;
  // The order of names is part of the expected message and is also the order used when a kind is
  // given by position: brightness is 0, wiFi is 4, doNotDisturb is 6. Moving a kind in the list
  // changes both.
  const std::string kinds =
      "expected one of `brightness`, `mute`, `keyboardLayout`, `darkMode`, `wiFi`, `bluetooth`, "
      "`doNotDisturb`";
  // The longest accepted input source. With one more character it is 129 long, and the row that
  // adds a blank breaks the length and the character rule at once. It must be reported as
  // "too_long", so the length is checked before the characters.
  const std::string long_source(128, 'a');
  // Two limits apply to brightness in turn. The number must first fit a u8, so 256 and -1 are
  // refused with the general integer message. Then it must not pass 100, so 101 fits the type and
  // fails with "machine.percent.out_of_range". A number written 50.0 is a floating point value and
  // is refused although it has no fraction. Booleans take neither 1 nor "true".
  json_test::expect_refusals({
      {"full brightness", setting, R"({"kind":"brightness","level":100})",
       R"(= {"kind":"brightness","level":100})"},
      {"brightness 101", setting, R"({"kind":"brightness","level":101})",
       "machine.percent.out_of_range"},
      {"brightness 256", setting, R"({"kind":"brightness","level":256})",
       "invalid value: integer `256`, expected u8"},
      {"brightness 50.0", setting, R"({"kind":"brightness","level":50.0})",
       "invalid type: floating point `50.0`, expected u8"},
      {"brightness -1", setting, R"({"kind":"brightness","level":-1})",
       "invalid value: integer `-1`, expected u8"},
      {"mute as text", setting, R"({"kind":"mute","on":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {"mute as 1", setting, R"({"kind":"mute","on":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"kind after the key", setting, R"({"on":true,"kind":"wiFi"})",
       R"(= {"kind":"wiFi","on":true})"},
      {"WiFi", setting, R"({"kind":"WiFi","on":true})", "unknown variant `WiFi`, " + kinds},
      {"dark mode with a level", setting, R"({"kind":"darkMode","on":true,"level":3})",
       "unknown field `level`, expected `on`"},
      {"do not disturb alone", setting, R"(["doNotDisturb"])",
       "invalid length 0, expected struct variant Setting::DoNotDisturb with 1 element"},
      {"mute with two values", setting, R"(["mute",true,false])",
       "invalid length 2, expected 1 element in sequence"},
      {"a system input source", setting,
       R"({"kind":"keyboardLayout","source":"com.apple.keylayout.US"})",
       R"(= {"kind":"keyboardLayout","source":"com.apple.keylayout.US"})"},
      {"a source of 128 characters", setting,
       R"({"kind":"keyboardLayout","source":")" + long_source + R"("})",
       R"(= {"kind":"keyboardLayout","source":")" + long_source + R"("})"},
      {"a source of 129 with a blank", setting,
       R"({"kind":"keyboardLayout","source":")" + long_source + R"( "})",
       "machine.input_source.too_long"},
      {"a Cyrillic source", setting, R"({"kind":"keyboardLayout","source":"рус"})",
       "machine.input_source.not_canonical"},
      {"a source as a number", setting, R"({"kind":"keyboardLayout","source":5})",
       "invalid type: integer `5`, expected a string"},
  });
  // A number can stand for the kind when the setting is read from a buffered value, so these rows
  // name that path alone. Position 4 is wiFi, and the value is written back with its name. There
  // are seven kinds, so 7 is the first position out of range.
  json_test::expect_refusals(
      {
          {"wi-fi by position", setting, R"({"kind":4,"on":true})",
           R"(= {"kind":"wiFi","on":true})"},
          {"wi-fi by position in an array", setting, "[4,true]", R"(= {"kind":"wiFi","on":true})"},
          {"position 7", setting, R"({"kind":7,"on":true})",
           "invalid value: integer `7`, expected variant index 0 <= i < 7"},
      },
      {Path::Buffered});
}

// Looks at the small values inside the desktop records: application names, paths, inserted texts,
// capture targets, windows, expectations and file fingerprints. Where possible the value is read
// by its own reader, and otherwise through a small intent that contains it.
TEST(MachineJsonTest, DesktopValueForms) {
  const auto intent_read = &json_test::read<Intent>;
  const auto target = &json_test::read<ScreenCaptureTarget>;
  const auto window = &json_test::read<WindowRef>;
  const auto expectation = &json_test::read<ElementExpectation>;
  const auto file = &json_test::read<FileFingerprint>;
  // Puts the path between quotes without escaping it, so the caller has to write a backslash or
  // control character as a JSON escape. The same builder makes the expected text of accepted rows,
  // which works because those paths come back unchanged.
  const auto open_file = [](std::string_view path) {
    return intent("automationFileOpen", R"("path":")" + std::string(path) + "\"");
  };
  // Like the path builder, this adds no escaping. No selection is given, so an accepted text must
  // come back without a "selection" key.
  const auto insert = [](const std::string& text) {
    return intent("automationTextInsert", R"("text":")" + text + R"(","target":)" + w());
  };
  // Starts from a valid fingerprint so that the number of bytes becomes the one thing wrong with
  // it.
  std::string fingerprint_31 = fingerprint();
  // Removes the four characters "255,", which leaves "[254,…,224]", a well-formed array of 31
  // numbers. The reader then fails on the count and reports "invalid length 31" and not a syntax
  // fault.
  fingerprint_31.replace(fingerprint_31.find("255,"), 4, "");
  // The answer for the several ways to name the primary screen: no payload, a null payload, and
  // the payload before the kind. All are written back without a payload.
  const std::string primary = R"(= {"kind":"primaryScreen"})";
  // Holds 8192 characters of two bytes each in UTF-8, so 16384 bytes. It must be accepted, which
  // shows that the text limit counts characters. One more letter makes 8193 and is refused as too
  // long.
  std::string cyrillic_8192;
  for (int i = 0; i < 8192; ++i) cyrillic_8192 += "ы";
  // Several rows break two rules to fix the order of checks: a name of 129 characters starting
  // with a slash is "too_long", and so is a relative path of 2000. A path may keep a single dot,
  // doubled slashes and dots inside a word, and is written back as it came, without being
  // normalised. The expectation without a grant comes back with `"grantId":null`, so the writer
  // adds a key that the input left out.
  json_test::expect_refusals({
      {"an application after a blank", intent_read,
       intent("automationAppOpen", R"("application":" A")"), "machine.application.not_canonical"},
      {"an application of blanks", intent_read,
       intent("automationAppOpen", R"("application":"   ")"), "machine.application.empty"},
      {"an application of 129 with a slash", intent_read,
       intent("automationAppOpen", R"("application":"/)" + std::string(128, 'a') + "\""),
       "machine.application.too_long"},
      {"a parent at the end", intent_read, open_file("/a/.."), "file.path.not_canonical"},
      {"a single dot, doubled slashes, dotted words", intent_read, open_file("/a/.//b..c"),
       "= " + open_file("/a/.//b..c")},
      {"a relative path of 2000", intent_read, open_file(std::string(2000, 'a')),
       "file.path.too_long"},
      {"an inserted text of 8192 two-byte characters", intent_read, insert(cyrillic_8192),
       "= " + insert(cyrillic_8192)},
      {"an inserted text of 8193", intent_read, insert(cyrillic_8192 + "ы"),
       "machine.insert_text.too_long"},
      {"an inserted text with U+0085", intent_read, insert("a\u0085b"),
       "machine.insert_text.not_canonical"},
      {"volume 101", intent_read, intent("automationVolumeSet", R"("level":101)"),
       "machine.volume.out_of_range"},
      {"volume 50.0", intent_read, intent("automationVolumeSet", R"("level":50.0)"),
       "invalid type: floating point `50.0`, expected u8"},
      {"a media key named pause", intent_read, intent("automationMedia", R"("action":"pause")"),
       "unknown variant `pause`, expected one of `playPause`, `stop`, `next`, `previous`"},
      {"an element id with a line feed", intent_read,
       intent("automationElementAct",
              R"("target":)" + w() + R"(,"elementRuntimeId":"a\nb","act":"invoke")"),
       "machine.element_id.not_canonical"},
      {"a negative process", window,
       R"({"application":"A","processId":-1,"windowId":7,"runtimeId":"1"})",
       "invalid value: integer `-1`, expected u32"},
      {"no payload", target, R"({"kind":"primaryScreen"})", primary},
      {"a null payload", target, R"({"kind":"primaryScreen","payload":null})", primary},
      {"a payload before the kind", target, R"({"payload":null,"kind":"primaryScreen"})", primary},
      {"an empty payload", target, R"({"kind":"primaryScreen","payload":{}})",
       "invalid type: map, expected unit variant ScreenCaptureTarget::PrimaryScreen"},
      {"a window without payload", target, R"({"kind":"window"})", "missing field `payload`"},
      {"a third key", target, R"({"kind":"primaryScreen","at":1})",
       R"(invalid value: string "at", expected "kind" or "payload")"},
      {"a fingerprint of 31", expectation,
       R"({"fingerprint":)" + fingerprint_31 +
           R"(,"grantRevision":1,"expiresAt":"2025-03-01T09:30:00Z"})",
       "invalid length 31, expected an array of length 32"},
      {"an expectation without grant", expectation,
       R"({"fingerprint":)" + fingerprint() +
           R"(,"grantRevision":1,"expiresAt":"2025-03-01T09:30:00Z"})",
       R"(= {"fingerprint":)" + fingerprint() +
           R"(,"grantId":null,"grantRevision":1,"expiresAt":"2025-03-01T09:30:00Z"})"},
      {"a file modified before 1970", file, R"({"sizeBytes":1,"modifiedMs":-5,"contentHash":"h"})",
       R"(= {"sizeBytes":1,"modifiedMs":-5,"contentHash":"h"})"},
      {"a negative file size", file, R"({"sizeBytes":-1,"modifiedMs":0,"contentHash":"h"})",
       "invalid value: integer `-1`, expected u64"},
  });
  // A position names the target only as the first element of an array read
  // from a buffered value; beside "payload" the kind is a name.
  json_test::expect_refusals({{"a screen by position", target, "[1,null]", primary},
                              {"a screen by position beside payload", target, R"({"kind":1})",
                               "invalid type: integer `1`, expected string or map"}},
                             {Path::Buffered});
}

// Checks the intent, the capture target and the window at the values next to their limits, once
// with the last accepted value and once with the first refused one. Moving a limit means changing
// both rows of its pair.
TEST(MachineJsonTest, IntentEdgesOnEveryPath) {
  const auto intent_read = &json_test::read<Intent>;
  const auto target = &json_test::read<ScreenCaptureTarget>;
  const auto window = &json_test::read<WindowRef>;
  // Takes the three values as raw JSON, so a row can pass a number as 0 and a runtime id with its
  // own quotes. The application stays "A", a valid name, so that the process, window or runtime id
  // decides the outcome.
  const auto window_of = [](std::string_view process, std::string_view id,
                            std::string_view runtime) {
    return R"({"application":"A","processId":)" + std::string(process) + R"(,"windowId":)" +
           std::string(id) + R"(,"runtimeId":)" + std::string(runtime) + "}";
  };
  // A whole member with a name of 128 characters, the longest accepted. The next row in the table
  // uses 129.
  const std::string app_128 = R"("application":")" + std::string(128, 'a') + "\"";
  // The runtime id is limited in bytes, unlike the inserted text. 43 characters of three bytes
  // make 129 bytes and are refused, although 43 characters is far below 128.
  std::string three_byte_43;
  for (int i = 0; i < 43; ++i) three_byte_43 += "\u20ac";
  // Written in the form the writer uses, since the same string serves as the input and, after "=
  // ", as the expected answer.
  const std::string capture =
      intent("automationScreenCapture", R"("target":{"kind":"window","payload":)" + w() + "}");
  // The kind may stand after the other members and is moved to the front on writing. Window 0 is
  // accepted while process 0 is refused. Dropping the first three bytes of the long runtime id
  // removes exactly one character and leaves 42, or 126 bytes, which is accepted. A name of 200
  // blanks is "empty" and not "too_long", so blankness is tested before length. An empty array and
  // an object without a kind give the same "missing field `kind`".
  json_test::expect_refusals({
      {"the kind after the members", intent_read,
       R"({"intentId":"11111111-2222-4333-8444-555555555555","level":40,"kind":"automationVolumeSet"})",
       "= " + intent("automationVolumeSet", R"("level":40)")},
      {"a media kind with Control", intent_read,
       intent("automationMediaControl", R"("action":"stop")"),
       "unknown variant `automationMediaControl`, expected one of `automationAppOpen`, "
       "`automationVolumeSet`, `automationWindowFocus`, `automationMedia`, "
       "`automationTextInsert`, `automationElementAct`, `automationFileOpen`, "
       "`automationFileOrganize`, `automationScreenCapture`, `automationSettingSet`, "
       "`automationSessionControl`, `automationAppQuit`"},
      {"volume 100", intent_read, intent("automationVolumeSet", R"("level":100)"),
       "= " + intent("automationVolumeSet", R"("level":100)")},
      {"volume 0", intent_read, intent("automationVolumeSet", R"("level":0)"),
       "= " + intent("automationVolumeSet", R"("level":0)")},
      {"volume 300", intent_read, intent("automationVolumeSet", R"("level":300)"),
       "invalid value: integer `300`, expected u8"},
      {"volume -1", intent_read, intent("automationVolumeSet", R"("level":-1)"),
       "invalid value: integer `-1`, expected u8"},
      {"a quit with a fourth key", intent_read,
       intent("automationAppQuit", R"("application":"A","force":true)"),
       "unknown field `force`, expected `intentId` or `application`"},
      {"a quit without application", intent_read,
       R"({"kind":"automationAppQuit",)" + std::string(kIntent) + "}",
       "missing field `application`"},
      {"an application of 128", intent_read, intent("automationWindowFocus", app_128),
       "= " + intent("automationWindowFocus", app_128)},
      {"an application of 129", intent_read,
       intent("automationWindowFocus", R"("application":")" + std::string(129, 'a') + "\""),
       "machine.application.too_long"},
      {"an application of 200 spaces", intent_read,
       intent("automationAppOpen", R"("application":")" + std::string(200, ' ') + "\""),
       "machine.application.empty"},
      {"an application with an apostrophe", intent_read,
       intent("automationAppOpen", R"("application":"Don't")"),
       "machine.application.not_canonical"},
      {"an application with a tab inside", intent_read,
       intent("automationAppOpen", R"("application":"a\tb")"), "machine.application.not_canonical"},
      {"a Cyrillic application", intent_read,
       intent("automationAppOpen", R"("application":"Почта")"),
       "= " + intent("automationAppOpen", R"("application":"Почта")")},
      {"a session reboot", intent_read, intent("automationSessionControl", R"("action":"reboot")"),
       "unknown variant `reboot`, expected `lock` or `sleep`"},
      {"a session sleep", intent_read, intent("automationSessionControl", R"("action":"sleep")"),
       "= " + intent("automationSessionControl", R"("action":"sleep")")},
      {"a media previous", intent_read, intent("automationMedia", R"("action":"previous")"),
       "= " + intent("automationMedia", R"("action":"previous")")},
      {"a capture of a window", intent_read, capture, "= " + capture},
      {"a capture of the screen", intent_read,
       intent("automationScreenCapture", R"("target":{"kind":"primaryScreen","payload":null})"),
       "= " + intent("automationScreenCapture", R"("target":{"kind":"primaryScreen"})")},
      {"a capture of the screen by name", intent_read,
       intent("automationScreenCapture", R"("target":"primaryScreen")"),
       R"(invalid type: string "primaryScreen", expected adjacently tagged enum ScreenCaptureTarget)"},
      {"a capture of a window without payload", intent_read,
       intent("automationScreenCapture", R"("target":{"kind":"window"})"),
       "missing field `payload`"},
      {"a capture of a monitor", intent_read,
       intent("automationScreenCapture", R"("target":{"kind":"monitor"})"),
       "unknown variant `monitor`, expected `window` or `primaryScreen`"},
      {"a volume as an array", intent_read,
       R"(["automationVolumeSet","11111111-2222-4333-8444-555555555555",40])",
       "= " + intent("automationVolumeSet", R"("level":40)")},
      {"a volume as a short array", intent_read,
       R"(["automationVolumeSet","11111111-2222-4333-8444-555555555555"])",
       "invalid length 1, expected struct SetVolumeIntent with 2 elements"},
      {"an empty array", intent_read, "[]", "missing field `kind`"},
      {"a number", intent_read, "7",
       "invalid type: integer `7`, expected internally tagged enum Intent"},
      {"no kind", intent_read, R"({"level":40})", "missing field `kind`"},
      {"an intent in capitals", intent_read,
       R"({"kind":"automationVolumeSet","intentId":"11111111-2222-4333-8444-55555555555A","level":4})",
       "invalid canonical UUID"},
      {"the screen by name", target, R"("primaryScreen")",
       R"(invalid type: string "primaryScreen", expected adjacently tagged enum ScreenCaptureTarget)"},
      {"the screen alone in an array", target, R"(["primaryScreen"])",
       "invalid length 1, expected adjacently tagged enum ScreenCaptureTarget"},
      {"the screen with null in an array", target, R"(["primaryScreen",null])",
       R"(= {"kind":"primaryScreen"})"},
      {"an empty target", target, "{}", "missing field `kind`"},
      {"process 0", window, window_of("0", "7", R"("1")"), "invalid source"},
      {"a runtime of three spaces", window, window_of("1", "7", R"("   ")"), "invalid source"},
      {"a runtime of 129 bytes", window, window_of("1", "7", "\"" + std::string(129, 'r') + "\""),
       "invalid source"},
      {"a runtime of 128 bytes", window, window_of("1", "7", "\"" + std::string(128, 'r') + "\""),
       "= " + window_of("1", "7", "\"" + std::string(128, 'r') + "\"")},
      {"window 0", window, window_of("1", "0", R"("1")"), "= " + window_of("1", "0", R"("1")")},
      {"a runtime of 43 three-byte characters", window,
       window_of("1", "7", "\"" + three_byte_43 + "\""), "invalid source"},
      {"a runtime of 42 three-byte characters", window,
       window_of("1", "7", "\"" + three_byte_43.substr(3) + "\""),
       "= " + window_of("1", "7", "\"" + three_byte_43.substr(3) + "\"")},
      {"an empty runtime", window, window_of("1", "7", R"("")"), "invalid source"},
      // The window's application keeps the application name rule.
      {"a window of no application", window,
       R"({"application":"","processId":1,"windowId":7,"runtimeId":"1"})",
       "machine.application.empty"},
      {"a window with a title", window,
       R"({"application":"A","processId":1,"windowId":7,"runtimeId":"1","title":"x"})",
       "unknown field `title`, expected one of `application`, `processId`, `windowId`, "
       "`runtimeId`"},
      {"a window of three values", window, R"(["A",1,7])",
       "invalid length 3, expected struct Raw with 4 elements"},
      {"a window as text", window, R"("A")", R"(invalid type: string "A", expected struct Raw)"},
      {"a window without runtime", window, R"({"application":"A","processId":1,"windowId":7})",
       "missing field `runtimeId`"},
  });
  // A repeated kind is refused even when both values are equal. The path list names the text and
  // buffered readers and leaves out Path::Value.
  json_test::expect_refusals(
      {{"kind twice", intent_read,
        R"({"kind":"automationVolumeSet","kind":"automationVolumeSet","level":4})",
        "duplicate field `kind`"}},
      {Path::Text, Path::Buffered});
  // The record beside "kind" is read once the text is read, so its refusals
  // carry no position; a fault of the text itself does.
  EXPECT_EQ(json_test::read_text<Intent>(intent("automationVolumeSet", R"("level":101)")),
            "machine.volume.out_of_range");
  // The level 101 and the missing "intentId" go unreported here, because the text fails before the
  // record is looked at. The column can be counted: the trailing comma is character 42, and the
  // brace the reader meets instead of a key is character 43.
  EXPECT_EQ(json_test::read_text<Intent>(R"({"kind":"automationVolumeSet","level":101,})"),
            "trailing comma at line 1 column 43");
}

// Sets out the path rule and the order of its checks. Length comes first: a long path with a tab
// is "too_long". A path that is empty or blank is "not_canonical" even though it is not absolute
// either. A visible path without a leading slash, such as "docs/a.txt" or one on a drive, is
// "not_absolute". Trailing slashes are kept.
TEST(MachineJsonTest, FilePathRuleOnEveryPath) {
  const auto intent_read = &json_test::read<Intent>;
  // The path is inserted without escaping. That is why the tab rows write \t inside raw literals,
  // where it stays an escape for the JSON reader to decode.
  const auto open_file = [](std::string_view path) {
    return intent("automationFileOpen", R"("path":")" + std::string(path) + "\"");
  };
  // The raw \t is two characters in the JSON text and one in the path. Decoded, the path is 1 +
  // 1000 + 1 + 999 = 2001 characters long and holds a control character in the middle, so it
  // breaks both the length and the character rule.
  const std::string long_with_tab = "/" + std::string(1000, 'f') + R"(\t)" + std::string(999, 'f');
  // The longest accepted path has 1024 characters: the slash and 1023 letters. One more letter
  // makes 1025 and is refused. The parent segment is refused and not resolved, so /a/../b does not
  // turn into /b. Letters outside ASCII are accepted and come back unescaped.
  json_test::expect_refusals({
      {"a path ending in a slash", intent_read, open_file("/home/user/"),
       "= " + open_file("/home/user/")},
      {"a path of 1024", intent_read, open_file("/" + std::string(1023, 'f')),
       "= " + open_file("/" + std::string(1023, 'f'))},
      {"a path of 1025", intent_read, open_file("/" + std::string(1024, 'f')),
       "file.path.too_long"},
      {"a path of 2000 with a tab", intent_read, open_file(long_with_tab), "file.path.too_long"},
      {"a path with a tab", intent_read, open_file(R"(/a\tb)"), "file.path.not_canonical"},
      {"a relative path", intent_read, open_file("docs/a.txt"), "file.path.not_absolute"},
      {"a path on a drive", intent_read, open_file(R"(C:\\docs\\a.txt)"), "file.path.not_absolute"},
      {"a path before a space", intent_read, open_file("/a.txt "), "file.path.not_canonical"},
      {"a path of spaces", intent_read, open_file("   "), "file.path.not_canonical"},
      {"an empty path", intent_read, open_file(""), "file.path.not_canonical"},
      {"a parent segment", intent_read, open_file("/a/../b"), "file.path.not_canonical"},
      {"a Cyrillic path", intent_read, open_file("/home/user/Документы/план.txt"),
       "= " + open_file("/home/user/Документы/план.txt")},
  });
}

// Covers the optional parts of the text insertion and the element act, and the file fingerprint in
// an organize intent. The rows check both which inputs are taken and how the left-out parts are
// written.
TEST(MachineJsonTest, ElementTextAndFilePayloadEdgesOnEveryPath) {
  const auto intent_read = &json_test::read<Intent>;
  // `selection` is appended after the target as it stands, so it is either empty or starts with a
  // comma. That lets one builder make the text with and without the optional member.
  const auto insert = [](std::string_view text, std::string_view selection) {
    return intent("automationTextInsert", R"("text":")" + std::string(text) + R"(","target":)" +
                                              w() + std::string(selection));
  };
  // `rest` follows the quoted element id directly and needs its own leading comma. An empty `rest`
  // gives an act without its action, which must fail with "missing field `act`".
  const auto act = [](std::string_view element, std::string_view rest) {
    return intent("automationElementAct", R"("target":)" + w() + R"(,"elementRuntimeId":")" +
                                              std::string(element) + "\"" + std::string(rest));
  };
  // Both paths are valid and fixed, so the outcome depends on the text given for "expected". An
  // empty argument leaves that member out.
  const auto organize = [](std::string_view expected) {
    return intent("automationFileOrganize",
                  R"("source":"/a/x.txt","destination":"/b/x.txt")" + std::string(expected));
  };
  // An expectation that leaves out "grantId", as an input may do. The grant revision 0 is the
  // smallest value.
  const std::string expected_bare = R"({"fingerprint":)" + fingerprint() +
                                    R"(,"grantRevision":0,"expiresAt":"2025-03-01T09:40:00Z"})";
  // The same expectation as the writer gives it, with `"grantId":null` between the fingerprint and
  // the revision. The test compares these two and so pins both the default and the place of the
  // added key.
  const std::string expected_written =
      R"({"fingerprint":)" + fingerprint() +
      R"(,"grantId":null,"grantRevision":0,"expiresAt":"2025-03-01T09:40:00Z"})";
  // The digest of 33 is made by cutting the closing bracket off a valid one and adding ",0]". A
  // surplus gives "expected 32 elements in sequence", while a shortage gives "expected an array of
  // length 32". The selection's field may have 1024 bytes, not 1025. The expectation with a grant
  // in capitals also lacks its fingerprint, yet the UUID is reported: a bad value is found while
  // the keys are read, a missing key after that. Element ids keep the blanks around them.
  json_test::expect_refusals({
      {"an empty text", intent_read, insert("", ""), "= " + insert("", "")},
      {"a text between spaces with a tab and a line feed", intent_read, insert(R"( a\tb\nc )", ""),
       "= " + insert(R"( a\tb\nc )", "")},
      {"a text with a carriage return", intent_read, insert(R"(a\rb)", ""),
       "machine.insert_text.not_canonical"},
      {"a text with a C1 control", intent_read, insert(R"(a\u0090b)", ""),
       "machine.insert_text.not_canonical"},
      {"a null selection", intent_read, insert("x", R"(,"selection":null)"),
       "= " + insert("x", "")},
      {"a selection without digest", intent_read, insert("x", R"(,"selection":{"fieldId":"f"})"),
       "= " + insert("x", R"(,"selection":{"fieldId":"f","digest":null})")},
      {"a selection of an empty field", intent_read,
       insert("x", R"(,"selection":{"fieldId":"","digest":null})"),
       "machine.insert_text.not_canonical"},
      {"a selection of a field of 1025 bytes", intent_read,
       insert("x", R"(,"selection":{"fieldId":")" + std::string(1025, 'f') + R"("})"),
       "machine.insert_text.not_canonical"},
      {"a selection of a field of 1024 bytes", intent_read,
       insert("x", R"(,"selection":{"fieldId":")" + std::string(1024, 'f') + R"("})"),
       "= " + insert("x", R"(,"selection":{"fieldId":")" + std::string(1024, 'f') +
                              R"(","digest":null})")},
      {"a selection with a digest of 33", intent_read,
       insert("x", R"(,"selection":{"fieldId":"f","digest":)" +
                       fingerprint().substr(0, fingerprint().size() - 1) + ",0]}"),
       "invalid length 33, expected 32 elements in sequence"},
      {"a selection with a note", intent_read,
       insert("x", R"(,"selection":{"fieldId":"f","note":1})"),
       "unknown field `note`, expected `fieldId` or `digest`"},
      {"an element of 128", intent_read, act(std::string(128, 'e'), R"(,"act":"toggle")"),
       "= " + act(std::string(128, 'e'), R"(,"act":"toggle")")},
      {"an element of 129", intent_read, act(std::string(129, 'e'), R"(,"act":"toggle")"),
       "machine.element_id.too_long"},
      {"an element between spaces", intent_read, act(" e ", R"(,"act":"expand")"),
       "= " + act(" e ", R"(,"act":"expand")")},
      {"an act in capitals", intent_read, act("e", R"(,"act":"INVOKE")"),
       "unknown variant `INVOKE`, expected one of `invoke`, `toggle`, `select`, `expand`, "
       "`collapse`"},
      {"an act without its action", intent_read, act("e", ""), "missing field `act`"},
      {"an act expecting without a grant", intent_read,
       act("e", R"(,"expected":)" + expected_bare + R"(,"act":"collapse")"),
       "= " + act("e", R"(,"expected":)" + expected_written + R"(,"act":"collapse")")},
      {"an expectation without fingerprint", intent_read,
       act("e",
           R"(,"expected":{"grantRevision":0,"expiresAt":"2025-03-01T09:40:00Z"},"act":"select")"),
       "missing field `fingerprint`"},
      {"an expectation with a grant in capitals", intent_read,
       act("e", R"(,"expected":{"grantId":"BBBBBBBB-0000-4000-8000-000000000001"},"act":"select")"),
       "invalid canonical UUID"},
      {"an organisation without expectation", intent_read, organize(""),
       "missing field `expected`"},
      {"an organisation of a file modified before 1970", intent_read,
       organize(R"(,"expected":{"sizeBytes":0,"modifiedMs":-1,"contentHash":""})"),
       "= " + organize(R"(,"expected":{"sizeBytes":0,"modifiedMs":-1,"contentHash":""})")},
      {"an organisation of a negative size", intent_read,
       organize(R"(,"expected":{"sizeBytes":-1,"modifiedMs":0,"contentHash":""})"),
       "invalid value: integer `-1`, expected u64"},
      {"a fingerprint with a note", intent_read,
       organize(R"(,"expected":{"sizeBytes":0,"modifiedMs":0,"contentHash":"","note":1})"),
       "unknown field `note`, expected one of `sizeBytes`, `modifiedMs`, `contentHash`"},
      {"an organisation to a relative place", intent_read,
       intent(
           "automationFileOrganize",
           R"("source":"/a","destination":"b","expected":{"sizeBytes":0,"modifiedMs":0,"contentHash":""})"),
       "file.path.not_absolute"},
  });
}

// Goes through the effects and the evidence for applications, inserted texts, media keys, volume
// and settings. The value rules are the same as for the intents, while the lists of keys and the
// record names in the messages belong to the effect or the evidence.
TEST(MachineJsonTest, ApplicationTextMediaAndSettingRecordEdgesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence_read = &json_test::read<Evidence>;
  // Makes both the input and the expected answer for names that are accepted, which works since a
  // name comes back unchanged.
  const auto app = [](std::string_view name) {
    return tagged("automationAppOpen", R"("application":")" + std::string(name) + "\"");
  };
  // `rest` comes after the target and starts with a comma when it is not empty. An effect may
  // carry a selection just as the intent may.
  const auto insert = [](std::string_view text, std::string_view rest) {
    return tagged("automationTextInsert",
                  R"("text":")" + std::string(text) + R"(","target":)" + w() + std::string(rest));
  };
  // The inserted text is empty and the window id is 0, both of which are accepted, so the process
  // number or the runtime id is the one thing that can cause a refusal. Both arguments are raw
  // JSON, which allows 1.0 as a process.
  const auto window_of = [](std::string_view process, std::string_view runtime) {
    return tagged("automationTextInsert",
                  R"("text":"","target":{"application":"A","processId":)" + std::string(process) +
                      R"(,"windowId":0,"runtimeId":)" + std::string(runtime) + "}");
  };
  // Takes the setting as raw JSON. The setting is thereby read as a member of an effect and not on
  // its own, and that changes which forms of its kind are accepted.
  const auto setting = [](std::string_view value) {
    return tagged("automationSettingSet", R"("setting":)" + std::string(value));
  };
  // 4294967295 is the largest count of events a u32 holds and must come back unchanged. The row
  // with 4294967296 is refused.
  const std::string media_seen =
      evidence("automationMediaKeyDelivered", R"("action":"next","eventsAccepted":4294967295)");
  // A setting named by position is accepted here without a path list, while a setting read alone
  // takes a position on the buffered path. The reason is that a member beside the kind is read
  // from a buffered copy. Position 1 is mute, and 7 is past the last. A one-key object such as
  // {"stop":null} or {"stop":{}} stands for the plain name and is written back as "stop". An
  // insertion array of two values is complete, because the selection in last place may be left
  // off.
  json_test::expect_refusals({
      {"a name after a space", effect, app(" A"), "machine.application.not_canonical"},
      {"a name of spaces", effect, app("   "), "machine.application.empty"},
      {"an opening with a second key", effect,
       tagged("automationAppOpen", R"("application":"A","window":1)"),
       "unknown field `window`, expected `application`"},
      {"a name of 128", effect, app(std::string(128, 'a')), "= " + app(std::string(128, 'a'))},
      {"a name of 129 holding a slash", effect, app("/" + std::string(128, 'a')),
       "machine.application.too_long"},
      {"a name holding a slash", effect, app("a/b"), "machine.application.not_canonical"},
      {"an opening of one value", effect, R"(["automationAppOpen","A"])", "= " + app("A")},
      {"an opening of no value", effect, R"(["automationAppOpen"])",
       "invalid length 0, expected struct OpenApplicationEffect with 1 element"},
      {"an opening of two values", effect, R"(["automationAppOpen","A","B"])",
       "invalid length 2, expected 1 element in sequence"},
      {"a quit of a name with a caret", effect,
       tagged("automationAppQuit", R"("application":"a^b")"), "machine.application.not_canonical"},
      {"process 0", effect, window_of("0", R"("1")"), "invalid source"},
      {"process 4294967296", effect, window_of("4294967296", R"("1")"),
       "invalid value: integer `4294967296`, expected u32"},
      {"process 1.0", effect, window_of("1.0", R"("1")"),
       "invalid type: floating point `1.0`, expected u32"},
      {"a runtime of 129 bytes", effect, window_of("1", "\"" + std::string(129, 'r') + "\""),
       "invalid source"},
      {"a runtime of spaces", effect, window_of("1", R"("  ")"), "invalid source"},
      {"an insertion of two values", effect, R"(["automationTextInsert","t",)" + w() + "]",
       "= " + insert("t", "")},
      {"an insertion of one value", effect, R"(["automationTextInsert","t"])",
       "invalid length 1, expected struct InsertTextEffect with 3 elements"},
      {"an empty insertion", effect, insert("", ""), "= " + insert("", "")},
      {"an insertion with a carriage return", effect, insert(R"(a\rb)", ""),
       "machine.insert_text.not_canonical"},
      {"an insertion of 8193", effect, insert(std::string(8193, 'i'), ""),
       "machine.insert_text.too_long"},
      {"an insertion with a null selection", effect, insert("t", R"(,"selection":null)"),
       "= " + insert("t", "")},
      {"an insertion with a field only", effect, insert("t", R"(,"selection":{"fieldId":"f"})"),
       "= " + insert("t", R"(,"selection":{"fieldId":"f","digest":null})")},
      {"a digest of two", effect, insert("t", R"(,"selection":{"fieldId":"f","digest":[1,2]})"),
       "invalid length 2, expected an array of length 32"},
      {"a selection of an empty field", effect, insert("t", R"(,"selection":{"fieldId":""})"),
       "machine.insert_text.not_canonical"},
      {"a selection of one value", effect, insert("t", R"(,"selection":["f"])"),
       "invalid length 1, expected struct Wire with 2 elements"},
      {"an opening seen with a readback", evidence_read,
       evidence("automationAppOpened", R"("application":"A","verifiedByReadback":true)"),
       "unknown field `verifiedByReadback`, expected one of `evidenceId`, `operationId`, "
       "`effectId`, `observedAt`, `application`, `acceptedByOs`"},
      {"a quit seen with an acceptance", evidence_read,
       evidence("automationAppClosed", R"("application":"A","acceptedByOs":true)"),
       "unknown field `acceptedByOs`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `application`, `verifiedByReadback`"},
      {"an acceptance of 1", evidence_read,
       evidence("automationWindowFocused", R"("application":"A","acceptedByOs":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {"an acceptance of null", evidence_read,
       evidence("automationWindowFocused", R"("application":"A","acceptedByOs":null)"),
       "invalid type: null, expected a boolean"},
      {"a nil operation", evidence_read,
       tagged(
           "automationAppOpened",
           R"("evidenceId":"00000000-0000-0000-0000-000000000000","operationId":"00000000-0000-0000-0000-000000000000")"),
       "nil identity"},
      {"a media key as an object", effect, tagged("automationMedia", R"("action":{"stop":null})"),
       "= " + tagged("automationMedia", R"("action":"stop")")},
      {"a media key as an object holding {}", effect,
       tagged("automationMedia", R"("action":{"stop":{}})"),
       "= " + tagged("automationMedia", R"("action":"stop")")},
      {"a media key of no name", effect, tagged("automationMedia", R"("action":"mute")"),
       "unknown variant `mute`, expected one of `playPause`, `stop`, `next`, `previous`"},
      {"volume 100", effect, tagged("automationVolumeSet", R"("level":100)"),
       "= " + tagged("automationVolumeSet", R"("level":100)")},
      {"volume 101", effect, tagged("automationVolumeSet", R"("level":101)"),
       "machine.volume.out_of_range"},
      {"volume 256", effect, tagged("automationVolumeSet", R"("level":256)"),
       "invalid value: integer `256`, expected u8"},
      {"volume 50.0 seen", evidence_read,
       evidence("automationVolumeChanged", R"("level":50.0,"acceptedByOs":true)"),
       "invalid type: floating point `50.0`, expected u8"},
      {"mute on", effect, setting(R"({"kind":"mute","on":true})"),
       "= " + setting(R"({"kind":"mute","on":true})")},
      {"mute without on", effect, setting(R"({"kind":"mute"})"), "missing field `on`"},
      {"mute with a level", effect, setting(R"({"kind":"mute","on":true,"level":3})"),
       "unknown field `level`, expected `on`"},
      {"brightness 101", effect, setting(R"({"kind":"brightness","level":101})"),
       "machine.percent.out_of_range"},
      {"a source of letters, digits, dots and hyphens", effect,
       setting(R"({"kind":"keyboardLayout","source":"com.apple.keylayout.Russian-PC2"})"),
       "= " + setting(R"({"kind":"keyboardLayout","source":"com.apple.keylayout.Russian-PC2"})")},
      {"a source with a space", effect, setting(R"({"kind":"keyboardLayout","source":"a b"})"),
       "machine.input_source.not_canonical"},
      {"a source with a Cyrillic letter", effect,
       setting(R"({"kind":"keyboardLayout","source":"я"})"), "machine.input_source.not_canonical"},
      {"a source of 129", effect,
       setting(R"({"kind":"keyboardLayout","source":")" + std::string(129, 's') + "\"}"),
       "machine.input_source.too_long"},
      {"a setting by position 1", effect, setting(R"({"kind":1,"on":false})"),
       "= " + setting(R"({"kind":"mute","on":false})")},
      {"a setting by position 7", effect, setting(R"({"kind":7})"),
       "invalid value: integer `7`, expected variant index 0 <= i < 7"},
      {"a setting effect as an array", effect, R"(["automationSettingSet",["wiFi",true]])",
       "= " + setting(R"({"kind":"wiFi","on":true})")},
      {"a brightness of no value", effect, R"(["automationSettingSet",["brightness"]])",
       "invalid length 0, expected struct variant Setting::Brightness with 1 element"},
      {"a media key seen", evidence_read, media_seen, "= " + media_seen},
      {"events beyond u32", evidence_read,
       evidence("automationMediaKeyDelivered", R"("action":"next","eventsAccepted":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"events missing", evidence_read,
       evidence("automationMediaKeyDelivered", R"("action":"next")"),
       "missing field `eventsAccepted`"},
  });
}

// Covers the file and screen capture effects and their evidence. File paths are held to the path
// rule, while an artifact path may be empty here, so the rows can leave it blank and concentrate
// on the target, the size and the source.
TEST(MachineJsonTest, FileAndCaptureRecordEdgesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence_read = &json_test::read<Evidence>;
  // A complete fingerprint with an empty content hash, which is accepted. The move to a parent
  // folder therefore fails on its destination and not on this member.
  const std::string expected = R"({"sizeBytes":1,"modifiedMs":2,"contentHash":""})";
  // Takes the target as raw JSON, so the rows can pass it as an object, an array or with extra
  // keys. The member after it is valid, so a refusal comes from the target.
  const auto capture = [](std::string_view target) {
    return tagged("automationScreenCapture",
                  R"("target":)" + std::string(target) + R"(,"artifactPath":"")");
  };
  // The written form for the primary screen, with no payload. The null payload, the array
  // ["primaryScreen",null] and the position [1,null] must all come back as this text.
  const std::string screen = capture(R"({"kind":"primaryScreen"})");
  // The written form with the kind before the payload. The row that gives the payload first must
  // come back in this order.
  const std::string window_capture = capture(R"({"kind":"window","payload":)" + w() + "}");
  // The width is raw JSON, so a row can use -1 or 1.5, and the source brings its own quotes. The
  // height is fixed at 1. A width of 0 is accepted, so the reader asks for a u32 and not for a
  // positive size.
  const auto captured = [](std::string_view width, std::string_view source) {
    return evidence("screenCaptureCaptured", R"("artifactPath":"","sha256Hex":"","widthPx":)" +
                                                 std::string(width) + R"(,"heightPx":1,"source":)" +
                                                 std::string(source));
  };
  // For the primary screen the payload must be null or absent: {} and [] are refused, and the
  // messages name them "map" and "sequence". As an array the target needs both of its values, so
  // ["window"] fails on length. In [1,null] the 1 picks the second kind, window being 0. A window
  // inside a target is still checked as a window, so process 0 gives "invalid source".
  json_test::expect_refusals({
      {"an opening of a relative path", effect, tagged("automationFileOpen", R"("path":"a")"),
       "file.path.not_absolute"},
      {"a move to a parent", effect,
       tagged("automationFileOrganize",
              R"("source":"/a","destination":"/b/../c","expected":)" + expected),
       "file.path.not_canonical"},
      {"a move without expectation", effect,
       tagged("automationFileOrganize", R"("source":"/a","destination":"/b")"),
       "missing field `expected`"},
      {"a move of two values", effect, R"(["automationFileOrganize","/a","/b"])",
       "invalid length 2, expected struct FileOrganizeEffect with 3 elements"},
      {"a capture of the screen", effect, screen, "= " + screen},
      {"a capture of the screen with a null payload", effect,
       capture(R"({"kind":"primaryScreen","payload":null})"), "= " + screen},
      {"a capture of the screen with {}", effect,
       capture(R"({"kind":"primaryScreen","payload":{}})"),
       "invalid type: map, expected unit variant ScreenCaptureTarget::PrimaryScreen"},
      {"a capture of the screen with []", effect,
       capture(R"({"kind":"primaryScreen","payload":[]})"),
       "invalid type: sequence, expected unit variant ScreenCaptureTarget::PrimaryScreen"},
      {"a capture of a window without payload", effect, capture(R"({"kind":"window"})"),
       "missing field `payload`"},
      {"a capture target with a third key", effect,
       capture(R"({"kind":"primaryScreen","display":1})"),
       R"(invalid value: string "display", expected "kind" or "payload")"},
      {"the screen as an array", effect, capture(R"(["primaryScreen",null])"), "= " + screen},
      {"the screen by position", effect, capture("[1,null]"), "= " + screen},
      {"a window alone in an array", effect, capture(R"(["window"])"),
       "invalid length 1, expected adjacently tagged enum ScreenCaptureTarget"},
      {"a window payload before its kind", effect,
       capture(R"({"payload":)" + w() + R"(,"kind":"window"})"), "= " + window_capture},
      {"a window of process 0", effect,
       capture(
           R"({"kind":"window","payload":{"application":"A","processId":0,"windowId":1,"runtimeId":"r"}})"),
       "invalid source"},
      {"a capture seen", evidence_read, captured("0", R"("screen")"),
       "= " + captured("0", R"("screen")")},
      {"a width of -1", evidence_read, captured("-1", R"("screen")"),
       "invalid value: integer `-1`, expected u32"},
      {"a width of 1.5", evidence_read, captured("1.5", R"("screen")"),
       "invalid type: floating point `1.5`, expected u32"},
      {"a source of a display", evidence_read, captured("1", R"("display")"),
       "unknown variant `display`, expected `window` or `screen`"},
      {"a capture seen under an automation kind", evidence_read,
       evidence("automationScreenCaptureCaptured", R"("artifactPath":"")"),
       "unknown variant `automationScreenCaptureCaptured`, expected one of "
       "`automationAppOpened`, `automationVolumeChanged`, `automationWindowFocused`, "
       "`automationMediaKeyDelivered`, `automationTextInserted`, `automationElementActed`, "
       "`automationFileOpened`, `automationFileOrganized`, `screenCaptureCaptured`, "
       "`automationSettingChanged`, `automationSessionControlled`, `automationAppClosed`"},
      {"a file opened of five values", evidence_read,
       R"(["automationFileOpened","aaaaaaaa-0000-4000-8000-000000000001",)"
       R"("aaaaaaaa-0000-4000-8000-000000000002","aaaaaaaa-0000-4000-8000-000000000003",)"
       R"("2025-03-01T09:30:00.500Z",true])",
       "= " + evidence("automationFileOpened", R"("acceptedByOs":true)")},
  });
}

// Follows the element act and the session control through effect and evidence. Most of the care
// goes to the optional expectation, which lies in the middle of the record, so arrays cut short at
// different places give lengths that have to be counted.
TEST(MachineJsonTest, ElementActAndSessionRecordEdgesOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence_read = &json_test::read<Evidence>;
  // As in the intent version, `rest` begins with a comma. There is no identity, since an effect
  // has none.
  const auto act = [](std::string_view element, std::string_view rest) {
    return tagged("automationElementAct", R"("target":)" + w() + R"(,"elementRuntimeId":")" +
                                              std::string(element) + "\"" + std::string(rest));
  };
  // Wraps the given members in an "expected" object and adds a valid act after it, so a refusal
  // comes from inside the expectation. It captures by reference because it calls act(), which must
  // outlive it.
  const auto expecting = [&](std::string_view members) {
    return act("e", R"(,"expected":{)" + std::string(members) + R"(},"act":"invoke")");
  };
  // The fingerprint member alone, for rows in which a later member of the expectation is the
  // missing or bad one.
  const std::string fp = R"("fingerprint":)" + fingerprint();
  // The four leading values of an evidence record in array form, in the same order as the members
  // in kIds and with the same values.
  const std::string ids_array =
      R"("aaaaaaaa-0000-4000-8000-000000000001",)"
      R"("aaaaaaaa-0000-4000-8000-000000000002",)"
      R"("aaaaaaaa-0000-4000-8000-000000000003","2025-03-01T09:30:00.500Z")";
  // A copy of the valid fingerprint, to be changed in one place.
  std::string fingerprint_256 = fingerprint();
  // Overwrites the three characters after the opening bracket, so 255 becomes 256. The array still
  // has 32 entries, and the refusal must name the value 256 as too large for a u8 and not the
  // length.
  fingerprint_256.replace(1, 3, "256");
  // The counts in the array rows include the defaulted expectation. An effect with target and
  // element gives "invalid length 3": target 0, element 1, expectation defaulted as 2, act missing
  // at 3. With the target alone, the missing element is at 1, so the length is 1. In the evidence
  // the four ids shift this: six values give length 7, and eight give length 8, where the readback
  // flag is missing. The fingerprint of 31 is made by cutting at the last comma and closing the
  // bracket again.
  json_test::expect_refusals({
      {"an act expecting nothing", effect, act("e", R"(,"act":"toggle")"),
       "= " + act("e", R"(,"act":"toggle")")},
      {"an act expecting null", effect, act("e", R"(,"expected":null,"act":"toggle")"),
       "= " + act("e", R"(,"act":"toggle")")},
      {"an act named press", effect, act("e", R"(,"act":"press")"),
       "unknown variant `press`, expected one of `invoke`, `toggle`, `select`, `expand`, "
       "`collapse`"},
      {"an element of 128", effect, act(std::string(128, 'e'), R"(,"act":"select")"),
       "= " + act(std::string(128, 'e'), R"(,"act":"select")")},
      {"an element of 129", effect, act(std::string(129, 'e'), R"(,"act":"select")"),
       "machine.element_id.too_long"},
      {"an element after a space", effect, act(" e", R"(,"act":"select")"),
       "= " + act(" e", R"(,"act":"select")")},
      {"an element with a tab", effect, act(R"(a\tb)", R"(,"act":"select")"),
       "machine.element_id.not_canonical"},
      {"an empty element", effect, act("", R"(,"act":"select")"), "machine.element_id.empty"},
      {"an act of two values", effect, R"(["automationElementAct",)" + w() + R"(,"e"])",
       "invalid length 3, expected struct ActEffect with 4 elements"},
      {"an act of one value", effect, R"(["automationElementAct",)" + w() + "]",
       "invalid length 1, expected struct ActEffect with 4 elements"},
      {"an act writing a text", effect, act("e", R"(,"act":"invoke","text":{"text":"x"})"),
       "unknown field `text`, expected one of `target`, `elementRuntimeId`, `expected`, `act`"},
      {"an act of four values", effect,
       R"(["automationElementAct",)" + w() + R"(,"e",null,"expand"])",
       "= " + act("e", R"(,"act":"expand")")},
      {"an act seen in six values", evidence_read,
       R"(["automationElementActed",)" + ids_array + "," + w() + R"(,"e"])",
       "invalid length 7, expected struct ActEvidence with 9 elements"},
      {"an act seen in eight values", evidence_read,
       R"(["automationElementActed",)" + ids_array + "," + w() + R"(,"e",null,"expand"])",
       "invalid length 8, expected struct ActEvidence with 9 elements"},
      {"a fingerprint of 31", effect,
       expecting(R"("fingerprint":)" + fingerprint().substr(0, fingerprint().rfind(',')) +
                 R"(],"grantRevision":1,"expiresAt":"2025-03-01T09:40:00Z")"),
       "invalid length 31, expected an array of length 32"},
      {"a fingerprint holding 256", effect,
       expecting(R"("fingerprint":)" + fingerprint_256 +
                 R"(,"grantRevision":1,"expiresAt":"2025-03-01T09:40:00Z")"),
       "invalid value: integer `256`, expected u8"},
      {"a fingerprint as hexadecimal text", effect,
       expecting(R"("fingerprint":"ff","grantRevision":1,"expiresAt":"2025-03-01T09:40:00Z")"),
       R"(invalid type: string "ff", expected an array of length 32)"},
      {"an expectation without grant revision", effect,
       expecting(fp + R"(,"expiresAt":"2025-03-01T09:40:00Z")"), "missing field `grantRevision`"},
      {"a grant revision beyond u32", effect,
       expecting(fp + R"(,"grantRevision":4294967296,"expiresAt":"2025-03-01T09:40:00Z")"),
       "invalid value: integer `4294967296`, expected u32"},
      {"an expectation of three values", effect,
       act("e", R"(,"expected":[)" + fingerprint() + R"(,null,1],"act":"invoke")"),
       "invalid length 3, expected struct ElementExpectation with 4 elements"},
      {"a sleep", effect, tagged("automationSessionControl", R"("action":"sleep")"),
       "= " + tagged("automationSessionControl", R"("action":"sleep")")},
      {"a lock as an object", effect,
       tagged("automationSessionControl", R"("action":{"lock":null})"),
       "= " + tagged("automationSessionControl", R"("action":"lock")")},
      {"a restart", effect, tagged("automationSessionControl", R"("action":"restart")"),
       "unknown variant `restart`, expected `lock` or `sleep`"},
      {"a session control with an acceptance", effect,
       tagged("automationSessionControl", R"("action":"lock","acceptedByOs":true)"),
       "unknown field `acceptedByOs`, expected `action`"},
      {"a session controlled", evidence_read,
       evidence("automationSessionControlled", R"("action":"lock","acceptedByOs":false)"),
       "= " + evidence("automationSessionControlled", R"("action":"lock","acceptedByOs":false)")},
  });
}

// Checks the writer alone, starting from values built in C++ and not from parsed text. A reader
// and a writer that share a wrong name would pass a round trip but fail here.
TEST(MachineJsonTest, CaptureTargetForms) {
  // The payload key is left out for the primary screen and not written as null, though reading
  // accepts both.
  EXPECT_EQ(json::to_json(ScreenCaptureTarget{PrimaryScreen{}}), R"({"kind":"primaryScreen"})");
  // A plain enumerator is written as a bare JSON string in the spelling the readers list in their
  // messages.
  EXPECT_EQ(json::to_json(SettingKind::DoNotDisturb), R"("doNotDisturb")");
  EXPECT_EQ(json::to_json(CaptureSource::Screen), R"("screen")");
}

// Adds what the other effect tests leave open: kinds offered to the wrong record, paths with
// unusual dots and slashes, limits measured with four-byte characters, and keys that are not
// strings in a value built in memory.
TEST(MachineJsonTest, EffectKindsPathsTextsAndWindowsOnEveryPath) {
  const auto effect = &json_test::read<Effect>;
  const auto evidence_read = &json_test::read<Evidence>;
  // No escaping is added, so the backslash row passes \\a in a raw literal, which the JSON reader
  // turns into one backslash and a letter. That path does not start with a slash and is refused as
  // not absolute.
  const auto open_file = [](std::string_view path) {
    return tagged("automationFileOpen", R"("path":")" + std::string(path) + "\"");
  };
  // Takes the text as a std::string because the long rows build it at run time, up to 8193
  // characters.
  const auto insert = [](const std::string& text) {
    return tagged("automationTextInsert", R"("text":")" + text + R"(","target":)" + w());
  };
  // The other members of the window are valid and the inserted text is empty, so the runtime id
  // decides. The id is put between quotes here and must not bring its own.
  const auto runtime = [](const std::string& id) {
    return tagged("automationTextInsert",
                  R"("text":"","target":{"application":"A","processId":1,"windowId":0,)"
                  R"("runtimeId":")" +
                      id + "\"}");
  };
  // `rest` starts with its own comma, so a row can give the act as a string or as a one-key
  // object.
  const auto act = [](std::string_view element, std::string_view rest) {
    return tagged("automationElementAct", R"("target":)" + w() + R"(,"elementRuntimeId":")" +
                                              std::string(element) + "\"" + std::string(rest));
  };
  // The expected text for several inputs: the level before the kind, the array form, and below, a
  // key given as bytes or as a position.
  const std::string volume_40 = tagged("automationVolumeSet", R"("level":40)");
  const std::string wifi = tagged("automationSettingSet", R"("setting":{"kind":"wiFi","on":true})");
  // The kinds in the order the message must list them. An effect has no openFile or organizeFile
  // among them; those two appear in the list for plans.
  const std::string effect_kinds =
      "expected one of `automationAppOpen`, `automationVolumeSet`, `automationWindowFocus`, "
      "`automationMedia`, `automationTextInsert`, `automationElementAct`, `automationFileOpen`, "
      "`automationFileOrganize`, `automationScreenCapture`, `automationSettingSet`, "
      "`automationSessionControl`, `automationAppQuit`";
  // The evidence has its own names, mostly in the past tense, so a kind such as
  // "automationAppQuit" is unknown here although the quit effect uses it. The list must be kept in
  // declaration order, as the message prints it.
  const std::string evidence_kinds =
      "expected one of `automationAppOpened`, `automationVolumeChanged`, "
      "`automationWindowFocused`, `automationMediaKeyDelivered`, `automationTextInserted`, "
      "`automationElementActed`, `automationFileOpened`, `automationFileOrganized`, "
      "`screenCaptureCaptured`, `automationSettingChanged`, `automationSessionControlled`, "
      "`automationAppClosed`";
  // A segment "..hidden" is accepted because the rule refuses a segment that is exactly two dots.
  // A text of 8192 four-byte characters is 32768 bytes long and is accepted, whereas a runtime id
  // of 43 three-byte characters makes 129 bytes and is refused: one limit counts characters, the
  // other bytes. The text of 8193 that starts with a carriage return is "too_long", so its length
  // is checked before its characters.
  json_test::expect_refusals({
      {"the volume after its level", effect, R"({"level":40,"kind":"automationVolumeSet"})",
       "= " + volume_40},
      {"the volume as an array", effect, R"(["automationVolumeSet",40])", "= " + volume_40},
      {"a volume beside an application", effect,
       tagged("automationVolumeSet", R"("level":40,"application":"A")"),
       "unknown field `application`, expected `level`"},
      {"a volume kind alone", effect, R"("automationVolumeSet")",
       R"(invalid type: string "automationVolumeSet", expected internally tagged enum Effect)"},
      {"a focus as two texts", effect, R"(["automationWindowFocus","Safari"])",
       "= " + tagged("automationWindowFocus", R"("application":"Safari")")},
      {"a quit read as evidence", evidence_read,
       tagged("automationAppQuit", R"("application":"A")"),
       "unknown variant `automationAppQuit`, " + evidence_kinds},
      {"a closing read as an effect", effect, tagged("automationAppClosed", R"("application":"A")"),
       "unknown variant `automationAppClosed`, " + effect_kinds},
      {"a capture evidence with the automation prefix", evidence_read,
       R"({"kind":"automationScreenCaptureCaptured"})",
       "unknown variant `automationScreenCaptureCaptured`, " + evidence_kinds},
      {"Wi-Fi on", effect, wifi, "= " + wifi},
      {"a file under a hidden parent-like name", effect, open_file("/Users/me/..hidden"),
       "= " + open_file("/Users/me/..hidden")},
      {"a file under doubled slashes", effect, open_file("/a//b/"), "= " + open_file("/a//b/")},
      {"a file ending in a parent", effect, open_file("/Users/me/.."), "file.path.not_canonical"},
      {"a file behind a backslash", effect, open_file(R"(\\a)"), "file.path.not_absolute"},
      {"a relative file of 1025", effect, open_file(std::string(1025, 'f')), "file.path.too_long"},
      {"a text of 8192 four-byte letters", effect, insert(testkit::repeat("😀", 8192)),
       "= " + insert(testkit::repeat("😀", 8192))},
      {"a text of 8193 with a carriage return", effect, insert(R"(\r)" + std::string(8192, 't')),
       "machine.insert_text.too_long"},
      {"a runtime of 43 three-byte letters", effect, runtime(testkit::repeat("語", 43)),
       "invalid source"},
      {"a runtime between spaces", effect, runtime(" r "), "= " + runtime(" r ")},
      {"an element of one space", effect, act(" ", R"(,"act":"invoke")"),
       "= " + act(" ", R"(,"act":"invoke")")},
      {"an act as a one-key object", effect, act("e", R"(,"act":{"invoke":null})"),
       "= " + act("e", R"(,"act":"invoke")")},
      {"an act named press", effect, act("e", R"(,"act":"press")"),
       "unknown variant `press`, expected one of `invoke`, `toggle`, `select`, `expand`, "
       "`collapse`"},
  });
  // The record beside the kind is read from a buffered copy once the text
  // reader is done, so its faults carry no position.
  json_test::expect_text_error<Effect>(open_file("/Users/me/.."), "", "file.path.not_canonical");
  // This fault lies in the kind itself and not in the record beside it, so the quoted kind is
  // handed to the check as the piece of text concerned. The call above, for a fault in the record,
  // names no such piece.
  json_test::expect_text_error<Effect>(R"({"kind":"automationAppClosed"})",
                                       R"("automationAppClosed")",
                                       "unknown variant `automationAppClosed`, " + effect_kinds);
  // A value built in memory may name a member by its bytes or its place.
  using json::BufferedValue;
  // Builds an effect in memory with a chosen key for the level. JSON text can't express such keys,
  // since a key there is a string, so this form is tested on a buffered value directly.
  const auto volume = [](BufferedValue key) {
    // A vector of pairs keeps the members in the order they are added and lets a key be any
    // buffered value, here bytes or a number.
    std::vector<std::pair<BufferedValue, BufferedValue>> members;
    members.emplace_back(BufferedValue::string_value("kind"),
                         BufferedValue::string_value("automationVolumeSet"));
    // The key is taken by value and used once, so it can be moved into the vector.
    members.emplace_back(std::move(key), BufferedValue::unsigned_value(40));
    // Hands the members over as one mapping and reads the effect from it, with no text reader
    // involved.
    const auto read = json::from_buffered<Effect>(BufferedValue::mapping(std::move(members)));
    // Gives the answer in the same form as the table tests, "= " and the JSON or the bare message,
    // so it can be compared with volume_40.
    return read ? "= " + json::to_json(*read) : read.error().message();
  };
  // Bytes that spell the name exactly count as the key.
  EXPECT_EQ(volume(json_test::bytes("level")), "= " + volume_40);
  // The kind is taken out before the fields are numbered, so index 0 is "level", the one field of
  // this record.
  EXPECT_EQ(volume(BufferedValue::unsigned_value(0)), "= " + volume_40);
  // With a single field the highest index is 0, so 1 is refused, and the message gives the range.
  EXPECT_EQ(volume(BufferedValue::unsigned_value(1)),
            "invalid value: integer `1`, expected field index 0 <= i < 1");
  // The comparison of bytes is exact in case. The unknown key is shown as text in the message.
  EXPECT_EQ(volume(json_test::bytes("Level")), "unknown field `Level`, expected `level`");
}

// An observed entity as the store reads it back: through the domain envelope,
// so every path meets a strict value whose keys come in byte order. The
// entity is open: keys it does not define, the camelCase forms of its own
// keys included, are skipped.
TEST(MachineJsonTest, ObservedEntitiesReadThroughTheEnvelope) {
  // The qualified name matters: contracts::ObservedEntity is the type read through the envelope,
  // while the plain ObservedEntity used in the round trips is the one in this namespace. Their
  // refusals differ, for an array or a numeric kind is turned away here with the envelope's own
  // message.
  const auto read = &json_test::read<contracts::ObservedEntity>;
  const auto screen = [](const std::string& members) {
    return tagged("automationScreen", members);
  };
  // The setting is raw JSON, so the rows can give it as a name, a one-key object or a number. The
  // readback flag after it is valid.
  const auto setting = [](const std::string& value) {
    return tagged("automationSetting", R"("setting":)" + value + R"(,"verified_by_readback":true)");
  };
  // The expected text for the plain entity and also for the one with an extra "note". Unknown keys
  // are skipped in reading and so are not written back.
  const std::string app = tagged("automationApp", R"("accepted_by_os":true)");
  // The order is that of the writer: width, height, source. An input with the source first must
  // come back like this.
  const std::string screen_read = screen(R"("width_px":1920,"height_px":1080,"source":"window")");
  const std::string dark = setting(R"("darkMode")");
  // The shared end of several messages. The rows add the front part, which names the offending
  // type and value.
  const std::string bool_expected = ", expected a boolean";
  const std::string u32_expected = ", expected u32";
  // Two rows have more than one fault. With a width of 1.5 and a height of -1, the height is
  // reported although it stands later in the text, because "height_px" sorts before "width_px".
  // With width and source both missing, the width is named, as it is declared first. A camelCase
  // key is skipped as unknown, so the entity then fails with "missing field `accepted_by_os`".
  json_test::expect_refusals({
      {"application", read, app, "= " + app},
      {"unknown key skipped", read, tagged("automationApp", R"("note":"x","accepted_by_os":true)"),
       "= " + app},
      {"no field", read, R"({"kind":"automationApp"})", "missing field `accepted_by_os`"},
      {"camelCase key skipped", read, tagged("automationApp", R"("acceptedByOs":true)"),
       "missing field `accepted_by_os`"},
      {"integer boolean", read, tagged("automationApp", R"("accepted_by_os":1)"),
       "invalid type: integer `1`" + bool_expected},
      {"text boolean", read, tagged("automationApp", R"("accepted_by_os":"true")"),
       "invalid type: string \"true\"" + bool_expected},
      {"null boolean", read, tagged("automationApp", R"("accepted_by_os":null)"),
       "invalid type: null" + bool_expected},
      {"screen in any key order", read,
       screen(R"("source":"window","width_px":1920,"height_px":1080)"), "= " + screen_read},
      {"width above u32", read, screen(R"("width_px":4294967296,"height_px":1,"source":"window")"),
       "invalid value: integer `4294967296`" + u32_expected},
      {"negative width", read, screen(R"("width_px":-1,"height_px":1,"source":"window")"),
       "invalid value: integer `-1`" + u32_expected},
      {"fractional width", read, screen(R"("width_px":1920.0,"height_px":1,"source":"window")"),
       "invalid type: floating point `1920.0`" + u32_expected},
      {"no source", read, screen(R"("width_px":1,"height_px":1)"), "missing field `source`"},
      {"no width, no source", read, screen(R"("height_px":1)"), "missing field `width_px`"},
      {"first bad key in byte order", read,
       screen(R"("width_px":1.5,"height_px":-1,"source":"window")"),
       "invalid value: integer `-1`" + u32_expected},
      {"setting text case", read, setting(R"("wifi")"),
       "unknown variant `wifi`, expected one of `brightness`, `mute`, `keyboardLayout`, "
       "`darkMode`, `wiFi`, `bluetooth`, `doNotDisturb`"},
      {"setting key with null", read, setting(R"({"darkMode":null})"), "= " + dark},
      {"setting key with empty map", read, setting(R"({"darkMode":{}})"), "= " + dark},
      {"setting empty map", read, setting("{}"),
       "invalid value: map, expected map with a single key"},
      {"setting two keys", read, setting(R"({"mute":null,"wiFi":null})"),
       "invalid value: map, expected map with a single key"},
      {"setting number", read, setting("3"), "invalid type: integer `3`, expected string or map"},
      {"session not accepted", read,
       tagged("automationSession", R"("action":"lock","accepted_by_os":false)"),
       "= " + tagged("automationSession", R"("action":"lock","accepted_by_os":false)")},
      {"array", read, R"(["automationApp",true])", "domain envelope requires a string kind"},
      {"numeric kind", read, R"({"kind":7})", "domain envelope requires a string kind"},
      {"kind in another case", read, R"({"kind":"AutomationApp","accepted_by_os":true})",
       "unknown domain envelope kind: AutomationApp"},
  });
}

// The text-insertion and application-opening plans as the store reads them
// back: either form, the optional selection, and the checks of their fields.
TEST(MachineJsonTest, InsertTextAndOpenApplicationPlanForms) {
  // All rows go through the Plan reader, which first picks the record by its kind. The small
  // builders that follow keep the plan's shared members valid, so a row can vary one thing.
  const auto read = &json_test::read<Plan>;
  const auto insert = [](const std::string& rest) {
    return plan("automationTextInsert", "automation.text.insert", rest);
  };
  // The value is put between quotes without escaping, so tab, line feed and carriage return are
  // passed as JSON escapes.
  const auto text = [&](const std::string& value) {
    return insert(R"("text":")" + value + R"(","target":)" + w());
  };
  // Takes a whole window object, so a row can damage or leave out one of its members while the
  // inserted text stays valid.
  const auto target = [&](const std::string& window) {
    return insert(R"("text":"x","target":)" + window);
  };
  // Takes raw JSON, so the selection can be null, an object, or an object with a short digest.
  const auto selection = [&](const std::string& value) {
    return insert(R"("text":"x","target":)" + w() + R"(,"selection":)" + value);
  };
  const auto open = [](const std::string& application) {
    return plan("automationAppOpen", "automation.app.open",
                R"("application":")" + application + "\"");
  };
  // The plan without a selection. It is the expected answer both for a null selection and for the
  // array form with null in that place, so an absent selection must not appear in the writing.
  const std::string bare = text("x");
  // Operation, plan and intent identity in this order, as quoted values for the array form. They
  // equal the identities plan() writes, since the accepted array row compares with its output.
  const std::string ids =
      R"("aaaaaaaa-0000-4000-8000-000000000002","aaaaaaaa-0000-4000-8000-000000000004","11111111-2222-4333-8444-555555555555")";
  std::string fingerprint_31 = fingerprint();
  // Takes out the first number together with its comma, so 31 valid bytes are left and the count
  // is the one fault.
  fingerprint_31.replace(fingerprint_31.find("255,"), 4, "");
  // The longest accepted text. One more letter gives 8193 characters and is refused.
  const std::string letters_8192(8192, 'q');
  // The longest accepted application name, with 129 as the first refused length.
  const std::string name_128(128, 'n');
  constexpr std::string_view kNotCanonical = "machine.application.not_canonical";
  // The array form has ten values after the kind. The short one ends after the target with six;
  // the selection is defaulted as the seventh, and the missing risk gives "invalid length 7". The
  // row with a nil operation has no other members, yet the nil identity is what is reported,
  // because a bad value stops the reading before missing keys are looked for. The kind list for
  // plans also holds `openFile` and `organizeFile`, each right after the kind it is read as.
  json_test::expect_refusals({
      {"array form", read,
       R"(["automationTextInsert",)" + ids + R"(,"automation.text.insert","x",)" + w() +
           R"(,null,"localReversible","required","2025-03-01T09:30:00Z"])",
       "= " + bare},
      {"array form ending after the target", read,
       R"(["automationTextInsert",)" + ids + R"(,"automation.text.insert","x",)" + w() + "]",
       "invalid length 7, expected struct InsertTextPlan with 10 elements"},
      {"null selection", read, selection("null"), "= " + bare},
      {"field only", read, selection(R"({"fieldId":"f"})"),
       "= " + selection(R"({"fieldId":"f","digest":null})")},
      {"empty field", read, selection(R"({"fieldId":""})"), "machine.insert_text.not_canonical"},
      {"digest of 31", read, selection(R"({"fieldId":"f","digest":)" + fingerprint_31 + "}"),
       "invalid length 31, expected an array of length 32"},
      {"empty text", read, text(""), "= " + text("")},
      {"text of 8192", read, text(letters_8192), "= " + text(letters_8192)},
      {"text of 8193", read, text(letters_8192 + "q"), "machine.insert_text.too_long"},
      {"tab and line feed", read, text(R"(a\tb\nc)"), "= " + text(R"(a\tb\nc)")},
      {"carriage return", read, text(R"(a\rb)"), "machine.insert_text.not_canonical"},
      {"process 0", read,
       target(R"({"application":"Telegram","processId":0,"windowId":7,"runtimeId":"42.7"})"),
       "invalid source"},
      {"negative process", read,
       target(R"({"application":"Telegram","processId":-1,"windowId":7,"runtimeId":"42.7"})"),
       "invalid value: integer `-1`, expected u32"},
      {"no window", read, target(R"({"application":"Telegram","processId":1,"runtimeId":"42.7"})"),
       "missing field `windowId`"},
      {"runtime of 129", read,
       target(R"({"application":"Telegram","processId":1,"windowId":7,"runtimeId":")" +
              std::string(129, 'r') + "\"}"),
       "invalid source"},
      {"application with a leading blank", read, open(" Telegram"), std::string(kNotCanonical)},
      {"application of blanks", read, open("   "), "machine.application.empty"},
      {"empty application", read, open(""), "machine.application.empty"},
      {"application of 128", read, open(name_128), "= " + open(name_128)},
      {"application of 129", read, open(name_128 + "n"), "machine.application.too_long"},
      {"application with a slash", read, open("a/b"), std::string(kNotCanonical)},
      {"application with an exclamation mark", read, open("Hi!"), std::string(kNotCanonical)},
      {"application with hyphen, stop, blank and parentheses", read, open("Foo-Bar 2.0 (beta)"),
       "= " + open("Foo-Bar 2.0 (beta)")},
      {"open with a text", read, plan("automationAppOpen", "automation.app.open", R"("text":"x")"),
       "unknown field `text`, expected one of `operationId`, `planId`, `intentId`, "
       "`capability`, `application`, `risk`, `confirmation`, `plannedAt`"},
      {"nil operation", read,
       R"({"kind":"automationAppOpen","operationId":"00000000-0000-0000-0000-000000000000"})",
       "nil identity"},
      {"tag in lower case", read, R"({"kind":"automationtextinsert"})",
       "unknown variant `automationtextinsert`, expected one of `automationAppOpen`, "
       "`automationVolumeSet`, `automationWindowFocus`, `automationMedia`, "
       "`automationTextInsert`, `automationElementAct`, `automationFileOpen`, `openFile`, "
       "`automationFileOrganize`, `organizeFile`, `automationScreenCapture`, "
       "`automationSettingSet`, `automationSessionControl`, `automationAppQuit`"},
  });
  // A number as the kind is refused when the plan is read from text or from a value. The path list
  // leaves out the buffered reader.
  json_test::expect_refusals({{"numeric tag", read, R"({"kind":4})",
                               "invalid type: integer `4`, expected variant identifier"}},
                             {Path::Text, Path::Value});
  // The plan has a nil "planId" and lacks its application. The expected answer names the missing
  // key.
  const std::string no_application =
      R"({"kind":"automationAppOpen","operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"00000000-0000-0000-0000-000000000000","intentId":"11111111-2222-4333-8444-555555555555","capability":"automation.app.open","risk":"localReversible","confirmation":"required","plannedAt":"2025-03-01T09:30:00Z"})";
  // Read on the value path alone, so it stands outside the tables.
  EXPECT_EQ(json_test::read<Plan>(Path::Value, no_application), "missing field `application`");
}

// The text, volume, screen and quit projections are closed records read
// beside "kind", in the object or the array form.
TEST(MachineJsonTest, ProjectionRecordForms) {
  // Projections are read on their own here, and the rows go from the array form to wrong types,
  // unknown keys and missing keys.
  const auto read = &json_test::read<Projection>;
  const std::string text_true = tagged("automationText", R"("verifiedByReadback":true)");
  // The acceptance flag comes before the level, as the writer orders them. The level is raw JSON,
  // so -1 and 256 can be passed.
  const auto volume = [](std::string_view level) {
    return tagged("automationVolume", R"("acceptedByOs":true,"level":)" + std::string(level));
  };
  const std::string screen =
      tagged("automationScreen", R"("widthPx":1,"heightPx":2,"source":"screen")");
  const std::string quit = tagged("automationAppQuit", R"("verifiedByReadback":false)");
  // The array form leaves out the kind in its counts, so ["automationText"] has length 0. A volume
  // is held to 100 here as well: 101 fits a u8 and fails with the volume code, 256 fails as a u8.
  // The source of a screen is "window" or "screen", and "primaryScreen", a name that belongs to
  // the capture target, is refused.
  json_test::expect_refusals({
      {"text as an array", read, R"(["automationText",true])", "= " + text_true},
      {"text as an empty array", read, R"(["automationText"])",
       "invalid length 0, expected struct TextProjection with 1 element"},
      {"text as an array of two", read, R"(["automationText",true,false])",
       "invalid length 2, expected 1 element in sequence"},
      {"text readback as text", read, tagged("automationText", R"("verifiedByReadback":"true")"),
       "invalid type: string \"true\", expected a boolean"},
      {"text readback as a number", read, tagged("automationText", R"("verifiedByReadback":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {"text with a further key", read,
       tagged("automationText", R"("verifiedByReadback":true,"x":1)"),
       "unknown field `x`, expected `verifiedByReadback`"},
      {"text without fields", read, R"({"kind":"automationText"})",
       "missing field `verifiedByReadback`"},
      {"volume 100", read, volume("100"), "= " + volume("100")},
      {"volume 101", read, volume("101"), "machine.volume.out_of_range"},
      {"volume 256", read, volume("256"), "invalid value: integer `256`, expected u8"},
      {"negative volume", read, volume("-1"), "invalid value: integer `-1`, expected u8"},
      {"volume as an array", read, R"(["automationVolume",true,100])", "= " + volume("100")},
      {"screen", read, screen, "= " + screen},
      {"screen of the primary screen", read,
       tagged("automationScreen", R"("widthPx":1,"heightPx":2,"source":"primaryScreen")"),
       "unknown variant `primaryScreen`, expected `window` or `screen`"},
      {"screen with a further key", read,
       tagged("automationScreen", R"("widthPx":1,"heightPx":2,"source":"screen","kind2":0)"),
       "unknown field `kind2`, expected one of `widthPx`, `heightPx`, `source`"},
      {"quit", read, quit, "= " + quit},
      {"quit as an array of none", read, R"(["automationAppQuit"])",
       "invalid length 0, expected struct ApplicationQuitProjection with 1 element"},
  });
  // Both values are the same, and the second key is still refused. The rows name the text and
  // buffered readers.
  json_test::expect_refusals(
      {{"text with readback twice", read,
        R"({"kind":"automationText","verifiedByReadback":true,"verifiedByReadback":true})",
        "duplicate field `verifiedByReadback`"}},
      {Path::Text, Path::Buffered});
}

// The capture plan's root may be left out or null; capture paths are any text;
// the setting plan takes any capability; the head identities refuse the nil
// UUID.
TEST(MachineJsonTest, CaptureAndSettingRecordForms) {
  // Most rows read a plan; the effect rows give their own reader, because an artifact path appears
  // in both records and is checked the same way.
  const auto read = &json_test::read<Plan>;
  // The target is the primary screen in its written form, and `rest` must supply the artifact path
  // and, if wanted, the root.
  const auto capture = [](const std::string& rest) {
    return plan("automationScreenCapture", "automation.screen.capture",
                R"("target":{"kind":"primaryScreen"},)" + rest);
  };
  // A plan without a root is written with `"artifactRoot":null`. This differs from the insertion's
  // selection, whose key disappears when absent, so the input without the key and the input with
  // null both come back as this text.
  const std::string rootless = capture(R"("artifactPath":"/c/1.png","artifactRoot":null)");
  const std::string ids =
      R"("aaaaaaaa-0000-4000-8000-000000000002","aaaaaaaa-0000-4000-8000-000000000004","11111111-2222-4333-8444-555555555555")";
  // The capability is valid but belongs to another area. The plan must still read and come back
  // unchanged, so the reader does not match the capability against the kind.
  const std::string setting =
      plan("automationSettingSet", "day.task.create", R"("setting":{"kind":"wiFi","on":true})");
  // The short array has six values: three identities, the capability, the target and the path. The
  // root is defaulted as the seventh, so the missing risk gives "invalid length 7". Artifact paths
  // may be relative or empty, but a number is refused with "expected path string". When several
  // keys are missing, the first in declaration order is named: here the capability and not the
  // setting or the risk.
  json_test::expect_refusals({
      {"no root", read, capture(R"("artifactPath":"/c/1.png")"), "= " + rootless},
      {"null root", read, rootless, "= " + rootless},
      {"array ending before the root", read,
       R"(["automationScreenCapture",)" + ids +
           R"(,"automation.screen.capture",{"kind":"primaryScreen"},"/c/1.png"])",
       "invalid length 7, expected struct ScreenCapturePlan with 10 elements"},
      {"no path", read, capture(R"("artifactRoot":"/c")"), "missing field `artifactPath`"},
      {"path that is no text", read, capture(R"("artifactPath":1)"),
       "invalid type: integer `1`, expected path string"},
      {"setting under another capability", read, setting, "= " + setting},
      {"effect with a relative path", &json_test::read<Effect>,
       tagged("automationScreenCapture",
              R"("target":{"kind":"primaryScreen"},"artifactPath":"../a")"),
       "= " + tagged("automationScreenCapture",
                     R"("target":{"kind":"primaryScreen"},"artifactPath":"../a")")},
      {"effect with an empty path", &json_test::read<Effect>,
       tagged("automationScreenCapture", R"("target":{"kind":"primaryScreen"},"artifactPath":"")"),
       "= " + tagged("automationScreenCapture",
                     R"("target":{"kind":"primaryScreen"},"artifactPath":"")")},
      {"effect with a numeric path", &json_test::read<Effect>,
       tagged("automationScreenCapture", R"("target":{"kind":"primaryScreen"},"artifactPath":7)"),
       "invalid type: integer `7`, expected path string"},
      {"nil intent", read,
       R"({"kind":"automationSettingSet","operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"aaaaaaaa-0000-4000-8000-000000000004","intentId":"00000000-0000-0000-0000-000000000000"})",
       "nil identity"},
      {"upper-case plan", read,
       R"({"kind":"automationSettingSet","operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"AAAAAAAA-0000-4000-8000-000000000004"})",
       "invalid canonical UUID"},
      {"neither capability nor risk", read,
       R"({"kind":"automationSettingSet","operationId":"aaaaaaaa-0000-4000-8000-000000000002","planId":"aaaaaaaa-0000-4000-8000-000000000004","intentId":"11111111-2222-4333-8444-555555555555"})",
       "missing field `capability`"},
  });
  // The second "operationId" has the value 7, which has the wrong type for an identity. The
  // expected answer is the duplicate, so the repeated key is noticed before its value is read.
  json_test::expect_refusals(
      {{"operation twice", read,
        R"({"kind":"automationSettingSet","operationId":"aaaaaaaa-0000-4000-8000-000000000002","operationId":7})",
        "duplicate field `operationId`"}},
      {Path::Text, Path::Buffered});
}

// The application, media, element, setting, window, file, organizing and
// session projections read as records of their own; the capture evidence counts
// pixels as u32 and names its source exactly; the capture target takes its
// kind by place in a buffered array.
TEST(MachineJsonTest, DesktopProjectionAndCaptureRecordForms) {
  // Three readers are used, for projections, capture evidence and capture targets. The rows name
  // the one they need.
  const auto read = &json_test::read<Projection>;
  const auto captured = &json_test::read<Evidence>;
  const auto target = &json_test::read<ScreenCaptureTarget>;
  // The written form that the array ["automationElement","toggle",false] must come back as.
  const std::string element =
      tagged("automationElement", R"("act":"toggle","verifiedByReadback":false)");
  // The setting is a bare kind name here. Adding the setting's own value, as in `"on":true`, is
  // refused as an unknown field.
  const std::string setting =
      tagged("automationSetting", R"("setting":"wiFi","verifiedByReadback":true)");
  // Width and source are raw JSON, the height is fixed at 2. The hash text "zz" is not
  // hexadecimal, and the accepted rows contain it, so the reader takes the hash as plain text.
  const auto capture = [](std::string_view width, std::string_view source) {
    return evidence("screenCaptureCaptured",
                    R"("artifactPath":"/c/1.png","sha256Hex":"zz","widthPx":)" +
                        std::string(width) + R"(,"heightPx":2,"source":)" + std::string(source));
  };
  // Each record with one field reports "1 element" and each with two "2 elements", so the message
  // follows the count. The capture width is accepted at 4294967295 and refused at 4294967296. A
  // session action may be a one-key object and is written back as a string. A window target with a
  // blank runtime id gives "invalid source", so the window rule also holds inside a target that is
  // read alone.
  json_test::expect_refusals({
      {"element as an array", read, R"(["automationElement","toggle",false])", "= " + element},
      {"element as an array of one", read, R"(["automationElement","toggle"])",
       "invalid length 1, expected struct ElementProjection with 2 elements"},
      {"element as an array of three", read, R"(["automationElement","toggle",false,1])",
       "invalid length 3, expected 2 elements in sequence"},
      {"element with a further key", read,
       tagged("automationElement", R"("act":"toggle","verifiedByReadback":false,"x":1)"),
       "unknown field `x`, expected `act` or `verifiedByReadback`"},
      {"element act in capitals", read,
       tagged("automationElement", R"("act":"Invoke","verifiedByReadback":false)"),
       "unknown variant `Invoke`, expected one of `invoke`, `toggle`, `select`, `expand`, "
       "`collapse`"},
      {"setting as an array", read, R"(["automationSetting","wiFi",true])", "= " + setting},
      {"setting as an empty array", read, R"(["automationSetting"])",
       "invalid length 0, expected struct SettingProjection with 2 elements"},
      {"setting in lower case", read,
       tagged("automationSetting", R"("setting":"wifi","verifiedByReadback":true)"),
       "unknown variant `wifi`, expected one of `brightness`, `mute`, `keyboardLayout`, "
       "`darkMode`, `wiFi`, `bluetooth`, `doNotDisturb`"},
      {"setting readback as text", read,
       tagged("automationSetting", R"("setting":"wiFi","verifiedByReadback":"true")"),
       "invalid type: string \"true\", expected a boolean"},
      {"setting with its value", read, tagged("automationSetting", R"("setting":"wiFi","on":true)"),
       "unknown field `on`, expected `setting` or `verifiedByReadback`"},
      {"organized as an array of two", read, R"(["automationFileOrganized",true,true])",
       "invalid length 2, expected 1 element in sequence"},
      {"organized as an empty array", read, R"(["automationFileOrganized"])",
       "invalid length 0, expected struct FileOrganizedProjection with 1 element"},
      {"application as an array of two", read, R"(["automationApp",true,true])",
       "invalid length 2, expected 1 element in sequence"},
      {"application as an empty array", read, R"(["automationApp"])",
       "invalid length 0, expected struct ApplicationProjection with 1 element"},
      {"media delivered as a number", read, tagged("automationMedia", R"("delivered":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {"media as an empty array", read, R"(["automationMedia"])",
       "invalid length 0, expected struct MediaProjection with 1 element"},
      {"media with its action", read,
       tagged("automationMedia", R"("delivered":true,"action":"next")"),
       "unknown field `action`, expected `delivered`"},
      {"file as an array", read, R"(["automationFile",true])",
       "= " + tagged("automationFile", R"("acceptedByOs":true)")},
      {"file as an array of two", read, R"(["automationFile",true,false])",
       "invalid length 2, expected 1 element in sequence"},
      {"file acceptance as text", read, tagged("automationFile", R"("acceptedByOs":"true")"),
       "invalid type: string \"true\", expected a boolean"},
      {"window acceptance as a number", read, tagged("automationWindow", R"("acceptedByOs":1)"),
       "invalid type: integer `1`, expected a boolean"},
      {"window acceptance as null", read, tagged("automationWindow", R"("acceptedByOs":null)"),
       "invalid type: null, expected a boolean"},
      {"window as an empty array", read, R"(["automationWindow"])",
       "invalid length 0, expected struct WindowProjection with 1 element"},
      {"window with a further key", read,
       tagged("automationWindow", R"("acceptedByOs":true,"windowId":7)"),
       "unknown field `windowId`, expected `acceptedByOs`"},
      {"session lock as a map", read,
       tagged("automationSession", R"("action":{"lock":null},"acceptedByOs":true)"),
       "= " + tagged("automationSession", R"("action":"lock","acceptedByOs":true)")},
      {"session restart", read,
       tagged("automationSession", R"("action":"restart","acceptedByOs":true)"),
       "unknown variant `restart`, expected `lock` or `sleep`"},
      {"session as an array of one", read, R"(["automationSession","sleep"])",
       "invalid length 1, expected struct SessionProjection with 2 elements"},
      {"capture of a window", captured, capture("1", R"("window")"),
       "= " + capture("1", R"("window")")},
      {"capture as wide as u32", captured, capture("4294967295", R"("screen")"),
       "= " + capture("4294967295", R"("screen")")},
      {"capture wider than u32", captured, capture("4294967296", R"("screen")"),
       "invalid value: integer `4294967296`, expected u32"},
      {"capture of negative width", captured, capture("-1", R"("screen")"),
       "invalid value: integer `-1`, expected u32"},
      {"capture of the primary screen", captured, capture("1", R"("primaryScreen")"),
       "unknown variant `primaryScreen`, expected `window` or `screen`"},
      {"capture without a source", captured,
       evidence("screenCaptureCaptured",
                R"("artifactPath":"/c/1.png","sha256Hex":"","widthPx":1,"heightPx":2)"),
       "missing field `source`"},
      {"target payload first", target, R"({"payload":null,"kind":"primaryScreen"})",
       R"(= {"kind":"primaryScreen"})"},
      {"window target without payload", target, R"({"kind":"window"})", "missing field `payload`"},
      {"target with a further key", target, R"({"kind":"window","target":1})",
       R"(invalid value: string "target", expected "kind" or "payload")"},
      {"window of blank runtime", target,
       R"({"kind":"window","payload":{"application":"a","processId":1,"windowId":7,"runtimeId":"  "}})",
       "invalid source"},
  });
  // The position 1 stands for the second kind, the primary screen. A target read on its own takes
  // a position from a buffered value, so the row is limited to that path.
  json_test::expect_refusals(
      {{"target by place", target, "[1,null]", R"(= {"kind":"primaryScreen"})"}}, {Path::Buffered});
  // The flag is repeated with the same value, and the key alone is enough for the refusal.
  json_test::expect_refusals({{"media delivered twice", read,
                               R"({"kind":"automationMedia","delivered":true,"delivered":true})",
                               "duplicate field `delivered`"}},
                             {Path::Text, Path::Buffered});
}

// The playback, session, quit, volume and file-moving plans as the store reads
// them back: each field held to its own rule, either form.
TEST(MachineJsonTest, ControlAndOrganizePlanForms) {
  // Control and organizing plans are read here under the same rules as their intents, but the
  // messages list the eight or more keys of a plan.
  const auto read = &json_test::read<Plan>;
  // The level is raw JSON, so a row can pass 50.5 or the string "50". Neither is taken as a number
  // that fits a u8.
  const auto volume = [](std::string_view level) {
    return plan("automationVolumeSet", "automation.volume.set", R"("level":)" + std::string(level));
  };
  // Quotes are added here, so the name is given bare. A quit is held to the same name rule as an
  // opening.
  const auto quit = [](std::string_view name) {
    return plan("automationAppQuit", "automation.app.quit",
                R"("application":")" + std::string(name) + "\"");
  };
  // The two paths get their quotes here, while the expectation is raw JSON and can therefore be
  // null.
  const auto organize = [](std::string_view source, std::string_view destination,
                           std::string_view expected) {
    return plan("automationFileOrganize", "automation.file.organize",
                R"("source":")" + std::string(source) + R"(","destination":")" +
                    std::string(destination) + R"(","expected":)" + std::string(expected));
  };
  // A complete fingerprint for the rows in which a path is the fault, and for the accepted ones.
  const std::string print = R"({"sizeBytes":1,"modifiedMs":2,"contentHash":"h"})";
  const std::string ids =
      R"("aaaaaaaa-0000-4000-8000-000000000002","aaaaaaaa-0000-4000-8000-000000000004","11111111-2222-4333-8444-555555555555")";
  // The three closing values of a plan in array form, with the leading comma and the final
  // bracket. A row adds the kind, the identities, the capability and its own values in front.
  const std::string tail = R"(,"localReversible","required","2025-03-01T09:30:00Z"])";
  // The volume array has eight values: three identities, the capability, 100 and the three closing
  // ones. The organizing array uses the kind "organizeFile" and must come back as an object with
  // "automationFileOrganize". Either path may be the faulty one, and both follow the same rule:
  // blanks are "not_canonical", a missing slash is "not_absolute". An expectation of null is
  // refused, since this one is required and has no default.
  json_test::expect_refusals({
      {"volume 100", read, volume("100"), "= " + volume("100")},
      {"volume 101", read, volume("101"), "machine.volume.out_of_range"},
      {"volume 256", read, volume("256"), "invalid value: integer `256`, expected u8"},
      {"volume -1", read, volume("-1"), "invalid value: integer `-1`, expected u8"},
      {"volume 50.5", read, volume("50.5"), "invalid type: floating point `50.5`, expected u8"},
      {"volume as text", read, volume(R"("50")"), "invalid type: string \"50\", expected u8"},
      {"volume as an array", read,
       R"(["automationVolumeSet",)" + ids + R"(,"automation.volume.set",100)" + tail,
       "= " + volume("100")},
      {"media pause", read,
       plan("automationMedia", "automation.media.control", R"("action":"pause")"),
       "unknown variant `pause`, expected one of `playPause`, `stop`, `next`, `previous`"},
      {"media as an array", read,
       R"(["automationMedia",)" + ids + R"(,"automation.media.control","next")" + tail,
       "= " + plan("automationMedia", "automation.media.control", R"("action":"next")")},
      {"session Lock", read,
       plan("automationSessionControl", "automation.session.control", R"("action":"Lock")"),
       "unknown variant `Lock`, expected `lock` or `sleep`"},
      {"quit a name with a slash", read, quit("a/b"), "machine.application.not_canonical"},
      {"quit a name of 129", read, quit(std::string(129, 'q')), "machine.application.too_long"},
      {"quit a name of blanks", read, quit("   "), "machine.application.empty"},
      {"organize", read, organize("/a", "/b", print), "= " + organize("/a", "/b", print)},
      {"organize as an array", read,
       R"(["organizeFile",)" + ids + R"(,"automation.file.organize","/a","/b",)" + print + tail,
       "= " + organize("/a", "/b", print)},
      {"organize a relative source", read, organize("a", "/b", print), "file.path.not_absolute"},
      {"organize to two dots", read, organize("/a", "/b/../c", print), "file.path.not_canonical"},
      {"organize to blanks", read, organize("/a", "  ", print), "file.path.not_canonical"},
      {"organize to null", read, organize("/a", "/b", "null"),
       "invalid type: null, expected struct FileFingerprint"},
      {"organize without expectation", read,
       plan("automationFileOrganize", "automation.file.organize",
            R"("source":"/a","destination":"/b")"),
       "missing field `expected`"},
      {"quit with a further key", read,
       plan("automationAppQuit", "automation.app.quit", R"("application":"a","force":true)"),
       "unknown field `force`, expected one of `operationId`, `planId`, `intentId`, "
       "`capability`, `application`, `risk`, `confirmation`, `plannedAt`"},
  });
}

// The focus, quit, media, setting and file evidence as the store reads it
// back: flags are booleans only, key events a u32, each record named by its
// own length.
TEST(MachineJsonTest, DesktopEvidenceForms) {
  // The rows read evidence in object and array form. The record names in the length errors are
  // those of the evidence types, for example WindowFocusedEvidence.
  const auto read = &json_test::read<Evidence>;
  // The four values that open an evidence array, equal to the members in kIds. Accepted array rows
  // compare with evidence(), so the two must agree.
  const std::string head =
      R"("aaaaaaaa-0000-4000-8000-000000000001","aaaaaaaa-0000-4000-8000-000000000002","aaaaaaaa-0000-4000-8000-000000000003","2025-03-01T09:30:00.500Z")";
  // Both arguments are raw JSON. The action can be a one-key object, and the count can be a
  // fraction or too large.
  const auto media = [](std::string_view action, std::string_view events) {
    return evidence(
        "automationMediaKeyDelivered",
        R"("action":)" + std::string(action) + R"(,"eventsAccepted":)" + std::string(events));
  };
  // The short arrays have the four leading values and a name, so five of six, and no field here is
  // defaulted. The longer file array has six values where five are declared, and gets the "in
  // sequence" wording. A flag takes neither a string nor null. Zero events are accepted, so the
  // count may show that nothing was taken up.
  json_test::expect_refusals({
      {"focus as an array", read, R"(["automationWindowFocused",)" + head + R"(,"Telegram",true])",
       "= " +
           evidence("automationWindowFocused", R"("application":"Telegram","acceptedByOs":true)")},
      {"focus as a short array", read, R"(["automationWindowFocused",)" + head + R"(,"Telegram"])",
       "invalid length 5, expected struct WindowFocusedEvidence with 6 elements"},
      {"focus accepted as text", read,
       evidence("automationWindowFocused", R"("application":"Telegram","acceptedByOs":"true")"),
       "invalid type: string \"true\", expected a boolean"},
      {"focus of a name with a slash", read,
       evidence("automationWindowFocused", R"("application":"a/b","acceptedByOs":true)"),
       "machine.application.not_canonical"},
      {"quit as a short array", read, R"(["automationAppClosed",)" + head + R"(,"Telegram"])",
       "invalid length 5, expected struct ApplicationQuitEvidence with 6 elements"},
      {"quit readback as null", read,
       evidence("automationAppClosed", R"("application":"Telegram","verifiedByReadback":null)"),
       "invalid type: null, expected a boolean"},
      {"media by a one-key map", read, media(R"({"stop":{}})", "0"),
       "= " + media(R"("stop")", "0")},
      {"media events of u32", read, media(R"("next")", "4294967295"),
       "= " + media(R"("next")", "4294967295")},
      {"media events past u32", read, media(R"("next")", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"media events of 1.5", read, media(R"("next")", "1.5"),
       "invalid type: floating point `1.5`, expected u32"},
      {"media pause", read, media(R"("pause")", "1"),
       "unknown variant `pause`, expected one of `playPause`, `stop`, `next`, `previous`"},
      {"setting brightness of 101", read,
       evidence("automationSettingChanged",
                R"("setting":{"kind":"brightness","level":101},"verifiedByReadback":true)"),
       "machine.percent.out_of_range"},
      {"file opened as an array", read, R"(["automationFileOpened",)" + head + ",false]",
       "= " + evidence("automationFileOpened", R"("acceptedByOs":false)")},
      {"file opened as a long array", read, R"(["automationFileOpened",)" + head + ",false,1]",
       "invalid length 6, expected 5 elements in sequence"},
      {"file organized with a further key", read,
       evidence("automationFileOrganized", R"("verifiedByReadback":true,"acceptedByOs":true)"),
       "unknown field `acceptedByOs`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `verifiedByReadback`"},
  });
}

// The element-act plan and the media intent as the store reads them back: an
// expectation left off an array still needs the act after it; a media action
// may be a one-key map.
TEST(MachineJsonTest, ActPlanAndMediaIntentForms) {
  // The three identities as array elements, in the order operation, plan, intent.
  const std::string ids =
      R"("aaaaaaaa-0000-4000-8000-000000000002","aaaaaaaa-0000-4000-8000-000000000004","11111111-2222-4333-8444-555555555555")";
  // An array left open after six values: three identities, the capability, the target and the
  // element id. The rows close it at once or after a null.
  const std::string act_head =
      R"(["automationElementAct",)" + ids + R"(,"automation.element.act",)" + w() + R"(,"e")";
  // The action is raw JSON, so it can be a string or an object with one key.
  const auto media = [](std::string_view action) {
    return intent("automationMedia", R"("action":)" + std::string(action));
  };
  // Both short arrays give "invalid length 7". With six values the expectation is defaulted and
  // counted as the seventh; with a null it is given as the seventh. In both cases the act in
  // eighth place is what is missing. So a default helps with the value itself but not with a
  // required one after it.
  json_test::expect_refusals({
      {"act plan of six values", &json_test::read<Plan>, act_head + "]",
       "invalid length 7, expected struct ActPlan with 11 elements"},
      {"act plan with a null seventh value", &json_test::read<Plan>, act_head + ",null]",
       "invalid length 7, expected struct ActPlan with 11 elements"},
      {"act plan with an empty element", &json_test::read<Plan>,
       plan("automationElementAct", "automation.element.act",
            R"("target":)" + w() + R"(,"elementRuntimeId":"","act":"invoke")"),
       "machine.element_id.empty"},
      {"media next as a map", &json_test::read<Intent>, media(R"({"next":null})"),
       "= " + media(R"("next")")},
      {"media pause", &json_test::read<Intent>, media(R"("pause")"),
       "unknown variant `pause`, expected one of `playPause`, `stop`, `next`, `previous`"},
  });
}

// The same facts read as a projection record (camelCase keys, closed) and as
// an observed entity (snake_case keys, further keys skipped).
TEST(MachineJsonTest, ProjectionAndEntityKeysDiffer) {
  // The same text is offered to two readers. That shows the difference lies in the records and not
  // in how the text was built.
  const auto projection = &json_test::read<Projection>;
  const auto entity = &json_test::read<ObservedEntity>;
  const auto intent_read = &json_test::read<Intent>;
  // Valid as a projection. Read as an entity, its key "acceptedByOs" is unknown and is skipped, so
  // the failure is the missing "accepted_by_os" and not an unknown field.
  const std::string window = tagged("automationWindow", R"("acceptedByOs":true)");
  const std::string session = tagged("automationSession", R"("action":"lock","acceptedByOs":true)");
  // An entity drops a further key without a word and writes back just its own, while a projection
  // refuses the same key by name. Code that adds a key to stored entities stays readable by this
  // rule, but a key added to a projection does not. Names of sources and actions are exact in case
  // in both.
  json_test::expect_refusals({
      {"a window projection", projection, window, "= " + window},
      {"a window entity with the projection's key", entity, window,
       "missing field `accepted_by_os`"},
      {"a session projection", projection, session, "= " + session},
      {"a session entity with the projection's key", entity, session,
       "missing field `accepted_by_os`"},
      {"a screen entity with the projection's keys", entity,
       tagged("automationScreen", R"("widthPx":1,"heightPx":2,"source":"window")"),
       "missing field `width_px`"},
      {"a text entity with a further key", entity,
       tagged("automationText", R"("extra":1,"verified_by_readback":true)"),
       "= " + tagged("automationText", R"("verified_by_readback":true)")},
      {"a text projection with a further key", projection,
       tagged("automationText", R"("extra":1,"verifiedByReadback":true)"),
       "unknown field `extra`, expected `verifiedByReadback`"},
      {"a media entity with a further key", entity,
       tagged("automationMedia", R"("delivered":true,"extra":1)"),
       "= " + tagged("automationMedia", R"("delivered":true)")},
      {"a media projection with a further key", projection,
       tagged("automationMedia", R"("delivered":true,"extra":1)"),
       "unknown field `extra`, expected `delivered`"},
      {"a screen source in capitals", projection,
       tagged("automationScreen", R"("widthPx":1,"heightPx":2,"source":"Screen")"),
       "unknown variant `Screen`, expected `window` or `screen`"},
      {"a session action in capitals", projection,
       tagged("automationSession", R"("action":"Lock","acceptedByOs":true)"),
       "unknown variant `Lock`, expected `lock` or `sleep`"},
      {"a file opening with a mode", intent_read,
       intent("automationFileOpen", R"("path":"/a","mode":"r")"),
       "unknown field `mode`, expected `intentId` or `path`"},
  });
}

// Inserted texts, setting kinds and session actions as the store reads them:
// control characters other than tab and line feed are refused, a setting
// projection names the kind while a plan carries the whole setting, and a
// buffered action accepts an empty object as its unit.
TEST(MachineJsonTest, TextsSettingsAndSessionsAsStored) {
  // Three readers are needed because the same setting and text appear in different forms in the
  // intent, the plan and the projection.
  const auto intent_read = &json_test::read<Intent>;
  const auto plan_read = &json_test::read<Plan>;
  const auto projection = &json_test::read<Projection>;
  const auto text = [](std::string_view value) {
    return intent("automationTextInsert",
                  R"("text":")" + std::string(value) + R"(","target":)" + w());
  };
  // Gives the expected answer for a text that must come back unchanged, so it carries the "= "
  // that marks an accepted value.
  const auto written = [](std::string_view value) {
    return "= " + intent("automationTextInsert",
                         R"("text":")" + std::string(value) + R"(","target":)" + w());
  };
  // The projection holds the name of the setting's kind. It serves as input and as expected text.
  const std::string dark =
      tagged("automationSetting", R"("setting":"darkMode","verifiedByReadback":true)");
  // The action is raw JSON, which lets the rows try an object with one key and different contents.
  const auto session = [](std::string_view action) {
    return tagged("automationSessionControl", R"("action":)" + std::string(action));
  };
  // Control characters are refused beyond the ASCII range as well: U+007F and U+0085 fail, while
  // the no-break space U+00A0 just above that block is accepted. A text of blanks is accepted,
  // unlike a blank application name. Swapping the two setting forms fails either way: the
  // projection refuses the object, which has two keys, and the plan refuses the bare name.
  // {"sleep":1} is refused, since the value beside the action's name must be empty.
  json_test::expect_refusals({
      {"a text with a carriage return", intent_read, text(R"(a\rb)"),
       "machine.insert_text.not_canonical"},
      {"a text with a delete", intent_read, text(R"(a\u007fb)"),
       "machine.insert_text.not_canonical"},
      {"a text with a next line", intent_read, text(R"(a\u0085b)"),
       "machine.insert_text.not_canonical"},
      {"a text with a no-break space", intent_read, text("a\u00a0b"), written("a\u00a0b")},
      {"a text of spaces", intent_read, text("   "), written("   ")},
      {"a setting projection by kind", projection, dark, "= " + dark},
      {"a setting projection holding a setting", projection,
       tagged("automationSetting",
              R"("setting":{"kind":"darkMode","on":true},"verifiedByReadback":true)"),
       "invalid value: map, expected map with a single key"},
      {"a setting plan holding only a kind", plan_read,
       plan("automationSettingSet", "automation.setting.set", R"("setting":"darkMode")"),
       R"(invalid type: string "darkMode", expected internally tagged enum Setting)"},
      {"a session action of one key holding 1", &json_test::read<Effect>, session(R"({"sleep":1})"),
       "invalid type: integer `1`, expected unit"},
      {"an application not accepted", projection,
       tagged("automationApp", R"("acceptedByOs":false)"),
       "= " + tagged("automationApp", R"("acceptedByOs":false)")},
  });
  // The payload beside an inner tag is read from its buffered copy on every
  // path, so an empty object stands for the unit there.
  json_test::expect_refusals(
      {{"a session action of one key holding nothing", &json_test::read<Effect>,
        session(R"({"sleep":{}})"), "= " + session(R"("sleep")")}});
}

// Every keyed automation record refuses a key outside its list beside its
// tag, and names its keys in declaration order; opening and quitting an
// application take the same keys.
TEST(MachineJsonTest, RecordKeyLists) {
  // A row gives the record's name, its reader, its keys in declaration order and the kind that
  // selects it. The last row has no kind, because a file fingerprint is not tagged and is read
  // directly. The order of keys counts, as the unknown-field messages elsewhere print the same
  // lists. Adding, renaming or moving a field in a record means changing its row here, and in the
  // case of a plan the field stands between the capability and the risk.
  json_test::expect_key_lists({
      {"OpenApplicationIntent",
       &json_test::read<Intent>,
       {"intentId", "application"},
       "automationAppOpen"},
      {"QuitApplicationIntent",
       &json_test::read<Intent>,
       {"intentId", "application"},
       "automationAppQuit"},
      {"OpenApplicationPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "application", "risk", "confirmation",
        "plannedAt"},
       "automationAppOpen"},
      {"QuitApplicationPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "application", "risk", "confirmation",
        "plannedAt"},
       "automationAppQuit"},
      {"OpenApplicationEffect", &json_test::read<Effect>, {"application"}, "automationAppOpen"},
      {"QuitApplicationEffect", &json_test::read<Effect>, {"application"}, "automationAppQuit"},
      {"ApplicationQuitEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "application", "verifiedByReadback"},
       "automationAppClosed"},
      {"ApplicationQuitProjection",
       &json_test::read<Projection>,
       {"verifiedByReadback"},
       "automationAppQuit"},
      {"TextProjection", &json_test::read<Projection>, {"verifiedByReadback"}, "automationText"},
      {"WindowProjection", &json_test::read<Projection>, {"acceptedByOs"}, "automationWindow"},
      {"SetSettingIntent",
       &json_test::read<Intent>,
       {"intentId", "setting"},
       "automationSettingSet"},
      {"SetSettingPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "setting", "risk", "confirmation",
        "plannedAt"},
       "automationSettingSet"},
      {"SetSettingEffect", &json_test::read<Effect>, {"setting"}, "automationSettingSet"},
      {"SettingChangedEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "setting", "verifiedByReadback"},
       "automationSettingChanged"},
      {"SettingProjection",
       &json_test::read<Projection>,
       {"setting", "verifiedByReadback"},
       "automationSetting"},
      {"SessionControlIntent",
       &json_test::read<Intent>,
       {"intentId", "action"},
       "automationSessionControl"},
      {"SessionControlPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "action", "risk", "confirmation",
        "plannedAt"},
       "automationSessionControl"},
      {"SessionControlEffect", &json_test::read<Effect>, {"action"}, "automationSessionControl"},
      {"SessionControlledEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "action", "acceptedByOs"},
       "automationSessionControlled"},
      {"SessionProjection",
       &json_test::read<Projection>,
       {"action", "acceptedByOs"},
       "automationSession"},
      {"MediaProjection", &json_test::read<Projection>, {"delivered"}, "automationMedia"},
      {"ActEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "target", "elementRuntimeId",
        "expected", "act", "verifiedByReadback"},
       "automationElementActed"},
      {"ElementProjection",
       &json_test::read<Projection>,
       {"act", "verifiedByReadback"},
       "automationElement"},
      {"FileOpenIntent", &json_test::read<Intent>, {"intentId", "path"}, "automationFileOpen"},
      {"FileOpenPlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "path", "risk", "confirmation",
        "plannedAt"},
       "automationFileOpen"},
      {"FileOpenEffect", &json_test::read<Effect>, {"path"}, "automationFileOpen"},
      {"FileOpenedEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "acceptedByOs"},
       "automationFileOpened"},
      {"FileProjection", &json_test::read<Projection>, {"acceptedByOs"}, "automationFile"},
      {"FileOrganizeIntent",
       &json_test::read<Intent>,
       {"intentId", "source", "destination", "expected"},
       "automationFileOrganize"},
      {"FileOrganizePlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "source", "destination", "expected",
        "risk", "confirmation", "plannedAt"},
       "automationFileOrganize"},
      {"FileOrganizeEffect",
       &json_test::read<Effect>,
       {"source", "destination", "expected"},
       "automationFileOrganize"},
      {"FileOrganizedEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "verifiedByReadback"},
       "automationFileOrganized"},
      {"FileOrganizedProjection",
       &json_test::read<Projection>,
       {"verifiedByReadback"},
       "automationFileOrganized"},
      {"ScreenCaptureIntent",
       &json_test::read<Intent>,
       {"intentId", "target"},
       "automationScreenCapture"},
      {"ScreenCapturePlan",
       &json_test::read<Plan>,
       {"operationId", "planId", "intentId", "capability", "target", "artifactPath", "artifactRoot",
        "risk", "confirmation", "plannedAt"},
       "automationScreenCapture"},
      {"ScreenCaptureEffect",
       &json_test::read<Effect>,
       {"target", "artifactPath"},
       "automationScreenCapture"},
      {"ScreenCaptureCapturedEvidence",
       &json_test::read<Evidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "artifactPath", "sha256Hex",
        "widthPx", "heightPx", "source"},
       "screenCaptureCaptured"},
      {"ScreenProjection",
       &json_test::read<Projection>,
       {"widthPx", "heightPx", "source"},
       "automationScreen"},
      {"FileFingerprint",
       &json_test::read<FileFingerprint>,
       {"sizeBytes", "modifiedMs", "contentHash"}},
  });
}

// The capture target is adjacently tagged and closed: no key beside its tag
// and payload, and the primary screen's payload may be given as null.
TEST(MachineJsonTest, CaptureTargetKeys) {
  // The target is read alone, so the answers below come from its own two keys and not from a
  // record around it.
  const auto target = &json_test::read<ScreenCaptureTarget>;
  // The text without a payload, which is what a null payload must turn into when written.
  const std::string screen = R"({"kind":"primaryScreen"})";
  // A key beyond the two is reported as an invalid string value and not as an unknown field, which
  // is the wording of an adjacently tagged type. A window can't do without its payload, while the
  // primary screen can. The order of the two keys in the input is free, and the kind is written
  // first.
  json_test::expect_refusals({
      {"the screen with a null payload", target, R"({"kind":"primaryScreen","payload":null})",
       "= " + screen},
      {"the screen with a further key", target, R"({"kind":"primaryScreen","extra":1})",
       R"(invalid value: string "extra", expected "kind" or "payload")"},
      {"a window without its payload", target, R"({"kind":"window"})", "missing field `payload`"},
      {"a window with its payload first", target, R"({"payload":)" + w() + R"(,"kind":"window"})",
       R"(= {"kind":"window","payload":)" + w() + "}"},
  });
}

// The text insertion, window focus and media records refuse a key outside
// their lists, and so does the selection an insertion expects.
TEST(MachineJsonTest, InsertFocusAndMediaRecordKeyLists) {
  // The four keys that open each plan listed here. They are kept apart so that the rows show what
  // is special to a plan.
  const std::vector<std::string_view> plan_head = {"operationId", "planId", "intentId",
                                                   "capability"};
  // Returns the full key list of a plan from the keys in its middle. For example, {"action"} gives
  // operationId, planId, intentId, capability, action, risk, confirmation, plannedAt: eight keys
  // in declaration order.
  const auto plan_keys = [&](std::initializer_list<std::string_view> middle) {
    // Works on a copy, so plan_head stays as it is for the next call. The views in it refer to
    // string literals and remain valid in the returned list.
    std::vector<std::string_view> keys = plan_head;
    keys.insert(keys.end(), middle);
    // These three close a plan, after its own keys. Put before them, the middle keys would be
    // listed in the wrong order and the expected messages would not match.
    keys.insert(keys.end(), {"risk", "confirmation", "plannedAt"});
    return keys;
  };
  // The insertion has "selection" last in the intent and the effect but before the risk in the
  // plan. The selection itself is checked in the last row through its own reader. It has no kind,
  // so that argument is left out.
  json_test::expect_key_lists({
      {"InsertTextIntent",
       &json_test::read<Intent>,
       {"intentId", "text", "target", "selection"},
       "automationTextInsert"},
      {"InsertTextPlan", &json_test::read<Plan>, plan_keys({"text", "target", "selection"}),
       "automationTextInsert"},
      {"InsertTextEffect",
       &json_test::read<Effect>,
       {"text", "target", "selection"},
       "automationTextInsert"},
      {"FocusWindowIntent",
       &json_test::read<Intent>,
       {"intentId", "application"},
       "automationWindowFocus"},
      {"FocusWindowPlan", &json_test::read<Plan>, plan_keys({"application"}),
       "automationWindowFocus"},
      {"FocusWindowEffect", &json_test::read<Effect>, {"application"}, "automationWindowFocus"},
      {"MediaControlIntent", &json_test::read<Intent>, {"intentId", "action"}, "automationMedia"},
      {"MediaControlPlan", &json_test::read<Plan>, plan_keys({"action"}), "automationMedia"},
      {"MediaControlEffect", &json_test::read<Effect>, {"action"}, "automationMedia"},
      {"SelectionExpectation", &json_test::read<SelectionExpectation>, {"fieldId", "digest"}},
  });
}

// The insertion's selection stands last in the intent and the effect, where an
// array may leave it off, and in the middle of the plan, where it may not.
TEST(MachineJsonTest, InsertSelectionPlacesFocusAndMediaOnEveryPath) {
  // Three identities for the plan arrays, without a comma at either end.
  const std::string ids =
      R"("aaaaaaaa-0000-4000-8000-000000000002","aaaaaaaa-0000-4000-8000-000000000004","11111111-2222-4333-8444-555555555555")";
  // The closing values of a plan array. Here they come without comma or bracket, because the rows
  // put a null before them or a surplus value after them.
  const std::string tail = R"("localReversible","required","2025-03-01T09:30:00Z")";
  // Equal to the UUID in kIntent, since the array rows must come back as the text intent() builds.
  const std::string intent_id = R"("11111111-2222-4333-8444-555555555555")";
  // This text and the two after it are the written forms without a selection, one for each record.
  // The array rows that leave the selection off or give null are compared with them.
  const std::string insert_intent = intent("automationTextInsert", R"("text":"x","target":)" + w());
  const std::string insert_effect = tagged("automationTextInsert", R"("text":"x","target":)" + w());
  const std::string insert_plan =
      plan("automationTextInsert", "automation.text.insert", R"("text":"x","target":)" + w());
  // The selection is raw JSON and stands last, so it can be an object, an array or an object with
  // a bad key.
  const auto selected = [&](const std::string& selection) {
    return intent("automationTextInsert",
                  R"("text":"x","target":)" + w() + R"(,"selection":)" + selection);
  };
  // A valid digest has the same form as a fingerprint: 32 byte values.
  const std::string digest = fingerprint();
  std::string digest_256 = digest;
  // Changes the first byte from 255 to 256 and leaves the count alone, so the refusal concerns the
  // value.
  digest_256.replace(1, 3, "256");
  // The name is quoted here and otherwise taken as it is. An empty argument gives an empty name,
  // which is refused as such.
  const auto focus = [](std::string_view application) {
    return tagged("automationWindowFocus", R"("application":")" + std::string(application) + "\"");
  };
  // The action is raw JSON, so the number 2 can be tried. In a plan the action is not accepted by
  // position.
  const auto media = [](std::string_view action) {
    return plan("automationMedia", "automation.media.control",
                R"("action":)" + std::string(action));
  };
  // With nine values the plan has no place for a selection: three identities, the capability, the
  // text and the target are six, and the seventh, "localReversible", is taken as the selection and
  // fails by type. Null in that place makes ten and is accepted, and eleven is too long. A
  // selection given with its digest first is written back with the field first. A selection may
  // itself be an array of its two values.
  json_test::expect_refusals({
      {"an intent array without selection", &json_test::read<Intent>,
       R"(["automationTextInsert",)" + intent_id + R"(,"x",)" + w() + "]", "= " + insert_intent},
      {"an intent array with a null selection", &json_test::read<Intent>,
       R"(["automationTextInsert",)" + intent_id + R"(,"x",)" + w() + ",null]",
       "= " + insert_intent},
      {"an effect array without selection", &json_test::read<Effect>,
       R"(["automationTextInsert","x",)" + w() + "]", "= " + insert_effect},
      {"a plan array of nine", &json_test::read<Plan>,
       R"(["automationTextInsert",)" + ids + R"(,"automation.text.insert","x",)" + w() + "," +
           tail + "]",
       R"(invalid type: string "localReversible", expected struct Wire)"},
      {"a plan array of ten", &json_test::read<Plan>,
       R"(["automationTextInsert",)" + ids + R"(,"automation.text.insert","x",)" + w() + ",null," +
           tail + "]",
       "= " + insert_plan},
      {"a plan array of eleven", &json_test::read<Plan>,
       R"(["automationTextInsert",)" + ids + R"(,"automation.text.insert","x",)" + w() + ",null," +
           tail + ",1]",
       "invalid length 11, expected 10 elements in sequence"},
      {"a digest written back", &json_test::read<Intent>,
       selected(R"({"digest":)" + digest + R"(,"fieldId":"f"})"),
       "= " + selected(R"({"fieldId":"f","digest":)" + digest + "}")},
      {"a null digest written back", &json_test::read<Intent>,
       selected(R"({"fieldId":"f","digest":null})"),
       "= " + selected(R"({"fieldId":"f","digest":null})")},
      {"a selection by position", &json_test::read<Intent>, selected(R"(["f",null])"),
       "= " + selected(R"({"fieldId":"f","digest":null})")},
      {"a selection of three values", &json_test::read<Intent>, selected(R"(["f",null,1])"),
       "invalid length 3, expected 2 elements in sequence"},
      {"a digest byte of 256", &json_test::read<Intent>,
       selected(R"({"fieldId":"f","digest":)" + digest_256 + "}"),
       "invalid value: integer `256`, expected u8"},
      {"a field with a tab", &json_test::read<Intent>, selected(R"({"fieldId":"a\tb"})"),
       "machine.insert_text.not_canonical"},
      // The field is judged once the record is read, after its keys' faults.
      {"an empty field beside a further key", &json_test::read<Intent>,
       selected(R"({"fieldId":"","note":1})"),
       "unknown field `note`, expected `fieldId` or `digest`"},
      {"an empty field beside a short digest", &json_test::read<Intent>,
       selected(R"({"fieldId":"","digest":[1]})"),
       "invalid length 1, expected an array of length 32"},
      {"a focus on an empty application", &json_test::read<Effect>, focus(""),
       "machine.application.empty"},
      {"a focus on 129 characters", &json_test::read<Effect>, focus(std::string(129, 'a')),
       "machine.application.too_long"},
      {"a focus after a blank", &json_test::read<Effect>, focus(" a"),
       "machine.application.not_canonical"},
      {"a focus effect of one value", &json_test::read<Effect>,
       R"(["automationWindowFocus","Telegram"])", "= " + focus("Telegram")},
      {"a focus effect with a window", &json_test::read<Effect>,
       tagged("automationWindowFocus", R"("application":"Telegram","target":)" + w()),
       "unknown field `target`, expected `application`"},
      {"a media plan to stop as a map", &json_test::read<Plan>, media(R"({"stop":null})"),
       "= " + media(R"("stop")")},
      {"a media plan to rewind", &json_test::read<Plan>, media(R"("rewind")"),
       "unknown variant `rewind`, expected one of `playPause`, `stop`, `next`, `previous`"},
      {"a media plan in capitals", &json_test::read<Plan>, media(R"("Next")"),
       "unknown variant `Next`, expected one of `playPause`, `stop`, `next`, `previous`"},
      {"a media action by number", &json_test::read<Plan>, media("2"),
       "invalid type: integer `2`, expected string or map"},
      {"a media intent with a nil intent", &json_test::read<Intent>,
       R"({"kind":"automationMedia","intentId":"00000000-0000-0000-0000-000000000000","action":"stop"})",
       "nil identity"},
  });
}

}  // namespace
}  // namespace kova::contracts::machine
