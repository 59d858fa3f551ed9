// A certificate authority made at test start, for TLS servers on loopback.
//
//   const auto& ca = kova::http::testing::TestCa::shared();
//   auto leaf = ca.issue({"localhost", "api.example"});
//   // the client trusts ca.certificate_pem() as an extra anchor
#pragma once

#include <string>
#include <vector>

namespace kova::http::testing {

struct IssuedCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

class TestCa {
 public:
  // One authority per test process, made on first use; aborts when OpenSSL
  // cannot make it.
  static const TestCa& shared();

  [[nodiscard]] const std::string& certificate_pem() const noexcept { return certificate_pem_; }
  // A server certificate for the DNS names given and the address 127.0.0.1,
  // valid from an hour ago for a day.
  [[nodiscard]] IssuedCertificate issue(const std::vector<std::string>& dns_names) const;

 private:
  TestCa() = default;
  std::string certificate_pem_;
  std::string private_key_pem_;
};

}  // namespace kova::http::testing
