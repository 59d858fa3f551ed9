// The user's files through the real kovad on a temporary data folder: a
// folder allowed with its contents and indexed, searched by name, extension
// and size in pages of 50, a hit's text shown, the hit linked to a project
// made on the project screens and unlinked again, and the access revoked,
// which takes the folder's index with it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace kovad_files_e2e_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;
namespace fs = std::filesystem;

class KovadFiles : public DaemonTest {
 protected:
  void SetUp() override {
    past_first_run();
    docs_ = data_dir().parent_path() / "docs";
    for (int i = 0; i < 55; ++i) {
      write_file(docs_ / ("отчёт-" + std::to_string(100 + i) + ".txt"),
                 "отчёт " + std::to_string(i));
    }
    write_file(docs_ / "архив" / "смета.md", "Смета ремонта: краска, плитка.");
  }

  static void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // The next screen shown that is not a process screen, skipping every
  // other frame.
  Show shown() {
    for (int i = 0; i < 80; ++i) {
      const std::string frame = client_->next(20s);
      if (frame.empty() || frame.starts_with("<")) break;
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
      if (event == nullptr) continue;
      if (auto* palette = std::get_if<wire::Event::Palette>(&event->event.v)) palette_ = *palette;
      auto* show = std::get_if<Show>(&event->event.v);
      if (show != nullptr && show->view.kind != wire::NodeView::Kind::Process) return *show;
    }
    throw std::runtime_error("nothing shown");
  }
  // Acts on the action `verb` of `on`, or else on its row titled `verb`.
  Show act(const Show& on, std::string_view verb) {
    std::optional<types::ActionId> id;
    for (const wire::Action& action : on.view.actions) {
      if (action.verb == verb) id = action.id.checked().value();
    }
    for (const types::Row& row : on.view.rows) {
      if (!id && row.title == verb && row.open) id = row.open->checked().value();
    }
    if (!id) throw std::runtime_error("no action " + std::string(verb));
    client_->send(++request_,
                  wire::Request{wire::Request::Act{.action = *id, .version = on.version}});
    return shown();
  }
  Show choose(std::string_view title) {
    if (!palette_) throw std::runtime_error("no palette");
    for (const wire::PaletteItem& item : palette_->can) {
      if (item.title != title) continue;
      client_->send(++request_, wire::Request{wire::Request::Choose{.item = *item.id.checked(),
                                                                    .version = palette_->version}});
      return shown();
    }
    throw std::runtime_error("no palette item " + std::string(title));
  }
  void fill(std::string field, std::string value) {
    client_->send(++request_, wire::Request{wire::Request::Fill{
                                  .field = *types::FieldId::try_from(std::move(field)),
                                  .value = std::move(value)}});
  }
  Show search(const Show& form, std::string text, std::string ext, std::string min,
              std::string max) {
    fill("files.search.text", std::move(text));
    fill("files.search.ext", std::move(ext));
    fill("files.search.min", std::move(min));
    fill("files.search.max", std::move(max));
    return act(form, "Найти файлы");
  }

  fs::path docs_;
  std::optional<wire::testing::Client> client_;
  std::optional<wire::Event::Palette> palette_;
  std::uint64_t request_ = 10;
};

