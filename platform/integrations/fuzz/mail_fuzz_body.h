// The properties the mail reader's fuzz targets check on every input,
// shared with the test that replays their seeds.
//
// kova_imap_fuzz: the input is a server's side of a session. The scan
// never fails on it in another way than its codes; the session gives the
// same result wherever the bytes are cut, and a listing or folder list keeps
// the reader's limits. kova_mime_fuzz: the input is a raw message; its text
// is either a failure code or non-blank UTF-8 with no control character but
// TAB and LF.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/integrations/mail.h"
#include "kova/integrations/mail_wire.h"

namespace kova::integrations::mail::fuzz {

// The server's bytes, cut once at `cut` (0: not cut); running out answers
// like a silent socket.
class ServerBytes : public Stream {
 public:
  ServerBytes(std::string_view bytes, std::size_t cut) : bytes_(bytes), cut_(cut) {}
  std::expected<std::size_t, StreamError> read(std::span<char> into) override {
    if (pos_ == bytes_.size()) return std::unexpected(StreamError{});
    std::size_t n = std::min(into.size(), bytes_.size() - pos_);
    if (pos_ < cut_) n = std::min(n, cut_ - pos_);
    std::memcpy(into.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::expected<void, StreamError> write(std::string_view) override { return {}; }

 private:
  std::string_view bytes_;
  std::size_t cut_;
  std::size_t pos_ = 0;
};

inline bool clean_text(std::string_view text, std::size_t max_chars) {
  if (base::utf8::to_valid(text) != text) return false;
  std::size_t count = 0;
  for (const char32_t c : base::utf8::Scalars(text)) {
    if (base::unicode::is_control(c)) return false;
    ++count;
  }
  return count <= max_chars;
}

inline std::optional<std::string> check_session(std::string_view bytes) {
  (void)wire::scan_response(bytes);
  (void)wire::parse_response(bytes);
  const FolderRequest requests[] = {
      {.address = "a@b.c", .password = "p", .folder = std::nullopt, .key = std::nullopt},
      {.address = "a@b.c", .password = "p", .folder = "INBOX", .key = std::nullopt},
      {.address = "a@b.c", .password = "p", .folder = "INBOX", .key = MessageUid{7, 2}},
  };
  for (const FolderRequest& request : requests) {
    ServerBytes whole(bytes, 0);
    const FolderRead read = run_session(whole, request);
    for (const std::size_t cut : {std::size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
      if (cut == 0 || cut >= bytes.size()) continue;
      ServerBytes split(bytes, cut);
      if (!(run_session(split, request) == read)) return "a cut changed the result";
    }
    if (const auto* folders = std::get_if<Folders>(&read.v)) {
      if (folders->names.size() > 64) return "more than 64 folders";
      for (const std::string& name : folders->names) {
        if (name.size() > kMaxFolderBytes) return "a folder name too long";
      }
    } else if (const auto* listing = std::get_if<MailListing>(&read.v)) {
      if (listing->messages.size() > kMaxSummaries) return "more than 20 summaries";
      if (listing->uid_validity == 0) return "UIDVALIDITY 0";
      std::set<std::uint32_t> uids;
      for (const MailSummary& summary : listing->messages) {
        if (summary.uid == 0 || !uids.insert(summary.uid).second) return "a bad UID";
        for (const std::string* field : {&summary.from, &summary.subject, &summary.date}) {
          if (!clean_text(*field, kMaxFieldChars)) return "a header field not cleaned";
        }
      }
    } else if (const auto* message = std::get_if<MailMessage>(&read.v)) {
      if (message->uid != 2 || message->uid_validity != 7) return "another message";
      if (base::utf8::count(message->text) > kMaxTextChars) return "a text too long";
    }
  }
  return std::nullopt;
}

inline std::optional<std::string> check_message(std::string_view bytes) {
  const auto text = message_text(bytes);
  if (!text) return std::nullopt;
  if (base::unicode::is_blank(*text)) return "a blank text";
  if (base::utf8::to_valid(*text) != *text) return "a text that is not UTF-8";
  for (const char32_t c : base::utf8::Scalars(*text)) {
    if (base::unicode::is_control(c) && c != U'\t' && c != U'\n') return "a control character";
  }
  return std::nullopt;
}

}  // namespace kova::integrations::mail::fuzz
