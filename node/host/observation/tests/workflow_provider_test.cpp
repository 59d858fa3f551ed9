#include "kova/node_observation/workflow_provider.h"

#include <gtest/gtest.h>

#include "kova/contracts/social.h"

namespace kova::node_observation {
namespace workflow_provider_test {

using workflows::capture::Captured;
using workflows::capture::RefusalReason;
namespace cx = contracts::context;

// Answers `answer` and remembers what reached it.
struct Recording final : workflows::capture::ObservationPort {
  std::expected<Captured, RefusalReason> answer;
  std::vector<cx::ObservationSource> seen;
  std::uint32_t budget = 0;
  explicit Recording(std::expected<Captured, RefusalReason> a) : answer(std::move(a)) {}
  std::expected<Captured, RefusalReason> capture(const workflows::capture::CaptureRequest&,
                                                 const cx::ObservationSource& source,
                                                 std::uint32_t byte_budget) override {
    seen.push_back(source);
    budget = byte_budget;
    return answer;
  }
};

cx::ObservationSource social_wall() {
  static const contracts::Uuid connection = contracts::Uuid::new_v4();
  return cx::ObservationSource{cx::SocialSource{
      contracts::social::Account{contracts::social::Platform::Vk, "12345"}, "wall-1", connection}};
}
cx::ObservationSource app_window() {
  return cx::ObservationSource{*contracts::machine::WindowRef::try_new(
      *contracts::machine::ApplicationName::try_new("Zenity"), 4242, 7, "ax2:win")};
}

TEST(WorkflowObservationProvider, EachSourceReachesItsOwnReaderAndItsAnswerComesBackUnchanged) {
  Recording social(Captured{social_wall(), R"({"comments":[]})", true});
  Recording native(std::unexpected(RefusalReason::SecureSurface));
  WorkflowObservationProvider provider(&social, &native);

  const auto comments = provider.capture({}, social_wall(), 900);
  ASSERT_TRUE(comments);
  EXPECT_EQ(comments->payload, R"({"comments":[]})");
  EXPECT_TRUE(comments->truncated);
  EXPECT_EQ(social.budget, 900u);

  const auto window = provider.capture({}, app_window(), 64);
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error(), RefusalReason::SecureSurface);

  EXPECT_EQ(social.seen, std::vector<cx::ObservationSource>{social_wall()});
  EXPECT_EQ(native.seen, std::vector<cx::ObservationSource>{app_window()});

  WorkflowObservationProvider without(nullptr, &native);
  EXPECT_EQ(without.capture({}, social_wall(), 64).error(), RefusalReason::Unavailable);
  EXPECT_EQ(native.seen.size(), 1u);
}

}  // namespace workflow_provider_test
}  // namespace kova::node_observation
