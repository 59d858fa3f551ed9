// The payload parser and the content digest of the normalised state.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kova/games/state.h"
#include "kova/games/token.h"
#include "kova/json/text_reader.h"
#include "kova/json/value.h"

namespace kova::games {

using json::JsonValue;

// Turns a raw game state body into a NormalizedGameState, or into the GsiRefusal that says why
// not. parse_payload() is the entry: it checks size, reads the JSON, then checks token, app id,
// version and timestamp before the normaliser of the chosen game runs. The reader keeps just the
// members named in the shape tables, and the normalisers pull typed, bounded fields from that tree
// and hash raw identity fields into match, map and player keys. content_digest() later hashes the
// normalised values, so that a caller can tell repeated content from new.
std::uint32_t steam_app_id(GsiGame game) noexcept {
  return game == GsiGame::Dota2 ? 570 : 730;
}

// Matches whole names, case included. Several raw names share Waiting and PreGame, and a name not
// listed becomes Unknown instead of causing a refusal.
DotaPhase dota_phase_from_game_state(std::string_view s) noexcept {
  if (s == "DOTA_GAMERULES_STATE_INIT" || s == "DOTA_GAMERULES_STATE_WAIT_FOR_PLAYERS_TO_LOAD" ||
      s == "DOTA_GAMERULES_STATE_DISCONNECT") {
    return DotaPhase::Waiting;
  }
  if (s == "DOTA_GAMERULES_STATE_HERO_SELECTION") return DotaPhase::HeroSelection;
  if (s == "DOTA_GAMERULES_STATE_STRATEGY_TIME") return DotaPhase::StrategyTime;
  if (s == "DOTA_GAMERULES_STATE_TEAM_SHOWCASE" ||
      s == "DOTA_GAMERULES_STATE_WAIT_FOR_MAP_TO_LOAD" || s == "DOTA_GAMERULES_STATE_PRE_GAME") {
    return DotaPhase::PreGame;
  }
  if (s == "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS") return DotaPhase::InProgress;
  if (s == "DOTA_GAMERULES_STATE_POST_GAME") return DotaPhase::PostGame;
  return DotaPhase::Unknown;
}

namespace {

// 2^53 - 1 is 9007199254740991, the end of the range in which a double holds every integer
// exactly.
constexpr std::uint64_t kMaxTimestamp = (std::uint64_t{1} << 53) - 1;

// A member of an object container; none when the container is missing or is
// not an object, or the key is missing.
const JsonValue* member(const JsonValue* container, std::string_view key) noexcept {
  // Accepting a null container lets lookups be chained: with no "map" in the body, member(map,
  // "round") is simply null and the field reads as missing.
  if (container == nullptr || container->kind() != JsonValue::Kind::Object) return nullptr;
  return container->find(key);
}

// A container read as an object: missing or not an object counts as empty.
const JsonValue* object_member(const JsonValue* container, std::string_view key) noexcept {
  const JsonValue* value = member(container, key);
  return value != nullptr && value->kind() == JsonValue::Kind::Object ? value : nullptr;
}

struct FieldError {};

// An integer field with inclusive bounds: missing or null is empty; a JSON
// integer, or a string of an optional sign and digits, is its value; any
// other type, a fraction or a value outside the bounds is an error.
std::expected<std::optional<std::int64_t>, FieldError> read_bounded_int(const JsonValue* value,
                                                                        std::int64_t low,
                                                                        std::int64_t high) {
  // Absence is a success holding an empty optional, kept apart from FieldError: a payload may
  // leave a field out, but a bad value refuses the whole payload.
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::int64_t n = 0;
  switch (value->kind()) {
    case JsonValue::Kind::U64:
      // Checked before the cast, since a larger value would turn negative and could then land
      // inside a range that allows negatives.
      if (value->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(FieldError{});
      }
      n = static_cast<std::int64_t>(value->as_u64());
      break;
    case JsonValue::Kind::I64:
      n = value->as_i64();
      break;
    case JsonValue::Kind::String: {
      std::string_view text = value->as_string();
      std::string_view digits = text;
      // Strips one sign for the digit check only. "+12" leaves "12" and passes; "+-5" leaves "-5"
      // and fails on the "-"; a lone "+" leaves nothing and fails below.
      if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
      }
      if (digits.empty()) return std::unexpected(FieldError{});
      for (const char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(FieldError{});
      }
      // from_chars takes a "-" but not a "+".
      if (text.front() == '+') text.remove_prefix(1);
      // The digits are known to be valid here, so what can still fail is the size: text beyond the
      // 64-bit range sets ec and becomes an error instead of a clipped number.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::unexpected(FieldError{});
      }
      break;
    }
    default:
      return std::unexpected(FieldError{});
  }
  if (n < low || n > high) return std::unexpected(FieldError{});
  return n;
}

