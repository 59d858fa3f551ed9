#include "kova/node_media/image_preview.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <optional>
#include <utility>

#include "kova/base/shared_library.h"
#include "kova/os/desktop/libpng.h"

namespace kova::node_host::image_preview {
namespace {

// The JPEG and WebP decoders are loaded the first time a preview needs one,
// not at every start; PNG's through the desktop's binding, which the capture
// shares. A decoder that cannot be loaded reads its pictures as unreadable.
// clang-format off
#define KOVA_JPEG_FUNCTIONS(X) \
  X(std_error) \
  X(CreateDecompress) \
  X(destroy_decompress) \
  X(mem_src) \
  X(read_header) \
  X(start_decompress) \
  X(read_scanlines) \
  X(finish_decompress)
#define KOVA_WEBP_FUNCTIONS(X) \
  X(GetInfo) \
  X(DecodeRGBAInto)
// clang-format on

struct Jpeg {
#define KOVA_JPEG_FIELD(name) decltype(&::jpeg_##name) name;
  KOVA_JPEG_FUNCTIONS(KOVA_JPEG_FIELD)
#undef KOVA_JPEG_FIELD
};

struct Webp {
#define KOVA_WEBP_FIELD(name) decltype(&::WebP##name) name;
  KOVA_WEBP_FUNCTIONS(KOVA_WEBP_FIELD)
#undef KOVA_WEBP_FIELD
};

// The libraries the build takes their headers from (libjpeg62-turbo-dev's
// and libwebp-dev's).
constexpr const char* kJpegLibrary = "libjpeg.so.62";
constexpr const char* kWebpLibrary = "libwebp.so.7";

const Jpeg* jpeg() {
  static const std::optional<Jpeg> loaded = KOVA_LOAD_FUNCTION_TABLE(
      Jpeg, kJpegLibrary, base::SharedLibrary::Binding::Now, "jpeg_", KOVA_JPEG_FUNCTIONS);
  return loaded ? &*loaded : nullptr;
}

const Webp* webp() {
  static const std::optional<Webp> loaded = KOVA_LOAD_FUNCTION_TABLE(
      Webp, kWebpLibrary, base::SharedLibrary::Binding::Now, "WebP", KOVA_WEBP_FUNCTIONS);
  return loaded ? &*loaded : nullptr;
}

constexpr std::string_view kRamp = " .:-=+*#%@";

struct Pixels {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

bool acceptable(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels && width * height * 4 <= kMaxDecodedBytes;
}

std::optional<Pixels> decode_png(std::string_view bytes) {
  const os::desktop::libpng::Functions* png = os::desktop::libpng::functions();
  if (png == nullptr) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png->image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return std::nullopt;
  }
  if (!acceptable(image.width, image.height)) {
    png->image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Pixels pixels{.rgba = std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)),
                .width = image.width,
                .height = image.height};
  if (png->image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr) == 0) {
    png->image_free(&image);
    return std::nullopt;
  }
  return pixels;
}

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr /*info*/, int /*level*/) {}

// The decoder's state lives in plain storage so that a jump out of the
// library destroys nothing.
bool decode_jpeg_into(const Jpeg& library, std::string_view bytes, jpeg_decompress_struct& info,
                      JpegErrors& errors, Pixels& pixels) {
  info.err = library.std_error(&errors.manager);
  errors.manager.error_exit = &jpeg_failed;
  errors.manager.emit_message = &jpeg_quiet;
  if (setjmp(errors.jump) != 0) {
    library.destroy_decompress(&info);
    return false;
  }
  library.CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
  info.mem->max_memory_to_use = static_cast<long>(kMaxDecodedBytes);
  library.mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<unsigned long>(bytes.size()));
  if (library.read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !acceptable(info.image_width, info.image_height)) {
    library.destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_RGBA;
  library.start_decompress(&info);
  pixels.width = info.output_width;
  pixels.height = info.output_height;
  pixels.rgba.resize(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        pixels.rgba.data() + static_cast<std::size_t>(info.output_scanline) * pixels.width * 4;
    library.read_scanlines(&info, &row, 1);
  }
  library.finish_decompress(&info);
  library.destroy_decompress(&info);
  return true;
}

std::optional<Pixels> decode_jpeg(std::string_view bytes) {
  const Jpeg* library = jpeg();
  if (library == nullptr) return std::nullopt;
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  Pixels pixels;
  if (!decode_jpeg_into(*library, bytes, info, errors, pixels)) return std::nullopt;
  return pixels;
}

std::optional<Pixels> decode_webp(std::string_view bytes) {
  const Webp* library = webp();
  if (library == nullptr) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int width = 0;
  int height = 0;
  if (library->GetInfo(data, bytes.size(), &width, &height) == 0 || !acceptable(width, height)) {
    return std::nullopt;
  }
  Pixels pixels{.rgba = std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4),
                .width = static_cast<std::uint32_t>(width),
                .height = static_cast<std::uint32_t>(height)};
  if (library->DecodeRGBAInto(data, bytes.size(), pixels.rgba.data(), pixels.rgba.size(),
                              width * 4) == nullptr) {
    return std::nullopt;
  }
  return pixels;
}

}  // namespace

std::string text_picture(std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) {
    return {};
  }
  const std::uint64_t columns = std::min<std::uint64_t>(width, kMaxColumns);
  const std::uint64_t t = columns * height / width;
  const std::uint64_t rows = t <= 1 ? 1 : std::min<std::uint64_t>(t / 2, kMaxRows);
  std::string text;
  text.reserve(rows * (columns + 1));
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint64_t y = r * height / rows;
    for (std::uint64_t c = 0; c < columns; ++c) {
      const std::uint64_t x = c * width / columns;
      const std::size_t at = (y * width + x) * 4;
      const std::uint32_t luminance =
          (54U * rgba[at] + 183U * rgba[at + 1] + 19U * rgba[at + 2]) / 256;
      const std::uint64_t index = static_cast<std::uint64_t>(luminance) * 296'073 / 8'388'608;
      text.push_back(kRamp[index]);
    }
    text.push_back('\n');
  }
  return text;
}

std::expected<Preview, DesktopFailure> preview(std::string_view bytes,
                                               std::string_view content_type,
                                               std::string artifact_path) {
  const auto refused = std::unexpected(DesktopFailure{DesktopFailureKind::InvalidInput});
  if (bytes.empty() || bytes.size() > kMaxArtifactBytes) return refused;
  std::optional<Pixels> pixels;
  if (content_type == "image/png") {
    pixels = decode_png(bytes);
  } else if (content_type == "image/jpeg") {
    pixels = decode_jpeg(bytes);
  } else if (content_type == "image/webp") {
    pixels = decode_webp(bytes);
  } else {
    return refused;
  }
  if (!pixels || !acceptable(pixels->width, pixels->height)) return refused;
  std::string text = text_picture(pixels->width, pixels->height, pixels->rgba);
  return Preview{.rgba = std::move(pixels->rgba),
                 .text = std::move(text),
                 .artifact_path = std::move(artifact_path),
                 .width = pixels->width,
                 .height = pixels->height};
}

}  // namespace kova::node_host::image_preview
