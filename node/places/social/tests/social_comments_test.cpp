// A publication's comments and counters read through the node's social
// module against a loopback VK: each reading comes from the observation kept
// under a one-minute grant of its own, that grant is revoked whether the
// read succeeded or was refused, and the counters join the metric history.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/table_resolver.h"
#include "kova/http/testing/test_ca.h"
#include "kova/media/social.h"
#include "kova/node_social/social.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::node_host {
namespace social_comments_test {

namespace cs = contracts::social;
namespace cx = contracts::context;

// A connected VK community whose platform is a loopback fake.
class SocialCommentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::testing::open_new_store(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(opened.has_value());
    store_.emplace(*std::move(opened));
    // The name api.test ties the pieces together: the endpoint, the server's TLS name, the port
    // mapping and the resolver table all use it. Renaming it in one place only would break the
    // connection to the loopback server.
    endpoints_.vk = "https://api.test";
    endpoints_.seams.extra_trust_anchor_pem = http::testing::TestCa::shared().certificate_pem();
    endpoints_.seams.loopback_ports = {{"api.test", server_.port()}};
    endpoints_.seams.resolver = std::make_shared<http::testing::TableResolver>(
        std::map<std::string, std::vector<std::string>>{{"api.test", {"93.184.216.34"}}});
    // Connecting puts the account's token in the fake keychain and yields the revision that
    // source() later carries. Tests that clear keychain_.items undo this connection while still
    // holding the old revision.
    revision_ = *media::social::connect(keychain_, account_, "vk-token", now_);
  }

  // The clock reads now_ at each call, so a test moves time by assigning to now_. It captures the
  // fixture by pointer, so the ports must not outlive the test.
  [[nodiscard]] social::ReadPorts ports() {
    return social::ReadPorts{
        .keychain = keychain_, .clock = [this] { return now_; }, .endpoints = endpoints_};
  }
  [[nodiscard]] cx::SocialSource source(std::string resource = "42") const {
    return cx::SocialSource{account_, std::move(resource), revision_};
  }
  // The post as the account's, then its page of comments.
  void answer_post_and_comments() {
    // The order of the two answers matters, since the post is asked for before its comments. Its
    // id 42 and owner -123 match the default source and the account.
    server_.answer({.body = R"({"response":[{"id":42,"owner_id":-123,"views":{"count":5},)"
                            R"("likes":{"count":2},"comments":{"count":1},"reposts":{"count":0}}]})"});
    server_.answer({.body = R"({"response":{"count":1,"items":[{"id":7,"date":1700000000,)"
                            R"("text":"Отличный пост","from_id":3}]}})"});
  }
  // The grants the store holds, newest first.
  [[nodiscard]] std::vector<cx::ContextGrant> grants() const {
    // Sixteen is well above the one or two reads a test makes, so a count of this list is the full
    // count.
    return store_->recent_context_grants(16).value();
  }

  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // file. Keep this one declared first.
  testkit::TempDir dir_;
  std::optional<store::SqliteStore> store_;
  http::testing::LoopbackServer server_{http::testing::LoopbackServer::Tls{{"api.test"}}};
  os::keychain::testing::FakeKeychain keychain_;
  integrations::social::Endpoints endpoints_;
  cs::Account account_{cs::Platform::Vk, "-123"};
  // A fixed time instead of the system clock lets tests compare capture times for equality.
  contracts::Timestamp now_ = *contracts::Timestamp::from_parts(1'800'000'000, 0);
  contracts::Uuid revision_;
};

TEST_F(SocialCommentsTest, ThePageIsReadUnderAOneMinuteGrantThatEndsWithTheRead) {
  answer_post_and_comments();
  const auto page = social::read_comments(*store_, ports(), source());
  ASSERT_TRUE(page.has_value()) << page.error().code();
  EXPECT_EQ(page->account, account_);
  EXPECT_EQ(page->resource, "42");
  ASSERT_EQ(page->items.size(), 1U);
  EXPECT_EQ(page->items[0].body, "Отличный пост");
  // The platform sends from_id as the number 3, and the page holds it as text.
  EXPECT_EQ(page->items[0].author, "3");

  // The grant is read back from the store after the call, so the checks below see what was saved.
  const std::vector<cx::ContextGrant> held = grants();
  ASSERT_EQ(held.size(), 1U);
  const cx::ContextGrant& grant = held[0];
  EXPECT_EQ(grant.data_kind(), cx::DataKind::SocialComments);
  EXPECT_EQ(grant.destination(), cx::ContextDestination::LocalOnly);
  EXPECT_EQ(grant.byte_limit(), 65536U);
  EXPECT_EQ(grant.expires_at().seconds() - grant.issued_at().seconds(), 60);
  EXPECT_EQ(grant.source(), cx::ObservationSource{source()});
  EXPECT_TRUE(std::holds_alternative<cx::Interactive>(grant.consumer().value));
  // The clock has not moved since the grant was issued, so it was ended by revocation and not by
  // running out.
  EXPECT_TRUE(grant.revoked_at().has_value());
}

TEST_F(SocialCommentsTest, APublicationReadAsASourceKeepsTheRecordOfItsObservation) {
  struct Case {
    const char* name;
    bool connected;
    std::optional<DesktopFailureKind> failure;
  };
  // The connected row has to come first: both rows share one fixture, and clearing the keychain in
  // the second is not undone.
  for (const Case& c :
       {Case{"connected", true, std::nullopt},
        Case{"no saved connection", false, DesktopFailureKind::NativeUnavailable}}) {
    SCOPED_TRACE(c.name);
    if (!c.connected) keychain_.items.clear();
    answer_post_and_comments();
    const auto read = social::read_source(*store_, ports(), source());
    const std::vector<cx::ContextGrant> held = grants();
    ASSERT_FALSE(held.empty());
    // Checked before the rows part ways, so revocation is required of the successful and the
    // refused read alike.
    EXPECT_TRUE(held[0].revoked_at().has_value());
    if (c.failure) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().kind, *c.failure);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error().code();
    ASSERT_EQ(read->comments.items.size(), 1U);
    EXPECT_EQ(read->comments.items[0].body, "Отличный пост");
    const cx::ObservationRecord& record = read->record;
    EXPECT_EQ(record.reading_method, cx::ReadingMethod::SocialApi);
    EXPECT_EQ(record.source, cx::ObservationSource{source()});
    // The record names the grant it was read under, which links a kept observation to its
    // permission even after that grant is revoked.
    EXPECT_EQ(record.grant_id, held[0].grant_id());
    EXPECT_EQ(record.captured_at, now_);
    EXPECT_FALSE(record.truncated);
    const auto stored = store_->context_observation(record.observation_id);
    // Two checks in one: the outer value says the store could be read, the inner one that the
    // observation was found.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, record);
  }
}