// The bounds must fit in T, because the cast to T is not checked: 0 to 65535 suits a
// std::uint16_t, while a higher limit would let values wrap silently.
template <class T>
std::expected<std::optional<T>, FieldError> bounded(const JsonValue* value, std::int64_t low,
                                                    std::int64_t high) {
  const auto n = read_bounded_int(value, low, high);
  if (!n) return std::unexpected(n.error());
  if (!*n) return std::nullopt;
  return static_cast<T>(**n);
}

// More lenient than the integer fields: a value of another type, such as the string "true", counts
// as absent and does not refuse the payload.
std::optional<bool> read_bool(const JsonValue* value) {
  if (value == nullptr || value->kind() != JsonValue::Kind::Bool) return std::nullopt;
  return value->as_bool();
}

// The pointer refers into the JSON value, so it must not outlive the parsed tree.
const std::string* read_string(const JsonValue* value) {
  if (value == nullptr || value->kind() != JsonValue::Kind::String) return nullptr;
  return &value->as_string();
}

// Serves both the map phase and the round phase. No string gives an empty optional, while an
// unfamiliar string gives Unknown, so callers can tell "not sent" from "not recognised".
std::optional<Cs2Phase> cs2_phase(const JsonValue* value) {
  const std::string* s = read_string(value);
  if (s == nullptr) return std::nullopt;
  if (*s == "warmup") return Cs2Phase::Warmup;
  if (*s == "freezetime") return Cs2Phase::Freezetime;
  if (*s == "live") return Cs2Phase::Live;
  if (*s == "over") return Cs2Phase::Over;
  if (*s == "intermission") return Cs2Phase::Intermission;
  if (*s == "gameover") return Cs2Phase::Gameover;
  return Cs2Phase::Unknown;
}

// Missing and unfamiliar modes both end as Other, so the mode field needs no optional.
Cs2Mode cs2_mode(const JsonValue* value) {
  const std::string* s = read_string(value);
  if (s == nullptr) return Cs2Mode::Other;
  if (*s == "competitive") return Cs2Mode::Competitive;
  if (*s == "casual") return Cs2Mode::Casual;
  if (*s == "wingman" || *s == "scrimcomp2v2") return Cs2Mode::Wingman;
  if (*s == "deathmatch") return Cs2Mode::Deathmatch;
  if (*s == "custom") return Cs2Mode::Custom;
  return Cs2Mode::Other;
}

std::optional<BombState> bomb_state(const JsonValue* value) {
  const std::string* s = read_string(value);
  if (s == nullptr) return std::nullopt;
  if (*s == "carried") return BombState::Carried;
  if (*s == "dropped") return BombState::Dropped;
  if (*s == "planted") return BombState::Planted;
  if (*s == "defused") return BombState::Defused;
  if (*s == "exploded") return BombState::Exploded;
  return BombState::Other;
}

// An unfamiliar team string is treated as absent, unlike phases and bomb states, which have a
// value for it.
std::optional<Cs2Team> cs2_team(const JsonValue* value) {
  const std::string* s = read_string(value);
  if (s == nullptr) return std::nullopt;
  if (*s == "CT" || *s == "ct") return Cs2Team::Ct;
  if (*s == "T" || *s == "t") return Cs2Team::T;
  return std::nullopt;
}

