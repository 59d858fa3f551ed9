// The building blocks of the activation exchange, shared by the owner's listener threads and
// the requester: the hand-over key file, the MACs, the four line forms, and a
// line transport in which every read and write is bounded by a deadline.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kova/node_runtime/instance_owner.h"
#include "kova/os/file.h"

namespace kova::node_runtime::activation_wire {

using Clock = std::chrono::steady_clock;
using Key = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 16>;
using Challenge = std::array<std::uint8_t, 16>;
using Mac = std::array<std::uint8_t, 32>;

// The two MAC labels. Each names its message and the exchange's version, so
// a request MAC can never pass as an acknowledgement or the reverse.
inline constexpr std::string_view kRequestLabel = "kova-activate-request-v1";
inline constexpr std::string_view kAcknowledgementLabel = "kova-activate-acknowledge-v1";
static_assert(kRequestLabel.size() == 24 && kAcknowledgementLabel.size() == 28);

// One exchange, from the requester's start or the owner's accept.
inline constexpr std::chrono::milliseconds kExchangeTime{750};
inline constexpr std::chrono::milliseconds kConnectTimeLimit{250};
// A line holds at most this many bytes, its newline included.
inline constexpr std::size_t kMaxLineBytes = 257;

inline constexpr std::string_view kReject = "REJECT\n";
inline constexpr std::string_view kRetry = "RETRY\n";

[[nodiscard]] Mac request_mac(const Key& key, const Nonce& nonce, const Challenge& challenge);
[[nodiscard]] Mac acknowledgement_mac(const Key& key, const Nonce& nonce,
                                      const Challenge& challenge);
// True when the two MACs are equal; takes the same time whatever the bytes.
[[nodiscard]] bool same_mac(const Mac& a, const Mac& b) noexcept;
// True when the two texts are equal; for equal lengths the time does not
// depend on the bytes.
[[nodiscard]] bool same_bytes(std::string_view a, std::string_view b) noexcept;

[[nodiscard]] std::string hello_line(const Nonce& nonce);
[[nodiscard]] std::string challenge_line(const Challenge& challenge);
[[nodiscard]] std::string activate_line(const Nonce& nonce, const Challenge& challenge,
                                        const Mac& mac);
[[nodiscard]] std::string activated_line(const Challenge& challenge, const Mac& mac);

// The challenge of a line that is exactly "1:challenge:", 32 lower-case hex
// digits and "\n".
[[nodiscard]] std::optional<Challenge> parse_challenge_line(std::string_view line);
// True for exactly the activate line of this nonce and challenge with a valid MAC.
[[nodiscard]] bool is_valid_activate_line(std::string_view line, const Key& key, const Nonce& nonce,
                                          const Challenge& challenge);

// 16 bytes of a fresh random version-4 UUID.
[[nodiscard]] std::array<std::uint8_t, 16> fresh_v4_bytes() noexcept;

// The hand-over key of the data folder when its file holds exactly 64 lower-case
// hexadecimal digits; none otherwise.
[[nodiscard]] std::optional<Key> read_activation_key(const std::filesystem::path& data_dir);
// The valid key of the folder, replacing a missing or invalid one.
[[nodiscard]] std::expected<Key, InstanceError> ensure_activation_key(
    const std::filesystem::path& data_dir);

// Reads one line (newline included) before `deadline`; none on end of stream,
// an error, the deadline, or a line longer than kMaxLineBytes.
[[nodiscard]] std::optional<std::string> read_line(int fd, Clock::time_point deadline);
// Sends all of `bytes` before `deadline`.
[[nodiscard]] bool send_all(int fd, std::string_view bytes, Clock::time_point deadline);
// A connection to 127.0.0.1:`port` made before `deadline`; none on failure.
[[nodiscard]] std::optional<os::UniqueFd> connect_loopback(std::uint16_t port,
                                                           Clock::time_point deadline);

}  // namespace kova::node_runtime::activation_wire
