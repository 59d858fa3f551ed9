// The construction, copies, moves, destructors, comparisons and typed
// access of the envelopes. They instantiate the whole tree of the fifteen
// domain types behind each envelope, so they are compiled once here, spread
// over a few files that build in parallel, instead of in every file that
// copies an envelope.
#pragma once

#include <utility>
#include <variant>

#include "kova/contracts/envelope_variants.h"

// The domain value goes to its alternative by its type: the variant's
// converting constructor would weigh every alternative for each argument.
#define KOVA_ENVELOPE_FROM_DOMAIN_(ns, T)                                                     \
  T::T(const ns::T& value) : v_(new Held{Variant(std::in_place_type<ns::T>, value)}) {}       \
  T::T(ns::T&& value) : v_(new Held{Variant(std::in_place_type<ns::T>, std::move(value))}) {} \
  template const ns::T* T::as<ns::T>() const noexcept;                                        \
  template ns::T* T::as<ns::T>() noexcept;

// Defines the members of envelope `T`, which solely owns a heap-allocated `Held`. A move leaves
// the source with a null `v_`; it may then only be destroyed or assigned to, since copying,
// comparing, `value()`, `domain()` and `as()` all go through the pointer unchecked. Copy
// assignment allocates before deleting, so a throwing copy keeps the old value. Move assignment
// needs its self-check, or it would keep a pointer it had just deleted. `domain()` casts the
// variant index, so the alternatives must follow the order of ContractDomain. The closing
// `static_assert(true)` takes the semicolon written after the macro.
#define KOVA_ENVELOPE_VALUE_SEMANTICS(T)                                \
  struct T::Held {                                                      \
    Variant v;                                                          \
  };                                                                    \
  T::T(const T& other) : v_(new Held(*other.v_)) {}                     \
  T::T(T&& other) noexcept : v_(std::exchange(other.v_, nullptr)) {}    \
  T& T::operator=(const T& other) {                                     \
    if (this != &other) {                                               \
      Held* copy = new Held(*other.v_);                                 \
      delete v_;                                                        \
      v_ = copy;                                                        \
    }                                                                   \
    return *this;                                                       \
  }                                                                     \
  T& T::operator=(T&& other) noexcept {                                 \
    if (this != &other) {                                               \
      delete v_;                                                        \
      v_ = std::exchange(other.v_, nullptr);                            \
    }                                                                   \
    return *this;                                                       \
  }                                                                     \
  T::~T() {                                                             \
    delete v_;                                                          \
  }                                                                     \
  bool operator==(const T& a, const T& b) {                             \
    return a.v_->v == b.v_->v;                                          \
  }                                                                     \
  const T::Variant& T::value() const noexcept {                         \
    return v_->v;                                                       \
  }                                                                     \
  T::Variant& T::value() noexcept {                                     \
    return v_->v;                                                       \
  }                                                                     \
  ContractDomain T::domain() const noexcept {                           \
    return static_cast<ContractDomain>(v_->v.index());                  \
  }                                                                     \
  template <class D>                                                    \
  requires envelope_detail::kHolds<D, T::Variant>                       \
  const D* T::as() const noexcept {                                     \
    return std::get_if<D>(&v_->v);                                      \
  }                                                                     \
  template <class D>                                                    \
  requires envelope_detail::kHolds<D, T::Variant> D* T::as() noexcept { \
    return std::get_if<D>(&v_->v);                                      \
  }                                                                     \
  KOVA_ENVELOPE_FROM_DOMAIN_(day, T)                                    \
  KOVA_ENVELOPE_FROM_DOMAIN_(calendar, T)                               \
  KOVA_ENVELOPE_FROM_DOMAIN_(knowledge_memory, T)                       \
  KOVA_ENVELOPE_FROM_DOMAIN_(projects, T)                               \
  KOVA_ENVELOPE_FROM_DOMAIN_(communications_meetings, T)                \
  KOVA_ENVELOPE_FROM_DOMAIN_(automation_agents, T)                      \
  KOVA_ENVELOPE_FROM_DOMAIN_(web, T)                                    \
  KOVA_ENVELOPE_FROM_DOMAIN_(machine, T)                                \
  KOVA_ENVELOPE_FROM_DOMAIN_(coding, T)                                 \
  KOVA_ENVELOPE_FROM_DOMAIN_(image, T)                                  \
  KOVA_ENVELOPE_FROM_DOMAIN_(video, T)                                  \
  KOVA_ENVELOPE_FROM_DOMAIN_(phone, T)                                  \
  KOVA_ENVELOPE_FROM_DOMAIN_(social, T)                                 \
  KOVA_ENVELOPE_FROM_DOMAIN_(content, T)                                \
  KOVA_ENVELOPE_FROM_DOMAIN_(work, T)                                   \
  static_assert(true)
