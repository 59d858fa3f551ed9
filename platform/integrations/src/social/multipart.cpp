// The multipart/form-data body of a media upload.
#include <utility>

#include "kova/integrations/social.h"

namespace kova::integrations::social::media {

// Writes each text field as a part of its own, then the file under the name "media." and its
// extension, then the closing delimiter. Values go in unescaped, so the caller must make sure the
// boundary occurs in none of them. The bytes are released once copied.
std::string multipart(const url::FormPairs& fields, std::string_view file_field,
                      std::string_view mime, std::string_view extension, std::string bytes,
                      std::string_view boundary) {
  std::string out;
  out.reserve(bytes.size() + 512);
  for (const auto& [name, value] : fields) {
    out += "--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"";
    out += name;
    out += "\"\r\n\r\n";
    out += value;
    out += "\r\n";
  }
  out += "--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"";
  out += file_field;
  out += "\"; filename=\"media.";
  out += extension;
  out += "\"\r\nContent-Type: ";
  out += mime;
  out += "\r\n\r\n";
  out += bytes;
  bytes.clear();
  bytes.shrink_to_fit();
  out += "\r\n--";
  out += boundary;
  out += "--\r\n";
  return out;
}

}  // namespace kova::integrations::social::media
