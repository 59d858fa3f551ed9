// Document discovery on a real store file and real folders: indexing, the
// search, previews of entries that went stale, project materials written
// through the engine, and the discovery jobs of the scene-host worker.
#include "kova/node_discovery/discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/task_operations.h"
#include "kova/store/admission.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace discovery_test {

using namespace kova;
namespace nd = kova::node_discovery;
namespace dj = kova::node_host::discovery_jobs;
namespace fs = std::filesystem;
using brain::NodeFailure;
using nd::Failure;

// A changed file, an application that is not installed and a rejected label all come back as this
// one value, so a test that expects it must make sure that only one reason for the refusal is
// present.
constexpr NodeFailure kInvalid = NodeFailure::desktop(Failure::InvalidInput);

// Replaces the whole content of the file. The stream is a temporary that closes at the end of its
// statement, so the bytes are in the file before the caller's next step reads it.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets the file's modification time to `ms` milliseconds after the epoch.
void set_modified_ms(const fs::path& path, std::int64_t ms) {
  // Splits the milliseconds into whole seconds and nanoseconds: kPlanTime becomes 1'797'000'000 s
  // and 500'000'000 ns. The first element is the access time and the second the modification time;
  // both get the same value.
  const timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000},
                             {ms / 1000, (ms % 1000) * 1'000'000}};
  // A failed assertion leaves only this helper and marks the test as failed; the test body itself
  // runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
// The part below a second is not zero, so kPlanTime and kPlanTime + 1 fall in the same whole
// second and differ only in their milliseconds.
constexpr std::int64_t kPlanTime = 1'797'000'000'500;

// Gives each test its own store and a small tree, `docs`, that yields three entries when indexed:
// plan.txt, notes and notes/list.md. The expected counts below start from these three.
class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() : store_(*store::testing::open_new_store(dir_.file("kova.sqlite3"))) {
    // The path is made canonical because an index is refused when the requested path itself goes
    // through a link, and a system's temporary folder may be reached through one.
    docs_ = fs::canonical(dir_.path()) / "docs";
    write_file(docs_ / "plan.txt", "План ремонта кухни");
    write_file(docs_ / "notes" / "list.md", "# Список\nкупить краску");
  }

  // Sends a job through the worker's own entry point. Each call gets a fresh request id unless the
  // test passes one, which it does to compare the id with the outcome's or to run the same request
  // twice.
  dj::Result run(dj::Job job, contracts::Uuid request = contracts::Uuid::new_v4()) {
    return node_host::run_discovery_job(store_, std::move(job), request, applications_);
  }
  // std::get throws when the job answers with another alternative, so a wrong kind of result fails
  // the test here instead of being read as a status.
  dj::IndexStatus index(const fs::path& path, bool content) {
    return std::get<dj::IndexStatus>(run(dj::Index{{path, content}, nullptr}).v);
  }
  // The indexed entry of exactly `path`.
  nd::Entry entry(const fs::path& path) {
    auto candidate =
        nd::write_material::material_candidate(store_, nd::write_material::FilePath{path});
    EXPECT_TRUE(candidate) << static_cast<int>(candidate.error());
    // The returned copy keeps the size and time as they were indexed. Tests take it before they
    // change the file, then preview the same copy to see whether the change is noticed.
    return std::get<nd::Entry>(*candidate);
  }
  dj::PreviewResult preview(const nd::Entry& entry) {
    return std::get<dj::PreviewResult>(run(dj::Preview{entry}).v);
  }
  // A new project through the discovery intent, which runs under the
  // request's id; the project's id is the intent's.
  nd::ProjectRef project(std::string name) {
    namespace p = contracts::projects;
    // Two ids are in play: the one made inside CreateProjectIntent is not used again, while this
    // one goes in as the request, must come back as the outcome's intent id, and is returned as
    // the project's id.
    const contracts::Uuid id = contracts::Uuid::new_v4();
    const auto outcome = std::get<dj::OperationOutcome>(
        run(dj::RunIntent{dj::ProjectRequest{p::Intent{p::CreateProjectIntent{
                contracts::Uuid::new_v4(), 0, *p::ProjectName::try_new(name)}}}},
            id)
            .v);
    // The operation must already be finished, not merely accepted, because callers use the project
    // right after this returns.
    EXPECT_TRUE(outcome && !outcome->is_pending());
    EXPECT_EQ(outcome->intent_id(), id);
    return {std::move(name), id};
  }

  // Declared before store_, since members are built in this order and destroyed in reverse: the
  // folder exists when the store opens its file in it, and outlives the store.
  testkit::TempDir dir_;
  store::SqliteStore store_;
  fs::path docs_;
  // These names are what a search for applications lists. Opening one does not depend on them:
  // "Calm" is launched in a later test without being in this list.
  std::vector<std::string> applications_{"Firefox", "Telegram", "Калькулятор"};
};

