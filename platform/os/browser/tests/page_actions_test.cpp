// Page snapshots and page actions against a scripted page.
#include "browser_fixture.h"

namespace page_actions_test {

namespace browser = kova::os::browser;
namespace cb = kova::contracts::browser;
using browser_fixture::BrowserTest;
using fake_devtools::FakeDevTools;
using kova::json::JsonValue;

// A scripted page: its frame URL, its accessibility nodes (JSON text) and
// the attributes each text box's DOM description gives.
struct Page {
  // The fake calls the handlers on its connection threads, while set_nodes is called from the
  // test; the mutex keeps a reply from reading half-replaced nodes.
  std::mutex mutex;
  std::string url = "https://example.com/form";
  std::string nodes;
  std::map<std::uint64_t, std::string> attributes;  // backend id -> JSON array text
  std::string function_answer = "accepted";

  void serve(FakeDevTools& fake) {
    fake.on("Page.getFrameTree", [this](std::uint64_t id, const JsonValue&) {
      const std::lock_guard lock(mutex);
      return std::vector<std::string>{FakeDevTools::result(
          id, R"({"frameTree":{"frame":{"id":"F1","loaderId":"L1","url":")" + url + R"("}}})")};
    });
    fake.on("Accessibility.getFullAXTree", [this](std::uint64_t id, const JsonValue&) {
      const std::lock_guard lock(mutex);
      return std::vector<std::string>{FakeDevTools::result(id, R"({"nodes":)" + nodes + "}")};
    });
    fake.on("DOM.describeNode", [this](std::uint64_t id, const JsonValue& params) {
      const std::lock_guard lock(mutex);
      // A node without an entry is described without attributes, which is how node 3 of the form
      // becomes a box of unknown type.
      const auto found = attributes.find(params.find("backendNodeId")->as_u64());
      return std::vector<std::string>{FakeDevTools::result(
          id, found == attributes.end() ? R"({"node":{}})"
                                        : R"({"node":{"attributes":)" + found->second + "}}")};
    });
    fake.on("Page.createIsolatedWorld", [](std::uint64_t id, const JsonValue&) {
      return std::vector<std::string>{FakeDevTools::result(id, R"({"executionContextId":7})")};
    });
    fake.on("DOM.resolveNode", [](std::uint64_t id, const JsonValue&) {
      return std::vector<std::string>{FakeDevTools::result(id, R"({"object":{"objectId":"O1"}})")};
    });
    // No script is run: the reply is `function_answer` whatever function and arguments were sent,
    // so a test of the arguments has to look at the recorded command.
    fake.on("Runtime.callFunctionOn", [this](std::uint64_t id, const JsonValue&) {
      const std::lock_guard lock(mutex);
      return std::vector<std::string>{FakeDevTools::result(
          id, R"({"result":{"type":"string","value":")" + function_answer + R"("}})")};
    });
    fake.on("Page.getNavigationHistory", [](std::uint64_t id, const JsonValue&) {
      return std::vector<std::string>{FakeDevTools::result(
          id, R"({"currentIndex":0,"entries":[{"id":5,"url":"https://example.com/form"}]})")};
    });
  }
  void set_nodes(std::string text) {
    const std::lock_guard lock(mutex);
    nodes = std::move(text);
  }
};

// The texts go into the JSON unescaped, so a caller escapes quotes itself, and `extra` must start
// with its own comma, as it is appended after the last member.
std::string ax_node(std::uint64_t id, std::string_view role, std::string_view name,
                    std::string_view value, std::string_view extra = "") {
  return R"({"backendDOMNodeId":)" + std::to_string(id) + R"(,"role":{"type":"role","value":")" +
         std::string(role) + R"("},"name":{"type":"computedString","value":")" + std::string(name) +
         R"("},"value":{"type":"string","value":")" + std::string(value) + R"("})" +
         std::string(extra) + "}";
}

// Index 350 lies past the 300 characters a snapshot shows, so changing it alters the page but not
// the shown value.
std::string long_value(char at_350) {
  std::string value(400, 'a');
  value[350] = at_350;
  return value;
}

