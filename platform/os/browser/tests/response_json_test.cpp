// Listing targets and sending commands over the DevTools connection.
#include "kova/os/browser/internal/response_json.h"

#include "browser_fixture.h"

namespace response_json_test {

namespace browser = kova::os::browser;
namespace internal = kova::os::browser::internal;
using browser_fixture::BrowserTest;
using fake_devtools::FakeDevTools;
using kova::json::JsonValue;

// Runs the target listing and command code against a scripted local DevTools endpoint. A test sets
// the fake's listing or registers a handler per method, ties the session to it with start_on, then
// goes from live_session through connect_target to send_command. Handlers receive the command's id
// and return raw WebSocket frames, so they can send wrong ids, fragments, pings or oversized
// messages. Listing entries are pasted together without escaping, so ids and titles must already
// be valid inside a JSON string.
std::string page_target(const FakeDevTools& fake, const std::string& id, const std::string& title) {
  return R"({"id":")" + id + R"(","title":")" + title +
         R"(","type":"page","url":"https://example.com/","webSocketDebuggerUrl":")" +
         fake.page_url(id) + R"("})";
}

// The count is of pieces, not bytes: 301 times the two-byte "я" gives 602 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

using DevToolsTest = BrowserTest;

TEST(FirstPageTarget, IsTheFirstObjectOfTypePage) {
  struct Case {
    const char* name;
    const char* targets;
    std::optional<std::string> id;
  };
  // The first case puts a number, a string, another type, a type that is not a string and a
  // missing type before the page. All five must be passed over without an error, and A wins over B
  // because it comes first.
  const Case cases[] = {
      {"others skipped",
       R"([7, "page", {"type":"worker","id":"W"}, {"type":5,"id":"N"}, {"id":"X"},)"
       R"( {"type":"page","id":"A"}, {"type":"page","id":"B"}])",
       "A"},
      {"none", R"([{"type":"service_worker","id":"S"}, ["page"]])", std::nullopt},
      {"empty", "[]", std::nullopt},
  };
  for (const Case& each : cases) {
    auto parsed = kova::json::parse_json(each.targets);
    ASSERT_TRUE(parsed.has_value()) << each.name;
    const auto found = internal::first_page_target(parsed->as_array());
    // This check has to be fatal, since the lines below read the expected id only when a target
    // was found.
    ASSERT_EQ(found.has_value(), each.id.has_value()) << each.name;
    if (found) {
      EXPECT_EQ(found->find("id")->as_string(), *each.id) << each.name;
    }
  }
}

