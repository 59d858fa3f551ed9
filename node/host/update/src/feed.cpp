#include "kova/update/feed.h"

#include "kova/update/release_trust.h"
#include "kova_update_build_settings.h"

namespace kova::update {

FeedSettings built_in_feed() {
  FeedSettings feed;
  feed.origin = KOVA_UPDATE_ORIGIN_TEXT;
  feed.trust_file = release_trust_file();
  feed.arch = KOVA_UPDATE_ARCH_TEXT;
  return feed;
}

std::string feed_url(const FeedSettings& feed) {
  return feed.origin + "/updates/app/v1/" + feed.platform + "/" + feed.arch;
}

bool fetch_allowed(std::string_view url, std::string_view origin) {
  if (url.size() <= 7 || !url.starts_with("https://")) return false;
  std::string prefix(origin);
  prefix += '/';
  return url.starts_with(prefix);
}

}  // namespace kova::update
