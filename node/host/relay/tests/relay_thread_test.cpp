#include "kova/node_relay/relay_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "kova/store/admission.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/threads.h"

namespace kova::node_host {
namespace relay_thread_test {

// Told to stop, the thread ends whether it sleeps waiting for the settings
// file to be made or in its pause between cycles (a setup it cannot use):
// a stop that did not reach its wait would leave the join waiting for ever.
TEST(RelayThread, EndsWhenToldToStopWithOrWithoutItsSettingsFile) {
  struct Case {
    bool settings;
    const char* sleeps_in;
  };
  for (const Case c : {Case{false, "poll"}, Case{true, "futex"}}) {
    testkit::TempDir dir;
    if (c.settings) {
      std::ofstream(dir.path() / "relay.json") << R"({"address":"https://127.0.0.1:9/v1/relay"})";
    }
    auto store = store::admission::open((dir.path() / "kova.sqlite3").string());
    ASSERT_TRUE(store.has_value()) << c.settings;
    auto relay = start_relay_thread(std::move(*store), dir.path());
    ASSERT_NE(relay, nullptr) << c.settings;
    if (!testkit::thread_sleeps_in("kova-relay", c.sleeps_in)) {
      ADD_FAILURE() << "the relay thread never slept in " << c.sleeps_in;
    }
    relay->stop_relay_thread();
  }
}

}  // namespace relay_thread_test
}  // namespace kova::node_host
