// The places' registry and the hooks a place leaves to their defaults.
#include "kova/node_host/place.h"

#include <algorithm>
#include <mutex>

namespace kova::node_host {
namespace {

struct PlaceRegistry {
  std::mutex mutex;
  std::vector<const PlaceModule*> modules;  // REQUIRES: mutex is held.
};

PlaceRegistry& place_registry() {
  static PlaceRegistry registry;
  return registry;
}

}  // namespace

PlaceJob::~PlaceJob() = default;
std::optional<contracts::Uuid> PlaceJob::carried_grant() const {
  return std::nullopt;
}
ReaderJob::~ReaderJob() = default;
CodeJob::~CodeJob() = default;
Place::~Place() = default;

Answer Place::act(const session::SessionAction&) {
  return std::unexpected(wire::Refusal::Stale);
}

Answer Place::home(wire::Place) {
  return std::unexpected(wire::Refusal::Stale);
}

Answer Place::open(const session::PaletteEntry&) {
  return std::unexpected(wire::Refusal::Stale);
}

Answer Place::request(const wire::Request&) {
  return std::unexpected(wire::Refusal::Stale);
}

std::optional<Answer> Place::understood_first(std::string_view) {
  return std::nullopt;
}

std::optional<Answer> Place::understood_own(std::string_view) {
  return std::nullopt;
}

Answer Place::understood(std::string_view, const intake::Understood&) {
  return std::unexpected(wire::Refusal::Stale);
}

bool Place::fill(std::string_view, const std::string&) {
  return false;
}

std::optional<Answer> Place::fill_first(std::string_view, const std::string&) {
  return std::nullopt;
}

std::optional<FillRank> Place::open_form() const noexcept {
  return std::nullopt;
}

bool Place::fill_draft(std::string_view, const std::string&) {
  return false;
}

bool Place::stop() {
  return false;
}

void Place::close_editors() {}

void Place::begin_first_run() {}

void Place::opened() {}

void Place::poll_replies() {}

void Place::poll() {
  keeps_empty_poll_ = true;
}

void Place::set_waker(const std::function<void()>& wake) {
  (void)wake;
}

std::optional<std::chrono::steady_clock::time_point> Place::next_poll_due() const {
  if (keeps_empty_poll_) return std::nullopt;
  return std::chrono::steady_clock::time_point::min();
}


bool Place::working() const noexcept {
  return false;
}

void Place::leave() {}

bool Place::holds(PlaceFact fact) const noexcept {
  (void)fact;
  return false;
}

bool register_place(const PlaceModule& module) {
  if (module.make == nullptr || module.name.empty()) return false;
  PlaceRegistry& registry = place_registry();
  const std::scoped_lock lock(registry.mutex);
  const auto same_name = std::ranges::find_if(
      registry.modules, [&module](const PlaceModule* known) { return known->name == module.name; });
  if (same_name != registry.modules.end()) return *same_name == &module;
  registry.modules.push_back(&module);
  return true;
}

std::vector<const PlaceModule*> registered_places() {
  PlaceRegistry& registry = place_registry();
  const std::scoped_lock lock(registry.mutex);
  return registry.modules;
}

}  // namespace kova::node_host
