// Preloaded into the compiler by the build (see CMakeLists.txt). GCC takes
// its memory in fresh 2 MB blocks and writes every page of each: a heavy
// batch faults in some 600,000 pages one by one. An anonymous mapping of
// 2 MB or more is asked to be backed by transparent huge pages, which the
// kernel then gives where it has them, one fault per 2 MB; elsewhere the
// request changes nothing.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

extern "C" {

__attribute__((visibility("default"))) void* mmap(void* address, std::size_t length, int protection,
                                                  int flags, int file, off_t offset) noexcept {
  void* mapped =
      reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, file, offset));
  if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0 && length >= (std::size_t{2} << 20)) {
    madvise(mapped, length, MADV_HUGEPAGE);
  }
  return mapped;
}

__attribute__((visibility("default"), alias("mmap"))) void* mmap64(void* address,
                                                                   std::size_t length,
                                                                   int protection, int flags,
                                                                   int file, off_t offset) noexcept;
}
