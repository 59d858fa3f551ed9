// The node's readings of a connected social account: the comments of one
// publication, read under a short grant of their own that is revoked
// whatever happens.
//
//   social::ReadPorts ports{.keychain = *keychain, .clock = workflows::capture::system_clock()};
//   auto page = social::read_comments(store, ports, source);   // or a DesktopFailure
//
// The node never reads the platform itself: the grant names exactly one
// source (the account, the publication, the connection's revision), the
// capture family reads it through the social reader (social_read_provider.h)
// and keeps the observation, and the page is taken from that observation
// only after it is read back valid for this read's own consumer.
#pragma once

#include <cstdint>
#include <expected>

#include "kova/contracts/context.h"
#include "kova/contracts/social.h"
#include "kova/integrations/social.h"
#include "kova/node_host/host_effects.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/capture.h"

namespace kova::os {
class Keychain;
}

namespace kova::node_host::social {

// A comments read's grant: 64 KiB for one minute.
inline constexpr std::uint32_t kCommentsByteLimit = 65536;
inline constexpr std::int64_t kCommentsGrantSeconds = 60;

// What a reading reaches besides the store: the keychain with the
// account's saved connection, the clock and the platforms' endpoints.
struct ReadPorts {
  os::Keychain& keychain;
  workflows::capture::Clock clock;
  integrations::social::Endpoints endpoints{};
};

// The newest comments of the source's publication. InvalidInput for an
// account that does not validate, a page that does not read or names
// another account or publication; NativeUnavailable when the grant cannot
// be issued or revoked, or the capture fails or is not usable.
[[nodiscard]] std::expected<contracts::social::Comments, DesktopFailure> read_comments(
    const store::SqliteStore& store, const ReadPorts& ports,
    const contracts::context::SocialSource& source);

}  // namespace kova::node_host::social
