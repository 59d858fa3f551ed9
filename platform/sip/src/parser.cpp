#include "kova/sip/parser.h"

#include <deque>

#include "kova/base/ascii.h"
#include "kova/base/utf8.h"
#include "sip_text.h"

namespace kova::sip {

namespace {

constexpr std::string_view kParserTarget = "vireo_sip::parser";

ParseError parse_failure(ParseError::Kind kind, std::string text = {}) {
  return ParseError{kind, std::move(text)};
}

std::optional<std::uint16_t> read_port(std::string_view text) {
  const std::optional<std::uint16_t> port = text::parse_unsigned<std::uint16_t>(text);
  if (!port || *port == 0) return std::nullopt;
  return port;
}

struct HostPort {
  std::string_view host;
  std::optional<std::uint16_t> port;
};

// "[v6]", "[v6]:port", "host:port" (exactly one colon) or a bare host (none,
// or two colons and more, without "]"); none when a bracket or a port is bad.
// The host and the port are trimmed: a host written back with white space
// at its end could end its header line and lose it there.
std::optional<HostPort> read_host_port(std::string_view part) {
  part = text::trim(part);
  if (!part.empty() && part.front() == '[') {
    const std::size_t close = part.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    HostPort out{text::trim(part.substr(1, close - 1)), std::nullopt};
    const std::string_view after = part.substr(close + 1);
    if (after.empty()) return out;
    if (after.front() != ':') return std::nullopt;
    out.port = read_port(after.substr(1));
    if (!out.port) return std::nullopt;
    return out;
  }
  const std::size_t colon = part.find(':');
  if (colon == std::string_view::npos) return HostPort{text::trim(part), std::nullopt};
  if (part.find(':', colon + 1) != std::string_view::npos) {
    // An IPv6 address without brackets. It is written back in brackets, so
    // a "]" inside it could not be read again.
    if (part.find(']') != std::string_view::npos) return std::nullopt;
    return HostPort{text::trim(part), std::nullopt};
  }
  HostPort out{text::trim(part.substr(0, colon)), read_port(text::trim(part.substr(colon + 1)))};
  if (!out.port) return std::nullopt;
  return out;
}

// Parameters after a URI, a Via or an address: pieces between ";", empty
// ones skipped, trimmed when `trim` is set, names lowered when `lower`.
void read_params(std::string_view text, Params& params, bool trim, bool lower) {
  text::for_each_piece(text, ';', [&](std::string_view piece) {
    if (trim) piece = text::trim(piece);
    if (piece.empty()) return;
    const std::size_t eq = piece.find('=');
    std::string_view name_text = eq == std::string_view::npos ? piece : piece.substr(0, eq);
    std::string_view value_text =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    // White space may stand around the "=" of a header's parameter.
    if (trim) {
      name_text = text::trim(name_text);
      value_text = text::trim(value_text);
    }
    std::string name(name_text);
    if (lower) name = base::ascii_lowered(name);
    std::optional<std::string> value;
    if (eq != std::string_view::npos) value = std::string(value_text);
    params.set(std::move(name), std::move(value));
  });
}

std::optional<CSeq> read_cseq(std::string_view value) {
  const std::vector<std::string_view> tokens = text::split_white_space(value);
  if (tokens.size() < 2) return std::nullopt;
  const std::optional<std::uint32_t> seq = text::parse_unsigned<std::uint32_t>(tokens[0]);
  if (!seq) return std::nullopt;
  const std::expected<Method, std::string> method = method_from_str(tokens[1]);
  if (!method) return std::nullopt;
  return CSeq{*seq, *method};
}

std::optional<ContentType> read_content_type(std::string_view value) {
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ContentType out;
  out.media_type = std::string(text::trim(value.substr(0, slash)));
  std::string_view second = value.substr(slash + 1);
  second = second.substr(0, second.find('/'));
  const std::size_t semi = second.find(';');
  out.subtype = std::string(text::trim(second.substr(0, semi)));
  if (semi != std::string_view::npos) {
    text::for_each_piece(second.substr(semi + 1), ';', [&](std::string_view piece) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) return;
      out.params.set(std::string(text::trim(piece.substr(0, eq))),
                     std::string(text::trim(piece.substr(eq + 1))));
    });
  }
  return out;
}

