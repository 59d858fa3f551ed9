// The phone as a place of the node: the small commissions the user hands to
// the linked phone (a day task or a reminder put into the phone's list, a
// ring of the phone itself, a call the phone places to a number), their
// forms and decisions, and where each stands. Every commission is an
// operation of the engine through the phone lanes, run on "kova-scene-host";
// the place keeps the drafts and the list of commissions, most recent first.
// Asking the paired phone to make itself found, or to dial a number itself,
// is no operation: one notice to the scene host's phone notifier.
//
//   register_place(place_phone::module());   // once, by the composition root
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/operation.h"
#include "kova/node_host/place.h"
#include "kova/phone/presentation.h"
#include "kova/place_phone/phone_action.h"
#include "kova/place_phone/phone_jobs.h"
#include "kova/session/left_editor.h"

namespace kova::place_phone {

class PhonePlace final : public node_host::Place {
 public:
  explicit PhonePlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer open(const session::PaletteEntry& entry) override;
  node_host::Answer act(const session::SessionAction& action) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  void close_editors() override;
  void leave() override;

  // "accepted", "stale" for a check without its draft, "busy" for a job the
  // node cannot take now.
  node_host::Answer handle_phone_action(const PhoneAction& action);
  // The phone screen from the commissions and the link, with `line` in
  // place of its own.
  void show_phone(std::optional<wire::Line> line);
  // Whether the own SIP account's provider refused its name or password.
  [[nodiscard]] bool account_refused() const;
  // Where `status` leaves the commission: its entry first in the list, and
  // the consent or the entry's state on screen.
  void record_commission_outcome(CommissionEntry entry,
                                 const std::optional<contracts::OperationStatusProjection>& status);

 private:
  node_host::Answer commit(const PhoneCommission& commission);
  // Hands `notice` to the scene host's phone notifier on "kova-scene-host"
  // and shows the phone's screen with what became of it.
  node_host::Answer ask_phone_for(phone_host::PhoneNotice notice, std::string asked_line);
  CommissionEntry* entry_of(const contracts::Uuid& id);

  node_host::PlaceContext& node_;
  std::vector<CommissionEntry> entries_;
  std::optional<phone::ReminderDraft> reminder_;
  std::optional<phone::CallDraft> call_;
  // The revision the next fresh reminder or call form gets: a form left and
  // taken up again keeps its own, which no fresh one is given.
  std::uint32_t next_form_ = 0;
  // The reminder and call forms another screen took the place of: the next
  // one opened goes on with it.
  session::LeftEditor<std::monostate, phone::ReminderDraft> left_reminder_;
  session::LeftEditor<std::monostate, phone::CallDraft> left_call_;
};

[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_phone
