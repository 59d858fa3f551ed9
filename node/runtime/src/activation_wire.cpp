/*
 * Carries both sides of the activation exchange: a hello line with a nonce, a challenge line, an
 * activate line and an activated line, the last two each ending in a MAC. The MACs are keyed with
 * 32 bytes that read_activation_key loads from the data folder and ensure_activation_key creates
 * when no valid key is there. read_line, send_all and connect_loopback move the lines over TCP and
 * share wait_ready, which holds each wait to the caller's deadline. Nothing is kept between calls,
 * so the caller carries the key, nonce and challenge from step to step.
 */
#include "activation_wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "kova/base/hex.h"
#include "kova/base/utf8.h"
#include "kova/contracts/ids.h"

namespace kova::node_runtime::activation_wire {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHelloPrefix = "1:hello:";
constexpr std::string_view kChallengePrefix = "1:challenge:";
constexpr std::string_view kActivatePrefix = "1:activate:";
constexpr std::string_view kActivatedPrefix = "1:activated:";

// Label, nonce and challenge are joined without separators, which stays unambiguous because nonce
// and challenge have fixed lengths. The buffer fits the longer label: 28 + 16 + 16 = 60 bytes.
Mac labelled_mac(std::string_view label, const Key& key, const Nonce& nonce,
                 const Challenge& challenge) {
  std::array<std::uint8_t, 28 + 16 + 16> message{};
  std::copy(label.begin(), label.end(), message.begin());
  std::copy(nonce.begin(), nonce.end(),
            message.begin() + static_cast<std::ptrdiff_t>(label.size()));
  std::copy(challenge.begin(), challenge.end(),
            message.begin() + static_cast<std::ptrdiff_t>(label.size() + nonce.size()));
  Mac mac{};
  unsigned int length = 0;
  // The length passed is that of the filled part, 24 + 32 = 56 bytes for a request, so the unused
  // zero bytes at the end of the buffer do not enter the MAC.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(),
       label.size() + nonce.size() + challenge.size(), mac.data(), &length);
  return mac;
}

// Empty text passes, so callers check the length as well.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Worked out anew on each round, so signals that interrupt the wait cannot stretch it past the
    // deadline.
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    // A remainder under one microsecond is cut to 0 by the cast; raising it to 1 keeps ppoll
    // waiting instead of returning at once.
    if (micros < 1) micros = 1;
    const timespec timeout{static_cast<time_t>(micros / 1'000'000),
                           static_cast<long>((micros % 1'000'000) * 1000)};
    pollfd entry{fd, events, 0};
    const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
    // Hang-ups and socket errors also count as ready; the caller learns of them from its next
    // socket call.
    if (ready > 0) return true;
    // A timeout (0) or an interrupted call goes round again, and the check at the top ends the
    // loop.
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

Mac request_mac(const Key& key, const Nonce& nonce, const Challenge& challenge) {
  return labelled_mac(kRequestLabel, key, nonce, challenge);
}

Mac acknowledgement_mac(const Key& key, const Nonce& nonce, const Challenge& challenge) {
  return labelled_mac(kAcknowledgementLabel, key, nonce, challenge);
}

