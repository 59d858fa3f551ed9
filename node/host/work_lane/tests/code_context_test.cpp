// A work item's project code in the thinking step's snapshot, on a real
// store file with real folders walked into the discovery index and the
// project's materials written through the engine.
#include "kova/work_lane/code_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/contracts/projects.h"
#include "kova/node_discovery/discovery.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/project_storage/reads.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova/types/origin.h"
#include "kova/work_lane/controller.h"

namespace code_context_test {

namespace wl = kova::work_lane;
namespace cc = kova::work_lane::code_context;
namespace cx = kova::contracts::cortex;
namespace nd = kova::node_discovery;
namespace w = kova::contracts::work;
namespace fs = std::filesystem;
using kova::contracts::Uuid;

TEST(CodeFiles, AreKnownByTheirExactExtension) {
  const struct {
    std::string_view path;
    bool code;
  } cases[] = {
      {"/p/src/main.rs", true}, {"/p/src/MAIN.RS", false}, {"/p/README.md", true},
      {"/p/.md", false},        {"/p/.gitignore", false},  {"/p/Makefile", false},
      {"/p/a.tar.toml", true},  {"/p/view.tsx", true},     {"/p/notes.txt", false},
      {"/p/..", false},         {"/p/src/", false},        {"/p/x.Swift", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cc::is_code_file(c.path), c.code) << c.path;
}

TEST(CodeFiles, FirstSourceFileSkipsOtherHits) {
  std::vector<kova::files_storage::DiscoveryHit> hits(4);
  hits[0].path = "/p/notes.txt";
  hits[1].path = "/p/a.rs";
  hits[2].path = "/p/Makefile";
  hits[3].path = "/p/b.py";
  EXPECT_EQ(cc::first_source_file(hits, 0), std::optional<std::size_t>(1));
  EXPECT_EQ(cc::first_source_file(hits, 2), std::optional<std::size_t>(3));
  EXPECT_EQ(cc::first_source_file(hits, 4), std::nullopt);
  EXPECT_EQ(cc::first_source_file({}, 0), std::nullopt);
}

TEST(CodeQueryWords, AreTheFirstThreeRunsOfThreeBytesOrMore) {
  EXPECT_EQ(cc::query_words("ab cd ef"), std::vector<std::string>{});
  EXPECT_EQ(cc::query_words("как parse_state, UI и Лог x2y загрузки"),
            (std::vector<std::string>{"как", "parse_state", "Лог"}));
  const std::string long_word(200, 'a');
  EXPECT_EQ(cc::query_words(long_word), std::vector<std::string>{std::string(128, 'a')});
}

class CodeContextTest : public ::testing::Test {
 protected:
  kova::testkit::TempDir dir;
  kova::store::SqliteStore store =
      *kova::store::testing::open_new_store((dir.path() / "kova.sqlite3").string());
  fs::path root = fs::canonical(dir.path());
  wl::Controller lane{std::nullopt};
  std::atomic<bool> cancel{false};
  nd::ProjectRef project{"Сайт", Uuid{}};
  std::uint32_t requests = 0;

  Uuid next_request() { return Uuid::new_v5(Uuid{}, "code-" + std::to_string(++requests)); }

  static void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  void run_project(const kova::contracts::projects::Intent& intent) {
    namespace he = kova::node_host::host_effects;
    const he::PlanningContext context =
        he::planning_context(intent.intent_id(), he::canonical_host_now(), he::NoBinding{});
    kova::node_host::with_host_engine(store, [&](const kova::engine::OperationEngine& engine) {
      auto outcome = engine.dispatch_intent_with_origin(
          kova::types::OperationOrigin::manual(), kova::contracts::Intent{intent},
          context.for_domain(kova::contracts::ContractDomain::Projects));
      EXPECT_TRUE(outcome.has_value());
    });
  }

  // A project in focus and a work item of it.
  w::Work project_work() {
    namespace p = kova::contracts::projects;
    run_project(p::Intent{
        p::CreateProjectIntent{next_request(), 0, *p::ProjectName::try_new(project.name)}});
    auto cockpit = store.project_cockpit({});
    EXPECT_TRUE(cockpit && cockpit->projects.size() == 1);
    project.id = cockpit->projects.items().front().project_id;
    run_project(p::Intent{p::SelectProjectIntent{next_request(), cockpit->version, project.id}});
    auto made = lane.execute(store,
                             wl::WorkRequest{wl::CommandRequest{.work_id = std::nullopt,
                                                                .project_id = project.id,
                                                                .request_id = next_request(),
                                                                .command = wl::WorkCommand::Create,
                                                                .text = "Ускорить разбор",
                                                                .consent = false}},
                             cancel);
    const auto& changed = std::get<wl::Changed>(made.v);
    const auto confirmation = changed.status.confirmation();
    auto done = lane.execute(store,
                             wl::WorkRequest{wl::ConfirmRequest{
                                 changed.work.id, true, confirmation->descriptor.confirmation_id,
                                 changed.status.operation_id()}},
                             cancel);
    return std::get<wl::Work>(done.v).work;
  }

  void share(const fs::path& folder, bool content) {
    auto scope = nd::cancellation::index(store, {folder, content}, cancel);
    ASSERT_TRUE(scope.has_value());
  }

  void pin(const fs::path& path) {
    auto candidate =
        nd::write_material::material_candidate(store, nd::write_material::FilePath{path});
    ASSERT_TRUE(candidate.has_value()) << path;
    ASSERT_TRUE(nd::write_material::write(
        store, project, nd::FileMaterial{path.string()}, next_request(), false,
        kova::node_host::host_effects::canonical_host_now(),
        [&](const auto& intent, auto at, const auto& id) {
          return kova::node_host::discovery_jobs::dispatch_note(store, intent, at, id);
        }));
  }

  cc::WorkContext context_of(const w::Work& work) const {
    return {work.id, work.revision, work.goal.project};
  }

  std::expected<cc::ProjectContext, cx::RefusalReason> gather(const w::Work& work,
                                                              std::string_view query) {
    return cc::gather(store, context_of(work), query,
                      std::chrono::steady_clock::now() + std::chrono::seconds(4), cancel);
  }
};

TEST_F(CodeContextTest, PinnedFilesAndFolderHitsBecomeExcerptsBoundToTheGrant) {
  const w::Work work = project_work();
  const fs::path src = root / "site" / "src";
  put(src / "lexer.rs", "fn main() {}\n// токены\nfn lexer_state() {}\n");
  put(src / "parser.py", "import os\n\ndef parser_state():\n    pass\n");
  put(src / "parser.txt", "parser notes");
  put(root / "site" / "tool.go", "package tool\n");
  put(root / "plain" / "hidden.go", "package hidden\n");
  share(root / "site", true);
  share(root / "plain", false);
  pin(src);
  pin(root / "site" / "tool.go");
  pin(root / "plain" / "hidden.go");

  auto context = gather(work, "parser_state и lexer_state");
  ASSERT_TRUE(context.has_value()) << static_cast<int>(context.error());
  std::vector<std::string> read;
  for (const cx::Entity& entity : context->entities) {
    read.push_back(std::get<cx::Origin::Code>(entity.source.origin.v).path);
  }
  ASSERT_EQ(read,
            (std::vector<std::string>{(src / "lexer.rs").string(), (src / "parser.py").string(),
                                      (root / "site" / "tool.go").string()}));
  // A file of a scope that does not share its content is not read.
  EXPECT_EQ(context->omissions,
            (std::vector<cx::Omission>{{cc::omission_key((root / "plain" / "hidden.go").string()),
                                        cx::OmissionReason::Revoked}}));

  // The excerpt starts at the line holding a query word.
  const cx::Entity& parser = context->entities[1];
  const std::string file = "import os\n\ndef parser_state():\n    pass\n";
  EXPECT_EQ(parser.text, "def parser_state():\n    pass\n");
  EXPECT_EQ(parser.source.window, (cx::SourceWindow{11, static_cast<std::uint32_t>(file.size()),
                                                    static_cast<std::uint32_t>(file.size())}));
  EXPECT_EQ(std::get<cx::Origin::Code>(parser.source.origin.v).first_line, 3U);
  EXPECT_EQ(std::get<cx::Origin::Code>(parser.source.origin.v).last_line, 5U);
  EXPECT_EQ(parser.source.digest, kova::base::hex_encode(kova::base::sha256(file)));
  EXPECT_EQ(
      parser.source.key,
      "code:" + kova::base::hex_encode(kova::base::sha256((src / "parser.py").string())) + "@11");
  EXPECT_EQ(parser.source.project, project.id);
  const auto& grant = std::get<cx::Authority::Coding>(parser.source.authority.v);
  EXPECT_EQ(grant.workspace.str(), (root / "site").string());

  // Another revision of the work item is another binding; a query of
  // two-letter words searches nothing and reads only the pinned code file.
  cc::WorkContext later = context_of(work);
  later.revision += 1;
  auto again =
      cc::code_context_window(store, later, (src / "parser.py").string(), 0, 384, "parser");
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->source.authority, parser.source.authority);
  auto short_words = gather(work, "io ab");
  ASSERT_TRUE(short_words.has_value());
  EXPECT_EQ(short_words->entities.size(), 1U);

  // Once the user stops sharing the folder, its files are not read.
  store.with_connection([&](kova::sql::Connection& db) {
    ASSERT_TRUE(kova::files_storage::scope::revoke(db, (root / "site").string()));
  });
  EXPECT_EQ(cc::code_context_window(store, context_of(work), (src / "parser.py").string(), 0, 384,
                                    std::nullopt)
                .error(),
            cc::ExcerptFailure::NotAllowed);

  cancel = true;
  EXPECT_EQ(gather(work, "parser").error(), cx::RefusalReason::Budget);

  // The chooser's choices carry the project's name; a work not stored has none.
  w::Work gone = work;
  gone.id = kova::contracts::WorkId{Uuid::new_v4()};
  const std::vector<w::Work> asked = {gone, work};
  auto choices = wl::work_choices_for(store, asked);
  ASSERT_TRUE(choices.has_value());
  ASSERT_EQ(choices->size(), 1U);
  EXPECT_EQ(choices->front().work.id, work.id);
  EXPECT_EQ(choices->front().project_name, std::optional<std::string>(project.name));
}

TEST_F(CodeContextTest, ExcerptsKeepWithinTheirBoundsAndCharacters) {
  const w::Work work = project_work();
  const fs::path code = root / "code";
  // 383 ASCII bytes, then a two-byte letter across the 384-byte limit.
  const std::string text = std::string(383, 'a') + "ж" + "\nконец\n";
  put(code / "wide.md", text);
  put(code / "blank.md", "   \n\n");
  for (int i = 0; i < 9; ++i) put(code / ("f" + std::to_string(i) + ".c"), "int x;\n");
  share(code, true);
  pin(code / "wide.md");
  pin(code / "blank.md");
  for (int i = 0; i < 9; ++i) pin(code / ("f" + std::to_string(i) + ".c"));
  const cc::WorkContext at = context_of(work);
  const std::string wide = (code / "wide.md").string();

  auto cut = cc::code_context_window(store, at, wide, 0, 384, "нет таких слов");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->text, std::string(383, 'a'));
  EXPECT_EQ(cut->source.window,
            (cx::SourceWindow{0, 383, static_cast<std::uint32_t>(text.size())}));
  EXPECT_EQ(cc::code_context_window(store, at, wide, 384, 10, std::nullopt).error(),
            cc::ExcerptFailure::NotText);
  EXPECT_EQ(cc::code_context_window(store, at, wide, text.size(), 10, std::nullopt).error(),
            cc::ExcerptFailure::NotText);
  EXPECT_EQ(cc::code_context_window(store, at, wide, 0, 385, std::nullopt).error(),
            cc::ExcerptFailure::NotAllowed);
  EXPECT_EQ(cc::code_context_window(store, at, (code / "blank.md").string(), 0, 384, std::nullopt)
                .error(),
            cc::ExcerptFailure::NotText);
  EXPECT_EQ(cc::code_context_window(store, at, (code / "absent.md").string(), 0, 384, std::nullopt)
                .error(),
            cc::ExcerptFailure::NotAllowed);

