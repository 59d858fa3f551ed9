// Where updates come from: the feed's addresses and the built-in settings.
//
//   const update::FeedSettings feed = update::built_in_feed();
//   std::string manifest = update::feed_url(feed) + "/manifest.json";
//   if (!update::fetch_allowed(manifest, feed.origin)) refuse();
#pragma once

#include <string>
#include <string_view>

namespace kova::update {

struct FeedSettings {
  std::string origin;      // "https://" and a host; empty: every check fails
  std::string trust_file;  // the release trust file; empty: every check fails
  std::string platform = "linux";
  std::string arch;
};

// This build's settings: the origin and release key given to the build
// (empty by default), the platform "linux" and the build's architecture.
[[nodiscard]] FeedSettings built_in_feed();

// origin + "/updates/app/v1/" + platform + "/" + arch.
[[nodiscard]] std::string feed_url(const FeedSettings& feed);

// A fetch goes only to an "https://" address that begins with the origin
// followed by "/".
[[nodiscard]] bool fetch_allowed(std::string_view url, std::string_view origin);

}  // namespace kova::update