// Checks the fake itself, since the other tests rely on its handshake.
TEST(FakeDevToolsEndpoint, AnswersTheHandshakeOfTheWebSocketStandard) {
  // The example of RFC 6455, section 1.3.
  EXPECT_EQ(FakeDevTools::accept_for("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST_F(DevToolsTest, TargetListingsAreBoundedInSizeAndCount) {
  FakeDevTools fake;
  ASSERT_TRUE(start_on(fake));
  const std::string page = page_target(fake, "T1", "Пример");
  // A worker counts towards the number of targets but is not a tab, so the limit can be reached
  // while the tab count stays at one.
  const std::string worker = R"({"id":"W","title":"","type":"worker","url":""})";
  const std::string one_page = "[" + page + "]";
  struct Case {
    const char* name;
    std::string body;
    // None means that the whole listing is refused, not that it holds no tabs.
    std::optional<std::size_t> tabs;
  };
  // One page and 31 workers make 32 targets, the most accepted. For the size cases the same
  // listing is padded with trailing spaces, which JSON allows, up to 2 * 1024 * 1024 = 2097152
  // bytes and then one more, so only the length can decide.
  const Case cases[] = {
      {"32 targets", "[" + page + repeat("," + worker, 31) + "]", 1},
      {"33 targets", "[" + page + repeat("," + worker, 32) + "]", std::nullopt},
      {"exactly 2 MiB", one_page + std::string(2097152 - one_page.size(), ' '), 1},
      {"2 MiB and one byte", one_page + std::string(2097153 - one_page.size(), ' '), std::nullopt},
      {"not an array", R"({"id":"T1"})", std::nullopt},
      {"a page without a title is left out",
       "[" + page + R"(,{"id":"T2","type":"page","url":"about:blank"}])", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.set_listing(c.body);
    const auto tabs = browser::tabs(browser::bridge_session());
    ASSERT_EQ(tabs.has_value(), c.tabs.has_value());
    if (tabs) {
      EXPECT_EQ(tabs->size(), *c.tabs);
    }
  }

  // Titles are cut to 300 characters, not bytes.
  fake.set_listing("[" + page_target(fake, "T1", repeat("я", 301)) + "]");
  const auto tabs = browser::tabs(browser::bridge_session());
  ASSERT_TRUE(tabs && tabs->size() == 1);
  // The 602 bytes of the title become 600, which is 300 whole characters; a cut at 300 bytes would
  // leave 150.
  EXPECT_EQ((*tabs)[0],
            (browser::Tab{.id = "T1", .title = repeat("я", 300), .url = "https://example.com/"}));
}

TEST_F(DevToolsTest, OnlyTheSessionsOwnDebuggerAddressIsConnected) {
  FakeDevTools fake;
  ASSERT_TRUE(start_on(fake));
  const std::string port = std::to_string(fake.port());
  // Each address differs from an accepted one in a single part: port, loopback address, host name,
  // path or scheme. The neighbouring port wraps to 1 at 65535 to stay in range.
  const std::string refused[] = {
      "ws://127.0.0.1:" + std::to_string(fake.port() == 65535 ? 1 : fake.port() + 1) +
          "/devtools/page/T1",
      "ws://127.0.0.2:" + port + "/devtools/page/T1",
      "ws://example.com:" + port + "/devtools/page/T1",
      "ws://127.0.0.1:" + port + "/devtools/browser/T1",
      "wss://127.0.0.1:" + port + "/devtools/page/T1",
  };
  const auto session = internal::live_session(browser::bridge_session());
  ASSERT_TRUE(session);
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    fake.set_listing(
        R"([{"id":"T1","title":"","type":"page","url":"about:blank","webSocketDebuggerUrl":")" +
        url + R"("}])");
    EXPECT_FALSE(internal::connect_target(*session, "T1"));
  }
  // No handshake reached the fake, so the addresses were turned down before any upgrade on its
  // port.
  EXPECT_EQ(fake.upgrades(), 0);
  // The name localhost is accepted alongside the numeric address, provided the port is the
  // session's.
  fake.set_listing(
      R"([{"id":"T1","title":"","type":"page","url":"about:blank","webSocketDebuggerUrl":"ws://localhost:)" +
      port + R"(/devtools/page/T1"}])");
  EXPECT_TRUE(internal::connect_target(*session, "T1"));
  EXPECT_EQ(fake.upgrades(), 1);
}

TEST_F(DevToolsTest, CommandsMatchOnlyTheirOwnSuccessfulResponse) {
  FakeDevTools fake;
  // The id matches, but an error beside a result still makes the command fail.
  fake.on("Both", [](std::uint64_t id, const JsonValue&) {
    return std::vector<std::string>{FakeDevTools::frame(
        1, R"({"id":)" + std::to_string(id) + R"(,"error":{"code":-1},"result":{}})")};
  });
  // Only the last frame answers the command. Before it come the same id as a float and as text, a
  // ping, and an event split in two with another ping between its halves. The first argument of
  // frame is the opcode (1 text, 0 continuation, 9 ping), and false marks a message that is not
  // finished.
  fake.on("Ids", [](std::uint64_t id, const JsonValue&) {
    const std::string n = std::to_string(id);
    return std::vector<std::string>{
        FakeDevTools::frame(1, R"({"id":)" + n + R"(.0,"result":{"which":"float"}})"),
        FakeDevTools::frame(1, R"({"id":")" + n + R"(","result":{"which":"text"}})"),
        FakeDevTools::frame(9, "ping"),
        FakeDevTools::frame(1, R"({"method":"Page.event")", false),
        FakeDevTools::frame(9, "ping inside a message"),
        FakeDevTools::frame(0, R"(,"params":{}})"),
        FakeDevTools::result(id, R"({"which":"number"})")};
  });
  // The proper answer comes after 300 unrelated events, and the command must have given up before
  // reaching it.
  fake.on("Events", [](std::uint64_t id, const JsonValue&) {
    std::vector<std::string> frames(300, FakeDevTools::frame(1, R"({"method":"Page.event"})"));
    frames.push_back(FakeDevTools::result(id, "{}"));
    return frames;
  });
  fake.on("Silent", [](std::uint64_t, const JsonValue&) { return std::vector<std::string>{}; });
  // A message that is not JSON ends the command, even though a good answer follows it.
  fake.on("NotJson", [](std::uint64_t id, const JsonValue&) {
    return std::vector<std::string>{FakeDevTools::frame(1, "{"), FakeDevTools::result(id, "{}")};
  });
  // An answer with neither result nor error counts as success and gives JSON null.
  fake.on("Plain", [](std::uint64_t id, const JsonValue&) {
    return std::vector<std::string>{FakeDevTools::frame(1, R"({"id":)" + std::to_string(id) + "}")};
  });
  ASSERT_TRUE(start_on(fake));
  const auto session = internal::live_session(browser::bridge_session());
  ASSERT_TRUE(session);
  auto connection = internal::connect_target(*session, "T1");
  ASSERT_TRUE(connection);

  const auto matched = internal::send_command(*connection, *session, "Ids", JsonValue::object({}));
  ASSERT_TRUE(matched);
  EXPECT_EQ(kova::json::to_json_text(*matched), R"({"which":"number"})");
  const auto plain = internal::send_command(*connection, *session, "Plain", JsonValue::object({}));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->is_null());
  for (const char* failing : {"Both", "Events", "NotJson"}) {
    SCOPED_TRACE(failing);
    // Each failing command gets its own connection, because frames left unread by one would
    // otherwise meet the next.
    auto fresh = internal::connect_target(*session, "T1");
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(internal::send_command(*fresh, *session, failing, JsonValue::object({})));
  }
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(internal::send_command(*connection, *session, "Silent", JsonValue::object({})));
  // The socket's read time-out, well before the command's 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(8));

  // Every connection opens with the download refusal as command 1.
  const auto commands = fake.commands();
  // Fatal, because the lines below index into the list.
  ASSERT_GE(commands.size(), 3U);
  EXPECT_EQ(kova::json::to_json_text(commands[0]),
            R"({"id":1,"method":"Browser.setDownloadBehavior","params":{"behavior":"deny"}})");
  // Ids count up per connection, so the first command a test sends is number 2.
  EXPECT_EQ(kova::json::to_json_text(commands[1]), R"({"id":2,"method":"Ids","params":{}})");
  // One for the first connection and one for each of the three fresh ones.
  EXPECT_EQ(fake.count("Browser.setDownloadBehavior"), 4U);
}

