// The routing documents built into the library: their pinned sizes and
// digests (computed apart by tools/ryx_digests.sh), their counts and how
// the runtime reads them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "kova/llama/ryx_runtime.h"

namespace ryx_documents_test {

using namespace kova;
using namespace kova::llama::ryx;

// Holds the built-in routing documents to exact sizes, digests and counts, then gives the two
// readers small documents of its own. Called without an argument, read_catalog and read_slot_map
// read the built-in texts; with one, they read that text. Facts the readers do not carry over are
// checked on the parsed JSON instead. An edit to a built-in document has to be matched by new
// numbers here, and its digest is part of what ties a response to its request.
TEST(RyxDocuments, LengthsAndDigestsArePinned) {
  EXPECT_EQ(wire_contract().size(), 2929U);
  EXPECT_EQ(slot_map().size(), 67743U);
  EXPECT_EQ(contract_sha256(), "2ce03b9f23cb6739a389c8e2c4562600fe2107688b1ca0fb79f0d96efc6cab19");
  EXPECT_EQ(catalog_sha256(), "bd0c1f8565929d1fea1b62cb5d3f06dba02a0e1882ae797c96b9a4e76cc7d661");
  // The closing newline is part of the document: a tool that trims it changes the size and any
  // digest taken over the text.
  EXPECT_TRUE(wire_contract().ends_with("bytes\"\n}\n"));
}

TEST(RyxDocuments, CatalogCounts) {
  const auto catalog = read_catalog();
  ASSERT_TRUE(catalog);
  ASSERT_EQ(catalog->size(), 294U);
  std::map<std::string, int> by_status;
  std::set<std::string> ids;
  for (const Action& action : *catalog) {
    ++by_status[action.status];
    ids.insert(action.action_id);
  }
  EXPECT_EQ(ids.size(), 294U);
  // Comparing whole maps also fails on a status outside these three. The counts add up to the 294
  // entries, 182 of them not planned.
  EXPECT_EQ(by_status,
            (std::map<std::string, int>{{"implemented", 163}, {"partial", 19}, {"planned", 112}}));
  EXPECT_TRUE(ids.contains("agent.approvals"));  // planned: listed, never offerable

  // What the reader leaves alone: 28 domains in alphabetical groups, Russian
  // descriptions of at most 48 characters.
  const auto document = json::parse_json(action_catalog());
  ASSERT_TRUE(document);
  std::vector<std::string> domain_runs;
  for (const json::JsonValue& entry : document->as_array()) {
    const std::string& domain = entry.find("domain")->as_string();
    // Records a domain when it differs from the one before. A domain split into two groups would
    // be recorded twice: a, b, a gives three runs, which are not sorted, so the checks after the
    // loop would fail.
    if (domain_runs.empty() || domain_runs.back() != domain) domain_runs.push_back(domain);
    const std::string& description = entry.find("description")->as_string();
    // Counts characters, not bytes; 48 Cyrillic letters take 96 bytes.
    EXPECT_LE(base::utf8::count(description), 48U) << description;
    EXPECT_FALSE(description.empty());
  }
  EXPECT_EQ(domain_runs.size(), 28U);
  EXPECT_TRUE(std::is_sorted(domain_runs.begin(), domain_runs.end()));
}

TEST(RyxDocuments, SlotMapCounts) {
  const auto map = read_slot_map();
  const auto catalog = read_catalog();
  ASSERT_TRUE(map && catalog);
  EXPECT_EQ(map->size(), 294U);
  // With equal sizes and no repeated catalog id, finding each id in the map means that both
  // documents list the same actions.
  for (const Action& action : *catalog) EXPECT_TRUE(map->contains(action.action_id));
  std::size_t with_slots = 0, slots = 0, required = 0, enums = 0, values = 0;
  for (const auto& [id, entry] : *map) {
    with_slots += entry.slots.empty() ? 0 : 1;
    for (const Slot& slot : entry.slots) {
      ++slots;
      required += slot.required ? 1 : 0;
      enums += slot.kind == "enum" ? 1 : 0;
      values += slot.enum_values.size();
      EXPECT_LE(slot.enum_values.size(), 12U);
      // Holds both ways: an enum slot must list values, and a slot of another kind must list none.
      EXPECT_EQ(slot.kind == "enum", !slot.enum_values.empty()) << id << " " << slot.slot_id;
    }
  }
  EXPECT_EQ(with_slots, 120U);
  EXPECT_EQ(slots, 172U);
  EXPECT_EQ(required, 140U);
  EXPECT_EQ(enums, 34U);
  EXPECT_EQ(values, 126U);

  EXPECT_TRUE(map->at("automation.window.focus").slots.empty());
  const std::vector<Slot>& state_set = map->at("day.task.state.set").slots;
  ASSERT_EQ(state_set.size(), 2U);
  EXPECT_EQ(state_set[1].slot_id, "state");
  // Positions count from 0 and are what a reference such as enum:state:1 carries, so reordering
  // the values in the document would change what such references mean.
  EXPECT_EQ(state_set[1].enum_values.at(1), "completed");
  EXPECT_EQ(map->at("brain.chat").slots.at(0).slot_id, "реплика");

  // Host-only arguments are not read; 59 actions have some.
  const auto document = json::parse_json(slot_map());
  ASSERT_TRUE(document);
  std::size_t with_host_only = 0;
  for (const auto& [id, entry] : document->as_object()) {
    with_host_only += entry.find("host_only_arguments")->as_array().empty() ? 0 : 1;
  }
  EXPECT_EQ(with_host_only, 59U);
}

TEST(RyxDocuments, ReadersRefuseMissingMembers) {
  struct Case {
    // The text to read; the second table puts slot maps here as well.
    std::string catalog;
    bool reads;
  };
  const Case catalogs[] = {
      {R"([{"action_id":"a.b","domain":"x","status":"planned","extra":1}])", true},
      {R"([{"domain":"x","status":"planned"}])", false},
      {R"([{"action_id":"a.b"}])", false},
      {R"({"action_id":"a.b","status":"planned"})", false},
  };
  for (const Case& c : catalogs)
    EXPECT_EQ(read_catalog(c.catalog).has_value(), c.reads) << c.catalog;

  const auto bare = read_slot_map(
      R"({"a.b":{"host_only_arguments":["x"],"slots":[{"kind":"text","required":true,"slot_id":"t"}]}})");
  ASSERT_TRUE(bare);
  // The unread host_only_arguments do no harm, and an absent list of enum values becomes an empty
  // one.
  EXPECT_EQ(bare->at("a.b").slots, (std::vector<Slot>{{"t", "text", true, {}}}));
  // The entries lack, in turn, a slot's required flag, the slots list and a slot's id. One
  // incomplete slot makes the whole map unreadable.
  const Case maps[] = {
      {R"({"a.b":{"slots":[{"kind":"text","slot_id":"t"}]}})", false},
      {R"({"a.b":{"host_only_arguments":[]}})", false},
      {R"({"a.b":{"slots":[{"kind":"enum","required":false}]}})", false},
  };
  for (const Case& c : maps) EXPECT_EQ(read_slot_map(c.catalog).has_value(), c.reads) << c.catalog;
}

}  // namespace ryx_documents_test
