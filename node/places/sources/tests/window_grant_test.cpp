// Window grants over the accessibility readers and a scripted desktop: a
// grant issued only for the window the user chose, its lifetime clamped,
// and nothing written when the window changed or cannot be asked; then the
// grant listed among the source permissions of a real node and revoked.
#include "kova/place_sources/window_grant.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kova/contracts/wall_clock.h"
#include "kova/place_sources/place.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "node_screens_test_support.h"

namespace kova::place_sources {
namespace window_grant_test {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace dt = kova::os::desktop;

// A desktop of bare windows, each its own element: a window replaced by
// another of the same number is a new element.
class BareWindows final : public dt::AccessibilityPort {
 public:
  // Replaces rather than adds: an entry with the same window number is erased first, so the list
  // never holds that number twice. The element key is kept per process, so a second window shown
  // for the same pid would overwrite the key of the first, and windows_of() would report just the
  // newer one.
  void show(std::int32_t pid, std::int64_t number, std::string key) {
    // Held across both updates, so no reader call can run between the new list entry and its new
    // key.
    const std::lock_guard lock(mutex_);
    std::erase_if(listed_, [&](const ListedWindow& w) { return w.window_number == number; });
    listed_.push_back({"Telegram", pid, number, 0, dt::Bounds{0, 0, 800, 600}});
    keys_[pid] = std::move(key);
  }

  bool trusted() override { return true; }
  bool secure_input() override { return false; }
  std::vector<ListedWindow> windows() override {
    const std::lock_guard lock(mutex_);
    return listed_;
  }
  std::optional<Element> application(std::int32_t pid) override {
    const std::lock_guard lock(mutex_);
    if (!keys_.contains(pid)) return std::nullopt;
    // The pid travels inside the key, as "app4242" for 4242. windows_of() cuts the first three
    // characters to get it back, so the prefix and that cut must change together.
    return Element{"app" + std::to_string(pid), nullptr};
  }
  std::expected<std::vector<Element>, Fault> windows_of(const Element& app) override {
    const std::lock_guard lock(mutex_);
    // Expects an element made by application(). Another key may make std::stoi throw, and a pid
    // never shown makes keys_.at() throw.
    const std::int32_t pid = std::stoi(app.key.substr(3));
    return std::vector<Element>{Element{keys_.at(pid), nullptr}};
  }
  std::expected<std::vector<Element>, Fault> children(const Element&) override {
    return std::vector<Element>{};
  }
  std::expected<std::string, Fault> role(const Element&) override { return "AXWindow"; }
  std::expected<std::string, Fault> subrole(const Element&) override {
    return std::unexpected(Fault::NoValue);
  }
  bool is_text(const Element&) override { return false; }
  // The same rectangle show() puts in the list, so the listed window and its element agree on
  // bounds.
  std::optional<dt::Bounds> frame(const Element&) override { return dt::Bounds{0, 0, 800, 600}; }
  std::optional<std::string> title(const Element&) override { return "Чат"; }
  // From here down the element offers no text, selection or focus. A text grant is still issued
  // over it in the tests, so issuing does not depend on readable content.
  std::optional<std::int64_t> character_count(const Element&) override { return std::nullopt; }
  std::optional<std::string> text_range(const Element&, std::int64_t, std::int64_t) override {
    return std::nullopt;
  }
  std::optional<std::string> selected_text(const Element&) override { return std::nullopt; }
  bool set_selected_text(const Element&, std::string_view) override { return false; }
  std::optional<Element> focused_element(const Element&) override { return std::nullopt; }
  std::optional<bool> activate(const ListedWindow&) override { return false; }

 private:
  std::mutex mutex_;
  std::vector<ListedWindow> listed_;
  std::map<std::int32_t, std::string> keys_;
};

// Both try_new results are dereferenced unchecked, so these literals must stay values that they
// accept. The tests compare stored grants with a fresh call, which works because each call builds
// an equal source.
cx::ObservationSource telegram_source() {
  return cx::ObservationSource{*c::machine::WindowRef::try_new(
      *c::machine::ApplicationName::try_new("Telegram"), 4242, 7, "win-7")};
}

// The readers over a scripted desktop with the Telegram window 7, and the
// request for it as the user chose it.
struct ChosenWindow {
  ChosenWindow() {
    // The window must be on the desktop before its identity is asked for. A failed lookup leaves
    // identity empty, which the first test asserts against before issuing anything.
    desktop->show(4242, 7, "telegram-7");
    identity = readers.window_element_id(4242, 7).value_or("");
  }
  // Carries the identity read at construction and never asks the readers again, so a request made
  // after another show() still names the element first chosen. Each call makes a new consumer id.
  WindowGrantRequest request(std::int64_t lifetime = 120) const {
    return WindowGrantRequest{.consumer = cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}},
                              .expected_identity = identity,
                              .window = {.owner_name = "Telegram",
                                         .element_id = identity,
                                         .window_number = 7,
                                         .process_id = 4242},
                              .lifetime_seconds = lifetime,
                              .byte_limit = 4096,
                              .source = telegram_source()};
  }
  // Shared with the readers, so a test can change the desktop after they were built. It must be
  // declared before them, since members are initialised in declaration order.
  std::shared_ptr<BareWindows> desktop = std::make_shared<BareWindows>();
  dt::Readers readers{desktop};
  std::string identity;
};

