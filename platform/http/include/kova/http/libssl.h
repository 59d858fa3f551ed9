#pragma once

// OpenSSL's TLS library, loaded the first time a TLS connection is made
// rather than at every start (OpenSSL's crypto library stays linked). The
// HTTPS client's trust step runs inside libcurl, which has loaded it by then;
// the mail reader's TLS runs over it directly.
//
//   const libssl::Functions* ssl = libssl::functions();
//   if (ssl == nullptr) return failure;
//   SSL_CTX* context = ssl->SSL_CTX_new(ssl->TLS_client_method());

#include <openssl/ssl.h>

namespace kova::http::libssl {

// The functions of libssl this system calls, by their own names (SSL_new
// could not lose its prefix).
// clang-format off
#define KOVA_LIBSSL_FUNCTIONS(X) \
  X(TLS_client_method) \
  X(SSL_CTX_new) \
  X(SSL_CTX_free) \
  X(SSL_CTX_ctrl) \
  X(SSL_CTX_get_cert_store) \
  X(SSL_CTX_set_default_verify_paths) \
  X(SSL_CTX_set_verify) \
  X(SSL_new) \
  X(SSL_free) \
  X(SSL_ctrl) \
  X(SSL_get0_param) \
  X(SSL_set_bio) \
  X(SSL_connect) \
  X(SSL_read_ex) \
  X(SSL_write_ex) \
  X(SSL_get_error)
// clang-format on

struct Functions {
#define KOVA_LIBSSL_FIELD(name) decltype(&::name) name;
  KOVA_LIBSSL_FUNCTIONS(KOVA_LIBSSL_FIELD)
#undef KOVA_LIBSSL_FIELD
};

// libssl's functions, loaded on the first call; null when the library or
// one of them cannot be had (every TLS connection then fails).
[[nodiscard]] const Functions* functions() noexcept;

}  // namespace kova::http::libssl
