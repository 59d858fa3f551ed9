// SIP (RFC 3261) messages as plain values: the method, URI, Via, name-addr,
// content type, CSeq, the header block and the two messages, with their
// text forms and the makers of tags, Via branches and Call-IDs.
//
//   Request invite = Request::new_(Method::Invite, Uri::sip("192.0.2.7"));
//   invite.headers.via.push_back(Via::new_("udp", "192.0.2.1"));
//   invite.headers.via.back().params.set("branch", generate_branch());
//   std::string datagram = invite.to_bytes();
//
// Every value owns its texts; a copy is a deep copy. The text forms drop CR
// and LF from every text they write, so no value can split a header line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kova::sip {

// The fourteen methods the stack knows, in this order; there is no
// extension method.
enum class Method : std::uint8_t {
  Invite,
  Ack,
  Bye,
  Cancel,
  Register,
  Options,
  Prack,
  Subscribe,
  Notify,
  Publish,
  Info,
  Refer,
  Message,
  Update,
};

// The upper-case name ("INVITE").
[[nodiscard]] std::string_view method_name(Method method) noexcept;

// The method whose name equals `text` without regard to ASCII case; the
// failure is "Unknown SIP method: " followed by `text`.
[[nodiscard]] std::expected<Method, std::string> method_from_str(std::string_view text);

