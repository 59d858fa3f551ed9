/*
 * Turns start at login on and off through an autostart desktop file, and reads that file back to
 * tell which state holds. desktop_entry() writes the program path under two layers of escaping,
 * and enabled() undoes them in reverse order before comparing the path with the given program.
 * toggle() decides by enabled(), so it removes a file that counts as on and writes a fresh one in
 * any other case.
 */
#include "kova/shell/login_item.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kova::shell::login_item {

namespace {

// A Desktop Entry value's own escapes (\s, \n, \t, \r, \\) undone.
std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, which leaves it for first_argument() to interpret.
      default: out += '\\'; out += value[i]; break;
    }
  }
  return out;
}

// The program as the Exec key's first argument: quoted, with `"`, `` ` ``,
// `$` and `\` escaped inside the quotes, then `\` doubled for the value.
std::string exec_argument(const std::string& program) {
  // For example, /opt/a$b becomes "/opt/a\$b" with its quotes, and the second pass stores it as
  // "/opt/a\\$b".
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The first argument of an unescaped Exec value.
std::string first_argument(std::string_view exec) {
  std::size_t i = exec.find_first_not_of(' ');
  if (i == std::string_view::npos) return {};
  std::string out;
  // An unquoted argument ends at the next space, or at the end of the text, and its backslashes
  // are not interpreted.
  if (exec[i] != '"') {
    const std::size_t end = exec.find(' ', i);
    return std::string(exec.substr(i, end == std::string_view::npos ? end : end - i));
  }
  for (++i; i < exec.size(); ++i) {
    if (exec[i] == '"') return out;
    // Skips the backslash and takes the next character literally, so an escaped quote does not end
    // the argument.
    if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
    out += exec[i];
  }
  return {};  // no closing quote
}

// The defaults stand for a file without these keys: no program and not hidden. If a key is
// repeated, the last one wins.
struct Entry {
  std::string exec;
  bool hidden = false;
};

// The keys of the [Desktop Entry] group that matter here.
Entry read_entry(std::string_view text) {
  Entry entry;
  bool in_group = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys count only inside this group, so an Exec in a later action group can't replace the
      // main one.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string_view value = std::string_view(line).substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Exec") entry.exec = unescape_value(value);
    if (key == "Hidden") entry.hidden = value == "true";
  }
  return entry;
}

}  // namespace

std::filesystem::path autostart_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // Only an absolute path is used; an unset, empty or relative value falls back to .config under
  // HOME.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "/") / ".config";
  }
  return base / "autostart" / "kova.desktop";
}

std::filesystem::path this_program() {
  std::error_code error;
  // On failure this returns an empty path, which enabled() treats as never matching.
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::string desktop_entry(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Кова\n"
         "Comment=Личный помощник\n"
         "Exec=" +
         exec_argument(program.string()) +
         "\n"
         "Icon=kova\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string exec_program(std::string_view entry) {
  return first_argument(read_entry(entry).exec);
}

// True only when the file is readable, not marked Hidden, and starts exactly this program. An
// entry left by a copy at another path therefore counts as off.
bool enabled(const std::filesystem::path& file, const std::filesystem::path& program) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  const Entry entry = read_entry(text.str());
  return !entry.hidden && !program.empty() && first_argument(entry.exec) == program.string();
}

std::expected<void, os::OsError> toggle(const std::filesystem::path& file,
                                        const std::filesystem::path& program) {
  std::error_code error;
  if (enabled(file, program)) {
    // remove() also returns false when the file is already gone; with no error set, that counts as
    // success.
    if (!std::filesystem::remove(file, error) && error) {
      return std::unexpected(os::OsError{error.value()});
    }
    return {};
  }
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return std::unexpected(os::OsError{error.value()});
  // Also reached when a file exists but is hidden or names another program; its content is then
  // replaced as a whole, not edited.
  return os::replace_file(file, desktop_entry(program), 0644);
}

}  // namespace kova::shell::login_item
