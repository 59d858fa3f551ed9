// The file screens through a real scene host and node on a store file and a
// real folder: the folder allowed with its contents and indexed, searched
// by name, extension and size in pages of 50, a hit's text shown, the hit
// linked to a project and unlinked, and the access revoked with its index.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kova/contracts/projects.h"
#include "kova/files_storage/discovery.h"
#include "kova/node_chooser/selection.h"
#include "kova/node_chooser/testing/fake_portal.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/place_files/file_screens.h"
#include "kova/place_files/place.h"
#include "kova/store/sqlite_store.h"
#include "kova/testkit/scoped_env.h"
#include "kova_test_paths.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace files_place_test {

namespace fs = std::filesystem;
namespace dj = discovery_jobs;
namespace pf = place_files;

void write_files_fixture(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class FilesPlaceTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    // The desktop's opener: records what it is handed. Set before the node's
    // threads start.
    const fs::path opener = dir_.path() / "bin" / "xdg-open";
    write_files_fixture(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                                    (dir_.path() / "opened.txt").string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    tools_.emplace(
        "PATH", opener.parent_path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    NodeScreensTest::SetUp();
    docs_ = fs::canonical(dir_.path()) / "docs";
    // 60 reports of 9 or 10 bytes, one plan of 32 bytes, one folder.
    for (int i = 0; i < 60; ++i) {
      write_files_fixture(docs_ / ("отчёт-" + std::to_string(100 + i) + ".txt"),
                          "отчёт " + std::to_string(i));
    }
    write_files_fixture(docs_ / "архив" / "plan.md", "План ремонта: стены, пол, окна.");
  }

  [[nodiscard]] pf::FilesPlace& files() const {
    auto* place = dynamic_cast<pf::FilesPlace*>(node_->find_place(pf::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no files place");
    return *place;
  }
  Show step(pf::FileAction action) {
    EXPECT_TRUE(node_->dispatch_session_action(pf::file_step(std::move(action))));
    return settled();
  }
  // A project made through the engine, as the project screens make one.
  void make_project(std::string name) {
    namespace p = contracts::projects;
    auto store = *node_->host().store();
    const auto outcome = std::get<dj::OperationOutcome>(
        run_discovery_job(store,
                          dj::RunIntent{dj::ProjectRequest{p::Intent{p::CreateProjectIntent{
                              contracts::Uuid::new_v4(), 0, *p::ProjectName::try_new(name)}}}},
                          contracts::Uuid::new_v4())
            .v);
    ASSERT_TRUE(outcome && !outcome->is_pending());
  }
  // The search form with the four texts typed; the screen after "Найти файлы".
  Show search(const Show& form, std::string text, std::string ext, std::string min,
              std::string max) {
    EXPECT_TRUE(fill("files.search.text", std::move(text)));
    EXPECT_TRUE(fill("files.search.ext", std::move(ext)));
    EXPECT_TRUE(fill("files.search.min", std::move(min)));
    EXPECT_TRUE(fill("files.search.max", std::move(max)));
    return act(form, "Найти файлы");
  }

  [[nodiscard]] std::string opened_paths() const {
    std::ifstream log(dir_.path() / "opened.txt");
    return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  }

  std::optional<testkit::ScopedEnv> tools_;
  fs::path docs_;
};

TEST_F(FilesPlaceTest, AFolderIsAllowedIndexedSearchedLinkedAndRevoked) {
  make_project("Ремонт");
  const Show form = step(pf::file_steps::FoldersForm{});
  EXPECT_EQ(form.view.line.text, "Укажите папку или файл для поиска.");
  EXPECT_EQ(fill("files.scope", "docs"), Answer{});
  const Show relative = act(form, "Проверить разрешение");
  EXPECT_EQ(relative.view.line.text, "Укажите полный путь к существующей папке или файлу.");
  ASSERT_TRUE(fill("files.scope", "  " + docs_.string() + " "));
  const Show contents = act(relative, "Читать содержимое");
  EXPECT_TRUE(files().folders().read_contents);
  EXPECT_EQ(action_verbs(contents.view)[3], "Только имена");
  const Show decision = act(contents, "Проверить разрешение");
  EXPECT_EQ(decision.view.name, docs_.string());
  ASSERT_TRUE(decision.view.body);
  EXPECT_EQ(std::get<types::Change>(decision.view.body->v).note,
            docs_.string() + " · Читаю имена и содержимое поддерживаемых файлов.");

  const Show listed = act(decision, "Разрешить и индексировать");
  EXPECT_EQ(listed.view.name, "Разрешённые папки");
  EXPECT_EQ(listed.view.line.text, "Результат индексирования — в списке.");
  ASSERT_EQ(listed.view.rows.size(), 1U);
  EXPECT_EQ(listed.view.rows[0].detail, "Читать содержимое");
  EXPECT_EQ(listed.view.rows[0].meta, "62") << "60 reports, the folder and its plan";
  EXPECT_FALSE(files().folders().index_in_flight);

  // Searching in that folder: its reports by name, 50 to a page.
  const Show folder = act(listed, docs_.string());
  EXPECT_EQ(folder.view.facts[1].value, "62");
  const Show in_folder = act(folder, "Найти файлы");
  EXPECT_EQ(in_folder.view.facts[0].value, docs_.string());
  const Show first = search(in_folder, "отчёт", "", "", "");
  EXPECT_EQ(first.view.line.text, "Вот совпадения в разрешённых папках.");
  ASSERT_EQ(first.view.rows.size(), 51U);
  EXPECT_EQ(first.view.rows[50].title, "Следующая страница");
  EXPECT_EQ(first.view.rows[0].icon, types::IconName::File);
  const Show second = act(first, "Следующая страница");
  ASSERT_EQ(second.view.rows.size(), 11U) << "the last 10 and the way back";
  EXPECT_EQ(second.view.rows[10].title, "Предыдущая страница");
  const Show back = act(second, "Предыдущая страница");
  ASSERT_EQ(back.view.rows.size(), 51U);
  EXPECT_EQ(back.view.rows[0].title, first.view.rows[0].title);
  EXPECT_EQ(back.view.rows[50].title, "Следующая страница");

  // By extension and by size: the plan is the one Markdown file of its size.
  const std::string plan_size = std::to_string(fs::file_size(docs_ / "архив" / "plan.md"));
  const Show form_again = act(back, "Найти файлы");
  const Show by_ext = search(form_again, "", "md", "", "");
  ASSERT_EQ(by_ext.view.rows.size(), 1U);
  EXPECT_EQ(by_ext.view.rows[0].title, "plan.md");
  const Show by_size = search(act(by_ext, "Найти файлы"), "", "", "+" + plan_size, plan_size);
  ASSERT_EQ(by_size.view.rows.size(), 1U);
  EXPECT_EQ(by_size.view.rows[0].meta, plan_size);
  const Show refused = search(act(by_size, "Найти файлы"), "", ".md", "", "");
  EXPECT_EQ(refused.view.line.text, "Проверьте расширение и границы размера.");
  const Show reversed = search(refused, "", "", "11", "10");
  EXPECT_EQ(reversed.view.line.text, "Проверьте расширение и границы размера.");
  // A word of the plan's text, found once the text is searched too.
  EXPECT_EQ(search(reversed, "стены", "md", "", "").view.rows.size(), 0U);
  const Show with_text = act(step(pf::file_steps::SearchForm{}), "Только имена");
  EXPECT_EQ(action_verbs(with_text.view)[3], "Читать содержимое");
  const Show plan_only = search(with_text, "стены", "md", "", "");
  ASSERT_EQ(plan_only.view.rows.size(), 1U);

  // The hit, its text, and handing it to the system.
  ASSERT_EQ(plan_only.view.rows[0].icon, types::IconName::File);
  const Show hit = act(plan_only, "plan.md");
  // The found file's own size, and the file's icon beside its path.
  ASSERT_EQ(hit.view.facts.size(), 3U);
  EXPECT_EQ(hit.view.facts[2].label, "Размер, байт");
  ASSERT_TRUE(hit.view.column);
  ASSERT_EQ(hit.view.column->rows.size(), 1U);
  EXPECT_EQ(hit.view.column->rows[0].icon, types::IconName::File);
  EXPECT_EQ(
      action_verbs(hit.view),
      (std::vector<std::string>{"К результатам", "Показать содержимое", "Открыть файл",
                                "Показать папку", "Скопировать путь", "Прикрепить к проекту"}));
  const Show text = act(hit, "Показать содержимое");
  ASSERT_TRUE(text.view.body);
  EXPECT_EQ(std::get<std::string>(text.view.body->v), "План ремонта: стены, пол, окна.");
  const Show hit_again = act(act(text, "К результатам"), "plan.md");
  const Show opened = act(hit_again, "Открыть файл");
  EXPECT_EQ(opened.view.line, (wire::Line{"Файл передан системе.", wire::Mark::Done}));
  const Show revealed = act(act(act(opened, "К результатам"), "plan.md"), "Показать папку");
  EXPECT_EQ(revealed.view.line, (wire::Line{"Файл передан системе.", wire::Mark::Done}));
  EXPECT_EQ(opened_paths(),
            (docs_ / "архив" / "plan.md").string() + "\n" + (docs_ / "архив").string() + "\n");
  // The found file swapped for a link is refused, and says so; the opener
  // is never called. Put back, the file opens again.
  const fs::path plan = docs_ / "архив" / "plan.md";
  fs::rename(plan, docs_ / "архив" / "plan.bak");
  fs::create_symlink("plan.bak", plan);
  const Show swapped = act(act(act(revealed, "К результатам"), "plan.md"), "Открыть файл");
  EXPECT_EQ(swapped.view.line, (wire::Line{std::string(pf::kChangedSinceFoundLine),
                                           wire::Mark::Failed}));
  EXPECT_EQ(opened_paths(),
            (docs_ / "архив" / "plan.md").string() + "\n" + (docs_ / "архив").string() + "\n");
  fs::remove(plan);
  fs::rename(docs_ / "архив" / "plan.bak", plan);

  // Linked to the project and unlinked again.
  const Show choose = act(act(act(swapped, "К результатам"), "plan.md"), "Прикрепить к проекту");
  EXPECT_EQ(choose.view.line.text, "К какому проекту прикрепить файл?");
  const Show attach = act(choose, "Ремонт");
  EXPECT_EQ(attach.view.line.text, "Прикрепить этот файл к выбранному проекту?");
  const Show linked = act(attach, "Прикрепить к проекту");
  EXPECT_EQ(linked.view.name, "Ремонт");
  EXPECT_EQ(linked.view.line, (wire::Line{"Файл прикреплён к проекту.", wire::Mark::Done}));
  const std::string plan_path = (docs_ / "архив" / "plan.md").string();
  ASSERT_EQ(linked.view.rows.size(), 1U);
  EXPECT_EQ(linked.view.rows[0].title, plan_path);
  const Show one = act(linked, plan_path);
  const Show detach = act(act(one, "Открепить файл"), "Открепить файл");
  EXPECT_EQ(detach.view.line, (wire::Line{"Файл откреплён от проекта.", wire::Mark::Done}));
  EXPECT_TRUE(detach.view.rows.empty());
  EXPECT_TRUE(fs::exists(plan_path)) << "the file stays where it is";

  // One byte more and the found plan has no text to show.
  std::ofstream(plan_path, std::ios::app) << "!";
  const Show changed = act(step(pf::file_steps::ShowHit{.index = 0}), "Показать содержимое");
  EXPECT_EQ(changed.view.line,
            (wire::Line{"Содержимое недоступно или файл изменился. Проверьте разрешение и обновите "
                        "индекс.",
                        wire::Mark::Offline}));

  // Revoked: the list is empty and so is the index.
  const Show list = step(pf::file_steps::ReadFolders{});
  const Show revoke = act(act(list, docs_.string()), "Отозвать доступ");
  EXPECT_EQ(revoke.view.line.text, "Отозвать доступ и удалить индекс этой папки?");
  const Show revoked = act(revoke, "Отозвать доступ");
  EXPECT_EQ(revoked.view.line.text, "Доступ отозван, индекс удалён.");
  EXPECT_TRUE(revoked.view.rows.empty());
  EXPECT_TRUE(node_->host().store()->discovery_scopes()->empty());
  const Show nothing = search(step(pf::file_steps::SearchForm{}), "отчёт", "", "", "");
  EXPECT_EQ(nothing.view.line.text, "Совпадений в разрешённых папках нет.");
}

// A search within one chosen folder, beside another allowed folder full of
// reports: the name matched in any case, never a folder's name, and the
// queries the form refuses or takes whole.
TEST_F(FilesPlaceTest, ASearchWithinAChosenFolderFindsItsOneReport) {
  const fs::path chosen = docs_.parent_path() / "выбранная";
  write_files_fixture(chosen / "Отчёт_2026.pdf", "pdf");
  write_files_fixture(chosen / "Отчёты" / "план.txt", "план");
  for (const fs::path& folder : {docs_, chosen}) {
    const Show form = step(pf::file_steps::FoldersForm{});
    ASSERT_TRUE(fill("files.scope", folder.string()));
    const Show listed = act(act(form, "Проверить разрешение"), "Разрешить и индексировать");
    ASSERT_EQ(listed.view.line.text, "Результат индексирования — в списке.");
  }
  const Show in_folder =
      act(act(step(pf::file_steps::ReadFolders{}), chosen.string()), "Найти файлы");
  ASSERT_EQ(in_folder.view.facts[0].value, chosen.string());

  const Show found = search(in_folder, "отчёт", "", "", "");
  EXPECT_EQ(found.view.line.text, "Вот совпадения в разрешённых папках.");
  ASSERT_EQ(found.view.rows.size(), 1U);
  EXPECT_EQ(found.view.rows[0].title, "Отчёт_2026.pdf");
  EXPECT_EQ(found.view.rows[0].detail, (chosen / "Отчёт_2026.pdf").string());

  const Show too_long = search(act(found, "Найти файлы"), std::string(1025, 'a'), "", "", "");
  EXPECT_EQ(too_long.view.line.text, "Проверьте расширение и границы размера.");
  const Show every = search(too_long, "", "", "", "");
  std::vector<std::string> titles;
  for (const auto& row : every.view.rows) titles.push_back(row.title);
  std::ranges::sort(titles);
  EXPECT_EQ(titles, (std::vector<std::string>{"Отчёт_2026.pdf", "план.txt"}));
}

TEST_F(FilesPlaceTest, TheFormsSwitchesCycleAndAnswerStaleOutsideTheForm) {
  EXPECT_EQ(node_->dispatch_session_action(pf::file_step(pf::file_steps::SearchOrder{})),
            Answer{std::unexpected(wire::Refusal::Stale)});
  const Show form = step(pf::file_steps::SearchForm{});
  EXPECT_EQ(fill("files.search.other", "x"), Answer{std::unexpected(wire::Refusal::Stale)});
  Show shown = form;
  std::vector<std::string> kinds;
  for (int i = 0; i < 3; ++i) {
    shown = act(shown, action_verbs(shown.view)[1]);
    kinds.push_back(action_verbs(shown.view)[1]);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"Папки", "Файлы", "Папки"}));
  for (int i = 0; i < 4; ++i) shown = act(shown, action_verbs(shown.view)[2]);
  EXPECT_EQ(action_verbs(shown.view)[2], "По совпадению");

  // A pick is stale once the form has gone (the picks on the form are
  // FilesPick's).
  const Show folders = step(pf::file_steps::FoldersForm{});
  ASSERT_TRUE(fill("files.scope", docs_.string()));
  (void)act(folders, "Проверить разрешение");
  EXPECT_EQ(node_->dispatch_session_action(pf::file_step(pf::file_steps::PickScope{})),
            Answer{std::unexpected(wire::Refusal::Stale)});
}

TEST_F(FilesPlaceTest, ThirtyTwoFoldersAreSaidToBeTheFirstAndAGoneOneIsNotRevoked) {
  auto store = *node_->host().store();
  for (int i = 0; i < 32; ++i) {
    const std::string path = "/home/u/папка-" + std::to_string(10 + i);
    ASSERT_TRUE(store.with_connection([&](sql::Connection& db) {
      return files_storage::scope::register_scope(db, path, false);
    }));
  }
  const Show listed = step(pf::file_steps::ReadFolders{});
  EXPECT_EQ(listed.view.line.text, "Показаны первые 32 папки.");
  ASSERT_EQ(listed.view.rows.size(), 32U);
  EXPECT_EQ(listed.view.rows[0].title, "/home/u/папка-10");
  EXPECT_EQ(listed.view.rows[0].detail,
            "Индекс неполный. Можно отозвать доступ или обновить позже.")
      << "registered, never walked";

  // A revoke of a folder the last list no longer holds: the path is
  // checked against that list.
  ASSERT_TRUE(store.with_connection(
      [](sql::Connection& db) { return files_storage::scope::revoke(db, "/home/u/папка-10"); }));
  const Show fewer = step(pf::file_steps::ReadFolders{});
  EXPECT_EQ(fewer.view.rows.size(), 31U);
  EXPECT_EQ(fewer.view.line.text, "Вот папки, в которых я могу искать.");
  EXPECT_EQ(node_->dispatch_session_action(
                pf::file_step(pf::file_steps::RevokeFolder{.path = "/home/u/папка-10"})),
            Answer{std::unexpected(wire::Refusal::Stale)});
}

TEST_F(FilesPlaceTest, ACertainRefusalSaysWhatWasRefusedAndWhy) {
  fs::create_directory_symlink(docs_, dir_.path() / "docs-link");
  fs::create_symlink(docs_ / "архив" / "plan.md", dir_.path() / "plan-link.md");
  const fs::path root = fs::canonical(dir_.path());
  struct Case {
    fs::path path;
    std::string line;
  };
  const Case cases[] = {
      {root / "нет-такой", "Не индексирую «" + (root / "нет-такой").string() +
                               "»: такого пути нет. Укажите другой путь."},
      {root / "docs-link", "Не индексирую «" + (root / "docs-link").string() +
                               "»: эта папка — символическая ссылка. Укажите другой путь."},
      {root / "plan-link.md", "Не индексирую «" + (root / "plan-link.md").string() +
                                  "»: этот файл — символическая ссылка. Укажите другой путь."},
  };
  for (const Case& c : cases) {
    const Show form = step(pf::file_steps::FoldersForm{});
    ASSERT_TRUE(fill("files.scope", c.path.string()));
    const Show decision = act(form, "Проверить разрешение");
    const Show listed = act(decision, "Разрешить и индексировать");
    EXPECT_EQ(listed.view.name, "Разрешённые папки") << c.path;
    EXPECT_EQ(listed.view.line.text, c.line) << c.path;
    EXPECT_TRUE(listed.view.rows.empty()) << c.path;
  }
}

TEST_F(FilesPlaceTest, AStoppedIndexLeavesItsFolderIncompleteAndSaysSo) {
  const Show form = step(pf::file_steps::FoldersForm{});
  ASSERT_TRUE(fill("files.scope", docs_.string()));
  const Show decision = act(form, "Проверить разрешение");
  const auto index =
      std::find_if(decision.view.actions.begin(), decision.view.actions.end(),
                   [](const wire::Action& a) { return a.verb == "Разрешить и индексировать"; });
  ASSERT_NE(index, decision.view.actions.end());
  // The scene host's worker held by a job of the test, so that the index
  // is still waiting when the stop comes.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(node_->start_job(JobKind::Files, Worker::Host,
                               place_job(
                                   [released](PlaceWork&) {
                                     released.wait();
                                     return 0;
                                   },
                                   [](int) {})));
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = index->id.checked().value(), .version = decision.version}}));
  ASSERT_TRUE(files().folders().index_in_flight);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  EXPECT_TRUE(files().folders().index_in_flight->load()) << "the user's stop reached the index";
  std::vector<wire::Event> events;
  node_->poll(events);
  std::optional<Show> stopping;
  for (wire::Event& event : events) {
    if (auto* show = std::get_if<Show>(&event.v)) stopping = std::move(*show);
  }
  ASSERT_TRUE(stopping);
  EXPECT_EQ(stopping->view.kind, wire::NodeView::Kind::Process);
  EXPECT_EQ(
      stopping->view.line,
      (wire::Line{"Останавливаю индексирование. Проверю состояние папки.", wire::Mark::Loading}));
  release.set_value();
  const Show listed = settled();
  EXPECT_FALSE(files().folders().index_in_flight);
  // The stopped walk published nothing: its folder stands incomplete, and
  // that comes before the job's own line.
  EXPECT_EQ(listed.view.name, "Разрешённые папки");
  EXPECT_EQ(listed.view.line.text, "Индекс неполный. Можно отозвать доступ или обновить позже.");
  ASSERT_EQ(listed.view.rows.size(), 1U);
  EXPECT_EQ(listed.view.rows[0].meta, "0");
}

