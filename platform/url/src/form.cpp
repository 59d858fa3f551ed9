#include "kova/url/form.h"

#include "kova/base/utf8.h"
#include "percent.h"

namespace kova::url {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_form(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == ' ') {
      out += '+';
    } else {
      detail::append_encoded(out, static_cast<unsigned char>(c), detail::EncodeSet::Form);
    }
  }
}

std::string decode_form_piece(std::string_view piece) {
  std::string plus(piece);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  return base::utf8::to_valid(percent_decode(plus));
}

// Calls visit(name, value) with the undecoded name and value of each
// pair in order until it returns true.
template <class Visit>
void for_each_pair(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      if (visit(name, value)) return;
    }
    start = end + 1;
  }
}

}  // namespace

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() && hex_digit(bytes[i + 1]) >= 0 &&
        hex_digit(bytes[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(bytes[i + 1]) * 16 + hex_digit(bytes[i + 2]));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

std::string form_serialize(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    append_form(out, base::utf8::to_valid(name));
    out += '=';
    append_form(out, base::utf8::to_valid(value));
  }
  return out;
}

FormPairs form_parse(std::string_view text) {
  FormPairs pairs;
  for_each_pair(text, [&](std::string_view name, std::string_view value) {
    pairs.emplace_back(decode_form_piece(name), decode_form_piece(value));
    return false;
  });
  return pairs;
}

std::optional<std::string> form_value(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  for_each_pair(text, [&](std::string_view piece_name, std::string_view value) {
    if (decode_form_piece(piece_name) != name) return false;
    found = decode_form_piece(value);
    return true;
  });
  return found;
}

}  // namespace kova::url
