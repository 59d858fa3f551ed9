// A keychain in memory for tests, with failures injected per operation and
// service.
//
//   kova::os::keychain::testing::FakeKeychain keychain;
//   keychain.inject({FakeKeychain::Op::Store, "svc"});   // every store to "svc" fails
//   keychain.items[{"svc", "acct"}] = bytes;             // seed or inspect
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/os/keychain.h"

namespace kova::os::keychain::testing {

class FakeKeychain final : public os::Keychain {
 public:
  enum class Op : std::uint8_t { Find, Store, Remove };
  struct Failure {
    Op op;
    std::string service;  // empty: every service
    os::KeychainError error = os::KeychainError::Failed;
  };

  // Every later call of the operation on the service fails with the error.
  void inject(Failure failure) { failures_.push_back(std::move(failure)); }
  void clear_failures() { failures_.clear(); }

  std::expected<std::vector<std::uint8_t>, os::KeychainError> find(
      std::string_view service, std::string_view account) override {
    ++calls;
    if (auto error = failure(Op::Find, service)) return std::unexpected(*error);
    const auto it = items.find({std::string(service), std::string(account)});
    if (it == items.end()) return std::unexpected(os::KeychainError::NotFound);
    return it->second;
  }

  std::expected<void, os::KeychainError> store(std::string_view service, std::string_view account,
                                               std::span<const std::uint8_t> data) override {
    ++calls;
    if (auto error = failure(Op::Store, service)) return std::unexpected(*error);
    ++writes;
    items[{std::string(service), std::string(account)}] =
        std::vector<std::uint8_t>(data.begin(), data.end());
    return {};
  }

  std::expected<void, os::KeychainError> remove(std::string_view service,
                                                std::string_view account) override {
    ++calls;
    if (auto error = failure(Op::Remove, service)) return std::unexpected(*error);
    if (items.erase({std::string(service), std::string(account)}) == 0) {
      return std::unexpected(os::KeychainError::NotFound);
    }
    ++writes;
    return {};
  }

  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items;
  int calls = 0;   // every operation, failed ones included
  int writes = 0;  // stores and removals that changed the items

 private:
  std::optional<os::KeychainError> failure(Op op, std::string_view service) const {
    for (const Failure& f : failures_) {
      if (f.op == op && (f.service.empty() || f.service == service)) return f.error;
    }
    return std::nullopt;
  }

  std::vector<Failure> failures_;
};

}  // namespace kova::os::keychain::testing
