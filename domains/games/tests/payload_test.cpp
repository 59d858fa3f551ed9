// Game state payloads: the envelope's refusals, the fields, the identity
// keys and the content digest.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kova/games/state.h"
#include "kova/games/token.h"

namespace payload_test {

using namespace kova::games;

// parse() always checks against this token, and body()'s default auth carries the same text, so a
// case gets past the token check unless it brings its own auth.
const GsiSessionToken kToken = GsiSessionToken::from_text("tok");

// Pastes a payload together from raw JSON: `auth` is a whole JSON value, `provider` is the inside
// of the provider object without its braces, and `extra` follows as further top-level members.
// Nothing is escaped or checked, so a case can plant broken JSON in any of the three.
std::string body(std::string extra,
                 std::string provider = R"("appid":570,"version":1,"timestamp":100)",
                 std::string auth = R"({"token":"tok"})") {
  std::string out = R"({"auth":)" + auth + R"(,"provider":{)" + provider + "}";
  // The comma goes in only when a member follows; with an empty `extra` it would be a trailing
  // comma and make the plain payload malformed.
  if (!extra.empty()) out += "," + extra;
  return out + "}";
}
// The payload of body() with appid 730, which GsiGame::Cs2 needs: the default 570 is refused there
// as GameMismatch.
std::string cs2_body(std::string extra) {
  return body(std::move(extra), R"("appid":730,"version":1,"timestamp":100)");
}

// Parses for either game under kToken; the parser takes CS2 too, although its namespace is dota.
// The default limit is far above the longest text built here, so length matters only where a test
// passes its own limit.
std::expected<NormalizedGameState, GsiRefusal> parse(GsiGame game, const std::string& text,
                                                     std::uint64_t limit = 65536) {
  return dota::parse_payload(game, kToken, text, limit);
}

// A payload whose unread member x holds this many arrays inside one another. The top-level object
// is a level itself, so nested(126) is 127 levels deep and nested(127) is 128.
std::string nested(int levels_below_top) {
  return body(R"("x":)" + std::string(levels_below_top, '[') + std::string(levels_below_top, ']'));
}

// Some cases pin the order of the checks: a wrong token without a provider is InvalidToken, not
// UnknownSchema, so the token is judged before the provider, and an empty object is MissingAuth
// although it lacks a provider too.
TEST(ParsePayload, EnvelopeRefusals) {
  using R = GsiRefusal;
  const GsiGame D = GsiGame::Dota2;
  const GsiGame C = GsiGame::Cs2;
  struct Case {
    const char* name;
    GsiGame game;
    std::string text;
    std::optional<R> expected;  // none: accepted
  };
  // Many limits come in pairs, one value accepted and the next refused: version 255 and 256 for
  // Dota 2, 99999 and 100000 for CS2, clock -3600 and -3601. Depth counts the enclosing objects:
  // under map the top level adds 1, so 126 arrays make 127 levels, while under hero's x the top
  // level and hero add 2, so 125 arrays do. Unread sections must still be valid JSON. A wrong type
  // gives UnknownSchema in the provider (appid 570.0) but FieldOutOfRange in a number field
  // (health 250.0).
  const Case cases[] = {
      {"array", D, "[]", R::MalformedJson},
      {"number", D, "5", R::MalformedJson},
      {"empty object", D, "{}", R::MissingAuth},
      {"stray character", D, body("") + "x", R::MalformedJson},
      {"surrounding white space", D, " \t\r\n" + body("") + "\n ", std::nullopt},
      {"raw control character in a string", D, body("\"m\":\"a\x01\""), R::MalformedJson},
      {"invalid UTF-8 in a string", D, body("\"m\":\"\xff\""), R::MalformedJson},
      {"number out of range in an unread section", D, body("\"items\":{\"a\":1e400}"),
       R::MalformedJson},
      {"invalid UTF-8 in an unread key", D, body("\"\xff\":1"), R::MalformedJson},
      {"trailing comma in an unread section", D, body("\"items\":[1,]"), R::MalformedJson},
      {"127 levels in a read section", D,
       body("\"map\":" + std::string(126, '[') + std::string(126, ']')), std::nullopt},
      {"128 levels in a read section", D,
       body("\"map\":" + std::string(127, '[') + std::string(127, ']')), R::MalformedJson},
      {"repeated top-level container: the last counts", D,
       body("\"hero\":{\"health\":\"x\"},\"hero\":{\"health\":1}"), std::nullopt},
      {"repeated auth: the last counts", D,
       R"({"auth":{"token":"tok"},"auth":{"token":"bad"},"provider":{"appid":570,"version":1,"timestamp":1}})",
       R::InvalidToken},
      {"127 levels", D, nested(126), std::nullopt},
      {"128 levels", D, nested(127), R::MalformedJson},
      {"auth empty object", D, body("", R"("appid":570,"version":1,"timestamp":1)", "{}"),
       R::MissingAuth},
      {"auth a string", D, body("", R"("appid":570,"version":1,"timestamp":1)", "\"tok\""),
       R::MissingAuth},
      {"token a number", D, body("", R"("appid":570,"version":1,"timestamp":1)", R"({"token":5})"),
       R::MissingAuth},
      {"wrong token", D, body("", R"("appid":570,"version":1,"timestamp":1)", R"({"token":"tek"})"),
       R::InvalidToken},
      {"wrong token, no provider", D, R"({"auth":{"token":"no"}})", R::InvalidToken},
      {"no provider", D, R"({"auth":{"token":"tok"}})", R::UnknownSchema},
      {"appid a string", D, body("", R"("appid":"570","version":1,"timestamp":1)"),
       R::UnknownSchema},
      {"appid 570.0", D, body("", R"("appid":570.0,"version":1,"timestamp":1)"), R::UnknownSchema},
      {"appid 730 for Dota 2", D, body("", R"("appid":730,"version":1,"timestamp":1)"),
       R::GameMismatch},
      {"appid 570 for CS2", C, body(""), R::GameMismatch},
      {"version missing", D, body("", R"("appid":570,"timestamp":1)"), R::UnknownSchema},
      {"version 0 Dota 2", D, body("", R"("appid":570,"version":0,"timestamp":1)"),
       R::UnknownProviderVersion},
      {"version 0 CS2", C, body("", R"("appid":730,"version":0,"timestamp":1)"),
       R::UnknownProviderVersion},
      {"version 255 Dota 2", D, body("", R"("appid":570,"version":255,"timestamp":1)"),
       std::nullopt},
      {"version 256 Dota 2", D, body("", R"("appid":570,"version":256,"timestamp":1)"),
       R::UnknownProviderVersion},
      {"version 99999 CS2", C, body("", R"("appid":730,"version":99999,"timestamp":1)"),
       std::nullopt},
      {"version 100000 CS2", C, body("", R"("appid":730,"version":100000,"timestamp":1)"),
       R::UnknownProviderVersion},
      {"timestamp 2^53-1", D, body("", R"("appid":570,"version":1,"timestamp":9007199254740991)"),
       std::nullopt},
      {"timestamp 2^53", D, body("", R"("appid":570,"version":1,"timestamp":9007199254740992)"),
       R::FieldOutOfRange},
      {"negative timestamp", D, body("", R"("appid":570,"version":1,"timestamp":-1)"),
       R::UnknownSchema},
      {"health 1000000", D, body(R"("hero":{"health":1000000})"), std::nullopt},
      {"health 1000001", D, body(R"("hero":{"health":1000001})"), R::FieldOutOfRange},
      {"health with a leading space", D, body(R"("hero":{"health":" 250"})"), R::FieldOutOfRange},
      {"health 250.0", D, body(R"("hero":{"health":250.0})"), R::FieldOutOfRange},
      {"health true", D, body(R"("hero":{"health":true})"), R::FieldOutOfRange},
      {"health an array", D, body(R"("hero":{"health":[]})"), R::FieldOutOfRange},
      {"health a sign alone", D, body(R"("hero":{"health":"+"})"), R::FieldOutOfRange},
      {"health 2^63", D, body(R"("hero":{"health":9223372036854775808})"), R::FieldOutOfRange},
      {"clock -3600", D, body(R"("map":{"clock_time":-3600})"), std::nullopt},
      {"clock -3601", D, body(R"("map":{"clock_time":-3601})"), R::FieldOutOfRange},
      {"CS2 money over", C, cs2_body(R"("player":{"state":{"money":1000001}})"),
       R::FieldOutOfRange},
      {"CS2 score over", C, cs2_body(R"("map":{"team_t":{"score":1000}})"), R::FieldOutOfRange},
      {"unknown top-level object ignored", D, body(R"("abilities":{"health":"x"})"), std::nullopt},
      {"invalid escape in an unread member of a read section", D,
       body(R"("hero":{"x":"\q","health":1})"), R::MalformedJson},
      {"trailing comma in an unread member of a nested read object", C,
       cs2_body(R"("player":{"state":{"x":[1,],"health":1}})"), R::MalformedJson},
      {"127 levels in an unread member of a read section", D,
       body("\"hero\":{\"x\":" + std::string(125, '[') + std::string(125, ']') + "}"),
       std::nullopt},
      {"128 levels in an unread member of a read section", D,
       body("\"hero\":{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}"),
       R::MalformedJson},
      {"auth without a token", D,
       body("", R"("appid":570,"version":1,"timestamp":1)", R"({"x":1})"), R::MissingAuth},
  };
  for (const Case& c : cases) {
    const auto got = parse(c.game, c.text);
    if (c.expected) {
      // Ends the test if the payload was accepted, because reading error() from an expected that
      // holds a value is undefined.
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), *c.expected) << c.name;
    } else {
      // GoogleTest evaluates the streamed part only when the check fails, so error() is read only
      // when there is one.
      EXPECT_TRUE(got) << c.name << " refused as " << static_cast<int>(got.error());
    }
  }
}

