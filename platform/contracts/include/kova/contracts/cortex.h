// Cortex snapshots: everything the planning model is shown before it
// proposes the next step of a work item. A snapshot holds the work item, the
// question, the entities the model may read (each a text cut from a source
// it is entitled to read) and their relations, the work log, the candidate
// actions, other work the user could mean, what was left out and the token
// budget.
//
//   Snapshot snapshot = assemble(...);
//   if (!snapshot.valid()) return;               // never sent to the model
//   std::optional<std::string> binding = snapshot.binding();
//   // a later proposal names the snapshot it answered by this binding
//
// The readers of kova/contracts/json/cortex.h check forms only (and the
// work text rule of the texts shown to the model); the limits below are
// checked by Source::valid and Snapshot::valid once a snapshot is whole.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/code.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/work.h"

namespace kova::contracts::cortex {

inline constexpr std::uint16_t kSnapshotVersion = 2;
// The longest JSON text of a snapshot that still gets a binding.
inline constexpr std::size_t kBindingMaxBytes = 131072;

// Where the material of a source comes from.
struct Origin {
  struct Product {
    work::WorkRef reference;
    friend bool operator==(const Product&, const Product&) = default;
  };
  struct Observation {
    Uuid observation_id;
    friend bool operator==(const Observation&, const Observation&) = default;
  };
  struct Code {
    std::string path;
    std::uint32_t first_line = 0;
    std::uint32_t last_line = 0;
    friend bool operator==(const Code&, const Code&) = default;
  };
  // product, observation, code.
  std::variant<Product, Observation, Code> v;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// What entitles the model to read a source.
struct Authority {
  struct Work {
    WorkId work_id;
    std::uint64_t revision = 0;
    friend bool operator==(const Work&, const Work&) = default;
  };
  struct Context {
    Uuid grant_id;
    std::uint32_t revision = 0;
    friend bool operator==(const Context&, const Context&) = default;
  };
  struct Coding {
    coding::WorkspacePath workspace;
    RequestBinding binding;
    friend bool operator==(const Coding&, const Coding&) = default;
  };
  // work, context, coding.
  std::variant<Work, Context, Coding> v;
  friend bool operator==(const Authority&, const Authority&) = default;
};

// The slice [start, end) of a source of `total` units that an entity's text
// covers.
struct SourceWindow {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t total = 0;
  friend bool operator==(const SourceWindow&, const SourceWindow&) = default;
};

struct Source {
  std::string key;
  Origin origin;
  Authority authority;
  std::optional<Uuid> project;
  std::string digest;  // 64 lower-case hexadecimal digits
  SourceWindow window;
  Timestamp observed_at;
  Timestamp expires_at;

  // A key of 1 to 512 bytes, a lower-case 64-digit digest, a non-empty
  // window inside a total of at most 524288, an observation strictly before
  // its expiry, and an authority that fits the origin: a product under a
  // work revision, an observation under a context grant revision, code
  // (a path of at most 4096 bytes, 1 <= firstLine <= lastLine) under a
  // coding workspace bound to a request.
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const Source&, const Source&) = default;
};

struct Entity {
  Source source;
  std::string text;  // what the model is given
  std::uint32_t token_count = 0;
  friend bool operator==(const Entity&, const Entity&) = default;
};

enum class RelationKind : std::uint8_t { References, DependsOn, Supersedes, ResultOf, Constrains };

// A directed relation between two entities, by their positions.
struct Relation {
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  RelationKind kind = RelationKind::References;
  friend bool operator==(const Relation&, const Relation&) = default;
};

enum class Lane : std::uint8_t { Daily, Documents, Communications, Browser, Creative, Coding };

enum class CandidateState : std::uint8_t { Ready, Waiting, Succeeded, Failed, Unknown };

struct CandidateAction {
  struct Operation {
    Intent intent;
    friend bool operator==(const Operation&, const Operation&) = default;
  };
  struct Workflow {
    Uuid run_id;
    std::uint64_t revision = 0;
    friend bool operator==(const Workflow&, const Workflow&) = default;
  };
  struct Coding {
    std::string checkpoint_key;
    std::uint32_t revision = 0;
    friend bool operator==(const Coding&, const Coding&) = default;
  };
  struct Generate {
    Lane lane = Lane::Daily;
    std::string query;
    friend bool operator==(const Generate&, const Generate&) = default;
  };
  // operation, workflow, coding, generate.
  std::variant<Operation, Workflow, Coding, Generate> v;
  friend bool operator==(const CandidateAction&, const CandidateAction&) = default;
};

// An action the model may choose.
struct Candidate {
  std::string id;
  Lane lane = Lane::Daily;
  std::string description;
  CandidateAction action;
  CandidateState state = CandidateState::Ready;
  std::vector<std::uint16_t> requires_;  // positions of entities
  std::vector<std::uint16_t> after;      // positions of earlier candidates
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Another work item the user may mean.
struct WorkChoice {
  work::Work work;
  std::optional<std::string> project_name;  // exactly when the goal has a project
  friend bool operator==(const WorkChoice&, const WorkChoice&) = default;
};

enum class OmissionReason : std::uint8_t { Budget, Unavailable, Revoked, Stale, NotIndexed };

// Something left out of the snapshot.
struct Omission {
  std::string key;
  OmissionReason reason = OmissionReason::Budget;
  friend bool operator==(const Omission&, const Omission&) = default;
};

struct Budget {
  std::uint32_t max_tokens = 0;
  std::uint32_t mandatory_tokens = 0;
  std::uint32_t used_tokens = 0;
  friend bool operator==(const Budget&, const Budget&) = default;
};

struct Snapshot {
  std::uint16_t version = kSnapshotVersion;
  work::Work work;
  std::uint64_t sequence = 0;  // the log position the snapshot was taken at
  std::string query;
  std::vector<Entity> entities;
  std::vector<Relation> relations;
  std::vector<work::Event> events;
  std::vector<Candidate> candidates;
  std::vector<WorkChoice> work_choices;
  std::vector<Omission> omissions;
  Budget budget;