// A map that keeps its names in the order they were first set; setting a
// name again replaces its value in place. Large maps (a hostile datagram
// may carry thousands of parameters) are looked up through a hash index.
template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  // Sets `name` to `value`, replacing an earlier value of the name.
  void set(std::string name, V value) {
    if (V* old = find_mut(name)) {
      *old = std::move(value);
      return;
    }
    entries_.emplace_back(std::move(name), std::move(value));
    if (entries_.size() > kIndexFrom) {
      if (index_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
      } else {
        index_.emplace(entries_.back().first, entries_.size() - 1);
      }
    }
  }

  // The value of `name`, or null.
  [[nodiscard]] const V* find(std::string_view name) const {
    return const_cast<OrderedMap*>(this)->find_mut(name);
  }
  [[nodiscard]] V* find_mut(std::string_view name) {
    if (!index_.empty()) {
      auto it = index_.find(std::string(name));
      return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    for (Entry& entry : entries_) {
      if (entry.first == name) return &entry.second;
    }
    return nullptr;
  }
  [[nodiscard]] bool contains(std::string_view name) const { return find(name) != nullptr; }

  [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  static constexpr std::size_t kIndexFrom = 16;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Parameters of a URI, a Via or an address: a name without "=" has no value.
using Params = OrderedMap<std::optional<std::string>>;

// A SIP URI. An IPv6 host is held without its brackets.
struct Uri {
  std::string scheme;
  std::optional<std::string> user;      // for a parsed URI, the whole user-info before "@"
  std::optional<std::string> password;  // only set by code that builds a URI
  std::string host;
  std::optional<std::uint16_t> port;
  Params params;

  // scheme "sip" and `host`, nothing else.
  [[nodiscard]] static Uri sip(std::string host);

  friend bool operator==(const Uri&, const Uri&) = default;
};

// One Via header value.
struct Via {
  std::string protocol = "SIP/2.0";  // name and version of the sent-protocol
  std::string transport;             // "UDP"
  std::string host;
  std::optional<std::uint16_t> port;
  Params params;

  // Protocol "SIP/2.0", `transport` in ASCII upper case, `host`.
  [[nodiscard]] static Via new_(std::string_view transport, std::string host);
  // The value of the parameter named exactly "branch", when it has one.
  [[nodiscard]] std::optional<std::string_view> branch() const;

  friend bool operator==(const Via&, const Via&) = default;
};

// A name-addr or addr-spec (From, To, Contact); `params` are the header
// parameters after the URI ("tag"), not the URI's own.
struct Address {
  Uri uri;
  std::optional<std::string> display_name;
  Params params;

  // A copy of `address` with parameter "tag" set to `tag`.
  [[nodiscard]] static Address with_tag(Address address, std::string tag);
  // The value of the parameter named exactly "tag", when it has one.
  [[nodiscard]] std::optional<std::string_view> tag() const;

  friend bool operator==(const Address&, const Address&) = default;
};

struct ContentType {
  std::string media_type;
  std::string subtype;
  OrderedMap<std::string> params;

  // application/sdp
  [[nodiscard]] static ContentType sdp();

  friend bool operator==(const ContentType&, const ContentType&) = default;
};

struct CSeq {
  std::uint32_t seq = 0;
  Method method = Method::Invite;

  friend bool operator==(const CSeq&, const CSeq&) = default;
};

// The header block of a request or a response; every field starts empty.
struct Headers {
  std::vector<Via> via;  // topmost first
  std::optional<Address> from;
  std::optional<Address> to;
  std::optional<std::string> call_id;
  std::optional<CSeq> cseq;
  std::vector<Address> contact;
  std::vector<std::string> route;
  std::vector<std::string> record_route;
  std::optional<std::uint32_t> max_forwards;
  std::optional<std::uint32_t> expires;
  std::optional<ContentType> content_type;
  std::optional<std::uint64_t> content_length;  // as received; never written
  std::optional<std::string> authorization;
  std::optional<std::string> proxy_authorization;
  std::optional<std::string> www_authenticate;
  std::optional<std::string> proxy_authenticate;
  std::optional<std::string> user_agent;
  std::vector<std::string> supported;
  std::vector<Method> allow;
  OrderedMap<std::vector<std::string>> other;  // lower-case name -> values in arrival order

  // Appends `value` under the header `name` (stored as given).
  void add_other(std::string name, std::string value);

  friend bool operator==(const Headers&, const Headers&) = default;
};

struct Request {
  Method method = Method::Invite;
  Uri uri;
  std::string version = "SIP/2.0";
  Headers headers;
  std::string body;  // bytes

  [[nodiscard]] static Request new_(Method method, Uri uri);

  // Stores a header by its name (compared in ASCII lower case): call-id,
  // user-agent, authorization and proxy-authorization take the text;
  // expires and max-forwards an unsigned 32-bit decimal number and
  // content-length a 64-bit one (an optional "+", digits only), cleared
  // when the text is no such number; any other name appends the text to
  // `other` under its lower-case name.
  void set_header(std::string_view name, std::string_view value);

  // The datagram: request line, headers in the request order, an empty
  // line, the body. Content-Length is always the body's length.
  [[nodiscard]] std::string to_bytes() const;

  friend bool operator==(const Request&, const Request&) = default;
};

struct Response {
  std::uint16_t status = 200;
  std::string reason;
  std::string version = "SIP/2.0";
  Headers headers;
  std::string body;

  [[nodiscard]] static Response new_(std::uint16_t status, std::string reason);
  // A response whose Via list, From, To, Call-ID and CSeq are copies of the
  // request's; nothing else is copied (no To tag is added).
  [[nodiscard]] static Response for_request(const Request& request, std::uint16_t status,
                                            std::string reason);

  // The datagram: status line, headers in the response order, an empty
  // line, the body.
  [[nodiscard]] std::string to_bytes() const;

  friend bool operator==(const Response&, const Response&) = default;
};

using SipMessage = std::variant<Request, Response>;

// The datagram of either message.
[[nodiscard]] std::string to_bytes(const SipMessage& message);

// Text forms, as written inside header lines; each appends to `out`. CR and
// LF are dropped from every text; an address's display name also has its
// double quotes turned into apostrophes.
void write_uri(std::string& out, const Uri& uri);
void write_via(std::string& out, const Via& via);
void write_address(std::string& out, const Address& address);
void write_content_type(std::string& out, const ContentType& content_type);
void write_cseq(std::string& out, const CSeq& cseq);
[[nodiscard]] std::string to_string(const Uri& uri);
[[nodiscard]] std::string to_string(const Via& via);
[[nodiscard]] std::string to_string(const Address& address);
[[nodiscard]] std::string to_string(const ContentType& content_type);
[[nodiscard]] std::string to_string(const CSeq& cseq);

// Appends `text` without its CR and LF characters.
void append_without_line_breaks(std::string& out, std::string_view text);

// A number from the system's cryptographically secure random source.
[[nodiscard]] std::uint64_t random_u64();

// 16 lower-case hexadecimal digits of a fresh random 64-bit number.
[[nodiscard]] std::string generate_tag();
// "z9hG4bK" and 16 digits.
[[nodiscard]] std::string generate_branch();
// 16 digits, "@" and `host`.
[[nodiscard]] std::string generate_call_id(std::string_view host);

// A 64-bit number as exactly 16 lower-case hexadecimal digits.
[[nodiscard]] std::string hex16(std::uint64_t value);

}  // namespace kova::sip
