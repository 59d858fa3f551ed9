// The readers over a scripted desktop: windows, trees of elements, a gate
// that holds the worker, and a record of the calls that reached it.
#include "kova/os/desktop/accessibility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace kova::os::desktop {
namespace accessibility_test {

using namespace std::chrono_literals;
using Element = AccessibilityPort::Element;
using Fault = AccessibilityPort::Fault;

// One scripted element of a tree. Nodes are shared by pointer, so a test keeps its own handle,
// changes the node after handing it to the desktop and reads back what reached it.
struct Node {
  std::string key;
  std::string role = "AXGroup";
  // Without a subrole the fake answers Fault::NoValue rather than an empty string.
  std::optional<std::string> subrole;
  // Set once by node() from the role; changing the role later does not update it.
  bool text = false;
  std::string value;
  // Three states: nullopt takes no typing at all, an empty string is a bare caret, and other text
  // must occur in value.
  std::optional<std::string> selection;
  std::optional<Bounds> frame;
  std::string title;
  std::vector<std::shared_ptr<Node>> children;
  std::vector<std::string> actions;
  // Nullopt plays a call that failed on its way, which differs from false, a plain refusal.
  std::optional<bool> acts = true;  // what performing an action answers
  // Indices into actions in the order they were asked for, recorded whatever acts answers.
  std::vector<int> performed;
  bool editable = false;
  // What typing over a selection leaves: the typed text selected, or (as
  // GTK's entries) the caret after it; or a field that takes nothing.
  enum class Typing : std::uint8_t { KeepsSelection, Caret, TakesNothing };
  // Read by set_selected_text to choose what a successful call leaves behind.
  Typing typing = Typing::KeepsSelection;
};

// Builds a node whose text flag follows from its role. Only the three exact names count, so
// "password text" or "push button" make nodes without readable text.
std::shared_ptr<Node> node(std::string key, std::string role, std::string value = {},
                           std::vector<std::shared_ptr<Node>> children = {}) {
  auto made = std::make_shared<Node>();
  made->key = std::move(key);
  made->role = std::move(role);
  made->text = made->role == "AXStaticText" || made->role == "AXTextField" ||
               made->role == "AXTextArea";
  made->value = std::move(value);
  made->children = std::move(children);
  return made;
}

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "aя" is the
// bytes 61 D1 8F; 8F is skipped, which gives 2.
std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The lock guards the window list, the applications, the focus and the gate, which the test and
// the worker share. Most getters read a node without it, so tests change nodes between reader
// calls, not during them.
class FakeDesktop final : public AccessibilityPort {
 public:
  // A window of `pid` numbered `number` at `bounds`, whose tree is `content`.
  std::shared_ptr<Node> add_window(std::int32_t pid, std::int64_t number, Bounds bounds,
                                   std::vector<std::shared_ptr<Node>> content,
                                   std::string owner = "Notes") {
    const std::lock_guard lock(mutex_);
    auto window = node("w" + std::to_string(number), "AXWindow", {}, std::move(content));
    // The node and the list entry get the same bounds, so that a listed window can be matched to
    // its element in the tree.
    window->frame = bounds;
    window->title = "window " + std::to_string(number);
    // The map makes a null entry for a new pid, filled on the next line; further windows of that
    // pid join the same application node.
    auto& app = apps_[pid];
    if (!app) app = node("app" + std::to_string(pid), "AXApplication");
    app->children.push_back(window);
    // The list runs front to back, so each added window lies behind the earlier ones until
    // activate() moves it.
    listed_.push_back({std::move(owner), pid, number, 0, bounds});
    return window;
  }
  void focus(std::shared_ptr<Node> field) {
    const std::lock_guard lock(mutex_);
    focused_ = std::move(field);
  }
  // Closes the gate: windows() blocks from here until release(), while the other calls still pass.
  void hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      // The inner scope ends the lock before the notify, so a woken worker can take the mutex at
      // once.
      const std::lock_guard lock(mutex_);
      held_ = false;
    }
    gate_.notify_all();
  }
  int list_calls() {
    const std::lock_guard lock(mutex_);
    return list_calls_;
  }

  bool trusted() override { return true; }
  bool secure_input() override { return false; }
  std::vector<ListedWindow> windows() override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so that a test can see through list_calls() that the worker has
    // arrived and is stuck at the gate.
    ++list_calls_;
    // Waiting gives up the mutex, which lets list_calls() and release() in while the worker is
    // held.
    gate_.wait(lock, [&] { return !held_; });
    return listed_;
  }
  std::optional<Element> application(std::int32_t pid) override {
    const std::lock_guard lock(mutex_);
    const auto found = apps_.find(pid);
    if (found == apps_.end()) return std::nullopt;
    return as_element(found->second);
  }
  std::expected<std::vector<Element>, Fault> windows_of(const Element& app) override {
    // Window nodes are the children of the application node, so one walk serves both calls.
    return children(app);
  }
  std::expected<std::vector<Element>, Fault> children(const Element& element) override {
    std::vector<Element> out;
    for (const auto& child : of(element).children) out.push_back(as_element(child));
    return out;
  }
  std::expected<std::string, Fault> role(const Element& element) override {
    return of(element).role;
  }
  std::expected<std::string, Fault> subrole(const Element& element) override {
    if (!of(element).subrole) return std::unexpected(Fault::NoValue);
    return *of(element).subrole;
  }
  bool is_text(const Element& element) override { return of(element).text; }
  std::optional<Bounds> frame(const Element& window) override { return of(window).frame; }
  std::optional<std::string> title(const Element& window) override { return of(window).title; }
  std::optional<std::int64_t> character_count(const Element& element) override {
    if (!of(element).text) return std::nullopt;
    // The count is in characters, not bytes, in the same unit as the start and length of
    // text_range.
    return static_cast<std::int64_t>(code_points(of(element).value));
  }
  // Turns a range of characters into byte offsets. For "aяя" with start 1 and length 1, from
  // becomes 1, the walk steps over both bytes of the first я to 3, and substr(1, 2) returns that
  // letter whole.
  std::optional<std::string> text_range(const Element& element, std::int64_t start,
                                        std::int64_t length) override {
    const std::string& value = of(element).value;
    std::size_t at = 0;
    std::int64_t seen = 0;
    std::size_t from = std::string::npos;
    while (at <= value.size()) {
      if (seen == start && from == std::string::npos) from = at;
      // A range that runs past the end stops there and gives the shorter text.
      if (seen == start + length || at == value.size()) break;
      ++at;
      while (at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) ++at;
      ++seen;
    }
    // If the start was never reached, from is still npos; starting at value.size() then gives an
    // empty string, where substr(npos) would throw.
    return value.substr(from == std::string::npos ? value.size() : from, at - from);
  }
  std::optional<std::string> selected_text(const Element& element) override {
    const std::lock_guard lock(mutex_);
    return of(element).selection;
  }
  // The answer says that the call was accepted, not that the text arrived. TakesNothing returns
  // true and changes nothing, so a caller learns the outcome only by reading the field again.
  bool set_selected_text(const Element& element, std::string_view text) override {
    const std::lock_guard lock(mutex_);
    Node& field = of(element);
    if (!field.selection) return false;
    if (field.typing == Node::Typing::TakesNothing) return true;
    if (field.selection->empty()) {
      field.value += text;  // the caret stands at the end
      return true;
    }
    // Takes the first occurrence: selecting "two" in "two one two" replaces the leading word. A
    // selection that is not part of the value would make replace throw.
    const auto at = field.value.find(*field.selection);
    field.value.replace(at, field.selection->size(), text);
    // Caret leaves an empty selection, so the typed text cannot be found by asking what is
    // selected.
    field.selection = field.typing == Node::Typing::Caret ? std::string() : std::string(text);
    return true;
  }
  // The desktop has one focus, whichever application is asked about.
  std::optional<Element> focused_element(const Element&) override {
    const std::lock_guard lock(mutex_);
    if (!focused_) return std::nullopt;
    return as_element(focused_);
  }
  std::expected<std::vector<std::string>, Fault> actions(const Element& element) override {
    // An element without actions answers with a fault, not with an empty list, so the readers have
    // to take this fault as "none".
    if (of(element).actions.empty()) return std::unexpected(Fault::Unsupported);
    return of(element).actions;
  }
  std::optional<bool> do_action(const Element& element, int index) override {
    const std::lock_guard lock(mutex_);
    // Recorded before answering, so a test sees the press even when the answer is nullopt.
    of(element).performed.push_back(index);
    return of(element).acts;
  }
  std::optional<std::string> label(const Element& element) override { return of(element).title; }
  bool is_editable(const Element& element) override { return of(element).editable; }
  std::optional<bool> activate(const ListedWindow& window) override {
    const std::lock_guard lock(mutex_);
    // The old entry goes first, so the window stays listed once after it is put in front.
    std::erase_if(listed_, [&](const ListedWindow& w) { return w.window_number == window.window_number; });
    listed_.insert(listed_.begin(), window);
    return true;
  }

 private:
  // The element holds the shared pointer, which keeps its node alive even after the node has left
  // the tree.
  static Element as_element(const std::shared_ptr<Node>& n) { return {n->key, n}; }
  // Valid only for elements made by as_element, since the cast takes ref to point at a Node.
  static Node& of(const Element& element) { return *static_cast<Node*>(element.ref.get()); }

  std::mutex mutex_;
  std::condition_variable gate_;
  bool held_ = false;
  int list_calls_ = 0;
  std::vector<ListedWindow> listed_;
  std::map<std::int32_t, std::shared_ptr<Node>> apps_;
  std::shared_ptr<Node> focused_;
};

