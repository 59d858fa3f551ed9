// The readers of the phone companion's MESSAGE bodies and the memory of
// repeated actions.
#include <gtest/gtest.h>

#include "kova/phone_sip/domain.h"

namespace kova::phone_sip {
namespace {

using namespace std::chrono_literals;

std::string action(std::string_view members) {
  return std::string(R"({"v":1,"kind":"action",)") + std::string(members) + "}";
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(PhoneBodies, TheEnvelopeTakesOnlyVersionOneOfItsKind) {
  struct Case {
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"v":1,"kind":"action","action":"ping"})", true},
      {R"( {"v":1,"kind":"action","action":"ping"} )", true},
      {R"({"v":2,"kind":"action","action":"ping"})", false},
      {R"({"v":"1","kind":"action","action":"ping"})", false},
      {R"({"v":1.0,"kind":"action","action":"ping"})", false},
      {R"({"v":-1,"kind":"action","action":"ping"})", false},
      {R"({"v":1,"kind":"Action","action":"ping"})", false},
      {R"({"v":1,"kind":"action","action":"ping"} x)", false},
      {R"([1])", false},
      // The later of two equal members counts.
      {R"({"v":2,"v":1,"kind":"action","action":"ping"})", true},
      {R"({"v":1,"kind":"action","action":"ping"})" + std::string(65536 - 39, ' '), true},
      {R"({"v":1,"kind":"action","action":"ping"})" + std::string(65537 - 39, ' '), false},
      {repeat("[", 127) + repeat("]", 127), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_action_body(c.body).has_value(), c.accepted) << c.body.substr(0, 80);
  }
}

TEST(PhoneBodies, ActionsAndTheirMembers) {
  using K = IntercomActionKind;
  struct Case {
    std::string members;
    std::optional<IntercomAction> expected;
  };
  const std::string cyrillic64 = repeat("я", 64);
  const Case cases[] = {
      {R"("action":"ping")", IntercomAction{K::Ping, MediaCommand::Play, "", ""}},
      {R"("action":"morning")", IntercomAction{K::Morning, MediaCommand::Play, "", ""}},
      {R"("action":"snooze","time":"07:30","title":"Врач")",
       IntercomAction{K::Snooze, MediaCommand::Play, "07:30", "Врач"}},
      {R"("action":"done","time":"00:00","title":" t ")",
       IntercomAction{K::Done, MediaCommand::Play, "00:00", " t "}},
      {R"("action":"done","time":"23:59","title":"t")",
       IntercomAction{K::Done, MediaCommand::Play, "23:59", "t"}},
      {R"("action":"snooze","time":"7:30","title":"t")", std::nullopt},
      {R"("action":"snooze","time":"24:00","title":"t")", std::nullopt},
      {R"("action":"snooze","time":"07:60","title":"t")", std::nullopt},
      {R"("action":"snooze","time":"07:30","title":"")", std::nullopt},
      {R"("action":"snooze","title":"t")", std::nullopt},
      {R"("action":"approve","target":"  abc  ")",
       IntercomAction{K::Approve, MediaCommand::Play, "", "abc"}},
      {R"("action":"deny","target":"   ")", std::nullopt},
      {R"("action":"deny","target":")" + cyrillic64 + R"(")",
       IntercomAction{K::Deny, MediaCommand::Play, "", cyrillic64}},
      {R"("action":"deny","target":")" + cyrillic64 + R"(я")", std::nullopt},
      {R"("action":"call","number":"+7 (900) 123-45-67")",
       IntercomAction{K::Call, MediaCommand::Play, "", "+7 (900) 123-45-67"}},
      {R"("action":"call","number":"+7.900")", std::nullopt},
      {R"("action":"call","number":"8900ext")", std::nullopt},
      {R"("action":"call","number":")" + std::string(33, '1') + R"(")", std::nullopt},
      {R"("action":"say","text":"   ")", IntercomAction{K::Say, MediaCommand::Play, "", "   "}},
      {R"("action":"say","text":"")", std::nullopt},
      {R"("action":"say","text":")" + std::string(500, 'a') + R"(")",
       IntercomAction{K::Say, MediaCommand::Play, "", std::string(500, 'a')}},
      {R"("action":"say","text":")" + std::string(501, 'a') + R"(")", std::nullopt},
      {R"("action":"geofence","state":"entered","zone":"дом")",
       IntercomAction{K::Geofence, MediaCommand::Play, "entered", "дом"}},
      {R"("action":"geofence","state":"Entered","zone":"дом")", std::nullopt},
      {R"("action":"media","media":"vol_down")",
       IntercomAction{K::Media, MediaCommand::VolDown, "", ""}},
      {R"("action":"media","media":"stop")", std::nullopt},
      {R"("action":"dance")", std::nullopt},
      {R"("action":5)", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_action_body(action(c.members)), c.expected) << c.members.substr(0, 80);
  }
  EXPECT_EQ(fingerprint_name(K::Media, MediaCommand::VolDown), "media.vol_down");
}

TEST(PhoneBodies, TheFingerprintIsFnv1aOverNameDetailAndSubject) {
  // "ping", 0, 0 by hand: FNV-1a with the standard basis and prime.
  std::uint32_t h = 0x811C9DC5u;
  for (unsigned char c : std::string("ping\0\0", 6)) h = (h ^ c) * 16777619u;
  EXPECT_EQ(action_fingerprint("ping", "", ""), h);
  EXPECT_EQ(fnv1a32(""), 0x811C9DC5u);
  EXPECT_NE(action_fingerprint("say", "a", ""), action_fingerprint("say", "", "a"));
}

TEST(PhoneBodies, ARepeatInsideFiveMinutesIsSeenAndDoesNotExtendTheWindow) {
  using T = ActionDedup::TimePoint;
  const T zero{};
  ActionDedup dedup;
  EXPECT_FALSE(dedup.seen(7, zero));
  EXPECT_TRUE(dedup.seen(7, zero + 200s));
  EXPECT_TRUE(dedup.seen(7, zero + 299s));
  EXPECT_FALSE(dedup.seen(7, zero + 301s));
  EXPECT_EQ(dedup.size(), 1u);  // the first entry left the front

  ActionDedup full;
  for (std::uint32_t i = 0; i < 256; ++i) EXPECT_FALSE(full.seen(i, zero + 1s));
  EXPECT_FALSE(full.seen(1000, zero + 2s));
  EXPECT_EQ(full.size(), 256u);
  EXPECT_FALSE(full.seen(0, zero + 3s));  // the oldest was dropped
  // An entry stamped after `now` counts as fresh.
  EXPECT_TRUE(full.seen(1000, zero));
}

TEST(PhoneBodies, ContactSlices) {
  const auto contacts = [](std::string_view members) {
    return parse_contacts_body(std::string(R"({"v":1,"kind":"contacts",)") + std::string(members) +
                               "}");
  };
  const std::string grant = R"("grant":"g","expires_at":"2030-01-01",)";
  const std::string entry = R"({"name":"Аня","phones":["+7 900"],"emails":null})";
  struct Case {
    std::string members;
    bool accepted;
  };
  const Case cases[] = {
      {R"("grant":null,"slice":"x","seq":0)", true},
      {R"("slice":[])", false},
      {R"("grant":5)", false},
      {R"("grant":")" + std::string(37, 'g') + R"(","expires_at":"e","seq":1,"of":1,"slice":[])",
       false},
      {grant + R"("seq":0,"of":1,"slice":[])", false},
      {grant + R"("seq":2,"of":1,"slice":[])", false},
      {grant + R"("seq":1,"of":21,"slice":[])", false},
      {grant + R"("seq":3,"of":3,"slice":[])", true},
      {grant + R"("seq":20,"of":20,"slice":[])", true},
      {grant + R"("seq":1.0,"of":1,"slice":[])", false},
      {grant + R"("seq":1,"of":1,"slice":[)" + entry + "]", true},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","phones":"1"}])", false},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","phones":["1","2","3","4","5"]}])", false},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","phones":[""]}])", false},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","bday":"12-31"}])", true},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","bday":"02-31"}])", true},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","bday":"13-01"}])", false},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","bday":"00-10"}])", false},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","bday":"1-10"}])", false},
      {grant + R"("seq":1,"of":1,"slice":[{"name":"a","bday":"2024-01-01"}])", false},
      {grant + R"("seq":1,"of":1,"slice":[{"name":""}])", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contacts(c.members).has_value(), c.accepted) << c.members;
  }
  EXPECT_EQ(*contacts(R"("grant":null)"), ContactsBody{});
  std::string slice41 = grant + R"("seq":1,"of":1,"slice":[)";
  for (int i = 0; i < 41; ++i) slice41 += std::string(i ? "," : "") + R"({"name":"a"})";
  EXPECT_FALSE(contacts(slice41 + "]"));
  auto read =
      contacts(grant + R"("seq":1,"of":2,"slice":[)" + entry + R"(,{"name":"b","bday":null}])");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->contacts.size(), 2u);
  EXPECT_EQ(read->contacts[0], (ContactEntry{"Аня", {"+7 900"}, {}, std::nullopt}));
  EXPECT_EQ(read->grant, "g");
  EXPECT_EQ(read->of, 2u);
}

