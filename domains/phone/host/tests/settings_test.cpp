// "phone.json" read from real files: what is loaded, what is moved aside and
// which leftovers of an interrupted replacement go.
#include "kova/phone_host/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace kova::phone_host {
namespace {

constexpr std::string_view kPairingLink =
    R"("pbxBaseUrl": "https://pbx.example", "operatorToken": "tok", "peerUsername": "desk")";

std::string settings_text_with(std::string_view extra) {
  return "{" + std::string(kPairingLink) + (extra.empty() ? "" : ", ") + std::string(extra) + "}";
}

bool moved_aside(const std::filesystem::path& folder) {
  for (const auto& name : testkit::file_names(folder)) {
    if (name.starts_with("phone.corrupt.") && name.ends_with(".json")) return true;
  }
  return false;
}

struct SettingsCase {
  std::string name;
  std::string text;
  bool kept;  // loaded as written; otherwise defaults and the file moved aside
};

TEST(PhoneSettingsFiles, LoadsValidFilesAndMovesTheRestAside) {
  const std::vector<SettingsCase> cases = {
      {"pairing link", settings_text_with(""), true},
      {"empty object", "{}", false},
      {"only an own account, not enabled", R"({"byoSip": {}})", true},
      {"token of one space",
       R"({"pbxBaseUrl": "https://pbx.example", "operatorToken": " ", "peerUsername": "desk"})",
       false},
      {"ftp scheme",
       R"({"pbxBaseUrl": "ftp://pbx.example", "operatorToken": "t", "peerUsername": "desk"})",
       false},
      {"http download page", settings_text_with(R"("downloadPageUrl": "http://get.example")"),
       false},
      {"null download page", settings_text_with(R"("downloadPageUrl": null)"), true},
      {"unlisted keys", settings_text_with(R"("colour": 3, "byoSip": {"extra": [1]})"), true},
      {"number as url", R"({"pbxBaseUrl": 5, "operatorToken": "t", "peerUsername": "d"})", false},
      {"repeated key", settings_text_with(R"("peerUsername": "again")"), false},
      {"null token", R"({"pbxBaseUrl": "https://p.example", "operatorToken": null})", false},
      {"upper-case UDP", settings_text_with(R"("byoSip": {"transport": "UDP"})"), false},
      {"tcp", settings_text_with(R"("byoSip": {"transport": "tcp"})"), false},
      {"udp as object", settings_text_with(R"("byoSip": {"transport": {"udp": null}})"), true},
      {"not json", "{pbx", false},
      {"an array", "[]", false},
      {"username of 65 characters, not enabled",
       settings_text_with(R"("byoSip": {"username": ")" + std::string(65, 'u') + "\"}"), false},
      {"enabled account with a port in its domain",
       R"({"byoSip": {"enabled": true, "domain": "sip.example:5060", "username": "u", "password": "p"}})",
       false},
      {"enabled account",
       R"({"byoSip": {"enabled": true, "domain": "Sip.Example", "username": "u", "password": "p"}})",
       true},
      {"peer user name without a pairing link", R"({"peerUsername": "d", "byoSip": {}})", false},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::write_file(dir.path() / "phone.json", c.text));
    const PhoneSettings loaded = PhoneSettingsStore::load(dir.path()).current();
    if (c.kept) {
      EXPECT_EQ(loaded, parse_phone_settings(c.text));
      EXPECT_TRUE(std::filesystem::exists(dir.path() / "phone.json"));
      EXPECT_FALSE(moved_aside(dir.path()));
    } else {
      EXPECT_EQ(loaded, PhoneSettings{});
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "phone.json"));
      EXPECT_TRUE(moved_aside(dir.path()));
    }
  }
}

TEST(PhoneSettingsFiles, ARefusedTextSaysWhatIsWrong) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"tcp", settings_text_with(R"("byoSip": {"transport": "tcp"})"),
       R"("byoSip"."transport": unknown variant `tcp`, expected `udp`)"},
      {"upper-case UDP", settings_text_with(R"("byoSip": {"transport": "UDP"})"),
       R"("byoSip"."transport": unknown variant `UDP`, expected `udp`)"},
      {"number as transport", settings_text_with(R"("byoSip": {"transport": 1})"),
       R"("byoSip"."transport": )"},
      {"number as url", R"({"pbxBaseUrl": 5})", R"("pbxBaseUrl": expected a string)"},
      {"an array", "[]", "expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_phone_settings(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().substr(0, c.error.size()), c.error);
  }
}