// A form: a login box, a password box, a box without attributes, a long
// text area, a button; an ignored node and a node without a usable id.
std::string form_nodes(char long_value_at_350 = 'a', std::string_view password = "secret") {
  // The button's second property puts "value" before "name", so a reader can't depend on member
  // order, and its false leaves the button enabled.
  return "[" + ax_node(1, "textbox", "Логин", "ivan") + "," +
         ax_node(2, "textbox", "Пароль", password) + "," +
         ax_node(3, "textbox", "Без атрибутов", "x") + "," +
         ax_node(4, "textbox", "Заметка", long_value(long_value_at_350)) + "," +
         ax_node(
             5, "button", "Войти", "",
             R"(,"properties":[{"name":"focusable","value":{"type":"booleanOrUndefined","value":true}},{"value":{"type":"boolean","value":false},"name":"disabled"}])") +
         "," + R"({"ignored":true,"backendDOMNodeId":6,"role":{"value":"generic"}})" + "," +
         R"({"backendDOMNodeId":-1,"role":{"value":"generic"}})" + "]";
}

cb::Request click(std::optional<std::string> document, std::uint32_t node) {
  return cb::Request{.session = browser::bridge_session(),
                     .tab = "T1",
                     .document = std::move(document),
                     .action = cb::Action{cb::Action::Click{node}}};
}

// `index` is the action's position in the variant: 5 is "back" and 10 is "stop", which goes
// without a tab. Other indexes leave the scroll action set first.
cb::Request bare(std::size_t index, std::optional<std::string> document) {
  cb::Action action{cb::Action::Scroll{true}};
  if (index == 5) action.v.emplace<5>();
  if (index == 10) action.v.emplace<10>();
  return cb::Request{.session = browser::bridge_session(),
                     .tab = index == 10 ? std::nullopt : std::optional<std::string>("T1"),
                     .document = std::move(document),
                     .action = action};
}

// Carries no document, so it can be executed without a snapshot. The link is dereferenced
// unchecked: `url` must be one that WebLink accepts.
cb::Request navigate(const std::string& url) {
  return cb::Request{
      .session = browser::bridge_session(),
      .tab = "T1",
      .document = std::nullopt,
      .action =
          cb::Action{cb::Action::Navigate{*kova::contracts::web_context::WebLink::try_new(url)}}};
}

// Gives each test a live session of 600 seconds on a page scripted before the browser starts; the
// base class's destructor revokes it. A test that moves the session's clock must stay below those
// 600 seconds, or the session reaches its deadline.
class PageActionsTest : public BrowserTest {
 protected:
  void SetUp() override {
    // Node 2 has its type in capitals and after its name, so recognising a password box must not
    // depend on case or order. Node 3 is left out, and node 4 has attributes but no type; its
    // value is still shown.
    page_.attributes = {{1, R"(["type","text","name","login"])"},
                        {2, R"(["name","pass","type","PASSWORD"])"},
                        {4, R"(["name","note"])"}};
    page_.set_nodes(form_nodes());
    page_.serve(fake_);
    ASSERT_TRUE(start_on(fake_));
  }
  std::optional<cb::PageSnapshot> snap() {
    return browser::snapshot(browser::bridge_session(), "T1");
  }

  FakeDevTools fake_;
  Page page_;
};

TEST_F(PageActionsTest, SnapshotsWithholdSecretValuesAndDigestTheWholePage) {
  const auto first = snap();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->url, "https://example.com/form");
  EXPECT_EQ(first->tab, "T1");
  EXPECT_EQ(first->session, browser::bridge_session());
  EXPECT_FALSE(first->truncated);
  // Two of the seven entries are dropped: the ignored one and the one with id -1.
  ASSERT_EQ(first->nodes.size(), 5U);
  EXPECT_EQ(first->nodes[0], (cb::PageNode{1, "textbox", "Логин", "ivan"}));
  EXPECT_EQ(first->nodes[1], (cb::PageNode{2, "textbox", "Пароль", ""}));
  // With no attributes, nothing tells this box from a password box, and its value is withheld as
  // well.
  EXPECT_EQ(first->nodes[2], (cb::PageNode{3, "textbox", "Без атрибутов", ""}));
  EXPECT_EQ(first->nodes[3].value, std::string(300, 'a'));
  EXPECT_EQ(first->document.size(), 64U);

  // The digest depends on the page, not on when it was taken: an unchanged page gives the same
  // document again.
  EXPECT_EQ(snap()->document, first->document);
  page_.set_nodes(form_nodes('a', "typed"));
  EXPECT_EQ(snap()->document, first->document) << "a withheld value is not digested";
  page_.set_nodes(form_nodes('b'));
  EXPECT_NE(snap()->document, first->document) << "a change past the 300 shown characters";

  // Only "about:blank" and https pages without user information are read.
  for (const char* url :
       {"http://example.com/", "https://user@example.com/", "file:///etc/passwd"}) {
    page_.url = url;
    EXPECT_FALSE(snap()) << url;
  }
  page_.url = "about:blank";
  EXPECT_TRUE(snap());
}

