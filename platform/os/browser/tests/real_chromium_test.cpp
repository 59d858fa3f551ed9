// The owned browser with a real Chromium under Xvfb: snapshots of a form and
// the page-side function at work. Skipped when Chromium or Xvfb is absent.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser_fixture.h"
#include "kova/os/browser/internal/response_json.h"

namespace real_chromium_test {

namespace browser = kova::os::browser;
namespace internal = kova::os::browser::internal;
namespace cb = kova::contracts::browser;
using kova::json::JsonValue;

// Starts the browser on a private X server, loads a hand-made form into its first tab, and
// compares snapshots and actions with what the page itself reports. The display is a member of the
// fixture, so it is up before SetUp sets DISPLAY and launches the browser. Actions go through the
// public browser calls, while page edits and read-backs use a separate DevTools connection, so a
// reported outcome is checked against the page. The last step stops the session and waits for its
// process and profile to go.
constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kXvfb = "/usr/bin/Xvfb";

// A private X server for the test's scope.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // With -displayfd 1 the server picks a free display number and writes it to its standard
    // output, here the write end of the pipe, so no number has to be fixed in advance.
    const std::vector<std::string> argv = {kXvfb, "-displayfd",  "1",         "-screen",
                                           "0",   "1280x800x24", "-nolisten", "tcp"};
    const auto pid = kova::os::spawn_process(argv, {.out = fds[1]});
    ::close(fds[1]);
    if (!pid) {
      ::close(fds[0]);
      return;
    }
    pid_ = *pid;
    // The read blocks until the newline. The parent's write end is already closed, so a server
    // that dies early ends the loop with end of file instead of hanging the test.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // An answer of 99 gives ":99". With no answer the name stays empty, which SetUp treats as a
    // failure.
    if (!number.empty()) display_ = ":" + number;
  }
  // Two copies would both signal and wait for the same process.
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    // The guard matters: kill with a pid of -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class RealChromiumTest : public browser_fixture::BrowserTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChromium) || !std::filesystem::exists(kXvfb)) {
      GTEST_SKIP() << "chromium or Xvfb is not installed (Debian packages chromium and xvfb)";
    }
    ASSERT_FALSE(display_.name().empty());
    // This must come before the browser starts, since a process takes its environment at launch.
    display_env_.set(display_.name());
    std::string program = kChromium;
    if (::geteuid() == 0) {
      // Chromium refuses to run as root with its sandbox.
      install(browser_fixture::kChromium, "exec /usr/bin/chromium --no-sandbox \"$@\"", "chromium");
    } else {
      kova::os::set_tool_program(browser_fixture::kChromium, program);
    }
    ASSERT_TRUE(browser::start_owned_session(120));
    const auto tabs = browser::tabs(browser::bridge_session());
    ASSERT_TRUE(tabs && !tabs->empty());
    tab_ = (*tabs)[0].id;
    session_ = internal::live_session(browser::bridge_session());
    ASSERT_TRUE(session_);
    // A connection of the test's own, kept for the whole test to load the page and read it back.
    control_ = internal::connect_target(*session_, tab_);
    ASSERT_TRUE(control_);
  }

  // Runs `expression` in the page through the test's own connection.
  JsonValue evaluate(const std::string& expression) {
    const auto answer =
        internal::send_command(*control_, *session_, "Runtime.evaluate",
                               JsonValue::object({{"expression", JsonValue::string(expression)},
                                                  {"returnByValue", JsonValue::boolean(true)}}));
    if (!answer) return JsonValue();
    // The answer is already the command's result, and Runtime.evaluate nests the evaluated object
    // under a second "result". A failed command and an undefined expression both come out as JSON
    // null.
    const JsonValue* result = answer->find("result");
    const JsonValue* value = result != nullptr ? result->find("value") : nullptr;
    return value != nullptr ? *value : JsonValue();
  }

  void put_document(const std::string& html) {
    const auto tree =
        internal::send_command(*control_, *session_, "Page.getFrameTree", JsonValue::object({}));
    ASSERT_TRUE(tree);
    // The root of the frame tree is the tab's main frame, whose content is replaced in place
    // without a navigation. That is why the snapshot's address is still about:blank.
    const JsonValue frame_id = *tree->find("frameTree")->find("frame")->find("id");
    ASSERT_TRUE(internal::send_command(
        *control_, *session_, "Page.setDocumentContent",
        JsonValue::object({{"frameId", frame_id}, {"html", JsonValue::string(html)}})));
  }

  std::optional<cb::PageSnapshot> snap() {
    return browser::snapshot(browser::bridge_session(), tab_);
  }

  // The id of the snapshot node named `name`.
  static std::uint32_t node(const cb::PageSnapshot& snapshot, std::string_view name) {
    for (const cb::PageNode& candidate : snapshot.nodes) {
      if (candidate.name == name) return candidate.id;
    }
    // ADD_FAILURE marks the test failed but lets it go on, because ASSERT macros cannot be used in
    // a function that returns a value.
    ADD_FAILURE() << "no node named " << name;
    return 0;
  }

  // Takes a fresh snapshot and acts on the node named `name`.
  browser::NativeOutcome act(std::string_view name, std::size_t kind, const std::string& text) {
    // The node id and the document passed to execute must come from the same snapshot, so one is
    // taken for each action.
    const auto taken = snap();
    if (!taken) return browser::NativeOutcome::Rejected;
    const std::uint32_t id = node(*taken, name);
    const auto value = *kova::contracts::machine::InsertTextValue::try_new(text);
    // Kind 2 fills and kind 3 selects; another kind stays a click, which ignores the text.
    cb::Action action{cb::Action::Click{id}};
    if (kind == 2) action = cb::Action{cb::Action::Fill{id, value}};
    if (kind == 3) action = cb::Action{cb::Action::Select{id, value}};
    return browser::execute(cb::Request{.session = browser::bridge_session(),
                                        .tab = tab_,
                                        .document = taken->document,
                                        .action = action});
  }

  VirtualDisplay display_;
  kova::testkit::ScopedEnv display_env_{"DISPLAY", std::nullopt};
  std::string tab_;
  std::shared_ptr<internal::OwnedSession> session_;
  std::optional<internal::DevToolsConnection> control_;
};

