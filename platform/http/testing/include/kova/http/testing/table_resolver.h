// A resolver that answers host names from a table, for tests of the address
// guard and of the client: a name outside the table is a failed look-up.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/http/web.h"

namespace kova::http::testing {

class TableResolver final : public Resolver {
 public:
  // REQUIRES: every address text parses.
  explicit TableResolver(std::map<std::string, std::vector<std::string>> table)
      : table_(std::move(table)) {}

  std::expected<std::vector<IpAddress>, DnsError> lookup(std::string_view host,
                                                         std::uint16_t /*port*/) const override {
    ++calls;
    const auto found = table_.find(std::string(host));
    if (found == table_.end()) return std::unexpected(DnsError{DnsError::Kind::Lookup, -2});
    std::vector<IpAddress> out;
    for (const std::string& text : found->second) out.push_back(*parse_ip_address(text));
    return out;
  }

  // How many look-ups were asked.
  mutable std::atomic<int> calls = 0;

 private:
  std::map<std::string, std::vector<std::string>> table_;
};

}  // namespace kova::http::testing
