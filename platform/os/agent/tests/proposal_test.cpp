// The model's proposals and the chat turns, read and written.
#include "kova/os/agent/proposal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/json/writer.h"

namespace proposal_test {

using kova::os::agent::ChatTurn;
using kova::os::agent::Proposal;
using kova::os::agent::ProposalError;
using kova::os::agent::read_proposal;
using kova::os::agent::write_proposal;

TEST(ProposalReader, AcceptsEveryFormOfTheTable) {
  struct Case {
    std::string text;
    Proposal expected;
  };
  // A hundred arrays inside the object are still read, while the refusal test below uses 128, so
  // the depth limit lies between the two.
  const std::string nested_deep = std::string(100, '[') + std::string(100, ']');
  // In the object form the keys come in any order, and an absent before_sha256 means the same as
  // null. A check skips fields it does not know, even repeated ones, which a read or a search
  // would refuse. In the array form the position names the field, as in ["write", path, digest,
  // content], so a missing digest must be written as null.
  const std::vector<Case> cases = {
      {R"({"tool":"list","directory":"src"})", {Proposal::List{"src"}}},
      {R"({"path":"a/b.txt","tool":"read"})", {Proposal::Read{"a/b.txt"}}},
      {R"({"text":"a\"b\nc","tool":"search"})", {Proposal::Search{"a\"b\nc"}}},
      {R"({"tool":"context","query":"где"})", {Proposal::Context{"где"}}},
      {R"({"tool":"write","path":"x","content":"y"})", {Proposal::Write{"x", std::nullopt, "y"}}},
      {R"({"tool":"write","path":"x","before_sha256":null,"content":"y"})",
       {Proposal::Write{"x", std::nullopt, "y"}}},
      {R"({"tool":"write","path":"x","before_sha256":"ab","content":"y"})",
       {Proposal::Write{"x", "ab", "y"}}},
      {R"({"tool":"check","note":[1,{"a":2}],"note":3,"x":)" + nested_deep + "}",
       {Proposal::Check{}}},
      {"\n\n  {\"tool\":\"finish\",\"summary\":\"готово\"}  \n\n", {Proposal::Finish{"готово"}}},
      {R"(["search","t"])", {Proposal::Search{"t"}}},
      {R"(["read","p"])", {Proposal::Read{"p"}}},
      {R"(["write","p",null,"c"])", {Proposal::Write{"p", std::nullopt, "c"}}},
      {R"(["check"])", {Proposal::Check{}}},
  };
  for (const Case& c : cases) {
    const auto read = read_proposal(c.text);
    ASSERT_TRUE(read.has_value()) << c.text;
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(ProposalReader, RefusesWhatBreaksARule) {
  struct Case {
    std::string text;
    ProposalError error;
  };
  // The cases fix which error wins. A null tool is an unknown tool and not a wrong type, and an
  // empty array lacks its tool, while ["search"] has one and fails on length. Anything after the
  // closing brace is malformed, be it a second proposal or a word. A bare string is valid JSON but
  // no proposal, whereas empty text is not JSON at all.
  const std::vector<Case> cases = {
      {R"({"tool":"read","path":"p","extra":"x"})", ProposalError::UnknownField},
      {R"({"tool":"search","text":"t","mode":"x"})", ProposalError::UnknownField},
      {R"({"tool":"finish"})", ProposalError::MissingField},
      {R"({"tool":"finish","summary":"a","summary":"b"})", ProposalError::DuplicateField},
      {R"({"tool":"read","path":"a","path":"b"})", ProposalError::DuplicateField},
      {R"({"tool":"read","path":7})", ProposalError::WrongType},
      {R"({"tool":"write","path":"x","before_sha256":5,"content":"y"})", ProposalError::WrongType},
      {R"({"tool":"Search","text":"t"})", ProposalError::UnknownTool},
      {R"({"tool":"note"})", ProposalError::UnknownTool},
      {R"({"tool":null})", ProposalError::UnknownTool},
      {R"({"tool":"read","tool":"read","path":"p"})", ProposalError::DuplicateTool},
      {R"({"path":"p"})", ProposalError::MissingTool},
      {R"([])", ProposalError::MissingTool},
      {R"(["search"])", ProposalError::WrongLength},
      {R"(["search","a","b"])", ProposalError::WrongLength},
      {R"(["read"])", ProposalError::WrongLength},
      {R"(["check","x"])", ProposalError::WrongLength},
      {R"({"tool":"check"}{"tool":"check"})", ProposalError::Malformed},
      {R"({"tool":"finish","summary":"ok"} Done.)", ProposalError::Malformed},
      {R"({"tool":"read","path":"\q"})", ProposalError::Malformed},
      {R"({"tool":"check","x":)" + std::string(128, '[') + std::string(128, ']') + "}",
       ProposalError::Malformed},
      {R"("read")", ProposalError::NotAProposal},
      {"", ProposalError::Malformed},
  };
  for (const Case& c : cases) {
    const auto read = read_proposal(c.text);
    // Stops the test at the first text that is accepted, since error() must not be called on a
    // result that holds a value.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

// The order on output is fixed whatever order was read: content, path, tool comes back as tool,
// path, before_sha256, content. The absent digest becomes an explicit null.
TEST(ProposalWriter, WritesTheToolFirstAndTheDigestAlways) {
  EXPECT_EQ(write_proposal(*read_proposal(R"({"content":"c","path":"p","tool":"write"})")),
            R"({"tool":"write","path":"p","before_sha256":null,"content":"c"})");
  EXPECT_EQ(write_proposal({Proposal::Check{}}), R"({"tool":"check"})");
  const Proposal search{Proposal::Search{"a\"b\n"}};
  EXPECT_EQ(write_proposal(search), R"({"tool":"search","text":"a\"b\n"})");
  // The quote and the newline are escaped on writing and restored on reading, so a proposal
  // survives being stored as text and read back.
  EXPECT_EQ(read_proposal(write_proposal(search)), search);
}

TEST(ChatTurns, WriteContentBeforeRoleInTurnOrder) {
  // The flag marks the model's own turns: false is written as role user, true as assistant.
  const std::vector<ChatTurn> turns = {{"задача", false}, {R"({"tool":"check"})", true}};
  std::string out;
  kova::json::JsonWriter writer(out);
  writer.begin_array();
  // Writes only the elements, so the caller has to open the array before and close it after.
  kova::os::agent::write_turns(writer, turns);
  writer.end_array();
  // The proposal stays a string with its quotes escaped and is not embedded as an object.
  EXPECT_EQ(out, R"([{"content":"задача","role":"user"},{"content":"{\"tool\":\"check\"}",)"
                 R"("role":"assistant"}])");
}

}  // namespace proposal_test
