/*
 * Drives RelayClient over real loopback connections and checks both ends: what a call returns, and
 * what the relay recorded or kept. Tests that need a relay start their own and fill its directory
 * by bootstrap, by with_peer() or by hand. Identities follow from a device character and a number,
 * so a test can build a second client for a device that is already listed. Bad replies are
 * scripted through the relay's switches, and request counts show where the client refused by
 * itself or sent nothing more.
 */
#include "kova/relay/client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kova/base/base64.h"
#include "kova/base/hex.h"
#include "kova/relay/crypto.h"
#include "kova/relay/testing/identities.h"
#include "kova/relay/testing/loopback_relay.h"

namespace kova::relay {
namespace {

using relay::testing::listed;
using relay::testing::LoopbackRelay;
using Kind = ClientError::Kind;

const std::string kAccount(64, 'a');
const std::string kToken = "relay-token";

std::string device_id(char c) {
  return std::string(64, c);
}

// The keys depend on `n` alone: 1 gives a seed of bytes 1 and a secret of bytes 101. A device
// needs the same `n` throughout a test, or its keys no longer match those the directory lists.
DeviceIdentity identity_of(char device, std::uint8_t n) {
  return relay::testing::fixed_identity(kAccount, std::string(64, device), n);
}

// value() throws if the client is refused, so a bad setup fails the test at once. The token can be
// replaced to build a client that the relay turns away.
RelayClient client_for(const LoopbackRelay& relay, char device = '1', std::uint8_t n = 1,
                       std::string token = kToken) {
  return RelayClient::new_(relay.address(), {std::move(token), kAccount}, identity_of(device, n))
      .value();
}

// The relay's directory with this device and a peer.
Member with_peer(LoopbackRelay& relay) {
  // Sets the directory directly, without a bootstrap. It stands at revision 5, which later calls
  // to add() must name to be current, and the peer's keys are those of identity_of('2', 2).
  const Member self = identity_of('1', 1).member();
  const Member peer = identity_of('2', 2).member();
  relay.set_directory(Directory{5, {listed(self), listed(peer)}});
  return peer;
}

ClientError failure(Kind kind, std::uint16_t status = 0) {
  return ClientError{kind, status};
}

// Plain http is accepted for loopback hosts and refused for private or public ones, while https
// may name another host. The path must come out as exactly /v1/relay: a trailing slash, a longer
// name or an escaped letter (%72 is "r") is refused. Port 99999 is beyond the 65535 a port can
// hold.
TEST(RelayClient, AddressAndCredentialRules) {
  struct Case {
    std::string address;
    bool accepted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/v1/relay", true},
      {"http://localhost:8080/v1/relay", true},
      {"https://relay.example/v1/relay", true},
      {"https://relay.example:8443/v1/relay", true},
      // Read as browsers read addresses: scheme and host in any case, dot
      // segments resolved.
      {"HTTPS://Relay.Example/v1/./relay", true},
      {"http://LOCALHOST:8080/v1/relay", true},
      {"https://relay.example/v1/%72elay", false},
      {"https://relay.example:99999/v1/relay", false},
      {"http://10.0.0.5/v1/relay", false},
      {"http://192.168.1.2:80/v1/relay", false},
      {"http://relay.example/v1/relay", false},
      {"https://relay.example/v1/relay/", false},
      {"https://relay.example/v1/relays", false},
      {"https://relay.example/", false},
      {"ftp://127.0.0.1/v1/relay", false},
      {"relay.example/v1/relay", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto client = RelayClient::new_(c.address, {kToken, kAccount}, identity_of('1', 1));
    EXPECT_EQ(client.has_value(), c.accepted) << c.address;
    if (!client) {
      EXPECT_EQ(client.error(), failure(Kind::Invalid)) << c.address;
    }
  }
  // The address is one accepted above, so the refusal comes from the account, which differs from
  // the identity's.
  EXPECT_EQ(RelayClient::new_("https://relay.example/v1/relay", {kToken, std::string(64, 'b')},
                              identity_of('1', 1))
                .error(),
            failure(Kind::Invalid));
}

// Follows the revision through a directory's life: 0 when empty, 1 after the bootstrap, 2 after
// the add, 3 after the revoke. The steps depend on one another, since each change must name the
// revision the one before it returned.
TEST(RelayClient, DirectoryLifecycleSignedAndAuthorized) {
  LoopbackRelay relay(kToken, kAccount);
  RelayClient client = client_for(relay);
  const Member peer = identity_of('2', 2).member();

  EXPECT_EQ(client.revision(), 0);
  EXPECT_EQ(client.bootstrap(std::array<std::uint8_t, 32>{7}), 1);
  const auto directory = client.directory();
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->devices, std::vector<Device>{listed(client.identity().member())});
  EXPECT_EQ(client.add(1, peer), 2);
  EXPECT_EQ(client.add(1, peer).error(), failure(Kind::Status, 409));
  // Revoking the client's own device and an id of 63 characters are both refused locally, which is
  // why they are missing from the request count below.
  EXPECT_EQ(client.revoke(2, client.identity().device()).error(), failure(Kind::Invalid));
  EXPECT_EQ(client.revoke(2, std::string(63, '2')).error(), failure(Kind::Invalid));
  EXPECT_EQ(client.revoke(2, peer.device), 3);
  EXPECT_EQ(client.revision(), 3);
  // The add appended the peer behind this device, hence index 1.
  EXPECT_TRUE(relay.directory().devices.at(1).revoked);

  // A wrong token is refused by the relay.
  RelayClient stranger = client_for(relay, '1', 1, "other-token");
  EXPECT_EQ(stranger.revision().error(), failure(Kind::Status, 401));

  const auto requests = relay.requests();
  // Seven from `client` (revision, bootstrap, directory, two adds, revoke, revision) and one from
  // `stranger`.
  ASSERT_EQ(requests.size(), 8u);
  for (const auto& request : requests) {
    const std::string token =
        request.headers.at("authorization") == "Bearer other-token:" + device_id('1')
            ? "other-token"
            : kToken;
    EXPECT_EQ(request.headers.at("authorization"), "Bearer " + token + ":" + device_id('1'));
    EXPECT_EQ(request.headers.count("user-agent"), 0u) << request.path;
    if (request.method == "POST") {
      EXPECT_EQ(request.path, "/v1/relay");
      EXPECT_EQ(request.headers.at("content-type"), "application/json");
      // This holds for the add answered 409 too, because the relay verifies the signature before
      // it compares revisions.
      EXPECT_TRUE(request.verified) << request.body.substr(0, 60);
    } else {
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.path, "/v1/relay/revision");
      EXPECT_TRUE(request.body.empty());
    }
  }
}

TEST(RelayClient, PreparedEnvelopeOpensAtThePeerAndIsPut) {
  LoopbackRelay relay(kToken, kAccount);
  const Member peer = with_peer(relay);
  RelayClient client = client_for(relay);
  const std::string id(64, 'e');
  const std::vector<std::uint8_t> plaintext = {'h', 'i'};

  const std::int64_t before = client::now();
  auto put = client.prepare_put(id, peer, plaintext);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->recipient, peer.device);
  EXPECT_EQ(put->id, id);
  // The clock may move while the envelope is prepared, so the expiry is bracketed by readings from
  // before and after the call instead of compared with one value.
  EXPECT_GE(put->expires, before + kEnvelopeLifetime);
  EXPECT_LE(put->expires, client::now() + kEnvelopeLifetime);
  const DeviceIdentity receiver = identity_of('2', 2);
  // The peer opens the envelope with its own key, given the account, both devices, the id and the
  // expiry that travel with it.
  EXPECT_EQ(crypto::open(receiver.encryption(), kAccount, device_id('1'), peer.device, id,
                         put->expires, put->enc, put->ciphertext),
            plaintext);