// The form's picks through the node's chooser, which asks the fake desktop
// portal on a private bus.
class FilesPick : public NodeScreensTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(portal_.ready());
    NodeScreensTest::SetUp();
  }
  [[nodiscard]] pf::FilesPlace& files() const {
    auto* place = dynamic_cast<pf::FilesPlace*>(node_->find_place(pf::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no files place");
    return *place;
  }
  // Presses `verb` on `on` and polls until the next screen; the chooser's
  // end is no pending job of the node.
  Show pick(const Show& on, std::string_view verb) {
    for (const wire::Action& action : on.view.actions) {
      if (action.verb != verb) continue;
      EXPECT_TRUE(node_->send(wire::Request{
          wire::Request::Act{.action = action.id.checked().value(), .version = on.version}}));
      auto shown = shown_after();
      if (!shown) throw std::runtime_error("nothing shown");
      return *std::move(shown);
    }
    throw std::runtime_error("no action " + std::string(verb));
  }
  // Polls until the portal was asked once more than `calls` times; the
  // events of those polls.
  std::vector<wire::Event> poll_until_asked(std::size_t calls) {
    std::vector<wire::Event> events;
    const auto deadline = Clock::now() + kPatience;
    while (lines(portal_.calls()) <= calls && Clock::now() < deadline) {
      node_->poll(events);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    node_->poll(events);
    return events;
  }
  // Opens the scopes form and presses its «Выбрать папку»; the press, for
  // pressing again, and the events until the portal was asked.
  std::pair<wire::Request, std::vector<wire::Event>> open_folder_chooser() {
    EXPECT_TRUE(node_->dispatch_session_action(pf::file_step(pf::file_steps::FoldersForm{})));
    const Show form = settled();
    for (const wire::Action& action : form.view.actions) {
      if (action.verb != "Выбрать папку") continue;
      const wire::Request press{
          wire::Request::Act{.action = action.id.checked().value(), .version = form.version}};
      EXPECT_TRUE(node_->send(press));
      return {press, poll_until_asked(0)};
    }
    throw std::runtime_error("no action Выбрать папку");
  }
  static std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  static std::string scope_field(const Show& shown) {
    if (!shown.view.body) return {};
    const auto* fields = std::get_if<std::vector<types::Field>>(&shown.view.body->v);
    return fields != nullptr && !fields->empty() ? fields->front().value : std::string();
  }

  chooser::testing::FakePortal portal_{KOVA_FAKE_FILE_PORTAL};
  testkit::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", portal_.address()};
};

TEST_F(FilesPick, APickedPathBecomesTheFormsPathWithItsLine) {
  EXPECT_TRUE(node_->dispatch_session_action(pf::file_step(pf::file_steps::FoldersForm{})));
  Show shown = settled();
  struct Case {
    const char* name;
    const char* verb;
    const char* answer;
    std::string_view line;
    std::string path;  // the form's path after the pick
    const char* call;  // what the portal was asked
  };
  const Case cases[] = {
      {"a folder chosen", "Выбрать папку", "chosen file:///home/u/%D0%B4%D0%BE%D0%BA%D0%B8",
       chooser::kChosenLine, "/home/u/доки", "Выбрать папку\t1\t0\n"},
      {"a file chosen", "Выбрать файл", "chosen file:///home/u/plan%20A.md", chooser::kChosenLine,
       "/home/u/plan A.md", "Выбрать файл\t0\t0\n"},
      {"cancelled", "Выбрать папку", "cancelled", chooser::kCancelledLine, "/home/u/plan A.md",
       "Выбрать папку\t1\t0\n"},
      {"failed", "Выбрать файл", "failed", chooser::kFailedLine, "/home/u/plan A.md",
       "Выбрать файл\t0\t0\n"},
  };
  for (const Case& c : cases) {
    portal_.answer(c.answer);
    portal_.forget_calls();
    shown = pick(shown, c.verb);
    EXPECT_EQ(shown.view.name, "Поиск файлов") << c.name;
    EXPECT_EQ(shown.view.line.text, c.line) << c.name;
    EXPECT_EQ(scope_field(shown), c.path) << c.name;
    EXPECT_EQ(files().folders().path_text, c.path) << c.name;
    EXPECT_EQ(portal_.calls(), c.call) << c.name;
  }
  // The picked path is what the check grants.
  const Show decision = act(shown, "Проверить разрешение");
  EXPECT_EQ(decision.view.name, "/home/u/plan A.md");

  // Without a portal on the bus the chooser cannot open.
  portal_.leave();
  const Show form = act(decision, "Назад");
  const Show failed = pick(form, "Выбрать папку");
  EXPECT_EQ(failed.view.line.text, chooser::kFailedLine);
  EXPECT_EQ(scope_field(failed), "/home/u/plan A.md");
}

TEST_F(FilesPick, AStopWhileTheChooserIsOpenEndsItAndShowsTheFormAgain) {
  const auto [press, asked] = open_folder_chooser();
  ASSERT_EQ(portal_.calls(), "Выбрать папку\t1\t0\n");
  // The open chooser counts as work, and a second pick meanwhile is stale.
  bool working = false;
  for (const wire::Event& event : asked) {
    if (const auto* state = std::get_if<wire::Event::Working>(&event.v)) working = state->active;
  }
  EXPECT_TRUE(working);
  EXPECT_EQ(node_->send(press), Answer{std::unexpected(wire::Refusal::Stale)});
  const pid_t pid = chooser::node_selection(*node_)->pid();
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  std::vector<wire::Event> events;
  node_->poll(events);
  std::optional<Show> shown;
  for (wire::Event& event : events) {
    if (auto* show = std::get_if<Show>(&event.v)) shown = std::move(*show);
    if (const auto* state = std::get_if<wire::Event::Working>(&event.v)) working = state->active;
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->view.name, "Поиск файлов");
  EXPECT_EQ(shown->view.line.text, chooser::kCancelledLine);
  EXPECT_FALSE(working);
  // Killed and reaped: the process is gone, not a zombie.
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(chooser::node_selection(*node_)->open());
}

// The chooser is the node's one selection: a stop while the scopes form's
// chooser is open ends the chooser, and the stop, before a drafted file
// move would be cancelled.
TEST_F(FilesPick, AStopEndsTheScopesChooserBeforeADraftedFileMove) {
  (void)open_folder_chooser();
  ASSERT_TRUE(chooser::node_selection(*node_)->open());
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::FileMove{}}));

  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  std::vector<wire::Event> events;
  node_->poll(events);
  std::vector<std::string> lines;
  for (const wire::Event& event : events) {
    if (const auto* show = std::get_if<Show>(&event.v)) lines.push_back(show->view.line.text);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), chooser::kCancelledLine);
  EXPECT_EQ(std::ranges::count(lines, std::string("Отменил перемещение.")), 0);
  EXPECT_FALSE(chooser::node_selection(*node_)->open());
}

