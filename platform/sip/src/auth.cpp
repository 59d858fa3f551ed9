#include "kova/sip/auth.h"

#include <openssl/evp.h>

#include <array>
#include <map>

#include "kova/base/ascii.h"
#include "kova/base/hex.h"
#include "kova/sip/message.h"
#include "sip_text.h"

namespace kova::sip {

namespace {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The parameters of a challenge after its scheme; none when one lacks "="
// or a quoted value is not closed.
std::optional<std::map<std::string, std::string>> read_challenge_params(std::string_view text) {
  std::map<std::string, std::string> params;
  std::size_t pos = 0;
  while (true) {
    while (pos < text.size() && (text[pos] == ',' || text[pos] == ' ')) ++pos;
    if (pos >= text.size()) return params;
    const std::size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string name = base::ascii_lowered(text::trim(text.substr(pos, eq - pos)));
    const std::string_view after = base::unicode::trim_start(text.substr(eq + 1));
    const std::size_t value_start = text.size() - after.size();
    std::string value;
    if (!after.empty() && after.front() == '"') {
      // A quoted-string: a backslash takes the next character as it is.
      std::size_t at = value_start + 1;
      bool closed = false;
      while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && at + 1 < text.size()) ++at;
        value += text[at];
        ++at;
      }
      if (!closed) return std::nullopt;
      pos = at + 1;
    } else {
      const std::size_t comma = text.find(',', value_start);
      const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
      value = std::string(text::trim(text.substr(value_start, end - value_start)));
      pos = end;
    }
    params.insert_or_assign(std::move(name), std::move(value));
  }
}

const std::string* param(const std::map<std::string, std::string>& params, const char* name) {
  auto it = params.find(name);
  return it == params.end() ? nullptr : &it->second;
}

void append_quoted(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += "=\"";
  for (char c : value) {
    if (c == '\r' || c == '\n') continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string md5_hex(std::string_view text) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr);
  return base::hex_encode(digest);
}

std::optional<DigestChallenge> DigestChallenge::parse(std::string_view value) {
  const std::string_view trimmed = base::unicode::trim(value);
  if (trimmed.size() < 7 || !base::iequals_ascii(trimmed.substr(0, 7), "digest ")) {
    return std::nullopt;
  }
  const auto params = read_challenge_params(base::unicode::trim(trimmed.substr(7)));
  if (!params) return std::nullopt;

  DigestChallenge challenge;
  const std::string* algorithm = param(*params, "algorithm");
  challenge.algorithm = algorithm ? ascii_upper(*algorithm) : "MD5";
  if (challenge.algorithm != "MD5" && challenge.algorithm != "MD5-SESS") return std::nullopt;
  if (const std::string* qop = param(*params, "qop")) {
    bool auth = false;
    text::for_each_piece(*qop, ',', [&](std::string_view item) {
      auth = auth || base::iequals_ascii(text::trim(item), "auth");
    });
    if (!auth) return std::nullopt;
    challenge.qop = "auth";
  }
  const std::string* realm = param(*params, "realm");
  const std::string* nonce = param(*params, "nonce");
  if (realm == nullptr || nonce == nullptr) return std::nullopt;
  challenge.realm = *realm;
  challenge.nonce = *nonce;
  if (const std::string* opaque = param(*params, "opaque")) challenge.opaque = *opaque;
  const std::string* stale = param(*params, "stale");
  challenge.stale = stale != nullptr && base::iequals_ascii(*stale, "true");
  return challenge;
}

DigestResponse DigestResponse::compute(const DigestCredentials& credentials,
                                       const DigestChallenge& challenge, std::string_view method,
                                       std::string_view uri, std::uint32_t nc) {
  return compute_with_cnonce(credentials, challenge, method, uri, nc, hex16(random_u64()));
}

DigestResponse DigestResponse::compute_with_cnonce(const DigestCredentials& credentials,
                                                   const DigestChallenge& challenge,
                                                   std::string_view method, std::string_view uri,
                                                   std::uint32_t nc, std::string_view cnonce) {
  DigestResponse out;
  out.username = credentials.username;
  out.realm = challenge.realm;
  out.nonce = challenge.nonce;
  out.uri = std::string(uri);
  out.algorithm = challenge.algorithm;
  out.opaque = challenge.opaque;
  const bool sess = challenge.algorithm == "MD5-SESS";
  if (challenge.qop || sess) out.cnonce = std::string(cnonce);

  std::string ha1 =
      md5_hex(credentials.username + ":" + challenge.realm + ":" + credentials.password);
  if (sess) ha1 = md5_hex(ha1 + ":" + challenge.nonce + ":" + *out.cnonce);
  const std::string ha2 = md5_hex(std::string(method) + ":" + std::string(uri));
  if (challenge.qop) {
    std::string count = hex16(nc).substr(8);
    out.response =
        md5_hex(ha1 + ":" + challenge.nonce + ":" + count + ":" + *out.cnonce + ":auth:" + ha2);
    out.qop = "auth";
    out.nc = std::move(count);
  } else {
    out.response = md5_hex(ha1 + ":" + challenge.nonce + ":" + ha2);
  }
  return out;
}

std::string DigestResponse::to_header() const {
  std::string out = "Digest ";
  append_quoted(out, "username", username);
  out += ", ";
  append_quoted(out, "realm", realm);
  out += ", ";
  append_quoted(out, "nonce", nonce);
  out += ", ";
  append_quoted(out, "uri", uri);
  out += ", response=\"";
  out += response;
  out += "\", algorithm=";
  append_without_line_breaks(out, algorithm);
  if (opaque) {
    out += ", ";
    append_quoted(out, "opaque", *opaque);
  }
  if (qop) {
    out += ", qop=";
    append_without_line_breaks(out, *qop);
  }
  if (nc) {
    out += ", nc=";
    out += *nc;
  }
  if (cnonce) {
    out += ", ";
    append_quoted(out, "cnonce", *cnonce);
  }
  return out;
}

}  // namespace kova::sip