  // Eleven candidates: the first eight by path are read or omitted, the
  // rest neither.
  auto context = gather(work, "int");
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->entities.size() + context->omissions.size(), 8U);
  EXPECT_EQ(context->omissions,
            (std::vector<cx::Omission>{{cc::omission_key((code / "blank.md").string()),
                                        cx::OmissionReason::Unavailable}}));
}

TEST_F(CodeContextTest, ACodeSourceIsReadOnAndGoesStaleWhenItsFileChanges) {
  const w::Work work = project_work();
  const fs::path code = root / "repo";
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of the parser module\n";
  put(code / "parser.rs", text);
  share(code, true);
  pin(code / "parser.rs");

  auto gathered = wl::gather_context(store, work.id, "parser", next_request(),
                                     std::chrono::steady_clock::now() + wl::kStepDeadline, cancel);
  ASSERT_TRUE(gathered.has_value());
  const cx::Snapshot& snapshot = gathered->snapshot;
  std::optional<std::uint16_t> at;
  for (std::size_t i = 0; i < snapshot.entities.size(); ++i) {
    if (std::holds_alternative<cx::Origin::Code>(snapshot.entities[i].source.origin.v)) {
      at = static_cast<std::uint16_t>(i);
    }
  }
  ASSERT_TRUE(at);
  const cx::Entity& excerpt = snapshot.entities[*at];
  EXPECT_EQ(excerpt.text, text.substr(0, 384));
  EXPECT_TRUE(wl::revalidate_source(store, snapshot, excerpt).has_value());

  const std::vector<std::uint16_t> twice = {*at, *at};
  auto grown = wl::read_more_sources(store, snapshot, twice);
  ASSERT_TRUE(grown.has_value()) << static_cast<int>(grown.error());
  const std::size_t first = snapshot.entities.size();
  ASSERT_EQ(grown->entities.size(), first + 2);
  EXPECT_EQ(grown->entities[first].source.window.start, 384U);
  EXPECT_EQ(grown->entities[first + 1].source.window.start,
            grown->entities[first].source.window.end);
  EXPECT_EQ(grown->entities[first].text, text.substr(384, 384));
  EXPECT_EQ(grown->relations.back(), (cx::Relation{static_cast<std::uint16_t>(first + 1), *at,
                                                   cx::RelationKind::References}));

  // The file rewritten and walked again: the source no longer stands.
  put(code / "parser.rs", text + "fn more() {}\n");
  share(code, true);
  EXPECT_EQ(wl::revalidate_source(store, snapshot, excerpt).error(), cx::RefusalReason::Stale);
}

}  // namespace code_context_test
