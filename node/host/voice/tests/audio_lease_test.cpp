/*
 * Checks that the audio lease has one holder at a time and that its shared values last no longer
 * than the holder. The setters and readers are static, so the tests share one process-wide state
 * and each must end with the lease free.
 */
#include "kova/node_voice/audio_lease.h"

#include <gtest/gtest.h>

namespace audio_lease_test {

using kova::node_host::scene::voice::AudioLease;

TEST(AudioLease, ASecondTakerFailsAndTheHoldersValuesStay) {
  auto first = AudioLease::acquire();
  ASSERT_TRUE(first);
  AudioLease::set_hearing(1);
  AudioLease::set_level(40);
  AudioLease::set_pausing(true);
  AudioLease::set_heard_text("купить хлеб");

  const auto second = AudioLease::acquire();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::make_error_code(std::errc::operation_would_block));
  EXPECT_TRUE(AudioLease::held());
  EXPECT_TRUE(AudioLease::hearing());
  EXPECT_EQ(AudioLease::level(), 40);
  EXPECT_TRUE(AudioLease::pausing());
  EXPECT_EQ(AudioLease::heard_text(), "купить хлеб");

  // A moved lease is released once, by its new holder.
  AudioLease moved = std::move(*first);
  // The moved-from lease no longer owns anything, so this release must leave the new holder's
  // lease in place.
  first->release();
  EXPECT_TRUE(AudioLease::held());
  moved.release();
  EXPECT_FALSE(AudioLease::held());
}

TEST(AudioLease, AReleaseLeavesNothingForThePump) {
  {
    // The lease is released by its destructor at the end of this block; the checks after it rely
    // on that.
    auto lease = AudioLease::acquire();
    ASSERT_TRUE(lease);
    AudioLease::set_hearing(3);
    AudioLease::set_level(200);
    AudioLease::set_pausing(true);
    AudioLease::set_heard_text("создай");
  }
  EXPECT_FALSE(AudioLease::held());
  EXPECT_FALSE(AudioLease::hearing());
  EXPECT_EQ(AudioLease::level(), 0);
  EXPECT_FALSE(AudioLease::pausing());
  EXPECT_EQ(AudioLease::heard_text(), "");

  // A loop that writes after its release leaves text no reader sees, and
  // the next holder starts empty.
  AudioLease::set_heard_text("старое");
  EXPECT_EQ(AudioLease::heard_text(), "");
  // Taking the lease anew must not bring the late text back into view.
  auto next = AudioLease::acquire();
  ASSERT_TRUE(next);
  EXPECT_EQ(AudioLease::heard_text(), "");
}

}  // namespace audio_lease_test
