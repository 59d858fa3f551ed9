// Requests the core must send, kept as files beside the tests:
//   {"answer_limit": n or null, "max_tokens": n, "system": text, "user": text}
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/core/brain.h"
#include "kova/json/value.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace kova::core::testing {

inline BrainRequest golden_request(std::string_view name) {
  const std::string path =
      std::string(KOVA_CORE_TEST_DATA) + "/brain/" + std::string(name) + ".json";
  const std::string text = testkit::read_file(path);
  const auto value = json::parse_json(text);
  EXPECT_TRUE(value.has_value()) << path;
  if (!value) return {};
  BrainRequest out;
  if (const json::JsonValue* limit = value->find("answer_limit"); limit && !limit->is_null()) {
    out.answer_limit = static_cast<std::uint32_t>(limit->as_u64());
  }
  out.max_tokens = static_cast<std::uint16_t>(value->find("max_tokens")->as_u64());
  out.system = value->find("system")->as_string();
  out.user = value->find("user")->as_string();
  return out;
}

// Compares field by field, so that a failure shows which text differs.
inline void expect_golden(const BrainRequest& got, std::string_view name) {
  const BrainRequest want = golden_request(name);
  EXPECT_EQ(got.answer_limit, want.answer_limit) << name;
  EXPECT_EQ(got.max_tokens, want.max_tokens) << name;
  EXPECT_EQ(got.system, want.system) << name;
  EXPECT_EQ(got.user, want.user) << name;
}

}  // namespace kova::core::testing
