// A shared library opened at run time, and the functions taken from it.
#pragma once

#include <optional>
#include <type_traits>

namespace kova::base {

// An open library; closed when it goes, unless kept for the rest of the
// process.
class SharedLibrary {
 public:
  enum class Binding {
    Lazy,  // each function is resolved when it is first called
    Now,   // every undefined symbol is resolved on opening
  };

  // The library `file` (a path, or a name the dynamic loader looks up), its
  // symbols kept to itself; nothing when it cannot be opened.
  [[nodiscard]] static std::optional<SharedLibrary> open(const char* file, Binding binding);

  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The library's function `name` into `function`; false, with `function`
  // null, when the library has no such symbol.
  template <class Function>
  bool take(const char* name, Function*& function) const noexcept {
    static_assert(std::is_function_v<Function>);
    function = reinterpret_cast<Function*>(symbol(name));
    return function != nullptr;
  }

  // Leaves the library loaded for the rest of the process: the functions
  // taken from it stay valid after this object goes.
  void keep() noexcept { handle_ = nullptr; }

 private:
  explicit SharedLibrary(void* handle) noexcept : handle_(handle) {}
  [[nodiscard]] void* symbol(const char* name) const noexcept;

  void* handle_;
};

// The functions of the library `file` that `take_all(library, functions)`
// takes (true when it found every one), with the library kept loaded for the
// rest of the process; nothing when the library cannot be opened or a
// function is missing, and the library is closed again then.
template <class Functions, class TakeAll>
[[nodiscard]] std::optional<Functions> load_functions(const char* file,
                                                      SharedLibrary::Binding binding,
                                                      TakeAll take_all) {
  std::optional<SharedLibrary> library = SharedLibrary::open(file, binding);
  if (!library) return std::nullopt;
  Functions functions{};
  if (!take_all(*library, functions)) return std::nullopt;
  library->keep();
  return functions;
}

}  // namespace kova::base