// Windows of different processes may share these bounds; two of one process at the same place
// cannot be told apart.
constexpr Bounds kAt{10, 20, 300, 200};
// The budget is long because reads held at the gate must still be waiting when a test releases
// them. The test of the budget itself sets a shorter one.
constexpr ReaderLimits kQuick{.budget = 5000ms,
                              .verify_for = 200ms,
                              .verify_every = 10ms,
                              .focus_for = 200ms,
                              .focus_every = 10ms};

struct Desk {
  // Must stay above readers, whose initializer uses it; members are initialized in the order of
  // declaration.
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  Readers readers{desktop, kQuick};

  // Has the readers issue an id and builds the reference around it. The owner is add_window's
  // default "Notes", so a window added under another owner does not match this reference.
  WindowRef ref(std::int32_t pid, std::int64_t number) {
    const auto id = readers.window_element_id(pid, static_cast<std::uint64_t>(number));
    EXPECT_TRUE(id.has_value());
    return {"Notes", id.value_or(""), static_cast<std::uint64_t>(number), pid};
  }
};

// Polls for about 10 seconds (2000 times 5 ms) and then returns without a word, so callers check
// the condition again afterwards.
void wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
}

}  // namespace accessibility_test

using namespace accessibility_test;

TEST(ClipUtf8, KeepsShortTextAndCutsAtACharacterBoundary) {
  EXPECT_EQ(clip_utf8("abc", 3).text, "abc");
  EXPECT_FALSE(clip_utf8("abc", 3).truncated);
  // The text has 5 bytes, 1 + 2 + 2, and byte 4 is the middle of the last letter, so 3 bytes are
  // kept.
  const auto cut = clip_utf8("aяя", 4);  // 'a' and one letter fit; the cut is inside the second
  EXPECT_EQ(cut.text, "aя");
  EXPECT_TRUE(cut.truncated);
  // Where not even the first letter fits, the result is empty rather than half a letter.
  EXPECT_EQ(clip_utf8("я", 1).text, "");
}

