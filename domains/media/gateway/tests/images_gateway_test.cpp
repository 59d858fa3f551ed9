// The image gateway against loopback provider hosts: settings, the rate
// window, reply classes and caps, the result address, the download's type
// and magic checks, and the key kept off the file host.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "kova/media/gateway/images.h"
#include "provider_fixture.h"

namespace images_gateway_test {

using namespace kova::media::gateway;
using provider_fixture::Provider;
using provider_fixture::ScriptedAnswer;

// The length is given for the 8 signature bytes, and the text after them shows that the gateway
// does not decode the picture: 15 bytes with the right start are enough.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

// The address is pasted in without JSON escaping, so callers must pass text free of quotes and
// backslashes.
std::string reply_with(const std::string& url) {
  return R"({"created":1,"data":[{"url":")" + url + R"("}]})";
}

// The base carries two trailing slashes on purpose, so tests that use this helper also depend on
// their removal. No model is given, which leaves the gateway's default in place.
std::shared_ptr<RuvovImagesGateway> gateway_for(const Provider& provider,
                                                std::optional<std::string> key = "sk-test") {
  auto gateway = RuvovImagesGateway::from_settings(key, "https://api.example.com/v1//",
                                                   std::nullopt, provider.hooks());
  EXPECT_TRUE(gateway);
  return gateway;
}

TEST(ImagesGateway, FromSettings) {
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> base;
    std::optional<std::string> base_url;  // none: no gateway
  };
  // The key is trimmed, and a blank or absent one yields no gateway. The base is not trimmed: a
  // leading space refuses it, as do plain http, an explicit port and a loopback address. Trailing
  // slashes are removed so that paths can be appended.
  const Case cases[] = {
      {"k", "https://api.example.com/v1//", "https://api.example.com/v1"},
      {" k\t", "https://api.example.com/v1", "https://api.example.com/v1"},
      {"   ", "https://api.example.com/v1", std::nullopt},
      {std::nullopt, "https://api.example.com/v1", std::nullopt},
      {"k", std::nullopt, std::nullopt},
      {"k", "http://api.example.com/v1", std::nullopt},
      {"k", " https://api.example.com/v1", std::nullopt},
      {"k", "https://api.example.com:8443/v1", std::nullopt},
      {"k", "https://127.0.0.1/v1", std::nullopt},
  };
  for (const Case& c : cases) {
    // The hooks are left at their default because no request is sent here.
    const auto gateway = RuvovImagesGateway::from_settings(c.key, c.base, std::nullopt);
    // The base is printed on failure, since the cases have no names.
    ASSERT_EQ(gateway != nullptr, c.base_url.has_value()) << c.base.value_or("(none)");
    if (gateway) {
      EXPECT_EQ(gateway->base_url(), *c.base_url);
    }
  }
  // The other cases pass no model, so this one shows that a given name replaces the default.
  EXPECT_EQ(RuvovImagesGateway::from_settings("k", "https://api.example.com/v1", "m1")->model(),
            "m1");
}

