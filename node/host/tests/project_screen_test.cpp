// The project screens through a real scene host and node on a real store
// file: the palette's list, a project created from the form, the current
// and the archived project's actions, the export's outcome line; and in
// process, the form's refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"
#include "worker_test_support.h"

namespace kova::node_host::testing {
namespace project_screen_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;

class ProjectScreens : public WorkerStore {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    std::ofstream(dir_.path() / "onboarding-permissions.done") << "1\n";
    store_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    node_ = LegacyNode::assemble(std::move(*host));
    (void)settle();
  }

  // Polls until no job is pending; the last screen shown meanwhile.
  std::optional<Show> settle() {
    std::optional<Show> last;
    const auto deadline = Clock::now() + kPatience;
    do {
      std::vector<wire::Event> events;
      node_->poll(events);
      for (wire::Event& event : events) {
        if (auto* show = std::get_if<Show>(&event.v)) last = std::move(*show);
      }
      if (node_->pending_jobs() == 0) break;
      std::this_thread::sleep_for(2ms);
    } while (Clock::now() < deadline);
    return last;
  }

  // Acts on the action or row `verb` of `on` and settles.
  Show act(const Show& on, std::string_view verb) {
    std::optional<types::ActionId> id;
    for (const wire::Action& action : on.view.actions) {
      if (action.verb == verb) id = action.id;
    }
    for (const types::Row& row : on.view.rows) {
      if (row.title == verb) id = row.open;
    }
    EXPECT_TRUE(id.has_value()) << verb;
    if (!id) throw std::runtime_error("no such action");
    EXPECT_TRUE(
        node_->send(wire::Request{wire::Request::Act{.action = *id, .version = on.version}}));
    auto shown = settle();
    if (!shown) throw std::runtime_error("nothing shown");
    return *shown;
  }

  Answer fill(const std::string& field, std::string value) {
    return node_->send(wire::Request{
        wire::Request::Fill{.field = *types::FieldId::try_from(field), .value = std::move(value)}});
  }

  static std::vector<std::string> verbs(const Show& show) {
    std::vector<std::string> out;
    for (const wire::Action& action : show.view.actions) out.push_back(action.verb);
    return out;
  }

  // Creates a project through the form from the active list `list`.
  Show create(const Show& list, std::string name) {
    const Show form = act(list, "Новый проект");
    const auto& field = std::get<std::vector<types::Field>>(form.view.body->v).front();
    EXPECT_TRUE(fill(field.id.value(), std::move(name)));
    return act(form, "Сохранить");
  }

  ScopedDataDir data_{dir_.path()};
  std::unique_ptr<LegacyNode> node_;
};

TEST_F(ProjectScreens, AProjectMadeFromTheFormIsListedAndRunsItsOperations) {
  ASSERT_TRUE(
      node_->open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::Projects}));
  const Show empty = *settle();
  EXPECT_EQ(empty.view.name, "Проекты");
  EXPECT_EQ(empty.view.line.text, "Проектов пока нет. Создайте первый.");

  // A name typed with spaces around it is saved without them.
  const Show listed = create(empty, "  Ремонт ");
  EXPECT_EQ(listed.view.line, (wire::Line{"Готово.", wire::Mark::Done}));
  ASSERT_EQ(listed.view.rows.size(), 1U);
  EXPECT_EQ(listed.view.rows[0].title, "Ремонт");
  EXPECT_EQ(listed.view.rows[0].meta, "Текущий");
  const Show two = create(listed, "Отпуск");
  ASSERT_EQ(two.view.rows.size(), 2U);

  // The current project has no "Сделать текущим"; the other one has.
  const Show current = act(two, "Отпуск");
  EXPECT_EQ(verbs(current), (std::vector<std::string>{"Переименовать", "В архив"}));
  const Show older = act(act(current, "В архив"), "Ремонт");
  EXPECT_EQ(verbs(older).front(), "Сделать текущим");

  // The export writes its file and says where.
  const Show exported = act(older, "Экспортировать");
  EXPECT_EQ(exported.view.line.mark, wire::Mark::Done);
  const std::string prefix = "Сохранил экспорт: exports/project-";
  ASSERT_EQ(exported.view.line.text.substr(0, prefix.size()), prefix);
  const std::string path = exported.view.line.text.substr(prefix.size() - 16);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / path)) << path;

  // The archived project offers only its restoration.
  ASSERT_TRUE(node_->handle_project_action(
      session::ProjectAction{session::project_action::List{.archive = true}}));
  const Show archive = *settle();
  EXPECT_EQ(archive.view.name, "Архив проектов");
  const Show archived = act(archive, "Отпуск");
  EXPECT_EQ(verbs(archived), (std::vector<std::string>{"Вернуть"}));
  const Show restored = act(archived, "Вернуть");
  EXPECT_EQ(restored.view.line, (wire::Line{"Готово.", wire::Mark::Done}));
  EXPECT_EQ(restored.view.rows.size(), 2U);
}

TEST_F(ProjectScreens, TheFormKeepsRefusedTextAndRefusesOlderFills) {
  ASSERT_TRUE(node_->handle_project_action(
      session::ProjectAction{session::project_action::NewProject{.version = 0}}));
  const Show form = *settle();
  const std::string first = node_->project_form().field();
  std::string long_name;
  for (int i = 0; i < 121; ++i) long_name += "ж";
  EXPECT_TRUE(fill(first, long_name));
  const Show refused = act(form, "Сохранить");
  EXPECT_EQ(refused.view.line, (wire::Line{"Нужно название до 120 знаков.", wire::Mark::Failed}));
  const auto& field = std::get<std::vector<types::Field>>(refused.view.body->v).front();
  EXPECT_EQ(field.value, long_name);
  EXPECT_NE(field.id.value(), first);
  EXPECT_EQ(fill(first, "Ремонт"), std::unexpected(wire::Refusal::Stale));
  EXPECT_TRUE(fill(field.id.value(), "Ремонт"));
  EXPECT_EQ(node_->project_form().value, "Ремонт");
}

}  // namespace project_screen_test
}  // namespace kova::node_host::testing
