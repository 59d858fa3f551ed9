// TRY: early return on error for std::expected.
//
//   std::expected<Config, Error> load(std::string_view path) {
//     std::string text = TRY(read_file(path));
//     return TRY(parse_config(text));
//   }
//
// TRY(expr) evaluates `expr` (a std::expected<T, E>); on error the enclosing
// function returns std::unexpected(error), otherwise the expression yields
// the value (nothing for std::expected<void, E>).
//
// Not inside the initializer of an aggregate after a member that owns
// memory: `return Row{.name = TRY(a), .size = TRY(b)};` leaks `name` when
// `b` fails, because GCC and clang skip the destructors of the members
// already built when a statement expression returns (braces and
// parentheses alike). Read into a complete local, member by member, or into
// named locals first. Function arguments and constructor calls are safe.
#pragma once

#include <expected>
#include <utility>

namespace kova::detail {

template <class T, class E>
T take_value(std::expected<T, E>&& result) {
  return std::move(*result);
}

template <class E>
void take_value(std::expected<void, E>&&) {}

}  // namespace kova::detail

#define TRY(expr)                                                  \
  __extension__({                                                  \
    auto kova_try_result_ = (expr);                                \
    if (!kova_try_result_.has_value()) {                           \
      return std::unexpected(std::move(kova_try_result_).error()); \
    }                                                              \
    ::kova::detail::take_value(std::move(kova_try_result_));       \
  })