TEST(Readers, AThirdReadWhileTwoAreUnderWayIsBusyAtOnce) {
  Desk desk;
  desk.desktop->add_window(100, 1, kAt, {node("t", "AXTextField", "hello")});
  const WindowRef ref = desk.ref(100, 1);
  // Closed only after the reference was made, as issuing its id is a call on the readers too.
  desk.desktop->hold();
  auto first = std::async(std::launch::async, [&] { return desk.readers.window_text(ref, 64); });
  auto second = std::async(std::launch::async, [&] { return desk.readers.window_text(ref, 64); });
  // Both slots must be taken before the third call; otherwise it could get one itself and block at
  // the gate instead of returning at once.
  wait_for([&] { return desk.readers.in_flight() == 2; });
  ASSERT_EQ(desk.readers.in_flight(), 2);
  const auto third = desk.readers.window_text(ref, 64);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), ContextError::Unavailable);
  // These two calls have no error to return, so being busy shows as an empty list and as NotDone.
  EXPECT_TRUE(desk.readers.list_windows(5).empty());
  EXPECT_EQ(desk.readers.focus_application("Notes"), Outcome::NotDone);
  desk.desktop->release();
  EXPECT_EQ(first.get().value().text, "hello");
  EXPECT_EQ(second.get().value().text, "hello");
  // The wait allows for a slot that is given back only after the result was delivered.
  wait_for([&] { return desk.readers.in_flight() == 0; });
  EXPECT_EQ(desk.readers.in_flight(), 0);
}