// The text is 15 bytes long and not JSON. At a limit of 14 it is refused for its length, at 15 for
// its syntax, so the length is checked before parsing and a body exactly at the limit is still
// read.
TEST(ParsePayload, LengthIsTestedFirst) {
  EXPECT_EQ(parse(GsiGame::Dota2, "not json at all", 14).error(), GsiRefusal::BodyTooLarge);
  EXPECT_EQ(parse(GsiGame::Dota2, "not json at all", 15).error(), GsiRefusal::MalformedJson);
  const std::string exact = body("");
  EXPECT_TRUE(parse(GsiGame::Dota2, exact, exact.size()));
}

// Mixes the forms a value may take. Whole numbers may also come as strings with a sign, so "-5" is
// -5 and "+1000" is 1000. A null leaves a number empty, and a text leaves the boolean daytime
// empty, whereas a health of true refuses the whole payload in EnvelopeRefusals.
TEST(ParsePayload, DotaFields) {
  const auto got =
      parse(GsiGame::Dota2, body(R"("map":{"game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS",
      "clock_time":"-5","daytime":"yes","radiant_score":3,"dire_score":null},
      "hero":{"health":"250","max_health":"+1000","alive":true,"level":7,"health":300},
      "player":{"kills":2,"gold":100000000})"));
  ASSERT_TRUE(got);
  const DotaGameState& s = *got->dota();
  EXPECT_EQ(s.phase, DotaPhase::InProgress);
  EXPECT_EQ(s.clock_time, -5);
  EXPECT_EQ(s.daytime, std::nullopt);  // not a boolean
  EXPECT_EQ(s.radiant_score, 3);
  EXPECT_EQ(s.dire_score, std::nullopt);
  EXPECT_EQ(s.health, 300U);  // the last of repeated keys
  EXPECT_EQ(s.max_health, 1000U);
  EXPECT_EQ(s.alive, true);
  EXPECT_EQ(s.level, 7);
  EXPECT_EQ(s.kills, 2);
  EXPECT_EQ(s.gold, 100000000U);
  EXPECT_EQ(s.timestamp, 100U);
  EXPECT_EQ(s.match_epoch, 0U);
  // With no matchid in the payload, the match key here equals the map key.
  EXPECT_EQ(s.match_key, s.map_key);

  const auto string_health = parse(GsiGame::Dota2, body(R"("hero":{"health":"250"})"));
  EXPECT_EQ(string_health->dota()->health, 250U);
  const auto null_health = parse(GsiGame::Dota2, body(R"("hero":{"health":null})"));
  EXPECT_EQ(null_health->dota()->health, std::nullopt);
}

