/*
 * These tests take, share and give up the ownership of a data folder within one process, and check
 * both the returned values and the files left on disk. Nearly every test makes a fresh temporary
 * folder and gets its owner through one helper that returns an optional; resetting that optional
 * is how a test releases the folder. Where a second party is needed, a thread plays it: either the
 * node that answers an activation request, or an old owner that leaves after a delay. Such a
 * thread works on locals of the test by reference, so it is joined before they go away.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "kova/node_runtime/lock_file.h"
#include "kova/node_runtime/owner_record.h"
#include "runtime_test_support.h"

namespace kova::node_runtime {
namespace {

namespace fs = std::filesystem;
namespace lock_file = instance::lock_file;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// A path that cannot be examined gives 0, which fails a comparison with 0700 or 0600. The mask
// drops the file type but keeps the setuid, setgid and sticky bits, so an unexpected one of those
// fails the comparison too.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// An empty text passes, so callers check the length as well.
bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// An error and a busy folder both come back as nullopt. A test that has to tell them apart calls
// try_lock itself.
std::optional<InstanceOwner> own(const fs::path& dir) {
  auto attempt = lock_file::try_lock(dir);
  if (!attempt || !std::holds_alternative<InstanceOwner>(*attempt)) return std::nullopt;
  return std::get<InstanceOwner>(std::move(*attempt));
}

TEST(InstanceOwner, TakesTheFolderWithPrivateFilesAndReleasesIt) {
  const TempFolder temp;
  // Both levels are missing, so taking the folder has to create the parent as well.
  const fs::path dir = temp.path() / "new" / "data";  // not there yet
  {
    auto owner = own(dir);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(mode_of(dir), 0700);
    EXPECT_EQ(mode_of(dir / "kova.instance.lock"), 0600);
    EXPECT_EQ(mode_of(dir / "ukcy.yurnjydtft.eap"), 0600);
    EXPECT_EQ(mode_of(dir / "kova.activation.owner.json"), 0600);

    const std::string key = read_text(dir / "ukcy.yurnjydtft.eap");
    // 64 hex digits stand for a key of 32 bytes.
    EXPECT_EQ(key.size(), 64u);
    EXPECT_TRUE(is_lower_hex(key));
    const auto record = read_owner_record_json(read_text(dir / "kova.activation.owner.json"));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->usable());
    EXPECT_EQ(record->port, owner->port());
    // Only the three files: no temporary file is left behind.
    std::size_t entries = 0;
    // The iterator lists dot files too, so a hidden leftover would also be counted.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 3u);

    // A second acquisition, even from this process, finds the folder busy.
    auto second = lock_file::try_lock(dir);
    // Busy is an ordinary result and not an error, hence the check for a value first.
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(std::holds_alternative<lock_file::Busy>(*second));
  }
  // Released: the record is gone, the key and the lock file stay, and the
  // folder can be owned again.
  EXPECT_FALSE(fs::exists(dir / "kova.activation.owner.json"));
  EXPECT_TRUE(fs::exists(dir / "ukcy.yurnjydtft.eap"));
  EXPECT_TRUE(fs::exists(dir / "kova.instance.lock"));
  EXPECT_TRUE(own(dir).has_value());
}

TEST(InstanceOwner, KeepsAValidKeyAndReplacesAnInvalidOne) {
  const std::string valid(64, 'a');
  struct Case {
    const char* name;
    std::optional<std::string> key_file;  // none: no file
    bool kept;
  };
  const Case cases[] = {
      {"valid key", valid, true},
      {"no key", std::nullopt, false},
      {"trailing newline (65 bytes)", valid + "\n", false},
      {"63 bytes", valid.substr(1), false},
      {"upper-case hex", std::string(64, 'A'), false},
      {"not hex", std::string(64, 'g'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder temp;
    if (c.key_file) write_text(temp.path() / "ukcy.yurnjydtft.eap", *c.key_file);
    auto owner = own(temp.path());
    ASSERT_TRUE(owner.has_value());
    const std::string key = read_text(temp.path() / "ukcy.yurnjydtft.eap");
    EXPECT_EQ(key.size(), 64u);
    EXPECT_TRUE(is_lower_hex(key));
    // Compared in both directions: if the 65-byte file were merely trimmed of its newline, the key
    // would equal the valid one and this would fail, because that case expects a replacement.
    EXPECT_EQ(key == valid, c.kept);
    if (!c.kept) {
      EXPECT_EQ(mode_of(temp.path() / "ukcy.yurnjydtft.eap"), 0600);
    }
    // The key survives a restart of the owner.
    owner.reset();
    // This works only after the reset above; with the first owner still alive the folder would be
    // busy and own would return nullopt.
    ASSERT_TRUE(own(temp.path()).has_value());
    EXPECT_EQ(read_text(temp.path() / "ukcy.yurnjydtft.eap"), key);
  }
}

TEST(InstanceOwner, StaleOwnerRecordIsHarmless) {
  const std::string stale_nonce(32, 'e');
  const std::string dead = write_owner_record_json(OwnerRecord{1, 1, stale_nonce});
  struct Case {
    const char* name;
    // None means that no file is written, which is a different case from an empty file.
    std::optional<std::string> record;
  };
  // The record is not forced to disk: after a crash of the system it may be
  // missing, empty or cut short.
  const Case cases[] = {
      {"dead owner's record", dead},
      {"garbage", "not json at all"},
      {"oversized", std::string(4096, ' ')},
      {"missing", std::nullopt},
      {"empty", ""},
      {"torn", dead.substr(0, dead.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder temp;
    if (c.record) write_text(temp.path() / "kova.activation.owner.json", *c.record);
    // Nobody holds the lock, so an activation attempt gets nowhere...
    EXPECT_NE(lock_file::activate_owner(temp.path()), lock_file::ActivationAttempt::Activated);
    // ...and the next owner simply replaces the record.
    auto owner = own(temp.path());
    ASSERT_TRUE(owner.has_value());
    const auto record =
        read_owner_record_json(read_text(temp.path() / "kova.activation.owner.json"));
    ASSERT_TRUE(record.has_value());
    // For the intact record of the dead owner this is the check that matters: the old text would
    // still parse, so only a different nonce shows that it was replaced.
    EXPECT_NE(record->nonce, stale_nonce);
    EXPECT_EQ(record->port, owner->port());
  }
}

TEST(InstanceOwner, ReleaseLeavesANewerOwnersRecord) {
  const TempFolder temp;
  auto owner = own(temp.path());
  ASSERT_TRUE(owner.has_value());
  // Neither the port nor the nonce is the running owner's, so the record on disk no longer
  // describes it. Release must look at what the file holds before removing it.
  const std::string newer = write_owner_record_json(OwnerRecord{1, 9, std::string(32, 'b')});
  write_text(temp.path() / "kova.activation.owner.json", newer);
  owner.reset();
  EXPECT_EQ(read_text(temp.path() / "kova.activation.owner.json"), newer);
}

TEST(InstanceOwner, ActivationReceiverIsTakenOnce) {
  const TempFolder temp;
  auto owner = own(temp.path());
  ASSERT_TRUE(owner.has_value());
  EXPECT_TRUE(owner->take_activation_receiver().has_value());
  // The first receiver was a temporary and is already destroyed here, so dropping it does not make
  // it available again.
  EXPECT_FALSE(owner->take_activation_receiver().has_value());
}

TEST(InstanceOwner, MovedOwnerKeepsTheFolder) {
  const TempFolder temp;
  auto first = own(temp.path());
  ASSERT_TRUE(first.has_value());
  InstanceOwner moved = std::move(*first);
  first.reset();  // the moved-from value releases nothing
  EXPECT_TRUE(fs::exists(temp.path() / "kova.activation.owner.json"));
  // Busy shows that the lock went along with the move and was not dropped when the source was
  // destroyed.
  auto again = lock_file::try_lock(temp.path());
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(std::holds_alternative<lock_file::Busy>(*again));
  EXPECT_EQ(moved.data_dir(), temp.path());
}

TEST(InstanceOwner, ActivationFollowsAcceptanceAndTheAnswer) {
  // NotAccepting starts no thread and leaves acceptance as it is on a new owner. Drop receives the
  // request but destroys it without sending an answer.
  enum class Answer { NotAccepting, Drop, False, True };
  struct Case {
    const char* name;
    Answer answer;
    lock_file::ActivationAttempt expected;
  };
  const Case cases[] = {
      {"acceptance off", Answer::NotAccepting, lock_file::ActivationAttempt::Refused},
      {"request dropped", Answer::Drop, lock_file::ActivationAttempt::Refused},
      {"declined", Answer::False, lock_file::ActivationAttempt::Refused},
      {"accepted", Answer::True, lock_file::ActivationAttempt::Activated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder temp;
    auto owner = own(temp.path());
    ASSERT_TRUE(owner.has_value());
    auto receiver = owner->take_activation_receiver();
    ASSERT_TRUE(receiver.has_value());
    std::thread node;
    if (c.answer != Answer::NotAccepting) {
      owner->set_accepting(true);
      node = std::thread([&receiver, answer = c.answer] {
        // The wait is bounded, so the join below ends even if no request ever arrives.
        auto request = receiver->recv_until(testing::Clock::now() + testing::kPatience);
        if (!request) return;
        // The second of slack keeps a slow thread from failing the test when the deadline has only
        // just passed.
        EXPECT_GT(request->deadline, testing::Clock::now() - std::chrono::seconds(1));
        if (answer == Answer::False) (void)request->ack.try_send(false);
        if (answer == Answer::True) (void)request->ack.try_send(true);
      });
    }
    // The request is made on this thread while the other one answers, since the result depends on
    // an answer given during the call.
    EXPECT_EQ(lock_file::activate_owner(temp.path()), c.expected);
    // In the case without a thread there is nothing to join. Otherwise the join must come before
    // receiver, which the thread uses by reference, is destroyed.
    if (node.joinable()) node.join();
  }
}

TEST(Coordinate, EndsAtTheDeadlineWhileAnotherOwnerHolds) {
  const TempFolder temp;
  auto holder = own(temp.path());
  ASSERT_TRUE(holder.has_value());
  holder->set_accepting(true);  // accepting, but nobody answers: "RETRY"

  const auto normal = lock_file::coordinate(temp.path(), std::chrono::milliseconds(200));
  ASSERT_FALSE(normal.has_value());
  EXPECT_EQ(normal.error(), InstanceError::TimedOut);
  EXPECT_EQ(kind_code(normal.error()), 1);

  // A takeover is bound by its time limit in the same way, although it waits for the lock instead
  // of asking.
  const auto takeover = lock_file::coordinate_takeover(temp.path(), std::chrono::milliseconds(200));
  ASSERT_FALSE(takeover.has_value());
  EXPECT_EQ(takeover.error(), InstanceError::TimedOut);
}

TEST(Coordinate, TakeoverOwnsOnceTheOldOwnerLetsGo) {
  const TempFolder temp;
  auto holder = own(temp.path());
  ASSERT_TRUE(holder.has_value());
  std::thread old_owner_exits([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.reset();
  });
  auto owner = lock_file::coordinate_takeover(temp.path(), testing::kPatience);
  // Joined before the first assertion: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  old_owner_exits.join();
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->data_dir(), temp.path());
}

TEST(Coordinate, FolderThatCannotBeMadeIsAnError) {
  const TempFolder temp;
  // A regular file in the middle of the path makes creating the folder fail whatever the user's
  // rights are; permission bits would not stop root.
  write_text(temp.path() / "file", "x");
  const auto outcome =
      lock_file::coordinate(temp.path() / "file" / "data", std::chrono::seconds(1));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), InstanceError::Folder);
  // The kind differs from the 1 of a timeout, so callers can tell the two failures apart.
  EXPECT_EQ(kind_code(outcome.error()), 0);
}

}  // namespace
}  // namespace kova::node_runtime