TEST_F(DiscoveryTest, AnIndexedFolderIsFoundPreviewedAndGoesStaleWhenItsFileChanges) {
  // The link points at a file that is itself indexed, so following it would give a fourth entry.
  // It is counted as skipped instead, and that alone makes the scope incomplete.
  fs::create_symlink(docs_ / "plan.txt", docs_ / "link.txt");
  // Must come before the index, which records the time that the previews below are compared with.
  set_modified_ms(docs_ / "plan.txt", kPlanTime);
  EXPECT_EQ(index(docs_, true), (dj::IndexStatus{{3, 0, 0}}));
  auto scopes = store_.discovery_scopes();
  ASSERT_TRUE(scopes);
  ASSERT_EQ(scopes->size(), 1U);
  EXPECT_EQ((*scopes)[0].entries, 3U) << "plan.txt, notes and notes/list.md";
  EXPECT_EQ((*scopes)[0].skipped, 1U) << "the link";
  EXPECT_TRUE((*scopes)[0].incomplete);

  // A query that is exactly an indexed path finds that entry alone.
  nd::SearchQuery exact{.index = {}, .kind = nd::CandidateKind::File};
  exact.index.text = (docs_ / "plan.txt").string();
  const auto found = std::get<dj::SearchResult>(run(dj::Search{exact}).v);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->candidates.size(), 1U);
  EXPECT_EQ(std::get<nd::Entry>(found->candidates[0]).path, (docs_ / "plan.txt").string());
  // An empty query on the first page lists every application.
  const auto everything = std::get<dj::SearchResult>(
      run(dj::Search{{.index = {}, .kind = nd::CandidateKind::Application}}).v);
  ASSERT_TRUE(everything);
  EXPECT_EQ(everything->candidates.size(), applications_.size());

  const nd::Entry plan = entry(docs_ / "plan.txt");
  const auto text = preview(plan);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "План ремонта кухни");

  // One more byte, one more millisecond: stale.
  write_file(docs_ / "plan.txt", "План ремонта кухни!");
  // The added "!" changes the size, and writing the file also gives it a new modification time, so
  // the entry no longer matches on either.
  EXPECT_EQ(preview(plan), std::unexpected(kInvalid));
  write_file(docs_ / "plan.txt", "План ремонта кухни");
  // Writing the old text again restores the size but not the time, so the time has to be set back
  // by hand before the entry matches.
  set_modified_ms(docs_ / "plan.txt", kPlanTime);
  ASSERT_TRUE(preview(plan)) << "the same size and time again";
  // The text and size stay as they were, so this refusal comes from the one millisecond alone.
  set_modified_ms(docs_ / "plan.txt", kPlanTime + 1);
  EXPECT_EQ(preview(plan), std::unexpected(kInvalid));

  // A folder on the way replaced by a link back to the same place.
  const nd::Entry list = entry(docs_ / "notes" / "list.md");
  // Shows that the entry is good before the folder is swapped, so the refusal afterwards can only
  // come from the link.
  ASSERT_TRUE(preview(list));
  // Renaming the parent leaves list.md with the same text, size and time. Only the way to it
  // changes, and that is enough to make the entry stale.
  fs::rename(docs_ / "notes", docs_ / "real-notes");
  fs::create_directory_symlink(docs_ / "real-notes", docs_ / "notes");
  EXPECT_EQ(preview(list), std::unexpected(kInvalid));

  // Withdrawn, the folder's entries are gone.
  EXPECT_EQ(std::get<dj::IndexStatus>(run(dj::Withdraw{docs_.string()}).v),
            (dj::IndexStatus{{3, 0, 3}}));
  // The scope's own record is removed too, not just the entries under it.
  EXPECT_TRUE(store_.discovery_scopes()->empty());
}