TEST(Readers, AJobOlderThanItsBudgetIsDroppedUnrunAndFreesItsSlot) {
  auto desktop = std::make_shared<FakeDesktop>();
  desktop->add_window(100, 1, kAt, {});
  ReaderLimits limits = kQuick;
  limits.budget = 150ms;
  Readers readers(desktop, limits);
  desktop->hold();
  auto stuck = std::async(std::launch::async, [&] { return readers.list_windows(5); });
  // The first job must be at the gate before the second is sent, so that the second is the one
  // left in the queue.
  wait_for([&] { return desktop->list_calls() == 1; });
  auto queued = std::async(std::launch::async, [&] { return readers.list_windows(5); });
  // The callers return when the budget of 150 ms runs out, although the worker is still held.
  EXPECT_TRUE(stuck.get().empty());   // timed out
  EXPECT_TRUE(queued.get().empty());  // timed out
  std::this_thread::sleep_for(50ms);  // the queued job is now past its budget
  desktop->release();
  wait_for([&] { return readers.in_flight() == 0; });
  EXPECT_EQ(readers.in_flight(), 0);
  EXPECT_EQ(desktop->list_calls(), 1);  // the queued job never reached the desktop
  // The worker survives the stuck job and serves a new one, now with the gate open.
  EXPECT_EQ(readers.list_windows(5).size(), 1U);
}

TEST(Readers, AWindowKeepsItsIdUntil32OtherWindowsWereRead) {
  Desk desk;
  // Makes 33 windows, numbers 1 to 33 with pids 100 to 132: the one under test and 32 others.
  for (int i = 0; i <= 32; ++i) desk.desktop->add_window(100 + i, i + 1, kAt, {});
  const auto first = desk.readers.window_element_id(100, 1);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("ax2:"));
  // The prefix has 4 characters and the UUID after it 36.
  EXPECT_EQ(first->size(), 40U);
  EXPECT_EQ(desk.readers.window_element_id(100, 1), first);
  // The 32 other windows push out the first one's entry, so it gets a new id below, and a
  // reference with the old id no longer fits.
  for (int i = 1; i <= 32; ++i) ASSERT_TRUE(desk.readers.window_element_id(100 + i, i + 1));
  const auto again = desk.readers.window_element_id(100, 1);
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
}

