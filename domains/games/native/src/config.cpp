// The games' state integration files in Steam's libraries.
#include "kova/games_native/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "kova/base/utf8.h"
#include "kova/os/file.h"

namespace kova::games_native {

namespace fs = std::filesystem;
using games::GsiGame;

namespace {

// Larger files cannot be ours: they count as foreign.
constexpr std::size_t kMaxConfigRead = 4 << 20;

GsiConfigError io_error(const fs::path& path, int code, std::string detail = {}) {
  return GsiConfigError{
      GsiConfigError::Io{path, std::error_code(code, std::generic_category()), std::move(detail)}};
}

fs::path game_folder(GsiGame game, const fs::path& library) {
  if (game == GsiGame::Dota2) {
    return library / "steamapps" / "common" / "dota 2 beta" / "game" / "dota" / "cfg";
  }
  return library / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" /
         "cfg";
}

bool status_ok(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A file read as UTF-8 text: ENOENT when it does not exist, EILSEQ when it
// is not valid UTF-8, EFBIG when it is too large to be ours.
std::expected<std::string, int> read_text(const fs::path& path) {
  auto content = os::read_file_limited(path, kMaxConfigRead);
  if (!content) return std::unexpected(content.error().code);
  if (!base::utf8::is_valid(*content)) return std::unexpected(EILSEQ);
  return std::move(*content);
}

std::string temporary_name() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ".kova-" + std::to_string(::getpid()) + "-" + std::to_string(ms > 0 ? ms : 0) + ".tmp";
}

// Whether `name` is exactly ".kova-<digits>-<digits>.tmp", the form of our
// temporary files; any other name may be a file that is not ours.
bool is_temporary_name(std::string_view name) {
  constexpr std::string_view kPrefix = ".kova-";
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// Removes the temporary files of installs that ended half-way (a process
// that stopped between writing and renaming), each ".kova-<pid>-<ms>.tmp".
// A folder that cannot be listed, or an entry that cannot be removed, is
// left as it is: the next sweep looks again.
void remove_leftover_gsi_temporaries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = entries->path().filename().string();
    if (is_temporary_name(name) && entries->is_regular_file(ec)) {
      (void)::unlink(entries->path().c_str());
    }
  }
}

}  // namespace

std::string sanitize_config_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t pos = 0;
  while (pos < value.size()) {
    const base::utf8::Decoded d = base::utf8::decode(value, pos);
    const char32_t c = d.scalar;
    if (d.valid && (c == U'"' || c < 0x20 || (c >= 0x7f && c <= 0x9f))) {
      out.push_back(' ');
    } else {
      out.append(value.substr(pos, d.length));
    }
    pos += d.length;
  }
  return out;
}

std::string render_gsi_config(GsiGame game, std::string_view uri, std::string_view token) {
  std::string text;
  text += kGsiConfigTitle;
  text += "\n{\n\"uri\" \"" + sanitize_config_value(uri) + "\"\n";
  text += "\"timeout\" \"2.0\"\n\"buffer\" \"0.1\"\n\"throttle\" \"0.1\"\n\"heartbeat\" \"1.0\"\n";
  text += "\"auth\"\n{\n\"token\" \"" + sanitize_config_value(token) + "\"\n}\n";
  text += "\"data\"\n{\n\"provider\" \"1\"\n\"map\" \"1\"\n";
  if (game == GsiGame::Dota2) {
    text += "\"player\" \"1\"\n\"hero\" \"1\"\n";
  } else {
    text +=
        "\"round\" \"1\"\n\"player_id\" \"1\"\n\"player_state\" \"1\"\n\"player_match_stats\" "
        "\"1\"\n";
  }
  text += "}\n}\n";
  return text;
}

std::optional<fs::path> parse_library_path_line(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find('"', from);
    pieces.push_back(line.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  if (pieces.size() < 2 || pieces[1] != "path" || pieces.size() < 4) return std::nullopt;
  std::string folder;
  const std::string_view raw = pieces[3];
  for (std::size_t i = 0; i < raw.size(); ++i) {
    folder.push_back(raw[i]);
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
  }
  // An empty or relative path would put the file below the daemon's
  // working folder.
  if (folder.empty() || !fs::path(folder).is_absolute()) return std::nullopt;
  return fs::path(folder);
}

std::vector<fs::path> discover_steam_libraries() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  const fs::path steam = fs::path(home) / ".local" / "share" / "Steam";
  std::set<fs::path> libraries{steam};
  if (auto text = os::read_file_limited(steam / "steamapps" / "libraryfolders.vdf", kMaxConfigRead);
      text && base::utf8::is_valid(*text)) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (auto library = parse_library_path_line(line)) libraries.insert(std::move(*library));
    }
  }
  return {libraries.begin(), libraries.end()};
}

