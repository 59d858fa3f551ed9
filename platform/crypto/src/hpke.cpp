/*
 * Implements HPKE base mode over OpenSSL, from X25519 key agreement to authenticated encryption. A
 * sender derives an ephemeral key pair, runs X25519 against the recipient's public key and hashes
 * the result with both public keys into a shared secret; the receiver reaches the same secret from
 * its private key and the sender's encapsulated key. ContextBuilder then turns that secret and the
 * caller's info into a key and base nonce, which seal and open use. Both sides must feed identical
 * bytes in identical order, or their contexts differ and open fails. Failures come back as
 * HpkeError::Key before a context exists and HpkeError::Aead afterwards.
 */
#include "kova/crypto/hpke.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "kova/base/random.h"

namespace kova::crypto::hpke {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Prk = std::array<std::uint8_t, 32>;

// The KEM's suite id: "KEM" and the two-byte big-endian id 0x0020. The key agreement steps use
// this one and the key schedule uses kHpkeSuite, so equal labels in the two stages still hash
// differently.
constexpr std::array<std::uint8_t, 5> kKemSuite = {'K', 'E', 'M', 0x00, 0x20};
// "HPKE" followed by three big-endian ids: KEM 0x0020, KDF 0x0001, AEAD 0x0003. The last one names
// ChaCha20-Poly1305, so it has to change together with the cipher in seal and open.
constexpr std::array<std::uint8_t, 10> kHpkeSuite = {'H',  'P',  'K',  'E',  0x00,
                                                     0x20, 0x00, 0x01, 0x00, 0x03};
constexpr std::string_view kVersionLabel = "HPKE-v1";

// The deleters let early returns release OpenSSL objects. unique_ptr skips the deleter for a null
// pointer, so a failed creation needs no cleanup of its own.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const noexcept { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const noexcept { EVP_CIPHER_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Working buffers that hold key material: wiped when they go.
template <std::size_t N>
struct Secret {
  std::array<std::uint8_t, N> bytes{};
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};
// The destructor wipes the bytes the vector holds at that moment, not a block it gave up earlier
// by growing.
struct SecretBytes {
  Bytes bytes;
  ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void append(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// An empty span may have a null data(), so kEmpty lends a valid address that goes with length 0.
void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, 32> out) {
  unsigned int length = 0;
  static const std::uint8_t kEmpty = 0;
  HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
       data.empty() ? &kEmpty : data.data(), data.size(), out.data(), &length);
}

// LabeledExtract(salt, label, ikm) of RFC 9180 section 4.
void labeled_extract(std::span<const std::uint8_t> suite, std::span<const std::uint8_t> salt,
                     std::string_view label, std::span<const std::uint8_t> ikm,
                     std::span<std::uint8_t, 32> out) {
  SecretBytes labeled;
  // Room for the whole concatenation, so ikm is written only into the buffer that SecretBytes
  // wipes. For "eae_prk" with a 32-byte ikm that is 7 + 5 + 7 + 32 = 51 bytes.
  labeled.bytes.reserve(kVersionLabel.size() + suite.size() + label.size() + ikm.size());
  append(labeled.bytes, kVersionLabel);
  append(labeled.bytes, suite);
  append(labeled.bytes, label);
  append(labeled.bytes, ikm);
  // HKDF-Extract is a single HMAC with the salt as key and the labelled input as message; swapping
  // the two gives other keys.
  hmac_sha256(salt, labeled.bytes, out);
}

// LabeledExpand(prk, label, info, L) of RFC 9180 section 4, for L <= 255 * 32.
void labeled_expand(std::span<const std::uint8_t> suite, std::span<const std::uint8_t, 32> prk,
                    std::string_view label, std::span<const std::uint8_t> info,
                    std::span<std::uint8_t> out) {
  Bytes labeled_info;
  // The output length leads as two big-endian bytes: 32 becomes 00 20 and 12 becomes 00 0c. Since
  // the length is hashed, a short output is not a prefix of a longer one under the same label.
  labeled_info.push_back(static_cast<std::uint8_t>(out.size() >> 8));
  labeled_info.push_back(static_cast<std::uint8_t>(out.size()));
  append(labeled_info, kVersionLabel);
  append(labeled_info, suite);
  append(labeled_info, label);
  append(labeled_info, info);
  // HKDF-Expand (RFC 5869): T(i) = HMAC(prk, T(i-1) | info | i).
  Secret<32> block;
  SecretBytes input;
  std::size_t done = 0;
  // The counter is part of the HMAC input and only one byte wide, hence the limit of 255 blocks.
  // Outputs of up to 32 bytes take a single pass.
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    input.bytes.clear();
    // T(0) is empty, so the first pass has no previous block to put in front.
    if (counter > 1) append(input.bytes, block.bytes);
    append(input.bytes, labeled_info);
    input.bytes.push_back(counter);
    hmac_sha256(prk, input.bytes, block.bytes);
    // The last block is cut to what is still missing: a 12-byte nonce takes 12 of 32 bytes, and a
    // 40-byte output would take 32 and then 8.
    const std::size_t take = std::min(block.bytes.size(), out.size() - done);
    std::copy_n(block.bytes.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += take;
  }
}

// The result is null when OpenSSL refuses the key, so callers test it before use.
Pkey private_pkey(std::span<const std::uint8_t, kKeySize> key) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()));
}