// The state's text is compared with its case: a lower-case spelling gives Unknown. A value that is
// not a string, such as 5 or null, gives Waiting instead, so the two kinds of unreadable state
// stay distinct.
TEST(ParsePayload, DotaPhases) {
  struct Case {
    std::string game_state;  // JSON value
    DotaPhase expected;
  };
  const Case cases[] = {
      {R"("DOTA_GAMERULES_STATE_INIT")", DotaPhase::Waiting},
      {R"("DOTA_GAMERULES_STATE_DISCONNECT")", DotaPhase::Waiting},
      {"5", DotaPhase::Waiting},
      {"null", DotaPhase::Waiting},
      {R"("DOTA_GAMERULES_STATE_HERO_SELECTION")", DotaPhase::HeroSelection},
      {R"("DOTA_GAMERULES_STATE_STRATEGY_TIME")", DotaPhase::StrategyTime},
      {R"("DOTA_GAMERULES_STATE_WAIT_FOR_MAP_TO_LOAD")", DotaPhase::PreGame},
      {R"("DOTA_GAMERULES_STATE_PRE_GAME")", DotaPhase::PreGame},
      {R"("DOTA_GAMERULES_STATE_POST_GAME")", DotaPhase::PostGame},
      {R"("dota_gamerules_state_game_in_progress")", DotaPhase::Unknown},
  };
  for (const Case& c : cases) {
    const auto got = parse(GsiGame::Dota2, body(R"("map":{"game_state":)" + c.game_state + "}"));
    ASSERT_TRUE(got) << c.game_state;
    EXPECT_EQ(got->dota()->phase, c.expected) << c.game_state;
  }
  // No map section at all reads like a game_state that is not a string.
  EXPECT_EQ(parse(GsiGame::Dota2, body(""))->dota()->phase, DotaPhase::Waiting);
}

