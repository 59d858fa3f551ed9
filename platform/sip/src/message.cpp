#include "kova/sip/message.h"

#include <array>
#include <charconv>

#include "kova/base/ascii.h"
#include "kova/base/random.h"
#include "sip_text.h"

namespace kova::sip {

namespace {

constexpr std::array<std::string_view, 14> kMethodNames = {
    "INVITE",    "ACK",    "BYE",     "CANCEL", "REGISTER", "OPTIONS", "PRACK",
    "SUBSCRIBE", "NOTIFY", "PUBLISH", "INFO",   "REFER",    "MESSAGE", "UPDATE",
};

void write_host(std::string& out, std::string_view host) {
  const bool bracket = host.find(':') != std::string_view::npos;
  if (bracket) out += '[';
  append_without_line_breaks(out, host);
  if (bracket) out += ']';
}

void write_port(std::string& out, std::optional<std::uint16_t> port) {
  if (!port) return;
  out += ':';
  out += std::to_string(*port);
}

void write_params(std::string& out, const Params& params) {
  for (const auto& [name, value] : params.entries()) {
    out += ';';
    append_without_line_breaks(out, name);
    if (value) {
      out += '=';
      append_without_line_breaks(out, *value);
    }
  }
}

}  // namespace

std::uint64_t random_u64() {
  std::array<std::uint8_t, 8> bytes{};
  base::fill_random(bytes);
  std::uint64_t value = 0;
  for (std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

std::string_view method_name(Method method) noexcept {
  return kMethodNames[static_cast<std::size_t>(method)];
}

std::expected<Method, std::string> method_from_str(std::string_view text) {
  for (std::size_t i = 0; i < kMethodNames.size(); ++i) {
    if (base::iequals_ascii(text, kMethodNames[i])) return static_cast<Method>(i);
  }
  return std::unexpected("Unknown SIP method: " + std::string(text));
}

Uri Uri::sip(std::string host) {
  Uri uri;
  uri.scheme = "sip";
  uri.host = std::move(host);
  return uri;
}

Via Via::new_(std::string_view transport, std::string host) {
  Via via;
  via.transport.reserve(transport.size());
  for (char c : transport) {
    via.transport += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  via.host = std::move(host);
  return via;
}

std::optional<std::string_view> Via::branch() const {
  const std::optional<std::string>* value = params.find("branch");
  if (value == nullptr || !*value) return std::nullopt;
  return std::string_view(**value);
}

Address Address::with_tag(Address address, std::string tag) {
  address.params.set("tag", std::move(tag));
  return address;
}

std::optional<std::string_view> Address::tag() const {
  const std::optional<std::string>* value = params.find("tag");
  if (value == nullptr || !*value) return std::nullopt;
  return std::string_view(**value);
}

ContentType ContentType::sdp() {
  return ContentType{"application", "sdp", {}};
}

void Headers::add_other(std::string name, std::string value) {
  if (std::vector<std::string>* values = other.find_mut(name)) {
    values->push_back(std::move(value));
    return;
  }
  other.set(std::move(name), std::vector<std::string>{std::move(value)});
}

Request Request::new_(Method method, Uri uri) {
  Request request;
  request.method = method;
  request.uri = std::move(uri);
  return request;
}

void Request::set_header(std::string_view name, std::string_view value) {
  const std::string lower = base::ascii_lowered(name);
  if (lower == "call-id") {
    headers.call_id = std::string(value);
  } else if (lower == "user-agent") {
    headers.user_agent = std::string(value);
  } else if (lower == "authorization") {
    headers.authorization = std::string(value);
  } else if (lower == "proxy-authorization") {
    headers.proxy_authorization = std::string(value);
  } else if (lower == "expires") {
    headers.expires = text::parse_unsigned<std::uint32_t>(value);
  } else if (lower == "max-forwards") {
    headers.max_forwards = text::parse_unsigned<std::uint32_t>(value);
  } else if (lower == "content-length") {
    headers.content_length = text::parse_unsigned<std::uint64_t>(value);
  } else {
    headers.add_other(lower, std::string(value));
  }
}

Response Response::new_(std::uint16_t status, std::string reason) {
  Response response;
  response.status = status;
  response.reason = std::move(reason);
  return response;
}

Response Response::for_request(const Request& request, std::uint16_t status, std::string reason) {
  Response response = new_(status, std::move(reason));
  response.headers.via = request.headers.via;
  response.headers.from = request.headers.from;
  response.headers.to = request.headers.to;
  response.headers.call_id = request.headers.call_id;
  response.headers.cseq = request.headers.cseq;
  return response;
}

void append_without_line_breaks(std::string& out, std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) {
      out.append(text.substr(start));
      return;
    }
    out.append(text.substr(start, stop - start));
    start = stop + 1;
  }
}

void write_uri(std::string& out, const Uri& uri) {
  append_without_line_breaks(out, uri.scheme);
  out += ':';
  if (uri.user) {
    append_without_line_breaks(out, *uri.user);
    if (uri.password) {
      out += ':';
      append_without_line_breaks(out, *uri.password);
    }
    out += '@';
  }
  write_host(out, uri.host);
  write_port(out, uri.port);
  write_params(out, uri.params);
}

void write_via(std::string& out, const Via& via) {
  append_without_line_breaks(out, via.protocol);
  out += '/';
  append_without_line_breaks(out, via.transport);
  out += ' ';
  write_host(out, via.host);
  write_port(out, via.port);
  write_params(out, via.params);
}

void write_address(std::string& out, const Address& address) {
  if (address.display_name) {
    out += '"';
    for (char c : *address.display_name) {
      if (c == '\r' || c == '\n') continue;
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\" ";
  }
  out += '<';
  write_uri(out, address.uri);
  out += '>';
  write_params(out, address.params);
}

void write_content_type(std::string& out, const ContentType& content_type) {
  append_without_line_breaks(out, content_type.media_type);
  out += '/';
  append_without_line_breaks(out, content_type.subtype);
  for (const auto& [name, value] : content_type.params.entries()) {
    out += ';';
    append_without_line_breaks(out, name);
    out += '=';
    append_without_line_breaks(out, value);
  }
}

void write_cseq(std::string& out, const CSeq& cseq) {
  out += std::to_string(cseq.seq);
  out += ' ';
  out += method_name(cseq.method);
}

namespace {

template <class T, void (*Write)(std::string&, const T&)>
std::string text_form(const T& value) {
  std::string out;
  Write(out, value);
  return out;
}

}  // namespace

std::string to_string(const Uri& uri) {
  return text_form<Uri, write_uri>(uri);
}
std::string to_string(const Via& via) {
  return text_form<Via, write_via>(via);
}
std::string to_string(const Address& address) {
  return text_form<Address, write_address>(address);
}
std::string to_string(const ContentType& content_type) {
  return text_form<ContentType, write_content_type>(content_type);
}
std::string to_string(const CSeq& cseq) {
  return text_form<CSeq, write_cseq>(cseq);
}

std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

std::string generate_tag() {
  return hex16(random_u64());
}

std::string generate_branch() {
  return "z9hG4bK" + hex16(random_u64());
}

std::string generate_call_id(std::string_view host) {
  std::string out = hex16(random_u64());
  out += '@';
  out += host;
  return out;
}

}  // namespace kova::sip