Pkey public_pkey(std::span<const std::uint8_t, kKeySize> key) {
  return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()));
}

// X25519(private, public); an all-zero result is refused.
std::expected<void, HpkeError> dh(std::span<const std::uint8_t, kKeySize> private_key,
                                  std::span<const std::uint8_t, kKeySize> public_key,
                                  std::span<std::uint8_t, 32> out) {
  const Pkey mine = private_pkey(private_key);
  const Pkey theirs = public_pkey(public_key);
  if (!mine || !theirs) return std::unexpected(HpkeError::Key);
  const PkeyCtx ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
  // EVP_PKEY_derive reads length as the buffer's capacity and overwrites it with the bytes
  // written, which is why it is compared again afterwards.
  std::size_t length = out.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &length) != 1 || length != out.size()) {
    // A failed derivation may have written part of the result, so the output is cleared before the
    // error is returned.
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(HpkeError::Key);
  }
  // OR-ing all 32 bytes leaves zero only if each of them is zero, and the loop does not stop early
  // depending on the secret. A peer key of small order gives such a result whatever the private
  // key is.
  std::uint8_t any = 0;
  for (std::uint8_t b : out) any |= b;
  if (any == 0) return std::unexpected(HpkeError::Key);
  return {};
}

// ExtractAndExpand of the DHKEM: the KEM's shared secret.
void extract_and_expand(std::span<const std::uint8_t, 32> dh_result,
                        std::span<const std::uint8_t, kKeySize> enc,
                        std::span<const std::uint8_t, kKeySize> recipient_public,
                        std::span<std::uint8_t, 32> shared_secret) {
  // The raw X25519 output is not used as a key itself; it is extracted into this intermediate key
  // first and then expanded.
  Secret<32> eae_prk;
  labeled_extract(kKemSuite, {}, "eae_prk", dh_result, eae_prk.bytes);
  // The context binds the secret to this exchange: encapsulated key first, recipient key second.
  // Sender and receiver both come through here, so the order is the same for both.
  Bytes kem_context;
  append(kem_context, enc);
  append(kem_context, recipient_public);
  labeled_expand(kKemSuite, eae_prk.bytes, "shared_secret", kem_context, shared_secret);
}

}  // namespace

// Builds contexts: the key schedule of RFC 9180 section 5.1, base mode.
class ContextBuilder {
 public:
  static Context from_shared_secret(std::span<const std::uint8_t, 32> shared_secret,
                                    std::span<const std::uint8_t> info) {
    Context context;
    std::copy(shared_secret.begin(), shared_secret.end(), context.shared_secret_.begin());
    // Base mode has no pre-shared key, yet the hash of its empty id still belongs in the context.
    Prk psk_id_hash{};
    labeled_extract(kHpkeSuite, {}, "psk_id_hash", {}, psk_id_hash);
    Prk info_hash{};
    labeled_extract(kHpkeSuite, {}, "info_hash", info, info_hash);
    Bytes key_schedule_context;
    // The context is 1 + 32 + 32 = 65 bytes: mode, psk_id_hash, info_hash. A different info
    // changes the last part and with it both the key and the nonce.
    key_schedule_context.push_back(0x00);  // mode_base
    append(key_schedule_context, psk_id_hash);
    append(key_schedule_context, info_hash);
    Secret<32> secret;
    // Here the shared secret is the salt, and the input keying material is the pre-shared key,
    // which is empty in base mode.
    labeled_extract(kHpkeSuite, shared_secret, "secret", {}, secret.bytes);
    // Key and nonce come from the same secret and context; the label and the output length keep
    // them apart.
    labeled_expand(kHpkeSuite, secret.bytes, "key", key_schedule_context, context.key_);
    labeled_expand(kHpkeSuite, secret.bytes, "base_nonce", key_schedule_context,
                   context.base_nonce_);
    return context;
  }
};

