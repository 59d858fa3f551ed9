/*
 * Computes SHA-256 and SHA-1 through OpenSSL's EVP interface. EvpDigest owns one context, set up
 * in the constructor, fed by update and read once by finish_into; Sha256 and Sha1 pick the
 * algorithm and the result size. The functions at the end do all three steps for a single input.
 * Any OpenSSL failure aborts the process, so callers have no error to handle.
 */
#include "kova/base/sha.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kova::base {
namespace detail {
namespace {

[[noreturn]] void digest_failed() noexcept {
  std::fputs("kova: OpenSSL digest failed\n", stderr);
  std::abort();
}

// Fetched once: an implicit fetch on every init is costly in OpenSSL 3.
const EVP_MD* algorithm_md(bool sha1) noexcept {
  // Both are fetched on the first call and kept for the life of the process. A missing algorithm
  // aborts only when it is the one asked for.
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const kSha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  const EVP_MD* md = sha1 ? kSha1 : kSha256;
  if (md == nullptr) digest_failed();
  return md;
}

EVP_MD_CTX* as_ctx(void* p) noexcept {
  return static_cast<EVP_MD_CTX*>(p);
}

}  // namespace

EvpDigest::EvpDigest(Algorithm algorithm) noexcept : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr ||
      EVP_DigestInit_ex(as_ctx(ctx_), algorithm_md(algorithm == Algorithm::Sha1), nullptr) != 1) {
    digest_failed();
  }
}

// The moved-from object holds null, which EVP_MD_CTX_free ignores; it must not be updated or
// finished.
EvpDigest::EvpDigest(EvpDigest&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

EvpDigest& EvpDigest::operator=(EvpDigest&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(as_ctx(ctx_));
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

EvpDigest::~EvpDigest() {
  EVP_MD_CTX_free(as_ctx(ctx_));
}

void EvpDigest::update(std::span<const std::uint8_t> bytes) noexcept {
  // An empty view may carry a null pointer, and it adds nothing to the digest.
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(as_ctx(ctx_), bytes.data(), bytes.size()) != 1) digest_failed();
}

void EvpDigest::update(std::string_view bytes) noexcept {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(as_ctx(ctx_), bytes.data(), bytes.size()) != 1) digest_failed();
}

void EvpDigest::finish_into(std::span<std::uint8_t> out) noexcept {
  unsigned int length = 0;
  // The span must be exactly the digest's size, 32 bytes for SHA-256 and 20 for SHA-1. The length
  // is compared after OpenSSL has written, so it does not prevent an overrun.
  if (EVP_DigestFinal_ex(as_ctx(ctx_), out.data(), &length) != 1 || length != out.size()) {
    digest_failed();
  }
}

}  // namespace detail

Sha256::Sha256() noexcept : EvpDigest(Algorithm::Sha256) {}

// Callable only on an rvalue, hence the std::move in the helpers: the context takes no more input
// once finalized.
Sha256Digest Sha256::finish() && noexcept {
  Sha256Digest out{};
  finish_into(out);
  return out;
}

Sha1::Sha1() noexcept : EvpDigest(Algorithm::Sha1) {}

Sha1Digest Sha1::finish() && noexcept {
  Sha1Digest out{};
  finish_into(out);
  return out;
}

Sha256Digest sha256(std::string_view bytes) noexcept {
  Sha256 h;
  h.update(bytes);
  return std::move(h).finish();
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept {
  Sha256 h;
  h.update(bytes);
  return std::move(h).finish();
}

Sha1Digest sha1(std::string_view bytes) noexcept {
  Sha1 h;
  h.update(bytes);
  return std::move(h).finish();
}

}  // namespace kova::base
