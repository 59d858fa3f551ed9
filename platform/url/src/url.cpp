// The basic URL parser (a state machine over the input's bytes) and the
// serialiser. Working on UTF-8 bytes rather than code points is exact here:
// every byte of a non-ASCII character is in every percent-encode set, and the
// host parser sees the whole host text at once.
#include "kova/url/url.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "kova/base/ascii.h"
#include "kova/base/byte_words.h"
#include "kova/base/utf8.h"
#include "percent.h"

namespace kova::url {
namespace {

using detail::EncodeSet;

// Lies outside the 0 to 255 range of the bytes passed to step(), so the end of the input can't be
// mistaken for a byte, not even for 0xFF.
constexpr int kEof = -1;

struct SpecialScheme {
  std::string_view name;
  // Empty for file, which has no default port; comparing it with a parsed number then gives false.
  std::optional<std::uint16_t> port;
};
constexpr SpecialScheme kSpecial[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}};

// Compares exactly, so the scheme must already be in lower case, as the Scheme state makes it. The
// result points into kSpecial and stays valid for the whole run; null means the scheme is not
// special.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& s : kSpecial) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// Takes an int so that kEof can be passed and simply fails the test, as in is_digit.
bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char lower(int c) {
  return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
}

// The Path encode set leaves '%' alone, so an escaped dot reaches this test as it was typed, in
// either case of the hex letter. Other escapes are not decoded here.
bool is_single_dot(std::string_view s) {
  return s == "." || base::iequals_ascii(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || base::iequals_ascii(s, ".%2e") || base::iequals_ascii(s, "%2e.") ||
         base::iequals_ascii(s, "%2e%2e");
}

bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) {
  return is_drive_letter(s) && s[1] == ':';
}
// A drive letter counts if the text ends right after it or a delimiter follows: "C:/x" and "C|"
// match, "C:x" does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Whether `text` has the byte `c`.
bool contains(std::string_view text, char c) noexcept {
  return text.find(c) != std::string_view::npos;
}

// How far the write position moves after each byte: 1 keeps the byte, 0 lets the next one
// overwrite it.
constexpr std::array<std::uint8_t, 256> kNotTabOrNewline = [] {
  std::array<std::uint8_t, 256> kept{};
  kept.fill(1);
  kept['\t'] = kept['\n'] = kept['\r'] = 0;
  return kept;
}();

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere
// go; ill-formed UTF-8 becomes U+FFFD. The text to parse: `input` itself
// when nothing changes inside it, else `storage` holding the changed text.
std::string_view preprocess(std::string_view input, std::string& storage) {
  // Trimming comes first, so the kept text starts and ends with a byte above 0x20, and removing
  // tabs and newlines inside it can't expose a new space at either end.
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string_view kept = input.substr(begin, end - begin);
  if (contains(kept, '\t') || contains(kept, '\n') || contains(kept, '\r')) {
    // Each byte is written and the write position moves past the kept ones only.
    std::string stripped;
    // For "a\tb" the writes go to positions 0, 1 and 1, and the length returned is 2. The write
    // position can't pass the read position, so kept.size() bytes are enough.
    stripped.resize_and_overwrite(kept.size(), [&](char* const data, std::size_t) {
      char* p = data;
      for (const char c : kept) {
        *p = c;
        p += kNotTabOrNewline[static_cast<unsigned char>(c)];
      }
      return static_cast<std::size_t>(p - data);
    });
    storage = std::move(stripped);
    kept = storage;
  }
  // Checked after the stripping, because removing a tab or newline can join bytes that it had
  // separated.
  if (!base::utf8::is_valid(kept)) {
    storage = base::utf8::to_valid(kept);
    kept = storage;
  }
  // The result may view `storage`, so the caller must keep both `storage` and the bytes of `input`
  // alive and unchanged while using it.
  return kept;
}

enum class State : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// The bytes that end a run of each kind take_run takes: the one the
// state's step acts on rather than keeps.
enum RunEnd : std::uint8_t {
  kEndsAuthority = 1 << 0,    // '@' or the authority's end
  kEndsHost = 1 << 1,         // ':', a bracket or the host's end
  kEndsPathSegment = 1 << 2,  // '/', '?' or '#'
  kEndsQuery = 1 << 3,        // '#'
  kBackslash = 1 << 4,        // ends all but the query and fragment of a special URL
  kEndsOpaquePath = 1 << 5,   // '?', '#' or a space (kept or encoded by what follows it)
};

// By byte, the RunEnd bits it carries. A byte can end several kinds of run: '#' has the authority,
// host, path segment, query and opaque path bits.
constexpr std::array<std::uint8_t, 256> kRunEnds = [] {
  std::array<std::uint8_t, 256> ends{};
  ends['@'] |= kEndsAuthority;
  for (const char c : {'/', '?', '#'}) {
    ends[static_cast<unsigned char>(c)] |= kEndsAuthority | kEndsHost | kEndsPathSegment;
  }
  for (const char c : {':', '[', ']'}) ends[static_cast<unsigned char>(c)] |= kEndsHost;
  ends['#'] |= kEndsQuery;
  ends['\\'] |= kBackslash;
  for (const char c : {'?', '#', ' '}) ends[static_cast<unsigned char>(c)] |= kEndsOpaquePath;
  return ends;
}();

// By the kRunEnds bits a run stops at, the bytes that have one of them.
constexpr std::array<base::byte_words::AsciiSet, 64> kRunEndBytes =
    base::byte_words::sets_by_kind<64>(kRunEnds);

// The length of the start of `text` that no byte with one of the `ends`
// bits is in.
std::size_t run_length(std::string_view text, std::uint8_t ends) noexcept {
  // The mask is the index into the table, which has 64 entries for the 2^6 combinations of six
  // bits. A mask of 0 has no ending bytes, so the run is all of `text`.
  return base::byte_words::find_in_set(text, 0, kRunEndBytes[ends], 0);
}

}  // namespace

