// The meeting screens: pure builders of one screen view each, with their
// Russian copy. A builder names no action id itself: it asks the screen's
// offers for the id of each action it shows, in the order of its rows and
// then its actions.
//
//   class NodeMeetingOffers : public meetings::MeetingOffers { ... };  // the node's table
//   wire::NodeView view = meetings::presentation::sessions(offers, recent);
//   wire::NodeView check = meetings::record::consents(offers, participants, consents);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/communications_meetings.h"
#include "kova/meetings/meeting_action.h"
#include "kova/types/action.h"
#include "kova/types/body.h"
#include "kova/wire/view.h"

namespace kova::meetings {

namespace cm = contracts::communications_meetings;

// The screen's table of offered actions.
class MeetingOffers {
 public:
  virtual ~MeetingOffers() = default;
  // The id under which the current screen offers `action`.
  virtual types::ActionId id(const MeetingAction& action) = 0;
};

// A recording journal as the screens show it.
struct Journal {
  std::string name;
  std::string state;  // "interrupted", "sealed", ...
  bool interrupted = false;
};

// A task a saved protocol proposes, and whether the user chose it.
struct ProposedTask {
  std::string title;
  bool selected = false;
};

namespace presentation {

// The field {id, label, value, placeholder "", not secret, multiline}; `id`
// is one of the screens' fixed field ids.
[[nodiscard]] types::Field field(std::string_view id, std::string label, std::string value,
                                 bool multiline);

// The recent sessions, each with its start as "+00:00" text.
[[nodiscard]] wire::NodeView sessions(MeetingOffers& offers,
                                      std::span<const cm::MeetingSessionProjection> sessions);

// A new meeting being written: its title and participant fields and the
// participants chosen so far.
[[nodiscard]] wire::NodeView editor(MeetingOffers& offers, std::string title_value,
                                    std::string participant_value,
                                    std::span<const cm::PersonRecordProjection> participants,
                                    std::string line);

// The running meeting at `stage` (0 created, 1 consents, 2 recording, 3
// protocol): its steps, or the note field while recording.
[[nodiscard]] wire::NodeView process(MeetingOffers& offers, std::string title,
                                     std::span<const cm::PersonRecordProjection> participants,
                                     std::size_t stage, std::string line, bool recording_supported,
                                     bool recording_allowed, std::string note);

// A before-and-after decision with its confirming and keeping actions.
[[nodiscard]] wire::NodeView decision(MeetingOffers& offers, std::string title,
                                      types::Change change, std::string line,
                                      const MeetingAction& confirming, std::string verb,
                                      const MeetingAction& keeping);

// The decision on a pending item: "Подтвердить" or "Оставить".
[[nodiscard]] wire::NodeView confirmation(MeetingOffers& offers, std::string title,
                                          std::string before, std::string after,
                                          const std::array<std::uint8_t, 32>& reference);

}  // namespace presentation

namespace record {

// Three rows per participant, one per scope, granted or not by the first
// consent of that participant and scope in `consents`.
[[nodiscard]] wire::NodeView consents(MeetingOffers& offers,
                                      std::span<const cm::PersonRecordProjection> participants,
                                      std::span<const cm::MeetingConsentProjection> consents);

// The saved protocol.
[[nodiscard]] wire::NodeView note(MeetingOffers& offers, std::string title, std::string protocol);

// The proposed tasks to choose from.
[[nodiscard]] wire::NodeView tasks(MeetingOffers& offers, std::span<const ProposedTask> tasks);

// One recording journal.
[[nodiscard]] wire::NodeView journal(MeetingOffers& offers, std::string name,
                                     std::string_view state, bool interrupted);

// The recording journals.
[[nodiscard]] wire::NodeView journals(MeetingOffers& offers, std::span<const Journal> journals);

}  // namespace record

}  // namespace kova::meetings