enum class Field : std::uint8_t {
  Via,
  From,
  To,
  Contact,
  CallId,
  CSeq,
  Route,
  RecordRoute,
  Allow,
  Supported,
  Expires,
  MaxForwards,
  ContentType,
  ContentLength,
  Authorization,
  ProxyAuthorization,
  WwwAuthenticate,
  ProxyAuthenticate,
  UserAgent,
  Other,
};

Field field_of(std::string_view name) {
  struct Name {
    std::string_view text;
    Field field;
  };
  static constexpr Name kNames[] = {
      {"via", Field::Via},
      {"v", Field::Via},
      {"from", Field::From},
      {"f", Field::From},
      {"to", Field::To},
      {"t", Field::To},
      {"contact", Field::Contact},
      {"m", Field::Contact},
      {"call-id", Field::CallId},
      {"i", Field::CallId},
      {"cseq", Field::CSeq},
      {"route", Field::Route},
      {"record-route", Field::RecordRoute},
      {"allow", Field::Allow},
      {"supported", Field::Supported},
      {"k", Field::Supported},
      {"expires", Field::Expires},
      {"max-forwards", Field::MaxForwards},
      {"content-type", Field::ContentType},
      {"c", Field::ContentType},
      {"content-length", Field::ContentLength},
      {"l", Field::ContentLength},
      {"authorization", Field::Authorization},
      {"proxy-authorization", Field::ProxyAuthorization},
      {"www-authenticate", Field::WwwAuthenticate},
      {"proxy-authenticate", Field::ProxyAuthenticate},
      {"user-agent", Field::UserAgent},
  };
  for (const Name& n : kNames) {
    if (n.text == name) return n.field;
  }
  return Field::Other;
}

// Stores one header; false when it makes the whole message fail.
bool store_header(Headers& h, std::string_view name, std::string_view value, bool& has_length) {
  switch (field_of(name)) {
    case Field::Via:
      // One line may carry several Via values, separated by commas.
      text::for_each_piece(value, ',', [&](std::string_view piece) {
        if (std::optional<Via> via = parse_via(text::trim(piece))) h.via.push_back(std::move(*via));
      });
      return true;
    case Field::From:
      if (auto a = parse_address(value)) h.from = std::move(*a);
      return true;
    case Field::To:
      if (auto a = parse_address(value)) h.to = std::move(*a);
      return true;
    case Field::Contact:
      if (auto a = parse_address(value)) h.contact.push_back(std::move(*a));
      return true;
    case Field::CallId:
      h.call_id = std::string(value);
      return true;
    case Field::CSeq:
      if (std::optional<CSeq> cseq = read_cseq(value)) h.cseq = *cseq;
      return true;
    case Field::Route:
      h.route.emplace_back(value);
      return true;
    case Field::RecordRoute:
      h.record_route.emplace_back(value);
      return true;
    case Field::Allow:
      text::for_each_piece(value, ',', [&](std::string_view piece) {
        if (auto m = method_from_str(text::trim(piece))) h.allow.push_back(*m);
      });
      return true;
    case Field::Supported:
      text::for_each_piece(
          value, ',', [&](std::string_view piece) { h.supported.emplace_back(text::trim(piece)); });
      return true;
    case Field::Expires:
      h.expires = text::parse_unsigned<std::uint32_t>(value);
      return true;
    case Field::MaxForwards:
      h.max_forwards = text::parse_unsigned<std::uint32_t>(value);
      return true;
    case Field::ContentType:
      h.content_type = read_content_type(value);
      return true;
    case Field::ContentLength: {
      const std::optional<std::uint64_t> length = text::parse_unsigned<std::uint64_t>(value);
      if (!length) return false;
      if (has_length && h.content_length != length) return false;
      h.content_length = length;
      has_length = true;
      return true;
    }
    case Field::Authorization:
      h.authorization = std::string(value);
      return true;
    case Field::ProxyAuthorization:
      h.proxy_authorization = std::string(value);
      return true;
    case Field::WwwAuthenticate:
      h.www_authenticate = std::string(value);
      return true;
    case Field::ProxyAuthenticate:
      h.proxy_authenticate = std::string(value);
      return true;
    case Field::UserAgent:
      h.user_agent = std::string(value);
      return true;
    case Field::Other:
      h.add_other(std::string(name), std::string(value));
      return true;
  }
  return true;
}

