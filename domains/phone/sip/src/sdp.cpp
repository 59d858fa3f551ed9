// The SDP of an intercom call: reading the far end's description and
// writing our own.
#include <vector>

#include "kova/phone_sip/domain.h"

namespace kova::phone_sip {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// An optional "+" and decimal digits with a value up to `max`.
std::optional<std::uint32_t> number_up_to(std::string_view text, std::uint32_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<MediaOffer> parse_media_offer(std::string_view sdp) {
  std::optional<std::string> address;
  bool taken = false;
  bool inside = false;
  std::uint16_t port = 0;
  std::vector<std::uint32_t> payloads;
  std::vector<G711Codec> mapped;
  std::size_t start = 0;
  while (start <= sdp.size()) {
    std::size_t end = sdp.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = sdp.size();
    std::string_view line = sdp.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.size() >= 2 && line[1] == '=') {
      const char type = line[0];
      const std::string_view value = line.substr(2);
      if (type == 'm') {
        const std::vector<std::string_view> w = words(value);
        if (w.empty() || w[0] != "audio" || taken) {
          inside = false;
        } else {
          if (w.size() < 2) return std::nullopt;
          std::optional<std::uint32_t> p = number_up_to(w[1], 65535);
          if (!p) return std::nullopt;
          port = static_cast<std::uint16_t>(*p);
          for (std::size_t i = 3; i < w.size(); ++i) {
            if (auto pt = number_up_to(w[i], 255)) payloads.push_back(*pt);
          }
          taken = true;
          inside = true;
        }
      } else if (type == 'c') {
        if (!taken || inside) {
          const std::vector<std::string_view> w = words(value);
          if (w.size() >= 3) address = std::string(w[2]);
        }
      } else if (type == 'a' && inside && value.starts_with("rtpmap:")) {
        const std::string_view rest = value.substr(7);
        const std::size_t space = rest.find(' ');
        if (space != std::string_view::npos) {
          std::string_view name = rest.substr(space + 1);
          name = name.substr(0, name.find('/'));
          std::string upper(trim(name));
          for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          }
          if (number_up_to(rest.substr(0, space), 255)) {
            if (upper == "PCMU") mapped.push_back(G711Codec::Pcmu);
            if (upper == "PCMA") mapped.push_back(G711Codec::Pcma);
          }
        }
      }
    }
    if (last) break;
  }
  if (!address || !taken) return std::nullopt;
  std::optional<G711Codec> codec;
  const auto has = [](const auto& list, auto value) {
    for (const auto& v : list) {
      if (v == value) return true;
    }
    return false;
  };
  if (has(mapped, G711Codec::Pcmu)) {
    codec = G711Codec::Pcmu;
  } else if (has(mapped, G711Codec::Pcma)) {
    codec = G711Codec::Pcma;
  } else if (has(payloads, 0u)) {
    codec = G711Codec::Pcmu;
  } else if (has(payloads, 8u)) {
    codec = G711Codec::Pcma;
  }
  if (!codec || port == 0 || *address == "0.0.0.0") return std::nullopt;
  return MediaOffer{std::move(*address), port, *codec};
}

std::string build_media_answer(std::string_view address, std::uint16_t port, G711Codec codec,
                               std::uint64_t origin) {
  const std::string pt = std::to_string(payload_type(codec));
  const std::string o = std::to_string(origin);
  const std::string a(address);
  std::string out;
  out += "v=0\r\n";
  out += "o=kova " + o + " " + o + " IN IP4 " + a + "\r\n";
  out += "s=Kova intercom\r\n";
  out += "c=IN IP4 " + a + "\r\n";
  out += "t=0 0\r\n";
  out += "m=audio " + std::to_string(port) + " RTP/AVP " + pt + "\r\n";
  out += "a=rtpmap:" + pt + " " + (codec == G711Codec::Pcmu ? "PCMU" : "PCMA") + "/8000\r\n";
  out += "a=ptime:20\r\n";
  out += "a=sendrecv\r\n";
  return out;
}

}  // namespace kova::phone_sip
