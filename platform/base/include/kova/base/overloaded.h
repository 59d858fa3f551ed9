// Overloaded: one visitor made of several lambdas, for std::visit.
//
//   std::visit(base::Overloaded{[](int) { ... }, [](const std::string&) { ... }}, value);
#pragma once

namespace kova::base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Spelled out for compilers that do not deduce an aggregate's arguments
// from its initialisers (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace kova::base
