// The node host's effect ports: the executor and verifier that the engine
// uses for every operation the node runs, and the small helpers every
// dispatcher shares on the way (derived identifiers, the canonical clock,
// screen capture paths, the failure value of a dispatch).
//
//   HostEffects effects = HostEffects::create(store);   // one per dispatch
//   HostEngineRuntime runtime;
//   engine::OperationEngine engine(effects.store(), effects, effects, runtime,
//                                  host_core::services());
//
// Each effect goes by its domain to the lane that serves it:
//   day, knowledge and memory, projects (but export), communications and
//   meetings, automation drafts, work  -> the store's own executor and verifier;
//   calendar, web, machine, code, content, project export -> the native lane;
//   image, video, phone (store write, call), social -> their lanes.
// The media lanes are the ones the node's glue hands in (MediaEffects),
// else, with a data folder, lanes over its "images" and "videos" with the
// gateways installed when the bundle is built; a lane without a gateway
// runs nothing new but still checks the files an earlier run stored. The
// social lane is always there: the one handed in, else one over the Secret
// Service and the reviewed-file read, so a social effect without a saved
// connection ends "failed", "executionFailed". The native lane writes project
// exports ("exports" under the data folder, read back and described by
// digest and size) and content packages ("content/<operation id>" under the
// data folder: os::content::execute and os::content::verify) and code effects
// (code_effects.h: terminals, worktrees, agent runs, with the bundle's store
// keeping the built-in agent's checkpoints); every other calendar, web and
// machine effect goes to the native executor over the bundle's adapter
// (this computer's system hand-off unless one is handed in). Native
// evidence is verified against the effect. The phone lanes are the ones
// installed when the bundle is built (kova/phone/effects/lanes.h: the store
// port and the call port of the scene host's phone workers).
// An effect for an absent lane is answered without running anything:
//   phone                -> "unknown", "executionFailed", recoverable;
//   native, image, video -> "failed", "executionFailed" (nothing ran);
//   verifying any of them       -> "unknown", "executionFailed", recoverable
//                                  (an observation made elsewhere cannot be
//                                  checked here, and may be settled later).
// A bundle borrows the store and holds nothing between dispatches; build one
// per dispatch on the thread that runs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "kova/brain/node_failure.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/effect_lane.h"
#include "kova/engine/ports.h"
#include "kova/node_host/system_runtime.h"
#include "kova/store/sqlite_store.h"

namespace kova::media::effects {
class ImageEffects;
class VideoEffects;
class OutcomeObserver;
enum class ArtifactFolder : std::uint8_t;
}  // namespace kova::media::effects
namespace kova::media::social {
class SocialEffects;
}  // namespace kova::media::social
namespace kova::os::native {
class NativeAdapter;
}  // namespace kova::os::native
namespace kova::phone::effects {
struct PhoneEffects;
}  // namespace kova::phone::effects

namespace kova::node_host {

// What a dispatch of the node host returns in place of a status: the
// desktop error codes of the node's failure value.
using DesktopFailureKind = brain::DesktopError;

[[nodiscard]] std::string_view code(DesktopFailureKind kind) noexcept;

struct DesktopFailure {
  DesktopFailureKind kind = DesktopFailureKind::OperationFailed;

  [[nodiscard]] std::string_view code() const noexcept { return node_host::code(kind); }
  // The failure of an engine error (see `engine_failure_code`).
  [[nodiscard]] static DesktopFailure from_engine(const engine::EngineError& error) noexcept;

