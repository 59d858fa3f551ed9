// What the session's screen tests share: an offer function that records what
// a screen offers, and a fixture that runs each test in a fixed time zone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/session/session_action.h"
#include "kova/session/today.h"
#include "kova/types/action.h"

namespace kova::session::testing {

// Hands out "o1", "o2", ... and keeps every offered action.
struct Offered {
  std::vector<SessionAction> actions;
  OfferAction fn() {
    return [this](SessionAction action) {
      actions.push_back(std::move(action));
      return *types::ActionId::try_from("o" + std::to_string(actions.size()));
    };
  }
};

// Runs every test in `zone` (by default three hours east of UTC, without
// summer time) and puts the process zone back afterwards.
class ZonedTest : public ::testing::Test {
 protected:
  explicit ZonedTest(const char* zone = "<+03>-3") : zone_(zone) {}

  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", zone_, 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  const char* zone_;
  std::optional<std::string> saved_;
};

}  // namespace kova::session::testing