// The lines of the header text: split at LF, a CR right before the LF
// dropped; a final LF adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::expected<SipMessage, ParseError> read_start_line(std::string_view header_text,
                                                      std::string_view line) {
  if (header_text.starts_with("SIP/")) {
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) {
      return std::unexpected(parse_failure(ParseError::Kind::Malformed, "Invalid status line"));
    }
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) {
      return std::unexpected(parse_failure(ParseError::Kind::Malformed, "Invalid status line"));
    }
    const std::optional<std::uint16_t> status =
        text::parse_unsigned<std::uint16_t>(line.substr(first + 1, second - first - 1));
    if (!status) return std::unexpected(parse_failure(ParseError::Kind::InvalidStatusCode));
    return Response::new_(*status, std::string(line.substr(second + 1)));
  }
  const std::vector<std::string_view> tokens = text::split_white_space(line);
  if (tokens.size() < 3) {
    return std::unexpected(parse_failure(ParseError::Kind::Malformed, "Invalid request line"));
  }
  std::expected<Method, std::string> method = method_from_str(tokens[0]);
  if (!method) {
    return std::unexpected(
        parse_failure(ParseError::Kind::InvalidMethod, std::move(method).error()));
  }
  std::expected<Uri, ParseError> uri = parse_uri(tokens[1]);
  if (!uri) return std::unexpected(std::move(uri).error());
  return Request::new_(*method, std::move(*uri));
}

}  // namespace

std::string ParseError::display() const {
  switch (kind) {
    case Kind::InvalidMethod:
      return "Invalid method: " + text;
    case Kind::InvalidStatusCode:
      return "Invalid status code";
    case Kind::InvalidHeader:
      return "Invalid header";
    case Kind::InvalidUri:
      return "Invalid URI";
    case Kind::Incomplete:
      return "Incomplete message";
    case Kind::Malformed:
      return text;
  }
  return text;
}

std::expected<Uri, ParseError> parse_uri(std::string_view input) {
  // White space and the brackets around it, as often as they alternate.
  std::string_view t = text::trim(input);
  while (!t.empty() && (t.front() == '<' || t.back() == '>')) {
    while (!t.empty() && t.front() == '<') t.remove_prefix(1);
    while (!t.empty() && t.back() == '>') t.remove_suffix(1);
    t = text::trim(t);
  }
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos)
    return std::unexpected(parse_failure(ParseError::Kind::InvalidUri));
  Uri uri;
  uri.scheme = std::string(t.substr(0, colon));
  std::string_view rest = t.substr(colon + 1);
  const std::size_t semi = rest.find(';');
  std::string_view host_part = rest.substr(0, semi);
  const std::size_t at = host_part.find('@');
  if (at != std::string_view::npos) {
    uri.user = std::string(host_part.substr(0, at));
    host_part = host_part.substr(at + 1);
  }
  const std::optional<HostPort> hp = read_host_port(host_part);
  if (!hp) return std::unexpected(parse_failure(ParseError::Kind::InvalidUri));
  uri.host = std::string(hp->host);
  uri.port = hp->port;
  if (semi != std::string_view::npos) {
    // Empty parameters are dropped, so the white space before a run of them
    // at the end goes too, as it goes when the text ends without them: read
    // again, the written URI then reads the same.
    // White space is what the trim above takes (a form feed too).
    std::string_view params = rest.substr(semi + 1);
    while (true) {
      params = base::unicode::trim_end(params);
      if (params.empty() || params.back() != ';') break;
      params.remove_suffix(1);
    }
    read_params(params, uri.params, false, false);
  }
  // The URI is written back as it was read but for empty parameters and a
  // repeated one (the first keeps its place). One whose text would then end
  // in ">" (a host or a last parameter such as "h>;") or in white space (a
  // parameter "a " before a repeated one) would lose it when read again.
  std::string_view last = uri.host;
  if (!uri.params.empty()) {
    const auto& [name, value] = uri.params.entries().back();
    last = value ? std::string_view(*value) : std::string_view(name);
  } else if (uri.port) {
    last = {};
  }
  if (!last.empty() &&
      (last.back() == '>' || base::unicode::trim_end(last).size() != last.size())) {
    return std::unexpected(parse_failure(ParseError::Kind::InvalidUri));
  }
  return uri;
}

