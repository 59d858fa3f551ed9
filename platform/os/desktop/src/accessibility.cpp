/*
 * Reads the windows, text, selections and elements of desktop applications through an
 * accessibility port, and types, acts and moves focus there. Apart from focusing, each request
 * goes through submit, which queues a job on one worker thread and waits for the answer within a
 * time budget. The id tables in State need no lock because just those jobs touch them, while the
 * port is also called on the caller's thread and must bear both. Text, selection, element and act
 * requests start with checked_window; insert_text checks the focused field instead. The reads
 * repeat the id check with still_same before answering, so content of a window that changed
 * meanwhile is not handed out.
 */
#include "kova/os/desktop/accessibility.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "kova/base/sha.h"
#include "kova/base/unicode.h"
#include "kova/contracts/ids.h"
#include "kova/os/process/workers.h"

namespace kova::os::desktop {

std::string_view name(ContextError error) noexcept {
  switch (error) {
    case ContextError::Refused:
      return "refused";
    case ContextError::WindowChanged:
      return "windowChanged";
    case ContextError::Unavailable:
      return "unavailable";
    case ContextError::TooLong:
      return "tooLong";
    case ContextError::TimedOut:
      return "timedOut";
  }
  // Reached just for a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new error is not handled.
  return "unavailable";
}

// Cuts at a character boundary at or before `limit` bytes by stepping back over continuation bytes
// (10xxxxxx). With "aé" (61 C3 A9) and limit 2, byte 2 is A9, so the cut moves to 1 and the result
// is "a", truncated. The early return matters for more than speed: past it the text is longer than
// the limit, so reading text[cut] stays in range.
Clipped clip_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {std::string(text), false};
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return {std::string(text.substr(0, cut)), true};
}

