// Hosts: percent-encode sets, IPv4 in every notation, IPv6 with compression,
// and domains to ASCII through ICU's UTS #46 mapping.
#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kova/base/ascii.h"
#include "kova/base/utf8.h"
#include "kova/url/form.h"
#include "percent.h"

namespace kova::url::detail {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Tests for '0' to '9' alone, whatever the C locale. Callers pass unsigned char, so bytes from
// 0x80 up do not turn negative.
bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// REQUIRES: is_ascii_hex(c). Setting bit 0x20 folds 'A'-'F' onto 'a'-'f', so 'B' and 'b' both give
// 11; for other bytes the result is meaningless.
int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Bytes that reject a host of either form: parse_host tests an opaque host with this set directly
// and a domain through is_forbidden_domain. '%' is not in it, so escapes in an opaque host pass.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// The stricter set for a domain. It is tested after percent-decoding, so a '%' still present is a
// literal character and not the start of an escape.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser: decimal, "0x" hexadecimal or leading-zero octal.
// Values past 2^32 stay marked as too large rather than wrapping.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here empty, and it counts as zero. A lone "0" is too short for either
  // prefix and is read as decimal.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (const char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    int digit = 0;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = hex_value(c);
    } else if (is_ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      // One digit outside the radix rejects the whole part: "08" is octal by its leading zero, and
      // 8 is no octal digit.
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap of 2^40 leaves room for the next multiplication by 16 in 64 bits, and is above the
    // largest limit parse_ipv4 allows (2^32), so a capped number is still refused there. The loop
    // goes on so that a later bad digit is still found.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;  // saturate
  }
  return value;
}

// The pieces between dots, as views into `input`, which must outlive them. There is at least one
// piece, so callers may use back() unchecked: "" gives one empty piece, "a." gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether parse_host treats a domain as IPv4. Only the last label counts, after dropping
// one trailing dot: "1.2.3.4." and "foo.0x4" say yes, "1.example" says no.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (const char c : last) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
    // All digits is enough even when the number parser would refuse the label: "a.09" must go on
    // to parse_ipv4 and fail there, not pass as a domain.
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Each part but the last is one octet, and the last fills all the octets that remain. "127.1"
// gives 127 and 1, so the address is 1 + (127 << 24), that is 127.0.0.1.
std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(ParseError::InvalidHost);
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> n = parse_ipv4_number(part);
    if (!n) return std::unexpected(ParseError::InvalidHost);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(ParseError::InvalidHost);
  }
  const std::size_t n = numbers.size();
  // With n parts the last one covers 5 - n octets: one part may go up to 2^32 - 1, the last of
  // four up to 255. n is 1 to 4 here, so the shift stays between 8 and 32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - n));
  if (numbers.back() >= limit) return std::unexpected(ParseError::InvalidHost);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Parses the text between the brackets. `piece` is the next slot to fill and `compress` the slot
// just after the "::", if one was seen; pieces are stored from the left and those after the "::"
// are moved to the end last.
std::expected<std::array<std::uint16_t, 8>, ParseError> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end gives -1, which no byte equals, so the lookahead needs no bounds checks
  // and a zero byte is not taken for the end.
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  const auto failure = std::unexpected(ParseError::InvalidHost);
  if (at(p) == ':') {
    if (at(p + 1) != ':') return failure;
    p += 2;
    // "::" stands for at least one zero piece, so a slot is skipped for it; the array starts
    // zeroed, so that slot is already right.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return failure;
    // The colon after a piece is consumed together with that piece, so a colon here is the second
    // of a "::". Only one is allowed, since two would leave the lengths of the gaps ambiguous.
    if (at(p) == ':') {
      if (compress) return failure;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return failure;
      // The digits just read as hexadecimal were the first decimal number of an embedded IPv4
      // address; go back and read them again as such.
      p -= length;
      // The IPv4 tail fills two pieces, so the last slot it can start in is 6.
      if (piece > 6) return failure;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return failure;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return failure;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!v4) {
            v4 = number;
          } else if (*v4 == 0) {
            // A digit after a leading zero: "01" is refused here, while a single "0" is fine.
            return failure;
          } else {
            *v4 = *v4 * 10 + number;
          }
          if (*v4 > 255) return failure;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return failure;
      // The IPv4 loop stops only at the end of the input, so nothing can follow the tail.
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must have something after it: "1:" fails, but in "1::" the next character
      // is the second colon.
      if (at(p) == -1) return failure;
    } else if (at(p) != -1) {
      return failure;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after the "::" to the end, last one first, swapping zeros into the gap. For
    // "1::2:3" compress is 2 and piece 4, so slots 3 and 2 swap with 7 and 6, giving
    // 1,0,0,0,0,0,2,3.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return failure;
  }
  return address;
}