// Moving a std::array copies it, so the source's private half has to be wiped explicitly. Its
// public half stays in place.
KeyPair::KeyPair(KeyPair&& other) noexcept : private_(other.private_), public_(other.public_) {
  OPENSSL_cleanse(other.private_.data(), other.private_.size());
}

KeyPair& KeyPair::operator=(KeyPair&& other) noexcept {
  // Without this test a self-move would wipe the private key the object is meant to keep.
  if (this != &other) {
    private_ = other.private_;
    public_ = other.public_;
    OPENSSL_cleanse(other.private_.data(), other.private_.size());
  }
  return *this;
}

KeyPair::~KeyPair() {
  OPENSSL_cleanse(private_.data(), private_.size());
}

std::expected<KeyPair, HpkeError> key_pair_from_private(
    std::span<const std::uint8_t, kKeySize> private_key) {
  const Pkey pkey = private_pkey(private_key);
  if (!pkey) return std::unexpected(HpkeError::Key);
  KeyPair pair;
  std::size_t length = pair.public_.size();
  // The public half is computed from the private one, so a pair built here cannot hold two halves
  // that do not match.
  if (EVP_PKEY_get_raw_public_key(pkey.get(), pair.public_.data(), &length) != 1 ||
      length != pair.public_.size()) {
    return std::unexpected(HpkeError::Key);
  }
  // The bytes are stored as given. X25519 clamps the scalar while multiplying, not in this copy.
  std::copy(private_key.begin(), private_key.end(), pair.private_.begin());
  return pair;
}

// Deterministic: the same ikm gives the same pair. X25519 takes any 32 bytes as a private key, so
// the expanded output is used directly, with no retry loop.
std::expected<KeyPair, HpkeError> derive_key_pair(std::span<const std::uint8_t> ikm) {
  Secret<32> dkp_prk;
  labeled_extract(kKemSuite, {}, "dkp_prk", ikm, dkp_prk.bytes);
  Secret<kKeySize> sk;
  labeled_expand(kKemSuite, dkp_prk.bytes, "sk", {}, sk.bytes);
  return key_pair_from_private(sk.bytes);
}

Context::Context(Context&& other) noexcept
    : shared_secret_(other.shared_secret_), key_(other.key_), base_nonce_(other.base_nonce_) {
  other.wipe();
}

Context& Context::operator=(Context&& other) noexcept {
  // The guard matters because other.wipe() would otherwise clear this object's own keys.
  if (this != &other) {
    shared_secret_ = other.shared_secret_;
    key_ = other.key_;
    base_nonce_ = other.base_nonce_;
    other.wipe();
  }
  return *this;
}

Context::~Context() {
  wipe();
}

// Shared by the destructor and both moves. A new secret member has to be added here and in the two
// moves.
void Context::wipe() noexcept {
  OPENSSL_cleanse(shared_secret_.data(), shared_secret_.size());
  OPENSSL_cleanse(key_.data(), key_.size());
  OPENSSL_cleanse(base_nonce_.data(), base_nonce_.size());
}

