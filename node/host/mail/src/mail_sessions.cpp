#include "kova/node_mail/mail_sessions.h"

#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/timestamp.h"
#include "kova/integrations/mail_reader.h"

namespace kova::node_host::mail {
namespace {

namespace c = contracts;

bool acceptable_secret(std::string_view secret) {
  return !secret.empty() && secret.size() <= kMaxSecretBytes && base::utf8::is_valid(secret) &&
         !base::unicode::contains_control(secret);
}

// Holds one of the read slots for as long as it lives.
class ReadSlot {
 public:
  explicit ReadSlot(std::atomic<std::uint32_t>& in_flight) : in_flight_(in_flight) {
    std::uint32_t taken = in_flight_.load(std::memory_order_acquire);
    while (taken < kMaxReadsInFlight) {
      if (in_flight_.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel)) {
        held_ = true;
        return;
      }
    }
  }
  ReadSlot(const ReadSlot&) = delete;
  ReadSlot& operator=(const ReadSlot&) = delete;
  ~ReadSlot() {
    if (held_) in_flight_.fetch_sub(1, std::memory_order_acq_rel);
  }
  [[nodiscard]] bool held() const noexcept { return held_; }

 private:
  std::atomic<std::uint32_t>& in_flight_;
  bool held_ = false;
};

mail_results::Failed failed(std::uint8_t code) {
  return mail_results::Failed{code};
}
mail_results::Failed failed(im::MailFailure failure) {
  return mail_results::Failed{static_cast<std::uint8_t>(failure)};
}

}  // namespace

MessageKey MessageKey::in_folder(const c::Uuid& session_id, std::string_view folder,
                                 const im::MailMessage& message) {
  return MessageKey{.folder = std::string(folder),
                    .session_id = session_id,
                    .digest = base::sha256(message.text),
                    .reference = im::MessageUid{message.uid_validity, message.uid}};
}

MailSessions::MailSessions(Seams seams) : seams_(std::move(seams)) {
  if (!seams_.reader) {
    seams_.reader = [](std::string_view server, const im::FolderRequest& request) {
      return im::read_folder(server, request);
    };
  }
  if (!seams_.monotonic) seams_.monotonic = [] { return std::chrono::steady_clock::now(); };
  if (seams_.clock == nullptr) seams_.clock = &SystemRuntime::system_now;
}

MailResult MailSessions::handle(const MailRequest& request) {
  if (const auto* connecting = std::get_if<mail_requests::Connect>(&request)) {
    return connect(*connecting);
  }
  if (const auto* leaving = std::get_if<mail_requests::Disconnect>(&request)) {
    return disconnect(*leaving);
  }
  if (const auto* folder = std::get_if<mail_requests::ReadFolder>(&request)) {
    return read(folder->secret, folder->session_id, folder->folder, folder->message);
  }
  if (const auto* inbox = std::get_if<mail_requests::ReadInbox>(&request)) {
    return read(inbox->secret, inbox->session_id, "INBOX", std::nullopt);
  }
  const auto& message = std::get<mail_requests::ReadInboxMessage>(request);
  return read(message.secret, message.session_id, "INBOX", message.message);
}

std::optional<MessageKey> MailSessions::last_message() const {
  std::lock_guard lock(mutex_);
  return last_message_;
}

bool MailSessions::covers(const c::Uuid& token, const MessageKey& letter) const {
  return mail_access_source(token) && last_message_ && letter.session_id == token &&
         *last_message_ == letter;
}

bool MailSessions::act_on_letter(const c::Uuid& token, const MessageKey& letter,
                                 const std::function<void()>& act) {
  std::lock_guard lock(mutex_);
  if (!covers(token, letter)) return false;
  act();
  return true;
}

std::optional<std::string> MailSessions::letter_text(const c::Uuid& token,
                                                     const MessageKey& letter) const {
  std::lock_guard lock(mutex_);
  if (!covers(token, letter)) return std::nullopt;
  return last_text_;
}

MailResult MailSessions::connect(const mail_requests::Connect& request) {
  if (auto refused = im::validate_source(request.server, request.address)) return failed(*refused);
  std::lock_guard lock(mutex_);
  if (refused_.load(std::memory_order_acquire)) return failed(kRefused);
  source_ = Source{request.server, request.address};
  session_id_ = c::Uuid::new_v4();
  deadline_ = seams_.monotonic() + kSessionLifetime;
  last_message_.reset();
  last_text_.clear();
  opened_.clear();
  return mail_results::Connected{
      .session_id = session_id_,
      .lifetime_seconds = static_cast<std::uint32_t>(kSessionLifetime.count())};
}

MailResult MailSessions::disconnect(const mail_requests::Disconnect& request) {
  std::lock_guard lock(mutex_);
  if (source_ && session_id_ == request.session_id) source_.reset();
  return mail_results::Disconnected{};
}

std::optional<MailSessions::Source> MailSessions::mail_access_source(
    const c::Uuid& session_id) const {
  if (refused_.load(std::memory_order_acquire) || !source_ || session_id != session_id_ ||
      seams_.monotonic() >= deadline_) {
    return std::nullopt;
  }
  return source_;
}

MailResult MailSessions::read(const std::string& secret, const c::Uuid& session_id,
                              std::optional<std::string> folder,
                              std::optional<im::MessageUid> message) {
  {
    std::lock_guard lock(mutex_);
    if (!mail_access_source(session_id)) return failed(kRefused);
  }
  if (!acceptable_secret(secret)) return failed(kRefused);
  const ReadSlot slot(reads_in_flight_);
  if (!slot.held()) return failed(kLimit);
  std::optional<Source> source;
  {
    std::lock_guard lock(mutex_);
    source = mail_access_source(session_id);
  }
  if (!source) return failed(kRefused);

  const std::string folder_name = folder.value_or(std::string{});
  im::FolderRead reading =
      seams_.reader(source->server, im::FolderRequest{.address = source->address,
                                                      .password = secret,
                                                      .folder = std::move(folder),
                                                      .key = message});
  if (const auto* failure = std::get_if<im::MailFailure>(&reading.v)) return failed(*failure);

  {
    std::lock_guard lock(mutex_);
    if (!mail_access_source(session_id)) return failed(kRefused);
    if (const auto* letter = std::get_if<im::MailMessage>(&reading.v)) {
      if (letter->text.size() > im::kMaxMessageBytes) return failed(kLimit);
      last_message_ = MessageKey::in_folder(session_id, folder_name, *letter);
      last_text_ = letter->text;
      opened_.emplace(folder_name, letter->uid_validity, letter->uid);
    } else {
      if (auto* listing = std::get_if<im::MailListing>(&reading.v)) {
        for (im::MailSummary& summary : listing->messages) {
          if (opened_.contains({folder_name, listing->uid_validity, summary.uid})) {
            summary.unread = false;
          }
        }
      }
      last_message_.reset();
      last_text_.clear();
    }
  }
  return mail_results::Reading{.read = std::move(reading),
                               .read_at = c::format_timestamp(seams_.clock().truncated_to_millis(),
                                                              c::TimestampForm::Millis)};
}

}  // namespace kova::node_host::mail