TEST(Readers, WindowTextFollowsTheLimitsAndRefusesSecureWindows) {
  std::string ninety_nine_letters;
  for (int i = 0; i < 99; ++i) ninety_nine_letters += "я";
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<Node>> content;
    std::size_t limit;
    std::expected<Clipped, ContextError> expected;
  };
  // Its role is that of an ordinary text field; only the subrole marks it as secret.
  auto password = node("p", "AXTextField");
  password->subrole = "AXSecureTextField";
  // Two limits are at work. An element of 16385 characters is TooLong whatever the byte limit,
  // while a shorter one is clipped: 40 bytes hold "a" and 19 letters of two bytes, 39 in all, as
  // the 20th would be cut in half. The password case shows that the tree is searched beyond the
  // first text before anything is returned.
  const std::vector<Case> cases{
      {"first text element", {node("g", "AXGroup"), node("t", "AXTextArea", "hello")}, 64,
       Clipped{"hello", false}},
      {"16385 characters", {node("t", "AXTextArea", std::string(16385, 'a'))}, 64,
       std::unexpected(ContextError::TooLong)},
      {"cut at 40 bytes", {node("t", "AXTextArea", "a" + ninety_nine_letters)}, 40,
       Clipped{"a" + ninety_nine_letters.substr(0, 38), true}},
      {"a password field after harmless text",
       {node("t", "AXStaticText", "harmless"), node("g", "AXGroup", {}, {password})}, 64,
       std::unexpected(ContextError::Refused)},
      {"a role that names a password", {node("t", "password text", "x")}, 64,
       std::unexpected(ContextError::Refused)},
      {"no text anywhere", {node("g", "AXGroup")}, 64,
       std::unexpected(ContextError::Unavailable)},
  };
  for (const auto& c : cases) {
    Desk desk;
    desk.desktop->add_window(100, 1, kAt, c.content);
    const auto got = desk.readers.window_text(desk.ref(100, 1), c.limit);
    // Asserted, not expected, because the lines below read the value or the error of both sides.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) {
      EXPECT_EQ(got.error(), c.expected.error()) << c.name;
      continue;
    }
    EXPECT_EQ(got->text, c.expected->text) << c.name;
    EXPECT_EQ(got->truncated, c.expected->truncated) << c.name;
    EXPECT_EQ(got->window_number, 1U);
  }
}

TEST(Readers, WindowsThatCannotBeToldApartOrHaveChangedAreNotRead) {
  Desk desk;
  desk.desktop->add_window(100, 1, kAt, {node("t", "AXTextField", "a")});
  WindowRef ref = desk.ref(100, 1);
  WindowRef other_owner = ref;
  other_owner.owner_name = "Mail";
  // The id is right, but an owner name that differs from the listed one is enough to refuse.
  EXPECT_EQ(desk.readers.window_text(other_owner, 64).error(), ContextError::WindowChanged);
  WindowRef other_id = ref;
  // Well formed, but not the id issued for this window.
  other_id.element_id = "ax2:00000000-0000-4000-8000-000000000000";
  EXPECT_EQ(desk.readers.window_text(other_id, 64).error(), ContextError::WindowChanged);
  // The second window has the same process and bounds as the first. The reference was good a
  // moment ago, yet now there is no telling which element it means.
  desk.desktop->add_window(100, 2, kAt, {node("u", "AXTextField", "b")});
  EXPECT_EQ(desk.readers.window_text(ref, 64).error(), ContextError::Unavailable);
}

TEST(Readers, OneSelectionIsReadTwoAreUnavailable) {
  Desk desk;
  auto first = node("a", "AXTextField", "one two");
  first->selection = "two";
  auto blank = node("b", "AXTextField", "   ");
  // A selection of blanks does not count, so the window still has exactly one.
  blank->selection = "  ";
  desk.desktop->add_window(100, 1, kAt, {first, blank});
  const auto one = desk.readers.window_selection(desk.ref(100, 1), 64);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->text, "two");
  EXPECT_TRUE(one->field_id.starts_with("ax-field:"));

  auto second = node("c", "AXTextArea", "three");
  second->selection = "three";
  // Placed at x 500, so that its bounds tell it from window 1 of the same process.
  desk.desktop->add_window(100, 2, {500, 20, 300, 200}, {first, second});
  // With two real selections neither is picked by order or size.
  EXPECT_EQ(desk.readers.window_selection(desk.ref(100, 2), 64).error(),
            ContextError::Unavailable);
}

