#pragma once

// libpng, loaded the first time a picture is written or read rather than at
// every start: the capture writes its PNG files with it and the media
// place's preview reads them. One binding for both.
//
//   const libpng::Functions* png = libpng::functions();
//   if (png == nullptr) return failure;
//   png->image_free(&image);

#include <png.h>

namespace kova::os::desktop::libpng {

// The functions of libpng this system calls, by their names without the
// "png_" in front.
// clang-format off
#define KOVA_LIBPNG_FUNCTIONS(X) \
  X(image_begin_read_from_memory) \
  X(image_finish_read) \
  X(image_free) \
  X(image_write_to_file)
// clang-format on

struct Functions {
#define KOVA_LIBPNG_FIELD(name) decltype(&::png_##name) name;
  KOVA_LIBPNG_FUNCTIONS(KOVA_LIBPNG_FIELD)
#undef KOVA_LIBPNG_FIELD
};

// libpng's functions, loaded on the first call; null when the library or
// one of them cannot be had.
[[nodiscard]] const Functions* functions() noexcept;

}  // namespace kova::os::desktop::libpng
