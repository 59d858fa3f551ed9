// A scripted TLS server on 127.0.0.1 for the tests of clients that speak a
// line protocol over TLS (the mail reader's IMAP): its certificate, for the
// names given, comes from the test authority (test_ca.h).
//
//   ScriptedTlsServer server("* OK ready\r\n", {"mail.example.com"});
//   ... connect to 127.0.0.1:server.port() ...
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kova/http/testing/test_ca.h"

namespace kova::http::testing {

// Accepts connections on 127.0.0.1, completes TLS with a certificate for
// the names given, sends the script at once and reads until the client
// closes, keeping what it received.
class ScriptedTlsServer {
 public:
  ScriptedTlsServer(std::string script, const std::vector<std::string>& names)
      : script_(std::move(script)) {
    const auto leaf = TestCa::shared().issue(names);
    context_ = SSL_CTX_new(TLS_server_method());
    BIO* cert_pem =
        BIO_new_mem_buf(leaf.certificate_pem.data(), static_cast<int>(leaf.certificate_pem.size()));
    BIO* key_pem =
        BIO_new_mem_buf(leaf.private_key_pem.data(), static_cast<int>(leaf.private_key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_pem, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_pem, nullptr, nullptr, nullptr);
    EXPECT_EQ(SSL_CTX_use_certificate(context_, cert), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey(context_, key), 1);
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_pem);
    BIO_free(key_pem);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listen_fd_, 8), 0);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ScriptedTlsServer(const ScriptedTlsServer&) = delete;
  ScriptedTlsServer& operator=(const ScriptedTlsServer&) = delete;
  ~ScriptedTlsServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(context_);
  }

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] int connections() const { return connections_.load(); }
  [[nodiscard]] std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (true) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections_;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        std::size_t sent = 0;
        SSL_write_ex(ssl, script_.data(), script_.size(), &sent);
        char buffer[4096];
        std::size_t got = 0;
        while (SSL_read_ex(ssl, buffer, sizeof buffer, &got) == 1) {
          std::lock_guard lock(mutex_);
          received_.append(buffer, got);
        }
      }
      SSL_free(ssl);
      ::close(fd);
    }
  }

  std::string script_;
  SSL_CTX* context_ = nullptr;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_ = 0;
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

}  // namespace kova::http::testing