TEST(Readers, InsertTextOnlyIntoAPlainTextFieldAndVerifiesIt) {
  struct Case {
    const char* name;
    std::string role;
    std::optional<std::string> subrole;
    std::string value;
    std::optional<std::string> selection;
    Outcome expected;
    // Checked for refused inserts as well, which must leave the field as it was.
    std::string after;
    Node::Typing typing = Node::Typing::KeepsSelection;
  };
  // NotDone means nothing was typed; Unknown means the call was accepted but the text did not show
  // up. With the caret case, the field's text decides: the selection is empty afterwards, yet
  // "abcde one two" proves the insert.
  const std::vector<Case> cases{
      {"caret in a field of 10 bytes",
       "AXTextField",
       {},
       "0123456789",
       "",
       Outcome::Done,
       "0123456789abcde"},
      {"selection replaced", "AXTextArea", {}, "one two", "two", Outcome::Done, "one abcde"},
      // Judged by the field's text where nothing stays selected.
      {"selection replaced, the caret after it",
       "AXTextArea",
       {},
       "two one two",
       "two",
       Outcome::Done,
       "abcde one two",
       Node::Typing::Caret},
      {"a field that takes nothing",
       "AXTextArea",
       {},
       "one two",
       "two",
       Outcome::Unknown,
       "one two",
       Node::Typing::TakesNothing},
      {"secure field", "AXTextField", "AXSecureTextField", "secret", "", Outcome::NotDone,
       "secret"},
      {"focused button", "AXButton", {}, "OK", "", Outcome::NotDone, "OK"},
  };
  for (const auto& c : cases) {
    Desk desk;
    auto field = node("f", c.role, c.value);
    field->subrole = c.subrole;
    field->selection = c.selection;
    field->typing = c.typing;
    // The same node is put in the window and given the focus, so the focused field lies in the
    // window the reference names.
    desk.desktop->add_window(100, 1, kAt, {field});
    desk.desktop->focus(field);
    EXPECT_EQ(desk.readers.insert_text("abcde", desk.ref(100, 1)), c.expected) << c.name;
    EXPECT_EQ(field->value, c.after) << c.name;
  }
}

TEST(Readers, InsertTextChecksTheExpectedField) {
  Desk desk;
  auto field = node("f", "AXTextField", "hello");
  field->selection = "hello";
  desk.desktop->add_window(100, 1, kAt, {field});
  desk.desktop->focus(field);
  const WindowRef ref = desk.ref(100, 1);
  const auto selection = desk.readers.window_selection(ref, 64);
  ASSERT_TRUE(selection);
  using contracts::machine::SelectionExpectation;
  // The right text in the wrong field is refused, and below it the right field with the wrong
  // text; both have to match.
  EXPECT_EQ(desk.readers.insert_text("x", ref, SelectionExpectation::try_new("ax-field:other", "hello").value()),
            Outcome::NotDone);
  EXPECT_EQ(desk.readers.insert_text("x", ref, SelectionExpectation::try_new(selection->field_id, "bye").value()),
            Outcome::NotDone);
  // Succeeds only if the two refused inserts left "hello" selected.
  EXPECT_EQ(desk.readers.insert_text("bye", ref, SelectionExpectation::try_new(selection->field_id, "hello").value()),
            Outcome::Done);
  EXPECT_EQ(field->value, "bye");
}

TEST(Readers, FocusApplicationIgnoresLetterCaseAndNeedsAWindow) {
  Desk desk;
  desk.desktop->add_window(100, 1, kAt, {}, "Mail");
  // Added second, so it starts behind Mail and has to be moved to come first.
  desk.desktop->add_window(200, 2, kAt, {}, "Zenity");
  EXPECT_EQ(desk.readers.focus_application("zenity"), Outcome::Done);
  // Asking for one window gives the front one, which proves the activation and not just its
  // answer.
  EXPECT_EQ(desk.readers.list_windows(1).front().owner_name, "Zenity");
  EXPECT_EQ(desk.readers.focus_application("Calendar"), Outcome::NotDone);
  EXPECT_EQ(desk.readers.in_flight(), 0);
}