TEST_F(PageActionsTest, APageReadGivesItsTextAndEnablesNoAction) {
  // The literal puts an escaped quote into the node's JSON; the read has to decode it and escape
  // it again in its own text.
  page_.set_nodes("[" + ax_node(5, "button", "Войти \\\"сейчас\\\"", "") + "]");
  const auto read = browser::read_page(std::nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->url, "https://example.com/form");
  EXPECT_EQ(
      read->text,
      R"(["https://example.com/form",[{"id":5,"role":"button","name":"Войти \"сейчас\"","value":""}]])");
  EXPECT_EQ(read->node_count, 1U);
  EXPECT_GT(read->captured_at_ms, 0U);
  // The listing holds one page target, so index 1 is past its end.
  EXPECT_FALSE(browser::read_page(1));

  // A read after the stamp was spent gives no new one.
  const auto taken = snap();
  ASSERT_TRUE(taken);
  EXPECT_EQ(browser::execute(click(taken->document, 5)), browser::NativeOutcome::Accepted);
  ASSERT_TRUE(browser::read_page(0));
  // The page is unchanged, so the document still matches; the click fails because the read did not
  // renew the spent stamp.
  EXPECT_EQ(browser::execute(click(taken->document, 5)), browser::NativeOutcome::Rejected);
  browser::revoke(browser::bridge_session());
  EXPECT_FALSE(browser::read_page(0));
}

TEST_F(PageActionsTest, SnapshotsStopAtTwoHundredNodesOrTheirByteBudget) {
  // Ids run from 1. With `ignored_every` 4 the nodes 4, 8, 12 and so on are ignored; 0 ignores
  // none and is tested first, which avoids a division by zero.
  const auto buttons = [](std::size_t count, std::size_t ignored_every, std::string_view name) {
    std::string nodes = "[";
    for (std::size_t i = 1; i <= count; ++i) {
      if (i > 1) nodes += ',';
      nodes += ignored_every != 0 && i % ignored_every == 0
                   ? R"({"ignored":true,"backendDOMNodeId":)" + std::to_string(i) + "}"
                   : ax_node(i, "button", name, "");
    }
    return nodes + "]";
  };
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "ж";
  struct Case {
    const char* name;
    std::string nodes;
    std::size_t kept;
    bool truncated;
  };
  // In the second case 201 / 4 = 50 nodes are ignored and the 151 others all kept, yet the
  // snapshot counts as truncated, as the raw list is longer than 200. The last case has under 200
  // nodes, so the bytes end it: 54 names take 32400 bytes, 55 take 33000.
  const Case cases[] = {
      {"250 buttons", buttons(250, 0, "b"), 200, true},
      {"201 entries, 151 kept", buttons(201, 4, "b"), 151, true},
      {"200 buttons", buttons(200, 0, "b"), 200, false},
      // 600 bytes a name: the 55th passes 32768 bytes.
      {"wide names", buttons(120, 0, wide), 54, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_.set_nodes(c.nodes);
    const auto taken = snap();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->nodes.size(), c.kept);
    EXPECT_EQ(taken->truncated, c.truncated);
  }
}

TEST_F(PageActionsTest, AStampServesOneActionForLessThanThirtySeconds) {
  auto taken = snap();
  ASSERT_TRUE(taken);
  kova::os::browser::internal::set_clock_offset(std::chrono::seconds(29));
  EXPECT_EQ(browser::execute(click(taken->document, 5)), browser::NativeOutcome::Accepted);
  EXPECT_EQ(fake_.count("Runtime.callFunctionOn"), 1U);
  // The stamp is spent.
  EXPECT_EQ(browser::execute(click(taken->document, 5)), browser::NativeOutcome::Rejected);

  taken = snap();
  ASSERT_TRUE(taken);
  // The offset replaces the former one and is not added to it. This snapshot was taken at 29, so
  // at 59 it is 30 seconds old, which is already too old.
  kova::os::browser::internal::set_clock_offset(std::chrono::seconds(59));
  EXPECT_EQ(browser::execute(click(taken->document, 5)), browser::NativeOutcome::Rejected);
  // Still the one call from the accepted click: the late one was refused before reaching the page.
  EXPECT_EQ(fake_.count("Runtime.callFunctionOn"), 1U);

  // The page-side function's answers.
  for (const auto& [answer, outcome] : {std::pair{"rejected", browser::NativeOutcome::Rejected},
                                        std::pair{"changed", browser::NativeOutcome::Unknown}}) {
    page_.function_answer = answer;
    // A new snapshot per round, as a click spends its stamp.
    taken = snap();
    ASSERT_TRUE(taken);
    EXPECT_EQ(browser::execute(click(taken->document, 5)), outcome) << answer;
  }
  // Kept in a local, since `call` refers into it and commands() returns a copy.
  const auto calls = fake_.commands();
  const JsonValue& call = calls.back();
  EXPECT_EQ(call.find("method")->as_string(), "Runtime.callFunctionOn");
  EXPECT_EQ(kova::json::to_json_text(*call.find("params")->find("arguments")),
            R"([{"value":"click"},{"value":""}])");
  EXPECT_EQ(call.find("params")->find("objectId")->as_string(), "O1");
}

TEST_F(PageActionsTest, AChangedPageOrAnUnlistedNodeIsRejectedBeforeAnyInput) {
  auto taken = snap();
  ASSERT_TRUE(taken);
  // Changes the text area, not the button that is clicked: the digest covers the whole page, so
  // this voids the stamp too.
  page_.set_nodes(form_nodes('c'));
  EXPECT_EQ(browser::execute(click(taken->document, 5)), browser::NativeOutcome::Rejected);
  taken = snap();
  ASSERT_TRUE(taken);
  // Node 6 is in the tree but ignored, so the snapshot did not list it.
  EXPECT_EQ(browser::execute(click(taken->document, 6)), browser::NativeOutcome::Rejected);
  taken = snap();
  ASSERT_TRUE(taken);
  // Has the length of a document but is not the one the snapshot gave.
  EXPECT_EQ(browser::execute(click(std::string(64, 'f'), 5)), browser::NativeOutcome::Rejected);
  EXPECT_EQ(fake_.count("Runtime.callFunctionOn"), 0U);
  // No node was looked up either: the refusals came before the target was resolved.
  EXPECT_EQ(fake_.count("DOM.resolveNode"), 0U);
}

TEST_F(PageActionsTest, NavigationHistoryAndStop) {
  EXPECT_EQ(browser::execute(navigate("http://example.com/")), browser::NativeOutcome::Rejected);
  EXPECT_EQ(fake_.count("Page.navigate"), 0U);
  // Page.navigate has no handler here; the fake's default empty result counts as accepted.
  EXPECT_EQ(browser::execute(navigate("https://example.com/next")),
            browser::NativeOutcome::Accepted);
  EXPECT_EQ(fake_.count("Page.navigate"), 1U);

  // "back" on the first history entry sends no navigation.
  const auto taken = snap();
  ASSERT_TRUE(taken);
  // The history is asked for, but index 0 has no entry before it; the outcome is then Unknown, not
  // Rejected.
  EXPECT_EQ(browser::execute(bare(5, taken->document)), browser::NativeOutcome::Unknown);
  EXPECT_EQ(fake_.count("Page.getNavigationHistory"), 1U);
  EXPECT_EQ(fake_.count("Page.navigateToHistoryEntry"), 0U);

  // Another session id is refused, even to stop.
  cb::Request foreign = bare(10, std::nullopt);
  foreign.session = kova::contracts::Uuid::new_v4();
  EXPECT_EQ(browser::execute(foreign), browser::NativeOutcome::Rejected);

  EXPECT_EQ(browser::execute(bare(10, std::nullopt)), browser::NativeOutcome::Accepted);
  // The first stop ended the session, so there is none left to stop.
  EXPECT_EQ(browser::execute(bare(10, std::nullopt)), browser::NativeOutcome::Rejected);
  EXPECT_TRUE(browser_fixture::eventually(
      [] { return !browser::internal::has_entry(browser::bridge_session()); }));
  EXPECT_TRUE(browser_fixture::eventually([this] { return !std::filesystem::exists(profile()); }));
}

}  // namespace page_actions_test