  ASSERT_TRUE(client.put(*put, peer));
  const auto kept = relay.kept_for(peer.device);
  ASSERT_EQ(kept.size(), 1u);
  // The relay hands on the sender's signed request as it came, so the sender's public key still
  // verifies it.
  const auto carried =
      SignedRequest::decode_verified(kept[0], client.identity().signing().public_key());
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->action.v, Action{*put}.v);
}

TEST(RelayClient, LocalRefusalsSendNothing) {
  LoopbackRelay relay(kToken, kAccount);
  const Member peer = with_peer(relay);
  RelayClient client = client_for(relay);
  const Put good = client.prepare_put(std::string(64, 'e'), peer, {}).value();
  // Counted after `good` is prepared, so that requests made for it do not disturb the comparison
  // below.
  const std::size_t sent = relay.requests().size();

  Member zero_key = peer;
  zero_key.encryption = std::string(64, '0');
  Member upper = peer;
  // Valid hexadecimal digits but in upper case; keys and ids must be in lower case, which bad_id
  // tests with 'E'.
  upper.signing = std::string(64, 'F');
  auto with_expiry = [&](std::int64_t expires) {
    Put put = good;
    put.expires = expires;
    return put;
  };
  Put other_recipient = good;
  other_recipient.recipient = device_id('3');
  Put bad_id = good;
  bad_id.id = std::string(64, 'E');

  const std::int64_t now = client::now();
  EXPECT_EQ(client.put(with_expiry(now), peer).error(), failure(Kind::Invalid));
  // The extra 2 leaves room for the clock: if it moves on by 1 before put() reads it, the expiry
  // is still 1 beyond the limit. An extra 1 could then land on the limit itself and be accepted.
  EXPECT_EQ(client.put(with_expiry(now + kEnvelopeLifetime + 2), peer).error(),
            failure(Kind::Invalid));
  EXPECT_EQ(client.put(other_recipient, peer).error(), failure(Kind::Invalid));
  EXPECT_EQ(client.put(bad_id, peer).error(), failure(Kind::Invalid));
  EXPECT_EQ(client.put(good, zero_key).error(), failure(Kind::Invalid));
  EXPECT_EQ(client.put(good, upper).error(), failure(Kind::Invalid));
  // 5 is the directory's current revision, so the key is what gets this refused.
  EXPECT_EQ(client.add(5, zero_key).error(), failure(Kind::Invalid));
  EXPECT_EQ(client.prepare_put(std::string(64, 'e'), zero_key, {}).error(), failure(Kind::Invalid));
  EXPECT_EQ(client.prepare_put(std::string(63, 'e'), peer, {}).error(), failure(Kind::Invalid));
  EXPECT_EQ(relay.requests().size(), sent);

  // A peer the directory does not list, or lists as revoked.
  const Member stranger = identity_of('3', 3).member();
  EXPECT_EQ(client.prepare_put(std::string(64, 'e'), stranger, {}).error(), failure(Kind::Invalid));
  // `good` was accepted for preparation while the peer was in good standing; now the revoked entry
  // alone stands in its way.
  relay.set_directory(
      Directory{6, {listed(client.identity().member()), listed(peer, /*revoked=*/true)}});
  EXPECT_EQ(client.put(good, peer).error(), failure(Kind::Invalid));
  EXPECT_TRUE(relay.kept_for(peer.device).empty());
}