TEST(Readers, AnElementActTakesTheActionItsActNamesInTheWindowThatListedIt) {
  using contracts::machine::ElementAction;
  Desk desk;
  auto ok = node("ok", "push button");
  ok->title = "OK";
  // The preferred name stands second on purpose: index 1 must be chosen over index 0.
  ok->actions = {"press", "click"};
  auto more = node("more", "toggle button");
  more->title = "Ещё";
  more->actions = {"toggle"};
  auto tree = node("tree", "tree item");
  tree->actions = {"expand or contract", "activate"};
  auto group = node("g", "AXGroup", {}, {ok, more, tree});
  desk.desktop->add_window(100, 1, kAt, {node("label", "label"), group});
  const WindowRef ref = desk.ref(100, 1);
  const auto listed = desk.readers.window_elements(ref, 16);
  ASSERT_TRUE(listed);
  // The label and the group have no actions and are not editable, so they are left out.
  ASSERT_EQ(listed->size(), 3U);
  EXPECT_EQ((*listed)[0].label, "OK");
  EXPECT_EQ((*listed)[0].actions, (std::vector<std::string>{"press", "click"}));
  EXPECT_TRUE((*listed)[0].element_id.starts_with("ax2:"));
  // Too many elements is an error, not a list cut to two.
  EXPECT_EQ(desk.readers.window_elements(ref, 2).error(), ContextError::TooLong);

  struct Case {
    std::size_t element;
    ElementAction act;
    Outcome outcome;
    // The exact indices expected; an empty list means the element was not touched.
    std::vector<int> performed;
  };
  // Invoke looks for known names before position: "click" wins over the earlier "press", and
  // "activate" over "expand or contract". A toggle button has neither, so its single action is
  // taken.
  const Case cases[] = {
      {0, ElementAction::Invoke, Outcome::Done, {1}},       // "click" first
      {0, ElementAction::Collapse, Outcome::NotDone, {}},   // no such action
      {1, ElementAction::Toggle, Outcome::Done, {0}},
      {1, ElementAction::Invoke, Outcome::Done, {0}},       // its one action
      {2, ElementAction::Collapse, Outcome::Done, {0}},
      {2, ElementAction::Invoke, Outcome::Done, {1}},
  };
  // In the order of the listing, as Case::element indexes both.
  const std::shared_ptr<Node> nodes[] = {ok, more, tree};
  for (const Case& c : cases) {
    nodes[c.element]->performed.clear();
    EXPECT_EQ(desk.readers.act(ref, (*listed)[c.element].element_id, c.act), c.outcome)
        << c.element;
    EXPECT_EQ(nodes[c.element]->performed, c.performed) << c.element;
  }
  // A call that failed on its way may have acted.
  ok->acts = std::nullopt;
  // NotDone would invite a second try, and the button might then be pressed twice.
  EXPECT_EQ(desk.readers.act(ref, (*listed)[0].element_id, ElementAction::Invoke), Outcome::Unknown);
  // An id of another window, and an element gone from the window.
  desk.desktop->add_window(101, 2, kAt, {});
  // The id is genuine but belongs to window 1, so it finds nothing under the reference of window
  // 2.
  EXPECT_EQ(desk.readers.act(desk.ref(101, 2), (*listed)[1].element_id, ElementAction::Toggle),
            Outcome::NotDone);
  EXPECT_EQ(desk.readers.act(ref, "ax2:00000000-0000-4000-8000-000000000000", ElementAction::Invoke),
            Outcome::NotDone);
  // Takes "more" out of the tree. The test's own pointer keeps the node alive, so its record can
  // still be checked.
  group->children.erase(group->children.begin() + 1);
  more->performed.clear();
  EXPECT_EQ(desk.readers.act(ref, (*listed)[1].element_id, ElementAction::Toggle), Outcome::NotDone);
  EXPECT_TRUE(more->performed.empty());
}

TEST(Readers, NothingIsActedInAWindowWithAPasswordField) {
  Desk desk;
  auto ok = node("ok", "push button");
  ok->actions = {"click"};
  // Recognized by its role name alone; it has neither a subrole nor the text flag.
  auto password = node("p", "password text");
  auto window = desk.desktop->add_window(100, 1, kAt, {ok});
  const WindowRef ref = desk.ref(100, 1);
  const auto listed = desk.readers.window_elements(ref, 16);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1U);
  // The field appears after the button was listed.
  window->children.push_back(password);
  EXPECT_EQ(desk.readers.window_elements(ref, 16).error(), ContextError::Refused);
  // The button and its id are unchanged, so the refusal comes from looking at the window again at
  // the time of the act.
  EXPECT_EQ(desk.readers.act(ref, listed->front().element_id,
                             contracts::machine::ElementAction::Invoke),
            Outcome::NotDone);
  EXPECT_TRUE(ok->performed.empty());
}

