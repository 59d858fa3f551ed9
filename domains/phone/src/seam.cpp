#include "kova/phone/seam.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "local_clock.h"

namespace kova::phone::seam {

namespace cal = contracts::calendar;
namespace day = contracts::day;

namespace {

std::string ascii_lower_seam(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return out;
}

bool ends_meeting_link(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == '"' || c == ')' || c == '<' || c == '>';
}

// The link of `scheme` in `field`, when its first occurrence makes one.
std::optional<std::string> link_of_scheme(std::string_view field, std::string_view lowered,
                                          std::string_view scheme) {
  const std::size_t at = lowered.find(scheme);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at;
  while (end < field.size()) {
    const auto d = base::utf8::decode(field, end);
    if (d.scalar < 0x80 ? ends_meeting_link(static_cast<char>(d.scalar))
                        : base::unicode::is_white_space(d.scalar)) {
      break;
    }
    end += d.length;
  }
  const std::string_view link = field.substr(at, end - at);
  if (link.size() <= scheme.size() + 2) return std::nullopt;
  if (link.find('.', scheme.size()) == std::string_view::npos) return std::nullopt;
  return std::string(base::utf8::first_chars(link, kMeetingUrlMaxChars));
}

std::optional<std::string> link_in_field(std::string_view field) {
  const std::string lowered = ascii_lower_seam(field);
  if (auto link = link_of_scheme(field, lowered, "https://")) return link;
  return link_of_scheme(field, lowered, "http://");
}

}  // namespace

std::optional<std::string> meeting_join_url(const cal::CalendarEvent& event) {
  if (auto link = link_in_field(event.location)) return link;
  return link_in_field(event.notes);
}

const day::TaskProjection* find_task_by_phone_ref(std::span<const day::TaskProjection> tasks,
                                                  std::string_view time, std::string_view title,
                                                  const core::LocalNow& now) {
  const std::int64_t today = local_clock::local_day(now.utc, now.offset_seconds);
  const day::TaskProjection* best = nullptr;
  for (const auto& task : tasks) {
    if (task.state != day::TaskState::Open || task.title.str() != title || !task.due_at) continue;
    if (local_clock::local_day(*task.due_at, now.offset_seconds) != today) continue;
    if (local_clock::hour_minute(*task.due_at, now.offset_seconds) != time) continue;
    if (best == nullptr || *task.due_at < *best->due_at) best = &task;
  }
  return best;
}

}  // namespace kova::phone::seam