  // Version 2 and a valid work item; at most 256 entities, 1024 relations,
  // 128 events, 12 candidates, 32 work choices and 256 omissions; a budget
  // of 1 to 2048 tokens with 1 <= mandatory <= used <= max; valid sources
  // under distinct keys, each entity at least one token; valid events of
  // this work item, no newer than the work item and the snapshot, in
  // strictly increasing sequence; relations between existing entities;
  // valid, distinct work choices whose project name follows their goal's
  // project; and candidates with distinct ids of 1 to 128 bytes, a well
  // formed action, at most 32 existing required entities, and at most 12
  // earlier candidates to follow.
  [[nodiscard]] bool valid() const;

  // The SHA-256 of the compact JSON text of the snapshot, as 64 lower-case
  // hexadecimal digits, by which a proposal names the snapshot it answered.
  // None when the snapshot is not valid or its text exceeds 131072 bytes.
  [[nodiscard]] std::optional<std::string> binding() const;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// ---------------------------------------------------------------- worker replies

// The calibration of a loaded cortex model: six thresholds in parts per
// million and six switches, position for position.
struct Calibration {
  std::string model_digest;
  std::array<std::uint32_t, 6> thresholds_ppm{};
  std::array<bool, 6> enabled{};
  friend bool operator==(const Calibration&, const Calibration&) = default;
};

// Why the worker declined a request.
enum class RefusalReason : std::uint8_t {
  Invalid,
  Stale,
  Scope,
  Budget,
  Uncalibrated,
  Uncertain,
  Paused,
  Completed,
  UnknownOutcome,
  Dependency,
};

// What the worker needs the user to settle.
enum class Clarification : std::uint8_t {
  AmbiguousWork,
  MissingGoal,
  MissingContext,
  ConflictingConstraints,
  Uncertain,
};

// The step the worker chose. Numbers are positions in the snapshot the
// proposal answers (work choices, entities, candidates); the reader takes
// any value and Proposal users check them against the snapshot.
struct Decision {
  struct SelectWork {
    std::uint16_t choice = 0;
    friend bool operator==(const SelectWork&, const SelectWork&) = default;
  };
  struct ReadMore {
    std::vector<std::uint16_t> sources;
    friend bool operator==(const ReadMore&, const ReadMore&) = default;
  };
  struct Clarify {
    Clarification reason = Clarification::AmbiguousWork;
    friend bool operator==(const Clarify&, const Clarify&) = default;
  };
  struct Delegate {
    std::uint16_t candidate = 0;
    friend bool operator==(const Delegate&, const Delegate&) = default;
  };
  struct Wait {
    std::uint16_t candidate = 0;
    friend bool operator==(const Wait&, const Wait&) = default;
  };
  struct ProposeSteps {
    std::vector<std::uint16_t> candidates;
    friend bool operator==(const ProposeSteps&, const ProposeSteps&) = default;
  };
  std::variant<SelectWork, ReadMore, Clarify, Delegate, Wait, ProposeSteps> v;
  friend bool operator==(const Decision&, const Decision&) = default;
};

// The worker's answer to a snapshot. Its bounds (confidence at most one
// million, at most 32 cited references and 8 clarifications, the model
// digest the worker reported) are checked where the proposal is used.
struct Proposal {
  std::string snapshot_binding;
  std::string model_digest;
  Decision decision;
  std::uint32_t confidence_ppm = 0;
  std::vector<std::uint16_t> cited_refs;
  std::vector<Clarification> unresolved;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

// One reply of the cortex worker: "ready" once started, "prepared" with the
// snapshot it was sent, "proposed" after inference, "refused" for either
// request, "stopped" after shutdown.
struct WorkerReply {
  struct Ready {
    std::string model_digest;
    std::string tokenizer_digest;
    Calibration calibration;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Prepared {
    Snapshot snapshot;
    friend bool operator==(const Prepared&, const Prepared&) = default;
  };
  struct Proposed {
    Proposal proposal;
    std::vector<float> memory;
    friend bool operator==(const Proposed&, const Proposed&) = default;
  };
  struct Refused {
    RefusalReason reason = RefusalReason::Invalid;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  std::variant<Ready, Prepared, Proposed, Refused, Stopped> v;
  friend bool operator==(const WorkerReply&, const WorkerReply&) = default;
};

// One request to the cortex worker: "prepare" a snapshot, "infer" on the
// prepared one with the work item's kept latent vector (none: written as
// null), "shutdown".
struct WorkerRequest {
  struct Prepare {
    Snapshot snapshot;
    friend bool operator==(const Prepare&, const Prepare&) = default;
  };
  struct Infer {
    Snapshot snapshot;
    std::optional<std::vector<float>> memory;
    friend bool operator==(const Infer&, const Infer&) = default;
  };
  struct Shutdown {
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
  };
  std::variant<Prepare, Infer, Shutdown> v;
  friend bool operator==(const WorkerRequest&, const WorkerRequest&) = default;
};

}  // namespace kova::contracts::cortex

// The value forms that the model-bundle admission documents share (the
// manifest, trust files, floors, receipts, release manifests). The documents
// themselves belong to the model host; these are the enums, digests and
// the compatibility range they are written with.
namespace kova::contracts::bundle {

enum class BundleKind : std::uint8_t {
  Language,
  SpeechRecognition,
  SpeechSynthesis,
  Embedding,
  Cortex,
  Skill,
};
enum class ReleaseChannel : std::uint8_t { Stable, Preview };
enum class RuntimeAbi : std::uint8_t { KovaLocalV1, KovaLocalV2 };
enum class KeyRevocation : std::uint8_t { Active, Revoked };
enum class TargetPlatform : std::uint8_t { Any, Macos, Windows };
enum class TargetArchitecture : std::uint8_t { Any, Aarch64, X86_64 };
enum class BundleFileRole : std::uint8_t {
  Vad,
  WakeWordEncoder,
  WakeWordDecoder,
  WakeWordJoiner,
  WakeWordTokens,
  WakeWordKeywords,
  StreamingAsr,
  StreamingAsrTokens,
  TtsRuntime,
  TtsLanguageModel,
  TtsCodec,
  TtsVoiceProfile,
  TtsVoiceReference,
  BrainRuntime,
  BrainModel,
  BrainConfig,
  SkillScript,
  Auxiliary,
};

// A SHA-256 digest, written as 64 hexadecimal digits (read in either case).
struct Sha256Digest {
  std::array<std::uint8_t, 32> bytes{};
  friend bool operator==(const Sha256Digest&, const Sha256Digest&) = default;
};

// The Ed25519 signature of a release manifest: 128 hexadecimal digits.
struct ManifestSignature {
  std::array<std::uint8_t, 64> bytes{};
  friend bool operator==(const ManifestSignature&, const ManifestSignature&) = default;
};

// A host or model version; versions compare by major, minor, then patch.
struct ModelVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  friend auto operator<=>(const ModelVersion&, const ModelVersion&) = default;
};

// The hosts a bundle runs on. Read only when the protocol version is not 0
// and the minimum host version is not above the maximum.
struct CompatibilityWire {
  std::uint16_t host_protocol_version = 0;
  RuntimeAbi runtime_abi = RuntimeAbi::KovaLocalV1;
  ModelVersion min_host_version;
  ModelVersion max_host_version;
  friend bool operator==(const CompatibilityWire&, const CompatibilityWire&) = default;
};

// Why a value read from a manifest, receipt, trust file or floors file was
// refused. The code text ("model.manifest.hex_invalid", ...) is its display
// text and the reading error's message.
enum class ManifestError : std::uint8_t {
  SchemaUnsupported,
  ModelIdInvalid,
  ArtifactSizeInvalid,
  KeyEpochInvalid,
  CompatibilityInvalid,
  HexInvalid,
  InputTooLarge,
  InputUnavailable,
  EncodingInvalid,
};
[[nodiscard]] std::string_view code_text(ManifestError error) noexcept;

}  // namespace kova::contracts::bundle
