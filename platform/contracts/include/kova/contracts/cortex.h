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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace kova::contracts::cortex
