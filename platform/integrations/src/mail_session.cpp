/*
 * Holds one IMAP conversation over a Stream and turns it into folder names, a listing of the
 * latest letters, or the text of one letter. ResponseReader cuts the byte stream into whole
 * responses; Session sends one command at a time and hands the untagged responses to a callback
 * that fills local variables of the calling method, which are judged once the tagged OK is in. The
 * order is fixed: greeting, LOGIN, then LIST or EXAMINE, then the fetches. The first failure ends
 * the conversation and travels up through TRY to run_session, which returns it as a value.
 * check_request is a separate step that run_session does not perform.
 */
#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <utility>

#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/integrations/mail.h"
#include "kova/integrations/mail_wire.h"
#include "kova/integrations/outside_reader.h"
#include "mail_words.h"

namespace kova::integrations::mail {
namespace {

// An unexpected value converts to whichever std::expected the calling method returns, so methods
// with different results share this one helper.
std::unexpected<MailFailure> mail_failed(MailFailure failure) {
  return std::unexpected(failure);
}

bool mail_has_control(std::string_view text) {
  for (const char32_t c : base::utf8::Scalars(text)) {
    if (base::unicode::is_control(c)) return true;
  }
  return false;
}

// Only A to Z are folded, so the result does not depend on a locale. The size test must stay
// first: this form of std::equal takes no end for `b` and would read past a shorter one.
bool mail_equal_fold(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

// Reads one response at a time through an 8192-byte buffer.
class ResponseReader {
 public:
  explicit ResponseReader(Stream& stream) : stream_(stream) {}

  // A response cut short inside a literal's data reads the same way until
  // that data is all in, so the parse waits for it: a literal of many lines
  // is parsed once, not once a line.
  std::expected<wire::Response, MailFailure> next() {
    // Only the response text starts anew. Bytes already read past the last LF stay in buffer_
    // between start_ and end_, and the next response begins with them.
    response_.clear();
    std::size_t until = 0;
    while (true) {
      TRY(read_line());
      switch (wire::scan_response(response_)) {
        case wire::Scan::Protocol:
          return mail_failed(MailFailure::Protocol);
        case wire::Scan::Limit:
          return mail_failed(MailFailure::Limit);
        case wire::Scan::Pass:
          break;
      }
      // `until` is a total length of response_, not a count of missing bytes. With `until` at 700
      // and 300 bytes held, lines are appended and scanned but not parsed until at least 700 are
      // there; the last line may run past that mark, because read_line stops only after an LF.
      if (response_.size() < until) continue;
      auto parsed = wire::parse_response(response_);
      if (auto* response = std::get_if<wire::Response>(&parsed)) return std::move(*response);
      if (std::holds_alternative<wire::Malformed>(parsed))
        return mail_failed(MailFailure::Protocol);
      until = std::get<wire::NeedMore>(parsed).until;
    }
  }

 private:
  // The bytes up to and including the next LF, appended.
  std::expected<void, MailFailure> read_line() {
    while (true) {
      // The stream is read only when the buffer is used up. If it holds "A\r\nB", one call takes
      // the first three bytes, and the next takes "B", finds no LF, refills and goes on appending
      // to the same line.
      if (start_ == end_) {
        const auto got = stream_.read(buffer_);
        if (!got)
          return mail_failed(got.error().budget ? MailFailure::Limit : MailFailure::Unavailable);
        // Zero bytes mean the end of the stream. A response is still being waited for here, so
        // this is a failure even when part of it has arrived.
        if (*got == 0) return mail_failed(MailFailure::Unavailable);
        start_ = 0;
        end_ = *got;
      }
      const std::string_view held(buffer_.data() + start_, end_ - start_);
      const std::size_t lf = held.find('\n');
      const std::size_t take = lf == std::string_view::npos ? held.size() : lf + 1;
      response_.append(held.substr(0, take));
      start_ += take;
      // The bound covers the whole response, not one line, since response_ grows over many calls
      // of read_line. Testing after each piece keeps the excess under one buffer, however long a
      // line without an LF becomes.
      if (response_.size() > kMaxResponseBytes) return mail_failed(MailFailure::Limit);
      if (lf != std::string_view::npos) return {};
    }
  }

  Stream& stream_;
  std::array<char, 8192> buffer_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::string response_;
};

// What the letter made of a cut text part holds besides the part.
constexpr std::size_t kPartHeaderRoom = 1024;

// A letter's text part as its structure names it: its section number, its
// media type, charset and transfer encoding (lower case), its size.
struct TextPart {
  std::string section;
  std::string type;
  std::string subtype;
  std::string charset;
  std::string encoding;
  // The size the structure states, counted before the transfer encoding is undone. text_part_of
  // compares it with the bytes received to learn whether the part was cut.
  std::uint64_t size = 0;
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A string of the structure, lower-cased; empty for NIL or a list.
std::string structure_text(const wire::Value& value) {
  return value.kind == wire::Value::Kind::String ? lower_ascii(value.text) : std::string();
}

// A charset name kept only in the characters charset names use, so that it
// can stand in the header of the letter made of the part.
std::string charset_name(std::string_view text) {
  // Expects text already in lower case, as a capital is refused like any other foreign character.
  // One such character empties the whole name: "iso-8859-1;x" gives "", which for a charset then
  // counts as none stated.
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                       c == '.' || c == ':' || c == '+';
    if (!plain) return {};
  }
  return std::string(text);
}

// The first text/plain or text/html part below `body` in depth-first order,
// attachments left out; the visit budget as message_text's.
std::expected<std::optional<TextPart>, MailFailure> text_part(const wire::Value& body,
                                                              const std::string& section,
                                                              int& budget) {
  // The budget is passed by reference through the whole recursion, so each part visited, container
  // or leaf, costs one. That bounds the depth of the recursion as well as its breadth.
  if (budget == 0) return mail_failed(MailFailure::Limit);
  --budget;
  if (body.kind != wire::Value::Kind::List || body.items.empty()) {
    return mail_failed(MailFailure::Protocol);
  }
  // A multipart begins with its children, a single part with its type string, so the kind of the
  // first item tells them apart.
  if (body.items.front().kind == wire::Value::Kind::List) {
    std::size_t number = 1;
    for (const wire::Value& child : body.items) {
      // The children end at the first item that is not a list, the multipart's subtype. The loop
      // must stop there and not skip over it, because later items such as the parameters can be
      // lists too and would be taken for parts.
      if (child.kind != wire::Value::Kind::List) break;
      // Builds the number the server knows the part by. The second child of the outermost
      // multipart is "2", and the first child of that one is "2.1".
      const std::string below =
          section.empty() ? std::to_string(number) : section + "." + std::to_string(number);
      auto found = TRY(text_part(child, below, budget));
      // An empty result means only that nothing suitable lies below this child, so the search goes
      // on with its next sibling; a failure has already left through TRY.
      if (found) return found;
      ++number;
    }
    return std::optional<TextPart>();
  }
  const auto& items = body.items;
  // Items 0 to 6 are read below without further tests, up to the size at index 6.
  if (items.size() < 7) return mail_failed(MailFailure::Protocol);
  // A letter that is not a multipart has no number from the recursion, yet its only body is
  // addressed as section 1.
  TextPart part{.section = section.empty() ? "1" : section,
                .type = structure_text(items[0]),
                .subtype = structure_text(items[1]),
                .charset = {},
                .encoding = charset_name(structure_text(items[5])),
                .size = 0};
  const bool text = part.type == "text";
  const bool message = part.type == "message" && part.subtype == "rfc822";
  // The disposition comes after fields that depend on the type. A text part has a line count at 7
  // and a checksum at 8, so it is at 9; an enclosed letter has three extra fields and the
  // checksum, so it is at 11; other types have the checksum alone, so it is at 8. A server may
  // leave these fields out, and the part then does not count as an attachment.
  const std::size_t disposition_at = text ? 9 : message ? 11 : 8;
  if (items.size() > disposition_at && items[disposition_at].kind == wire::Value::Kind::List &&
      !items[disposition_at].items.empty() &&
      structure_text(items[disposition_at].items.front()) == "attachment") {
    return std::optional<TextPart>();
  }
  // An enclosed message/rfc822 ends here as well: its own parts are not searched.
  if (!text || (part.subtype != "plain" && part.subtype != "html")) {
    return std::optional<TextPart>();
  }
  // Parameters alternate name and value, hence the step of two; a last name without a value is
  // passed over. When there is no parameter list the charset stays empty.
  if (items[2].kind == wire::Value::Kind::List) {
    for (std::size_t i = 0; i + 1 < items[2].items.size(); i += 2) {
      if (structure_text(items[2].items[i]) == "charset") {
        part.charset = charset_name(structure_text(items[2].items[i + 1]));
      }
    }
  }
  for (const char c : items[6].text) {
    // The test for size comes before the multiplication, so the number can grow no further than
    // 42949672959 and the 64-bit value cannot wrap.
    if (c < '0' || c > '9' || part.size > 0xFFFFFFFFULL) return mail_failed(MailFailure::Protocol);
    part.size = part.size * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::optional(std::move(part));
}

using Untagged = std::function<std::expected<void, MailFailure>(const wire::Response&)>;

// One object serves one conversation, since the command tags are fixed texts and run begins by
// waiting for the greeting. It keeps a reference to the stream, which must outlive it.
class Session {
 public:
  explicit Session(Stream& stream) : stream_(stream), reader_(stream) {}

  std::expected<FolderRead, MailFailure> run(const FolderRequest& request) {
    const wire::Response greeting = TRY(reader_.next());
    const auto* hello = std::get_if<wire::StatusResponse>(&greeting.v);
    // The greeting must be an untagged OK. PREAUTH is refused here, although command lets it pass
    // as an untagged status later on.
    if (hello == nullptr || hello->tag || hello->status != wire::Status::Ok) {
      return mail_failed(MailFailure::Protocol);
    }
    // This is the one command that names a failure for its own tagged NO, so refused credentials
    // come back as `Rejected` while a NO to any later command is `Protocol`.
    TRY(command("a1", "LOGIN " + wire::quote(request.address) + " " + wire::quote(request.password),
                pass_over, MailFailure::Rejected));
    if (!request.folder) return FolderRead{TRY(list_folders())};
    // Both stay empty until the server states them, which keeps an empty folder (EXISTS 0) apart
    // from an answer that never gave a count.
    std::optional<std::uint32_t> exists;
    std::optional<std::uint32_t> uid_validity;
    const Untagged examined = [&](const wire::Response& r) -> std::expected<void, MailFailure> {
      if (const auto* number = std::get_if<wire::NumberData>(&r.v)) {
        if (number->keyword == "EXISTS") exists = number->number;
      } else if (const auto* status = std::get_if<wire::StatusResponse>(&r.v)) {
        constexpr std::string_view kCode = "UIDVALIDITY ";
        // The strict size comparison ensures that something follows the prefix. For "UIDVALIDITY
        // 77" the first 12 characters match and "77" goes to decimal. Only untagged statuses
        // arrive here, as command keeps the tagged completion to itself.
        if (status->code.size() > kCode.size() &&
            mail_equal_fold(std::string_view(status->code).substr(0, kCode.size()), kCode)) {
          uid_validity = TRY(decimal(std::string_view(status->code).substr(kCode.size())));
        }
      }
      return {};
    };
    // EXAMINE opens the folder read-only, and the fetches use BODY.PEEK, so reading a letter does
    // not mark it as seen.
    TRY(command("a2", "EXAMINE " + wire::quote(*request.folder), examined));
    if (!exists || !uid_validity || *uid_validity == 0) return mail_failed(MailFailure::Protocol);
    if (request.key) {
      // A UID names the same letter only while the folder's UIDVALIDITY is unchanged. A key from
      // an earlier value is refused, because its number may now belong to another letter.
      if (request.key->uid_validity != *uid_validity || request.key->uid == 0) {
        return mail_failed(MailFailure::Invalid);
      }
      return FolderRead{TRY(fetch_message(request.key->uid, *uid_validity))};
    }
    // Without this return fetch_headers would ask for the range 1:0.
    if (*exists == 0) {
      return FolderRead{
          MailListing{.messages = {}, .uid_validity = *uid_validity, .incomplete = false}};
    }
    return FolderRead{TRY(fetch_headers(*exists, *uid_validity))};
  }

 private:
  static std::expected<void, MailFailure> pass_over(const wire::Response&) { return {}; }

  static std::expected<std::uint32_t, MailFailure> decimal(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return mail_failed(MailFailure::Protocol);
    for (const char c : text) {
      if (c < '0' || c > '9') return mail_failed(MailFailure::Protocol);
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Tested after each digit, so `value` stays far below the 64-bit limit whatever the length
      // of the text. "4294967295" passes, and "4294967296" fails at its last digit.
      if (value > 0xFFFFFFFFULL) return mail_failed(MailFailure::Protocol);
    }
    return static_cast<std::uint32_t>(value);
  }

  // Sends the command and reads up to 64 responses until its tagged OK; a
  // continuation, an untagged NO, BAD or BYE, or another completion is
  // `Protocol`, but its own tagged NO is `refused`. Untagged responses go to
  // `untagged`.
  std::expected<void, MailFailure> command(std::string_view tag, std::string_view text,
                                           const Untagged& untagged,
                                           MailFailure refused = MailFailure::Protocol) {
    std::string line(tag);
    line += ' ';
    line += text;
    line += "\r\n";
    if (const auto written = stream_.write(line); !written) {
      return mail_failed(written.error().budget ? MailFailure::Limit : MailFailure::Unavailable);
    }
    // The tagged completion counts towards the bound too, so the untagged responses must leave
    // room for it.
    for (std::size_t read = 0; read < kMaxResponsesPerCommand; ++read) {
      const wire::Response response = TRY(reader_.next());
      if (std::holds_alternative<wire::Continuation>(response.v)) {
        return mail_failed(MailFailure::Protocol);
      }
      if (const auto* status = std::get_if<wire::StatusResponse>(&response.v)) {
        if (status->tag) {
          // The command's own NO has to be tested first, since the next test would also catch it
          // and turn `refused` into `Protocol`.
          if (*status->tag == tag && status->status == wire::Status::No) {
            return mail_failed(refused);
          }
          if (*status->tag != tag || status->status != wire::Status::Ok) {
            return mail_failed(MailFailure::Protocol);
          }
          return {};
        }
        if (status->status != wire::Status::Ok && status->status != wire::Status::Preauth) {
          return mail_failed(MailFailure::Protocol);
        }
      }
      // The callback runs before the next response is read. Its failure ends the command at once
      // and leaves the rest of the answer unread, so the session cannot go on to another command.
      TRY(untagged(response));
    }
    return mail_failed(MailFailure::Limit);
  }

  std::expected<Folders, MailFailure> list_folders() {
    Folders folders;
    // The tag is the same as EXAMINE's because one run takes only one of the two paths.
    TRY(command("a2", "LIST \"\" \"*\"",
                [&](const wire::Response& r) -> std::expected<void, MailFailure> {
                  const auto* list = std::get_if<wire::List>(&r.v);
                  if (list == nullptr) return {};
                  for (const std::string& attribute : list->attributes) {
                    // A name with this attribute cannot be opened as a folder, so it is left out
                    // and takes no place in the count.
                    if (mail_equal_fold(attribute, "\\Noselect")) return {};
                  }
                  // The byte bound and the control test match those check_request applies to a
                  // folder, so a listed name still meets both when it returns in a request. One
                  // name that fails them ends the whole listing.
                  if (folders.names.size() == kMaxResponsesPerCommand ||
                      list->name.size() > kMaxFolderBytes || mail_has_control(list->name)) {
                    return mail_failed(MailFailure::Limit);
                  }
                  folders.names.push_back(list->name);
                  return {};
                }));
    return folders;
  }

  // In a FETCH wait only untagged OK and mailbox data pass; a FETCH goes to
  // `fetched`.
  static Untagged fetch_wait(
      std::function<std::expected<void, MailFailure>(const wire::Fetch&)> on_fetch) {
    // The returned function owns the callback, but the callbacks passed in capture their caller's
    // variables by reference. They must therefore not be used after that caller's command call has
    // returned.
    return [on_fetch =
                std::move(on_fetch)](const wire::Response& r) -> std::expected<void, MailFailure> {
      if (const auto* fetch = std::get_if<wire::Fetch>(&r.v)) return on_fetch(*fetch);
      if (const auto* status = std::get_if<wire::StatusResponse>(&r.v)) {
        return status->status == wire::Status::Ok ? std::expected<void, MailFailure>()
                                                  : mail_failed(MailFailure::Protocol);
      }
      if (const auto* number = std::get_if<wire::NumberData>(&r.v)) {
        // Any other numbered keyword ends the fetch. An EXPUNGE, for one, would shift the sequence
        // numbers that the range in fetch_headers relies on.
        return number->keyword == "EXISTS" || number->keyword == "RECENT"
                   ? std::expected<void, MailFailure>()
                   : mail_failed(MailFailure::Protocol);
      }
      if (std::holds_alternative<wire::List>(r.v)) return {};
      // Continuations end in command and the tests above return for the other kinds, which leaves
      // OtherData; std::get throws for any other alternative.
      const auto& other = std::get<wire::OtherData>(r.v);
      constexpr std::string_view kMailboxData[] = {"FLAGS", "LSUB", "SEARCH", "STATUS"};
      for (const std::string_view keyword : kMailboxData) {
        if (other.keyword == keyword) return {};
      }
      return mail_failed(MailFailure::Protocol);
    };
  }

  std::expected<MailListing, MailFailure> fetch_headers(std::uint32_t exists,
                                                        std::uint32_t uid_validity) {
    MailListing listing{.messages = {}, .uid_validity = uid_validity, .incomplete = exists > 20};
    std::set<std::uint32_t> seen;
    // The range covers the last 20 letters: 50 in the folder give 31:50, 20 give 1:20, and 5 give
    // 1:5. The test also keeps the unsigned subtraction from wrapping.
    const std::uint32_t first = exists > 19 ? exists - 19 : 1;
    TRY(command("a3",
                "FETCH " + std::to_string(first) + ":" + std::to_string(exists) +
                    " (UID FLAGS BODY.PEEK[HEADER]<0.8192>)",
                fetch_wait([&](const wire::Fetch& fetch) -> std::expected<void, MailFailure> {
                  if (listing.messages.size() == kMaxSummaries)
                    return mail_failed(MailFailure::Limit);
                  // These pointers reach into the response being handled, which is gone after the
                  // callback, so everything kept is copied into the summary.
                  const std::string* header = nullptr;
                  const std::vector<std::string>* flags = nullptr;
                  std::optional<std::uint32_t> uid;
                  // The attributes may come in any order but only once each: a repeated one fails
                  // the "not yet set" test of its branch and falls through to `Protocol`.
                  for (const wire::FetchAttribute& attribute : fetch.attributes) {
                    if (attribute.name == "UID" && !uid) {
                      uid = std::get<std::uint32_t>(attribute.value);
                    } else if (attribute.name == "FLAGS" && flags == nullptr) {
                      flags = &std::get<std::vector<std::string>>(attribute.value);
                    } else if (const auto* body = std::get_if<wire::BodySection>(&attribute.value);
                               body != nullptr && body->section == "HEADER" && header == nullptr &&
                               body->data && body->origin.value_or(0) == 0) {
                      header = &*body->data;
                    } else {
                      return mail_failed(MailFailure::Protocol);
                    }
                  }
                  // The insertion doubles as the test for repeats, so a second FETCH for the same
                  // UID fails instead of listing the letter twice.
                  if (!uid || *uid == 0 || !seen.insert(*uid).second || header == nullptr) {
                    return mail_failed(MailFailure::Protocol);
                  }
                  // A header that reaches the bound may go on beyond it and end in the middle of a
                  // field. The letter is left out and the listing marked incomplete, whereas a
                  // header that read_header_fields refuses fails the whole listing.
                  if (header->size() >= kMaxHeaderBytes) {
                    listing.incomplete = true;
                    return {};
                  }
                  if (flags == nullptr) return mail_failed(MailFailure::Protocol);
                  const auto fields = read_header_fields(*header);
                  if (!fields) return mail_failed(MailFailure::Protocol);
                  const auto has_flag = [&](std::string_view wanted) {
                    return std::any_of(flags->begin(), flags->end(), [&](const std::string& flag) {
                      return mail_equal_fold(flag, wanted);
                    });
                  };
                  // Only the first character counts, so "1 (Highest)" is urgent; the test for
                  // empty must come before front().
                  const bool urgent =
                      !fields->x_priority.empty() &&
                      (fields->x_priority.front() == '1' || fields->x_priority.front() == '2');
                  listing.messages.push_back(MailSummary{
                      .from = fields->from,
                      .subject = fields->subject,
                      .date = fields->date,
                      .uid = *uid,
                      .unread = !has_flag("\\Seen"),
                      .flagged = has_flag("\\Flagged"),
                      .important = urgent || mail_equal_fold(fields->importance, "high")});
                  return {};
                })));
    // Servers usually answer a range in ascending sequence order, so turning it round puts the
    // latest arrivals first. The "Date" fields play no part in the order.
    std::reverse(listing.messages.begin(), listing.messages.end());
    return listing;
  }

  // The letter's size and structure first, so that a letter over the bound
  // is never fetched whole: only its text part is.
  std::expected<MailMessage, MailFailure> fetch_message(std::uint32_t uid,
                                                        std::uint32_t uid_validity) {
    // Tells "no answer" from "wrong answer": an OK without a FETCH means the server has no such
    // letter and gives `Unavailable`, while a FETCH without the UID asked for gives `Limit`.
    bool fetched = false;
    std::optional<std::uint32_t> got_uid;
    std::optional<std::uint32_t> size;
    std::optional<wire::Value> structure;
    TRY(command("a3", "UID FETCH " + std::to_string(uid) + " (UID RFC822.SIZE BODYSTRUCTURE)",
                fetch_wait([&](const wire::Fetch& fetch) -> std::expected<void, MailFailure> {
                  if (fetched) return mail_failed(MailFailure::Protocol);
                  fetched = true;
                  for (const wire::FetchAttribute& attribute : fetch.attributes) {
                    const auto* value = std::get_if<wire::Value>(&attribute.value);
                    if (attribute.name == "UID" && !got_uid) {
                      got_uid = std::get<std::uint32_t>(attribute.value);
                    } else if (attribute.name == "RFC822.SIZE" && !size) {
                      size = std::get<std::uint32_t>(attribute.value);
                    } else if (attribute.name == "BODYSTRUCTURE" && value != nullptr &&
                               !structure) {
                      // Copied, because the structure may be needed by text_part_of long after
                      // this response is gone.
                      structure = *value;
                    } else {
                      return mail_failed(MailFailure::Protocol);
                    }
                  }
                  return {};
                })));
    if (!fetched) return mail_failed(MailFailure::Unavailable);
    if (!got_uid || *got_uid != uid) return mail_failed(MailFailure::Limit);
    // Tag a4 is still free here, as the fetch of the whole letter has not been sent; the later
    // call, after that fetch, uses a5. A server that gave no size falls through and is judged by
    // how much it sends.
    if (size && *size > kMaxMessageBytes) return text_part_of("a4", uid, uid_validity, structure);

    std::optional<std::string> body;
    // The second fetch uses the same variables and tests. Left set, `fetched` would make its first
    // answer look like a repeat.
    fetched = false;
    got_uid.reset();
    TRY(command("a4", "UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[]<0.65536>)",
                fetch_wait([&](const wire::Fetch& fetch) -> std::expected<void, MailFailure> {
                  if (fetched) return mail_failed(MailFailure::Protocol);
                  fetched = true;
                  for (const wire::FetchAttribute& attribute : fetch.attributes) {
                    if (attribute.name == "UID" && !got_uid) {
                      got_uid = std::get<std::uint32_t>(attribute.value);
                    } else if (const auto* section =
                                   std::get_if<wire::BodySection>(&attribute.value);
                               section != nullptr && section->section.empty() && !body &&
                               section->data && section->origin.value_or(0) == 0) {
                      body = *section->data;
                    } else {
                      return mail_failed(MailFailure::Protocol);
                    }
                  }
                  return {};
                })));
    if (!fetched) return mail_failed(MailFailure::Unavailable);
    if (!got_uid || *got_uid != uid || (body && body->size() > kMaxMessageBytes)) {
      return mail_failed(MailFailure::Limit);
    }
    // Without a size the bound filled to its end says the letter goes on.
    if (!size && body && body->size() == kMaxMessageBytes) {
      return text_part_of("a5", uid, uid_validity, structure);
    }
    if (!body) return mail_failed(MailFailure::Protocol);
    return message_of(TRY(outside::letter_text(*body)), uid, uid_validity, false);
  }

  // The text cut to 16384 characters.
  static MailMessage message_of(std::string text, std::uint32_t uid, std::uint32_t uid_validity,
                                bool cut) {
    const base::utf8::Scalars scalars(text);
    auto end = scalars.begin();
    for (std::size_t kept = 0; kept < kMaxTextChars && end != scalars.end(); ++kept) ++end;
    // Both this comparison and the offset must be read before the resize, because the iterator
    // walks over `text`. The offset is in bytes and marks the first character not kept, so the cut
    // falls between characters: 16384 two-byte characters stay whole at 32768 bytes.
    const bool truncated = end != scalars.end();
    if (truncated) text.resize(end.offset());
    return MailMessage{.text = std::move(text),
                       .uid = uid,
                       .uid_validity = uid_validity,
                       .truncated = truncated || cut};
  }

  // A letter over the bound, by its structure: the first text part (as
  // message_text chooses it) within the bound, read as a letter of that
  // one part. A part cut at the bound ends at its last whole line, its
  // transfer encoding undone here and an unfinished UTF-8 sequence dropped.
  std::expected<MailMessage, MailFailure> text_part_of(
      std::string_view tag, std::uint32_t uid, std::uint32_t uid_validity,
      const std::optional<wire::Value>& structure) {
    if (!structure) return mail_failed(MailFailure::Protocol);
    int budget = kMaxPartsVisited;
    const std::optional<TextPart> part = TRY(text_part(*structure, "", budget));
    // With no text part to pick out, nothing of a letter this large can be shown.
    if (!part) return mail_failed(MailFailure::TooLarge);

    // The part is put behind new header lines below, and this leaves 1024 bytes for them within
    // the bound of a letter.
    const std::size_t wanted = kMaxMessageBytes - kPartHeaderRoom;
    std::optional<std::string> data;
    bool fetched = false;
    TRY(command(tag,
                "UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[" + part->section + "]<0." +
                    std::to_string(wanted) + ">)",
                fetch_wait([&](const wire::Fetch& fetch) -> std::expected<void, MailFailure> {
                  if (fetched) return mail_failed(MailFailure::Protocol);
                  fetched = true;
                  for (const wire::FetchAttribute& attribute : fetch.attributes) {
                    const auto* section = std::get_if<wire::BodySection>(&attribute.value);
                    if (attribute.name == "UID" &&
                        std::get_if<std::uint32_t>(&attribute.value) != nullptr) {
                      if (std::get<std::uint32_t>(attribute.value) != uid) {
                        return mail_failed(MailFailure::Limit);
                      }
                    } else if (section != nullptr && section->section == part->section &&
                               section->data && section->origin.value_or(0) == 0 && !data) {
                      data = *section->data;
                    } else {
                      return mail_failed(MailFailure::Protocol);
                    }
                  }
                  return {};
                })));
    if (!fetched) return mail_failed(MailFailure::Unavailable);
    if (!data || data->size() > wanted) return mail_failed(MailFailure::TooLarge);
    // Either sign is enough: the answer filled what was asked for, or the structure stated more
    // bytes than came. A part of exactly `wanted` bytes therefore counts as cut too.
    const bool cut = data->size() == wanted || part->size > data->size();
    std::string encoding = part->encoding;
    if (cut) {
      // Done before decoding, so that no base64 group or quoted-printable escape is left half
      // finished by the cut. Data without any LF is kept as it is.
      if (const std::size_t lf = data->rfind('\n'); lf != std::string::npos) data->resize(lf + 1);
      if (encoding == "base64") {
        auto bytes = mail_base64_bytes(*data);
        if (!bytes) return mail_failed(MailFailure::Protocol);
        *data = std::move(*bytes);
        // The bytes are now decoded, so the new header must say so, or letter_text would decode
        // them a second time. An uncut part keeps its own encoding and is decoded there.
        encoding = "8bit";
      } else if (encoding == "quoted-printable") {
        *data = mail_quoted_bytes(*data, false);
        encoding = "8bit";
      }
      // Has to follow the decoding, since a split sequence shows only in the decoded bytes. It is
      // limited to UTF-8 and an unstated charset because the same byte values mean something else
      // in other charsets.
      if (part->charset.empty() || part->charset == "utf-8" || part->charset == "utf8") {
        data->resize(without_cut_sequence(*data).size());
      }
    }
    std::string letter = "Content-Type: " + part->type + "/" + part->subtype;
    if (!part->charset.empty()) letter += "; charset=\"" + part->charset + "\"";
    letter += "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n";
    letter += *data;
    auto text = outside::letter_text(letter);
    if (!text) {
      // The letter is already known to be over the bound, so running into a limit while reading
      // its part is reported as the letter being too large.
      return mail_failed(text.error() == MailFailure::Limit ? MailFailure::TooLarge : text.error());
    }
    // `cut` marks the message as truncated even when the decoded text is shorter than the
    // character bound.
    return message_of(std::move(*text), uid, uid_validity, cut);
  }

  Stream& stream_;
  ResponseReader reader_;
};

}  // namespace

// Returns none when the request can be used. The key is not looked at, because it can be judged
// only against the UIDVALIDITY the server reports.
std::optional<MailFailure> check_request(std::string_view server, const FolderRequest& request) {
  // No folder at all asks for the folder list, but a folder that is present and empty is invalid.
  // Control characters are refused in each text because a CR or LF would end the command line
  // early.
  if (request.folder && (request.folder->empty() || request.folder->size() > kMaxFolderBytes ||
                         mail_has_control(*request.folder))) {
    return MailFailure::Invalid;
  }
  if (server.empty() || server.size() > 253 || request.address.empty() ||
      request.address.size() > 254 || mail_has_control(request.address)) {
    return MailFailure::Invalid;
  }
  // Only letters, digits, hyphens and dots pass, so a port after a colon or a bracketed address is
  // refused.
  for (const char c : server) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) return MailFailure::Invalid;
  }
  if (request.password.empty() || request.password.size() > 1024 ||
      mail_has_control(request.password)) {
    return MailFailure::Invalid;
  }
  return std::nullopt;
}

// The stream must still hold the server's greeting unread. A failure comes back inside FolderRead,
// so the caller handles one type for all outcomes.
FolderRead run_session(Stream& stream, const FolderRequest& request) {
  Session session(stream);
  auto read = session.run(request);
  if (!read) return FolderRead{read.error()};
  return std::move(*read);
}

}  // namespace kova::integrations::mail