std::string_view message(ParseError error) noexcept {
  switch (error) {
    case ParseError::MissingScheme:
      return "url.missing_scheme";
    case ParseError::InvalidHost:
      return "url.invalid_host";
    case ParseError::InvalidPort:
      return "url.invalid_port";
    case ParseError::InvalidAuthority:
      return "url.invalid_authority";
  }
  // Reached for a value that is none of the enumerators; the switch has no default.
  return "url.invalid";
}

// Each turn of run() takes a run of plain bytes, then gives the byte at p_ to step(), which may
// change the state. The loop then advances p_, so a state that wants the next state to see the
// same byte does --p_ first, and one that has looked ahead and used a second byte does ++p_. run()
// moves the result out, so a parser serves for one call.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  std::expected<Url, ParseError> run() {
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input_.size());
    // The bound is inclusive: the turn with p_ == size delivers kEof, on which the states finish
    // what they have buffered. A --p_ at that point delivers kEof again to the next state.
    for (p_ = 0; p_ <= size; ++p_) {
      take_run();
      // Read after take_run(), which may have moved p_, possibly to the end.
      const int c =
          p_ < size ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p_)]) : kEof;
      if (const std::optional<ParseError> error = step(c)) return std::unexpected(*error);
    }
    return std::move(url_);
  }

 private:
  bool special() const { return special_; }
  // Sets the scheme and special_ together. Going around it would leave special_ stale, and with it
  // the handling of backslashes, the query's encode set and the host rules.
  void set_scheme(std::string_view scheme) {
    url_.scheme_.assign(scheme);
    special_ = find_special(url_.scheme_) != nullptr;
  }
  // The input after the current byte. At the end p_ + 1 is past size(), where substr would throw,
  // hence the test.
  std::string_view remaining() const {
    const std::size_t next = static_cast<std::size_t>(p_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view();
  }
  // The input from the current byte on, empty at the end.
  std::string_view rest() const {
    const std::size_t here = static_cast<std::size_t>(p_);
    return here <= input_.size() ? input_.substr(here) : std::string_view();
  }
  bool slash(int c) const { return c == '/' || (c == '\\' && special()); }

  void shorten_path() {
    std::vector<std::string>& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  // Leaves path, query and fragment to the caller, since what is inherited of them depends on the
  // reference.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.host_kind_ = base_->host_kind_;
    url_.ipv4_ = base_->ipv4_;
    url_.ipv6_ = base_->ipv6_;
    url_.port_ = base_->port_;
  }

  // Stores text, kind and addresses together, and does so after the check for failure, so an error
  // leaves the URL's host as it was.
  std::optional<ParseError> set_host(std::string_view text) {
    std::expected<detail::Host, ParseError> host = detail::parse_host(text, !special());
    if (!host) return host.error();
    url_.host_ = std::move(host->text);
    url_.host_kind_ = host->kind;
    url_.ipv4_ = host->ipv4;
    url_.ipv6_ = host->ipv6;
    return std::nullopt;
  }

  void set_empty_host() {
    url_.host_.emplace();
    url_.host_kind_ = HostKind::Empty;
  }

  // In the authority, a host, a path segment, an opaque path, the query or
  // the fragment, takes the bytes up to the next one that ends it (or to
  // the end) as their steps would, but in one go.
  void take_run() {
    std::string* out = &buffer_;
    std::uint8_t run_ends = 0;  // kRunEnds bits
    // The set the bytes are encoded by; the authority and a host keep
    // every byte that does not end them as it is.
    std::optional<EncodeSet> set;
    switch (state_) {
      case State::Authority:
        run_ends = kEndsAuthority;
        break;
      case State::Host:
        run_ends = kEndsHost;
        break;
      case State::Path:
        run_ends = kEndsPathSegment;
        set = EncodeSet::Path;
        break;
      case State::OpaquePath:
        // path_[0] exists here because the Scheme state adds one empty segment before it enters
        // OpaquePath.
        out = &url_.path_[0];
        run_ends = kEndsOpaquePath;
        set = EncodeSet::C0Control;
        break;
      case State::Query:
        // The optional must hold a value by now; the states that switch to Query or Fragment
        // emplace it first.
        out = &*url_.query_;
        run_ends = kEndsQuery;
        set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
        break;
      case State::Fragment:
        // run_ends stays 0, so the fragment takes all the rest of the input.
        out = &*url_.fragment_;
        set = EncodeSet::Fragment;
        break;
      default:
        return;
    }
    // In a special URL a backslash separates like '/', but it is ordinary data in a query or
    // fragment.
    if (special() && state_ != State::Query && state_ != State::Fragment &&
        state_ != State::OpaquePath) {
      run_ends |= kBackslash;
    }
    // p_ is between 0 and size() at the start of each turn, so substr can't throw; at the end the
    // run is empty.
    const std::string_view rest = input_.substr(static_cast<std::size_t>(p_));
    const std::string_view run = rest.substr(0, run_length(rest, run_ends));
    if (set) {
      detail::append_encoded(*out, run, *set);
    } else {
      out->append(run);
    }
    // Leaves p_ on the ending byte, or at the end of the input, for step() to act on.
    p_ += static_cast<std::ptrdiff_t>(run.size());
  }

  // Acts on one byte or kEof. An error ends the parse; nullopt lets run() go on.
  std::optional<ParseError> step(int c) {
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer_ += lower(c);
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --p_;
        }
        return std::nullopt;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += lower(c);
        } else if (c == ':') {
          // Must precede the tests below, which read url_.scheme_ and special().
          set_scheme(buffer_);
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            // Reached for input such as "http:x" against an http base, which may still turn out to
            // be relative.
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++p_;
          } else {
            url_.opaque_path_ = true;
            url_.path_.clear();
            url_.path_.emplace_back();
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // There was no scheme after all, as in "a/b", so reading starts over; the loop's
          // increment makes this 0. That is why p_ is signed.
          p_ = -1;
        }
        return std::nullopt;

      case State::NoScheme:
        // A base with an opaque path has no segments to resolve against, so a fragment is the one
        // reference it accepts.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
          return ParseError::MissingScheme;
        }
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          // The '#' is used up here, so there is no --p_ and Fragment starts at the byte after it.
          url_.fragment_.emplace();
          state_ = State::Fragment;
        } else {
          state_ = base_->scheme_ != "file" ? State::Relative : State::File;
          --p_;
        }
        return std::nullopt;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        return std::nullopt;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        return std::nullopt;

      case State::Relative:
        // base_ is not null here: both ways into this state, from NoScheme and
        // SpecialRelativeOrAuthority, have checked it.
        set_scheme(base_->scheme_);
        if (slash(c)) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          // Path and query are copied first and then cut back as the byte demands. '?' replaces
          // the query, '#' keeps both, and an empty reference gives the base without its fragment.
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::Fragment;
          } else if (c != kEof) {
            // A new path drops the base's query and last segment: "c" against "/a/b?q" gives
            // "/a/c".
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            --p_;
          }
        }
        return std::nullopt;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          // A single slash keeps the base's authority, but not its path, which starts again from
          // the root.
          copy_authority_from_base();
          state_ = State::Path;
          --p_;
        }
        return std::nullopt;

      case State::SpecialAuthoritySlashes:
        // The slashes are optional for a special scheme: "http:example.com" with no base still
        // gets the host example.com.
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return std::nullopt;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --p_;
        }
        return std::nullopt;

      case State::Authority:
        if (c == '@') {
          // An earlier '@' turned out to be part of the user info, so it is put back in encoded
          // form. For "u@v@h" the buffer becomes "%40v" and the username "u%40v"; the Userinfo set
          // does not encode '%', so the escape is not encoded twice.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          // The first ':' of all the user info ends the username.
          std::size_t password_from = 0;  // where the password's bytes start in the buffer
          // Once a ':' has been found, later pieces go whole to the password: "u:p@q@h" gives "u"
          // and "p%40q". In "a@b:c@h" the colon comes in the second piece, giving "a%40b" and "c".
          if (!password_token_seen_) {
            const std::size_t colon = buffer_.find(':');
            password_token_seen_ = colon != std::string::npos;
            const std::size_t username_end = password_token_seen_ ? colon : buffer_.size();
            detail::append_encoded(url_.username_, {buffer_.data(), username_end},
                                   EncodeSet::Userinfo);
            password_from = password_token_seen_ ? colon + 1 : buffer_.size();
          }
          detail::append_encoded(url_.password_,
                                 {buffer_.data() + password_from, buffer_.size() - password_from},
                                 EncodeSet::Userinfo);
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return ParseError::InvalidAuthority;
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return std::nullopt;

      case State::Host:
        // Inside brackets a ':' belongs to an IPv6 address: in "[::1]:80" just the last one starts
        // the port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return ParseError::InvalidHost;
          if (auto error = set_host(buffer_)) return error;
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p_;
          // A special URL other than file, which has its own host state, can't have an empty host;
          // other schemes may.
          if (special() && buffer_.empty()) return ParseError::InvalidHost;
          if (auto error = set_host(buffer_)) return error;
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        return std::nullopt;

      case State::Port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (const char d : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked at each digit, so the number is at most 65535 before the next
              // multiplication and can't overflow 32 bits, however many digits there are. Leading
              // zeros do no harm: "0080" is 80.
              if (port > 65535) return ParseError::InvalidPort;
            }
            const SpecialScheme* s = find_special(url_.scheme_);
            if (s != nullptr && s->port == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          --p_;
        } else {
          return ParseError::InvalidPort;
        }
        return std::nullopt;

      case State::File:
        set_scheme("file");
        // The host starts out empty; a file base's host replaces it below, and FileHost may set
        // another.
        set_empty_host();
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.host_kind_ = base_->host_kind_;
          url_.ipv4_ = base_->ipv4_;
          url_.ipv6_ = base_->ipv6_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_drive_letter(rest())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::Path;
            --p_;
          }
        } else {
          state_ = State::Path;
          --p_;
        }
        return std::nullopt;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.host_kind_ = base_->host_kind_;
            url_.ipv4_ = base_->ipv4_;
            url_.ipv6_ = base_->ipv6_;
            if (!starts_with_drive_letter(rest()) && !base_->path_.empty() &&
                is_normalized_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state_ = State::Path;
          --p_;
        }
        return std::nullopt;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_drive_letter(buffer_)) {
            state_ = State::Path;  // the buffer becomes the first path segment
          } else if (buffer_.empty()) {
            set_empty_host();
            state_ = State::PathStart;
          } else {
            if (auto error = set_host(buffer_)) return error;
            // For a file URL localhost means the same as no host name. The test uses the parsed
            // host, not the typed text.
            if (url_.host_ == "localhost") set_empty_host();
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return std::nullopt;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query_.emplace();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --p_;
        }
        return std::nullopt;

      case State::Path:
        if (c == kEof || slash(c) || c == '?' || c == '#') {
          if (is_double_dot(buffer_)) {
            shorten_path();
            // With no slash after it, a final ".." still names a directory, so an empty segment
            // keeps the trailing slash: "/a/b/.." gives "/a/". The branch for a final "." does the
            // same; a "." before a slash adds nothing.
            if (!slash(c)) url_.path_.emplace_back();
          } else if (is_single_dot(buffer_) && !slash(c)) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            // Limited to the first segment of a file path: "C|" is stored as "C:", the form that
            // shorten_path() protects.
            if (url_.scheme_ == "file" && url_.path_.empty() && is_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            // Empty segments are kept, so "/a//b" has three.
            url_.path_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::Fragment;
          }
        } else {
          detail::append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        return std::nullopt;

      case State::OpaquePath:
        if (c == '?') {
          url_.query_.emplace();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::Fragment;
        } else if (c == ' ') {
          const std::string_view next = remaining();
          // A space right before '?' or '#' is encoded, so it can't end up as a trailing space,
          // which preprocess() would trim, if the query and fragment are later removed. Of two
          // spaces before '?', the first stays and the second becomes "%20".
          url_.path_[0] += (next.starts_with('?') || next.starts_with('#')) ? "%20" : " ";
        } else if (c != kEof) {
          detail::append_encoded(url_.path_[0], static_cast<unsigned char>(c),
                                 EncodeSet::C0Control);
        }
        return std::nullopt;

      case State::Query:
        if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::Fragment;
        } else if (c != kEof) {
          detail::append_encoded(*url_.query_, static_cast<unsigned char>(c),
                                 special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        return std::nullopt;

      case State::Fragment:
        if (c != kEof) {
          detail::append_encoded(*url_.fragment_, static_cast<unsigned char>(c),
                                 EncodeSet::Fragment);
        }
        return std::nullopt;
    }
    return std::nullopt;
  }

  // A view, so the text must outlive the parser.
  std::string_view input_;
  // Null when there is no base; otherwise it is read during run() and must live until then.
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // Holds, by state, the scheme in lower case, raw authority or host bytes, port digits, or an
  // encoded path segment. A state that is done with it must clear it, or the text leaks into the
  // next part.
  std::string buffer_;
  std::ptrdiff_t p_ = 0;
  bool special_ = false;  // the scheme so far is special
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