TEST(Readers, AnActCarryingAFingerprintRefusesAnElementThatChangedSinceItWasListed) {
  using contracts::machine::ElementAction;
  Desk desk;
  auto ok = node("ok", "push button");
  ok->title = "OK";
  ok->actions = {"click"};
  auto cancel = node("cancel", "push button");
  cancel->title = "Cancel";
  cancel->actions = {"click"};
  desk.desktop->add_window(100, 1, kAt, {ok, cancel});
  const WindowRef ref = desk.ref(100, 1);
  const auto listed = desk.readers.window_elements(ref, 16);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2U);
  const ElementFingerprint seen = (*listed)[0].fingerprint;
  // Both buttons offer the same actions under the same role, so the difference must come from what
  // else sets them apart.
  EXPECT_NE(seen, (*listed)[1].fingerprint);
  // A computed fingerprint must not equal the default one, or an unset value would pass for a
  // match.
  EXPECT_NE(seen, ElementFingerprint{});
  // Listing again gives the same fingerprint.
  EXPECT_EQ(desk.readers.window_elements(ref, 16)->front().fingerprint, seen);

  EXPECT_EQ(desk.readers.act(ref, (*listed)[0].element_id, ElementAction::Invoke, seen),
            Outcome::Done);
  EXPECT_EQ(ok->performed, std::vector<int>{0});
  // Another element's fingerprint, a relabelled button and a button whose
  // actions changed are not pressed.
  const std::function<void()> changes[] = {
      [] {},
      [&] { ok->title = "Delete everything"; },
      [&] {
        // The old label comes back first, so that only the actions differ from the listing.
        ok->title = "OK";
        // "click" is still at index 0, so the act could be carried out; the fingerprint alone
        // stops it.
        ok->actions = {"click", "delete"};
      },
  };
  // Paired with changes by index.
  const ElementFingerprint expected[] = {(*listed)[1].fingerprint, seen, seen};
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    changes[i]();
    ok->performed.clear();
    EXPECT_EQ(desk.readers.act(ref, (*listed)[0].element_id, ElementAction::Invoke, expected[i]),
              Outcome::NotDone)
        << i;
    EXPECT_TRUE(ok->performed.empty()) << i;
  }
}

TEST(Readers, AnEditableElementIsListedAsEditable) {
  Desk desk;
  auto entry = node("entry", "AXTextField", "Привет");
  // The entry has no actions, so being editable is what gets it listed.
  entry->editable = true;
  auto label = node("label", "AXStaticText", "Имя");
  // Gives the label a reason to be listed, for comparison with the entry.
  label->actions = {"click"};
  desk.desktop->add_window(100, 1, kAt, {label, entry});
  const auto listed = desk.readers.window_elements(desk.ref(100, 1), 16);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2U);
  const ElementEntry& field = (*listed)[1];
  EXPECT_TRUE(field.editable);
  EXPECT_TRUE(field.actions.empty());
  EXPECT_FALSE((*listed)[0].editable);
}

TEST(Readers, AnElementOffersTheActsItsActionNamesTake) {
  using contracts::machine::ElementAction;
  struct Case {
    std::vector<std::string> actions;
    std::vector<ElementAction> acts;
  };
  // Names match without regard to case, and one name may serve several acts. Two unknown names
  // offer nothing, not even Invoke. The vectors are compared whole, so the order of the acts
  // counts too.
  const Case cases[] = {
      {{"click"}, {ElementAction::Invoke, ElementAction::Toggle, ElementAction::Select}},
      {{"Toggle"}, {ElementAction::Invoke, ElementAction::Toggle}},
      {{"expand or contract"},
       {ElementAction::Invoke, ElementAction::Expand, ElementAction::Collapse}},
      {{"jump", "expand"}, {ElementAction::Invoke, ElementAction::Expand}},
      {{"frobnicate", "wiggle"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // Editable is set in each case and adds no act by itself: the entry without actions still
    // offers none.
    EXPECT_EQ(element_acts(ElementEntry{.element_id = "ax2:e",
                                        .role = "",
                                        .label = "",
                                        .actions = c.actions,
                                        .editable = true}),
              c.acts)
        << (c.actions.empty() ? "" : c.actions[0]);
  }
}

}  // namespace kova::os::desktop
