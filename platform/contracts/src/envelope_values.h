// The copies, moves, destructors and comparisons of the envelopes. They
// instantiate the whole tree of the fifteen domain types behind each
// envelope, so they are compiled once here, spread over a few files that
// build in parallel, instead of in every file that copies an envelope.
#pragma once

#include "kova/contracts/envelope.h"

#define KOVA_ENVELOPE_VALUE_SEMANTICS(T)   \
  T::T(const T&) = default;                \
  T::T(T&&) noexcept = default;            \
  T& T::operator=(const T&) = default;     \
  T& T::operator=(T&&) noexcept = default; \
  T::~T() = default;                       \
  bool operator==(const T&, const T&) = default