namespace {

using Element = AccessibilityPort::Element;
using Fault = AccessibilityPort::Fault;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kWindowIds = 32;
constexpr std::size_t kFieldIds = 64;
// One more than the largest tree secure_scan lets through (255 elements), so the elements of one
// new window fit in the table together.
constexpr std::size_t kElementIds = 256;
constexpr std::size_t kMaxEntries = 256;
// Equal to kWindowIds, so a full list of windows seen for the first time fits in the id table.
constexpr std::size_t kMaxWindows = 32;
// The window itself is depth 1, so its direct children are depth 2.
constexpr int kMaxDepth = 8;
// Compared with the port's character count before any text is fetched, so a huge document costs
// one count and no transfer.
constexpr std::int64_t kMaxCharacters = 16384;
constexpr std::size_t kTitleBytes = 256;
// Above what element_text can return: at most 16384 UTF-16 units, at up to 3 UTF-8 bytes a unit,
// is 49152 bytes. A field read for insert_text is therefore whole or an error, as long as
// kMaxCharacters is not raised past this.
constexpr std::size_t kInsertReadLimit = 65536;
// Largest difference in each of x, y, width and height at which two frames still count as the
// same: 100.0 matches 100.4 but not 100.6.
constexpr double kBoundsSlack = 0.5;

// Counts UTF-16 units without converting: continuation bytes add nothing, a lead byte of F0 or
// more starts a character that needs a surrogate pair and adds 2, and other bytes add 1. "é" gives
// 1 and a four-byte emoji gives 2.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Whether `after` is `before` with one place where it held `selection`
// now holding `typed` instead: the field as a replaced selection leaves it.
bool selection_replaced(std::string_view before, std::string_view selection, std::string_view typed,
                        std::string_view after) {
  // The size test comes first because the substr calls below rely on it: with the sizes agreeing,
  // at + typed.size() cannot pass the end of `after`, where substr would throw.
  if (selection.size() > before.size() ||
      after.size() != before.size() - selection.size() + typed.size()) {
    return false;
  }
  // The text ahead of the replaced place must be unchanged, so that place cannot start beyond the
  // common prefix.
  std::size_t prefix = 0;
  while (prefix < after.size() && prefix < before.size() && after[prefix] == before[prefix]) {
    ++prefix;
  }
  // Each start up to the prefix is tried, since the prefix runs too far when the selection and the
  // typed text begin alike. For "abc" replaced by "abd" the prefix is 2, yet the match is at 0.
  for (std::size_t at = 0; at <= prefix && at + selection.size() <= before.size(); ++at) {
    if (before.substr(at, selection.size()) == selection &&
        after.substr(at, typed.size()) == typed &&
        after.substr(at + typed.size()) == before.substr(at + selection.size())) {
      return true;
    }
  }
  return false;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Tries the word at each position; the size test is written as a sum so that it cannot wrap below
// zero.
bool ascii_icontains(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (ascii_iequal(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// Applied to roles and subroles alike. A match anywhere in the name counts, in either case of
// letters, so "password text" is caught as well as "Password".
bool secure_name(std::string_view role) {
  return ascii_icontains(role, "secure") || ascii_icontains(role, "password");
}

// A table of stable ids for elements; the oldest entry makes room.
class IdTable {
 public:
  IdTable(std::string_view prefix, std::size_t capacity, bool replace_window)
      : prefix_(prefix), capacity_(capacity), replace_window_(replace_window) {}

  // Gives the element's existing id, or makes one and stores it. An element is known by process,
  // window number and key together. A hit does not move the entry, so age is counted from when the
  // id was made.
  std::string id(std::int32_t process_id, std::uint64_t window_number, const Element& element) {
    for (const auto& entry : entries_) {
      if (entry.process_id == process_id && entry.window_number == window_number &&
          entry.element.key == element.key) {
        return entry.id;
      }
    }
    // With this set a window holds one id at a time: when its element's key changes, the old entry
    // goes and a new id is made. That is how checked_window and still_same notice that a window
    // was replaced under the same number.
    if (replace_window_) {
      std::erase_if(entries_, [&](const Entry& e) {
        return e.process_id == process_id && e.window_number == window_number;
      });
    }
    if (entries_.size() >= capacity_) entries_.pop_front();
    std::string made = prefix_ + contracts::Uuid::new_v4().to_string();
    entries_.push_back({process_id, window_number, element, made});
    return made;
  }

  // The element an id names in that window; none for an id it never gave
  // or has let go.
  std::optional<Element> find(std::int32_t process_id, std::uint64_t window_number,
                              std::string_view id) const {
    // Process and window must match as well as the id, so an id given for one window finds nothing
    // when it is sent with another.
    for (const auto& entry : entries_) {
      if (entry.id == id && entry.process_id == process_id &&
          entry.window_number == window_number) {
        return entry.element;
      }
    }
    return std::nullopt;
  }

 private:
  struct Entry {
    std::int32_t process_id;
    std::uint64_t window_number;
    Element element;
    std::string id;
  };
  std::string prefix_;
  std::size_t capacity_;
  bool replace_window_;
  std::deque<Entry> entries_;
};

// The title is absent when the port gives none or when it is empty after clipping.
struct Info {
  std::string id;
  std::optional<std::string> title;
};

}  // namespace

// What the worker keeps between jobs, and the job under way.
struct Readers::State {
  State(std::shared_ptr<AccessibilityPort> p, ReaderLimits l) : port(std::move(p)), limits(l) {}

  std::shared_ptr<AccessibilityPort> port;
  ReaderLimits limits;
  // Of the three tables this one alone replaces a window's entry; a window has many fields and
  // elements, whose ids must stand side by side.
  IdTable window_ids{"ax2:", kWindowIds, true};
  IdTable field_ids{"ax-field:", kFieldIds, false};
  IdTable element_ids{"ax2:", kElementIds, false};
  // Set by submit just before each job runs, so the tree walks measure from the job's start and
  // not from the time it spent queued.
  Clock::time_point job_started;

  bool out_of_time() const { return Clock::now() - job_started > limits.budget; }

  // An array attribute: none, no entries, too many, or the entries.
  std::expected<std::vector<Element>, ContextError> entries(
      const std::expected<std::vector<Element>, Fault>& read) const {
    // Just Fault::Failed is an error here. Other faults count as the attribute not being there and
    // give an empty list, so an element without children is an ordinary leaf.
    if (!read) {
      if (read.error() == Fault::Failed) return std::unexpected(ContextError::Unavailable);
      return std::vector<Element>{};
    }
    if (read->size() > kMaxEntries) return std::unexpected(ContextError::TooLong);
    return *read;
  }

  std::expected<Bounds, ContextError> window_bounds(const WindowRef& window) const {
    for (const auto& listed : port->windows()) {
      // A negative number is passed over before the cast, which would turn it into a huge unsigned
      // value.
      if (listed.window_number < 0 ||
          static_cast<std::uint64_t>(listed.window_number) != window.window_number) {
        continue;
      }
      // The first window listed under this number decides. If its process or owner differs, the
      // number now belongs to another window, so the search does not go on.
      if (listed.process_id != window.process_id || listed.owner_name != window.owner_name ||
          !listed.bounds) {
        return std::unexpected(ContextError::WindowChanged);
      }
      return *listed.bounds;
    }
    return std::unexpected(ContextError::WindowChanged);
  }

  // Finds the accessibility element of a listed window by comparing frames, since the window list
  // and the application's element tree are linked here just by process and position.
  std::expected<Element, ContextError> match_window(std::int32_t process_id, const Bounds& bounds) {
    const auto application = port->application(process_id);
    if (!application) return std::unexpected(ContextError::Unavailable);
    const auto windows = entries(port->windows_of(*application));
    if (!windows) return std::unexpected(windows.error());
    std::optional<Element> found;
    for (const auto& window : *windows) {
      const auto frame = port->frame(window);
      // One unreadable frame fails the whole match: that window might be a second candidate, and
      // passing over it could hide the ambiguity tested below.
      if (!frame) return std::unexpected(ContextError::Unavailable);
      const bool near = std::abs(frame->x - bounds.x) <= kBoundsSlack &&
                        std::abs(frame->y - bounds.y) <= kBoundsSlack &&
                        std::abs(frame->width - bounds.width) <= kBoundsSlack &&
                        std::abs(frame->height - bounds.height) <= kBoundsSlack;
      if (!near) continue;
      // Two windows at the same place cannot be told apart, so neither is chosen.
      if (found) return std::unexpected(ContextError::Unavailable);
      found = window;
    }
    if (!found) return std::unexpected(ContextError::WindowChanged);
    return *found;
  }

  // Looking a window up can also change window_ids: a new or changed element gets a fresh id,
  // which retires the window's earlier one.
  std::optional<Info> window_info(std::int32_t process_id, std::uint64_t window_number,
                                  const Bounds& bounds) {
    const auto window = match_window(process_id, bounds);
    if (!window) return std::nullopt;
    Info info{window_ids.id(process_id, window_number, *window), std::nullopt};
    if (auto title = port->title(*window)) {
      auto clipped = clip_utf8(*title, kTitleBytes);
      if (!clipped.text.empty()) info.title = std::move(clipped.text);
    }
    return info;
  }

  // None when the element has no text.
  std::expected<std::optional<Clipped>, ContextError> element_text(const Element& element,
                                                                   std::size_t limit) {
    // A count that cannot be read is treated as an element without text, but once there is a
    // count, a failed read of the text is an error.
    const auto count = port->character_count(element);
    if (!count) return std::nullopt;
    if (*count > kMaxCharacters) return std::unexpected(ContextError::TooLong);
    if (*count <= 0) return std::nullopt;
    // One character more than `limit` bytes is requested because a character takes at least one
    // byte, so that many cannot fit and the clipping shows that text was left out. With limit 10
    // and 50 characters, 11 are read.
    const auto asked = std::min<std::int64_t>(static_cast<std::int64_t>(limit) + 1, *count);
    const auto text = port->text_range(element, 0, asked);
    if (!text) return std::unexpected(ContextError::Unavailable);
    // The port returned more than it was asked for, so the size bound no longer holds and the text
    // is not used.
    if (static_cast<std::int64_t>(utf16_units(*text)) > asked) {
      return std::unexpected(ContextError::TooLong);
    }
    auto clipped = clip_utf8(*text, limit);
    // Clipping sees just the fetched part; the count tells whether more lay beyond it.
    clipped.truncated = clipped.truncated || *count > static_cast<std::int64_t>(limit) + 1;
    return clipped;
  }

  // Visits the window's tree depth first, pre-order. `visit` answers true to
  // stop the walk, or an error.
  template <class Visit>
  std::expected<void, ContextError> walk(const Element& window, Visit&& visit) {
    std::vector<std::pair<Element, int>> stack{{window, 1}};
    std::size_t visited = 0;
    while (!stack.empty()) {
      // Tested before each element, because every visit may make several calls to the port.
      if (out_of_time()) return std::unexpected(ContextError::TimedOut);
      // Bounds the walk even if the tree links back to itself: the window and its descendants may
      // come to 256 visits, and the next one fails.
      if (++visited > kMaxEntries) return std::unexpected(ContextError::Unavailable);
      auto [element, depth] = std::move(stack.back());
      stack.pop_back();
      const std::expected<bool, ContextError> stop = visit(element);
      if (!stop) return std::unexpected(stop.error());
      if (*stop) return {};
      // Elements at depth 8 are visited but their children are not; secure_scan refuses a tree
      // that goes deeper, so checked windows normally lose nothing here.
      if (depth >= kMaxDepth) continue;
      const auto children = entries(port->children(element));
      if (!children) return std::unexpected(children.error());
      // Pushed last to first, so that the first child is popped next and the visit order is that
      // of the tree.
      for (auto child = children->rbegin(); child != children->rend(); ++child) {
        stack.emplace_back(*child, depth + 1);
      }
    }
    return {};
  }

  // Clear, or why the window may not be read.
  std::expected<void, ContextError> secure_scan(const Element& window) {
    std::vector<std::pair<Element, int>> stack{{window, 1}};
    std::size_t seen = 1;
    while (!stack.empty()) {
      if (out_of_time()) return std::unexpected(ContextError::TimedOut);
      auto [element, depth] = std::move(stack.back());
      stack.pop_back();
      const auto role = port->role(element);
      // An element without a role cannot be shown to be harmless and is refused; a subrole may be
      // missing, and there just a failed read stops the scan.
      if (!role) {
        return std::unexpected(role.error() == Fault::Failed ? ContextError::Unavailable
                                                             : ContextError::Refused);
      }
      if (secure_name(*role)) return std::unexpected(ContextError::Refused);
      const auto subrole = port->subrole(element);
      if (!subrole && subrole.error() == Fault::Failed) {
        return std::unexpected(ContextError::Unavailable);
      }
      if (subrole && secure_name(*subrole)) return std::unexpected(ContextError::Refused);
      const auto children = entries(port->children(element));
      if (!children) return std::unexpected(children.error());
      if (children->empty()) continue;
      // Children below depth 8 would go unexamined, so having them is an error and not a place to
      // stop.
      if (depth >= kMaxDepth) return std::unexpected(ContextError::Unavailable);
      seen += children->size();
      // `seen` counts the window and all children found so far, visited or not. A window with 254
      // direct children reaches 255 and passes; with 255 it reaches 256 and fails.
      if (seen >= kMaxEntries) return std::unexpected(ContextError::Unavailable);
      for (auto child = children->rbegin(); child != children->rend(); ++child) {
        stack.emplace_back(*child, depth + 1);
      }
    }
    return {};
  }

  // Takes the first text element in tree order that has any text. Empty ones are passed over,
  // while a read error ends the search, so later text is not returned in place of text that could
  // not be read.
  std::expected<Clipped, ContextError> first_text(const Element& window, std::size_t limit) {
    std::optional<Clipped> found;
    std::optional<ContextError> failed;
    auto walked = walk(window, [&](const Element& element) -> std::expected<bool, ContextError> {
      if (!port->is_text(element)) return false;
      auto text = element_text(element, limit);
      if (!text) return std::unexpected(text.error());
      if (!*text) return false;
      found = std::move(**text);
      return true;
    });
    if (!walked) return std::unexpected(walked.error());
    if (!found) return std::unexpected(failed.value_or(ContextError::Unavailable));
    return std::move(*found);
  }

  // Walks the whole tree even after a selection is found, because a second one makes it unclear
  // which is meant and gives Unavailable. Blank and unreadable selections count as none.
  std::expected<std::optional<Selection>, ContextError> selection(
      const Element& window, std::size_t limit, std::int32_t process_id,
      std::uint64_t window_number) {
    std::optional<Selection> found;
    auto walked = walk(window, [&](const Element& element) -> std::expected<bool, ContextError> {
      if (!port->is_text(element)) return false;
      const auto selected = port->selected_text(element);
      if (!selected || base::unicode::is_blank(*selected)) return false;
      if (found) return std::unexpected(ContextError::Unavailable);
      auto clipped = clip_utf8(*selected, limit);
      // The field id comes from the same table insert_text consults, so a caller can later require
      // that the focused field is still this one.
      found = Selection{std::move(clipped.text), clipped.truncated,
                        field_ids.id(process_id, window_number, element)};
      return false;
    });
    if (!walked) return std::unexpected(walked.error());
    return found;
  }

  // Steps shared by the text and selection reads: the window still the
  // named one, no secure input, and no secure element in it.
  std::expected<Element, ContextError> checked_window(const WindowRef& ref) {
    // The order matters: the listed window is confirmed first, then its id, then secure input, and
    // the tree is scanned last, just before the caller reads it.
    const auto bounds = window_bounds(ref);
    if (!bounds) return std::unexpected(bounds.error());
    const auto info = window_info(ref.process_id, ref.window_number, *bounds);
    if (!info) return std::unexpected(ContextError::Unavailable);
    if (info->id != ref.element_id) return std::unexpected(ContextError::WindowChanged);
    if (port->secure_input()) return std::unexpected(ContextError::Refused);
    // Matched again because the port calls in between take time and the window may have been
    // replaced; the id of this very element is compared before it is scanned and returned.
    const auto window = match_window(ref.process_id, *bounds);
    if (!window) return std::unexpected(window.error());
    if (window_ids.id(ref.process_id, ref.window_number, *window) != ref.element_id) {
      return std::unexpected(ContextError::WindowChanged);
    }
    if (auto clear = secure_scan(*window); !clear) return std::unexpected(clear.error());
    return *window;
  }

  // Run after the content is read. Each failure becomes WindowChanged, since what was read can no
  // longer be tied to the named window.
  std::expected<void, ContextError> still_same(const WindowRef& ref) {
    const auto bounds = window_bounds(ref);
    if (!bounds) return std::unexpected(ContextError::WindowChanged);
    const auto info = window_info(ref.process_id, ref.window_number, *bounds);
    if (!info || info->id != ref.element_id) return std::unexpected(ContextError::WindowChanged);
    return {};
  }
};

namespace {

// The one-slot channel a job answers on.
template <class T>
struct Reply {
  // Held through a shared pointer by both the waiting caller and the job, so a job that finishes
  // after the caller gave up still has somewhere to write.
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;  // guarded by mutex
  bool dropped = false;    // guarded by mutex

  // Both notify under the lock: the waiter may free the channel as soon as
  // it sees the answer.
  void put(T answer) {
    const std::lock_guard lock(mutex);
    value = std::move(answer);
    ready.notify_all();
  }
  void drop() {
    const std::lock_guard lock(mutex);
    dropped = true;
    ready.notify_all();
  }
};

// Allows two requests at a time, counting focus_application. A failed exchange reloads `now`, so
// the limit is tested again on each try and the count cannot go past 2, as it briefly could with a
// plain increment.
bool take_slot(std::atomic<int>& in_flight) {
  int now = in_flight.load();
  do {
    if (now >= 2) return false;
  } while (!in_flight.compare_exchange_weak(now, now + 1));
  return true;
}

}  // namespace

Readers::Readers(std::shared_ptr<AccessibilityPort> port, ReaderLimits limits)
    : port_(std::move(port)),
      limits_(limits),
      in_flight_(std::make_shared<std::atomic<int>>(0)),
      state_(std::make_shared<State>(port_, limits_)),
      worker_(std::make_unique<process::JobSender>(process::JobSender::start(""))) {
  // OpenSSL sets itself up, with state of that thread, on the first digest;
  // taken here, that state is not left behind on the worker, which lives as
  // long as the process.
  (void)base::sha256(std::string_view{});
}

Readers::~Readers() = default;

template <class T>
T Readers::submit(T refused, T busy, T timed_out, std::function<T(State&)> work) {
  // Asked on the caller's thread before a slot is taken, so a refusal queues nothing.
  if (!port_->trusted()) return refused;
  if (!take_slot(*in_flight_)) return busy;
  auto reply = std::make_shared<Reply<T>>();
  const auto submitted = Clock::now();
  worker_->send([reply, submitted, budget = limits_.budget, in_flight = in_flight_,
                 state = state_, work = std::move(work)] {
    // A job that waited in the queue beyond the budget is not started: its caller has already left
    // with timed_out, and text must not be typed or an action run after that.
    if (Clock::now() - submitted > budget) {
      in_flight->fetch_sub(1);
      reply->drop();
      return;
    }
    state->job_started = Clock::now();
    T answer = work(*state);
    // The slot is freed before the answer is put, so a caller that wakes and asks again at once
    // does not find its own finished job still counted. After a timeout the slot stays taken until
    // the job really ends.
    in_flight->fetch_sub(1);
    reply->put(std::move(answer));
  });
  std::unique_lock lock(reply->mutex);
  // The deadline runs from submission, so time in the queue counts. A job that started in time may
  // still be running when this ends, which is why the writing calls answer Unknown on a timeout.
  reply->ready.wait_until(lock, submitted + limits_.budget,
                          [&] { return reply->value.has_value() || reply->dropped; });
  if (!reply->value) return timed_out;
  return std::move(*reply->value);
}

std::optional<std::string> Readers::window_element_id(std::int32_t process_id,
                                                      std::uint64_t window_number) {
  using Answer = std::optional<std::string>;
  // Refused, busy, timed out and not found all give the same empty answer.
  return submit<Answer>(std::nullopt, std::nullopt, std::nullopt, [=](State& state) -> Answer {
    for (const auto& listed : state.port->windows()) {
      if (listed.window_number < 0 ||
          static_cast<std::uint64_t>(listed.window_number) != window_number ||
          listed.process_id != process_id || !listed.bounds) {
        continue;
      }
      const auto info = state.window_info(process_id, window_number, *listed.bounds);
      if (!info) return std::nullopt;
      return info->id;
    }
    return std::nullopt;
  });
}

std::vector<WindowEntry> Readers::list_windows(std::size_t limit) {
  using Answer = std::vector<WindowEntry>;
  // An empty list stands for refused, busy and timed out as well as for no windows.
  return submit<Answer>({}, {}, {}, [=](State& state) {
    Answer found;
    const std::size_t most = std::min(limit, kMaxWindows);
    for (const auto& listed : state.port->windows()) {
      if (found.size() >= most) break;
      // Just layer 0 windows with an owner and bounds are offered; the ranges are tested before
      // the casts below.
      if (listed.process_id < 0 || listed.process_id >= (std::int64_t{1} << 32) ||
          listed.window_number < 0 || listed.layer != 0 || listed.owner_name.empty() ||
          !listed.bounds) {
        continue;
      }
      const auto process_id = static_cast<std::int32_t>(listed.process_id);
      const auto number = static_cast<std::uint64_t>(listed.window_number);
      auto info = state.window_info(process_id, number, *listed.bounds);
      // A window whose element cannot be matched, for instance one of two at the same place, is
      // left out and the rest are still listed.
      if (!info) continue;
      found.push_back({listed.owner_name, std::move(info->id), std::move(info->title), number,
                       process_id});
    }
    return found;
  });
}

std::expected<WindowText, ContextError> Readers::window_text(const WindowRef& window,
                                                             std::size_t limit) {
  using Answer = std::expected<WindowText, ContextError>;
  return submit<Answer>(std::unexpected(ContextError::Refused),
                        std::unexpected(ContextError::Unavailable),
                        std::unexpected(ContextError::TimedOut), [=](State& state) -> Answer {
                          const auto element = state.checked_window(window);
                          if (!element) return std::unexpected(element.error());
                          auto text = state.first_text(*element, limit);
                          if (!text) return std::unexpected(text.error());
                          // Checked after the read and before the answer leaves, so text is not
                          // reported under an id that no longer fits the window.
                          if (auto same = state.still_same(window); !same) {
                            return std::unexpected(same.error());
                          }
                          return WindowText{window.element_id, std::move(text->text),
                                            text->truncated, window.window_number,
                                            window.process_id};
                        });
}

std::expected<Selection, ContextError> Readers::window_selection(const WindowRef& window,
                                                                 std::size_t limit) {
  using Answer = std::expected<Selection, ContextError>;
  return submit<Answer>(std::unexpected(ContextError::Refused),
                        std::unexpected(ContextError::Unavailable),
                        std::unexpected(ContextError::TimedOut), [=](State& state) -> Answer {
                          const auto element = state.checked_window(window);
                          if (!element) return std::unexpected(element.error());
                          auto selection = state.selection(*element, limit, window.process_id,
                                                           window.window_number);
                          if (!selection) return std::unexpected(selection.error());
                          // No selection is not an empty success: the caller gets Unavailable.
                          if (!*selection) return std::unexpected(ContextError::Unavailable);
                          if (auto same = state.still_same(window); !same) {
                            return std::unexpected(same.error());
                          }
                          return std::move(**selection);
                        });
}

Outcome Readers::insert_text(std::string text, const WindowRef& window,
                             std::optional<contracts::machine::SelectionExpectation> expectation) {
  // Until the text is set, each failed check answers NotDone, meaning that nothing was typed.
  // After that the answer is Done with proof or Unknown without it.
  return submit<Outcome>(
      Outcome::NotDone, Outcome::Unknown, Outcome::Unknown,
      [=, text = std::move(text), expectation = std::move(expectation)](State& state) {
        auto& port = *state.port;
        const auto bounds = state.window_bounds(window);
        if (!bounds) return Outcome::NotDone;
        const auto info = state.window_info(window.process_id, window.window_number, *bounds);
        if (!info || info->id != window.element_id || port.secure_input()) return Outcome::NotDone;
        const auto application = port.application(window.process_id);
        if (!application) return Outcome::NotDone;
        const auto field = port.focused_element(*application);
        if (!field || !port.is_text(*field)) return Outcome::NotDone;
        const auto role = port.role(*field);
        // Just the focused field is examined here, not the whole window, and a field whose role
        // cannot be read gets no text.
        if (!role || secure_name(*role)) return Outcome::NotDone;
        const auto subrole = port.subrole(*field);
        if (subrole && secure_name(*subrole)) return Outcome::NotDone;
        if (!subrole && subrole.error() == Fault::Failed) return Outcome::NotDone;

        // The selection and text are taken before typing because the proofs below compare the
        // field with what it held.
        const auto before = port.selected_text(*field);
        std::optional<std::string> text_before;
        bool whole_before = false;
        // element_text gives no text both for an empty field and for one whose count cannot be
        // read, so the count is asked again to tell them apart. Just a count of zero or less is
        // recorded as an empty text; otherwise text_before stays unset and the proofs that need it
        // are skipped.
        if (auto read = state.element_text(*field, kInsertReadLimit); read && *read) {
          whole_before = !(*read)->truncated;
          text_before = std::move((*read)->text);
        } else if (const auto count = port.character_count(*field); read && count && *count <= 0) {
          text_before = std::string();  // an empty field was read
        }
        if (expectation) {
          const auto field_id = state.field_ids.id(window.process_id, window.window_number, *field);
          // An expectation with a digest cannot be checked against a selection that could not be
          // read, and the empty string used below must not stand in for it.
          if (!before && expectation->digest()) return Outcome::NotDone;
          if (!expectation->matches(field_id, before.value_or(""))) return Outcome::NotDone;
        }
        if (!port.set_selected_text(*field, text)) return Outcome::NotDone;

        // From here the text may be in the field, so NotDone is no longer an honest answer.
        const auto until = Clock::now() + state.limits.verify_for;
        for (;;) {
          const auto selected = port.selected_text(*field);
          // Some fields leave the typed text selected. If the same text was selected beforehand,
          // this would be true without any typing, hence the second test.
          if (selected == text && before != text) return Outcome::Done;
          // Typing at a caret: the field must contain the text and have grown by exactly its size.
          // Typing "xyz" into "ab" must give 5 bytes that include "xyz"; finding the text alone
          // could be an earlier occurrence.
          if (before && before->empty() && text_before) {
            const auto now = state.element_text(*field, kInsertReadLimit);
            if (now && *now && (*now)->text.find(text) != std::string::npos &&
                (*now)->text.size() == text_before->size() + text.size()) {
              return Outcome::Done;
            }
          }
          // A field that leaves nothing selected after the typing is judged
          // by its text: the selection replaced by the typed text.
          if (before && !before->empty() && *before != text && text_before && whole_before) {
            const auto now = state.element_text(*field, kInsertReadLimit);
            if (now && *now && !(*now)->truncated &&
                selection_replaced(*text_before, *before, text, (*now)->text)) {
              return Outcome::Done;
            }
          }
          // Tested after the proofs, so the field is looked at least once even when verify_for is
          // zero.
          if (Clock::now() >= until) return Outcome::Unknown;
          std::this_thread::sleep_for(state.limits.verify_every);
        }
      });
}

Outcome Readers::focus_application(std::string_view application) {
  // Runs on the caller's thread without the worker, but takes one of the same two slots, so it
  // also counts against queued requests.
  if (!port_->trusted() || !take_slot(*in_flight_)) return Outcome::NotDone;
  // Gives the slot back on each of the returns below.
  struct Release {
    std::atomic<int>& count;
    ~Release() { count.fetch_sub(1); }
  } release{*in_flight_};

  std::optional<AccessibilityPort::ListedWindow> target;
  for (auto& listed : port_->windows()) {
    if (listed.layer == 0 && ascii_iequal(listed.owner_name, application)) {
      target = std::move(listed);
      break;
    }
  }
  // The range is tested on the window chosen above; a bad one ends the call, and no other window
  // of the same name is tried.
  if (!target || target->process_id < 0 || target->process_id >= (std::int64_t{1} << 32) ||
      target->window_number < 0) {
    return Outcome::NotDone;
  }
  const auto asked = port_->activate(*target);
  // An error leaves it open whether the request took effect, whereas a plain false is a definite
  // no.
  if (!asked) return Outcome::Unknown;
  if (!*asked) return Outcome::NotDone;

  const std::int64_t self = ::getpid();
  const auto until = Clock::now() + limits_.focus_for;
  for (;;) {
    for (const auto& listed : port_->windows()) {
      // This process's own windows are passed over, so a window of its own listed ahead of the
      // target does not hide the change of focus.
      if (listed.layer != 0 || listed.process_id == self || listed.window_number < 0 ||
          listed.owner_name.empty()) {
        continue;
      }
      if (ascii_iequal(listed.owner_name, application)) return Outcome::Done;
      // Just the first window that qualifies is compared; the application merely being further
      // down the list is not focus.
      break;
    }
    if (Clock::now() >= until) return Outcome::Unknown;
    std::this_thread::sleep_for(limits_.focus_every);
  }
}

namespace {

// The action names each act takes, in the order tried (lower case); an
// element with one action takes it for Invoke.
std::vector<std::string_view> action_names(contracts::machine::ElementAction act) {
  using contracts::machine::ElementAction;
  switch (act) {
    case ElementAction::Invoke:
      return {"click", "press", "activate", "jump"};
    case ElementAction::Toggle:
      return {"toggle", "click", "press"};
    case ElementAction::Select:
      return {"select", "click", "press"};
    case ElementAction::Expand:
      return {"expand", "expand or contract", "open"};
    case ElementAction::Collapse:
      return {"collapse", "expand or contract", "close"};
  }
  // Reached just for a value outside the enumeration; an empty list then matches no action.
  return {};
}

std::optional<int> chosen_action(const std::vector<std::string>& names,
                                 contracts::machine::ElementAction act) {
  // The wanted names form the outer loop, so their order wins over the element's own: with actions
  // "press", "click", Invoke gives index 1, because "click" is tried first.
  for (const std::string_view wanted : action_names(act)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (ascii_iequal(names[i], wanted)) return static_cast<int>(i);
    }
  }
  if (act == contracts::machine::ElementAction::Invoke && names.size() == 1) return 0;
  return std::nullopt;
}

}  // namespace

// Uses the same choice as act, so an act is listed exactly when act could find an action for it.
// An element whose one action is "click" gets Invoke, Toggle and Select.
std::vector<contracts::machine::ElementAction> element_acts(const ElementEntry& element) {
  using contracts::machine::ElementAction;
  std::vector<ElementAction> acts;
  for (const ElementAction act :
       {ElementAction::Invoke, ElementAction::Toggle, ElementAction::Select, ElementAction::Expand,
        ElementAction::Collapse}) {
    if (chosen_action(element.actions, act)) acts.push_back(act);
  }
  return acts;
}

namespace {

void add_fingerprint_field(base::Sha256& hash, std::string_view field) {
  const std::uint64_t size = field.size();
  std::array<std::uint8_t, 8> length{};
  // The length is written low byte first whatever the machine's byte order: a size of 258 becomes
  // 2, 1 and six zeros.
  for (std::size_t i = 0; i < length.size(); ++i) {
    length[i] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  hash.update(std::span<const std::uint8_t>(length));
  hash.update(field);
}

// Each field length-prefixed, so no two different elements run together
// into the same bytes.
ElementFingerprint element_fingerprint(std::string_view role, std::string_view label,
                                       const std::vector<std::string>& actions, bool editable) {
  // The fields and their order define the fingerprint; a change here makes fingerprints that
  // callers already hold stop matching, and act then answers NotDone. The order of the actions
  // counts too.
  base::Sha256 hash;
  add_fingerprint_field(hash, "kova element 1");
  add_fingerprint_field(hash, role);
  add_fingerprint_field(hash, label);
  add_fingerprint_field(hash, editable ? "editable" : "fixed");
  for (const auto& action : actions) add_fingerprint_field(hash, action);
  return std::move(hash).finish();
}

// What an element of a listed window shows now.
struct ElementLook {
  std::string role;
  std::string label;
  std::vector<std::string> actions;
  bool editable = false;
  ElementFingerprint fingerprint{};
};

std::expected<std::optional<ElementLook>, ContextError> element_look_now(AccessibilityPort& port,
                                                                const Element& element) {
  const auto names = port.actions(element);
  // A failed read is an error, but an element that merely has no actions may still be an editable
  // field.
  if (!names && names.error() == Fault::Failed) return std::unexpected(ContextError::Unavailable);
  const bool editable = port.is_editable(element);
  // Nothing can be done with such an element, so it is no entry and does not count against the
  // caller's limit.
  if ((!names || names->empty()) && !editable) return std::nullopt;
  // The label is clipped before it is hashed, so a change beyond its first 256 bytes does not
  // alter the fingerprint.
  ElementLook look{.role = port.role(element).value_or(""),
                   .label = clip_utf8(port.label(element).value_or(""), kTitleBytes).text,
                   .actions = names.value_or(std::vector<std::string>{}),
                   .editable = editable,
                   .fingerprint = {}};
  look.fingerprint = element_fingerprint(look.role, look.label, look.actions, look.editable);
  return look;
}

// The element `id` names in the checked window `top`, still in its tree and,
// when a fingerprint is expected, still looking as it did.
std::optional<std::pair<Element, ElementLook>> element_to_act_on(
    Readers::State& state, const WindowRef& window, const Element& top, std::string_view id,
    const std::optional<ElementFingerprint>& expected);

}  // namespace

std::expected<std::vector<ElementEntry>, ContextError> Readers::window_elements(
    const WindowRef& window, std::size_t limit) {
  using Answer = std::expected<std::vector<ElementEntry>, ContextError>;
  return submit<Answer>(
      std::unexpected(ContextError::Refused), std::unexpected(ContextError::Unavailable),
      std::unexpected(ContextError::TimedOut), [=](State& state) -> Answer {
        const auto top = state.checked_window(window);
        if (!top) return std::unexpected(top.error());
        std::vector<ElementEntry> found;
        auto walked = state.walk(*top, [&](const Element& element) -> std::expected<bool, ContextError> {
          auto look = element_look_now(*state.port, element);
          if (!look) return std::unexpected(look.error());
          if (!*look) return false;
          // Exactly `limit` elements are fine; one more usable element fails the call, so a caller
          // never takes a shortened list for the whole window.
          if (found.size() >= limit) return std::unexpected(ContextError::TooLong);
          found.push_back(ElementEntry{
              .element_id = state.element_ids.id(window.process_id, window.window_number, element),
              .role = std::move((*look)->role),
              .label = std::move((*look)->label),
              .actions = std::move((*look)->actions),
              .editable = (*look)->editable,
              .fingerprint = (*look)->fingerprint});
          return false;
        });
        if (!walked) return std::unexpected(walked.error());
        // The ids and labels were collected over many port calls, so the window is confirmed once
        // more before they are given out.
        if (auto same = state.still_same(window); !same) return std::unexpected(same.error());
        return found;
      });
}

namespace {

std::optional<std::pair<Element, ElementLook>> element_to_act_on(
    Readers::State& state, const WindowRef& window, const Element& top, std::string_view id,
    const std::optional<ElementFingerprint>& expected) {
  // The table remembers elements after they have gone from the screen, so a known id alone does
  // not show that the element still exists.
  const auto element = state.element_ids.find(window.process_id, window.window_number, id);
  if (!element) return std::nullopt;
  bool present = false;
  auto walked = state.walk(top, [&](const Element& seen) -> std::expected<bool, ContextError> {
    // Returning `present` ends the walk at the first element with the same key.
    present = seen.key == element->key;
    return present;
  });
  if (!walked || !present) return std::nullopt;
  // Read again instead of kept from the listing, so that both the fingerprint and the action index
  // chosen from this look describe the element as it is now.
  auto look = element_look_now(*state.port, *element);
  if (!look || !*look) return std::nullopt;
  // Without an expected fingerprint, an element with the same key is accepted even if its label or
  // actions have changed.
  if (expected && (*look)->fingerprint != *expected) return std::nullopt;
  return std::pair{*element, std::move(**look)};
}

}  // namespace

Outcome Readers::act(const WindowRef& window, std::string_view element_id,
                     contracts::machine::ElementAction act,
                     std::optional<ElementFingerprint> expected) {
  return submit<Outcome>(
      Outcome::NotDone, Outcome::Unknown, Outcome::Unknown,
      [=, id = std::string(element_id)](State& state) {
        // The window the id was given in, read as for its text: never one
        // with a password field.
        const auto top = state.checked_window(window);
        if (!top) return Outcome::NotDone;
        const auto target = element_to_act_on(state, window, *top, id, expected);
        if (!target) return Outcome::NotDone;
        // The position is looked up in the fresh action list, because do_action takes an index and
        // the order may differ from when the element was listed.
        const auto index = chosen_action(target->second.actions, act);
        if (!index) return Outcome::NotDone;
        const auto done = state.port->do_action(target->first, *index);
        // The action may have run before the error, so this is not reported as NotDone.
        if (!done) return Outcome::Unknown;
        return *done ? Outcome::Done : Outcome::NotDone;
      });
}

}  // namespace kova::os::desktop