TEST(RelayClient, DirectoryChecks) {
  LoopbackRelay relay(kToken, kAccount);
  RelayClient client = client_for(relay);
  const Device self = listed(client.identity().member());
  Device self_other_keys = self;
  self_other_keys.encryption = std::string(64, 'f');
  // 256 copies of a peer, then this device: 257 entries. Dropping the first leaves 255 + 1 = 256
  // and keeps this device, so the two size cases differ in the count alone.
  std::vector<Device> many(256, listed(identity_of('2', 2).member()));
  many.push_back(self);

  struct Case {
    std::string_view name;
    Directory directory;
    bool accepted;
  };
  const Case cases[] = {
      {"this device", Directory{1, {self}}, true},
      {"256 devices", Directory{1, std::vector<Device>(many.begin() + 1, many.end())}, true},
      {"257 devices", Directory{1, many}, false},
      {"revision 0", Directory{0, {self}}, false},
      {"no devices", Directory{1, {}}, false},
      {"this device revoked", Directory{1, {listed(client.identity().member(), true)}}, false},
      {"this device with other keys", Directory{1, {self_other_keys}}, false},
  };
  for (const Case& c : cases) {
    // Scripted, since the relay itself would refuse a device it does not list.
    relay.answer_body(json::to_json(c.directory));
    const auto read = client.directory();
    EXPECT_EQ(read.has_value(), c.accepted) << c.name;
    if (!read) {
      EXPECT_EQ(read.error(), failure(Kind::Invalid)) << c.name;
    }
  }

  const Member m = client.identity().member();
  // Left without its closing brace so that a case below can add a fifth key.
  const std::string device_object = R"({"device":")" + m.device + R"(","signing":")" + m.signing +
                                    R"(","encryption":")" + m.encryption + R"(","revoked":false)";
  struct Reply {
    std::string_view name;
    std::string body;
    bool accepted;
  };
  // These test the JSON form, and failures are Protocol, whereas a well-formed directory that
  // breaks a rule was Invalid above. The repeated key shows that the last value counts: had -1
  // been kept, the reply would be refused.
  const Reply replies[] = {
      {"objects", R"({"revision":2,"devices":[)" + device_object + "}]}", true},
      {"arrays",
       R"([2,[[")" + m.device + R"(",")" + m.signing + R"(",")" + m.encryption + R"(",false]]])",
       true},
      {"a repeated key keeps its last value",
       R"({"revision":-1,"revision":2,"devices":[)" + device_object + "}]}", true},
      {"device with a fifth key", R"({"revision":2,"devices":[)" + device_object + R"(,"x":1}]})",
       false},
      {"device without revoked",
       R"({"revision":2,"devices":[{"device":")" + m.device + R"(","signing":")" + m.signing +
           R"(","encryption":")" + m.encryption + R"("}]})",
       false},
      {"revision as text", R"({"revision":"2","devices":[)" + device_object + "}]}", false},
  };
  for (const Reply& r : replies) {
    relay.answer_body(r.body);
    const auto read = client.directory();
    EXPECT_EQ(read.has_value(), r.accepted) << r.name;
    if (!read) {
      EXPECT_EQ(read.error(), failure(Kind::Protocol)) << r.name;
    }
  }
}

