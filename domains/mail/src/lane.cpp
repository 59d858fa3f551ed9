/*
 * Decides the next step of a mail session: each step is either a screen to show or a request for
 * the caller to carry out, and no network work is done here. The usual path is fill(), then
 * connect(), whose request comes back to receive() with its event; a Connected event leads
 * straight to a letter list or a letter fetch. The connection, password, folder and listed letters
 * stay in the Mail object between calls, so each failure branch also decides which of them
 * survive.
 */
#include "kova/mail/lane.h"

#include <algorithm>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::mail::lane {
namespace {

namespace c = kova::contracts;
using wire::Mark;

constexpr std::string_view kNeedAccount = "Нужны адрес и пароль приложения.";
constexpr std::string_view kGrantNote =
    "Чтение папок и писем разрешается на 5 минут. Пароль храню только в памяти.";
constexpr std::string_view kRefused = "Доступ к почте истёк или отклонён.";
constexpr std::string_view kSilent = "Почта не отвечает. Попробую ещё раз по кнопке.";
constexpr std::string_view kPasswordRefused =
    "Сервер почты не принял пароль. Впишите пароль приложения заново.";
constexpr std::string_view kTooLarge = "Письмо слишком большое: не могу прочитать даже его текст.";

struct Provider {
  std::string_view domain;
  std::string_view host;
};

// Twenty consumer mail domains of six providers.
constexpr Provider kProviders[] = {
    {"gmail.com", "imap.gmail.com"},
    {"googlemail.com", "imap.gmail.com"},
    {"yandex.ru", "imap.yandex.ru"},
    {"yandex.com", "imap.yandex.ru"},
    {"ya.ru", "imap.yandex.ru"},
    {"yandex.by", "imap.yandex.ru"},
    {"yandex.kz", "imap.yandex.ru"},
    {"yandex.ua", "imap.yandex.ru"},
    {"mail.ru", "imap.mail.ru"},
    {"inbox.ru", "imap.mail.ru"},
    {"list.ru", "imap.mail.ru"},
    {"bk.ru", "imap.mail.ru"},
    {"internet.ru", "imap.mail.ru"},
    {"outlook.com", "outlook.office365.com"},
    {"hotmail.com", "outlook.office365.com"},
    {"live.com", "outlook.office365.com"},
    {"icloud.com", "imap.mail.me.com"},
    {"me.com", "imap.mail.me.com"},
    {"rambler.ru", "imap.rambler.ru"},
    {"ro.ru", "imap.rambler.ru"},
};
static_assert(std::size(kProviders) == 20);

// Changes A to Z only. Bytes of multi-byte UTF-8 characters lie outside that range and pass
// through untouched, whatever the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// The text after the last "@", when there is one.
std::optional<std::string_view> mail_domain(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return address.substr(at + 1);
}

MailStep screen(MailView view, std::string_view line, Mark mark = Mark::None) {
  return MailStep{Screen{.view = view, .line = std::string(line), .mark = mark}};
}

// The local day and second of the day of an instant in an offset.
struct LocalTime {
  c::CivilDate date;
  std::int64_t second_of_day = 0;
};
// Shifts the instant by the offset and then reads the shifted value as if it were UTC, which
// yields the local date. Fractions of a second are dropped; none when the shifted time cannot be
// represented.
std::optional<LocalTime> local_time(c::Timestamp utc, std::int32_t offset_seconds) {
  const auto moved = c::Timestamp::from_parts(utc.seconds() + offset_seconds, 0);
  if (!moved) return std::nullopt;
  const std::int64_t seconds = moved->seconds();
  // The remainder is negative for instants before 1970, so a day is added and the remainder taken
  // again: -1 becomes 86399, while 86400 still becomes 0.
  return LocalTime{.date = moved->utc_date(), .second_of_day = ((seconds % 86400) + 86400) % 86400};
}

// Writes the last two decimal digits with a leading zero: 7 gives "07". The value must not be
// negative.
void append_two(std::string& out, std::int64_t value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

// Matches the whole domain after trimming and lowering it, so a subdomain of a listed domain is
// not found. The returned view points into the constant table and stays valid.
std::optional<std::string_view> provider_host(std::string_view domain) {
  const std::string wanted = ascii_lower(base::unicode::trim(domain));
  for (const Provider& provider : kProviders) {
    if (provider.domain == wanted) return provider.host;
  }
  return std::nullopt;
}

// Falls back to a guess for an unlisted domain: "YA.RU" gives "imap.yandex.ru", while
// "Example.org" gives "imap.example.org". server_not_found() handles the case where that guess
// leads nowhere.
std::string imap_server(std::string_view domain) {
  if (const auto host = provider_host(domain)) return std::string(*host);
  return "imap." + ascii_lower(base::unicode::trim(domain));
}

// Picks the Russian plural form from the last digits. 1 and 21 take "письмо", 2 to 4 and 22 take
// "письма", the rest take "писем". The teens are exceptions: 11 and 112 end in 1 and 2 but still
// take "писем".
std::string inbox_line(std::uint64_t count, std::uint64_t unseen) {
  std::string_view word = "писем";
  if (count % 10 == 1 && count % 100 != 11) {
    word = "письмо";
  } else if (count % 10 >= 2 && count % 10 <= 4 && (count % 100 < 12 || count % 100 > 14)) {
    word = "письма";
  }
  std::string out = "Во входящих " + std::to_string(count) + " " + std::string(word) + ", новых ";
  out += unseen > 0 ? std::to_string(unseen) + "." : std::string("нет.");
  return out;
}

// Compares both days in the offset of `now`, not in the letter's own. With an offset of 10800
// seconds, a letter of 22:30 UTC falls on the next local day at second 5400: it shows "01:30" if
// that day is today, and otherwise its day and month, without a year.
std::string letter_date_label(std::string_view date, const c::OffsetDateTime& now) {
  const auto read = c::parse_rfc3339_strict(base::unicode::trim(date));
  const auto today = local_time(now.utc, now.offset_seconds);
  const auto then = read ? local_time(read->utc, now.offset_seconds) : std::nullopt;
  if (!then || !today) {
    // The first 16 characters as written.
    return std::string(base::utf8::first_chars(date, 16));
  }
  std::string out;
  if (then->date == today->date) {
    append_two(out, then->second_of_day / 3600);
    out += ':';
    append_two(out, then->second_of_day / 60 % 60);
  } else {
    append_two(out, then->date.day());
    out += '.';
    append_two(out, then->date.month());
  }
  return out;
}

void Mail::fill(std::string_view field_id, std::string_view value) {
  if (field_id == "mail.address") {
    address_ = std::string(base::unicode::trim(value));
  } else if (field_id == "mail.server") {
    server_ = std::string(base::unicode::trim(value));
    // Once a server has been typed, connect() stops deriving one from the address. Emptying the
    // field later does not lift the flag, so connect() then returns to the form.
    if (!server_.empty()) manual_server_ = true;
  } else if (field_id == "mail.password") {
    // Unlike the other fields, the password is kept exactly as typed, spaces included.
    password_ = std::string(value);
  }
}

MailStep Mail::connect() {
  const auto domain = mail_domain(address_);
  if (!domain) return screen(MailView::Settings, kNeedAccount);
  // Derived again on each call, so a corrected address also changes the server, unless the user
  // has named one.
  if (!manual_server_) server_ = imap_server(*domain);
  if (server_.empty() || password_.empty()) return screen(MailView::Settings, kNeedAccount);
  return MailStep{Connect{.server = server_, .address = address_, .letter = std::nullopt}};
}

MailStep Mail::disconnect() {
  // Nothing is cleared yet: the connection and password go only when receive() sees the Revoked
  // event. Without a connection there is nothing to revoke, and dropping the password is enough.
  if (connection_) return MailStep{Revoke{*connection_}};
  password_.clear();
  return screen(MailView::Settings, kGrantNote);
}

MailStep Mail::select_folder(std::string_view name) {
  // Compares with the folder names, not their labels. An unknown name leaves the current folder
  // and letters as they were.
  if (std::find(folders_.begin(), folders_.end(), name) == folders_.end()) {
    return screen(MailView::Folders, kRefused);
  }
  folder_ = std::string(name);
  // The rows belong to the previous folder, and receive() looks rows up by uid alone, so they must
  // not remain beside the new folder's letters.
  letters_.clear();
  open_.reset();
  if (connection_ && !password_.empty()) return folder_request(*connection_, ListLettersRequest{});
  return screen(MailView::Settings, kGrantNote);
}

MailStep Mail::letter(const LetterRow& row) {
  if (connection_) return folder_request(*connection_, FetchLetterRequest{row});
  return screen(MailView::Settings, kGrantNote);
}

// Puts the password, folder and connection into the request itself, so whoever carries it out
// needs nothing more from this object. A fetch also carries its row, which receive() uses to show
// the opened letter.
MailStep Mail::folder_request(
    const c::Uuid& connection,
    const std::variant<ListLettersRequest, FetchLetterRequest>& request) const {
  if (const auto* fetch = std::get_if<FetchLetterRequest>(&request)) {
    return MailStep{FetchLetter{.row = fetch->row,
                                .password = password_,
                                .folder = selected_folder(),
                                .connection = connection,
                                .uid = fetch->row.uid}};
  }
  return MailStep{
      ListLetters{.password = password_, .folder = selected_folder(), .connection = connection}};
}

std::string Mail::selected_folder() const {
  return folder_.empty() ? std::string(kInbox) : folder_;
}

// Counts the rows listed in memory, so the numbers follow the last list and the letters opened
// since.
std::string Mail::line_of_inbox() const {
  if (letters_.empty()) return "Во входящих пусто.";
  const auto unseen = static_cast<std::uint64_t>(std::count_if(
      letters_.begin(), letters_.end(), [](const LetterRow& row) { return row.unseen; }));
  return inbox_line(letters_.size(), unseen);
}

// Keeps the connection, password and letters, so the same action can be tried again. Letters
// already listed stay on screen; with none, the form is shown.
MailStep Mail::not_responding() const {
  return screen(letters_.empty() ? MailView::Settings : MailView::Letters, kSilent, Mark::Offline);
}

// Asks for a server name only when the guessed one is the likely culprit: the user did not type
// it, the domain is not in the provider table, and no letters are held. Otherwise the failure
// counts as silence. Setting the flag keeps the next connect() from guessing the same name again.
MailStep Mail::server_not_found() {
  if (manual_server_) return not_responding();
  const auto domain = mail_domain(address_);
  if (domain && provider_host(*domain)) return not_responding();
  if (!letters_.empty()) return not_responding();
  manual_server_ = true;
  connection_.reset();
  return screen(MailView::Settings, "Сервер почты не нашёлся. Впишите его ниже.", Mark::Offline);
}

// Pairs names and labels by index. An unknown name is returned as it came, so the reference may be
// to the argument itself and lives no longer than that argument or the label list.
const std::string& Mail::folder_label(const std::string& name) const noexcept {
  for (std::size_t i = 0; i < folders_.size() && i < folder_labels_.size(); ++i) {
    if (folders_[i] == name) return folder_labels_[i];
  }
  return name;
}

// A refusal the server made for good: the password is never tried again
// until the user types another, and a server name it cannot take is asked
// for in the form.
MailStep Mail::refused_by_server(FailCause cause) {
  switch (cause) {
    case FailCause::PasswordRefused:
      connection_.reset();
      password_.clear();
      return screen(MailView::Settings, kPasswordRefused, Mark::Failed);
    case FailCause::ServerRefused:
      connection_.reset();
      // Without this flag connect() would derive the refused name again from the address. The
      // password is kept, since only the server is at fault.
      manual_server_ = true;
      return screen(MailView::Settings,
                    "Сервер почты «" + server_ +
                        "» не подходит: нужен адрес IMAP-сервера в интернете. Впишите другой.",
                    Mark::Failed);
    case FailCause::AddressNotAllowed:
      connection_.reset();
      manual_server_ = true;
      return screen(MailView::Settings,
                    "Сервер почты «" + server_ +
                        "» ведёт на адрес локальной сети, такой адрес не разрешён. Впишите другой.",
                    Mark::Failed);
    // Concerns one letter only, so the connection and password stay usable.
    case FailCause::TooLarge:
      return screen(letters_.empty() ? MailView::Settings : MailView::Letters, kTooLarge,
                    Mark::Failed);
    case FailCause::None:
      break;
  }
  return not_responding();
}

// Pairs an event with the request that caused it and returns the next step. A success event counts
// only with its own request; any other pairing falls through to the failure checks and ends as
// "not responding".
MailStep Mail::receive(const MailStep& request, const MailEvent& event,
                       const c::OffsetDateTime& now) {
  const auto* failed = std::get_if<Failed>(&event.v);
  if (std::holds_alternative<Revoke>(request.v)) {
    // Without a Revoked event the outcome is unknown, so the connection is kept and disconnect()
    // can ask again.
    if (!std::holds_alternative<Revoked>(event.v)) {
      return screen(MailView::Settings, "Не знаю, отозван ли доступ. Закрытие Ковы завершит его.",
                    Mark::Unknown);
    }
    connection_.reset();
    password_.clear();
    letters_.clear();
    open_.reset();
    return screen(MailView::Settings, "Доступ к почте отозван. Пароль удалён из памяти.");
  }
  if (std::holds_alternative<ListFolders>(request.v)) {
    if (const auto* folders = std::get_if<Folders>(&event.v)) {
      folders_ = folders->names;
      // folder_label() relies on labels matching names one to one; when the counts differ, the
      // names serve as their own labels.
      folder_labels_ =
          folders->labels.size() == folders->names.size() ? folders->labels : folders->names;
      open_.reset();
      return screen(MailView::Folders, "Выбрать папку");
    }
  }
  if (const auto* connect = std::get_if<Connect>(&request.v)) {
    if (const auto* connected = std::get_if<Connected>(&event.v)) {
      connection_ = connected->connection;
      // A letter carried by the connect request is opened directly, without listing the folder
      // first.
      if (connect->letter)
        return folder_request(*connection_, FetchLetterRequest{*connect->letter});
      return folder_request(*connection_, ListLettersRequest{});
    }
  }
  if (std::holds_alternative<ListLetters>(request.v)) {
    if (const auto* listed = std::get_if<Letters>(&event.v)) {
      letters_.clear();
      for (const LetterHeader& header : listed->headers) {
        letters_.push_back(LetterRow{.sender = header.sender,
                                     .subject = header.subject,
                                     .date_label = letter_date_label(header.date, now),
                                     .uid = header.uid,
                                     .folder_stamp = listed->folder_stamp,
                                     .unseen = header.unseen});
      }
      open_.reset();
      return screen(MailView::Letters, line_of_inbox());
    }
  }
  if (const auto* fetch = std::get_if<FetchLetter>(&request.v)) {
    if (const auto* letter = std::get_if<Letter>(&event.v)) {
      const auto row = std::find_if(letters_.begin(), letters_.end(),
                                    [&](const LetterRow& r) { return r.uid == fetch->uid; });
      if (row != letters_.end()) row->unseen = false;
      // Built from the request's row because the list may no longer hold that letter. Marking the
      // listed row as read first makes the status line count it: with 5 letters and 2 unseen,
      // opening an unseen one leaves "новых 1".
      LetterRow opened = fetch->row;
      opened.unseen = false;
      open_ = OpenLetter{.row = std::move(opened), .text = letter->text};
      return screen(MailView::Letter, letter->truncated
                                          ? std::string("Письмо длинное — показываю начало.")
                                          : line_of_inbox());
    }
  }
  // Named causes come before the general check below, which would drop the password even for a
  // letter that is merely too large.
  if (failed != nullptr && failed->cause != FailCause::None) {
    return refused_by_server(failed->cause);
  }
  // A lasting failure without a named cause is treated as lost access: both connection and
  // password go, and the user starts again from the form.
  if (failed != nullptr && !failed->transient) {
    connection_.reset();
    password_.clear();
    return screen(MailView::Settings, kRefused, Mark::Failed);
  }
  if (failed != nullptr && std::holds_alternative<ListLetters>(request.v)) {
    return server_not_found();
  }
  return not_responding();
}

}  // namespace kova::mail::lane