// Adds one source field, from its raw JSON value, to an identity key.
void fold_identity_field(Fnv1a& hash, const JsonValue* value) {
  // Each field starts with a tag byte: 0 for missing, null, array or object, 1 for a string, 2 for
  // a number and 3 for a boolean. The string "12" and the number 12 therefore feed different bytes
  // to the key.
  if (value == nullptr) {
    hash.byte(0);
    return;
  }
  // Long enough for each number written below: a 64-bit integer takes at most 20 characters, and
  // the shortest exact form of a double at most 24.
  char text[32];
  std::to_chars_result written{text, std::errc{}};
  switch (value->kind()) {
    case JsonValue::Kind::String: {
      const std::string& s = value->as_string();
      hash.byte(1);
      // The length goes in first so that neighbouring strings cannot run together: "ab", "c" and
      // "a", "bc" would otherwise feed the same letters.
      hash.u32_le(s.size() > 0xffffffffULL ? 0xffffffffU : static_cast<std::uint32_t>(s.size()));
      hash.bytes(s);
      return;
    }
    case JsonValue::Kind::U64:
      written = std::to_chars(text, text + sizeof text, value->as_u64());
      break;
    case JsonValue::Kind::I64:
      written = std::to_chars(text, text + sizeof text, value->as_i64());
      break;
    case JsonValue::Kind::F64:
      written = std::to_chars(text, text + sizeof text, value->as_f64());
      break;
    case JsonValue::Kind::Bool:
      hash.byte(3);
      hash.byte(value->as_bool() ? 1 : 0);
      return;
    default:  // null, array, object
      hash.byte(0);
      return;
  }
  // Number text needs no length, because the next field begins with a tag from 0 to 3, and no such
  // byte occurs in a printed number.
  hash.byte(2);
  hash.bytes(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

// The order of the fields is part of the key, and a missing field still adds its tag. Reordering
// or adding fields changes the keys that GsiIngest::accept() compares.
std::uint64_t identity_key(std::initializer_list<const JsonValue*> fields) {
  Fnv1a hash;
  for (const JsonValue* field : fields) fold_identity_field(hash, field);
  return hash.value;
}

// Returns from the enclosing function on a bad value, so it only fits functions that return a
// GsiRefusal as their error. Otherwise it assigns the optional, which may be empty.
#define KOVA_GSI_FIELD(target, expr)                                  \
  do {                                                                \
    auto field_ = (expr);                                             \
    if (!field_) return std::unexpected(GsiRefusal::FieldOutOfRange); \
    (target) = *field_;                                               \
  } while (false)

// Missing sections are not an error: each lookup in them gives null and the matching optional
// stays empty. The first integer field out of range ends the work, and no partial state is
// returned.
std::expected<NormalizedGameState, GsiRefusal> normalize_dota(const JsonValue& top,
                                                              std::uint64_t timestamp) {
  const JsonValue* map = object_member(&top, "map");
  const JsonValue* player = object_member(&top, "player");
  const JsonValue* hero = object_member(&top, "hero");
  DotaGameState s;
  if (const std::string* phase = read_string(member(map, "game_state"))) {
    s.phase = dota_phase_from_game_state(*phase);
  }
  // The one range here that admits negative values: -90 is kept, while -3601 refuses the payload.
  KOVA_GSI_FIELD(s.clock_time, bounded<std::int32_t>(member(map, "clock_time"), -3600, 100000));
  if (const auto day = read_bool(member(map, "daytime"))) {
    s.daytime = *day ? DayCycle::Day : DayCycle::Night;
  }
  KOVA_GSI_FIELD(s.radiant_score, bounded<std::uint16_t>(member(map, "radiant_score"), 0, 999));
  KOVA_GSI_FIELD(s.dire_score, bounded<std::uint16_t>(member(map, "dire_score"), 0, 999));
  KOVA_GSI_FIELD(s.level, bounded<std::uint8_t>(member(hero, "level"), 0, 255));
  s.alive = read_bool(member(hero, "alive"));
  KOVA_GSI_FIELD(s.respawn_seconds,
                 bounded<std::uint16_t>(member(hero, "respawn_seconds"), 0, 65535));
  KOVA_GSI_FIELD(s.health, bounded<std::uint32_t>(member(hero, "health"), 0, 1000000));
  KOVA_GSI_FIELD(s.max_health, bounded<std::uint32_t>(member(hero, "max_health"), 0, 1000000));
  KOVA_GSI_FIELD(s.mana, bounded<std::uint32_t>(member(hero, "mana"), 0, 1000000));
  KOVA_GSI_FIELD(s.max_mana, bounded<std::uint32_t>(member(hero, "max_mana"), 0, 1000000));
  KOVA_GSI_FIELD(s.kills, bounded<std::uint16_t>(member(player, "kills"), 0, 9999));
  KOVA_GSI_FIELD(s.deaths, bounded<std::uint16_t>(member(player, "deaths"), 0, 9999));
  KOVA_GSI_FIELD(s.assists, bounded<std::uint16_t>(member(player, "assists"), 0, 9999));
  KOVA_GSI_FIELD(s.gold, bounded<std::uint32_t>(member(player, "gold"), 0, 100000000));
  KOVA_GSI_FIELD(s.gpm, bounded<std::uint32_t>(member(player, "gpm"), 0, 100000));
  KOVA_GSI_FIELD(s.xpm, bounded<std::uint32_t>(member(player, "xpm"), 0, 100000));
  s.timestamp = timestamp;
  // Built from the raw JSON values and not the normalised ones. Without a "map" section the key is
  // that of two missing fields, a value like others, so the section appearing or vanishing makes
  // accept() see a different match.
  s.match_key = identity_key({member(map, "matchid"), member(map, "name")});
  // This game has no map key of its own, so match and map changes coincide.
  s.map_key = s.match_key;
  // The hero's name is part of the key, so a change of hero counts as a change of player and makes
  // accept() drop its baseline.
  s.player_key =
      identity_key({member(player, "steamid"), member(player, "name"), member(hero, "name")});
  return NormalizedGameState{s};
}

std::expected<NormalizedGameState, GsiRefusal> normalize_cs2(const JsonValue& top,
                                                             std::uint64_t timestamp) {
  const JsonValue* map = object_member(&top, "map");
  const JsonValue* round = object_member(&top, "round");
  const JsonValue* player = object_member(&top, "player");
  const JsonValue* state = object_member(player, "state");
  const JsonValue* stats = object_member(player, "match_stats");
  const JsonValue* team_ct = object_member(map, "team_ct");
  const JsonValue* team_t = object_member(map, "team_t");
  Cs2GameState s;
  s.mode = cs2_mode(member(map, "mode"));
  // The map phase must have a value, so an absent one becomes Unknown; the round phase on the next
  // line stays empty instead.
  s.map_phase = cs2_phase(member(map, "phase")).value_or(Cs2Phase::Unknown);
  s.round_phase = cs2_phase(member(round, "phase"));
  KOVA_GSI_FIELD(s.round, bounded<std::uint16_t>(member(map, "round"), 0, 999));
  s.team = cs2_team(member(player, "team"));
  KOVA_GSI_FIELD(s.health, bounded<std::uint16_t>(member(state, "health"), 0, 1000));
  KOVA_GSI_FIELD(s.armor, bounded<std::uint16_t>(member(state, "armor"), 0, 1000));
  KOVA_GSI_FIELD(s.money, bounded<std::uint32_t>(member(state, "money"), 0, 1000000));
  KOVA_GSI_FIELD(s.round_kills, bounded<std::uint16_t>(member(state, "round_kills"), 0, 999));
  KOVA_GSI_FIELD(s.kills, bounded<std::uint16_t>(member(stats, "kills"), 0, 9999));
  KOVA_GSI_FIELD(s.deaths, bounded<std::uint16_t>(member(stats, "deaths"), 0, 9999));
  KOVA_GSI_FIELD(s.assists, bounded<std::uint16_t>(member(stats, "assists"), 0, 9999));
  s.bomb = bomb_state(member(round, "bomb"));
  s.win_team = cs2_team(member(round, "win_team"));
  KOVA_GSI_FIELD(s.ct_score, bounded<std::uint16_t>(member(team_ct, "score"), 0, 999));
  KOVA_GSI_FIELD(s.t_score, bounded<std::uint16_t>(member(team_t, "score"), 0, 999));
  s.timestamp = timestamp;
  // Includes the series length, which the map key leaves out: a change of that field alone changes
  // the match and not the map, while a new map name changes both.
  s.match_key = identity_key(
      {member(map, "name"), member(map, "mode"), member(map, "num_matches_to_win_series")});
  s.map_key = identity_key({member(map, "name"), member(map, "mode")});
  s.player_key = identity_key(
      {member(player, "steamid"), member(player, "name"), member(player, "observer_slot")});
  return NormalizedGameState{s};
}

#undef KOVA_GSI_FIELD

// The members either game reads, by section: a field with a shape is an
// object whose own members are chosen by that shape in turn; any other
// field is built whole. A member of no shape is checked by the reader and
// dropped unbuilt, which saves building the values no game field comes
// from. Every lookup the normalisers make goes through these names (an
// "auth" without "token" is refused whether or not it is empty).
struct Field {
  std::string_view key;
  // Points at another table without owning it, so the table must outlive the field. The nested
  // tables are constants defined ahead of the tables that refer to them.
  std::span<const Field> shape;
};

constexpr std::array<Field, 1> kAuth = {{{"token", {}}}};
constexpr std::array<Field, 3> kProvider = {{{"appid", {}}, {"version", {}}, {"timestamp", {}}}};
constexpr std::array<Field, 1> kTeam = {{{"score", {}}}};
// Holds the names of both games side by side. A name looked up by a normaliser but left out here
// is dropped by the reader, and its field then reads as missing with no error.
constexpr std::array<Field, 13> kMap = {{{"game_state", {}},
                                         {"clock_time", {}},
                                         {"daytime", {}},
                                         {"radiant_score", {}},
                                         {"dire_score", {}},
                                         {"matchid", {}},
                                         {"name", {}},
                                         {"mode", {}},
                                         {"phase", {}},
                                         {"round", {}},
                                         {"team_ct", kTeam},
                                         {"team_t", kTeam},
                                         {"num_matches_to_win_series", {}}}};
constexpr std::array<Field, 4> kPlayerState = {
    {{"health", {}}, {"armor", {}}, {"money", {}}, {"round_kills", {}}}};
constexpr std::array<Field, 3> kMatchStats = {{{"kills", {}}, {"deaths", {}}, {"assists", {}}}};
// "kills" appears here and again in kMatchStats because normalize_dota() reads it from the player
// directly and normalize_cs2() from "match_stats".
constexpr std::array<Field, 12> kPlayer = {{{"kills", {}},
                                            {"deaths", {}},
                                            {"assists", {}},
                                            {"gold", {}},
                                            {"gpm", {}},
                                            {"xpm", {}},
                                            {"steamid", {}},
                                            {"name", {}},
                                            {"team", {}},
                                            {"state", kPlayerState},
                                            {"match_stats", kMatchStats},
                                            {"observer_slot", {}}}};
constexpr std::array<Field, 8> kHero = {{{"level", {}},
                                         {"alive", {}},
                                         {"respawn_seconds", {}},
                                         {"health", {}},
                                         {"max_health", {}},
                                         {"mana", {}},
                                         {"max_mana", {}},
                                         {"name", {}}}};
constexpr std::array<Field, 3> kRound = {{{"phase", {}}, {"bomb", {}}, {"win_team", {}}}};
// The root of the tables. The deepest path is top, "map", "team_ct", so read_shaped_object() nests
// three calls at most, whatever the body contains.
constexpr std::array<Field, 6> kTop = {{{"auth", kAuth},
                                        {"provider", kProvider},
                                        {"map", kMap},
                                        {"player", kPlayer},
                                        {"hero", kHero},
                                        {"round", kRound}}};

// The object the reader is at, with only the members `shape` names (the
// last of repeated keys). REQUIRES: the next value is an object.
std::optional<JsonValue> read_shaped_object(json::TextReader& reader,
                                            std::span<const Field> shape) {
  if (!reader.begin_object()) return std::nullopt;
  std::vector<JsonValue::Member> members;
  for (;;) {
    const auto key = reader.next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    const auto field =
        std::find_if(shape.begin(), shape.end(), [&](const Field& f) { return f.key == **key; });
    // The skipped value must still be consumed, or the reader would not stand at the next key. A
    // syntax error inside it fails the whole body.
    if (field == shape.end()) {
      if (!reader.skip_value()) return std::nullopt;
      continue;
    }
    // Takes its own copy of the key before the reader moves on to the value.
    std::string name(**key);
    if (!field->shape.empty()) {
      const auto kind = reader.peek();
      if (!kind) return std::nullopt;
      // A section of the wrong type, such as "map": 5, is not an error here. It is built whole
      // below, and object_member() later treats it as missing.
      if (*kind == json::TokenKind::Object) {
        auto inner = read_shaped_object(reader, field->shape);
        if (!inner) return std::nullopt;
        members.emplace_back(std::move(name), std::move(*inner));
        continue;
      }
    }
    auto value = json::read_json_value(reader);
    if (!value) return std::nullopt;
    members.emplace_back(std::move(name), std::move(*value));
  }
  return JsonValue::object(std::move(members));
}

// The top-level object with the members of kTop; none when the body is not
// one JSON object.
std::optional<JsonValue> read_top_level(std::string_view body) {
  json::TextReader reader(body);
  // Peeking first meets the precondition of read_shaped_object(); an array or a bare number ends
  // here.
  const auto kind = reader.peek();
  if (!kind || *kind != json::TokenKind::Object) return std::nullopt;
  auto top = read_shaped_object(reader, kTop);
  // finish() is asked after the object is read, so a body with more content behind its closing
  // brace is not taken as one object.
  if (!top || !reader.finish()) return std::nullopt;
  return top;
}

// Stricter than read_bounded_int(): the string "570" is no app id, although the same form would do
// for a score.
bool is_unsigned(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::U64;
}

// The digest's encodings: an optional is its tag byte, then the value.
template <class T>
void digest_int(Fnv1a& hash, const std::optional<T>& value) {
  // The tag keeps absent apart from zero: an empty value adds one 0 byte, while a value of 0 adds
  // a 1 and four 0 bytes. The cast keeps negative values distinct too, -1 becoming 0xffffffff.
  hash.byte(value ? 1 : 0);
  if (value) hash.u32_le(static_cast<std::uint32_t>(*value));
}
template <class E>
void digest_enum(Fnv1a& hash, const std::optional<E>& value) {
  hash.byte(value ? 1 : 0);
  if (value) hash.byte(static_cast<std::uint8_t>(*value));
}
void digest_bool(Fnv1a& hash, const std::optional<bool>& value) {
  hash.byte(value ? 1 : 0);
  if (value) hash.byte(*value ? 1 : 0);
}

}  // namespace

std::uint64_t NormalizedGameState::timestamp() const noexcept {
  // The generic lambda compiles only if each state type in the variant has a member of this name;
  // the three accessors below rely on the same rule.
  return std::visit([](const auto& s) { return s.timestamp; }, v);
}
std::uint64_t NormalizedGameState::match_key() const noexcept {
  return std::visit([](const auto& s) { return s.match_key; }, v);
}
std::uint64_t NormalizedGameState::map_key() const noexcept {
  return std::visit([](const auto& s) { return s.map_key; }, v);
}
std::uint64_t NormalizedGameState::player_key() const noexcept {
  return std::visit([](const auto& s) { return s.player_key; }, v);
}

// The timestamp and the three keys are left out, so the same values sent later give the same
// digest; accept() compares timestamp, match key and map key itself. The order of the calls is
// part of the result. A new state field has to be added here, or a change in it alone would look
// like a duplicate.
std::uint64_t NormalizedGameState::content_digest() const noexcept {
  Fnv1a h;
  if (const DotaGameState* s = dota()) {
    // The first byte, 1 here and 2 below, names the game and separates states whose remaining
    // bytes agree.
    h.byte(1);
    h.u32_le(s->match_epoch);
    h.byte(static_cast<std::uint8_t>(s->phase));
    digest_int(h, s->clock_time);
    digest_enum(h, s->daytime);
    digest_int(h, s->radiant_score);
    digest_int(h, s->dire_score);
    digest_int(h, s->level);
    digest_bool(h, s->alive);
    digest_int(h, s->respawn_seconds);
    digest_int(h, s->health);
    digest_int(h, s->max_health);
    digest_int(h, s->mana);
    digest_int(h, s->max_mana);
    digest_int(h, s->kills);
    digest_int(h, s->deaths);
    digest_int(h, s->assists);
    digest_int(h, s->gold);
    digest_int(h, s->gpm);
    digest_int(h, s->xpm);
    return h.value;
  }
  // Dereferenced without a check, which relies on a state that is not Dota holding the CS2 type.
  const Cs2GameState& s = *cs2();
  h.byte(2);
  h.u32_le(s.match_epoch);
  h.u32_le(s.map_epoch);
  h.byte(static_cast<std::uint8_t>(s.mode));
  h.byte(static_cast<std::uint8_t>(s.map_phase));
  digest_enum(h, s.round_phase);
  digest_int(h, s.round);
  digest_enum(h, s.team);
  digest_int(h, s.health);
  digest_int(h, s.armor);
  digest_int(h, s.money);
  digest_int(h, s.round_kills);
  digest_int(h, s.kills);
  digest_int(h, s.deaths);
  digest_int(h, s.assists);
  digest_enum(h, s.bomb);
  digest_enum(h, s.win_team);
  digest_int(h, s.ct_score);
  digest_int(h, s.t_score);
  return h.value;
}

namespace dota {

// The first failing check decides the refusal, so the order matters to callers: a body with both a
// wrong token and a wrong app id gives InvalidToken, not GameMismatch.
std::expected<NormalizedGameState, GsiRefusal> parse_payload(GsiGame game,
                                                             const GsiSessionToken& token,
                                                             std::string_view body,
                                                             std::uint64_t max_bytes) {
  // Tested before any parsing, so an oversized body costs no more than this comparison. A body of
  // exactly max_bytes is accepted.
  if (body.size() > max_bytes) return std::unexpected(GsiRefusal::BodyTooLarge);
  const auto parsed = read_top_level(body);
  if (!parsed) return std::unexpected(GsiRefusal::MalformedJson);
  const JsonValue& top = *parsed;
  const JsonValue* auth = member(&top, "auth");
  // The reader has already dropped members other than "token", so {"auth": {"x": 1}} arrives here
  // as an empty object.
  if (auth == nullptr || auth->kind() != JsonValue::Kind::Object || auth->as_object().empty()) {
    return std::unexpected(GsiRefusal::MissingAuth);
  }
  const std::string* presented = read_string(member(auth, "token"));
  if (presented == nullptr) return std::unexpected(GsiRefusal::MissingAuth);
  if (!token.matches(*presented)) return std::unexpected(GsiRefusal::InvalidToken);

  const JsonValue* provider = object_member(&top, "provider");
  const JsonValue* appid = member(provider, "appid");
  // Also covers a missing "provider": the lookups pass null along and is_unsigned(null) is false.
  if (!is_unsigned(appid)) return std::unexpected(GsiRefusal::UnknownSchema);
  if (appid->as_u64() != steam_app_id(game)) return std::unexpected(GsiRefusal::GameMismatch);
  const JsonValue* version = member(provider, "version");
  if (!is_unsigned(version)) return std::unexpected(GsiRefusal::UnknownSchema);
  // The accepted versions run from 1 to this limit inclusive, so 256 is refused for Dota 2 but
  // accepted for the other game.
  const std::uint64_t highest = game == GsiGame::Dota2 ? 255 : 99999;
  if (version->as_u64() < 1 || version->as_u64() > highest) {
    return std::unexpected(GsiRefusal::UnknownProviderVersion);
  }
  const JsonValue* stamp = member(provider, "timestamp");
  if (!is_unsigned(stamp)) return std::unexpected(GsiRefusal::UnknownSchema);
  // A timestamp of the right type but too large is a range error, whereas the wrong type above is
  // a schema error.
  if (stamp->as_u64() > kMaxTimestamp) return std::unexpected(GsiRefusal::FieldOutOfRange);

  return game == GsiGame::Dota2 ? normalize_dota(top, stamp->as_u64())
                                : normalize_cs2(top, stamp->as_u64());
}

}  // namespace dota

}  // namespace kova::games