// The shared ICU instance, opened on first use and kept for the life of the process. A failed open
// is remembered as null, and domain_to_ascii then reports InvalidHost for the domains that need
// ICU.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    // For plain ASCII the mapping only lower-cases, so ICU can be skipped. A label starting with
    // "xn--" is the exception: its Punycode has to be decoded and validated.
    bool punycode = false;
    for (const std::string_view label : split_dots(domain)) {
      punycode =
          punycode || (label.size() >= 4 && base::ascii_lower(label[0]) == 'x' &&
                       base::ascii_lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-');
    }
    if (!punycode) {
      std::string lower(domain);
      for (char& c : lower) c = base::ascii_lower(c);
      return lower;
    }
  }
  const UIDNA* idna = uts46();
  // The size bound keeps both the input length and the buffer of four times that plus 64 within
  // int32_t, which ICU takes for lengths.
  if (idna == nullptr || domain.size() > 0x7FFFFFF) return std::unexpected(ParseError::InvalidHost);
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second attempt has a large enough
      // buffer.
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    // CheckHyphens and VerifyDnsLength are off in the URL Standard's call.
    constexpr std::uint32_t kIgnored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Empty output is refused too, as when the mapping drops every character of the domain.
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length <= 0) {
      return std::unexpected(ParseError::InvalidHost);
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::unexpected(ParseError::InvalidHost);
}

}  // namespace

bool in_set(unsigned char c, EncodeSet set) noexcept {
  return (kEncodeSetsOf[c] & set_bit(set)) != 0;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  } else {
    out += static_cast<char>(c);
  }
}

namespace {

// By byte, what an encoding makes of it: up to three bytes, the first in
// the lowest bits, and their count in the top byte.
using EncodedBytes = std::array<std::uint32_t, 256>;

// Builds a table at compile time. For a space that is percent-encoded the entry is 0x03303225:
// '%', '2', '0' from the lowest byte up, then the count 3. With space_as_plus it is '+' and the
// count 1.
constexpr EncodedBytes encoded_bytes(EncodeSet set, bool space_as_plus) {
  EncodedBytes table{};
  for (unsigned c = 0; c < table.size(); ++c) {
    if (space_as_plus && c == ' ') {
      table[c] = '+' | 1U << 24;
    } else if (in_set_by_list(static_cast<unsigned char>(c), set)) {
      table[c] = '%' | static_cast<std::uint32_t>(kHex[c >> 4]) << 8 |
                 static_cast<std::uint32_t>(kHex[c & 0x0F]) << 16 | 3U << 24;
    } else {
      table[c] = c | 1U << 24;
    }
  }
  return table;
}

// Relies on Form being the last enumerator and on the values running from 0 without gaps, because
// the tables below are indexed by the enumerator's value.
constexpr std::size_t kSets = static_cast<std::size_t>(EncodeSet::Form) + 1;

constexpr std::array<EncodedBytes, kSets> kEncoded = [] {
  std::array<EncodedBytes, kSets> tables{};
  for (std::size_t set = 0; set < kSets; ++set) {
    tables[set] = encoded_bytes(static_cast<EncodeSet>(set), false);
  }
  return tables;
}();

constexpr EncodedBytes kFormEncoded = encoded_bytes(EncodeSet::Form, true);

constexpr std::array<base::byte_words::AsciiSet, kSets> kEncodeAsciiSets = [] {
  std::array<base::byte_words::AsciiSet, kSets> sets{};
  for (std::size_t set = 0; set < kSets; ++set) {
    sets[set] = encode_ascii_set(static_cast<EncodeSet>(set));
  }
  return sets;
}();

// The length of the start of `bytes` that no byte of `set` is in.
std::size_t kept_prefix(std::string_view bytes, EncodeSet set) noexcept {
  return base::byte_words::find_in_set(bytes, 0, kEncodeAsciiSets[static_cast<std::size_t>(set)],
                                       1);
}

// Appends the form `table` gives each byte of `bytes`, with no comparison
// per byte (under coverage instrumentation each one costs a call): room
// for three bytes each, then the count each byte took.
void append_by_table(std::string& out, std::string_view bytes, const EncodedBytes& table) {
  // Three bytes are written for each input byte whatever its count. Those beyond the count are
  // overwritten by the next byte's form or cut off by the returned size, and the room of three per
  // byte keeps even the last write inside the buffer.
  const std::size_t had = out.size();
  out.resize_and_overwrite(had + 3 * bytes.size(), [&](char* const data, std::size_t) {
    char* p = data + had;
    for (const char byte : bytes) {
      const std::uint32_t encoded = table[static_cast<unsigned char>(byte)];
      p[0] = static_cast<char>(encoded);
      p[1] = static_cast<char>(encoded >> 8);
      p[2] = static_cast<char>(encoded >> 16);
      p += encoded >> 24;
    }
    return static_cast<std::size_t>(p - data);
  });
}

}  // namespace

