#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/vpn_native/command.h"
#include "kova/vpn_native/proxy.h"
#include "tool_text.h"

namespace kova::vpn_native::proxy {

namespace {

// The output of a tool that must end cleanly, as valid text.
std::expected<std::string, std::string> clean_output(const std::vector<std::string>& argv) {
  auto output = command::run_command(argv);
  if (!output) return std::unexpected(std::move(output).error());
  if (output->status != 0) return std::unexpected(std::string(kCommandRefused));
  return base::utf8::to_valid(output->stdout_bytes);
}

}  // namespace

std::expected<std::string, std::string> first_network_service() {
  const std::string route = TRY(clean_output({"route", "-n", "get", "default"}));
  std::optional<std::string> interface;
  for (const std::string_view line : tool_text::lines_of(route)) {
    const std::string_view trimmed = base::unicode::trim(line);
    if (!trimmed.starts_with("interface:")) continue;
    const std::string_view name = base::unicode::trim(trimmed.substr(10));
    if (!name.empty()) {
      interface = std::string(name);
      break;
    }
  }
  if (interface) {
    const std::string ports = TRY(clean_output({"networksetup", "-listallhardwareports"}));
    const std::vector<std::string_view> lines = tool_text::lines_of(ports);
    const std::string device = "Device: " + *interface;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view trimmed = base::unicode::trim(lines[i]);
      if (!trimmed.starts_with("Hardware Port: ")) continue;
      const std::string_view port = trimmed.substr(15);
      if (i + 1 < lines.size() && base::unicode::trim(lines[i + 1]) == device) {
        return std::string(port);
      }
      ++i;
    }
  }
  const auto services = command::run_networksetup({"-listallnetworkservices"});
  if (!services) return std::unexpected(services.error());
  const std::string text = base::utf8::to_valid(services->stdout_bytes);
  const std::vector<std::string_view> lines = tool_text::lines_of(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view name = base::unicode::trim_start(lines[i]);
    if (!name.empty() && !name.starts_with('*')) return std::string(name);
  }
  return std::string("Wi-Fi");
}

}  // namespace kova::vpn_native::proxy
