/*
 * Pins the JSON form of the payloads, "data" with a change and "applied" with a change identifier,
 * by passing text through read_payload and write_payload. Reading accepts some variation in key
 * order and identifier spelling, while writing gives one fixed form. Unknown, missing, repeated or
 * misplaced fields are refused.
 */
#include "kova/local_domains/payload.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::local_domains {
namespace payload_test {

// The keys stand in the order the writer uses, since the test compares the written text byte for
// byte. "value" is itself JSON held in a string, hence its escaped quotes.
constexpr const char* kChange =
    R"({"changeId":"0e000000-0000-4000-8000-000000000001","entity":{"kind":"task",)"
    R"("id":"0e000000-0000-4000-8000-000000000002"},"author":"0e000000-0000-4000-8000-000000000003",)"
    R"("bases":[],"schema":1,"deleted":false,"value":"{\"title\":\"Хлеб\"}"})";

TEST(PayloadForm, WrittenCanonicallyReadStrictly) {
  const std::string data = std::string(R"({"kind":"data","change":)") + kChange + "}";
  auto read = read_payload(data);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(write_payload(*read), data);
  // "kind" may stand after the fields.
  EXPECT_EQ(read_payload(std::string(R"({"change":)") + kChange + R"(,"kind":"data"})"), *read);

  const std::string applied = R"({"kind":"applied","change_id":"7d3c0000-0000-4000-8000-0000000000aa"})";
  auto ack = read_payload(applied);
  ASSERT_TRUE(ack);
  // Upper-case letters and missing hyphens are both read, and both are written back in lower case
  // with hyphens.
  for (const char* form : {R"({"kind":"applied","change_id":"7D3C0000-0000-4000-8000-0000000000AA"})",
                           R"({"kind":"applied","change_id":"7d3c00000000400080000000000000aa"})"}) {
    auto other = read_payload(form);
    ASSERT_TRUE(other) << form;
    EXPECT_EQ(write_payload(*other), applied) << form;
  }

  const std::string refused[] = {
      std::string(R"({"kind":"data","change":)") + kChange + R"(,"extra":1})",
      R"({"kind":"applied","change_id":"7d3c0000-0000-4000-8000-0000000000aa","change":{}})",
      R"({"change_id":"7d3c0000-0000-4000-8000-0000000000aa"})",
      R"({"kind":"applied","kind":"applied","change_id":"7d3c0000-0000-4000-8000-0000000000aa"})",
      R"({"kind":"ack","change_id":"7d3c0000-0000-4000-8000-0000000000aa"})",
      R"({"kind":"data","change":{"changeId":"x"}})",
      applied + " 1",
  };
  for (const std::string& text : refused) EXPECT_FALSE(read_payload(text)) << text;
  // Whitespace may follow the object, unlike the " 1" refused above.
  EXPECT_TRUE(read_payload(applied + " \n"));
}

}  // namespace payload_test
}  // namespace kova::local_domains