std::expected<std::vector<std::uint8_t>, HpkeError> Context::seal(
    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext) const {
  static const std::uint8_t kEmpty = 0;
  const CipherCtx ctx(EVP_CIPHER_CTX_new());
  // The layout is ciphertext followed by tag, so 29 bytes of plaintext give 45 bytes with the
  // 16-byte tag.
  Bytes out(plaintext.size() + kTagSize);
  int length = 0;
  int body = 0;
  // The calls must run in this order, and || stops at the first failure. An update with a null
  // output feeds the associated data, which has to come before the text. The nonce is base_nonce_
  // unchanged, that of sequence number 0; no counter is kept, so each call on a context uses the
  // same key and nonce.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key_.data(),
                         base_nonce_.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad.empty() ? &kEmpty : aad.data(),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &body,
                        plaintext.empty() ? &kEmpty : plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + body, &length) != 1 ||
      static_cast<std::size_t>(body + length) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + plaintext.size()) != 1) {
    return std::unexpected(HpkeError::Aead);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, HpkeError> Context::open(
    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> ciphertext) const {
  // Checked before the subtraction below, which would wrap around for an input shorter than the
  // tag.
  if (ciphertext.size() < kTagSize) return std::unexpected(HpkeError::Aead);
  static const std::uint8_t kEmpty = 0;
  const std::size_t size = ciphertext.size() - kTagSize;
  // A mutable copy, because EVP_CIPHER_CTX_ctrl takes a non-const pointer and the input is const.
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy_n(ciphertext.begin() + static_cast<std::ptrdiff_t>(size), kTagSize, tag.begin());
  const CipherCtx ctx(EVP_CIPHER_CTX_new());
  Bytes out(size + 1);  // never empty, so data() is a valid pointer
  int length = 0;
  int body = 0;
  // The update writes plaintext before anything is authenticated; only the final call compares the
  // tag, so the tag must be set before it.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key_.data(),
                         base_nonce_.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad.empty() ? &kEmpty : aad.data(),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &body, size == 0 ? &kEmpty : ciphertext.data(),
                        static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                          tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + body, &length) != 1 ||
      static_cast<std::size_t>(body + length) != size) {
    // On a wrong tag the buffer already holds unauthenticated plaintext, so it is wiped and never
    // returned.
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(HpkeError::Aead);
  }
  // Drops the spare byte; an input that is only a tag yields an empty vector.
  out.resize(size);
  return out;
}

std::expected<SenderSetup, HpkeError> setup_base_s_derand(
    std::span<const std::uint8_t, kKeySize> recipient_public, std::span<const std::uint8_t> info,
    std::span<const std::uint8_t> ikm_e) {
  // ikm_e fixes the whole setup: repeating it for the same recipient and info repeats the
  // encapsulated key, the key and the nonce.
  auto ephemeral = derive_key_pair(ikm_e);
  if (!ephemeral) return std::unexpected(ephemeral.error());
  Secret<32> dh_result;
  if (auto shared = dh(ephemeral->private_key(), recipient_public, dh_result.bytes); !shared) {
    return std::unexpected(shared.error());
  }
  Secret<32> shared_secret;
  extract_and_expand(dh_result.bytes, ephemeral->public_key(), recipient_public,
                     shared_secret.bytes);
  // The caller sends the public half along with the ciphertext; the ephemeral private half is
  // wiped when this function returns.
  return SenderSetup{ephemeral->public_key(),
                     ContextBuilder::from_shared_secret(shared_secret.bytes, info)};
}

std::expected<SenderSetup, HpkeError> setup_base_s(
    std::span<const std::uint8_t, kKeySize> recipient_public, std::span<const std::uint8_t> info) {
  // Fresh random input for every setup, so two messages to one recipient get unrelated keys.
  Secret<kKeySize> ikm_e;
  base::fill_random(ikm_e.bytes);
  return setup_base_s_derand(recipient_public, info, ikm_e.bytes);
}

std::expected<Context, HpkeError> setup_base_r(
    std::span<const std::uint8_t, kKeySize> enc,
    std::span<const std::uint8_t, kKeySize> recipient_private, std::span<const std::uint8_t> info) {
  // The recipient's public key is rebuilt because the shared secret hashes it too. A wrong private
  // key is not noticed here: setup succeeds with other keys and open then fails.
  auto recipient = key_pair_from_private(recipient_private);
  if (!recipient) return std::unexpected(recipient.error());
  Secret<32> dh_result;
  if (auto shared = dh(recipient->private_key(), enc, dh_result.bytes); !shared) {
    return std::unexpected(shared.error());
  }
  Secret<32> shared_secret;
  extract_and_expand(dh_result.bytes, enc, recipient->public_key(), shared_secret.bytes);
  return ContextBuilder::from_shared_secret(shared_secret.bytes, info);
}

}  // namespace kova::crypto::hpke