std::expected<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  // Declared here so that the text the parser views lives until run() returns.
  std::string storage;
  return Parser(preprocess(input, storage), base).run();
}

bool Url::is_special() const noexcept {
  return find_special(scheme_) != nullptr;
}

// Empty both for a scheme that is not special and for file.
std::optional<std::uint16_t> Url::default_port() const noexcept {
  const SpecialScheme* s = find_special(scheme_);
  return s != nullptr ? s->port : std::nullopt;
}

std::optional<std::uint16_t> Url::port_or_default() const noexcept {
  return port_ ? port_ : default_port();
}

namespace {

// An opaque path is the one string in segments[0], written without a slash. Otherwise each segment
// gets a slash before it, so a last empty segment shows as a trailing slash.
void append_path(std::string& out, bool opaque, const std::vector<std::string>& segments) {
  if (opaque) {
    if (!segments.empty()) out += segments[0];
    return;
  }
  for (const std::string& segment : segments) {
    out += '/';
    out += segment;
  }
}

}  // namespace

std::string Url::path() const {
  std::string out;
  append_path(out, opaque_path_, path_);
  return out;
}

// Stores the segments as given, with no encoding and no handling of dots, so the caller must pass
// them in the form href() is to write.
void Url::set_path_segments(std::vector<std::string> segments) {
  path_ = std::move(segments);
}

std::string Url::href(bool without_fragment) const {
  // An upper estimate that saves regrowing the string: 16 covers the delimiters and a port of up
  // to five digits, and the fragment is counted even when it is left out.
  std::size_t size = scheme_.size() + username_.size() + password_.size() + 16;
  if (host_) size += host_->size();
  for (const std::string& segment : path_) size += segment.size() + 1;
  if (query_) size += query_->size();
  if (fragment_) size += fragment_->size();
  std::string out;
  out.reserve(size);
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    // A password without a username is written as ":p@", so either one calls for the '@'.
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";
  }
  append_path(out, opaque_path_, path_);
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_ && !without_fragment) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

}  // namespace kova::url