TEST_F(KovadFiles, AFolderIsAllowedSearchedLinkedToAProjectAndRevoked) {
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"TZ=Europe/Moscow"}));
  std::vector<std::string> replayed;
  client_.emplace(live(0, &replayed));
  palette_ = replayed_palette(replayed);

  // A project to link to, made on the project screens.
  const Show projects = choose("Проекты");
  const Show project_form = act(projects, "Новый проект");
  ASSERT_TRUE(project_form.view.body);
  fill(std::get<std::vector<types::Field>>(project_form.view.body->v).front().id.value(), "Ремонт");
  // The save's outcome comes before the list that names the project.
  Show saved = act(project_form, "Сохранить");
  while (saved.view.rows.empty()) saved = shown();
  ASSERT_EQ(saved.view.rows[0].title, "Ремонт");
  const Show no_files = act(act(saved, "Ремонт"), "Файлы проекта");
  EXPECT_EQ(no_files.view.name, "Ремонт");
  EXPECT_EQ(no_files.view.line.text, "Файлов в проекте пока нет.");

  // The folder allowed with its contents.
  const Show form = choose("Разрешить поиск файлов");
  EXPECT_EQ(form.view.name, "Поиск файлов");
  fill("files.scope", docs_.string());
  const Show decision = act(act(form, "Читать содержимое"), "Проверить разрешение");
  EXPECT_EQ(decision.view.name, docs_.string());
  const Show listed = act(decision, "Разрешить и индексировать");
  EXPECT_EQ(listed.view.line.text, "Результат индексирования — в списке.");
  ASSERT_EQ(listed.view.rows.size(), 1U);
  EXPECT_EQ(listed.view.rows[0].meta, "57");

  // By name, 50 to a page.
  const Show in_folder = act(act(listed, docs_.string()), "Найти файлы");
  const Show first = search(in_folder, "отчёт", "", "", "");
  ASSERT_EQ(first.view.rows.size(), 51U);
  EXPECT_EQ(first.view.rows[50].title, "Следующая страница");
  const Show second = act(first, "Следующая страница");
  ASSERT_EQ(second.view.rows.size(), 6U);
  EXPECT_EQ(second.view.rows[5].title, "Предыдущая страница");
  // By extension and by size.
  const Show by_ext = search(act(second, "Найти файлы"), "", "md", "", "");
  ASSERT_EQ(by_ext.view.rows.size(), 1U);
  const std::string size = std::to_string(fs::file_size(docs_ / "архив" / "смета.md"));
  const Show by_size = search(act(by_ext, "Найти файлы"), "", "", size, size);
  ASSERT_EQ(by_size.view.rows.size(), 1U);
  EXPECT_EQ(by_size.view.rows[0].title, "смета.md");

  // The hit opened: its text.
  const Show hit = act(by_size, "смета.md");
  const Show text = act(hit, "Показать содержимое");
  ASSERT_TRUE(text.view.body);
  EXPECT_EQ(std::get<std::string>(text.view.body->v), "Смета ремонта: краска, плитка.");

  // Linked to the project and unlinked.
  const Show choose_project =
      act(act(act(text, "К результатам"), "смета.md"), "Прикрепить к проекту");
  const Show linked = act(act(choose_project, "Ремонт"), "Прикрепить к проекту");
  EXPECT_EQ(linked.view.line, (wire::Line{"Файл прикреплён к проекту.", wire::Mark::Done}));
  const std::string path = (docs_ / "архив" / "смета.md").string();
  ASSERT_EQ(linked.view.rows.size(), 1U);
  const Show unlinked = act(act(act(linked, path), "Открепить файл"), "Открепить файл");
  EXPECT_EQ(unlinked.view.line, (wire::Line{"Файл откреплён от проекта.", wire::Mark::Done}));
  EXPECT_TRUE(unlinked.view.rows.empty());

  // Revoked with its index.
  const Show folders = act(act(unlinked, "Найти файлы"), "Разрешённые папки");
  ASSERT_EQ(folders.view.rows.size(), 1U);
  const Show revoked = act(act(act(folders, docs_.string()), "Отозвать доступ"), "Отозвать доступ");
  EXPECT_EQ(revoked.view.line.text, "Доступ отозван, индекс удалён.");
  EXPECT_TRUE(revoked.view.rows.empty());
  const Show nothing = search(act(revoked, "Найти файлы"), "отчёт", "", "", "");
  EXPECT_EQ(nothing.view.line.text, "Совпадений в разрешённых папках нет.");
  EXPECT_TRUE(fs::exists(path)) << "the files stay where they are";
}

}  // namespace kovad_files_e2e_test
}  // namespace kova::daemon::testing
