/*
 * Keeps one current gateway for images and one for videos, in step with the brain settings. An
 * install joins the settings with the bases read from the data folder, derives the address and
 * key, and hands them to both slots. Each slot rebuilds its gateway only when a digest of key and
 * address has changed. Readers take a shared pointer under a shared lock, so a request under way
 * keeps its gateway while a new one is put in.
 */
#include "kova/node_host/media_gateways.h"

#include <mutex>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/json/value.h"
#include "kova/node_host/host_runtime.h"
#include "kova/os/file.h"

namespace kova::node_host::media_gateways {
namespace {

using Provider = core::BrainSettings::Provider;

// Keeps none apart from blank: no text stays none, while white space alone becomes an empty
// string.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string(base::unicode::trim(*text));
}

// None stands for the Local provider, which has no gateway. Otherwise the digest covers what the
// gateway is built from, and a missing key gives the same digest as a blank one.
std::optional<base::Sha256Digest> fingerprint(const MediaSettings& settings) {
  if (settings.provider == Provider::Local) return std::nullopt;
  std::string material = trimmed(settings.api_key).value_or(std::string{});
  // The zero byte keeps key and address apart; without it "ab" with "c" and "a" with "bc" would
  // give the same digest.
  material.push_back('\0');
  material += endpoint(settings);
  return base::sha256(material);
}

std::shared_ptr<media::gateway::ImagesGateway> build_images(const std::optional<std::string>& key,
                                                            const std::string& at) {
  return media::gateway::RuvovImagesGateway::from_settings(key, at, std::nullopt);
}
std::shared_ptr<media::gateway::VideosGateway> build_videos(const std::optional<std::string>& key,
                                                            const std::string& at) {
  return media::gateway::RuvovVideosGateway::from_settings(key, at, std::nullopt);
}

}  // namespace

// Never fails: a missing, unreadable or malformed file yields the default bases. Each name is
// taken on its own, so one wrong entry does not spoil the other.
MediaBases load_media_bases(const std::filesystem::path& data_dir) {
  // The file holds two addresses; anything past this is not one.
  constexpr std::size_t kLimit = 4096;
  MediaBases bases;
  if (data_dir.empty()) return bases;
  const auto read = os::read_file_limited(data_dir / kMediaBasesFile, kLimit);
  if (!read) return bases;
  const auto value = json::parse_json(*read);
  if (!value || value->kind() != json::JsonValue::Kind::Object) return bases;
  const auto take = [&value](std::string_view name, std::string& into) {
    const json::JsonValue* base = value->find(name);
    if (base != nullptr && base->kind() == json::JsonValue::Kind::String) {
      into = base->as_string();
    }
  };
  take("providerApiBase", bases.provider_api);
  take("makerMediaBase", bases.maker_media);
  return bases;
}

MediaSettings media_settings(const brain::BrainSettings& effective, MediaBases bases) {
  return MediaSettings{.api_base = effective.core.ruvov.api_base,
                       .api_key = effective.core.ruvov.api_key,
                       .model = effective.core.ruvov.model,
                       .provider = effective.core.provider,
                       .bases = std::move(bases)};
}

// The key decides. With one, the address is the user's base or else `provider_api`; without one it
// is `maker_media`, even if the user has set a base.
std::string endpoint(const MediaSettings& settings) {
  const auto key = trimmed(settings.api_key);
  if (key && !key->empty()) {
    // A blank base stands for none; any other is passed as written, so that
    // the gateway's own check refuses one padded with white space.
    const auto base = trimmed(settings.api_base);
    return base && !base->empty() ? *settings.api_base : settings.bases.provider_api;
  }
  return settings.bases.maker_media;
}

template <class Gateway>
void Slot<Gateway>::install(const MediaSettings& settings) {
  const auto wanted = fingerprint(settings);
  {
    std::shared_lock lock(mutex_);
    // The usual case: nothing changed, so the current gateway stays and the exclusive lock is not
    // needed.
    if (wanted == fingerprint_) return;
  }
  std::shared_ptr<const Gateway> built;
  std::optional<std::string> destination;
  if (settings.provider != Provider::Local) {
    const std::string at = endpoint(settings);
    // Built outside the lock so that readers are not held up meanwhile. `destination` is set only
    // when a gateway came back.
    built = build_(trimmed(settings.api_key), at);
    if (built) destination = at;
  }
  // All three fields change under one lock. The fingerprint is stored even when the build gave
  // null, so the same settings do not build again.
  std::unique_lock lock(mutex_);
  gateway_ = std::move(built);
  destination_ = std::move(destination);
  fingerprint_ = wanted;
}

template <class Gateway>
void Slot<Gateway>::replace(std::optional<std::string> destination,
                            std::shared_ptr<const Gateway> gateway) {
  std::unique_lock lock(mutex_);
  destination_ = std::move(destination);
  gateway_ = std::move(gateway);
  // A gateway put in by hand matches no settings, so the next install for a provider other than
  // Local builds afresh.
  fingerprint_.reset();
}

template <class Gateway>
std::optional<std::string> Slot<Gateway>::destination() const {
  std::shared_lock lock(mutex_);
  return destination_;
}

template <class Gateway>
std::shared_ptr<const Gateway> Slot<Gateway>::current() const {
  std::shared_lock lock(mutex_);
  return gateway_;
}

// The member templates are defined in this source, so other sources can link only against the
// gateway types instantiated here.
template class Slot<media::gateway::ImagesGateway>;
template class Slot<media::gateway::VideosGateway>;

Slot<media::gateway::ImagesGateway>& images() {
  // Created on the first call and shared by the whole process; the language makes that first
  // creation safe between threads.
  static Slot<media::gateway::ImagesGateway> slot(&build_images);
  return slot;
}

Slot<media::gateway::VideosGateway>& videos() {
  static Slot<media::gateway::VideosGateway> slot(&build_videos);
  return slot;
}

void install(const brain::BrainSettings& effective) {
  auto data_dir = host_runtime::desktop_data_dir();
  const MediaSettings settings =
      media_settings(effective, data_dir ? load_media_bases(*data_dir) : MediaBases{});
  images().install(settings);
  videos().install(settings);
}

// Lets the brain code trigger an install through a hook, without calling this namespace directly.
void install_media_hook() {
  brain::set_media_install_hook([](const brain::BrainSettings& effective) { install(effective); });
}

}  // namespace kova::node_host::media_gateways
