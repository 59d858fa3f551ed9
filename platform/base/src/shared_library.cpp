/*
 * Opens a shared library and owns its handle, closing it on destruction or when another is moved
 * in.
 */
#include "kova/base/shared_library.h"

#include <dlfcn.h>

namespace kova::base {

std::optional<SharedLibrary> SharedLibrary::open(const char* file, Binding binding) {
  // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
  const int mode = (binding == Binding::Now ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL;
  void* handle = ::dlopen(file, mode);
  if (handle == nullptr) return std::nullopt;
  return SharedLibrary(handle);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

// The address is usable only while the library stays loaded, so it must not outlive this object's
// handle.
void* SharedLibrary::symbol(const char* name) const noexcept {
  return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

}  // namespace kova::base
