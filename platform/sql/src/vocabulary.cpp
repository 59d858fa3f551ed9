#include "kova/sql/vocabulary.h"

#include <cstddef>

namespace kova::sql {
namespace {

constexpr const FailureVocabularyRow& row_of(StoreFailure failure) noexcept {
  return kFailureVocabulary[static_cast<std::size_t>(failure)];
}

// The table's rows are in the order of StoreFailure, so row_of can index it.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kFailureVocabulary.size(); ++i) {
    if (static_cast<std::size_t>(kFailureVocabulary[i].failure) != i) return false;
  }
  return true;
}
static_assert(rows_in_order());

// Each public StoreError names exactly one internal kind, so the table reads
// backwards as well.
constexpr bool store_errors_unique() {
  for (std::size_t i = 0; i < kFailureVocabulary.size(); ++i) {
    for (std::size_t j = i + 1; j < kFailureVocabulary.size(); ++j) {
      if (kFailureVocabulary[i].store == kFailureVocabulary[j].store) return false;
    }
  }
  return true;
}
static_assert(store_errors_unique());

// Internal kinds that share a journal error share the port's journal error,
// so converting through either vocabulary gives the same answer.
constexpr bool journal_errors_agree() {
  for (const FailureVocabularyRow& a : kFailureVocabulary) {
    for (const FailureVocabularyRow& b : kFailureVocabulary) {
      if (a.journal == b.journal && a.port_journal != b.port_journal) return false;
    }
  }
  return true;
}
static_assert(journal_errors_agree());

}  // namespace

JournalError to_journal_error(StoreFailure failure) noexcept {
  return row_of(failure).journal;
}

StoreError to_store_error(StoreFailure failure) noexcept {
  return row_of(failure).store;
}

port::JournalError to_port_journal_error(StoreFailure failure) noexcept {
  return row_of(failure).port_journal;
}

StoreFailure to_store_failure(StoreError error) noexcept {
  for (const FailureVocabularyRow& row : kFailureVocabulary) {
    if (row.store == error) return row.failure;
  }
  return StoreFailure::Unavailable;  // unreachable for a declared value
}

port::JournalError to_port_journal_error(StoreError error) noexcept {
  return to_port_journal_error(to_store_failure(error));
}

port::JournalError to_port_journal_error(JournalError error) noexcept {
  // Several internal kinds share one journal error (InvalidInput and Invalid);
  // journal_errors_agree makes the first row found as good as any.
  for (const FailureVocabularyRow& row : kFailureVocabulary) {
    if (row.journal == error) return row.port_journal;
  }
  return port::JournalError::Unavailable;  // unreachable for a declared value
}

std::string_view name(StoreError error) noexcept {
  switch (error) {
    case StoreError::Unavailable:
      return "Unavailable";
    case StoreError::NotFound:
      return "NotFound";
    case StoreError::Corrupt:
      return "Corrupt";
    case StoreError::Conflict:
      return "Conflict";
    case StoreError::Rejected:
      return "Rejected";
    case StoreError::Invalid:
      return "Invalid";
  }
  return "?";
}

std::string_view name(port::JournalError error) noexcept {
  switch (error) {
    case port::JournalError::Unavailable:
      return "Unavailable";
    case port::JournalError::NotFound:
      return "NotFound";
    case port::JournalError::Conflict:
      return "Conflict";
    case port::JournalError::InvalidTransition:
      return "InvalidTransition";
    case port::JournalError::Invariant:
      return "Invariant";
  }
  return "?";
}

}  // namespace kova::sql