TEST(ImagesGateway, CommissionAndDownloadAsTheProviderSeesThem) {
  Provider provider;
  provider.api.answer({.status = 200, .body = reply_with(Provider::file_url("/out/1.png"))});
  // The charset parameter must be dropped before the type is compared, or this download would be
  // refused.
  provider.files.answer(
      {.status = 200, .headers = {{"Content-Type", "image/png; charset=binary"}}, .body = kPng});
  // The prompt holds quotes and Cyrillic letters to show how text is encoded in the order: quotes
  // are escaped, and the letters go out as they are.
  const auto image = gateway_for(provider)->generate({.prompt = "cat \"мурка\"", .size = "2K"});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bytes, kPng);
  EXPECT_EQ(image->content_type, ImageContentType::Png);
  // The source address is the one from the reply, although the connection itself went to a
  // loopback host.
  EXPECT_EQ(image->source_url, "https://files.example.net/out/1.png");

  const auto posts = provider.api.requests();
  ASSERT_EQ(posts.size(), 1U);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].target, "/v1/images/generations");
  // The whole text is compared, so a change to the order of the members, the default model or the
  // escaping fails here.
  EXPECT_EQ(posts[0].body,
            R"({"model":"ruvov-image-2.1-flash","n":1,"prompt":"cat \"мурка\"","size":"2K"})");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
  EXPECT_EQ(posts[0].header("User-Agent"), "Kova/0.1 (image-commission)");
  const auto gets = provider.files.requests();
  ASSERT_EQ(gets.size(), 1U);
  EXPECT_EQ(gets[0].method, "GET");
  EXPECT_EQ(gets[0].target, "/out/1.png");
  // The download goes to a host chosen by the reply, so the key must be absent and not merely
  // different.
  EXPECT_EQ(gets[0].header("Authorization"), std::nullopt);
}

