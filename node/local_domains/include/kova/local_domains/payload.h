// What one paired device seals for another: a change of its own to apply, or
// the word that it applied one of the other device's changes.
//
//   {"kind":"data","change":{...the sync change record...}}
//   {"kind":"applied","change_id":"7d3c...-..."}
//
//   std::string text = write_payload(Payload{Payload::Applied{change_id}}).value();
//   auto back = read_payload(text);   // or the reader's error text
//
// Read strictly: "kind" anywhere in the object, once; no key but the
// variant's; the identifiers in any UUID text form. Written compactly with
// "kind" first and the identifiers in canonical form.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/sql/error.h"
#include "kova/store/sync.h"

namespace kova::local_domains {

struct Payload {
  struct Data {
    store::sync::Change change;
    friend bool operator==(const Data&, const Data&) = default;
  };
  struct Applied {
    contracts::Uuid change_id;
    friend bool operator==(const Applied&, const Applied&) = default;
  };
  std::variant<Data, Applied> v;
  friend bool operator==(const Payload&, const Payload&) = default;
};

// The reader's error text on refusal; nobody shows it.
[[nodiscard]] std::expected<Payload, std::string> read_payload(std::string_view text);
// `InvalidInput` when the change's value text is not UTF-8.
[[nodiscard]] std::expected<std::string, sql::StoreFailure> write_payload(const Payload& payload);

}  // namespace kova::local_domains
