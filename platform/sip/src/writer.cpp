// The datagrams of requests and responses. Requests and responses write
// their headers in different fixed orders; Content-Length is always the
// body's own length. Every name and value goes out without CR and LF, so a
// text a peer sent us (the Via list is copied into every response) can
// never split a header line.
#include <string>

#include "kova/sip/message.h"

namespace kova::sip {

namespace {

class LineWriter {
 public:
  explicit LineWriter(std::size_t body_size) { out_.reserve(body_size + 512); }

  std::string& start(std::string_view name) {
    out_ += name;
    out_ += ": ";
    return out_;
  }
  void end() { out_ += "\r\n"; }

  void text(std::string_view name, const std::optional<std::string>& value) {
    if (!value) return;
    append_without_line_breaks(start(name), *value);
    end();
  }
  void number(std::string_view name, std::optional<std::uint64_t> value) {
    if (!value) return;
    start(name) += std::to_string(*value);
    end();
  }
  void texts(std::string_view name, const std::vector<std::string>& values) {
    for (const std::string& value : values) text(name, value);
  }
  void joined(std::string_view name, const std::vector<std::string>& values) {
    if (values.empty()) return;
    std::string& out = start(name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) out += ", ";
      append_without_line_breaks(out, values[i]);
    }
    end();
  }
  void methods(std::string_view name, const std::vector<Method>& values) {
    if (values.empty()) return;
    std::string& out = start(name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) out += ", ";
      out += method_name(values[i]);
    }
    end();
  }
  void vias(const std::vector<Via>& values) {
    for (const Via& via : values) {
      write_via(start("Via"), via);
      end();
    }
  }
  void address(std::string_view name, const std::optional<Address>& value) {
    if (!value) return;
    write_address(start(name), *value);
    end();
  }
  void addresses(std::string_view name, const std::vector<Address>& values) {
    for (const Address& value : values) {
      write_address(start(name), value);
      end();
    }
  }
  void cseq(const std::optional<CSeq>& value) {
    if (!value) return;
    write_cseq(start("CSeq"), *value);
    end();
  }
  void content_type(const std::optional<ContentType>& value) {
    if (!value) return;
    write_content_type(start("Content-Type"), *value);
    end();
  }
  void content_length(std::size_t size) { number("Content-Length", size); }
  // The headers both kinds of message begin with: Via to Expires.
  void leading(const Headers& h) {
    vias(h.via);
    address("From", h.from);
    address("To", h.to);
    text("Call-ID", h.call_id);
    cseq(h.cseq);
    number("Expires", h.expires);
  }
  void other(const OrderedMap<std::vector<std::string>>& headers) {
    for (const auto& [name, values] : headers.entries()) {
      for (const std::string& value : values) {
        append_without_line_breaks(out_, name);
        out_ += ": ";
        append_without_line_breaks(out_, value);
        end();
      }
    }
  }
  std::string finish(std::string_view body) {
    end();
    out_ += body;
    return std::move(out_);
  }

  std::string& raw() { return out_; }

 private:
  std::string out_;
};

}  // namespace

std::string Request::to_bytes() const {
  LineWriter w(body.size());
  std::string& line = w.raw();
  line += method_name(method);
  line += ' ';
  write_uri(line, uri);
  line += ' ';
  append_without_line_breaks(line, version);
  w.end();

  const Headers& h = headers;
  w.leading(h);
  w.number("Max-Forwards", h.max_forwards);
  w.texts("Route", h.route);
  w.addresses("Contact", h.contact);
  w.text("Authorization", h.authorization);
  w.text("Proxy-Authorization", h.proxy_authorization);
  w.text("User-Agent", h.user_agent);
  w.joined("Supported", h.supported);
  w.methods("Allow", h.allow);
  w.content_type(h.content_type);
  w.content_length(body.size());
  w.other(h.other);
  return w.finish(body);
}

std::string Response::to_bytes() const {
  LineWriter w(body.size());
  std::string& line = w.raw();
  append_without_line_breaks(line, version);
  line += ' ';
  line += std::to_string(status);
  line += ' ';
  append_without_line_breaks(line, reason);
  w.end();

  const Headers& h = headers;
  w.leading(h);
  w.text("WWW-Authenticate", h.www_authenticate);
  w.text("Proxy-Authenticate", h.proxy_authenticate);
  w.methods("Allow", h.allow);
  w.joined("Supported", h.supported);
  w.addresses("Contact", h.contact);
  w.content_type(h.content_type);
  w.content_length(body.size());
  w.texts("Record-Route", h.record_route);
  w.other(h.other);
  return w.finish(body);
}

std::string to_bytes(const SipMessage& message) {
  return std::visit([](const auto& m) { return m.to_bytes(); }, message);
}

}  // namespace kova::sip