TEST_F(DevToolsTest, WebSocketMessagesAndFramesAreBoundedToTwoMebibytes) {
  FakeDevTools fake;
  // A response padded to `size` bytes, in one frame or in two.
  const auto padded = [](std::uint64_t id, std::size_t size, bool split) {
    std::string text = R"({"id":)" + std::to_string(id) + R"(,"result":{}})";
    // The padding brings the payload to exactly `size` bytes; the frame header is not counted.
    text.append(size - text.size(), ' ');
    if (!split) return std::vector<std::string>{FakeDevTools::frame(1, text)};
    // For 2097153 bytes the halves are 1048576 and 1048577, each well under the limit, so
    // "SplitOver" fails only if the assembled message is measured.
    const std::size_t half = text.size() / 2;
    return std::vector<std::string>{FakeDevTools::frame(1, text.substr(0, half), false),
                                    FakeDevTools::frame(0, text.substr(half))};
  };
  fake.on("Whole", [&](std::uint64_t id, const JsonValue&) { return padded(id, 2097152, false); });
  fake.on("Split", [&](std::uint64_t id, const JsonValue&) { return padded(id, 2097152, true); });
  fake.on("Over", [&](std::uint64_t id, const JsonValue&) { return padded(id, 2097153, false); });
  fake.on("SplitOver",
          [&](std::uint64_t id, const JsonValue&) { return padded(id, 2097153, true); });
  ASSERT_TRUE(start_on(fake));
  const auto session = internal::live_session(browser::bridge_session());
  ASSERT_TRUE(session);
  for (const auto& [method, passes] : {std::pair{"Whole", true}, std::pair{"Split", true},
                                       std::pair{"Over", false}, std::pair{"SplitOver", false}}) {
    SCOPED_TRACE(method);
    auto connection = internal::connect_target(*session, "T1");
    ASSERT_TRUE(connection);
    EXPECT_EQ(
        internal::send_command(*connection, *session, method, JsonValue::object({})).has_value(),
        passes);
  }
}

TEST_F(DevToolsTest, ARevokedSessionSendsNothingMore) {
  FakeDevTools fake;
  ASSERT_TRUE(start_on(fake));
  const auto session = internal::live_session(browser::bridge_session());
  ASSERT_TRUE(session);
  auto connection = internal::connect_target(*session, "T1");
  ASSERT_TRUE(connection);
  // The connection was opened before the revocation, so it is the session's state, not a closed
  // socket of the test's making, that must stop the command.
  browser::revoke(browser::bridge_session());
  EXPECT_FALSE(internal::send_command(*connection, *session, "Page.reload", JsonValue::object({})));
  // The fake saw no such command: it was refused before sending, not merely left unanswered.
  EXPECT_EQ(fake.count("Page.reload"), 0U);
  EXPECT_FALSE(browser::tabs(browser::bridge_session()));
}

}  // namespace response_json_test
