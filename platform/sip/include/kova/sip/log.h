// The SIP stack's structured log: each event has a level, the emitting
// module as its target ("vireo_sip::transport"), a fixed English message and
// named fields.
//
//   log.write(LogLevel::Warning, kTarget, "Failed to parse SIP message",
//             {{"from", peer}, {"error", text}});
//
// Hot paths ask `enabled` before they build the fields of a debug event.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::sip {

enum class LogLevel : std::uint8_t { Debug, Info, Warning, Error };

[[nodiscard]] std::string_view level_name(LogLevel level) noexcept;

struct LogField {
  std::string name;
  std::string value;

  friend bool operator==(const LogField&, const LogField&) = default;
};

struct LogEvent {
  LogLevel level = LogLevel::Info;
  std::string target;
  std::string message;
  std::vector<LogField> fields;

  // The value of field `name`, when the event has it.
  [[nodiscard]] std::optional<std::string_view> field(std::string_view name) const;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // True when events of `level` are kept; a caller may skip building them otherwise.
  [[nodiscard]] virtual bool enabled(LogLevel level) const noexcept = 0;
  virtual void write(LogEvent event) = 0;

  // Writes an event when its level is enabled.
  void write(LogLevel level, std::string_view target, std::string_view message,
             std::initializer_list<LogField> fields = {});
};

// Writes events of `min_level` and above to standard error, one line each:
// level, target, message and the fields as name=value.
class StderrLog final : public LogSink {
 public:
  explicit StderrLog(LogLevel min_level = LogLevel::Warning) : min_level_(min_level) {}
  [[nodiscard]] bool enabled(LogLevel level) const noexcept override { return level >= min_level_; }
  void write(LogEvent event) override;
  using LogSink::write;

 private:
  LogLevel min_level_;
};

// The process's default sink: warnings and errors to standard error.
[[nodiscard]] LogSink& default_log();

// Keeps every event, for tests. Safe to write from several threads.
class RecordingLog final : public LogSink {
 public:
  [[nodiscard]] bool enabled(LogLevel) const noexcept override { return true; }
  void write(LogEvent event) override;
  using LogSink::write;

  [[nodiscard]] std::vector<LogEvent> events() const;
  // The events whose message is `message`.
  [[nodiscard]] std::vector<LogEvent> with_message(std::string_view message) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogEvent> events_;
};

}  // namespace kova::sip