// Copies the start that needs no encoding in one go and uses the table only from the first byte in
// `set`. `bytes` must not view into `out`, as the first append may reallocate it.
void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  const std::size_t kept = kept_prefix(bytes, set);
  out.append(bytes.substr(0, kept));
  if (kept < bytes.size()) {
    append_by_table(out, bytes.substr(kept), kEncoded[static_cast<std::size_t>(set)]);
  }
}

// The space has to be in the Form set, or the kept prefix would run past it and copy it unchanged
// instead of as '+'.
void append_form_encoded(std::string& out, std::string_view bytes) {
  const std::size_t kept = kept_prefix(bytes, EncodeSet::Form);
  out.append(bytes.substr(0, kept));
  if (kept < bytes.size()) append_by_table(out, bytes.substr(kept), kFormEncoded);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// Brackets mean IPv6 for opaque and domain hosts alike, so they are tested first. An opaque host
// is only checked and encoded; any other is percent-decoded, mapped to ASCII, checked, and then
// read as IPv4 or kept as a domain.
std::expected<Host, ParseError> parse_host(std::string_view input, bool opaque) {
  Host host;
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(ParseError::InvalidHost);
    {
      auto parsed = parse_ipv6(input.substr(1, input.size() - 2));
      if (!parsed) return std::unexpected(parsed.error());
      host.ipv6 = *parsed;
    }
    host.kind = HostKind::Ipv6;
    // The text is written from the parsed pieces, so different spellings of one address give the
    // same host.
    host.text = "[" + serialize_ipv6(host.ipv6) + "]";
    return host;
  }
  if (opaque) {
    for (const char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) {
        return std::unexpected(ParseError::InvalidHost);
      }
    }
    host.kind = input.empty() ? HostKind::Empty : HostKind::Opaque;
    append_encoded(host.text, input, EncodeSet::C0Control);
    return host;
  }
  if (input.empty()) return std::unexpected(ParseError::InvalidHost);
  std::string domain = percent_decode(input);
  if (!base::utf8::is_valid(domain)) domain = base::utf8::to_valid(domain);
  std::expected<std::string, ParseError> ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  if (ascii->empty()) return std::unexpected(ParseError::InvalidHost);
  // The check has to follow decoding and mapping, since either can produce a forbidden character:
  // "a%2Fb" has become "a/b" by now.
  for (const char c : *ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError::InvalidHost);
    }
  }
  if (ends_in_a_number(*ascii)) {
    const std::expected<std::uint32_t, ParseError> v4 = parse_ipv4(*ascii);
    // There is no falling back to a domain: "foo.0x4" ends in a number, so the failure on "foo"
    // makes the host invalid.
    if (!v4) return std::unexpected(v4.error());
    host.kind = HostKind::Ipv4;
    host.ipv4 = *v4;
    host.text = serialize_ipv4(*v4);
    return host;
  }
  host.kind = HostKind::Domain;
  host.text = std::move(*ascii);
  return host;
}

}  // namespace kova::url::detail

namespace kova::url {

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of two equally long runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  bool ignore_zero = false;
  static constexpr char kLowerHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && pieces[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // at the very start both are needed. 2001:db8:0:0:0:0:0:1 thus becomes "2001:db8:" + ":" +
      // "1".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string hex;
    unsigned value = pieces[i];
    // The body runs at least once, so a zero piece outside the compressed run is written as "0".
    do {
      hex.insert(hex.begin(), kLowerHex[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace kova::url
