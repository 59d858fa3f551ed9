// The IMAP folder reader's session: after the connection is made, it reads
// the greeting, logs in and does one thing (lists the folders, lists the
// newest letters of a folder by their headers, or fetches one letter),
// under fixed limits on every count and size a server can inflate.
//
//   mail::FolderRequest request{.address = a, .password = p, .folder = "INBOX"};
//   if (auto refused = mail::check_request(server, request)) return *refused;   // Invalid
//   mail::FolderRead read = mail::run_session(stream, request);
//
// The stream is the connection's plaintext side; its errors say whether a
// byte budget ran out. Nothing here logs, and the password is written only
// to the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kova::integrations::mail {

// Fixed values: the node copies the byte unchanged. `Rejected`: the server
// refused the login (a tagged NO to LOGIN), which trying again does not
// mend. `TooLarge`: a letter over 65536 bytes whose text part could not be
// read within that bound either. `AddressNotAllowed`: the server's name
// leads to an address the reader never connects to (a private, loopback or
// other non-public one).
enum class MailFailure : std::uint8_t {
  Invalid = 0,
  Unavailable = 1,
  Protocol = 2,
  Limit = 3,
  Rejected = 4,
  TooLarge = 5,
  AddressNotAllowed = 6,
};

inline constexpr std::size_t kMaxResponseBytes = 67584;
inline constexpr std::size_t kMaxResponsesPerCommand = 64;
inline constexpr std::size_t kMaxFolders = 63;
inline constexpr std::size_t kMaxFolderBytes = 512;
inline constexpr std::size_t kMaxSummaries = 20;
inline constexpr std::size_t kMaxHeaderBytes = 8192;
inline constexpr std::size_t kMaxFieldChars = 512;
inline constexpr std::size_t kMaxMessageBytes = 65536;
// The MIME parts one search for a letter's text visits at most.
inline constexpr int kMaxPartsVisited = 32;

struct MessageUid {
  std::uint32_t uid_validity = 0;
  std::uint32_t uid = 0;
  friend bool operator==(const MessageUid&, const MessageUid&) = default;
};

struct MailSummary {
  std::string from;
  std::string subject;
  std::string date;
  std::uint32_t uid = 0;
  bool unread = false;
  bool flagged = false;
  bool important = false;
  friend bool operator==(const MailSummary&, const MailSummary&) = default;
};

struct MailListing {
  std::vector<MailSummary> messages;  // newest first
  std::uint32_t uid_validity = 0;
  bool incomplete = false;
  friend bool operator==(const MailListing&, const MailListing&) = default;
};

inline constexpr std::size_t kMaxTextChars = 16384;

// One letter's readable text, at most 16384 characters.
struct MailMessage {
  std::string text;
  std::uint32_t uid = 0;
  std::uint32_t uid_validity = 0;
  // The text was longer and is cut to its first 16384 characters.
  bool truncated = false;
  friend bool operator==(const MailMessage&, const MailMessage&) = default;
};

struct Folders {
  std::vector<std::string> names;
  friend bool operator==(const Folders&, const Folders&) = default;
};

struct FolderRead {
  std::variant<Folders, MailListing, MailMessage, MailFailure> v;
  friend bool operator==(const FolderRead&, const FolderRead&) = default;
};

struct FolderRequest {
  std::string address;
  std::string password;
  std::optional<std::string> folder;  // none: list the folders
  std::optional<MessageUid> key;      // with a folder: read that one message
};

// A failure of the stream below the session.
struct StreamError {
  // A byte budget of the call ran out (a time-out marked "mail budget").
  bool budget = false;
};

// The plaintext side of the connection.
class Stream {
 public:
  virtual ~Stream() = default;
  // Some bytes into `into`, at least one; 0 at the end of the stream.
  virtual std::expected<std::size_t, StreamError> read(std::span<char> into) = 0;
  // All of `bytes`, flushed.
  virtual std::expected<void, StreamError> write(std::string_view bytes) = 0;
};

// `Invalid` when the server, the address, the folder or the password fails
// its check: a server of at most 253 bytes of ASCII letters, digits, "-"
// and "."; an address of 1 to 254 bytes, a password of 1 to 1024 and a
// folder of 1 to 512, none with a control character. The server's public
// address test is the caller's.
[[nodiscard]] std::optional<MailFailure> check_request(std::string_view server,
                                                       const FolderRequest& request);

// The session over a connected stream: the greeting, LOGIN, then LIST,
// EXAMINE with a header FETCH, or EXAMINE with the UID FETCH of a letter's
// size and structure, then of the letter within 65536 bytes. A letter over
// 65536 bytes is read by its structure alone: its first text part (as
// message_text chooses it), within the bound, `truncated` when cut; the
// rest of it is never fetched.
[[nodiscard]] FolderRead run_session(Stream& stream, const FolderRequest& request);

// The header fields a listing keeps: the decoded value of the first field
// of each name (any letter case), control characters dropped, at most 512
// characters; none when the block is not a header block. The date is RFC
// 3339 text in the letter's own offset ("2027-01-01T11:00:00+03:00") when
// its "Date" field reads as a date, else the field as written.
struct HeaderFields {
  std::string x_priority;
  std::string from;
  std::string subject;
  std::string date;
  std::string importance;
  friend bool operator==(const HeaderFields&, const HeaderFields&) = default;
};
[[nodiscard]] std::optional<HeaderFields> read_header_fields(std::string_view block);

// The readable text of a raw message: the first text/plain part with
// non-blank text, or the first text/html part (its text as web::page_text
// reads a page: no scripts, styles, forms or head), in depth-first order, attachments left out;
// control characters but TAB and LF removed (CR LF becomes LF). `Limit` for more than 16
// "content-type" in the bytes or more than 32 parts visited; `Protocol` for
// a message that does not parse, a body that does not decode in its
// charset, or no text. This reads in the calling process; the session
// reads a fetched letter through outside::letter_text (outside_reader.h),
// which runs this in the reader program within a memory and time budget.
[[nodiscard]] std::expected<std::string, MailFailure> message_text(std::string_view raw);

// A folder's name for display: IMAP's modified UTF-7 ("&BCAEMARBBEEESwQ7BDoEOA-"
// is "Рассылки", "&-" is "&") decoded; a name that is not well-formed in it
// is shown as the server sent it. Commands keep the name as sent.
[[nodiscard]] std::string folder_label(std::string_view name);

// RFC 2047 header text: each encoded word ("=?charset?B|Q?text?=") decoded
// whole, the white space between two adjacent words dropped, and adjacent
// words in one charset joined before their bytes are read, so that a
// character split across two words reads whole. A word that does not
// decode stays as written.
[[nodiscard]] std::string decode_header_text(std::string_view value);

}  // namespace kova::integrations::mail
