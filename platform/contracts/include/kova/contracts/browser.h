// The browser action vocabulary: one action addressed to a page of the
// browser session the assistant drives, and the page snapshot the actions
// address.
//
// A request is read as it stands; whether it can be carried out is decided
// when it is planned and executed, by Request::valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// One accessible element of a captured page.
struct PageNode {
  std::uint32_t id = 0;  // the element's node number; actions address it by this
  std::string role;      // "button", "link", "textbox", ...
  std::string name;      // the accessible name, possibly empty
  std::string value;     // the current value, possibly empty
  friend bool operator==(const PageNode&, const PageNode&) = default;
};
using SnapshotNode = PageNode;

// One capture of the accessible elements of a page of the browser session,
// as the native browser service produces it.
struct PageSnapshot {
  Uuid session;
  std::string tab;
  std::string document;
  std::string url;              // the page address at capture time
  std::vector<PageNode> nodes;  // in page order
  bool truncated = false;       // the producer stopped before the end of the page
  std::int64_t captured_at_ms = 0;
  friend bool operator==(const PageSnapshot&, const PageSnapshot&) = default;
};

}  // namespace kova::contracts::browser
