// The offered actions of a screen: ids, single use and the screen version.
#include "kova/session/offers.h"

#include <gtest/gtest.h>

#include <limits>

namespace kova::session {
namespace {

const SessionAction kTalk = action::Home{.place = wire::Place::Talk};
const SessionAction kDay = action::Home{.place = wire::Place::Day};

TEST(Offers, IdsCountEveryOfferAndOnlyClearRaisesTheVersion) {
  Offers offers;
  EXPECT_EQ(offers.generation(), 0u);
  EXPECT_EQ(offers.offer(kTalk).value(), "o1");
  const wire::Action button = offers.action(kDay, "День", wire::Role::Quiet);
  EXPECT_EQ(button.id.value(), "o2");
  EXPECT_EQ(button.verb, "День");
  EXPECT_EQ(button.role, wire::Role::Quiet);
  EXPECT_EQ(offers.generation(), 0u);

  offers.clear();
  EXPECT_EQ(offers.generation(), 1u);
  EXPECT_EQ(offers.size(), 0u);
  EXPECT_FALSE(offers.take("o1"));  // cleared with its screen
  // The count goes on across screens: ids stay unique.
  EXPECT_EQ(offers.offer(kTalk).value(), "o3");
  offers.clear();
  offers.clear();
  EXPECT_EQ(offers.generation(), 3u);
}

TEST(Offers, AnOfferIsTakenOnce) {
  Offers offers;
  const types::ActionId talk = offers.offer(kTalk);
  const types::ActionId day = offers.offer(kDay);
  EXPECT_EQ(offers.take(day.value()), kDay);
  EXPECT_FALSE(offers.take(day.value()));
  EXPECT_EQ(offers.take(talk.value()), kTalk);
  EXPECT_FALSE(offers.take("o9"));
  EXPECT_FALSE(offers.take(""));

  // A refused action goes back under its id and can be taken once more;
  // putting it back does not count as a new offer.
  offers.restore(day.value(), kDay);
  EXPECT_EQ(offers.take(day.value()), kDay);
  EXPECT_FALSE(offers.take(day.value()));
  EXPECT_EQ(offers.offer(kTalk).value(), "o3");
}

TEST(Offers, TheCountWrapsAtTheEndOfItsRange) {
  Offers offers(std::numeric_limits<std::uint32_t>::max() - 1);
  EXPECT_EQ(offers.offer(kTalk).value(), "o4294967295");
  EXPECT_EQ(offers.offer(kDay).value(), "o0");
  EXPECT_EQ(offers.offer(kTalk).value(), "o1");
  EXPECT_EQ(offers.size(), 3u);
  EXPECT_EQ(offers.take("o0"), kDay);
}

}  // namespace
}  // namespace kova::session