std::expected<Address, ParseError> parse_address(std::string_view input) {
  const std::string_view value = text::trim(input);
  Address address;
  std::string_view uri_text;
  std::string_view params;
  bool bare = false;
  if (!value.empty() && value.front() == '"') {
    // A quoted-string: a backslash takes the next character as it is.
    std::string name;
    std::size_t close = 1;
    while (close < value.size() && value[close] != '"') {
      if (value[close] == '\\' && close + 1 < value.size()) ++close;
      name += value[close];
      ++close;
    }
    if (close >= value.size()) {
      return std::unexpected(parse_failure(ParseError::Kind::InvalidUri));
    }
    address.display_name = std::move(name);
    const std::string_view rest = text::trim(value.substr(close + 1));
    const std::size_t open = rest.find('<');
    const std::size_t end =
        open == std::string_view::npos ? std::string_view::npos : rest.find('>', open + 1);
    if (end == std::string_view::npos) {
      return std::unexpected(parse_failure(ParseError::Kind::InvalidUri));
    }
    uri_text = rest.substr(open + 1, end - open - 1);
    params = rest.substr(end + 1);
  } else if (const std::size_t open = value.find('<'); open != std::string_view::npos) {
    const std::size_t end = value.find('>');
    if (end == std::string_view::npos || end < open) {
      return std::unexpected(parse_failure(ParseError::Kind::InvalidUri));
    }
    if (open != 0) address.display_name = std::string(text::trim(value.substr(0, open)));
    uri_text = value.substr(open + 1, end - open - 1);
    params = value.substr(end + 1);
  } else {
    bare = true;
    const std::size_t semi = value.find(';');
    uri_text = value.substr(0, semi);
    if (semi != std::string_view::npos) params = value.substr(semi);
  }
  std::expected<Uri, ParseError> uri = parse_uri(uri_text);
  if (!uri) return std::unexpected(std::move(uri).error());
  // A bare URI is written back between angle brackets; one that holds a
  // ">" of its own could not be read again.
  if (bare && uri_text.find('>') != std::string_view::npos &&
      to_string(*uri).find('>') != std::string::npos) {
    return std::unexpected(parse_failure(ParseError::Kind::InvalidUri));
  }
  address.uri = std::move(*uri);
  read_params(params, address.params, true, true);
  return address;
}

std::optional<Via> parse_via(std::string_view value) {
  // The sent-protocol may have white space around its slashes
  // ("SIP / 2.0 / UDP"); it ends at the first space after its last part.
  std::string compact;
  std::size_t at = 0;
  std::size_t slashes = 0;
  // White space is any the trim of the host takes (a vertical tab too): the
  // host read after it then never starts with a "/" that, written back,
  // would join the sent-protocol.
  while (at < value.size()) {
    const char c = value[at];
    if (text::white_space_at(value, at) != 0) {
      std::size_t next = at;
      while (next < value.size()) {
        const std::size_t width = text::white_space_at(value, next);
        if (width == 0) break;
        next += width;
      }
      const bool joins = next < value.size() && (value[next] == '/' || compact.ends_with('/'));
      if (!joins && (slashes == 2 || !compact.empty())) break;
      at = next;
      continue;
    }
    if (c == '/') ++slashes;
    compact += c;
    ++at;
  }
  if (at >= value.size() || compact.empty()) return std::nullopt;
  Via via;
  std::vector<std::string_view> pieces;
  text::for_each_piece(compact, '/', [&](std::string_view piece) { pieces.push_back(piece); });
  // Name, version and transport, the last two optional: an empty part or a
  // fourth one could not be written back as it was read ("///0" would go
  // out as "//", which reads as no Via at all).
  if (pieces.size() > 3) return std::nullopt;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) return std::nullopt;
  }
  via.protocol = std::string(pieces[0]) + "/" + std::string(pieces.size() > 1 ? pieces[1] : "2.0");
  via.transport = pieces.size() > 2 ? std::string(pieces[2]) : std::string("UDP");
  const std::string_view rest = text::trim(value.substr(at));
  const std::size_t semi = rest.find(';');
  const std::optional<HostPort> hp = read_host_port(rest.substr(0, semi));
  // A Via names the host that sent it; without one it is not a Via.
  if (!hp || hp->host.empty()) return std::nullopt;
  via.host = std::string(hp->host);
  via.port = hp->port;
  if (semi != std::string_view::npos) read_params(rest.substr(semi + 1), via.params, true, false);
  return via;
}

