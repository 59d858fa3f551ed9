// A callable handed to a function for the length of one call: a pointer to
// it and one function that calls it, where std::function would copy it into
// storage of its own and compile a manager for each callable.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace kova::contracts::test_support {

template <class Signature>
class CallableRef;

template <class R, class... A>
class CallableRef<R(A...)> {
  template <class F>
  static constexpr bool kRefers =
      !std::is_same_v<std::remove_cvref_t<F>, CallableRef> && std::is_invocable_r_v<R, F&, A...>;

 public:
  // Empty: converts to false.
  CallableRef() = default;
  // Refers to `f`, which outlives every call through this reference.
  template <class F, std::enable_if_t<kRefers<F>, int> = 0>
  CallableRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): passed as a lambda
      : object_(std::addressof(f)), call_(&call<std::remove_reference_t<F>>) {}

  explicit operator bool() const noexcept { return call_ != nullptr; }
  R operator()(A... args) const { return call_(object_, std::forward<A>(args)...); }

 private:
  template <class F>
  static R call(const void* object, A... args) {
    return (*const_cast<F*>(static_cast<const F*>(object)))(std::forward<A>(args)...);
  }

  const void* object_ = nullptr;
  R (*call_)(const void*, A...) = nullptr;
};

}  // namespace kova::contracts::test_support