  friend bool operator==(const DesktopFailure&, const DesktopFailure&) = default;
};

// The engine's failure code, 0 to 27: a planning or policy error is the code
// of the OperationError it is reported under (0 to 22); a journal failure of
// any kind is 20 (storageUnavailable); the engine's own errors follow from 23
// in the engine's order: confirmation expired 23, confirmation stale 24,
// already under way 25, invalid state 26, receipt invariant 27.
[[nodiscard]] std::uint16_t engine_failure_code(const engine::EngineError& error) noexcept;

// The one table from an engine failure code to the failure kind, which is
// also the reason byte of a refusal: 0 to 19 -> 0 (invalid input),
// 20 -> 2 (storage), 25 -> 1 (in progress), every other code -> 4.
[[nodiscard]] DesktopFailureKind failure_kind(std::uint16_t engine_code) noexcept;

// The native part of a bundle: the data folder, absent when it cannot be
// determined (the native lane then has no export folder).
struct NativeEffects {
  std::optional<std::filesystem::path> data_dir;
  // What carries out the requests of the native executor; when absent,
  // `assemble` puts in this computer's system hand-off.
  std::shared_ptr<os::native::NativeAdapter> adapter{};
};

// The media part of a bundle: the image and video lanes (when absent,
// `assemble` builds them over the data folder, if there is one), and the
// social lane (when absent, `assemble` puts in the daemon's:
// `host_effects::daemon_social_lane`).
struct MediaEffects {
  std::shared_ptr<media::effects::ImageEffects> images;
  std::shared_ptr<media::effects::VideoEffects> videos;
  std::shared_ptr<media::social::SocialEffects> social{};
};

// The lane that serves an effect, as its domain's module says.
using core::EffectLane;

[[nodiscard]] EffectLane lane_of(const contracts::Effect& effect) noexcept;

class HostEffects final : public engine::EffectExecutor, public engine::EffectVerifier {
 public:
  // A bundle over `store` with the data folder of the environment (absent
  // when none can be determined).
  [[nodiscard]] static HostEffects create(store::SqliteStore& store);
  // A bundle over `store` with the given native and media parts. With a data
  // folder, an image or video lane not given is built over "images" or
  // "videos" in it with the gateway installed now (media_gateways.h), or
  // none; the first bundle of the process that builds a lane prunes its
  // folder.
  [[nodiscard]] static HostEffects assemble(store::SqliteStore& store, NativeEffects native,
                                            MediaEffects media = {});

  // The borrowed store: the engine's journal.
  [[nodiscard]] store::SqliteStore& store() const noexcept { return *store_; }
  [[nodiscard]] const NativeEffects& native() const noexcept { return native_; }
  [[nodiscard]] const MediaEffects& media() const noexcept { return media_; }

  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp observed_at) override;
  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override;

  // Carries on every operation an earlier run left unfinished, batch after
  // batch until the engine reports none left; the first engine error ends
  // the loop as its failure. Gives how many it could not end: unreadable
  // rows, and operations whose step failed (the journal refusing an end
  // dated before the times it holds, when the clock reads behind them, among
  // the causes). They stay as they were; a later pass may end them.
  [[nodiscard]] std::expected<std::uint64_t, DesktopFailure> recover_interrupted();
  [[nodiscard]] std::expected<std::uint64_t, DesktopFailure> recover_interrupted(
      engine::EngineRuntime& runtime);

 private:
  HostEffects(store::SqliteStore& store, NativeEffects native, MediaEffects media,
              std::shared_ptr<phone::effects::PhoneEffects> phone) noexcept
      : store_(&store),
        native_(std::move(native)),
        media_(std::move(media)),
        phone_(std::move(phone)) {}

  store::SqliteStore* store_;
  NativeEffects native_;
  MediaEffects media_;
  std::shared_ptr<phone::effects::PhoneEffects> phone_;  // never null
};

namespace host_effects {

// The social lane over the Secret Service of the session bus, the
// reviewed-file read of content packages and the host clock, with the
// platforms' public endpoints. One value serves every bundle.
[[nodiscard]] std::shared_ptr<media::social::SocialEffects> daemon_social_lane();

// This computer's system hand-off, shared by every bundle.
[[nodiscard]] std::shared_ptr<os::native::NativeAdapter> daemon_native_adapter();

// The diagnostics sink of an image or video port over its artifact folder:
// each outcome it reports is written as "image.commission" or
// "video.commission" to the log of the folder's parent (the data folder); a
// folder without a parent writes nothing.
[[nodiscard]] std::shared_ptr<media::effects::OutcomeObserver> commission_diagnostics(
    media::effects::ArtifactFolder folder, std::filesystem::path artifact_folder);

// The RFC 4122 version-5 identifier of `name` in `namespace_id`: the same on
// every run and machine. Names in use: "operation" and "plan" (of an intent
// id), "agent-run", "terminal-session", "knowledge-note", "memory-episode",
// "routine-definition" (of a routine id) and "kova.bridge.session" (of the
// DNS namespace).
[[nodiscard]] contracts::Uuid derived_id(const contracts::Uuid& namespace_id,
                                         std::string_view name) noexcept;

// The RFC 4122 DNS namespace.
inline constexpr contracts::Uuid kDnsNamespace{
    contracts::Uuid::Bytes{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0,
                           0x4f, 0xd4, 0x30, 0xc8}};

// The current UTC time cut to whole milliseconds, so that it writes with at
// most three fractional digits and equals its own canonical text. `clock`
// defaults to the system clock.
[[nodiscard]] contracts::Timestamp canonical_host_now(
    SystemRuntime::Clock clock = &SystemRuntime::system_now) noexcept;

}  // namespace host_effects
}  // namespace kova::node_host