TEST(PhoneSettingsFiles, MissingFileGivesInvalidDefaultsAndMovesNothing) {
  testkit::TempDir dir;
  const PhoneSettings loaded = PhoneSettingsStore::load(dir.path()).current();
  EXPECT_EQ(loaded, PhoneSettings{});
  EXPECT_FALSE(loaded.validate());
  EXPECT_FALSE(pairing_link_configured(loaded));
  EXPECT_TRUE(testkit::file_names(dir.path()).empty());
}

TEST(PhoneSettingsFiles, ReadsEveryFieldOfAFullFile) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_file(
      dir.path() / "phone.json",
      R"({"pbxBaseUrl": "http://127.0.0.1:8080", "operatorToken": "tok", "peerUsername": "desk",
          "downloadPageUrl": "https://get.example/app", "allowInsecureHttp": true,
          "byoSip": {"provider": "Оператор", "domain": "sip.example", "username": "u",
                     "password": "p", "transport": "udp", "enabled": true}})"));
  const PhoneSettings s = PhoneSettingsStore::load(dir.path()).current();
  EXPECT_EQ(s.pbx_base_url, "http://127.0.0.1:8080");
  EXPECT_EQ(s.operator_token, "tok");
  EXPECT_EQ(s.peer_username, "desk");
  EXPECT_EQ(s.download_page_url, "https://get.example/app");
  EXPECT_TRUE(s.allow_insecure_http);
  ASSERT_TRUE(s.byo_sip);
  EXPECT_EQ(s.byo_sip->provider, "Оператор");
  EXPECT_TRUE(byo_usable(s));
  EXPECT_TRUE(pairing_link_configured(s));
}

TEST(PhoneSettingsFiles, RemovesOnlyLeftoversOfAReplacement) {
  testkit::TempDir dir;
  for (const char* name : {".phone.json.a1b2.tmp", ".phone.json..tmp", "phone.json.tmp",
                           ".phone.json.a1b2", ".phone.json.x.tmp.keep"}) {
    ASSERT_TRUE(testkit::write_file(dir.path() / name, "{}"));
  }
  (void)PhoneSettingsStore::load(dir.path());
  EXPECT_EQ(
      testkit::file_names(dir.path()),
      (std::vector<std::string>{".phone.json.a1b2", ".phone.json.x.tmp.keep", "phone.json.tmp"}));
}

TEST(PhoneSettingsRules, DomainHostsAndAccountLimits) {
  EXPECT_EQ(byo_domain_host("  Sip.Example.COM "), "sip.example.com");
  EXPECT_EQ(byo_domain_host("a_b-c.d"), "a_b-c.d");
  for (std::string_view bad : {".sip.example", "sip.example.", "sip..example", "sip.example:5060",
                               "sip example", "", "   "}) {
    EXPECT_FALSE(byo_domain_host(bad)) << bad;
  }
  EXPECT_FALSE(byo_domain_host(std::string(254, 'a')));
  EXPECT_TRUE(byo_domain_host(std::string(253, 'a')));

  ByoSipConfig account{.provider = "", .domain = "sip.example", .username = "u", .password = "p"};
  EXPECT_TRUE(account.validate());
  account.enabled = true;
  EXPECT_TRUE(account.validate());
  account.password = " ";
  EXPECT_FALSE(account.validate());
  account.password = "p";
  account.provider = std::string(32, 'x');
  EXPECT_TRUE(account.validate());
  account.provider = std::string(33, 'x');
  EXPECT_FALSE(account.validate());
  account.provider = "tab\there";
  EXPECT_FALSE(account.validate());
  account.provider = "\xC2\x85";  // U+0085, a C1 control
  EXPECT_FALSE(account.validate());
  account.provider = std::string(32, 'x');
  account.password.clear();
  for (int i = 0; i < 128; ++i) account.password += "ж";
  EXPECT_TRUE(account.validate());
  account.password += "ж";
  EXPECT_FALSE(account.validate());
}

}  // namespace
}  // namespace kova::phone_host
