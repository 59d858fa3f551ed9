// What the host knows for certain, handed to the conversation answer as data
// for the model: the confirmed outcome of the current request's operation,
// the latest finished operations, the nearest open tasks, the user's own
// memory entries, the current project and the local time.
//
//   std::vector<OperationFact> operations;
//   if (auto fact = OperationFact::try_new(label, Outcome::Succeeded, 12, finished, origin)) {
//     operations.push_back(std::move(*fact));   // a fact that fails is dropped
//   }
//
// Text rule of every fact: trimmed of white space, then not empty, at most
// the field's limit of characters, and no control character (line feed and
// tab included). A local time is the 16-byte shape "YYYY-MM-DD HH:MM" (only
// the shape is checked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/types/origin.h"

namespace kova::core {

// The refusal of a fact; it carries no detail.
struct FactRefused {
  friend bool operator==(const FactRefused&, const FactRefused&) = default;
};

// The outcome of a finished operation: "succeeded", "failed", "unknown".
enum class Outcome : std::uint8_t { Succeeded = 0, Failed = 1, Unknown = 2 };

class OperationFact {
 public:
  static constexpr std::size_t kLabelMaxChars = 64;
  [[nodiscard]] static std::expected<OperationFact, FactRefused> try_new(
      std::string_view label, Outcome outcome, std::optional<std::uint64_t> duration_seconds,
      std::optional<std::string_view> finished_at, std::optional<types::OperationOrigin> origin);

  [[nodiscard]] const std::string& label() const noexcept { return label_; }
  [[nodiscard]] Outcome outcome() const noexcept { return outcome_; }
  [[nodiscard]] std::optional<std::uint64_t> duration_seconds() const noexcept {
    return duration_seconds_;
  }
  [[nodiscard]] const std::optional<std::string>& finished_at() const noexcept {
    return finished_at_;
  }
  [[nodiscard]] const std::optional<types::OperationOrigin>& origin() const noexcept {
    return origin_;
  }
  friend bool operator==(const OperationFact&, const OperationFact&) = default;

 private:
  OperationFact() = default;
  std::string label_;
  Outcome outcome_ = Outcome::Unknown;
  std::optional<std::uint64_t> duration_seconds_;
  std::optional<std::string> finished_at_;
  std::optional<types::OperationOrigin> origin_;
};

class LastOperationFact {
 public:
  static constexpr std::size_t kCapabilityMaxChars = 64;
  [[nodiscard]] static std::expected<LastOperationFact, FactRefused> try_new(
      std::string_view capability, Outcome outcome);
  [[nodiscard]] const std::string& capability() const noexcept { return capability_; }
  [[nodiscard]] Outcome outcome() const noexcept { return outcome_; }
  friend bool operator==(const LastOperationFact&, const LastOperationFact&) = default;

 private:
  LastOperationFact() = default;
  std::string capability_;
  Outcome outcome_ = Outcome::Unknown;
};

class TaskFact {
 public:
  static constexpr std::size_t kTitleMaxChars = 160;
  [[nodiscard]] static std::expected<TaskFact, FactRefused> try_new(
      std::string_view title, std::optional<std::string_view> due);
  [[nodiscard]] const std::string& title() const noexcept { return title_; }
  [[nodiscard]] const std::optional<std::string>& due() const noexcept { return due_; }
  friend bool operator==(const TaskFact&, const TaskFact&) = default;

 private:
  TaskFact() = default;
  std::string title_;
  std::optional<std::string> due_;
};

class MemoryFact {
 public:
  static constexpr std::size_t kContentMaxChars = 400;
  [[nodiscard]] static std::expected<MemoryFact, FactRefused> try_new(std::string_view content);
  [[nodiscard]] const std::string& content() const noexcept { return content_; }
  friend bool operator==(const MemoryFact&, const MemoryFact&) = default;

 private:
  MemoryFact() = default;
  std::string content_;
};

class ProjectConversationFact {
 public:
  static constexpr std::size_t kNameMaxChars = 120;
  [[nodiscard]] static std::expected<ProjectConversationFact, FactRefused> try_new(
      std::string_view name, std::uint64_t open_tasks);
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] std::uint64_t open_tasks() const noexcept { return open_tasks_; }
  friend bool operator==(const ProjectConversationFact&, const ProjectConversationFact&) = default;

 private:
  ProjectConversationFact() = default;
  std::string name_;
  std::uint64_t open_tasks_ = 0;
};

// The bundle the conversation answer hands to the model, in this order.
struct ConversationFacts {
  std::optional<LastOperationFact> last_operation;
  std::vector<OperationFact> operations;  // newest first
  std::vector<TaskFact> my_tasks;
  std::vector<MemoryFact> memory;
  std::optional<ProjectConversationFact> project;
  std::optional<std::string> now_local;  // "YYYY-MM-DD HH:MM"; not checked here
  friend bool operator==(const ConversationFacts&, const ConversationFacts&) = default;
};

// The bundle as one compact JSON object, keys in byte order; a member only
// when it carries something: "last_operation", "memory", "my_tasks",
// "now_local", "operations", "project". An empty bundle is {}.
[[nodiscard]] std::string facts_json(const ConversationFacts& facts);

// True when `text` has the 16-byte shape "YYYY-MM-DD HH:MM".
[[nodiscard]] bool is_local_time_shape(std::string_view text) noexcept;

}  // namespace kova::core
