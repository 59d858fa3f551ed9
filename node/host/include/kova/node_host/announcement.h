// What travels on the scene host's announcements channel: a line for the
// node, with what the node does with it.
#pragma once

#include <cstdint>
#include <string>

namespace kova::node_host {

// A line told to the node on the announcements channel, with what the node
// does with it.
struct Announcement {
  enum class Kind : std::uint8_t {
    // A notice of a service thread (a due task, a workflow waking up, a
    // phone's ping, a game cue): shown as the current line at rest, said
    // over any other screen, and the day is read again.
    Notice,
    // A line said over the screen that stands (a closed social job's,
    // sent before the job's result): spoken, nothing is shown and the day
    // is not read again.
    Spoken,
    // The end of an errand the user asked for (a call's report): it is the
    // reply to that request, shown in place of the screen unless the
    // screen holds a decision or a form, which it is said over.
    Report,
  };
  Kind kind = Kind::Notice;
  std::string text;
  friend bool operator==(const Announcement&, const Announcement&) = default;
};

}  // namespace kova::node_host
