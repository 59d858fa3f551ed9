#include "kova/sip/log.h"

#include <cstdio>

namespace kova::sip {

std::string_view level_name(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "?";
}

std::optional<std::string_view> LogEvent::field(std::string_view name) const {
  for (const LogField& f : fields) {
    if (f.name == name) return std::string_view(f.value);
  }
  return std::nullopt;
}

void LogSink::write(LogLevel level, std::string_view target, std::string_view message,
                    std::initializer_list<LogField> fields) {
  if (!enabled(level)) return;
  write(LogEvent{level, std::string(target), std::string(message), std::vector<LogField>(fields)});
}

void StderrLog::write(LogEvent event) {
  if (!enabled(event.level)) return;
  std::string line;
  line += level_name(event.level);
  line += ' ';
  line += event.target;
  line += ": ";
  line += event.message;
  for (const LogField& f : event.fields) {
    line += ' ';
    line += f.name;
    line += '=';
    line += f.value;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

LogSink& default_log() {
  static StderrLog log;
  return log;
}

void RecordingLog::write(LogEvent event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<LogEvent> RecordingLog::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<LogEvent> RecordingLog::with_message(std::string_view message) const {
  std::lock_guard lock(mutex_);
  std::vector<LogEvent> out;
  for (const LogEvent& e : events_) {
    if (e.message == message) out.push_back(e);
  }
  return out;
}

void RecordingLog::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace kova::sip