// This process's largest resident size since the last reset (to its size
// then), in bytes.
std::size_t peak_resident() {
  // The line looks like "VmHWM:  2048 kB". The first six characters are the label; stoull skips
  // the blanks and stops at the unit, so 2048 becomes 2048 * 1024 = 2'097'152 bytes.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Pages that make the HTML parser work for minutes (tags it reopens after
// every block) and allocate gigabytes (a thousand elements reopened in
// every "div"): the node reads them in the reader program, which gives up
// within its budget, and keeps its own memory.
TEST_F(DiscoveryTest, HostileDocumentsAreRefusedWithinTheReadersBudget) {
  // Nine bytes are repeated until the text reaches 1 MiB (1'048'576 bytes): 116'509 rounds give
  // 1'048'581. None of the tags is closed.
  std::string tags;
  while (tags.size() < (1u << 20)) tags += "<a><b><i>";
  // Each "font" gets its own id because HTML parsing reopens only a few formatting elements that
  // are identical; with distinct ids all thousand count.
  std::string elements = "<div>";
  for (int i = 0; i < 1000; ++i) elements += "<font id=f" + std::to_string(i) + ">";
  // Closing the first "div" with the fonts still open makes each later one reopen them. The
  // opening part takes 13'901 bytes, so 4'302 blocks of 12 bytes fit under 65'536, which comes to
  // about 4.3 million elements from a 64 KiB page.
  elements += "</div>";
  while (elements.size() + 12 <= 65536) elements += "<div>x</div>";
  const fs::path hostile = fs::canonical(dir_.path()) / "hostile";
  write_file(hostile / "tags.html", tags);
  write_file(hostile / "elements.html", elements);
  // A harmless neighbour, which shows that the two refused pages do not stop the rest of the
  // folder from being indexed and previewed.
  write_file(hostile / "plan.txt", "План");

  // Writing "5" here resets the kernel's peak for this process to its present size. It must happen
  // before the first reading; otherwise the peak of earlier work would hide what this test adds.
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::size_t before = peak_resident();
  const auto start = std::chrono::steady_clock::now();
  index(hostile, true);
  // A page whose text could not be read is still listed as an entry; only its preview is refused.
  ASSERT_EQ(store_.discovery_scopes()->at(0).entries, 3U);
  EXPECT_EQ(preview(entry(hostile / "tags.html")), std::unexpected(kInvalid));
  EXPECT_EQ(preview(entry(hostile / "elements.html")), std::unexpected(kInvalid));
  EXPECT_EQ(preview(entry(hostile / "plan.txt"))->text, "План");
  // Each of the two hostile pages is read twice, once while indexing with content and once for its
  // preview, which makes the four readings.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40))
      << "four readings, each within the reader's wall time";
  // What this process held at its peak beyond what it held before: the
  // documents and their texts, never the parser's gigabytes. (A sanitized
  // test process starts well above a plain daemon's whole size.)
  // The kernel keeps the peak lazily: one read may come out below another.
  const std::size_t after = peak_resident();
  // The sizes are unsigned, so a second reading below the first would wrap to a huge number; it
  // counts as no growth instead. The limit is 64 MiB.
  EXPECT_LT(after > before ? after - before : 0, std::size_t{64} << 20);
}

TEST_F(DiscoveryTest, TheWalkKeepsItsDepthAndACancelPublishesNothing) {
  write_file(docs_ / "a" / "b" / "deep.txt", "глубоко");
  // The flag means "cancelled", despite its name here: false lets the walk go on, and the flag set
  // to true further down stops it.
  const std::atomic<bool> running{false};
  // With a depth of 1 the folders directly in `docs` are read and those inside them are only
  // listed: a/b becomes an entry, while a/b/deep.txt is never seen.
  auto scope = nd::cancellation::index(store_, {docs_, false}, running, {.depth = 1});
  ASSERT_TRUE(scope);
  EXPECT_TRUE(scope->incomplete) << "a/b is listed but not read";
  EXPECT_FALSE(nd::write_material::material_candidate(
      store_, nd::write_material::FilePath{(docs_ / "a" / "b" / "deep.txt").string()}));
  ASSERT_TRUE(nd::write_material::material_candidate(
      store_, nd::write_material::FilePath{(docs_ / "a" / "b").string()}));
  // Indexed without content: a document can be attached but not previewed.
  EXPECT_EQ(preview(entry(docs_ / "plan.txt")), std::unexpected(kInvalid));

  // The entry budget spent: what was collected is published, incomplete.
  auto capped = nd::cancellation::index(store_, {docs_, false}, running, {.entries = 2});
  ASSERT_TRUE(capped);
  // The tree now holds six entries (a, a/b, a/b/deep.txt, notes, notes/list.md and plan.txt), so a
  // budget of two really cuts the walk short.
  EXPECT_EQ(capped->entries, 2U);
  EXPECT_TRUE(capped->incomplete);

  const std::atomic<bool> cancelled{true};
  EXPECT_EQ(nd::cancellation::index(store_, {docs_, true}, cancelled),
            std::unexpected(Failure::InvalidInput));
  // A cancelled index still uses up a revision number, so revisions rise by one for each attempt
  // here and not for each published result.
  EXPECT_EQ(store_.discovery_scopes()->at(0).revision, capped->revision + 1)
      << "the new revision was opened";
  // A link in the requested path itself refuses the index.
  fs::create_directory_symlink(docs_, dir_.path() / "docs-link");
  // The target is an ordinary folder that was indexed above, so the link is the only reason for
  // the refusal. Compare {3, 0, 0}, the status of an index that went through.
  EXPECT_EQ(index(dir_.path() / "docs-link", false), (dj::IndexStatus{{2, 0, 0}}));
}

TEST_F(DiscoveryTest, MaterialsArePinnedOnceAndKeptInTheProjectsNote) {
  ASSERT_EQ(index(docs_, false), (dj::IndexStatus{{3, 0, 0}}));
  const nd::ProjectRef kitchen = project("Кухня");
  const nd::Material plan = nd::FileMaterial{(docs_ / "plan.txt").string()};
  // Each round uses a new id, so the second is a separate request and not a repeat of the first.
  // The file still appears once in the list below, because it is the material that is compared.
  for (int i = 0; i < 2; ++i) {
    const auto added = std::get<dj::OperationOutcome>(
        run(dj::AddMaterial{kitchen, plan, contracts::Uuid::new_v4()}).v);
    ASSERT_TRUE(added) << int(added.error().code);
  }
  const auto attached = std::get<dj::OperationOutcome>(
      run(dj::Attach{kitchen, nd::ApplicationCandidate{"Калькулятор"}, contracts::Uuid::new_v4()})
          .v);
  ASSERT_TRUE(attached);
  // A search can offer projects as candidates, but a project cannot be pinned as a material; here
  // it is even the project itself.
  EXPECT_EQ(
      std::get<dj::OperationOutcome>(
          run(dj::Attach{
                  kitchen,
                  nd::ProjectCandidate{
                      {kitchen.id, *contracts::projects::ProjectName::try_new("Кухня"), {}, false}},
                  contracts::Uuid::new_v4()})
              .v),
      std::unexpected(kInvalid));

  const auto listed = std::get<dj::MaterialsResult>(run(dj::ListMaterials{kitchen.id}).v);
  ASSERT_TRUE(listed);
  // Materials keep the order in which they were pinned, and the file added twice takes one place.
  EXPECT_EQ(*listed, (std::vector<nd::Material>{plan, nd::ApplicationMaterial{"Калькулятор"}}));
  auto note = store_.knowledge_note(nd::materials_note_id(kitchen.id));
  ASSERT_TRUE(note && *note);
  EXPECT_EQ((*note)->title.str(), "Project materials: Кухня");
  // The body is compared byte by byte, so the order of the keys, the absence of white space and
  // the unescaped Cyrillic name are all part of the stored format.
  EXPECT_EQ((*note)->body.str(), R"({"version":1,"items":[{"kind":"file","path":")" +
                                     (docs_ / "plan.txt").string() +
                                     R"("},{"kind":"application","name":"Калькулятор"}]})");
  const std::uint64_t version = (*note)->version;

  // Removing what is not pinned still writes the note.
  ASSERT_TRUE(nd::write_material::write(store_, kitchen, nd::ApplicationMaterial{"Firefox"},
                                        contracts::Uuid::new_v4(), true,
                                        node_host::host_effects::canonical_host_now(),
                                        [&](const auto& intent, auto at, const auto& id) {
                                          // The write leaves the storing to this callback, which
                                          // hands the note's intent to the same dispatch that the
                                          // jobs use. The `true` above asks for a removal.
                                          return dj::dispatch_note(store_, intent, at, id);
                                        }));
  // The list of materials is unchanged, yet the version goes up by one, so a new version does not
  // mean that the materials differ.
  EXPECT_EQ((*store_.knowledge_note(nd::materials_note_id(kitchen.id)))->version, version + 1);
  // A project without a note has no materials.
  EXPECT_EQ(std::get<dj::MaterialsResult>(run(dj::ListMaterials{contracts::Uuid::new_v4()}).v),
            std::vector<nd::Material>{});
}

