// The real kovad driven as the app drives it, one screen after another: the
// next screen shown, an action pressed by its verb or its row's title, and a
// form field filled by the start of its id.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/wire/message.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {

class KovadScreens : public DaemonTest {
 protected:
  using Show = wire::Event::Show;

  void send(wire::Request request) { client_->send(++request_, std::move(request)); }

  // The next screen shown, skipping every other frame; none when kovad says
  // nothing for 10 s or closes, or, with `refusal`, when a request is
  // refused, its frame kept there.
  std::optional<Show> next_show(std::string* refusal = nullptr) {
    for (int i = 0; i < 50; ++i) {
      const std::string frame = client_->next(std::chrono::seconds(10));
      if (frame.empty() || frame.starts_with("<")) return std::nullopt;
      if (refusal != nullptr && frame.starts_with(R"({"kind":"refused")")) {
        *refusal = frame;
        return std::nullopt;
      }
      auto message = wire::parse_node_message(frame);
      if (!message) continue;
      auto* event = std::get_if<wire::NodeMessage::Event>(&message->v);
      if (event == nullptr) continue;
      if (auto* show = std::get_if<Show>(&event->event.v)) return *show;
    }
    return std::nullopt;
  }
  // As next_show, but throws when nothing is shown, which ends the test.
  Show shown() {
    auto show = next_show();
    if (!show) throw std::runtime_error("nothing shown");
    return *std::move(show);
  }

  // The request that acts on `id` of the screen `on`.
  static wire::Request act_request(const Show& on, const types::ActionText& id) {
    return wire::Request{wire::Request::Act{.action = id.checked().value(), .version = on.version}};
  }
  // Acts on the action `verb` of `on`, or else on its row titled `verb`.
  Show act(const Show& on, std::string_view verb) {
    for (const wire::Action& action : on.view.actions) {
      if (action.verb == verb) {
        send(act_request(on, action.id));
        return shown();
      }
    }
    for (const types::Row& row : on.view.rows) {
      if (row.title == verb && row.open) {
        send(act_request(on, row.open->checked().value()));
        return shown();
      }
    }
    throw std::runtime_error("no action " + std::string(verb));
  }

  // Types `value` into the form field of `on` whose id begins with `prefix`.
  void fill(const Show& on, std::string_view prefix, std::string value) {
    ASSERT_TRUE(on.view.body);
    for (const types::Field& field : std::get<std::vector<types::Field>>(on.view.body->v)) {
      if (!field.id.value().starts_with(prefix)) continue;
      send(wire::Request{
          wire::Request::Fill{.field = field.id.checked().value(), .value = std::move(value)}});
      return;
    }
    FAIL() << "no field " << prefix;
  }

  std::optional<wire::testing::Client> client_;
  std::uint64_t request_ = 10;
};

}  // namespace kova::daemon::testing
