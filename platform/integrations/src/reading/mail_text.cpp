// The readable text of one letter: GMime reads the MIME tree, the
// dispositions and the transfer encodings; the charset step is ours
// (mail_charset.h), since GMime never refuses bytes its charset does not
// map; an HTML part reads as the web reader reads a page.
#include <gmime/gmime.h>

#include <memory>
#include <mutex>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/integrations/mail.h"
#include "kova/integrations/web.h"
#include "mail_charset.h"

namespace kova::integrations::mail {
namespace {

constexpr std::size_t kMaxContentTypes = 16;

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const noexcept {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// The object as the GMime type `type`, or null (GMime's own cast macros are
// C casts).
template <class T>
T* as_type(GMimeObject* object, GType type) {
  return object != nullptr &&
                 g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(object), type)
             ? reinterpret_cast<T*>(object)
             : nullptr;
}

void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::size_t content_type_count(std::string_view raw) {
  constexpr std::string_view kName = "content-type";
  std::size_t count = 0;
  for (std::size_t at = 0; at + kName.size() <= raw.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < kName.size() && same; ++i) {
      char c = raw[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kName[i];
    }
    if (same) ++count;
  }
  return count;
}

std::string lower(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool media_is(GMimeObject* part, std::string_view type, std::string_view subtype) {
  GMimeContentType* content = g_mime_object_get_content_type(part);
  return content != nullptr && lower(g_mime_content_type_get_media_type(content)) == type &&
         lower(g_mime_content_type_get_media_subtype(content)) == subtype;
}

// The part's body with its transfer encoding undone and its charset turned
// into UTF-8 (UTF-8 when it names none).
std::expected<std::string, MailFailure> decoded_body(GMimeObject* object) {
  GMimePart* part = as_type<GMimePart>(object, g_mime_part_get_type());
  if (part == nullptr) return std::unexpected(MailFailure::Protocol);
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return std::string();
  GObjectPtr<GMimeStream> sink(g_mime_stream_mem_new());
  if (g_mime_data_wrapper_write_to_stream(content, sink.get()) < 0) {
    return std::unexpected(MailFailure::Protocol);
  }
  GByteArray* bytes =
      g_mime_stream_mem_get_byte_array(reinterpret_cast<GMimeStreamMem*>(sink.get()));
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data), bytes->len);
  const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
  auto text = mail_charset_to_utf8(raw, charset != nullptr ? charset : "UTF-8");
  if (!text) return std::unexpected(MailFailure::Protocol);
  return std::move(*text);
}

// An HTML part reads as a page does: its main content, without scripts,
// styles, forms, navigation and the head. Its text is never longer than its
// markup.
std::expected<std::string, MailFailure> html_text(std::string_view html) {
  auto text = web::page_text(html, html.size() + 1);
  if (!text) return std::unexpected(MailFailure::Protocol);
  return std::move(text->text);
}

// The first text of the part and below it; none when there is none.
std::expected<std::optional<std::string>, MailFailure> find_text(GMimeObject* part, int& budget) {
  if (budget == 0) return std::unexpected(MailFailure::Limit);
  --budget;
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  if (disposition != nullptr && g_mime_content_disposition_is_attachment(disposition)) {
    return std::optional<std::string>();
  }
  if (media_is(part, "text", "plain")) {
    auto body = decoded_body(part);
    if (!body) return std::unexpected(body.error());
    if (base::unicode::is_blank(*body)) return std::optional<std::string>();
    return std::optional(std::move(*body));
  }
  std::vector<GMimeObject*> children;
  if (auto* multipart = as_type<GMimeMultipart>(part, g_mime_multipart_get_type())) {
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) children.push_back(g_mime_multipart_get_part(multipart, i));
  } else if (auto* attached = as_type<GMimeMessagePart>(part, g_mime_message_part_get_type())) {
    GMimeMessage* inner = g_mime_message_part_get_message(attached);
    if (inner != nullptr && g_mime_message_get_mime_part(inner) != nullptr) {
      children.push_back(g_mime_message_get_mime_part(inner));
    }
  }
  for (GMimeObject* child : children) {
    auto found = find_text(child, budget);
    if (!found) return found;
    if (*found) return found;
  }
  if (media_is(part, "text", "html")) {
    auto body = decoded_body(part);
    if (!body) return std::unexpected(body.error());
    auto text = html_text(*body);
    if (!text) return std::unexpected(text.error());
    return std::optional(std::move(*text));
  }
  return std::optional<std::string>();
}

}  // namespace

std::expected<std::string, MailFailure> message_text(std::string_view raw) {
  if (content_type_count(raw) > kMaxContentTypes) return std::unexpected(MailFailure::Limit);
  init_gmime();
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message || g_mime_message_get_mime_part(message.get()) == nullptr) {
    return std::unexpected(MailFailure::Protocol);
  }
  int budget = kMaxPartsVisited;
  auto found = find_text(g_mime_message_get_mime_part(message.get()), budget);
  if (!found) return std::unexpected(found.error());
  if (!*found || base::unicode::is_blank(**found)) return std::unexpected(MailFailure::Protocol);
  std::string out;
  const std::string valid = base::utf8::to_valid(**found);
  for (auto it = base::utf8::Scalars(valid).begin(); it != base::utf8::Scalars(valid).end(); ++it) {
    if (base::unicode::is_control(*it) && *it != U'\t' && *it != U'\n') continue;
    out.append(valid, it.offset(), it.length());
  }
  // A text that only its control characters kept from being blank has
  // nothing to read either.
  if (base::unicode::is_blank(out)) return std::unexpected(MailFailure::Protocol);
  return out;
}

}  // namespace kova::integrations::mail
