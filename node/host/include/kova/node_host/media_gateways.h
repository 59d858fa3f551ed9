// The process's image and video gateways: one slot each, filled from the
// brain settings at start and after every save of them, read by the host
// effects when a bundle is assembled and by the media screen for where an
// order would go.
//
//   media_gateways::install_media_hook();              // once, at composition
//   auto where = media_gateways::images().destination(); // "https://…/v1", or none
//   auto gateway = media_gateways::images().current();    // shared, or none
//
// A slot keeps the settings' fingerprint (SHA-256 of the trimmed key, a zero
// byte and the endpoint) and builds a new gateway only when it changes; a
// gateway that cannot be built leaves the slot empty until the settings
// change again. Provider "local" empties both slots, whatever the key. The
// endpoint is the settings' base as written when a key is given (the
// provider's API base when the settings name none or a blank one; a base
// padded with white space builds no gateway), else the maker's media
// gateway, which no gateway can be built for without a key; both bases are
// settings of their own, "media-gateways.json", whose defaults are
// kProviderApiBase and kMakerMediaBase.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "kova/base/sha.h"
#include "kova/brain/brain_settings.h"
#include "kova/media/gateway/images.h"
#include "kova/media/gateway/videos.h"

namespace kova::node_host::media_gateways {

// The outside AI provider's API base, used with a key when the settings
// name no base, and the maker's media gateway, used without a key: the
// defaults of the two bases of "media-gateways.json".
inline constexpr std::string_view kProviderApiBase = "https://api.ruvov.ai/v1";
inline constexpr std::string_view kMakerMediaBase = "https://media.kova.app/v1/ai";
inline constexpr std::string_view kMediaBasesFile = "media-gateways.json";

// The two bases, as the data folder's "media-gateways.json" sets them:
// {"providerApiBase": "https://…", "makerMediaBase": "https://…"}, each
// optional. A missing, damaged or oversized file (over 4 KiB), or a base
// that is not a string, leaves the defaults.
struct MediaBases {
  std::string provider_api = std::string(kProviderApiBase);
  std::string maker_media = std::string(kMakerMediaBase);
  friend bool operator==(const MediaBases&, const MediaBases&) = default;
};
[[nodiscard]] MediaBases load_media_bases(const std::filesystem::path& data_dir);

// What both installs take from the brain settings and the bases.
struct MediaSettings {
  std::optional<std::string> api_base;
  std::optional<std::string> api_key;
  std::optional<std::string> model;  // not used by the media lanes
  core::BrainSettings::Provider provider = core::BrainSettings::Provider::Ruvov;
  MediaBases bases{};
};

[[nodiscard]] MediaSettings media_settings(const brain::BrainSettings& effective,
                                           MediaBases bases = {});

// The endpoint that `settings` send orders to.
[[nodiscard]] std::string endpoint(const MediaSettings& settings);

template <class Gateway>
class Slot {
 public:
  using Build = std::shared_ptr<Gateway> (*)(const std::optional<std::string>& key,
                                             const std::string& endpoint);
  explicit Slot(Build build) noexcept : build_(build) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // Replaces the gateway when the settings' fingerprint changed.
  void install(const MediaSettings& settings);
  // Puts `gateway` in at `destination` and forgets the fingerprint.
  void replace(std::optional<std::string> destination, std::shared_ptr<const Gateway> gateway);
  [[nodiscard]] std::optional<std::string> destination() const;
  [[nodiscard]] std::shared_ptr<const Gateway> current() const;

 private:
  Build build_;
  mutable std::shared_mutex mutex_;
  std::optional<std::string> destination_;
  std::shared_ptr<const Gateway> gateway_;
  std::optional<base::Sha256Digest> fingerprint_;
};

extern template class Slot<media::gateway::ImagesGateway>;
extern template class Slot<media::gateway::VideosGateway>;

[[nodiscard]] Slot<media::gateway::ImagesGateway>& images();
[[nodiscard]] Slot<media::gateway::VideosGateway>& videos();

// Fills both slots from `effective`, with the bases of the daemon's data
// folder (the defaults without one).
void install(const brain::BrainSettings& effective);
// Makes the brain settings' installs fill both slots.
void install_media_hook();

}  // namespace kova::node_host::media_gateways
