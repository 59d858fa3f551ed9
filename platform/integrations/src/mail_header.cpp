// Header fields of a letter for the listing: RFC 5322 fields with folded
// lines, their RFC 2047 encoded words decoded (mail_words.cpp), the date read
// by GMime (loaded the first time a date is read: kovad does not link it);
// and the ICU charset step of the letter's text, which stops at the first
// byte its charset does not map.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kova/base/ascii.h"
#include "kova/base/shared_library.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/integrations/mail.h"
#include "mail_charset.h"

namespace kova::integrations::mail {
namespace {

namespace utf8 = base::utf8;

// The value with its encoded words decoded. A NUL goes first: it is a
// control character the listing drops anyway.
std::string decode_field_value(std::string_view value) {
  std::string text;
  for (const char c : value) {
    if (c != '\0') text += c;
  }
  return decode_header_text(text);
}

// Control characters dropped, then at most 512 characters kept.
std::string clean_field(std::string_view value) {
  const std::string valid = utf8::to_valid(value);
  std::string out;
  std::size_t kept = 0;
  for (auto it = utf8::Scalars(valid).begin(); it != utf8::Scalars(valid).end(); ++it) {
    if (base::unicode::is_control(*it)) continue;
    if (kept == kMaxFieldChars) break;
    out.append(valid, it.offset(), it.length());
    ++kept;
  }
  return out;
}

void append_digits(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<std::size_t>(width)) {
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  out += digits;
}

// GMime's reader of a "Date" field and GLib's reading of the date it
// gives, with the types of their headers (GLib's GDateTime is opaque here).
struct LoadedDate;
struct DateFunctions {
  void (*g_mime_init)();
  LoadedDate* (*g_mime_utils_header_decode_date)(const char*);
  void (*g_date_time_unref)(LoadedDate*);
  std::int64_t (*g_date_time_get_utc_offset)(LoadedDate*);  // microseconds
  int (*g_date_time_get_year)(LoadedDate*);
  int (*g_date_time_get_month)(LoadedDate*);
  int (*g_date_time_get_day_of_month)(LoadedDate*);
  int (*g_date_time_get_hour)(LoadedDate*);
  int (*g_date_time_get_minute)(LoadedDate*);
  int (*g_date_time_get_second)(LoadedDate*);
};

#define KOVA_GMIME_DATE_FUNCTIONS(X) \
  X(g_mime_init)                     \
  X(g_mime_utils_header_decode_date) \
  X(g_date_time_unref)               \
  X(g_date_time_get_utc_offset)      \
  X(g_date_time_get_year)            \
  X(g_date_time_get_month)           \
  X(g_date_time_get_day_of_month)    \
  X(g_date_time_get_hour)            \
  X(g_date_time_get_minute)          \
  X(g_date_time_get_second)

// Loaded and GMime started once for the process; GLib's functions are
// found through GMime, which brings GLib. None without the library.
const std::optional<DateFunctions>& date_functions() {
  static const std::optional<DateFunctions> loaded = [] {
    std::optional<DateFunctions> table =
        KOVA_LOAD_FUNCTION_TABLE(DateFunctions, "libgmime-3.0.so.0",
                                 base::SharedLibrary::Binding::Lazy, "", KOVA_GMIME_DATE_FUNCTIONS);
    if (table) table->g_mime_init();
    return table;
  }();
  return loaded;
}

// The "Date" field as RFC 3339 text in the letter's own offset
// ("2027-01-01T11:00:00+03:00"), or as written when GMime cannot read it.
std::string date_text(const std::string& value) {
  const std::optional<DateFunctions>& g = date_functions();
  if (!g) return value;
  const std::unique_ptr<LoadedDate, void (*)(LoadedDate*)> read(
      g->g_mime_utils_header_decode_date(value.c_str()), g->g_date_time_unref);
  if (!read) return value;
  const std::int64_t offset = g->g_date_time_get_utc_offset(read.get()) / 1'000'000;
  const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  if (offset % 60 != 0 || minutes >= 24 * 60) return value;
  std::string out;
  append_digits(out, g->g_date_time_get_year(read.get()), 4);
  out += '-';
  append_digits(out, g->g_date_time_get_month(read.get()), 2);
  out += '-';
  append_digits(out, g->g_date_time_get_day_of_month(read.get()), 2);
  out += 'T';
  append_digits(out, g->g_date_time_get_hour(read.get()), 2);
  out += ':';
  append_digits(out, g->g_date_time_get_minute(read.get()), 2);
  out += ':';
  append_digits(out, g->g_date_time_get_second(read.get()), 2);
  out += offset < 0 ? '-' : '+';
  append_digits(out, static_cast<int>(minutes / 60), 2);
  out += ':';
  append_digits(out, static_cast<int>(minutes % 60), 2);
  return out;
}

}  // namespace

std::optional<std::string> mail_charset_to_utf8(std::string_view bytes, std::string_view charset) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string name(charset);
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(name.c_str(), &status),
                                                               &ucnv_close);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::vector<UChar> units(bytes.size() * 2 + 16);
  const std::int32_t length =
      ucnv_toUChars(converter.get(), units.data(), static_cast<std::int32_t>(units.size()),
                    bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  std::int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &out_length, units.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(out_length));
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), out_length, nullptr, units.data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<HeaderFields> read_header_fields(std::string_view block) {
  struct Field {
    std::string_view name;
    std::string value;
  };
  std::vector<Field> fields;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find('\n', pos);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the header
    if (line.front() == ' ' || line.front() == '\t') {
      if (fields.empty()) return std::nullopt;
      fields.back().value += line;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126) {
        return std::nullopt;
      }
    }
    fields.push_back(Field{name, std::string(line.substr(colon + 1))});
  }
  const auto first = [&](std::string_view wanted) -> std::string {
    for (const Field& field : fields) {
      if (base::iequals_ascii(field.name, wanted)) {
        // Folded lines are joined; the space after the colon goes, a
        // trailing one stays.
        return clean_field(decode_field_value(base::unicode::trim_start(field.value)));
      }
    }
    return {};
  };
  return HeaderFields{.x_priority = first("X-Priority"),
                      .from = first("From"),
                      .subject = first("Subject"),
                      .date = date_text(first("Date")),
                      .importance = first("Importance")};
}

}  // namespace kova::integrations::mail