fs::path gsi_config_folder(GsiGame game, const fs::path& library) {
  const fs::path folder = game_folder(game, library);
  return game == GsiGame::Dota2 ? folder / "gamestate_integration" : folder;
}

std::expected<InstalledGsiConfig, GsiConfigError> install_gsi_config(
    GsiGame game, std::string_view uri, std::string_view token,
    const std::vector<fs::path>& libraries) {
  std::optional<fs::path> target;
  for (const fs::path& library : libraries) {
    const fs::path folder = gsi_config_folder(game, library);
    if (status_ok(folder.parent_path())) {
      target = folder;
      break;
    }
  }
  if (!target) return std::unexpected(GsiConfigError{GsiConfigError::NotInstalled{game}});

  std::error_code ec;
  fs::create_directories(*target, ec);
  if (ec) return std::unexpected(GsiConfigError{GsiConfigError::Io{*target, ec}});
  const fs::path folder = fs::canonical(*target, ec);
  if (ec) return std::unexpected(GsiConfigError{GsiConfigError::Io{*target, ec}});

  const fs::path file = folder / kGsiConfigFileName;
  if (status_ok(file)) {
    const auto current = read_text(file);
    if (!current && current.error() != EFBIG) {
      return std::unexpected(io_error(file, current.error()));
    }
    if (!current || !current->starts_with(kGsiConfigTitle)) {
      return std::unexpected(GsiConfigError{GsiConfigError::Foreign{file}});
    }
  }
  const std::string text = render_gsi_config(game, uri, token);

  os::UniqueFd fd;
  fs::path temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = folder / temporary_name();
    fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.valid()) break;
    if (errno != EEXIST) return std::unexpected(io_error(temporary, errno));
    if (attempt == 3) {
      return std::unexpected(io_error(folder, EEXIST, "no unique temporary config file name"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto drop_temporary = [&](int code, std::string detail = {}) {
    fd.reset();
    (void)::unlink(temporary.c_str());
    return std::unexpected(io_error(temporary, code, std::move(detail)));
  };
  if (auto written = os::write_all(fd.get(), text); !written) {
    return drop_temporary(written.error().code,
                          written.error().code == EIO ? "failed to write whole buffer" : "");
  }
  if (auto synced = os::sync_file(fd.get()); !synced) return drop_temporary(synced.error().code);
  fd.reset();
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int code = errno;
    (void)::unlink(temporary.c_str());
    return std::unexpected(io_error(file, code));
  }
  const auto back = os::read_file_limited(file, kMaxConfigRead);
  if (!back) return std::unexpected(io_error(file, back.error().code));
  if (*back != text) {
    (void)::unlink(file.c_str());
    return std::unexpected(GsiConfigError{GsiConfigError::Mismatch{file}});
  }
  return InstalledGsiConfig{file, text.size()};
}

std::expected<void, GsiConfigError> InstalledGsiConfig::remove() const {
  const auto text = read_text(path);
  if (!text) {
    if (text.error() == ENOENT) return {};
    if (text.error() != EFBIG) return std::unexpected(io_error(path, text.error()));
  }
  if (!text || !text->starts_with(kGsiConfigTitle)) {
    return std::unexpected(GsiConfigError{GsiConfigError::Foreign{path}});
  }
  if (::unlink(path.c_str()) != 0) return std::unexpected(io_error(path, errno));
  return {};
}

std::expected<std::uint32_t, GsiConfigError> remove_all_gsi_configs(
    const std::vector<fs::path>& libraries) {
  std::uint32_t removed = 0;
  std::set<fs::path> considered;
  for (const fs::path& library : libraries) {
    for (const GsiGame game : {GsiGame::Dota2, GsiGame::Cs2}) {
      std::vector<fs::path> folders{game_folder(game, library)};
      if (game == GsiGame::Dota2) folders.push_back(folders.front() / "gamestate_integration");
      for (const fs::path& folder : folders) {
        const fs::path file = folder / kGsiConfigFileName;
        if (!considered.insert(file).second) continue;
        remove_leftover_gsi_temporaries(folder);
        const auto text = read_text(file);
        if (!text) {
          if (text.error() == ENOENT || text.error() == EILSEQ || text.error() == EFBIG) continue;
          return std::unexpected(io_error(file, text.error()));
        }
        if (!text->starts_with(kGsiConfigTitle)) continue;
        if (::unlink(file.c_str()) != 0) return std::unexpected(io_error(file, errno));
        ++removed;
      }
    }
  }
  return removed;
}

}  // namespace kova::games_native