TEST(WindowGrant, IssuedOnlyForTheChosenWindow) {
  testkit::TempDir dir;
  store::SqliteStore store = *store::testing::open_new_store(dir.file("kova.sqlite3"));
  ChosenWindow chosen;
  ASSERT_FALSE(chosen.identity.empty());

  struct Lifetime {
    std::int64_t asked;
    std::int64_t given;
  };
  // Lifetimes are clamped to 1 through 600 seconds, not refused: 0 and -5 give 1, 120 passes
  // unchanged, 3600 gives 600.
  for (const Lifetime lifetime : {Lifetime{0, 1}, Lifetime{-5, 1}, Lifetime{120, 120},
                                  Lifetime{3600, 600}}) {
    const auto grant = issue_window_grant(chosen.request(lifetime.asked), store, chosen.readers,
                                          &context::spec::text_grant_spec);
    ASSERT_TRUE(grant.has_value()) << lifetime.asked;
    EXPECT_EQ(grant->expires_at().seconds() - grant->issued_at().seconds(), lifetime.given);
    EXPECT_EQ(grant->data_kind(), cx::DataKind::VisibleText);
    const auto stored = store.context_grant(grant->grant_id()).value();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->source(), telegram_source());
  }
  const auto screen = issue_window_grant(chosen.request(), store, chosen.readers,
                                         &context::spec::screen_grant_spec);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(screen->data_kind(), cx::DataKind::ScreenReading);
  // Five grants exist by now, four text and one screen. The limit of 64 is far above that, so an
  // extra grant written by a refused case would show in the count.
  const std::size_t issued = store.recent_context_grants(64)->size();

  struct Refused {
    std::string name;
    std::function<WindowGrantRequest()> request;
    // Runs just ahead of the request, to change the desktop for its case.
    std::function<void()> before;
    WindowGrantRefusal expected;
  };
  const std::vector<Refused> cases = {
      {"an identity of 129 bytes",
       [&] {
         auto r = chosen.request();
         // Only the expected identity changes; the window's element_id stays valid, so the refusal
         // comes from this field.
         r.expected_identity = std::string(129, 'x');
         return r;
       },
       [] {}, WindowGrantRefusal::Invalid},
      {"no such window",
       [&] {
         auto r = chosen.request();
         // Number 8 was never shown, which gives Unavailable. A window that exists under another
         // identity gives Invalid instead.
         r.window.window_number = 8;
         return r;
       },
       [] {}, WindowGrantRefusal::Unavailable},
      {"the window replaced since the choice", [&] { return chosen.request(); },
       [&] { chosen.desktop->show(4242, 7, "telegram-7-again"); }, WindowGrantRefusal::Invalid},
  };
  for (const Refused& c : cases) {
    c.before();
    const auto grant =
        issue_window_grant(c.request(), store, chosen.readers, &context::spec::text_grant_spec);
    ASSERT_FALSE(grant.has_value()) << c.name;
    EXPECT_EQ(grant.error(), c.expected) << c.name;
  }
  EXPECT_EQ(store.recent_context_grants(64)->size(), issued);
}

TEST(WindowCandidatesTest, OnlyValidWindowSourcesAreKeptInOrder) {
  // The first two rows mark the length limit: an element id of 128 bytes is kept, 129 is dropped.
  // The last three fall to window number 0, a slash in the application name and a blank element
  // id.
  const std::vector<ListedWindow> listed{
      {"Telegram", std::string(128, 'r'), "Чат", 10, 1},
      {"Telegram", std::string(129, 'r'), "Чат", 10, 2},
      {"Firefox", "w-3", std::nullopt, 11, 3},
      {"Firefox", "w-0", "Ноль", 11, 0},
      {"a/b", "w-5", "Слэш", 12, 5},
      {"Files", "  ", "Пусто", 13, 6},
  };
  const auto kept = window_candidates(listed);
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(kept[0].window_id, 1U);
  EXPECT_EQ(kept[0].application.str(), "Telegram");
  EXPECT_EQ(kept[1].window_id, 3U);
  // A missing title does not drop a window; it stays empty in the candidate.
  EXPECT_EQ(kept[1].title, std::nullopt);
  EXPECT_TRUE(window_candidates({}).empty());
}

}  // namespace window_grant_test
}  // namespace kova::place_sources

namespace kova::node_host::testing {
namespace window_grant_place_test {

namespace ps = kova::place_sources;

class WindowGrantPlaceTest : public NodeScreensTest {};

TEST_F(WindowGrantPlaceTest, AnIssuedWindowGrantIsListedAndRevoked) {
  ps::window_grant_test::ChosenWindow chosen;
  // Written straight into the running node's own store, so the palette finds the grant there,
  // while the window checks still use the scripted desktop.
  const auto grant = ps::issue_window_grant(chosen.request(), *node_->host().store(),
                                            chosen.readers, &context::spec::text_grant_spec);
  ASSERT_TRUE(grant.has_value());
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::SourcePermissions}));
  const Show list = settled();
  ASSERT_EQ(list.view.rows.size(), 1u);
  EXPECT_EQ(list.view.rows[0].title, "Telegram");
  // Each step acts on the screen returned by the one before: the grant's row, then "Отозвать"
  // twice, since the first press alone does not finish the revocation.
  Show shown = act(act(act(list, "Telegram"), "Отозвать"), "Отозвать");
  // Bounds the wait, so a revocation that never completes fails the expectation below instead of
  // hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shown.view.line.text != "Разрешение отозвано." &&
         std::chrono::steady_clock::now() < deadline) {
    // settle() may return nothing; the last screen seen is then kept and checked again.
    if (auto next = settle()) shown = *next;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(shown.view.line.text, "Разрешение отозвано.");
  EXPECT_TRUE(shown.view.rows.empty());
  // Reads the stored grant too, so the test does not rest on the screen's message alone. The
  // record remains after revocation and carries its revocation time.
  EXPECT_TRUE((*node_->host().store()->context_grant(grant->grant_id()))->revoked_at());
}

}  // namespace window_grant_place_test
}  // namespace kova::node_host::testing