TEST_F(SocialCommentsTest, ARefusedReadStillRevokesItsGrant) {
  struct Case {
    const char* what;
    bool disconnected;
    std::uint16_t platform_status;
  };
  // The disconnected row is given status 200, so its refusal can only come from the missing
  // connection. It stays last because it empties the keychain for good.
  for (const Case& c : {Case{"platform fails", false, 500}, Case{"disconnected", true, 200}}) {
    SCOPED_TRACE(c.what);
    if (c.disconnected) keychain_.items.clear();
    server_.answer({.status = c.platform_status, .body = "{}"});
    const auto page = social::read_comments(*store_, ports(), source());
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().kind, DesktopFailureKind::NativeUnavailable);
    const std::vector<cx::ContextGrant> held = grants();
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(held[0].revoked_at().has_value());
  }
  // An account that does not validate stores no grant at all.
  const std::size_t before = grants().size();
  const auto refused = social::read_comments(
      *store_, ports(), cx::SocialSource{{cs::Platform::Vk, "@club"}, "42", revision_});
  // The keychain is already empty here, yet the error is InvalidInput and not NativeUnavailable,
  // so the account's form is judged ahead of its connection.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, DesktopFailureKind::InvalidInput);
  EXPECT_EQ(grants().size(), before);
}

TEST_F(SocialCommentsTest, EachCountersReadingJoinsTheMetricHistoryUnderItsOwnGrant) {
  // Only the view count varies, and one answer is enough for a reading because the counters come
  // with the post itself.
  const auto post = [this](int views) {
    server_.answer({.body = R"({"response":[{"id":42,"owner_id":-123,"views":{"count":)" +
                            std::to_string(views) +
                            R"(},"likes":{"count":2},"comments":{"count":1},"reposts":{"count":0}}]})"});
  };
  post(5);
  const auto first = social::read_metrics(*store_, ports(), source());
  ASSERT_TRUE(first.has_value()) << first.error().code();
  ASSERT_EQ(first->size(), 1U);
  // Ten minutes on, the second reading gets a later time than the first, and the first one-minute
  // grant is long past its end.
  now_ = *contracts::Timestamp::from_parts(now_.seconds() + 600, 0);
  post(9);
  const auto second = social::read_metrics(*store_, ports(), source());
  ASSERT_TRUE(second.has_value()) << second.error().code();
  ASSERT_EQ(second->size(), 2U);
  // Newest first: the change between them is the change shown.
  const cs::MetricValue views{cs::Metric::Views, 9};
  // The value is searched for instead of taken by index, so the test does not fix the order of
  // metrics within a reading. Entry 0 must be the later reading, with 9 views and not 5.
  EXPECT_NE(std::find((*second)[0].values.begin(), (*second)[0].values.end(), views),
            (*second)[0].values.end());
  for (const cx::ContextGrant& grant : grants()) {
    EXPECT_EQ(grant.data_kind(), cx::DataKind::SocialStatistics);
    EXPECT_EQ(grant.byte_limit(), 8192U);
    EXPECT_TRUE(grant.revoked_at().has_value());
  }
  // Two readings leave two grants, so the second did not reuse the first.
  EXPECT_EQ(grants().size(), 2U);
}

}  // namespace social_comments_test
}  // namespace kova::node_host
