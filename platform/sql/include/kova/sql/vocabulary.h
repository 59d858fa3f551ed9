// The store's failure kinds in both vocabularies the store speaks.
//
// The store's internal routines fail with `StoreFailure` and their journal
// operations with the five-value `JournalError` (error.h). The store's public
// methods speak another vocabulary: `StoreError`, and for the operation
// engine's journal port `port::JournalError`. The same word means different
// things in the two: an internal `Invalid` (corrupt data, a constraint
// violation) is a public `Corrupt`, while the public `Invalid` (a value that
// cannot be written) is the internal `InvalidInput`.
//
// `kFailureVocabulary` is the one table between them; every conversion below
// reads it, so the vocabularies cannot drift apart. Each row names one
// internal kind and what it is called elsewhere.
//
//   return std::unexpected(to_store_error(failure));
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kova/sql/error.h"

namespace kova::sql {

// The failure of every public store method outside the journal and coding ports.
enum class StoreError : std::uint8_t {
  Unavailable,  // SQLite could not serve the request: busy, locked, I/O and the like
  NotFound,     // a named row does not exist
  Corrupt,      // stored data breaks an invariant, or SQLite reported an integrity failure
  Conflict,     // the same identity with different content
  Rejected,     // the request is not acceptable now: stale heads, an inactive device, a bound
  Invalid,      // a value could not be written (the JSON writer refused it)
};

namespace port {

// The one-byte failure of the operation engine's journal port.
enum class JournalError : std::uint8_t {
  Unavailable = 0,
  NotFound = 1,
  Conflict = 2,
  InvalidTransition = 3,
  Invariant = 4,
};

}  // namespace port

struct FailureVocabularyRow {
  StoreFailure failure;
  JournalError journal;
  StoreError store;
  port::JournalError port_journal;
};

// Rows in the order of `StoreFailure`; each `StoreError` occurs exactly once.
inline constexpr std::array<FailureVocabularyRow, 6> kFailureVocabulary{{
    {StoreFailure::Unavailable, JournalError::Unavailable, StoreError::Unavailable,
     port::JournalError::Unavailable},
    {StoreFailure::NotFound, JournalError::NotFound, StoreError::NotFound,
     port::JournalError::NotFound},
    {StoreFailure::InvalidInput, JournalError::Invalid, StoreError::Invalid,
     port::JournalError::Invariant},
    {StoreFailure::Invalid, JournalError::Invalid, StoreError::Corrupt,
     port::JournalError::Invariant},
    {StoreFailure::Conflict, JournalError::Conflict, StoreError::Conflict,
     port::JournalError::Conflict},
    {StoreFailure::Stale, JournalError::Stale, StoreError::Rejected,
     port::JournalError::InvalidTransition},
}};

// The journal error of the same name; `InvalidInput` becomes `Invalid`.
[[nodiscard]] JournalError to_journal_error(StoreFailure failure) noexcept;

// A failure in the public vocabulary.
[[nodiscard]] StoreError to_store_error(StoreFailure failure) noexcept;
[[nodiscard]] port::JournalError to_port_journal_error(StoreFailure failure) noexcept;

// The internal kind of a public `StoreError` (the table's rows read backwards),
// for internal routines that call a public-vocabulary function.
[[nodiscard]] StoreFailure to_store_failure(StoreError error) noexcept;

// `result` with its failure converted by the functions above.
template <class To, class T, class From>
[[nodiscard]] std::expected<T, To> converted(std::expected<T, From>&& result) {
  if (!result) {
    if constexpr (std::is_same_v<To, StoreError>) {
      return std::unexpected(to_store_error(result.error()));
    } else {
      return std::unexpected(to_store_failure(result.error()));
    }
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The engine port's journal error of a public `StoreError` or of an internal
// journal error.
[[nodiscard]] port::JournalError to_port_journal_error(StoreError error) noexcept;
[[nodiscard]] port::JournalError to_port_journal_error(JournalError error) noexcept;

[[nodiscard]] std::string_view name(StoreError error) noexcept;
[[nodiscard]] std::string_view name(port::JournalError error) noexcept;

}  // namespace kova::sql