TEST(RelayClient, RepliesTable) {
  LoopbackRelay relay(kToken, kAccount);
  const Member peer = with_peer(relay);
  RelayClient client = client_for(relay);
  // Spaces after a JSON value are legal, so padding changes the size of a reply and not its
  // meaning. kMaxReplyBody itself is accepted and one byte more is not.
  auto padded = [](std::string body, std::size_t size) {
    body.resize(size, ' ');
    return body;
  };

  relay.answer_body(padded(R"({"revision":4})", kMaxReplyBody));
  EXPECT_EQ(client.revision(), 4);
  relay.answer_body(padded(R"({"revision":4})", kMaxReplyBody + 1));
  EXPECT_EQ(client.revision().error(), failure(Kind::Protocol));
  relay.answer_body(std::string(3 * kMaxReplyBody, ' '));
  EXPECT_EQ(client.revision().error(), failure(Kind::Protocol));

  struct Case {
    std::string_view name;
    std::string body;
    std::expected<std::int64_t, ClientError> revision;
    std::expected<std::int64_t, ClientError> added;
  };
  const auto protocol = std::unexpected(failure(Kind::Protocol));
  // Both calls get the same body but differ on 0: a relay may report revision 0, while a change
  // must lead to 1 or more. The largest value is 2^63 - 1, the top of std::int64_t, so one more
  // cannot be held.
  const Case cases[] = {
      {"zero", R"({"revision":0})", 0, protocol},
      {"one", R"({"revision":1})", 1, 1},
      {"largest", R"({"revision":9223372036854775807})", 9223372036854775807, 9223372036854775807},
      {"beyond", R"({"revision":9223372036854775808})", protocol, protocol},
      {"negative", R"({"revision":-1})", protocol, protocol},
      {"fraction", R"({"revision":1.5})", protocol, protocol},
      {"missing", R"({"version":1})", protocol, protocol},
      {"not an object", R"([1])", protocol, protocol},
      {"not JSON", R"({"revision":)", protocol, protocol},
  };
  for (const Case& c : cases) {
    relay.answer_body(c.body);
    EXPECT_EQ(client.revision(), c.revision) << c.name;
    EXPECT_EQ(client.add(1, peer), c.added) << c.name;
  }

  // The put's reply must say "accepted": true; the directory is fetched first.
  relay.normal();
  const Put put = client.prepare_put(std::string(64, 'e'), peer, {}).value();
  // The fetch of the directory uses up the 1 and is served as usual; the put that follows gets the
  // scripted body.
  relay.answer_body(R"({"accepted":"yes"})", /*after=*/1);
  EXPECT_EQ(client.put(put, peer).error(), failure(Kind::Protocol));
  relay.answer_body(R"({"accepted":false})", /*after=*/1);
  EXPECT_EQ(client.put(put, peer).error(), failure(Kind::Protocol));

  // A redirect is a status, never followed.
  relay.redirect(relay.address());
  const std::size_t before = relay.requests().size();
  EXPECT_EQ(client.revision().error(), failure(Kind::Status, 302));
  EXPECT_EQ(client.directory().error(), failure(Kind::Status, 302));
  EXPECT_EQ(relay.requests().size(), before + 2);
  relay.answer_status(500);
  EXPECT_EQ(client.post(Action{action::Poll{}}).error(), failure(Kind::Status, 500));
}

