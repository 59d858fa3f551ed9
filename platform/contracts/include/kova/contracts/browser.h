// The browser action vocabulary: one action addressed to a page of the
// browser session the assistant drives.
//
// A request is read as it stands; whether it can be carried out is decided
// when it is planned and executed, by Request::valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/web_context.h"

namespace kova::contracts::browser {

// Internally tagged by "kind"; alternatives in this order.
struct Action {
  struct Navigate {
    web_context::WebLink url;
    friend bool operator==(const Navigate&, const Navigate&) = default;
  };
  struct Click {
    std::uint32_t node;  // an element of the page snapshot the request's document names
    friend bool operator==(const Click&, const Click&) = default;
  };
  struct Fill {
    std::uint32_t node;
    machine::InsertTextValue text;
    friend bool operator==(const Fill&, const Fill&) = default;
  };
  struct Select {
    std::uint32_t node;
    machine::InsertTextValue value;
    friend bool operator==(const Select&, const Select&) = default;
  };
  struct Scroll {
    bool down;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  // The actions without members: back, forward, reload, newTab, closeTab, stop.
  struct Bare {
    friend bool operator==(const Bare&, const Bare&) = default;
  };

  std::variant<Navigate, Click, Fill, Select, Scroll, Bare, Bare, Bare, Bare, Bare, Bare> v;

  static constexpr std::size_t kNavigate = 0;
  static constexpr std::size_t kStop = 10;
  friend bool operator==(const Action&, const Action&) = default;
};

struct Request {
  Uuid session;
  std::optional<std::string> tab;
  std::optional<std::string> document;
  Action action;

  // Whether the request can be carried out: a session that is not nil; a tab
  // of 1 to 128 ASCII letters, digits and "-"; a document of exactly 64
  // hexadecimal digits; "navigate" needs a tab, "stop" nothing, every other
  // action a tab and a document.
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const Request&, const Request&) = default;
};

}  // namespace kova::contracts::browser
