// Shared by the games coach's tests: a Steam folder with both games in a
// temporary home, the integration file the coach writes there read back
// (the endpoint and the token the game would post with), payloads of
// Dota 2, a clock the test moves, and the games records of the
// diagnostics log.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gsi_sockets.h"
#include "kova/games/ingest.h"
#include "kova/games_native/config.h"
#include "kova/testkit/temp_dir.h"

namespace kova::node_host::games_testing {

// A Steam library below a temporary home that holds both games.
class FakeSteam {
 public:
  FakeSteam() {
    for (kova::games::GsiGame game : {kova::games::GsiGame::Dota2, kova::games::GsiGame::Cs2}) {
      std::filesystem::create_directories(
          games_native::gsi_config_folder(game, library()).parent_path());
    }
  }
  [[nodiscard]] const std::filesystem::path& home() const { return home_.path(); }
  [[nodiscard]] std::filesystem::path library() const {
    return home_.path() / ".local" / "share" / "Steam";
  }
  [[nodiscard]] std::filesystem::path config(kova::games::GsiGame game) const {
    return games_native::gsi_config_folder(game, library()) / games_native::kGsiConfigFileName;
  }

 private:
  testkit::TempDir home_;
};

// What the game reads from the coach's integration file.
struct GsiEndpoint {
  std::uint16_t port = 0;
  std::string token;
  friend bool operator==(const GsiEndpoint&, const GsiEndpoint&) = default;
};

// The quoted value after `"key" "` on a line of `text`.
inline std::optional<std::string> gsi_config_value(const std::string& text, std::string_view key) {
  const std::string opening = "\"" + std::string(key) + "\" \"";
  const std::size_t at = text.find(opening);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + opening.size();
  const std::size_t end = text.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return text.substr(start, end - start);
}

// The endpoint the file at `path` names; none without a file.
inline std::optional<GsiEndpoint> read_endpoint(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto uri = gsi_config_value(text, "uri");
  auto token = gsi_config_value(text, "token");
  if (!uri || !token) return std::nullopt;
  const std::string prefix = "http://127.0.0.1:";
  if (!uri->starts_with(prefix) || !uri->ends_with("/kova/gsi/v1")) return std::nullopt;
  const std::string port = uri->substr(prefix.size(), uri->size() - prefix.size() - 12);
  return GsiEndpoint{static_cast<std::uint16_t>(std::stoi(port)), *token};
}

// A Dota 2 payload at the game's timestamp `ts` with the hero's health.
inline std::string dota_payload(std::string_view token, std::uint64_t ts, int health = 900) {
  return R"({"auth":{"token":")" + std::string(token) +
         R"("},"provider":{"appid":570,"version":1,"timestamp":)" + std::to_string(ts) +
         R"(},"map":{"matchid":"7","game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},)"
         R"("player":{"name":"me"},"hero":{"health":)" +
         std::to_string(health) + R"(,"max_health":1000}})";
}

// The status code of the listener's reply to `body`, 0 without one.
inline int post_status(std::uint16_t port, std::string_view body) {
  const std::string reply =
      games_native::gsi_sockets::post(port, games_native::gsi_sockets::request(body));
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

// A session clock that moves only when the test moves it.
class VirtualGameClock final : public kova::games::GameClock {
 public:
  [[nodiscard]] std::string debug_description() const override { return "virtual clock"; }
  [[nodiscard]] std::uint64_t now_ms() override { return now_.load(); }
  void advance(std::uint64_t ms) { now_ += ms; }

 private:
  std::atomic<std::uint64_t> now_{1000};
};

// The diagnostics log's lines whose event begins with `prefix`, without
// their leading "ts_ms".
inline std::vector<std::string> diag_lines(const std::filesystem::path& data_dir,
                                           std::string_view prefix = "games.") {
  std::vector<std::string> out;
  std::ifstream in(data_dir / "diag" / "events.jsonl");
  std::string line;
  const std::string marker = "\"event\":\"" + std::string(prefix);
  while (std::getline(in, line)) {
    const std::size_t at = line.find("\"event\":");
    if (at == std::string::npos || line.compare(at, marker.size(), marker) != 0) continue;
    out.push_back("{" + line.substr(at));
  }
  return out;
}

}  // namespace kova::node_host::games_testing