TEST_F(RealChromiumTest, SnapshotsAndThePageFunctionOnARealForm) {
  // Each control is one case: plain, password, hidden, file, long text, select, disabled,
  // transparent, covered by an opaque div, and one whose handler rewrites what is typed. The
  // aria-label is the name the test looks nodes up by.
  put_document(
      "<!doctype html><html><body style='margin:0'>"
      "<input id=login aria-label=login value=ivan>"
      "<input aria-label=password type=password value=secret>"
      "<input type=hidden value=hidden-secret>"
      "<input aria-label=upload type=file>"
      "<textarea id=note aria-label=note>" +
      std::string(400, 'a') +
      "</textarea>"
      "<select id=colour aria-label=colour><option value=r>Red</option>"
      "<option value=g>Green</option></select>"
      "<input aria-label=off disabled value=d>"
      "<input aria-label=faded style='opacity:0' value=f>"
      "<div style='position:relative'><input aria-label=covered value=c>"
      "<div "
      "style='position:absolute;left:0;top:0;width:100%;height:100%;background:#fff'></div></div>"
      "<input id=shout aria-label=shout oninput='this.value=this.value.toUpperCase()'>"
      "</body></html>");

  const auto first = snap();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->url, "about:blank");
  std::vector<std::string> values;
  for (const cb::PageNode& n : first->nodes) values.push_back(n.name + "=" + n.value);
  const auto has = [&](const std::string& entry) {
    return std::find(values.begin(), values.end(), entry) != values.end();
  };
  EXPECT_TRUE(has("login=ivan")) << testing::PrintToString(values);
  // The password field is listed, but with an empty value.
  EXPECT_TRUE(has("password=")) << testing::PrintToString(values);
  for (const std::string& entry : values) {
    // Searching for "secret" also catches the hidden input's "hidden-secret".
    EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
  }

  const auto second = snap();
  ASSERT_TRUE(second);
  // An untouched page keeps its document value between snapshots.
  EXPECT_EQ(second->document, first->document);
  // Only the character at index 350 of 400 changes and the length stays the same, so the document
  // value must depend on text that deep in a field.
  evaluate(
      "(() => { const n = document.getElementById('note'); "
      "n.value = n.value.slice(0, 350) + 'b' + n.value.slice(351); return 1; })()");
  const auto third = snap();
  ASSERT_TRUE(third);
  EXPECT_NE(third->document, first->document);

  EXPECT_EQ(act("login", 2, "петя"), browser::NativeOutcome::Accepted);
  EXPECT_EQ(evaluate("document.getElementById('login').value").as_string(), "петя");
  // The option is chosen by its label "Green", while the page reports its value "g".
  EXPECT_EQ(act("colour", 3, "Green"), browser::NativeOutcome::Accepted);
  EXPECT_EQ(evaluate("document.getElementById('colour').value").as_string(), "g");
  // These nodes are all in the snapshot, or node() would fail the test, yet filling them is
  // refused.
  for (const char* refused : {"password", "off", "faded", "covered"}) {
    EXPECT_EQ(act(refused, 2, "x"), browser::NativeOutcome::Rejected) << refused;
  }
  // The input handler turns "tiho" into "TIHO", so the field does not hold the text that was sent.
  // The outcome is Unknown rather than Rejected, because the page did change.
  EXPECT_EQ(act("shout", 2, "tiho"), browser::NativeOutcome::Unknown);
  EXPECT_EQ(evaluate("document.getElementById('shout').value").as_string(), "TIHO");

  // Kept now, because the process is looked up after the session has ended.
  const pid_t pid = static_cast<pid_t>(session_->browser_pid);
  // The scroll is only a starting value; the next line replaces it with the stop alternative.
  cb::Action stop{cb::Action::Scroll{true}};
  stop.v.emplace<cb::Action::kStop>();
  EXPECT_EQ(browser::execute(cb::Request{.session = browser::bridge_session(),
                                         .tab = std::nullopt,
                                         .document = std::nullopt,
                                         .action = stop}),
            browser::NativeOutcome::Accepted);
  EXPECT_TRUE(browser_fixture::eventually(
      [] { return !browser::internal::has_entry(browser::bridge_session()); }));
  // Signal 0 only probes. It still succeeds for a zombie, so this also requires that the browser
  // was reaped.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_TRUE(browser_fixture::eventually([this] { return !std::filesystem::exists(profile()); }));
}

}  // namespace real_chromium_test