TEST(PhoneBodies, TelemetryAndStoreResults) {
  const auto telemetry = [](std::string_view members) {
    return parse_telemetry_body(std::string(R"({"v":1,"kind":"telemetry",)") +
                                std::string(members) + "}");
  };
  EXPECT_EQ(telemetry(R"("battery":100,"charging":true,"network":"cellular")"),
            (TelemetryBody{100, true, NetworkState::Cellular}));
  EXPECT_EQ(telemetry(R"("network":"wifi")"),
            (TelemetryBody{std::nullopt, std::nullopt, NetworkState::Wifi}));
  for (const char* bad :
       {R"("battery":101,"network":"wifi")", R"("battery":-1,"network":"wifi")",
        R"("battery":50.5,"network":"wifi")", R"("battery":"50","network":"wifi")",
        R"("charging":1,"network":"wifi")", R"("battery":5)", R"("network":"WIFI")"}) {
    EXPECT_FALSE(telemetry(bad)) << bad;
  }
  const auto store = [](std::string_view members) {
    return parse_store_result_body(std::string(R"({"v":1,"kind":"store_result",)") +
                                   std::string(members) + "}");
  };
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  EXPECT_EQ(store(R"("event_id":")" + uuid + R"(","store":"reminder","ok":false)"),
            (StoreResultBody{uuid, false, StoreResultTarget::Reminder}));
  EXPECT_FALSE(store(R"("event_id":"e","store":"calendar","ok":"true")"));
  EXPECT_FALSE(store(R"("event_id":"e","store":"contacts","ok":true)"));
  EXPECT_FALSE(store(R"("event_id":")" + uuid + R"(x","store":"contact","ok":true)"));
  // Each reader takes only its own kind.
  EXPECT_FALSE(parse_contacts_body(R"({"v":1,"kind":"telemetry","network":"wifi","grant":null})"));
}

}  // namespace
}  // namespace kova::phone_sip
