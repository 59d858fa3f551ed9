// Overloaded: one visitor made of several lambdas, for std::visit.
//
//   std::visit(base::Overloaded{[](int) { ... }, [](const std::string&) { ... }}, value);
#pragma once

namespace kova::base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace kova::base
