// The node's places: made from the registry, the requests each declared,
// and what the node lends them.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kova/node_host/legacy_node.h"
#include "day_read.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"

namespace kova::node_host {
namespace {

// Enters `place` at `index` of `table`, which holds an entry for every
// alternative; an entry taken by an earlier place stays its.
void route_to(std::vector<Place*>& table, std::size_t index, Place* place) {
  // The first place to claim an index keeps it, so the order of registered_places() decides
  // between two claims. An index beyond the table is ignored without a report.
  if (index < table.size() && table[index] == nullptr) table[index] = place;
}

}  // namespace

Place* routed_place(const std::vector<Place*>& table, std::size_t index) noexcept {
  // Null means either an index outside the table or one that no place claimed; callers cannot tell
  // the two apart and must check before use.
  return index < table.size() ? table[index] : nullptr;
}

void LegacyNode::make_places() {
  action_places_.assign(std::variant_size_v<session::SessionAction>, nullptr);
  // The size comes from the last enumerator expected: with DueTask at value n the table has n + 1
  // entries, 0 to n. A kind numbered above DueTask would fall outside it and route_to would drop
  // its route. The same holds for Mail in home_places_.
  palette_places_.assign(static_cast<std::size_t>(session::PaletteKind::DueTask) + 1, nullptr);
  request_places_.assign(std::variant_size_v<decltype(wire::Request::v)>, nullptr);
  understood_places_.assign(std::variant_size_v<decltype(intake::Understood::v)>, nullptr);
  home_places_.assign(static_cast<std::size_t>(wire::Place::Mail) + 1, nullptr);
  std::vector<std::pair<std::int8_t, Place*>> poll_turns;
  for (const PlaceModule* module : registered_places()) {
    std::unique_ptr<Place> made = module->make(*this);
    if (!made) continue;
    // The raw pointer is taken before the owner moves into places_. Moving a unique_ptr does not
    // move the place itself, so the pointers in the route tables and polled_places_ hold for as
    // long as places_ keeps the place.
    Place* place = made.get();
    const PlaceRoutes routes = place->routes();
    for (std::size_t action : routes.actions) route_to(action_places_, action, place);
    for (session::PaletteKind kind : routes.palette) {
      route_to(palette_places_, static_cast<std::size_t>(kind), place);
    }
    for (std::size_t request : routes.requests) route_to(request_places_, request, place);
    for (std::size_t phrase : routes.understood) route_to(understood_places_, phrase, place);
    for (wire::Place home : routes.homes) {
      route_to(home_places_, static_cast<std::size_t>(home), place);
    }
    poll_turns.emplace_back(module->poll_turn, place);
    places_.push_back(std::move(made));
  }
  // Sorted by turn alone, and stably, so equal turns keep their registration order: places A, B, C
  // with turns 2, 0, 2 are polled as B, A, C.
  std::ranges::stable_sort(poll_turns, {}, &std::pair<std::int8_t, Place*>::first);
  polled_places_.clear();
  for (const auto& [turn, place] : poll_turns) polled_places_.push_back(place);
}

Place* LegacyNode::find_place(std::string_view name) const noexcept {
  const auto found = std::ranges::find_if(
      places_, [name](const std::unique_ptr<Place>& place) { return place->name() == name; });
  return found == places_.end() ? nullptr : found->get();
}

// The clock is read here, at submission, and not when the reader gets to the job, so waiting in
// the queue does not shift the day being read.
Answer LegacyNode::refresh_day(wire::Line line, std::optional<wire::Receipt> receipt,
                               std::optional<session::SessionAction> undo) {
  // Each read carries its own line and receipt, so two operations ending
  // before either read each keep theirs.
  return submit_domain_job(
      JobKind::ReadDay,
      reader_job([now = options_.clock().utc](
                     ReaderWork& work) { return read_day_on(work.store, work.calendar, now); },
                 [this, line = std::move(line), receipt = std::move(receipt),
                  undo = std::move(undo)](DayRead day) mutable {
                   take_due_tasks(day);
                   present_day(day, std::move(line), std::move(receipt), std::move(undo));
                 }));
}

// Nothing is sent at once: the event waits in outbox_, behind those already there, until poll()
// moves the whole queue to its caller.
void LegacyNode::emit(wire::Event event) {
  outbox_.push_back(std::move(event));
}

Answer LegacyNode::dispatch(session::SessionAction action) {
  return dispatch_session_action(std::move(action));
}

core::LocalNow LegacyNode::now() const {
  return options_.clock();
}

const std::filesystem::path& LegacyNode::data_dir() const noexcept {
  return host_.data_dir();
}

// A null job is answered with Busy and nothing is started. The builder captures by reference and
// moves the job out, so it has to run before this call returns and at most once.
Answer LegacyNode::start_job(JobKind kind, Worker worker, std::shared_ptr<PlaceJob> job) {
  if (!job) return std::unexpected(wire::Refusal::Busy);
  return start_job(kind, [&](const JobKey& key) {
    return SceneJob{.key = key, .v = scene_jobs::Place{.worker = worker, .job = std::move(job)}};
  });
}

Answer LegacyNode::start_code_job(JobKind kind, std::optional<contracts::WorkId> work_id,
                                  std::shared_ptr<CodeJob> job) {
  if (!job) return std::unexpected(wire::Refusal::Busy);
  return start_job(kind, [&](const JobKey& key) {
    return SceneJob{.key = key,
                    .v = scene_jobs::Code{.job = std::move(job), .work_id = std::move(work_id)}};
  });
}

}  // namespace kova::node_host
