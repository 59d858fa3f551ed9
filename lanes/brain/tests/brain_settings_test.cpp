// "brain.json" with the provider key in a fake secret store, the routing
// credential and the installation of the effective settings.
#include "kova/brain/brain_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kova/brain/routing_generation.h"
#include "kova/os/agent/owned.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace brain_settings_test {

namespace fs = std::filesystem;
using namespace kova::brain;
using kova::os::keychain::testing::FakeKeychain;
using kova::testkit::file_names;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;
using Provider = kova::core::BrainSettings::Provider;

// The first address serves requests made with the device credential, the second is the default
// endpoint for a user's own key. The credential is empty here; tests that need one copy this value
// and set it.
const CloudService kService{"https://service.example/v1/ai", "https://ruvov.example/v1",
                            std::nullopt};

// Settings for the Ruvov provider with dialogue off and routing on, the same switches a file gets
// when it names neither. With three empty arguments the result equals the defaults for a missing
// file.
BrainSettings ruvov(std::optional<std::string> base, std::optional<std::string> key,
                    std::optional<std::string> model) {
  return BrainSettings{
      {Provider::Ruvov, {std::move(base), std::move(key), std::move(model)}}, false, true};
}

std::string keychain_key(const FakeKeychain& keychain) {
  const auto it =
      keychain.items.find({std::string(kKeychainService), std::string(kKeychainAccount)});
  if (it == keychain.items.end()) return "<none>";
  return std::string(it->second.begin(), it->second.end());
}

// The exact bytes of a saved file, with two-space indentation and no newline at the end. "apiKey"
// is written as null even when a key is set, so the same text serves for saves with and without a
// key.
const std::string kGolden =
    "{\n"
    "  \"provider\": \"ruvov\",\n"
    "  \"cloudDialogue\": false,\n"
    "  \"cloudRyx\": true,\n"
    "  \"ruvov\": {\n"
    "    \"apiBase\": null,\n"
    "    \"apiKey\": null,\n"
    "    \"model\": \"ruvov-2.5-flash\"\n"
    "  }\n"
    "}";

TEST(RoutingGeneration, InvalidationEndsEarlierGenerations) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // `begin` takes the current count and registers the flag as the job in flight, which is why the
  // later `invalidate` can reach it.
  const auto before = ryx_lane::Generation::begin(flag);
  EXPECT_TRUE(before.current());
  ryx_lane::invalidate();
  EXPECT_FALSE(before.current());
  EXPECT_TRUE(flag->load());  // the in-flight job was cancelled
  // A generation may have no flag at all; then the count alone decides whether it is current.
  const auto after = ryx_lane::Generation(nullptr, ryx_lane::count());
  EXPECT_TRUE(after.current());

  // A generation whose own flag is set is never current.
  auto own = std::make_shared<std::atomic<bool>>(true);
  // The count matches here, so the set flag alone ends it: `current` needs both a matching count
  // and a flag that is not set.
  EXPECT_FALSE(ryx_lane::Generation(own, ryx_lane::count()).current());

  // Without an in-flight job only the count moves.
  const auto count = ryx_lane::count();
  ryx_lane::invalidate();
  // The flag from the start of the test is no longer in flight, and the count still moves by
  // exactly one.
  EXPECT_EQ(ryx_lane::count(), count + 1);
}

TEST(BrainSettingsStore, MissingFileGivesDefaultsWithRouting) {
  const TempDir temp;
  FakeKeychain keychain;
  // The count is shared by the whole process and other tests move it, so tests compare it with a
  // value read just before and not with a fixed number.
  const auto count = ryx_lane::count();
  const auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
  EXPECT_EQ(store->get(), ruvov(std::nullopt, std::nullopt, std::nullopt));
  // The defaults leave routing on, so loading them has no earlier generation to end.
  EXPECT_EQ(ryx_lane::count(), count);
  // Loading creates no file; a file first appears on a save.
  EXPECT_TRUE(file_names(temp.path()).empty());
  // Routing is switched on, but with neither a user key nor a device credential there is nothing
  // to grant access with.
  EXPECT_EQ(ryx_access_at(temp.path(), keychain, kService), std::nullopt);
  CloudService with_device = kService;
  // The spaces show that the credential is trimmed before it is handed out.
  with_device.device_credential = " device ";
  EXPECT_EQ(ryx_access_at(temp.path(), keychain, with_device), "device");
}