TEST(ImagesGateway, RepliesAndDownloads) {
  using Result = std::variant<ImageContentType, GatewayError>;
  const std::string good_url = Provider::file_url("/f");
  // Spaces after a JSON value are legal, so this reply can be filled up to an exact size and still
  // parse.
  const std::string padded = reply_with(good_url);
  struct Case {
    std::string name;
    ScriptedAnswer post;
    // An empty value means that no download may happen, and the request count at the end of the
    // loop checks it.
    std::optional<ScriptedAnswer> file;
    // A content type stands for success and an error for failure, which lets one table hold both.
    Result expected;
  };
  const auto png = [](std::string body = kPng) {
    return ScriptedAnswer{.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = body};
  };
  const auto typed = [](std::string type, std::string body) {
    return ScriptedAnswer{.status = 200, .headers = {{"Content-Type", type}}, .body = body};
  };
  // Sizes sit at the edges of the caps. A reply of 65,536 bytes passes and one more is TooLarge,
  // while 70,000 bytes with an error status is still classed by that status. An announced length
  // alone does not condemn a reply: one that promises 65,537 bytes and ends short is Failed. A
  // download differs, since announcing 25,165,825 bytes, one over 24 * 1024 * 1024, is TooLarge
  // even with a small body, provided that the status and type are acceptable.
  const Case cases[] = {
      {"201 proceeds", {.status = 201, .body = padded}, png(), ImageContentType::Png},
      {"400", {.status = 400}, {}, GatewayError::Refused},
      {"401", {.status = 401}, {}, GatewayError::Refused},
      {"402", {.status = 402}, {}, GatewayError::Refused},
      {"403", {.status = 403}, {}, GatewayError::Refused},
      {"404", {.status = 404}, {}, GatewayError::Refused},
      {"422", {.status = 422}, {}, GatewayError::Refused},
      {"405", {.status = 405}, {}, GatewayError::Failed},
      {"500", {.status = 500}, {}, GatewayError::Failed},
      {"403 with a body over the cap",
       {.status = 403, .body = std::string(70'000, 'x')},
       {},
       GatewayError::Refused},
      {"429 with a body over the cap",
       {.status = 429, .body = std::string(70'000, 'x')},
       {},
       GatewayError::RateLimited},
      {"503 with a body over the cap",
       {.status = 503, .body = std::string(70'000, 'x')},
       {},
       GatewayError::Failed},
      {"a redirect",
       {.status = 302, .headers = {{"Location", good_url}}},
       {},
       GatewayError::Failed},
      {"a reply of 65,536 bytes",
       {.status = 200, .body = padded + std::string(65'536 - padded.size(), ' ')},
       png(),
       ImageContentType::Png},
      {"a reply of 65,537 bytes",
       {.status = 200, .body = padded + std::string(65'537 - padded.size(), ' ')},
       {},
       GatewayError::TooLarge},
      {"a reply announcing 65,537 bytes and ending short",
       {.status = 200, .body = padded, .declared_length = 65'537},
       {},
       GatewayError::Failed},
      {"a reply announcing 65,537 bytes and sending them",
       {.status = 200,
        .body = padded + std::string(65'537 - padded.size(), ' '),
        .declared_length = 65'537},
       {},
       GatewayError::TooLarge},
      {"not JSON", {.status = 200, .body = "<html>"}, {}, GatewayError::Failed},
      {"no data", {.status = 200, .body = R"({"data":[]})"}, {}, GatewayError::Failed},
      {"data not an array",
       {.status = 200, .body = R"({"data":{"url":"x"}})"},
       {},
       GatewayError::Failed},
      {"url not a string",
       {.status = 200, .body = R"({"data":[{"url":7}]})"},
       {},
       GatewayError::Failed},
      {"no url", {.status = 200, .body = R"({"data":[{"b64":"AA=="}]})"}, {}, GatewayError::Failed},
      {"the first of two",
       {.status = 200,
        .body = R"({"data":[{"url":")" + good_url + R"("},{"url":"http://x.example/"}]})"},
       png(),
       ImageContentType::Png},
      {"an http address",
       {.status = 200, .body = reply_with("http://files.example.net/f")},
       {},
       GatewayError::Failed},
      {"a private address",
       {.status = 200, .body = reply_with("https://10.1.2.3/f")},
       {},
       GatewayError::Failed},
      {"user information",
       {.status = 200, .body = reply_with("https://u@files.example.net/f")},
       {},
       GatewayError::Failed},
      {"another port",
       {.status = 200, .body = reply_with("https://files.example.net:8443/f")},
       {},
       GatewayError::Failed},
      {"png with a parameter",
       {.status = 200, .body = padded},
       typed("image/png;q=1", kPng),
       ImageContentType::Png},
      {"jpg with spaces",
       {.status = 200, .body = padded},
       typed(" image/jpg ", "\xff\xd8\xff"),
       ImageContentType::Jpeg},
      {"png in capitals",
       {.status = 200, .body = padded},
       typed("IMAGE/PNG", kPng),
       GatewayError::Failed},
      {"another image type",
       {.status = 200, .body = padded},
       typed("image/gif", kPng),
       GatewayError::Failed},
      {"a control character",
       {.status = 200, .body = padded},
       typed("image/png\x01", kPng),
       GatewayError::Failed},
      {"no Content-Type",
       {.status = 200, .body = padded},
       ScriptedAnswer{.status = 200, .body = kPng},
       GatewayError::Failed},
      {"a missing file over the cap",
       {.status = 200, .body = padded},
       ScriptedAnswer{.status = 404, .body = std::string(25'165'825, 'x')},
       GatewayError::Failed},
      {"announced 25,165,825 bytes",
       {.status = 200, .body = padded},
       ScriptedAnswer{.status = 200,
                      .headers = {{"Content-Type", "image/png"}},
                      .body = kPng,
                      .declared_length = 25'165'825},
       GatewayError::TooLarge},
      {"announced over the cap without a Content-Type",
       {.status = 200, .body = padded},
       ScriptedAnswer{.status = 200, .body = kPng, .declared_length = 25'165'825},
       GatewayError::Failed},
      {"announced over the cap as another type",
       {.status = 200, .body = padded},
       ScriptedAnswer{.status = 200,
                      .headers = {{"Content-Type", "text/html"}},
                      .body = kPng,
                      .declared_length = 25'165'825},
       GatewayError::Failed},
      {"png announced, jpeg bytes",
       {.status = 200, .body = padded},
       typed("image/png", "\xff\xd8\xff\xe0"),
       GatewayError::Failed},
      {"a 3-byte jpeg",
       {.status = 200, .body = padded},
       typed("image/jpeg", "\xff\xd8\xff"),
       ImageContentType::Jpeg},
      {"a 12-byte webp",
       {.status = 200, .body = padded},
       typed("image/webp", "RIFF\x01\x02\x03\x04WEBP"),
       GatewayError::Failed},
      {"a 13-byte webp",
       {.status = 200, .body = padded},
       typed("image/webp", "RIFF\x01\x02\x03\x04WEBPV"),
       ImageContentType::Webp},
      {"a download redirect",
       {.status = 200, .body = padded},
       ScriptedAnswer{.status = 302, .headers = {{"Location", good_url + "2"}}},
       GatewayError::Failed},
      {"a download redirect with a body over the cap",
       {.status = 200, .body = padded},
       ScriptedAnswer{.status = 302,
                      .headers = {{"Location", good_url + "2"}},
                      .body = std::string(25'165'825, 'x')},
       GatewayError::Failed},
      {"a download error status",
       {.status = 200, .body = padded},
       ScriptedAnswer{.status = 500, .headers = {{"Content-Type", "image/png"}}, .body = kPng},
       GatewayError::Failed},
  };
  for (const Case& c : cases) {
    // A fresh provider and gateway for each case keep the request counts and the rate window from
    // carrying over. The table has more cases than the window has slots.
    Provider provider;
    provider.api.answer(c.post);
    // Nothing is scripted on the file host when the case expects the gateway to stop before the
    // download.
    if (c.file) provider.files.answer(*c.file);
    const auto image = gateway_for(provider)->generate({.prompt = "p", .size = "1K"});
    if (const auto* error = std::get_if<GatewayError>(&c.expected)) {
      // ASSERT is needed here because reading the error of a successful result is not allowed.
      ASSERT_FALSE(image) << c.name;
      EXPECT_EQ(image.error(), *error) << c.name;
    } else {
      ASSERT_TRUE(image) << c.name;
      EXPECT_EQ(image->content_type, std::get<ImageContentType>(c.expected)) << c.name;
    }
    // One request in each case also shows that the gateway does not retry an order by itself.
    EXPECT_EQ(provider.api.requests().size(), 1U) << c.name;
    // Only a scripted file is asked for; a refused address is never fetched.
    EXPECT_EQ(provider.files.requests().size(), c.file ? 1U : 0U) << c.name;
  }
}

// The cap is inclusive: a body of exactly kMaxImageBytes passes, while the table above shows that
// one byte more does not.
TEST(ImagesGateway, TheLargestImageIsAccepted) {
  Provider provider;
  provider.api.answer({.status = 200, .body = reply_with(Provider::file_url("/big"))});
  std::string big = kPng;
  // Growing the string keeps the signature at the front, so the magic check still passes.
  big.resize(kMaxImageBytes, 'x');
  provider.files.answer({.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = big});
  const auto image = gateway_for(provider)->generate({.prompt = "p", .size = "4K"});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bytes.size(), kMaxImageBytes);
}

TEST(ImagesGateway, RateWindowAndTheSlotGivenBack) {
  using std::chrono::seconds;
  // Nineteen calls within 60 s: the nineteenth goes nowhere.
  {
    Provider provider;
    const auto gateway = gateway_for(provider);
    // Failed answers are used because a commission that reached the provider keeps its slot
    // whatever the outcome. Eighteen of them fill the window without a download.
    for (int i = 0; i < 18; ++i) provider.api.answer({.status = 500});
    for (int i = 0; i < 18; ++i) {
      EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(), GatewayError::Failed);
    }
    // The test clock moves only by hand, so the eighteen slots share one time. At 59 s they still
    // count.
    provider.clock->now += seconds(59);
    EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(), GatewayError::RateLimited);
    // The count stays at eighteen, so the refused call was stopped before it reached the network.
    EXPECT_EQ(provider.api.requests().size(), 18U);
    // At exactly 60 s the slots have expired, which fixes the edge of the window.
    provider.clock->now += seconds(1);
    provider.api.answer({.status = 500});
    EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(), GatewayError::Failed);
  }
  // A connection that is never made gives the slot back, every time.
  {
    Provider provider;
    auto hooks = provider.hooks();
    // The API host is mapped to a port without a listener, so the connection is refused before a
    // request is sent.
    hooks.seams.loopback_ports[provider_fixture::kApiHost] = 1;  // nothing listens there
    const auto gateway =
        RuvovImagesGateway::from_settings("k", "https://api.example.com/v1", std::nullopt, hooks);
    // Twenty calls are more than the eighteen slots. If a slot were kept, the nineteenth call
    // would be RateLimited and not Unavailable.
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(),
                GatewayError::Unavailable);
    }
  }
  // A key with a line break inside cannot be sent: nothing goes out.
  {
    Provider provider;
    // Outer blanks are trimmed from a key, but a line break inside it stays and the gateway is
    // still built. The failure comes when the header has to be sent.
    const auto gateway = gateway_for(provider, "sk\ntest");
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(),
                GatewayError::Unavailable);
    }
    // Connections are counted here and not requests, which shows that the key is refused before a
    // socket is opened.
    EXPECT_EQ(provider.api.connections(), 0);
  }
  // Without a runtime the commission never starts and the window is untouched.
  {
    Provider provider;
    auto hooks = provider.hooks();
    // An empty handle stands for a runtime that could not be made.
    hooks.make_runtime = [] { return kova::http::RuntimeHandle(); };
    const auto gateway =
        RuvovImagesGateway::from_settings("k", "https://api.example.com/v1", std::nullopt, hooks);
    // The clock stands still, so twenty equal answers show that no slot is used up.
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(),
                GatewayError::Unavailable);
    }
  }
}

// A single call is far from filling the window, so the refusal at 59 s can come only from the
// penalty after the 429.
TEST(ImagesGateway, TooManyRequestsClosesTheLaneForSixtySeconds) {
  using std::chrono::seconds;
  Provider provider;
  const auto gateway = gateway_for(provider);
  provider.api.answer({.status = 429});
  EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(), GatewayError::RateLimited);
  provider.clock->now += seconds(59);
  EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(), GatewayError::RateLimited);
  // Still one request: the second call was answered locally.
  EXPECT_EQ(provider.api.requests().size(), 1U);
  // The lane opens at exactly 60 s. The 500 scripted next makes the call end as Failed, which
  // tells a call that went out from one held back.
  provider.clock->now += seconds(1);
  provider.api.answer({.status = 500});
  EXPECT_EQ(gateway->generate({.prompt = "p", .size = "1K"}).error(), GatewayError::Failed);
  EXPECT_EQ(provider.api.requests().size(), 2U);
}

TEST(ImagesGateway, ContentTypesAndMagic) {
  // The space before the semicolon has to be trimmed along with the parameter.
  EXPECT_EQ(image_content_type_from_header("image/webp ; x"), ImageContentType::Webp);
  EXPECT_EQ(image_content_type_from_header("image/jpeg"), ImageContentType::Jpeg);
  // One capital letter is enough for a refusal, as the comparison is case-sensitive.
  EXPECT_EQ(image_content_type_from_header("Image/png"), std::nullopt);
  EXPECT_EQ(image_content_type_from_header(""), std::nullopt);
  // Seven bytes are a cut signature and eight are the whole of it, so a file need hold nothing
  // more to match.
  EXPECT_FALSE(matches_magic(ImageContentType::Png, kPng.substr(0, 7)));
  EXPECT_TRUE(matches_magic(ImageContentType::Png, kPng.substr(0, 8)));
  EXPECT_FALSE(matches_magic(ImageContentType::Jpeg, "\xff\xd8"));
  // The word is the short "jpg", although the usual header value is "image/jpeg".
  EXPECT_EQ(format_word(ImageContentType::Jpeg), "jpg");
}

}  // namespace images_gateway_test
