// The meeting screens' outcomes on the node: the meeting state's offers are
// the node's own, each a session action.
#include <utility>
#include <variant>
#include <vector>

#include "kova/meetings/task_titles.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/scene_jobs.h"

namespace kova::node_host {
namespace {

// The meeting screens' offers in the node's table; the way back leads to
// the current place.
class NodeMeetingOffers final : public MeetingScreenOffers {
 public:
  // The table is held by reference, so each id made here lands in the node's own offers. The place
  // is copied, so back() leads to the place that was current when this adapter was built.
  NodeMeetingOffers(session::Offers& offers, wire::Place place) : offers_(offers), place_(place) {}

  types::ActionId id(const meetings::MeetingAction& action) override {
    return offers_.offer(session::action::Meeting{action});
  }
  types::ActionId edit_record(const MeetingRecord& record, const contracts::Uuid& edit) override {
    return offers_.offer(session::action::EditMeetingRecord{
        .title = record.title, .text = record.text, .edit = edit});
  }
  types::ActionId back() override { return offers_.offer(session::action::Home{place_}); }
  void clear() override { offers_.clear(); }

 private:
  session::Offers& offers_;
  wire::Place place_;
};

}  // namespace

Answer LegacyNode::list_meetings() {
  return start_job(JobKind::Meeting, [](const JobKey& key) {
    return SceneJob{.key = key,
                    .v = scene_jobs::Meeting{MeetingRequest{meeting_request::ListSessions{}}}};
  });
}

// Only OpenJournals starts a job. Any other alternative ends in not_here(), which presents a line
// and returns success, so the caller sees an accepted action and not a refusal.
Answer LegacyNode::handle_meeting_action(const meetings::MeetingAction& action) {
  if (std::holds_alternative<meetings::MeetingAction::OpenJournals>(action.v)) {
    return start_job(JobKind::Meeting, [](const JobKey& key) {
      return SceneJob{.key = key,
                      .v = scene_jobs::Meeting{MeetingRequest{meeting_request::ListJournals{}}}};
    });
  }
  // The meeting's editor, consents, recording and journals' management
  // come with the meeting screens.
  return not_here();
}

void LegacyNode::show_meeting_outcome(MeetingJobResult result) {
  NodeMeetingOffers offers(offers_, place_);
  present(meeting_outcome(meeting_, offers, std::move(result)));
}

Answer LegacyNode::check_note_tasks(const contracts::knowledge_memory::NoteProjection& note) {
  std::vector<std::string> titles = meetings::task_titles(note.body.str());
  // Refuses before anything is changed: a note without task titles leaves the open editors,
  // meeting_ and the back target as they were.
  if (titles.empty()) return std::unexpected(wire::Refusal::Stale);
  close_editors();
  meeting_.record = MeetingRecord{.title = note.title.str(), .text = note.body.str()};
  // Copied here and moved on the next line, in that order, because titles is empty of meaning
  // after the move. Both lists start equal, which matches the selected = true given to each
  // proposed task below.
  meeting_.task_titles = titles;
  meeting_.selected_tasks = std::move(titles);
  std::vector<meetings::ProposedTask> proposed;
  proposed.reserve(meeting_.task_titles.size());
  for (const std::string& title : meeting_.task_titles) {
    proposed.push_back({.title = title, .selected = true});
  }
  back_target_ = session::action::Desk{session::desk_action::ShowNote{note}};
  NodeMeetingOffers offers(offers_, place_);
  // The clear comes before the screen is built, since tasks() is handed the same table for its own
  // ids; clearing afterwards would take those away too.
  offers.clear();
  present(meetings::record::tasks(offers, proposed));
  return {};
}

}  // namespace kova::node_host
