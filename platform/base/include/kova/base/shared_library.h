// A shared library opened at run time, and the functions taken from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

  // The function `prefix` followed by `name`, as take(name) does.
  template <class Function>
  bool take(std::string_view prefix, std::string_view name, Function*& function) const {
    std::string whole(prefix);
    whole += name;
    return take(whole.c_str(), function);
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

// load_functions of the table `Table` whose fields an X-macro `LIST(X)`
// names, each taken from the library `file` (opened with `binding`) as the
// symbol `prefix` (a string) followed by the field's name:
//
//   #define CURL_FUNCTIONS(X) X(easy_init) X(easy_cleanup)
//   struct Curl { decltype(&::curl_easy_init) easy_init; ... };
//   KOVA_LOAD_FUNCTION_TABLE(Curl, "libcurl.so.4", Binding::Now, "curl_", CURL_FUNCTIONS)
#define KOVA_TAKE_TABLE_FUNCTION(name) \
  complete = library.take(kova_symbol_prefix, #name, functions.name) && complete;
#define KOVA_LOAD_FUNCTION_TABLE(Table, file, binding, prefix, LIST)                        \
  ::kova::base::load_functions<Table>(                                                      \
      (file), (binding), [](const ::kova::base::SharedLibrary& library, Table& functions) { \
        const std::string_view kova_symbol_prefix = (prefix);                               \
        bool complete = true;                                                               \
        LIST(KOVA_TAKE_TABLE_FUNCTION)                                                      \
        return complete;                                                                    \
      })
