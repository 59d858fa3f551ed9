// The meeting screens' outcomes on the node: the meeting state's offers are
// the node's own, each a session action.
#include <utility>

#include "kova/node_host/legacy_node.h"

namespace kova::node_host {
namespace {

// The meeting screens' offers in the node's table; the way back leads to
// the current place.
class NodeMeetingOffers final : public MeetingScreenOffers {
 public:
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

void LegacyNode::show_meeting_outcome(MeetingJobResult result) {
  NodeMeetingOffers offers(offers_, place_);
  present(meeting_outcome(meeting_, offers, std::move(result)));
}

}  // namespace kova::node_host
