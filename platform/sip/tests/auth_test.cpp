// Digest challenges read from server answers, and the answers computed for
// them, pinned against tools/sip_digest_golden.py.
#include "kova/sip/auth.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::sip {
namespace {

TEST(SipDigestChallenge, ReadsUsableChallenges) {
  struct Case {
    std::string_view value;
    std::optional<DigestChallenge> expected;
  };
  const Case cases[] = {
      {"Digest realm=\"kova.test\", nonce=\"abc\"",
       DigestChallenge{"kova.test", "abc", std::nullopt, "MD5", std::nullopt, false}},
      {"  DIGEST realm=kova.test,nonce=abc,algorithm=md5-sess  ",
       DigestChallenge{"kova.test", "abc", std::nullopt, "MD5-SESS", std::nullopt, false}},
      {"Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\", opaque=\"o\", stale=TRUE",
       DigestChallenge{"r", "n", "o", "MD5", "auth", true}},
      {"digest realm=\"\", nonce=\"\", stale=\"true\", realm=\"later\"",
       DigestChallenge{"later", "", std::nullopt, "MD5", std::nullopt, true}},
      {"Digest realm=r, nonce=n, stale=yes", DigestChallenge{"r", "n", {}, "MD5", {}, false}},
      {"Digest realm=\"a\\\"b\", nonce=\"n\"",
       DigestChallenge{"a\"b", "n", std::nullopt, "MD5", std::nullopt, false}},
      // The escaped quote does not close the value, so the next quote does and
      // what follows it is not a parameter.
      {"Digest realm=\"a\\\", nonce=\"n\"", std::nullopt},
      {"Digest realm=\"r\", nonce=\"n\", opaque=\"op\\\"aq\", algorithm=MD5-sess, qop=\"auth\"",
       DigestChallenge{"r", "n", "op\"aq", "MD5-SESS", "auth", false}},
      {"Digest realm=\"a\\\\\", nonce=\"n\\x\"",
       DigestChallenge{"a\\", "nx", std::nullopt, "MD5", std::nullopt, false}},
      {"Digest realm=\"r\", nonce=\"n\", qop=auth-int", std::nullopt},
      {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", std::nullopt},
      {"Basic realm=\"r\"", std::nullopt},
      {"Digest", std::nullopt},
      {"Digest\trealm=\"r\", nonce=\"n\"", std::nullopt},
      {"Digest realm=\"r\", nonce=\"n\", broken", std::nullopt},
      {"Digest realm=\"r, nonce=\"n\"", std::nullopt},
      {"Digest realm=\"r\"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DigestChallenge::parse(c.value), c.expected) << c.value;
}

// A value read with its quoted-pairs is written back escaped, so the server
// sees the opaque it sent.
TEST(SipDigestResponse, EchoesAQuotedPairOpaqueEscaped) {
  const auto challenge = DigestChallenge::parse(
      "Digest realm=\"r\", nonce=\"n\", opaque=\"op\\\"aq\", algorithm=MD5-sess");
  ASSERT_TRUE(challenge.has_value());
  const DigestResponse r =
      DigestResponse::compute_with_cnonce({"u", "p"}, *challenge, "INVITE", "sip:r", 1, "c");
  const std::string header = r.to_header();
  EXPECT_NE(header.find("algorithm=MD5-SESS"), std::string::npos) << header;
  EXPECT_NE(header.find("opaque=\"op\\\"aq\""), std::string::npos) << header;
}

TEST(SipDigestResponse, MatchesTheGoldenAnswers) {
  struct Case {
    std::string_view name;
    DigestCredentials credentials;
    DigestChallenge challenge;
    std::string_view method, uri;
    std::uint32_t nc;
    std::string_view cnonce;
    std::string_view response;
    std::string_view header;
  };
  const std::string nonce = "84a4cc6f3082121f32b42a2187831a9e";
  const Case cases[] = {
      {"RFC 2617 example",
       {"Mufasa", "Circle Of Life"},
       {"testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
        "5ccc069c403ebaf9f0171e9517f40e41", "MD5", "auth", false},
       "GET",
       "/dir/index.html",
       1,
       "0a4f113b",
       "6629fae49393a05397450978507c4ef1",
       "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
       "response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5, "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001, cnonce=\"0a4f113b\""},
      {"MD5 without qop",
       {"alice", "secret"},
       {"kova.test", nonce, std::nullopt, "MD5", std::nullopt, false},
       "REGISTER",
       "sip:kova.test",
       1,
       "ffffffffffffffff",
       "a9f6c7a3c2743fd86791301eddd4eef2",
       "Digest username=\"alice\", realm=\"kova.test\", "
       "nonce=\"84a4cc6f3082121f32b42a2187831a9e\", "
       "uri=\"sip:kova.test\", response=\"a9f6c7a3c2743fd86791301eddd4eef2\", algorithm=MD5"},
      {"MD5 with qop",
       {"alice", "secret"},
       {"kova.test", nonce, std::nullopt, "MD5", "auth", false},
       "INVITE",
       "sip:bob@kova.test",
       1,
       "0123456789abcdef",
       "650afe51a30a0ff05396ada48c795772",
       {}},
      {"MD5-sess without qop",
       {"alice", "secret"},
       {"kova.test", nonce, std::nullopt, "MD5-SESS", std::nullopt, false},
       "REGISTER",
       "sip:kova.test",
       1,
       "00000000deadbeef",
       "356e1a269be940b91047cd9c5b6c5ddc",
       "Digest username=\"alice\", realm=\"kova.test\", "
       "nonce=\"84a4cc6f3082121f32b42a2187831a9e\", "
       "uri=\"sip:kova.test\", response=\"356e1a269be940b91047cd9c5b6c5ddc\", algorithm=MD5-SESS, "
       "cnonce=\"00000000deadbeef\""},
      {"MD5-sess with qop",
       {"alice", "secret"},
       {"kova.test", nonce, std::nullopt, "MD5-SESS", "auth", false},
       "REGISTER",
       "sip:kova.test",
       2,
       "00000000deadbeef",
       "24e45979a14f07b42a84546ba75210f5",
       {}},
      {"quotes and backslash",
       {"al\"ice\\", "пароль"},
       {"r\"1", "n", std::nullopt, "MD5", std::nullopt, false},
       "REGISTER",
       "sip:kova.test",
       1,
       "",
       "defc39cd259e684eeb5d946d2609a001",
       "Digest username=\"al\\\"ice\\\\\", realm=\"r\\\"1\", nonce=\"n\", uri=\"sip:kova.test\", "
       "response=\"defc39cd259e684eeb5d946d2609a001\", algorithm=MD5"},
  };
  for (const Case& c : cases) {
    const DigestResponse r = DigestResponse::compute_with_cnonce(c.credentials, c.challenge,
                                                                 c.method, c.uri, c.nc, c.cnonce);
    EXPECT_EQ(r.response, c.response) << c.name;
    if (!c.header.empty()) {
      EXPECT_EQ(r.to_header(), c.header) << c.name;
    }
  }
}

TEST(SipDigestResponse, DrawsAClientNonceOnlyWhenOneIsNeeded) {
  const DigestCredentials alice{"al\nice", "secret"};
  const DigestChallenge plain{"r", "n", std::nullopt, "MD5", std::nullopt, false};
  const DigestResponse none = DigestResponse::compute(alice, plain, "REGISTER", "sip:r", 1);
  EXPECT_EQ(none.cnonce, std::nullopt);
  EXPECT_EQ(none.nc, std::nullopt);
  EXPECT_EQ(none.to_header().find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(none.to_header().find("username=\"alice\""), std::string::npos);

  DigestChallenge with_qop = plain;
  with_qop.qop = "auth";
  const DigestResponse a = DigestResponse::compute(alice, with_qop, "REGISTER", "sip:r", 1);
  const DigestResponse b = DigestResponse::compute(alice, with_qop, "REGISTER", "sip:r", 1);
  ASSERT_TRUE(a.cnonce.has_value());
  EXPECT_EQ(a.cnonce->size(), 16u);
  EXPECT_NE(a.cnonce, b.cnonce);
  EXPECT_EQ(a.nc, "00000001");
  EXPECT_TRUE(a.to_header().ends_with(", qop=auth, nc=00000001, cnonce=\"" + *a.cnonce + "\""));
}

}  // namespace
}  // namespace kova::sip
