// The mail lane: the state behind the mail screen. It keeps the account
// settings the user typed (the password only in memory), the connection,
// the folder list, the letters of the selected folder and the open letter,
// and never touches the network: every step returns a `MailStep`, either a
// request the node runs as a mail job or the view and line to draw.
//
//   lane::Mail mail;
//   mail.fill("mail.address", "anna@example.org");
//   lane::MailStep step = mail.connect();                 // Connect{server, address}
//   step = mail.receive(step, lane::MailEvent{lane::Connected{id}}, now);  // ListLetters{...}
//
// Used on the node's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/wire/view.h"

namespace kova::mail::lane {

inline constexpr std::string_view kInbox = "INBOX";

// One row of a letter listing.
struct LetterRow {
  std::string sender;
  std::string subject;
  std::string date_label;
  std::uint32_t uid = 0;
  // The listing's folder stamp, sent back with a letter request.
  std::uint32_t folder_stamp = 0;
  bool unseen = false;
  friend bool operator==(const LetterRow&, const LetterRow&) = default;
};

struct OpenLetter {
  LetterRow row;
  std::string text;
  friend bool operator==(const OpenLetter&, const OpenLetter&) = default;
};

enum class MailView : std::uint8_t { Folders, Settings, Letters, Letter };

// ---------------------------------------------------------------- steps

struct ListFolders {
  std::string password;
  contracts::Uuid connection;
  friend bool operator==(const ListFolders&, const ListFolders&) = default;
};
struct Connect {
  std::string server;
  std::string address;
  // The letter to open once connected.
  std::optional<LetterRow> letter;
  friend bool operator==(const Connect&, const Connect&) = default;
};
struct Revoke {
  contracts::Uuid connection;
  friend bool operator==(const Revoke&, const Revoke&) = default;
};
struct ListLetters {
  std::string password;
  std::string folder;
  contracts::Uuid connection;
  friend bool operator==(const ListLetters&, const ListLetters&) = default;
};
struct FetchLetter {
  LetterRow row;
  std::string password;
  std::string folder;
  contracts::Uuid connection;
  std::uint32_t uid = 0;
  friend bool operator==(const FetchLetter&, const FetchLetter&) = default;
};
struct Screen {
  MailView view = MailView::Settings;
  std::string line;
  wire::Mark mark = wire::Mark::None;
  friend bool operator==(const Screen&, const Screen&) = default;
};

struct MailStep {
  std::variant<ListFolders, Connect, Revoke, ListLetters, FetchLetter, Screen> v;
  friend bool operator==(const MailStep&, const MailStep&) = default;
};

// ---------------------------------------------------------------- events

struct LetterHeader {
  std::string sender;
  std::string subject;
  std::string date;
  std::uint32_t uid = 0;
  bool unseen = false;
  friend bool operator==(const LetterHeader&, const LetterHeader&) = default;
};

struct Folders {
  std::vector<std::string> names;
  // How each name reads on the screen (a decoded form of the name as the
  // server sent it); none: as the names.
  std::vector<std::string> labels;
};
struct Connected {
  contracts::Uuid connection;
};
struct Revoked {};
struct Letters {
  std::vector<LetterHeader> headers;
  std::uint32_t folder_stamp = 0;
};
struct Letter {
  std::string text;
  bool truncated = false;
};
// Why a request failed, where the service said so: the server refused the
// password, the server name is not one to connect to, or the letter is too
// large to read even its text.
enum class FailCause : std::uint8_t {
  None,
  PasswordRefused,
  ServerRefused,
  TooLarge,
  // The server's name leads to an address in a private network.
  AddressNotAllowed,
};

struct Failed {
  // The service did not answer, or the job gave no mail result; false:
  // access was refused.
  bool transient = true;
  FailCause cause = FailCause::None;
};

struct MailEvent {
  std::variant<Folders, Connected, Revoked, Letters, Letter, Failed> v;
};

// Which request a folder request builds.
struct ListLettersRequest {};
struct FetchLetterRequest {
  LetterRow row;
};

// ---------------------------------------------------------------- the lane

class Mail {
 public:
  // "mail.address" (trimmed), "mail.server" (trimmed; a non-empty one is
  // the user's from then on) and "mail.password" (as typed); any other
  // field is dropped.
  void fill(std::string_view field_id, std::string_view value);

  [[nodiscard]] MailStep connect();
  [[nodiscard]] MailStep disconnect();
  [[nodiscard]] MailStep select_folder(std::string_view name);
  [[nodiscard]] MailStep letter(const LetterRow& row);
  // Folds the outcome of the request that was run; `now` is the local time
  // with its offset, for the letters' date labels.
  [[nodiscard]] MailStep receive(const MailStep& request, const MailEvent& event,
                                 const contracts::OffsetDateTime& now);
  // The request with the current password and folder ("INBOX" when none
  // is selected).
  [[nodiscard]] MailStep folder_request(
      const contracts::Uuid& connection,
      const std::variant<ListLettersRequest, FetchLetterRequest>& request) const;

  [[nodiscard]] const std::vector<std::string>& folders() const noexcept { return folders_; }
  // How the folder `name` reads on the screen: its label from the last
  // listing, else the name.
  [[nodiscard]] const std::string& folder_label(const std::string& name) const noexcept;
  [[nodiscard]] const std::string& folder() const noexcept { return folder_; }
  [[nodiscard]] const std::string& address() const noexcept { return address_; }
  [[nodiscard]] const std::string& server() const noexcept { return server_; }
  [[nodiscard]] const std::string& password() const noexcept { return password_; }
  [[nodiscard]] const std::vector<LetterRow>& letters() const noexcept { return letters_; }
  [[nodiscard]] const std::optional<OpenLetter>& open() const noexcept { return open_; }
  // The connection, when connected.
  [[nodiscard]] const std::optional<contracts::Uuid>& connection() const noexcept {
    return connection_;
  }
  [[nodiscard]] bool manual_server() const noexcept { return manual_server_; }

 private:
  [[nodiscard]] std::string selected_folder() const;
  [[nodiscard]] std::string line_of_inbox() const;
  [[nodiscard]] MailStep not_responding() const;
  [[nodiscard]] MailStep server_not_found();
  [[nodiscard]] MailStep refused_by_server(FailCause cause);

  std::vector<std::string> folders_;
  std::vector<std::string> folder_labels_;
  std::string folder_;
  std::string address_;
  std::string server_;
  std::string password_;
  std::vector<LetterRow> letters_;
  std::optional<OpenLetter> open_;
  std::optional<contracts::Uuid> connection_;
  bool manual_server_ = false;
};

// The provider's IMAP host of a well-known mail domain (trimmed, ASCII
// letters lower-cased, compared whole); none for any other domain.
[[nodiscard]] std::optional<std::string_view> provider_host(std::string_view domain);

// The provider's host, else "imap." and the domain trimmed and lower-cased.
[[nodiscard]] std::string imap_server(std::string_view domain);

// "Во входящих <n> письмо|письма|писем, новых <k>." ("новых нет." for none).
[[nodiscard]] std::string inbox_line(std::uint64_t count, std::uint64_t unseen);

// "%H:%M" for a date on now's local day, "%d.%m" for another day (both in
// now's offset); the first 16 characters of the text when it is not an
// RFC 3339 date and time.
[[nodiscard]] std::string letter_date_label(std::string_view date,
                                            const contracts::OffsetDateTime& now);

}  // namespace kova::mail::lane
