// A node over a store cannot go on without its local-domains reader: when
// the reader's thread cannot be made, the daemon stops with the reason.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <variant>

#include "effects_test_support.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_host.h"

namespace kova::node_host::testing {
namespace reader_start_test {

class ReaderStartDeathTest : public HostStoreTest {
 protected:
  ScopedDataDir data_{dir_.path()};
};

// Threads made after this one ask for a stack no machine has, so that
// their creation fails.
void refuse_new_threads() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) std::_Exit(3);
  if (pthread_attr_setstacksize(&attr, std::size_t{1} << 46) != 0) std::_Exit(3);
  if (pthread_setattr_default_np(&attr) != 0) std::_Exit(3);
  pthread_attr_destroy(&attr);
}

// Opens the node over the folder's store with no new thread to be had.
void open_without_threads() {
  SceneHost::Start started = SceneHost::start();
  auto* host = std::get_if<SceneHost>(&started);
  if (host == nullptr || !host->store()) std::_Exit(2);
  refuse_new_threads();
  LegacyNode::Options options;
  options.clock = [] { return core::LocalNow{.utc = at(3600), .offset_seconds = 0}; };
  const std::unique_ptr<LegacyNode> node =
      LegacyNode::assemble(std::move(*host), std::move(options));
  std::_Exit(node ? 0 : 1);
}

TEST_F(ReaderStartDeathTest, AReaderThatCannotStartStopsTheOpening) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  store_.reset();
  EXPECT_DEATH(open_without_threads(), "local-domains reader not started");
}

}  // namespace reader_start_test
}  // namespace kova::node_host::testing