TEST(ProjectChoiceRows, EachProjectByNameAttachesTheHitToItsPosition) {
  const std::vector<pf::nd::ProjectRef> projects{
      {"Ремонт", contracts::Uuid::new_v4()},
      {"Отпуск", contracts::Uuid::new_v4()},
      {"Ремонт", contracts::Uuid::new_v4()},
  };
  session::Offers offers;
  const std::vector<types::Row> rows = pf::project_choice_rows(projects, 7, offers);
  ASSERT_EQ(rows.size(), projects.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].title, projects[i].name);
    EXPECT_FALSE(rows[i].detail.has_value());
    EXPECT_FALSE(rows[i].meta.has_value());
    EXPECT_FALSE(rows[i].icon.has_value());
    EXPECT_EQ(rows[i].mark, types::RowMark::None);
    ASSERT_TRUE(rows[i].open.has_value());
    auto taken = offers.take(rows[i].open->value());
    ASSERT_TRUE(taken.has_value());
    // Two projects of one name stay apart by their position.
    EXPECT_EQ(*taken, pf::file_step(pf::file_steps::ConfirmAttach{.hit = 7, .project = i}));
  }
  EXPECT_TRUE(pf::project_choice_rows({}, 7, offers).empty());
}

}  // namespace files_place_test
}  // namespace kova::node_host::testing
