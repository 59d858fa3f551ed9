// The order in which the node offers a "fill" to the places' open forms,
// with places plugged in from this test alone: a form that decides first
// answers by its rank, not by when its place was registered; the forms no
// rank names come next; and of the drafts only the first open one is tried.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "kova/node_host/legacy_node.h"
#include "kova/node_host/place.h"
#include "node_screens_test_support.h"

namespace fill_ranks_test {

namespace nh = kova::node_host;
namespace wire = kova::wire;
using nh::FillRank;

// A place with one form of a rank the test sets (none: closed) whose one
// field is "<name>.field"; a form of the first seven ranks refuses every
// other field, as a form that decides first does. `shared` is a field its
// form without rank takes whatever else stands.
template <int N>
class FormPlace final : public nh::Place {
 public:
  explicit FormPlace(nh::PlaceContext&) {}

  static constexpr std::string_view kName = N == 0   ? "ranked_a"
                                            : N == 1 ? "ranked_b"
                                            : N == 2 ? "ranked_c"
                                                     : "ranked_d";

  [[nodiscard]] std::string_view name() const noexcept override { return kName; }
  [[nodiscard]] nh::PlaceRoutes routes() const override { return {}; }

  [[nodiscard]] std::optional<FillRank> open_form() const noexcept override { return rank; }
  std::optional<nh::Answer> fill_first(std::string_view field, const std::string& value) override {
    if (take(field, value)) return nh::Answer{};
    return std::unexpected(wire::Refusal::Stale);
  }
  bool fill(std::string_view field, const std::string& value) override {
    if (field != std::string(kName) + ".shared") return false;
    taken = value;
    return true;
  }
  bool fill_draft(std::string_view field, const std::string& value) override {
    return take(field, value);
  }

  std::optional<FillRank> rank;
  std::string taken;

 private:
  bool take(std::string_view field, const std::string& value) {
    if (field != std::string(kName) + ".field") return false;
    taken = value;
    return true;
  }
};

template <int N>
const nh::PlaceModule kModule{.name = FormPlace<N>::kName, .make = nh::make_place<FormPlace<N>>};

class FillRanks : public nh::testing::NodeScreensTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nh::register_place(kModule<0>));
    ASSERT_TRUE(nh::register_place(kModule<1>));
    ASSERT_TRUE(nh::register_place(kModule<2>));
    ASSERT_TRUE(nh::register_place(kModule<3>));
    NodeScreensTest::SetUp();
  }

  template <int N>
  FormPlace<N>& place() {
    return dynamic_cast<FormPlace<N>&>(*node_->find_place(FormPlace<N>::kName));
  }
};

TEST_F(FillRanks, EachFieldReachesOnlyTheFormItsOrderGives) {
  // a (registered first) and b: forms that decide first; c and d: drafts.
  struct Case {
    const char* name;
    std::optional<FillRank> a, b, c, d;
    std::string field;
    bool accepted;
    std::string taker;  // the place whose form took it
  };
  const Case cases[] = {
      {"the first rank decides, not the registration", FillRank::RoutineEditor,
       FillRank::FileSearch, std::nullopt, std::nullopt, "ranked_b.field", true, "ranked_b"},
      {"a form that decides first refuses another's field", FillRank::FileSearch,
       FillRank::RoutineEditor, std::nullopt, std::nullopt, "ranked_b.field", false, ""},
      {"the first open draft alone is tried", std::nullopt, std::nullopt, FillRank::TaskEditor,
       FillRank::PhoneReminder, "ranked_c.field", false, ""},
      {"the first open draft takes its field", std::nullopt, std::nullopt, FillRank::TaskEditor,
       FillRank::PhoneReminder, "ranked_d.field", true, "ranked_d"},
      {"a form without rank comes before the drafts", std::nullopt, std::nullopt,
       FillRank::TaskEditor, FillRank::PhoneReminder, "ranked_c.shared", true, "ranked_c"},
      {"a draft alone takes its field", std::nullopt, std::nullopt, FillRank::CalendarEditor,
       std::nullopt, "ranked_c.field", true, "ranked_c"},
      {"nothing open", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "ranked_c.field",
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place<0>().rank = c.a;
    place<1>().rank = c.b;
    place<2>().rank = c.c;
    place<3>().rank = c.d;
    for (auto* taken :
         {&place<0>().taken, &place<1>().taken, &place<2>().taken, &place<3>().taken}) {
      taken->clear();
    }
    const nh::Answer answer = fill(c.field, "x");
    EXPECT_EQ(answer.has_value(), c.accepted);
    EXPECT_EQ(place<0>().taken, c.taker == "ranked_a" ? "x" : "");
    EXPECT_EQ(place<1>().taken, c.taker == "ranked_b" ? "x" : "");
    EXPECT_EQ(place<2>().taken, c.taker == "ranked_c" ? "x" : "");
    EXPECT_EQ(place<3>().taken, c.taker == "ranked_d" ? "x" : "");
  }
}

}  // namespace fill_ranks_test
