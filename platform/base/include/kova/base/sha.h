// SHA-1 and SHA-256 over OpenSSL, one-shot and incremental.
//
//   kova::base::Sha256 h;
//   h.update("ab");
//   kova::base::Sha256Digest d = std::move(h).finish();
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kova::base {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha1Digest = std::array<std::uint8_t, 20>;

namespace detail {
// An OpenSSL digest context. Not copyable; movable.
class EvpDigest {
 public:
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;
  EvpDigest(EvpDigest&& other) noexcept;
  EvpDigest& operator=(EvpDigest&& other) noexcept;
  ~EvpDigest();

  void update(std::span<const std::uint8_t> bytes) noexcept;
  void update(std::string_view bytes) noexcept;

 protected:
  enum class Algorithm { Sha1, Sha256 };
  explicit EvpDigest(Algorithm algorithm) noexcept;
  // Writes the digest into `out` (its size must be the algorithm's).
  void finish_into(std::span<std::uint8_t> out) noexcept;

 private:
  void* ctx_;  // EVP_MD_CTX*, kept opaque to keep OpenSSL out of this header
};
}  // namespace detail

class Sha256 : public detail::EvpDigest {
 public:
  Sha256() noexcept;
  [[nodiscard]] Sha256Digest finish() && noexcept;
};

class Sha1 : public detail::EvpDigest {
 public:
  Sha1() noexcept;
  [[nodiscard]] Sha1Digest finish() && noexcept;
};

[[nodiscard]] Sha256Digest sha256(std::string_view bytes) noexcept;
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] Sha1Digest sha1(std::string_view bytes) noexcept;

}  // namespace kova::base