TEST(AbsolutePath, TakesOnlyATrimmedAbsolutePathWithoutControlsOrDotDot) {
  // Characters are counted, not bytes: "я" takes two.
  const auto letters = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "я";
    return text;
  };
  // The limit is 1024 characters with the slash included: "/" and 1023 letters pass, one more
  // fails. ".." is refused only as a whole component, so "..b" and "c.." pass, and a backslash
  // separates components too. U+009F is the last control character and U+00A0 the first one
  // allowed after it. "\xD1" before "a" is broken UTF-8; its literal is split so that "a" is not
  // read as a hex digit.
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"/home/user/Документы/отчёт.txt", true},
      {"/", true},
      {"/a/..b/c..", true},
      {"/" + std::string(1023, 'a'), true},
      {"/" + letters(1023), true},
      {"/" + letters(1024), false},
      {"/\xD1"
       "a",
       false},
      {"", false},
      {"home/user", false},
      {" /home", false},
      {"/home ", false},
      {"/" + std::string(1024, 'a'), false},
      {"/a/../b", false},
      {"/a/..", false},
      {"/a\\..\\b", false},
      {"/a\\..", false},
      {"/a\tb", false},
      {"/a\x7F"
       "b",
       false},
      {"/a\u0085b", false},
      {"/a\u009Fb", false},
      {"/a\u00A0b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nd::validate_absolute_path(c.text), c.accepted) << c.text;
  }
}