TEST(BrainSettingsStore, FilesLoadWithTheirDefaultsOrNotAtAll) {
  struct Case {
    std::string text;
    bool usable;
    BrainSettings expected;  // for a usable file
  };
  // What an unusable file reads as: Ruvov with no values and both switches off. This differs from
  // a missing file, where routing is on, so a file that cannot be understood never turns routing
  // on.
  const BrainSettings routing_off{{Provider::Ruvov, {}}, false, false};
  // A missing "cloudRyx" means true, but a null one makes the file unusable, while a null
  // "apiBase" is the same as an absent one. Unknown keys are refused at both levels, even with a
  // null value, and so are repeated keys, a provider in another case and text after the object. In
  // the last case the key is what makes the plain http address invalid.
  const Case cases[] = {
      {R"({"provider":"ruvov"})", true, ruvov(std::nullopt, std::nullopt, std::nullopt)},
      {R"({"provider":"ruvov","cloudDialogue":true,"ruvov":{"model":"m1"}})", true,
       BrainSettings{{Provider::Ruvov, {std::nullopt, std::nullopt, "m1"}}, true, true}},
      {R"( {"ruvov":{"apiBase":null},"cloudRyx":true,"provider":"ruvov"} )", true,
       ruvov(std::nullopt, std::nullopt, std::nullopt)},
      {R"({"provider":"ruvov","extra":1})", false, routing_off},
      {R"({"provider":"ruvov","provider":"ruvov"})", false, routing_off},
      {R"({"cloudRyx":true})", false, routing_off},
      {R"({"provider":"cloud"})", false, routing_off},
      {R"({"provider":"Ruvov"})", false, routing_off},
      {R"({"provider":"ruvov"} {})", false, routing_off},
      {R"({"provider":"ruvov","cloudRyx":null})", false, routing_off},
      {R"({"provider":"ruvov","ruvov":{"apiKey":"k","x":null}})", false, routing_off},
      {R"(["ruvov"])", false, routing_off},
      // Valid form, invalid settings.
      {R"({"provider":"ruvov","ruvov":{"apiKey":"k","apiBase":"http://x.example"}})", false,
       routing_off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TempDir temp;
    FakeKeychain keychain;
    ASSERT_TRUE(write_file(temp.path() / "brain.json", c.text));
    const auto count = ryx_lane::count();
    const auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
    EXPECT_EQ(store->get(), c.expected);
    // The usable files here all leave routing on, so the count stays. An unusable one turns it
    // off, and loading then ends earlier generations by moving the count once.
    EXPECT_EQ(ryx_lane::count(), c.usable ? count : count + 1);
    // The text must survive unchanged even when it is unusable, so a user can still repair the
    // file by hand.
    EXPECT_EQ(read_file(temp.path() / "brain.json"), c.text);  // never moved or rewritten
  }
}

TEST(BrainSettingsStore, LocalProviderKeepsTheSwitchButGivesNoRouting) {
  const TempDir temp;
  FakeKeychain keychain;
  ASSERT_TRUE(write_file(temp.path() / "brain.json",
                         R"({"provider":"local","cloudRyx":true,"ruvov":{"apiKey":"user-key"}})"));
  const auto count = ryx_lane::count();
  const auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
  // The switch is kept as read, so the choice is not lost while the local provider is selected.
  EXPECT_TRUE(store->get().cloud_ryx);
  // The provider decides as well as the switch: with the local one there is no routing, so the
  // count moves just as for a switch that is off.
  EXPECT_EQ(ryx_lane::count(), count + 1);
  // Even the user key in the file gives no access while the provider is local.
  EXPECT_EQ(ryx_access_at(temp.path(), keychain, kService), std::nullopt);
}

TEST(BrainSettingsStore, SavesTheGoldenFormWithTheKeyInTheSecretStore) {
  const TempDir temp;
  FakeKeychain keychain;
  auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
  const auto saved = store->save_for_ui(ruvov(std::nullopt, std::nullopt, "ruvov-2.5-flash"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_file(temp.path() / "brain.json"), kGolden);
  // The temporary file of the write is gone after a successful save.
  EXPECT_EQ(file_names(temp.path()), std::vector<std::string>{"brain.json"});

  // The key goes to the secret store with its spaces. They are taken off when it is handed out for
  // routing, so the two expectations below differ: " user-key " is stored and "user-key" is used.
  const auto keyed = store->save_for_ui(ruvov(std::nullopt, " user-key ", "ruvov-2.5-flash"));
  ASSERT_TRUE(keyed);
  EXPECT_TRUE(keyed->has_api_key);
  EXPECT_EQ(read_file(temp.path() / "brain.json"), kGolden);  // the key is not in the file
  EXPECT_EQ(keychain_key(keychain), " user-key ");
  EXPECT_EQ(ryx_access_at(temp.path(), keychain, kService), "user-key");

  // No key submitted: the stored one stays. An empty key clears it.
  ASSERT_TRUE(store->save_for_ui(ruvov(std::nullopt, std::nullopt, "m2")));
  EXPECT_EQ(keychain_key(keychain), " user-key ");
  // The settings in memory keep the key too, although the submitted ones carried none.
  EXPECT_EQ(store->get().core.ruvov.api_key, " user-key ");
  const auto cleared = store->save_for_ui(ruvov(std::nullopt, "", "m2"));
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->has_api_key);
  // Clearing removes the entry instead of storing an empty key.
  EXPECT_EQ(keychain_key(keychain), "<none>");

  // A fresh load reads the key back from the secret store.
  ASSERT_TRUE(store->save_for_ui(ruvov(std::nullopt, "again", "m2")));
  // The file says null for the key, so this second store can have it from nowhere but the shared
  // keychain.
  EXPECT_EQ(BrainSettingsStore::load(temp.path(), keychain, kService)->get().core.ruvov.api_key,
            "again");
}

TEST(BrainSettingsStore, RefusedSettingsChangeNothing) {
  struct Case {
    const char* name;
    BrainSettings submitted;
    bool accepted;
  };
  // The key may have up to 256 bytes. The rules for address and model are tested together with a
  // key: plain http is refused with "k" but accepted with an empty key, which means no key.
  const Case cases[] = {
      {"256-byte key", ruvov(std::nullopt, std::string(256, 'k'), std::nullopt), true},
      {"257-byte key", ruvov(std::nullopt, std::string(257, 'k'), std::nullopt), false},
      {"http base with key", ruvov("http://ruvov.example", "k", std::nullopt), false},
      {"http base without key", ruvov("http://ruvov.example", "", std::nullopt), true},
      {"capital in model with key", ruvov(std::nullopt, "k", "Ruvov-2.5"), false},
      {"model with key", ruvov(std::nullopt, "k", "ruvov-2.5-flash"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir temp;
    FakeKeychain keychain;
    auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
    const auto saved = store->save_for_ui(c.submitted);
    if (c.accepted) {
      ASSERT_TRUE(saved);
      // The saved file is read back through the same reader, so an accepted address must survive
      // both writing and reading.
      EXPECT_EQ(read_brain_settings(read_file(temp.path() / "brain.json"))->core.ruvov.api_base,
                c.submitted.core.ruvov.api_base);
    } else {
      // Refusal comes before the first side effect: no file, no write to the keychain and no
      // change in memory. Writing either part first would leave it behind.
      EXPECT_EQ(saved, std::unexpected(NodeFailure{2, 0, 0}));  // "desktop.invalid_input"
      EXPECT_TRUE(file_names(temp.path()).empty());
      EXPECT_EQ(keychain.writes, 0);
      EXPECT_EQ(store->get(), ruvov(std::nullopt, std::nullopt, std::nullopt));
    }
  }
}

TEST(BrainSettingsStore, AnOldFilesKeyMovesToTheSecretStoreOnSave) {
  const TempDir temp;
  FakeKeychain keychain;
  ASSERT_TRUE(write_file(temp.path() / "brain.json",
                         R"({"provider":"ruvov","ruvov":{"apiKey":"old-key"}})"));
  auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
  // Loading accepts a key from the file but does not move it; until the next save the file remains
  // its source.
  EXPECT_EQ(store->get().core.ruvov.api_key, "old-key");
  EXPECT_EQ(ryx_access_at(temp.path(), keychain, kService), "old-key");
  const auto shown = store->read_projection();
  ASSERT_TRUE(shown);
  // The projection reports that a key exists, whichever place it came from.
  EXPECT_TRUE(shown->has_api_key);

  // No key is submitted, which means "keep the present one". The key read from the file counts as
  // present, so it must be in the secret store before the file is rewritten without it, or it
  // would be lost.
  ASSERT_TRUE(store->save_for_ui(ruvov(std::nullopt, std::nullopt, std::nullopt)));
  EXPECT_EQ(keychain_key(keychain), "old-key");
  EXPECT_EQ(read_file(temp.path() / "brain.json").find("old-key"), std::string::npos);
  EXPECT_EQ(ryx_access_at(temp.path(), keychain, kService), "old-key");
}

TEST(BrainSettingsStore, WithoutSecretServiceAKeyIsNotSaved) {
  const TempDir temp;
  FakeKeychain keychain;
  // Makes the fake's store operation fail, which stands for a system without a usable secret
  // service.
  keychain.inject({FakeKeychain::Op::Store, ""});
  auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
  EXPECT_EQ(store->save_for_ui(ruvov(std::nullopt, "k", std::nullopt)),
            std::unexpected(NodeFailure{2, 0, 3}));  // "desktop.native_unavailable"
  // The failed key takes the whole save with it: neither the settings nor a temporary file is left
  // in the folder.
  EXPECT_TRUE(file_names(temp.path()).empty());
  // Settings without a key still save.
  EXPECT_TRUE(store->save_for_ui(ruvov(std::nullopt, std::nullopt, "m")));
}

TEST(BrainSettingsStore, AFailedWriteKeepsFileKeyAndStore) {
  const TempDir temp;
  FakeKeychain keychain;
  auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
  ASSERT_TRUE(store->save_for_ui(ruvov(std::nullopt, "first", "m")));
  // A folder where the file goes: the rename fails.
  fs::remove(temp.path() / "brain.json");
  // A file cannot be renamed over a folder, so the write fails at its last step, after the
  // temporary file has been filled.
  fs::create_directories(temp.path() / "brain.json" / "inside");
  EXPECT_EQ(store->save_for_ui(ruvov(std::nullopt, "second", "m")),
            std::unexpected(NodeFailure{2, 0, 3}));
  // The secret store and the memory must still agree on "first". If "second" stayed in either, the
  // settings would have changed although the caller was told that saving failed.
  EXPECT_EQ(keychain_key(keychain), "first");
  EXPECT_EQ(store->get().core.ruvov.api_key, "first");
  // The temporary file stays for a later start's sweep.
  const std::vector<std::string> names = file_names(temp.path());
  // The two names are the folder that blocked the rename and the leftover temporary file.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "brain.json");
  EXPECT_TRUE(names[1].starts_with("brain.json.") && names[1].ends_with(".tmp")) << names[1];
  // It holds the new settings, but never the key.
  const std::string left = read_file(temp.path() / names[1]);
  EXPECT_NE(left.find("\"apiKey\": null"), std::string::npos) << left;
  EXPECT_EQ(left.find("second"), std::string::npos) << left;
}

TEST(BrainSettingsStore, SweepRemovesOnlyStaleLeftoversOfItsOwnNames) {
  const TempDir temp;
  FakeKeychain keychain;
  // A fixed time is handed to `load`, so the ages are exact to the second and do not depend on how
  // fast the test runs.
  const std::int64_t now_s = 2'000'000'000;
  // Creates a file whose access and modification times both lie `seconds` before `now_s`.
  const auto age = [&](const std::string& name, std::int64_t seconds) {
    ASSERT_TRUE(write_file(temp.path() / name, "x"));
    const timespec times[2] = {{now_s - seconds, 0}, {now_s - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (temp.path() / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  // The limit is exclusive: a file of exactly 3600 seconds stays, and one of 3601 goes.
  age("brain.json.17.tmp", 3600);
  age("brain.json.18.tmp", 3601);
  age("brain.json.19.damaged", 3601);
  // These three are old enough but must stay: one has no number, one has text after ".damaged",
  // and one belongs to another settings file.
  age("brain.json.bak", 9000);
  age("brain.json.17.damaged.old", 9000);
  age("voice.json.17.tmp", 9000);
  const auto store =
      BrainSettingsStore::load(temp.path(), keychain, kService,
                               std::chrono::system_clock::time_point(std::chrono::seconds(now_s)));
  EXPECT_EQ(file_names(temp.path()),
            (std::vector<std::string>{"brain.json.17.damaged.old", "brain.json.17.tmp",
                                      "brain.json.bak", "voice.json.17.tmp"}));
}

// The store itself reads a file of any size.
TEST(BrainSettingsStore, RoutingReaderStopsAt16385BytesTheStoreReadsAnySize) {
  // The object is padded with spaces to each size below, so the content stays the same and the
  // length alone can change the result.
  const std::string object = R"({"provider":"ruvov","ruvov":{"apiKey":"k"}})";
  // The sizes are the routing reader's limit, one byte past it, and 4194305 bytes, which is 4 MiB
  // and one byte.
  for (const std::size_t size :
       {std::size_t{16384}, std::size_t{16385}, std::size_t{(4U << 20) + 1}}) {
    SCOPED_TRACE(size);
    const TempDir temp;
    FakeKeychain keychain;
    ASSERT_TRUE(
        write_file(temp.path() / "brain.json", object + std::string(size - object.size(), ' ')));
    // Past the limit the reader gives no access at all instead of parsing the part it has read.
    EXPECT_EQ(ryx_access_at(temp.path(), keychain, kService),
              size == 16384 ? std::optional<std::string>("k") : std::nullopt);
    EXPECT_EQ(BrainSettingsStore::load(temp.path(), keychain, kService)->get().core.ruvov.api_key,
              "k");
  }
}

TEST(BrainSettingsStore, InstallHandsTheEffectiveSettingsOn) {
  const TempDir temp;
  FakeKeychain keychain;
  std::vector<BrainSettings> handed;
  // The hook holds a reference to the local `handed`, so it must be taken off before the test
  // returns.
  set_media_install_hook([&handed](const BrainSettings& s) { handed.push_back(s); });

  auto store = BrainSettingsStore::load(temp.path(), keychain, kService);
  store->install();
  // No key and no device credential: the agent has nothing to run with.
  EXPECT_FALSE(kova::os::agent::owned::configured());

  ASSERT_TRUE(store->save_for_ui(ruvov(std::nullopt, " k ", std::nullopt)));
  auto config = kova::os::agent::owned::installed();
  ASSERT_TRUE(config);
  // No address or model was submitted, so the service's default endpoint and the default model
  // fill in. The key arrives trimmed.
  EXPECT_EQ(config->endpoint, "https://ruvov.example/v1");
  EXPECT_EQ(config->model, "ruvov-2.5-flash");
  EXPECT_EQ(config->key, "k");

  // The key is left out and therefore kept. The address loses its spaces and its trailing slash,
  // which would otherwise double when a path is appended, and the model is trimmed as well.
  ASSERT_TRUE(store->save_for_ui(ruvov(" https://own.example/api/ ", std::nullopt, " m-1 ")));
  config = kova::os::agent::owned::installed();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->endpoint, "https://own.example/api");
  EXPECT_EQ(config->model, "m-1");
  // One call comes from `install` and one from each of the two saves, so a save installs its
  // result without a separate call.
  ASSERT_EQ(handed.size(), 3u);
  // With a user key the effective settings are the stored ones, hence the equality.
  EXPECT_EQ(handed.back(), store->get());
  set_media_install_hook(nullptr);

  // Dialogue access never hands out the user's key.
  EXPECT_EQ(store->dialogue_access(), DialogueAccess{});
  // Starts from the stored settings, so the switch is the one value that changes.
  BrainSettings dialogue = store->get();
  dialogue.cloud_dialogue = true;
  ASSERT_TRUE(store->save_for_ui(dialogue));
  // Dialogue is now allowed, yet the credential is empty: a user key is stored, but the service
  // has no device credential to give.
  EXPECT_EQ(store->dialogue_access(), (DialogueAccess{true, std::nullopt}));
}

TEST(BrainSettingsStore, EffectiveSettingsUseTheDeviceCredentialOnlyWithoutAUserKey) {
  CloudService device = kService;
  device.device_credential = "device";
  const BrainSettings plain = ruvov(std::nullopt, std::nullopt, "m");
  const BrainSettings effective = effective_settings(plain, device);
  // Address and key change together, because the device credential belongs to the service's own
  // address. The model stays the user's choice.
  EXPECT_EQ(effective.core.ruvov.api_base, "https://service.example/v1/ai");
  EXPECT_EQ(effective.core.ruvov.api_key, "device");
  EXPECT_EQ(effective.core.ruvov.model, "m");
  // Without a device credential the settings pass through unchanged, and nothing is invented for
  // the missing key.
  EXPECT_EQ(effective_settings(plain, kService), plain);
  const BrainSettings keyed = ruvov(std::nullopt, "k", "m");
  // A user key wins: neither it nor its address is replaced, even when a device credential exists.
  EXPECT_EQ(effective_settings(keyed, device), keyed);
  const BrainSettings local{{Provider::Local, {}}, true, false};
  // The local provider needs no credential, so the device's is not added.
  EXPECT_EQ(effective_settings(local, device), local);
}

}  // namespace brain_settings_test
