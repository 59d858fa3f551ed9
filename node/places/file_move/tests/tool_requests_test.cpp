// The scene-host worker's tool requests on a real store and real files: each
// row's tag, the organise operation answered from the journal when repeated,
// the user's decision on it, and the rows that have nothing to run.
#include "kova/place_file_move/tool_requests.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "worker_test_support.h"

namespace tool_requests_test {

namespace fs = std::filesystem;
namespace c = kova::contracts;
using namespace kova::place_file_move;
using kova::node_host::mail::MailSessions;
using kova::node_host::testing::write_text;

// Runs each request against a store and a file made for the test. No test here opens a mail access
// on mail_, so the mail requests are expected to be turned down.
class ToolRequests : public kova::node_host::testing::WorkerStore {
 protected:
  void SetUp() override {
    WorkerStore::SetUp();
    write_text(files_.path() / "Отчёт.txt", "отчёт");
  }
  // Taking the variant by value lets a test pass any one kind of request directly, which is then
  // converted to ToolRequest.
  ToolResult run(ToolRequest request) { return execute_tool_request(*store_, mail_, request); }
  kova::testkit::TempDir files_;
  MailSessions mail_;
};

TEST_F(ToolRequests, EachRequestAnswersUnderItsOwnTag) {
  const auto found = run(tool_requests::Search{files_.path().string(), "ОТЧЁТ"});
  // The index is asserted before each std::get, which would throw on the wrong alternative and
  // hide which tag came back.
  ASSERT_EQ(found.index(), 0U);
  ASSERT_TRUE(std::get<0>(found).has_value());
  // The upper-case query finds "Отчёт.txt", so the search ignores letter case when reached through
  // this route too.
  EXPECT_EQ(std::get<0>(found)->matches.size(), 1U);

  const std::string source = (files_.path() / "Отчёт.txt").string();
  const auto preview = run(tool_requests::OrganizePreview{source, source + ".moved"});
  ASSERT_EQ(preview.index(), 1U);
  ASSERT_TRUE(std::get<1>(preview).has_value());
  EXPECT_TRUE(std::get<1>(preview)->fingerprint);

  // No mail access was opened: the action is refused, nothing runs.
  const auto action = run(tool_requests::MailAction{
      {.action = kova::place_mail::letter_actions::Decide{
           kova::contracts::ConfirmationIntent{kova::contracts::CancelIntent{{}, {}}}}}});
  ASSERT_EQ(action.index(), 4U);
  EXPECT_EQ(std::get<4>(action),
            kova::place_mail::MailActionResult(std::unexpected(kova::place_mail::NotCovered{})));

  const auto drafts = run(tool_requests::MeetingDrafts{});
  // A new store has no drafts, and that is answered with an empty list and not with an error.
  ASSERT_EQ(drafts.index(), 5U);
  ASSERT_TRUE(std::get<5>(drafts).has_value());
  EXPECT_TRUE(std::get<5>(drafts)->empty());

  // The session id is freshly made and belongs to no opened access, so the read fails, still under
  // the tag for mail.
  const auto mail = run(tool_requests::ReadMail{
      kova::node_host::mail::mail_requests::ReadInbox{"secret", c::Uuid::new_v4()}});
  ASSERT_EQ(mail.index(), 3U);
  EXPECT_EQ(std::get<3>(mail),
            kova::node_host::mail::MailResult(kova::node_host::mail::mail_results::Failed{0}));
}

TEST_F(ToolRequests, AnOrganiseWaitsForTheUserAndIsDecidedOnce) {
  const std::string source = (files_.path() / "Отчёт.txt").string();
  // The fingerprint taken here goes into the intent as the expected state of the source, tying the
  // request to the file as it was seen.
  const FileMoveCheck seen = preview_file_organize(source, source + ".moved").value();
  ASSERT_TRUE(seen.fingerprint);
  const c::machine::FileOrganizeIntent intent{
      .intent_id = c::Uuid::new_v4(),
      .source = *c::machine::FilePath::try_new(source),
      .destination = *c::machine::FilePath::try_new(source + ".moved"),
      .expected = *seen.fingerprint};
  const auto first = run(tool_requests::Organize{intent});
  ASSERT_EQ(first.index(), 2U);
  // This refers into first, which stays alive to the end of the test, so the status can still be
  // compared after later requests.
  const auto& waiting = std::get<2>(first);
  ASSERT_TRUE(waiting.has_value());
  ASSERT_TRUE(waiting->is_pending());
  // The same intent, with the same id, is run twice. An equal status shows that the repeat reached
  // the waiting operation and did not start another.
  EXPECT_EQ(std::get<2>(run(tool_requests::Organize{intent})), waiting);

  const auto& confirmation = waiting->confirmation();
  ASSERT_TRUE(confirmation);
  const c::ConfirmationIntent cancel{
      c::CancelIntent{confirmation->descriptor.confirmation_id, waiting->operation_id()}};
  const auto decided = run(tool_requests::Decide{cancel});
  // A decision is answered under the same tag as the organise request itself, because both return
  // the state of the operation.
  ASSERT_EQ(decided.index(), 2U);
  ASSERT_TRUE(std::get<2>(decided).has_value());
  EXPECT_FALSE(std::get<2>(decided)->is_pending());
  // The decision was a cancel, so the operation ends with the source in place and nothing at the
  // destination.
  EXPECT_TRUE(fs::exists(source));
  EXPECT_FALSE(fs::exists(source + ".moved"));
}

}  // namespace tool_requests_test