TEST(MaterialsRecord, ReadsItsTwoFormsAndRefusesEverythingElse) {
  // The record is either an object or an array of version and items. Reading is strict: an extra,
  // repeated or missing key, a kind that is not a string, an unknown kind, or a field that belongs
  // to another kind (a file with a "name") refuses the whole record.
  const struct {
    std::string_view text;
    bool read;
  } cases[] = {
      {R"({"version":1,"items":[{"kind":"file","path":"/a"}]})", true},
      {R"([1,[{"kind":"application","name":"Firefox"}]])", true},
      {R"({"version":1,"items":[],"extra":0})", false},
      {R"({"version":1,"version":1,"items":[]})", false},
      {R"({"version":1})", false},
      {R"({"version":1,"items":[{"kind":1,"path":"/a"}]})", false},
      {R"({"version":1,"items":[{"kind":"folder","path":"/a"}]})", false},
      {R"({"version":1,"items":[{"kind":"file","name":"/a"}]})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nd::read_materials_record(c.text).has_value(), c.read) << c.text;
  }
}

TEST_F(DiscoveryTest, IntentsAreCheckedBeforeAnyOperation) {
  ASSERT_EQ(index(docs_, false), (dj::IndexStatus{{3, 0, 0}}));
  // A label that is no plain label: refused before any operation.
  for (const char* label : {"громкость & rm -rf ~", "50%", "Привет!", "a/b", "a^b", " громкость"}) {
    // Called directly rather than through run(). The volume of 30 is a valid command, so the label
    // is the only thing left to refuse.
    const auto reviewed = node_host::dispatch_discovery_intent(
        store_,
        dj::ReviewedRequest{
            label,
            node_host::machine_command::SetVolume{*contracts::machine::VolumeLevel::try_new(30)}},
        contracts::Uuid::new_v4(), false);
    EXPECT_EQ(reviewed, std::unexpected(kInvalid)) << label;
  }

  // A folder given with a trailing separator, a document's folder and the
  // folder above the one with the separator pass every check and are handed
  // to the desktop's opener as one operation of the request each; the
  // request run again is that same operation, not a second opening.
  nd::Entry folder = entry(docs_ / "notes");
  // Only this copy gets the separator; the stored entry keeps its path without one.
  folder.path += '/';
  const fs::path opener = dir_.path() / "bin" / "xdg-open";
  fs::create_directories(opener.parent_path());
  // The script appends one line per call, so the log shows how often the opener ran and in which
  // order, not only the last path.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                        << (dir_.path() / "opened.txt").string() << "'\n";
  ::chmod(opener.c_str(), 0755);
  const char* path = std::getenv("PATH");
  const testkit::ScopedEnv tools(
      "PATH", opener.parent_path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  // An outcome counts only when it holds an operation, that operation has ended, and its receipt
  // says it succeeded; one still pending gives false.
  const auto succeeded = [](const dj::OperationOutcome& outcome) {
    const auto* terminal =
        outcome ? std::get_if<contracts::TerminalOperation>(&outcome->v) : nullptr;
    return terminal != nullptr && terminal->receipt.outcome == contracts::ReceiptOutcome::Succeeded;
  };
  const contracts::Uuid open_request = contracts::Uuid::new_v4();
  const auto opened = std::get<dj::OperationOutcome>(
      run(dj::RunIntent{dj::DocumentRequest{folder}}, open_request).v);
  EXPECT_TRUE(succeeded(opened));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->intent_id(), open_request);
  // The same id and the same request give back the stored outcome. That nothing was opened again
  // is shown by the log below, which has one line for both runs.
  EXPECT_EQ(std::get<dj::OperationOutcome>(
                run(dj::RunIntent{dj::DocumentRequest{folder}}, open_request).v),
            opened);
  EXPECT_TRUE(succeeded(std::get<dj::OperationOutcome>(
      run(dj::RunIntentOnFolder{dj::DocumentRequest{entry(docs_ / "notes" / "list.md")}}).v)));
  // The separator must not count as a level of its own: the folder above "notes/" is `docs`, not
  // "notes".
  EXPECT_TRUE(succeeded(
      std::get<dj::OperationOutcome>(run(dj::RunIntentOnFolder{dj::DocumentRequest{folder}}).v)));
  std::ifstream log(dir_.path() / "opened.txt");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Four runs leave three lines: the folder as given, the folder of list.md, and the folder above
  // notes.
  EXPECT_EQ(logged, folder.path + "\n" + (docs_ / "notes").string() + "\n" + docs_.string() + "\n");
  EXPECT_EQ(std::get<dj::PreviewResult>(run(dj::ElsewhereOne{}).v), std::unexpected(kInvalid));
  EXPECT_EQ(std::get<dj::PreviewResult>(run(dj::ElsewhereTwo{}).v), std::unexpected(kInvalid));
}

TEST_F(DiscoveryTest, AnApplicationCandidateOpensTheApplicationUnderTheRequest) {
  // One installed application, launched through a stand-in for gio that
  // notes what it was asked to launch.
  const fs::path data = dir_.path() / "data";
  write_file(data / "applications" / "calm.desktop",
             "[Desktop Entry]\nType=Application\nName=Calm\nExec=/bin/true\n");
  // This application is installed and could be launched, so when it is refused below the "!" in
  // its name is the reason.
  write_file(data / "applications" / "loud.desktop",
             "[Desktop Entry]\nType=Application\nName=Громко!\nExec=/bin/true\n");
  const fs::path gio = dir_.path() / "bin" / "gio";
  // "$*" joins all arguments into one line, so the log holds the subcommand as well as the path.
  write_file(gio, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                      (dir_.path() / "launched.txt").string() + "'\n");
  ::chmod(gio.c_str(), 0755);
  const char* path = std::getenv("PATH");
  const testkit::ScopedEnv tools(
      "PATH", gio.parent_path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  const testkit::ScopedEnv data_home("XDG_DATA_HOME", data.string());
  // Points at a folder that does not exist. Left unset, the variable would fall back to the
  // system's own folders, and the machine's real applications could be found.
  const testkit::ScopedEnv data_dirs("XDG_DATA_DIRS", (dir_.path() / "no-data").string());

  struct Case {
    std::string name;
    std::string application;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"an installed application", "Calm", true},
      {"a name with white space around it", " Calm", false},
      {"a blank name", "   ", false},
      {"an application not installed", "Nope", false},
      {"an installed application whose name is no plain label", "Громко!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const contracts::Uuid request = contracts::Uuid::new_v4();
    const auto outcome = std::get<dj::OperationOutcome>(
        run(dj::MakeCandidate{nd::write_material::ApplicationName{c.application}}, request).v);
    if (!c.opens) {
      EXPECT_EQ(outcome, std::unexpected(kInvalid));
      continue;
    }
    ASSERT_TRUE(outcome) << int(outcome.error().code);
    EXPECT_EQ(outcome->intent_id(), request);
    const auto* terminal = std::get_if<contracts::TerminalOperation>(&outcome->v);
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->receipt.outcome, contracts::ReceiptOutcome::Succeeded);
  }
  std::ifstream log(dir_.path() / "launched.txt");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Five cases leave a single line, so the four refused names never reached the launcher.
  EXPECT_EQ(logged, "launch " + (data / "applications" / "calm.desktop").string() + "\n");
}

TEST_F(DiscoveryTest, MaterialsWithTasksListTheFirstFifty) {
  const nd::ProjectRef project_ref = project("Переезд");
  // One task more than the list returns, so the count of 50 below shows a limit and not simply the
  // number of tasks.
  for (int i = 0; i < 51; ++i) {
    namespace cd = contracts::day;
    const tasks::presentation::TaskRequest request{
        cd::Intent{cd::CreateTaskIntent{contracts::Uuid::new_v4(),
                                        *cd::TaskTitle::try_new("Коробка " + std::to_string(i)),
                                        std::nullopt, std::nullopt, project_ref.id}},
        tasks::day::PlanningTarget{contracts::TaskId(contracts::Uuid::new_v4()),
                                   *contracts::CivilDate::from_ymd(2026, 12, 15)}};
    (void)node_host::dispatch_task_request(store_, request, types::OperationOrigin::manual(),
                                           node_host::host_effects::canonical_host_now());
  }
  const auto read =
      std::get<dj::MaterialsWithTasks>(run(dj::ListMaterialsWithTasks{project_ref.id}).v);
  ASSERT_TRUE(read.materials);
  // A project whose materials note was never written gives an empty list, not a failure.
  EXPECT_TRUE(read.materials->empty());
  ASSERT_TRUE(read.tasks);
  EXPECT_EQ(read.tasks->items().size(), 50U);

  // A materials note that cannot be read still leaves the tasks read.
  namespace km = contracts::knowledge_memory;
  // The note is stored under the id derived from the project, which is where the listing looks for
  // it, but its body is plain words instead of a record.
  ASSERT_TRUE(dj::dispatch_note(store_,
                                km::Intent{km::CreateNoteIntent{
                                    .intent_id = contracts::Uuid::new_v4(),
                                    .title = *km::NoteTitle::try_new("Project materials: Переезд"),
                                    .body = *km::MemoryText::try_new("не список")}},
                                node_host::host_effects::canonical_host_now(),
                                nd::materials_note_id(project_ref.id)));
  const auto unreadable =
      std::get<dj::MaterialsWithTasks>(run(dj::ListMaterialsWithTasks{project_ref.id}).v);
  // The two halves carry separate results, so a failure of the materials must be checked on its
  // own and does not show in the tasks.
  EXPECT_EQ(unreadable.materials, std::unexpected(kInvalid));
  ASSERT_TRUE(unreadable.tasks);
  EXPECT_EQ(unreadable.tasks->items().size(), 50U);
}

namespace discovery_real_trees {

// The walk's own budgets on real trees: 100,000 entries, depth 32, and
// 8 MiB of a document's text.
class DiscoveryBudgets : public DiscoveryTest {
 protected:
  // The walk's budgets but its time, which a slow (sanitized) build could
  // spend before the entries.
  nd::Result<files_storage::DiscoveryScope> index_tree(const fs::path& root, bool content) {
    const std::atomic<bool> running{false};
    return nd::cancellation::index(store_, {root, content}, running,
                                   {.time = std::chrono::hours(1)});
  }
};

TEST_F(DiscoveryBudgets, OneHundredThousandAndOneFilesPublishOneHundredThousand) {
  const fs::path many = fs::canonical(dir_.path()) / "many";
  fs::create_directories(many);
  for (int i = 0; i < 100'001; ++i) {
    // Only the names matter here, so the files are created empty and closed at once, which keeps
    // the number of open descriptors at one.
    const int fd = ::open((many / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const auto scope = index_tree(many, false);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->entries, 100'000U);
  EXPECT_TRUE(scope->incomplete);
  // The file beyond the budget is not counted as skipped. Only `incomplete` tells that something
  // was left out.
  EXPECT_EQ(scope->skipped, 0U);
  EXPECT_EQ(store_.discovery_scopes()->at(0).entries, 100'000U);
}

TEST_F(DiscoveryBudgets, DepthLinksAndTheLargestDocumentHoldTheirBudgets) {
  const fs::path deep_root = fs::canonical(dir_.path()) / "deep";
  fs::path folder = deep_root;
  for (int depth = 1; depth <= 33; ++depth) {
    folder /= "d" + std::to_string(depth);
    write_file(folder / "note.txt", "уровень " + std::to_string(depth));
  }
  // The loop ends with `folder` at d33, so its parent is the deepest folder whose content the walk
  // still reads.
  const fs::path at32 = folder.parent_path();
  const auto deep = index_tree(deep_root, false);
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->incomplete);
  EXPECT_EQ(deep->skipped, 0U);
  EXPECT_TRUE(nd::write_material::material_candidate(
      store_, nd::write_material::FilePath{(at32 / "note.txt").string()}))
      << "a folder at depth 32 is read";
  EXPECT_TRUE(
      nd::write_material::material_candidate(store_, nd::write_material::FilePath{folder.string()}))
      << "a folder at depth 33 is listed";
  EXPECT_FALSE(nd::write_material::material_candidate(
      store_, nd::write_material::FilePath{(folder / "note.txt").string()}))
      << "but not read";
  // 33 folders and 33 notes, the last note unseen.
  EXPECT_EQ(deep->entries, 65U);

  // One byte over the largest document: indexed, without text; one link
  // skipped and counted.
  const fs::path big_root = fs::canonical(dir_.path()) / "big";
  write_file(big_root / "small.txt", "маленький");
  {
    // The inner block closes the stream, so the whole size is in the file before the walk looks at
    // it.
    std::ofstream big(big_root / "big.txt", std::ios::binary);
    big << std::string(nd::kMaxDocumentBytes + 1, 'x');
  }
  fs::create_symlink(big_root / "small.txt", big_root / "link.txt");
  const auto big = index_tree(big_root, true);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->entries, 2U);
  EXPECT_EQ(big->skipped, 1U);
  EXPECT_TRUE(big->incomplete) << "a link was skipped";
  const nd::Entry large = entry(big_root / "big.txt");
  // Leaving out the text does not change what is recorded about the file: the entry keeps its real
  // size.
  EXPECT_EQ(large.size, nd::kMaxDocumentBytes + 1);
  nd::SearchQuery in_text{.index = {}, .kind = nd::CandidateKind::File};
  // No file name here contains "xxxx", so only kept text could match it, which is why the search
  // must include the body for the empty result to mean anything.
  in_text.index.text = "xxxx";
  in_text.index.include_body = true;
  const auto found = std::get<dj::SearchResult>(run(dj::Search{in_text}).v);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->candidates.empty()) << "no text was kept of the large file";
  const nd::Entry small = entry(big_root / "small.txt");
  EXPECT_EQ(preview(small)->text, "маленький");
  // The file replaced by a folder of its name: stale, neither shown nor
  // pinned.
  fs::remove(big_root / "small.txt");
  // The path exists again under the same name, so the refusals below come from what it now is and
  // not from a missing file.
  fs::create_directory(big_root / "small.txt");
  EXPECT_EQ(preview(small), std::unexpected(kInvalid));
  // Pinning checks the file on disk again instead of relying on the entry it was given. The
  // project is created inside this expression, before the attach job runs.
  EXPECT_EQ(std::get<dj::OperationOutcome>(
                run(dj::Attach{project("Дача"), small, contracts::Uuid::new_v4()}).v),
            std::unexpected(kInvalid));
}

}  // namespace discovery_real_trees

}  // namespace discovery_test