// Binding to port 0 makes the kernel choose a port, and closing the socket leaves nobody listening
// there. The client is still built without error; the failure shows when a request is made.
TEST(RelayClient, NothingListeningIsUnavailable) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  ::close(fd);
  auto client =
      RelayClient::new_("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v1/relay",
                        {kToken, kAccount}, identity_of('1', 1));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->revision().error(), failure(Kind::Unavailable));
  EXPECT_EQ(client->post(Action{action::Poll{}}).error(), failure(Kind::Unavailable));
}

// The loopback relay hands a peer its envelopes one poll at a time, each
// unchanged, until the peer acknowledges it.
TEST(LoopbackRelay, PollsOneEnvelopeAtATimeUntilAcknowledged) {
  LoopbackRelay relay(kToken, kAccount);
  const Member peer = with_peer(relay);
  RelayClient sender = client_for(relay);
  // Same character and number as the peer in with_peer(), so the relay verifies its polls with the
  // listed key.
  RelayClient receiver = client_for(relay, '2', 2);
  const std::string first_id(64, '7');
  const std::string second_id(64, '8');
  for (const std::string& id : {first_id, second_id}) {
    ASSERT_TRUE(sender.put(sender.prepare_put(id, peer, {}).value(), peer));
  }

  auto poll = [&]() -> std::vector<std::string> {
    const auto reply = receiver.post(Action{action::Poll{}});
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda must return
    // a list; `ack` below returns nothing and can use it.
    EXPECT_TRUE(reply);
    std::vector<std::string> ids;
    if (!reply) return ids;
    for (const json::JsonValue& envelope : reply->find("envelopes")->as_array()) {
      const auto request = json::from_value<SignedRequest>(envelope).value();
      const auto command =
          SignedRequest::decode_verified(request, sender.identity().signing().public_key());
      EXPECT_TRUE(command);
      if (command) ids.push_back(std::get<Put>(command->action.v).id);
    }
    return ids;
  };
  auto ack = [&](const std::string& id) {
    const auto reply = receiver.post(Action{action::Ack{{id}}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply->find("acknowledged"), json::JsonValue::boolean(true));
  };

  EXPECT_EQ(poll(), std::vector<std::string>{first_id});
  // A second poll without an acknowledgement returns the same envelope, not the next one.
  EXPECT_EQ(poll(), std::vector<std::string>{first_id});
  ack(first_id);
  EXPECT_EQ(poll(), std::vector<std::string>{second_id});
  ack(second_id);
  EXPECT_EQ(poll(), std::vector<std::string>{});
  // The sender has nothing waiting for it.
  EXPECT_EQ(sender.post(Action{action::Poll{}})->find("envelopes")->as_array().size(), 0u);
}

TEST(RelayClient, ARaisedStopCutsAStalledRequestShortAndSendsNoMore) {
  LoopbackRelay relay(kToken, kAccount);
  with_peer(relay);
  RelayClient client = client_for(relay);
  std::atomic<bool> stop{false};
  client.stop_when(&stop);
  relay.stall();
  // Waits until the relay holds the request, so the flag goes up while the client is blocked on
  // the reply and not before it has sent anything.
  std::thread raiser([&stop, &relay] {
    while (relay.held() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(client.directory().error(), failure(Kind::Unavailable));
  // Well inside the 15 s a stalled request would otherwise take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  raiser.join();
  relay.normal();
  // The cut request is recorded once the relay lets it go.
  while (relay.held() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The relay lowers held_ and records the request under one lock, so a count read after held()
  // reaches 0 includes the cut request.
  const std::size_t seen = relay.requests().size();
  // The flag is still raised, so this call fails without reaching the relay, although that would
  // now answer.
  EXPECT_EQ(client.directory().error(), failure(Kind::Unavailable));
  EXPECT_EQ(relay.requests().size(), seen);
}

}  // namespace
}  // namespace kova::relay