// Shows what becomes of words the parser does not know: the round phase "bogus" reads as Unknown
// and the bomb state "ticking" as Other, while the team "Ct" leaves its field empty. Scores may be
// strings, so "1" is 1.
TEST(ParsePayload, Cs2Fields) {
  const auto got = parse(GsiGame::Cs2, cs2_body(R"("map":{"mode":"scrimcomp2v2","phase":"live",
      "round":4,"team_ct":{"score":2},"team_t":{"score":"1"}},
      "round":{"phase":"bogus","bomb":"ticking","win_team":"t"},
      "player":{"team":"Ct","state":{"health":100,"round_kills":1},"match_stats":{"kills":3}})"));
  ASSERT_TRUE(got);
  const Cs2GameState& s = *got->cs2();
  EXPECT_EQ(s.mode, Cs2Mode::Wingman);
  EXPECT_EQ(s.map_phase, Cs2Phase::Live);
  EXPECT_EQ(s.round_phase, Cs2Phase::Unknown);
  EXPECT_EQ(s.round, 4);
  EXPECT_EQ(s.ct_score, 2);
  EXPECT_EQ(s.t_score, 1);
  EXPECT_EQ(s.bomb, BombState::Other);
  EXPECT_EQ(s.win_team, Cs2Team::T);
  // The lower-case "t" of win_team is read, and so is "ct" further down, but the mixed spelling
  // matches no team.
  EXPECT_EQ(s.team, std::nullopt);
  EXPECT_EQ(s.health, 100);
  EXPECT_EQ(s.round_kills, 1);
  EXPECT_EQ(s.kills, 3);

  // Here round is a string and not an object, so its three fields stay empty, where an object with
  // an unknown phase gave Unknown. The map is an object without a phase, and that reads as
  // Unknown, not as empty.
  const auto bare = parse(GsiGame::Cs2, cs2_body(R"("map":{"mode":"Competitive"},"round":"x")"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->cs2()->mode, Cs2Mode::Other);
  EXPECT_EQ(bare->cs2()->map_phase, Cs2Phase::Unknown);
  EXPECT_EQ(bare->cs2()->round_phase, std::nullopt);
  EXPECT_EQ(bare->cs2()->bomb, std::nullopt);
  EXPECT_EQ(bare->cs2()->win_team, std::nullopt);
  const auto ct = parse(GsiGame::Cs2, cs2_body(R"("player":{"team":"ct"})"));
  EXPECT_EQ(ct->cs2()->team, Cs2Team::Ct);
}

// A hero given as a string is not taken for the hero's name: the player key is the same as without
// a hero. The third payload has the same word as the name inside a hero object, and there it
// changes the key.
TEST(ParsePayload, HeroAsAStringLeavesHeroFieldsEmpty) {
  const auto text = parse(GsiGame::Dota2, body(R"("hero":"axe","player":{"name":"a"})"));
  const auto none = parse(GsiGame::Dota2, body(R"("player":{"name":"a"})"));
  const auto named = parse(GsiGame::Dota2, body(R"("hero":{"name":"axe"},"player":{"name":"a"})"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->dota()->health, std::nullopt);
  EXPECT_EQ(text->dota()->level, std::nullopt);
  // The hero name folds the byte 0 either way.
  EXPECT_EQ(text->player_key(), none->player_key());
  EXPECT_NE(text->player_key(), named->player_key());
}

// Members no field is read from, at any level, leave the record as it is
// without them, identity keys included.
TEST(ParsePayload, UnreadMembersLeaveTheRecordAlone) {
  // Two payloads that must give equal records: `with` has members added, repeated or of another
  // type, `without` is its plainer counterpart.
  struct Case {
    const char* name;
    GsiGame game;
    std::string with;
    std::string without;
  };
  // A repeated object replaces the earlier one and is not merged with it: state {"health":1}
  // followed by {"armor":2} leaves health empty. A repeated plain key works the same way, so score
  // 3 followed by 4 is 4. An identity field that is an object or an array counts like null. The
  // token inside auth's member x must not be taken for the session token; its text "no" would
  // refuse the payload.
  const Case cases[] = {
      {"Dota 2 sections", GsiGame::Dota2,
       body(R"("map":{"x":{"y":[1,2]},"clock_time":5,"zz":"q","name":"m"},
         "hero":{"abilities":{},"health":7,"name":"axe","name":"lina"},
         "player":{"items":[{"a":1}],"steamid":"7","kills":1})"),
       body(R"("map":{"clock_time":5,"name":"m"},"hero":{"health":7,"name":"lina"},
         "player":{"steamid":"7","kills":1})")},
      {"CS2 nested objects", GsiGame::Cs2,
       cs2_body(R"("map":{"team_ct":{"score":3,"name":"x","score":4},"team_t":{"flag":null,
         "score":"2"},"name":"de","mode":"casual","junk":[]},"player":{"state":{"health":50,
         "flashed":0},"match_stats":{"mvps":1,"kills":2},"observer_slot":1,"weapons":{"w":{}}},
         "round":{"phase":"live","extra":1})"),
       cs2_body(R"("map":{"team_ct":{"score":4},"team_t":{"score":"2"},"name":"de",
         "mode":"casual"},"player":{"state":{"health":50},"match_stats":{"kills":2},
         "observer_slot":1},"round":{"phase":"live"})")},
      {"CS2 nested sections that are not objects", GsiGame::Cs2,
       cs2_body(R"("player":{"state":[{"health":5}],"name":"p"},"map":{"team_ct":"x"})"),
       cs2_body(R"("player":{"name":"p"})")},
      {"repeated nested object: the last counts", GsiGame::Cs2,
       cs2_body(R"("player":{"state":{"health":1},"state":{"armor":2}})"),
       cs2_body(R"("player":{"state":{"armor":2}})")},
      {"repeated section: the last counts", GsiGame::Cs2,
       cs2_body(R"("player":{"state":{"health":1}},"player":{"state":{"armor":2}})"),
       cs2_body(R"("player":{"state":{"armor":2}})")},
      {"identity fields that are objects", GsiGame::Dota2,
       body(R"("player":{"steamid":{"a":1},"name":[{"b":2}]},"hero":{"name":{}})"),
       body(R"("player":{"steamid":null,"name":{}},"hero":{"name":[]})")},
      {"auth with other members", GsiGame::Dota2,
       body("", R"("appid":570,"version":1,"timestamp":1)",
            R"({"x":{"token":"no"},"token":"tok"})"),
       body("", R"("appid":570,"version":1,"timestamp":1)")},
  };
  for (const Case& c : cases) {
    const auto with = parse(c.game, c.with);
    ASSERT_TRUE(with) << c.name << " refused as " << static_cast<int>(with.error());
    // Compares the whole expected values, so a refused `without` fails the case too: it cannot
    // equal an accepted `with`.
    EXPECT_EQ(with, parse(c.game, c.without)) << c.name;
  }
}

// Every field either game reads changes the record when its value changes.
TEST(ParsePayload, EveryReadFieldCounts) {
  const GsiGame D = GsiGame::Dota2;
  const GsiGame C = GsiGame::Cs2;
  struct Case {
    GsiGame game;
    std::string path;  // "section.key" or "section.object.key"
    std::string one;   // two JSON values that differ as the field reads them
    std::string other;
  };
  // The values of a case must read differently, not just be spelled differently: two modes that
  // both became Cs2Mode::Other would give equal records and fail the case. The table is written by
  // hand, so a newly read field is covered only once it gets a row here.
  const Case cases[] = {
      {D, "map.game_state", R"("DOTA_GAMERULES_STATE_INIT")",
       R"("DOTA_GAMERULES_STATE_POST_GAME")"},
      {D, "map.clock_time", "1", "2"},
      {D, "map.daytime", "true", "false"},
      {D, "map.radiant_score", "1", "2"},
      {D, "map.dire_score", "1", "2"},
      {D, "map.matchid", "1", "2"},
      {D, "map.name", R"("a")", R"("b")"},
      {D, "hero.level", "1", "2"},
      {D, "hero.alive", "true", "false"},
      {D, "hero.respawn_seconds", "1", "2"},
      {D, "hero.health", "1", "2"},
      {D, "hero.max_health", "1", "2"},
      {D, "hero.mana", "1", "2"},
      {D, "hero.max_mana", "1", "2"},
      {D, "hero.name", R"("a")", R"("b")"},
      {D, "player.kills", "1", "2"},
      {D, "player.deaths", "1", "2"},
      {D, "player.assists", "1", "2"},
      {D, "player.gold", "1", "2"},
      {D, "player.gpm", "1", "2"},
      {D, "player.xpm", "1", "2"},
      {D, "player.steamid", R"("1")", R"("2")"},
      {D, "player.name", R"("a")", R"("b")"},
      {C, "map.mode", R"("casual")", R"("custom")"},
      {C, "map.phase", R"("live")", R"("over")"},
      {C, "map.round", "1", "2"},
      {C, "map.team_ct.score", "1", "2"},
      {C, "map.team_t.score", "1", "2"},
      {C, "map.name", R"("a")", R"("b")"},
      {C, "map.num_matches_to_win_series", "1", "2"},
      {C, "round.phase", R"("live")", R"("over")"},
      {C, "round.bomb", R"("planted")", R"("dropped")"},
      {C, "round.win_team", R"("CT")", R"("T")"},
      {C, "player.team", R"("CT")", R"("T")"},
      {C, "player.state.health", "1", "2"},
      {C, "player.state.armor", "1", "2"},
      {C, "player.state.money", "1", "2"},
      {C, "player.state.round_kills", "1", "2"},
      {C, "player.match_stats.kills", "1", "2"},
      {C, "player.match_stats.deaths", "1", "2"},
      {C, "player.match_stats.assists", "1", "2"},
      {C, "player.steamid", R"("1")", R"("2")"},
      {C, "player.name", R"("a")", R"("b")"},
      {C, "player.observer_slot", "1", "2"},
  };
  // Builds a payload from a path and a value by wrapping from the innermost key outwards. For
  // player.state.health and 1 the member grows from 1 to {"health":1} and then to
  // {"state":{"health":1}}; what is left of the path, player, becomes the section's key.
  const auto text = [](const Case& c, const std::string& value) {
    std::string member = value;
    std::string path = c.path;
    for (std::size_t dot = path.rfind('.'); dot != std::string::npos; dot = path.rfind('.')) {
      member = "{\"" + path.substr(dot + 1) + "\":" + member + "}";
      // Cuts off the dot along with the key, so the next search finds the dot before it, or none
      // once only the section name is left.
      path.resize(dot);
    }
    const std::string section = "\"" + path + "\":" + member;
    return c.game == GsiGame::Dota2 ? body(section) : cs2_body(section);
  };
  for (const Case& c : cases) {
    const auto one = parse(c.game, text(c, c.one));
    const auto other = parse(c.game, text(c, c.other));
    // Both must be accepted before they are dereferenced. Comparing records and not results also
    // keeps a refusal on one side from passing as a difference.
    ASSERT_TRUE(one && other) << c.path;
    EXPECT_NE(*one, *other) << c.path;
  }
}

// Pins the digests to fixed numbers, so a change in how records are digested shows here even if
// equal records still get equal digests. The parsed payloads carry timestamp 100 and still digest
// like default records, so the timestamp does not enter.
TEST(ContentDigest, EmptyRecords) {
  EXPECT_EQ(NormalizedGameState{DotaGameState{}}.content_digest(), 0x023b24f3ff90aaccULL);
  EXPECT_EQ(NormalizedGameState{Cs2GameState{}}.content_digest(), 0x466c5281daff7742ULL);
  EXPECT_EQ(parse(GsiGame::Dota2, body(""))->content_digest(), 0x023b24f3ff90aaccULL);
  EXPECT_EQ(parse(GsiGame::Cs2, cs2_body(""))->content_digest(), 0x466c5281daff7742ULL);
}

// Each case changes one value of the base payload. The names and the match id move only keys,
// kills and health move only the digest, and the timestamp moves none of the three.
TEST(ContentDigest, IdentityFieldsAndTimestampAreNotContent) {
  const std::string base =
      R"("map":{"name":"start","matchid":"1"},"player":{"name":"a","kills":1},"hero":{"health":5})";
  const auto a = parse(GsiGame::Dota2, body(base));
  struct Case {
    const char* name;
    std::string text;
    bool same_digest;
    bool same_match;
    bool same_player;
  };
  // The map name enters the match key even when a matchid is present. The id is also told apart by
  // its JSON type: the number 1 and the string "1" give different match keys.
  const Case cases[] = {
      {"newer timestamp", body(base, R"("appid":570,"version":1,"timestamp":101)"), true, true,
       true},
      {"map name",
       body(
           R"("map":{"name":"other","matchid":"1"},"player":{"name":"a","kills":1},"hero":{"health":5})"),
       true, false, true},
      {"player name",
       body(
           R"("map":{"name":"start","matchid":"1"},"player":{"name":"b","kills":1},"hero":{"health":5})"),
       true, true, false},
      {"match id as a number",
       body(
           R"("map":{"name":"start","matchid":1},"player":{"name":"a","kills":1},"hero":{"health":5})"),
       true, false, true},
      {"kills",
       body(
           R"("map":{"name":"start","matchid":"1"},"player":{"name":"a","kills":2},"hero":{"health":5})"),
       false, true, true},
      {"health",
       body(
           R"("map":{"name":"start","matchid":"1"},"player":{"name":"a","kills":1},"hero":{"health":6})"),
       false, true, true},
  };
  for (const Case& c : cases) {
    const auto b = parse(GsiGame::Dota2, c.text);
    ASSERT_TRUE(b) << c.name;
    // Comparing the equality with the flag tests both directions: a digest that should have moved
    // but did not fails just like one that moved wrongly.
    EXPECT_EQ(a->content_digest() == b->content_digest(), c.same_digest) << c.name;
    EXPECT_EQ(a->match_key() == b->match_key(), c.same_match) << c.name;
    EXPECT_EQ(a->player_key() == b->player_key(), c.same_player) << c.name;
  }
  const auto c1 = parse(
      GsiGame::Cs2, cs2_body(R"("map":{"name":"de_dust2","mode":"casual"},"player":{"name":"a"})"));
  const auto c2 =
      parse(GsiGame::Cs2,
            cs2_body(R"("map":{"name":"de_mirage","mode":"casual"},"player":{"name":"b"})"));
  EXPECT_EQ(c1->content_digest(), c2->content_digest());
  EXPECT_NE(c1->map_key(), c2->map_key());
  EXPECT_NE(c1->player_key(), c2->player_key());
  // The series length is part of the match, not of the map.
  const auto c3 = parse(
      GsiGame::Cs2,
      cs2_body(
          R"("map":{"name":"de_dust2","mode":"casual","num_matches_to_win_series":2},"player":{"name":"a"})"));
  EXPECT_EQ(c1->map_key(), c3->map_key());
  EXPECT_NE(c1->match_key(), c3->match_key());
}

}  // namespace payload_test
