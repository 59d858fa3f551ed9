// The properties the payload fuzz target checks on every body, shared with
// the test that replays the seed corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/games/state.h"
#include "kova/games/token.h"

namespace kova::games::fuzz {

// A description of the first property `body` breaks, or none:
// - parsing never crashes and gives the same answer twice, for either game;
// - a body over the limit is refused as too large before anything else;
// - an accepted record has both epochs 0, a timestamp below 2^53 and the
//   game asked for;
// - the digest does not depend on the timestamp or the identity keys.
inline std::optional<std::string> check_payload(std::string_view body) {
  const GsiSessionToken token = GsiSessionToken::from_text("tok");
  for (const GsiGame game : {GsiGame::Dota2, GsiGame::Cs2}) {
    const auto first = dota::parse_payload(game, token, body, 65536);
    if (first != dota::parse_payload(game, token, body, 65536)) return "not deterministic";
    if (body.size() > 16) {
      const auto small = dota::parse_payload(game, token, body, 16);
      if (small || small.error() != GsiRefusal::BodyTooLarge) return "limit not tested first";
    }
    if (!first) continue;
    if (first->game() != game) return "record of the other game";
    if (first->timestamp() >= (std::uint64_t{1} << 53)) return "timestamp out of range";
    NormalizedGameState moved = *first;
    if (auto* d = std::get_if<DotaGameState>(&moved.v)) {
      if (d->match_epoch != 0) return "epoch set by the parser";
      d->timestamp += 1;
      d->match_key ^= 1;
      d->player_key ^= 1;
    } else if (auto* c = std::get_if<Cs2GameState>(&moved.v)) {
      if (c->match_epoch != 0 || c->map_epoch != 0) return "epoch set by the parser";
      c->timestamp += 1;
      c->map_key ^= 1;
      c->player_key ^= 1;
    }
    if (moved.content_digest() != first->content_digest()) return "digest reads the keys";
  }
  return std::nullopt;
}

}  // namespace kova::games::fuzz