std::expected<Headers, ParseError> parse_headers(std::span<const std::string_view> raw_lines) {
  // A lone CR inside a header line is left out, as the writer leaves it
  // out: what is read (a parameter's name, a header's name) is then what is
  // written back, and a peer's CR cannot reach a line we send.
  std::vector<std::string_view> lines(raw_lines.begin(), raw_lines.end());
  std::deque<std::string> cleaned;
  for (std::string_view& line : lines) {
    if (line.find('\r') == std::string_view::npos) continue;
    std::string& copy = cleaned.emplace_back();
    append_without_line_breaks(copy, line);
    line = copy;
  }
  Headers headers;
  bool has_length = false;
  std::string unfolded;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = text::trim(lines[i]);
    if (line.empty()) continue;
    const auto continues = [&] {
      return i + 1 < lines.size() && !lines[i + 1].empty() &&
             (lines[i + 1].front() == ' ' || lines[i + 1].front() == '\t');
    };
    if (continues()) {
      unfolded.assign(line);
      while (continues()) {
        ++i;
        unfolded += ' ';
        unfolded += text::trim(lines[i]);
      }
      line = unfolded;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = base::ascii_lowered(text::trim(line.substr(0, colon)));
    const std::string_view value = text::trim(line.substr(colon + 1));
    if (!store_header(headers, name, value, has_length)) {
      return std::unexpected(parse_failure(ParseError::Kind::InvalidHeader));
    }
  }
  return headers;
}

std::expected<SipMessage, ParseError> parse_message(std::string_view datagram, LogSink* log) {
  if (datagram.size() > kMaxDatagram) {
    return std::unexpected(parse_failure(
        ParseError::Kind::Malformed, "SIP message too large: " + std::to_string(datagram.size()) +
                                         " bytes (max " + std::to_string(kMaxDatagram) + ")"));
  }
  std::string_view header_part = datagram;
  std::string_view body_part;
  if (const std::size_t crlf = datagram.find("\r\n\r\n"); crlf != std::string_view::npos) {
    header_part = datagram.substr(0, crlf);
    body_part = datagram.substr(crlf + 4);
  } else if (const std::size_t lf = datagram.find("\n\n"); lf != std::string_view::npos) {
    header_part = datagram.substr(0, lf);
    body_part = datagram.substr(lf + 2);
  }
  std::string repaired;
  if (!base::utf8::is_valid(header_part)) {
    (log != nullptr ? *log : default_log())
        .write(LogLevel::Warning, kParserTarget,
               "SIP headers contain invalid UTF-8 — replacing bad bytes, message kept");
    repaired = base::utf8::to_valid(header_part);
    header_part = repaired;
  }
  const std::vector<std::string_view> lines = split_lines(header_part);
  if (lines.empty()) return std::unexpected(parse_failure(ParseError::Kind::Incomplete));

  std::expected<SipMessage, ParseError> message = read_start_line(header_part, lines[0]);
  if (!message) return message;
  std::expected<Headers, ParseError> headers =
      parse_headers(std::span<const std::string_view>(lines).subspan(1));
  if (!headers) return std::unexpected(std::move(headers).error());

  std::string_view body = body_part;
  if (headers->content_length) {
    if (body_part.size() < *headers->content_length) {
      return std::unexpected(parse_failure(ParseError::Kind::Incomplete));
    }
    body = body_part.substr(0, static_cast<std::size_t>(*headers->content_length));
  }
  std::visit(
      [&](auto& m) {
        m.headers = std::move(*headers);
        m.body = std::string(body);
      },
      *message);
  return message;
}

}  // namespace kova::sip
