#include "kova/node_runtime/owner_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kova/testkit/text.h"

namespace kova::node_runtime {
namespace {

constexpr std::string_view kNonce = "0123456789abcdef0123456789abcdef";

TEST(OwnerRecord, WritesCompactObjectInKeyOrder) {
  EXPECT_EQ(write_owner_record_json(OwnerRecord{1, 40213, std::string(kNonce)}),
            "{\"version\":1,\"port\":40213,\"nonce\":\"0123456789abcdef0123456789abcdef\"}");
}

TEST(OwnerRecord, ReadsObjectAndArrayFormsStrictly) {
  const std::string nonce(kNonce);
  const OwnerRecord good{1, 40213, nonce};
  struct Case {
    const char* name;
    std::string text;
    std::optional<OwnerRecord> expected;
  };
  const Case cases[] = {
      {"written form", write_owner_record_json(good), good},
      {"keys in another order, spaces",
       " {\n \"nonce\" : \"" + nonce + "\", \"port\":40213 ,\"version\":1}\t\r\n", good},
      {"array form", "[1,40213,\"" + nonce + "\"]", good},
      {"unknown member skipped",
       "{\"version\":1,\"port\":40213,\"nonce\":\"" + nonce +
           "\",\"x\":[{\"y\":null},true,-1.5e3]}",
       good},
      {"escaped nonce",
       "{\"version\":1,\"port\":40213,\"nonce\":\"\\u0030123456789abcdef0123456789abcdef\"}", good},
      {"unusable values still read", "{\"version\":2,\"port\":0,\"nonce\":\"ABC\"}",
       OwnerRecord{2, 0, "ABC"}},
      {"missing nonce", "{\"version\":1,\"port\":40213}", std::nullopt},
      {"duplicate key", "{\"version\":1,\"version\":1,\"port\":1,\"nonce\":\"\"}", std::nullopt},
      {"version beyond 8 bits", "{\"version\":256,\"port\":1,\"nonce\":\"\"}", std::nullopt},
      {"port beyond 16 bits", "{\"version\":1,\"port\":65536,\"nonce\":\"\"}", std::nullopt},
      {"negative port", "{\"version\":1,\"port\":-1,\"nonce\":\"\"}", std::nullopt},
      {"fractional version", "{\"version\":1.0,\"port\":1,\"nonce\":\"\"}", std::nullopt},
      {"leading zero", "{\"version\":01,\"port\":1,\"nonce\":\"\"}", std::nullopt},
      {"port as text", "{\"version\":1,\"port\":\"1\",\"nonce\":\"\"}", std::nullopt},
      {"array of two", "[1,40213]", std::nullopt},
      {"array of four", "[1,40213,\"" + nonce + "\",0]", std::nullopt},
      {"trailing value", write_owner_record_json(good) + "{}", std::nullopt},
      {"trailing comma", "{\"version\":1,\"port\":1,\"nonce\":\"\",}", std::nullopt},
      {"lone surrogate", "{\"version\":1,\"port\":1,\"nonce\":\"\\ud800\"}", std::nullopt},
      {"raw control character", "{\"version\":1,\"port\":1,\"nonce\":\"a\tb\"}", std::nullopt},
      {"invalid UTF-8", "{\"version\":1,\"port\":1,\"nonce\":\"\xff\"}", std::nullopt},
      {"nesting of 127 is skipped",
       "{\"version\":1,\"port\":1,\"nonce\":\"\",\"x\":" + testkit::repeat("[", 126) +
           testkit::repeat("]", 126) + "}",
       OwnerRecord{1, 1, ""}},
      {"nesting of 128 is refused",
       "{\"version\":1,\"port\":1,\"nonce\":\"\",\"x\":" + testkit::repeat("[", 127) +
           testkit::repeat("]", 127) + "}",
       std::nullopt},
      {"empty text", "", std::nullopt},
      {"not JSON", "owner", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_owner_record_json(c.text), c.expected);
  }
}

TEST(OwnerRecord, UsableOnlyWithVersionOnePortAndLowerHexNonce) {
  const std::string nonce(kNonce);
  struct Case {
    OwnerRecord record;
    bool usable;
  };
  const Case cases[] = {
      {{1, 1, nonce}, true},
      {{2, 1, nonce}, false},
      {{1, 0, nonce}, false},
      {{1, 1, nonce.substr(1)}, false},
      {{1, 1, nonce + "0"}, false},
      {{1, 1, "0123456789ABCDEF0123456789abcdef"}, false},
      {{1, 1, "0123456789abcdeg0123456789abcdef"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.nonce + " v" + std::to_string(c.record.version) + " p" +
                 std::to_string(c.record.port));
    EXPECT_EQ(c.record.usable(), c.usable);
  }
}

}  // namespace
}  // namespace kova::node_runtime
