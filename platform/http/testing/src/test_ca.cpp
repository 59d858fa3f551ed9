/*
 * Makes a throw-away certificate authority with OpenSSL and signs server certificates with it. The
 * authority is built once, on first use, and kept as PEM text; each issue() parses that text
 * again, so concurrent calls share no OpenSSL object, just the atomic serial counter. Both paths
 * fill a certificate through new_cert, set its issuer, add the extensions and sign last, because
 * the signature covers all that was set before it. A failed step that is checked aborts the
 * process.
 */
#include "kova/http/testing/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kova::http::testing {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "test CA: %s failed\n", what);
  std::abort();
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("EVP_EC_gen");
  return key;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // The pointer belongs to the BIO, so the text is copied out before the caller frees it.
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string key_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    fail("PEM_write_bio_PrivateKey");
  }
  return bio_text(bio.get());
}

std::string cert_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("PEM_write_bio_X509");
  return bio_text(bio.get());
}

// The context gives OpenSSL both certificates, from which it works out values such as "hash" and
// "keyid:always". X509_add_ext stores a copy, so the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) fail("X509_add_ext");
  X509_EXTENSION_free(ext);
}

// The issuer name is left to the caller. Version 2 encodes X.509 v3, which extensions need, and
// the start an hour back tolerates clocks that differ a little.
Cert new_cert(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  if (!cert) fail("X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

template <class T, class Read>
T read_pem(const std::string& pem, Read read) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  T value(read(bio.get(), nullptr, nullptr, nullptr));
  if (!value) fail("PEM read");
  return value;
}

}  // namespace

const TestCa& TestCa::shared() {
  // Initialising a local static is thread-safe, so concurrent first callers get the same
  // authority. It is not deleted, so the reference holds until the process ends.
  static const TestCa* const ca = [] {
    auto* made = new TestCa();
    Key key = new_key();
    Cert cert = new_cert(key.get(), "Kova test authority", 1);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // issue() relies on this extension: its "keyid:always" copies the authority's key identifier
    // and fails when there is none.
    add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fail("X509_sign");
    made->certificate_pem_ = cert_pem(cert.get());
    made->private_key_pem_ = key_pem(key.get());
    return made;
  }();
  return *ca;
}

IssuedCertificate TestCa::issue(const std::vector<std::string>& dns_names) const {
  const Cert ca_cert = read_pem<Cert>(certificate_pem_, PEM_read_bio_X509);
  const Key ca_key = read_pem<Key>(private_key_pem_, PEM_read_bio_PrivateKey);
  Key key = new_key();
  // Starts at 2 because the authority itself has serial 1, and serials of one issuer must differ.
  static std::atomic<long> serial = 2;
  const std::string common_name = dns_names.empty() ? "localhost" : dns_names.front();
  Cert cert = new_cert(key.get(), common_name.c_str(), serial++);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  std::string names = "IP:127.0.0.1";
  for (const std::string& dns : dns_names) names += ",DNS:" + dns;
  add_extension(cert.get(), ca_cert.get(), NID_subject_alt_name, names);
  add_extension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0) fail("X509_sign");
  return {cert_pem(cert.get()), key_pem(key.get())};
}

}  // namespace kova::http::testing