bool same_mac(const Mac& a, const Mac& b) noexcept {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool same_bytes(std::string_view a, std::string_view b) noexcept {
  // The sizes must be compared first, since CRYPTO_memcmp reads a.size() bytes from both texts.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hello_line(const Nonce& nonce) {
  return std::string(kHelloPrefix) + base::hex_encode(nonce) + "\n";
}

std::string challenge_line(const Challenge& challenge) {
  return std::string(kChallengePrefix) + base::hex_encode(challenge) + "\n";
}

std::string activate_line(const Nonce& nonce, const Challenge& challenge, const Mac& mac) {
  return std::string(kActivatePrefix) + base::hex_encode(nonce) + ":" +
         base::hex_encode(challenge) + ":" + base::hex_encode(mac) + "\n";
}

std::string activated_line(const Challenge& challenge, const Mac& mac) {
  return std::string(kActivatedPrefix) + base::hex_encode(challenge) + ":" + base::hex_encode(mac) +
         "\n";
}

std::optional<Challenge> parse_challenge_line(std::string_view line) {
  // The one accepted size is 12 + 32 + 1 = 45 bytes. Testing it first keeps back() and the substr
  // below within the line.
  if (line.size() != kChallengePrefix.size() + 32 + 1 || !line.starts_with(kChallengePrefix) ||
      line.back() != '\n') {
    return std::nullopt;
  }
  const std::string_view digits = line.substr(kChallengePrefix.size(), 32);
  if (!is_lower_hex(digits)) return std::nullopt;
  return base::hex_decode_fixed<16>(digits);
}

// Splits the line at its colons into version, verb, nonce, challenge and MAC, then checks them in
// that order. The MAC is recomputed from the caller's own nonce and challenge, not from the line's
// copies.
bool is_valid_activate_line(std::string_view line, const Key& key, const Nonce& nonce,
                            const Challenge& challenge) {
  if (!base::utf8::is_valid(line) || line.empty() || line.back() != '\n') return false;
  line.remove_suffix(1);
  std::array<std::string_view, 5> fields;
  std::size_t count = 0;
  for (;;) {
    const std::size_t colon = line.find(':');
    // Tested before storing, so a sixth field is refused instead of written past the array. A
    // trailing colon counts as a sixth, empty field.
    if (count == fields.size()) return false;
    fields[count++] = line.substr(0, colon);
    if (colon == std::string_view::npos) break;
    line.remove_prefix(colon + 1);
  }
  if (count != 5 || fields[0] != "1" || fields[1] != "activate") return false;
  if (fields[2].size() != 32 || !is_lower_hex(fields[2]) || fields[2] != base::hex_encode(nonce)) {
    return false;
  }
  if (fields[3].size() != 32 || !is_lower_hex(fields[3]) ||
      fields[3] != base::hex_encode(challenge)) {
    return false;
  }
  if (fields[4].size() != 64 || !is_lower_hex(fields[4])) return false;
  const auto mac = base::hex_decode_fixed<32>(fields[4]);
  return mac && same_mac(*mac, request_mac(key, nonce, challenge));
}

std::array<std::uint8_t, 16> fresh_v4_bytes() noexcept {
  return contracts::Uuid::new_v4().bytes();
}

std::optional<Key> read_activation_key(const fs::path& data_dir) {
  const os::UniqueFd fd(::open((data_dir / kActivationKeyFileName).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  // Checking the open descriptor, not the path, ties the result to the file that is read below.
  // The size must match exactly: 64 digits plus a newline make 65 bytes and are refused.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 64) {
    return std::nullopt;
  }
  std::array<char, 64> text{};
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    // End of file here means the file shrank after fstat; a partial key is never returned.
    if (got <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  const std::string_view digits(text.data(), text.size());
  if (!is_lower_hex(digits)) return std::nullopt;
  return base::hex_decode_fixed<32>(digits);
}

std::expected<Key, InstanceError> ensure_activation_key(const fs::path& data_dir) {
  // A valid key is kept, so repeated calls give the same one and requesters that have read it
  // still agree with the owner.
  if (auto key = read_activation_key(data_dir)) return *key;
  const fs::path target = data_dir / kActivationKeyFileName;
  if (!os::remove_if_exists(target)) return std::unexpected(InstanceError::ActivationKey);

  Key key{};
  // Two 16-byte UUIDs fill the 32-byte key. Version and variant fix six bits of each, which leaves
  // 122 random bits per half.
  const auto first = fresh_v4_bytes();
  const auto second = fresh_v4_bytes();
  std::copy(first.begin(), first.end(), key.begin());
  std::copy(second.begin(), second.end(), key.begin() + 16);

  // The temporary file lies in the same folder so that rename can replace the target in one step:
  // a reader finds no file or all 64 digits, never a part. The random name keeps two makers from
  // sharing a temporary file.
  const fs::path temporary = data_dir / (std::string(kActivationKeyFileName) + "." +
                                         contracts::Uuid::new_v4().to_string() + ".tmp");
  if (!os::write_new_file_synced(temporary, base::hex_encode(key), 0600)) {
    return std::unexpected(InstanceError::ActivationKey);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0 || ::chmod(target.c_str(), 0600) != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(InstanceError::ActivationKey);
  }
  // The key must survive a crash right after it was made, or the next owner
  // and the requesters would disagree about it.
  if (!os::sync_folder(data_dir)) return std::unexpected(InstanceError::ActivationKey);
  return key;
}

// Takes one byte per recv so that whatever follows the newline stays in the socket for the next
// call; no buffer has to be carried over.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    // A newline as byte 257 still completes a line; 257 bytes without one end the read.
    if (line.size() >= kMaxLineBytes) return std::nullopt;
    if (!wait_ready(fd, POLLIN, deadline)) return std::nullopt;
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (got < 0) {
      // The data may be gone between the poll and the recv; MSG_DONTWAIT then gives EAGAIN, and
      // the wait resumes under the same deadline.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if (got == 0) return std::nullopt;
    line += byte;
    if (byte == '\n') return line;
  }
}

// The socket may take only part of the bytes, so each round drops what was sent and waits again. A
// false result can therefore follow a partly sent line. Empty input succeeds without touching the
// socket.
bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL: a peer that went away must not kill the daemon with SIGPIPE.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    if (sent == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<os::UniqueFd> connect_loopback(std::uint16_t port, Clock::time_point deadline) {
  os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sockaddr_in is the documented input of connect; the cast is the socket API's.
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);
  if (::connect(fd.get(), generic, sizeof address) == 0) return fd;
  // An interrupted connect goes on in the background like one in progress, so both cases wait for
  // the outcome instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) return std::nullopt;
  if (!wait_ready(fd.get(), POLLOUT, deadline)) return std::nullopt;
  int error = 0;
  socklen_t length = sizeof error;
  // A failed attempt also makes the socket writable; only SO_ERROR tells it from an established
  // connection.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    return std::nullopt;
  }
  return fd;
}

}  // namespace kova::node_runtime::activation_wire
