// PNG decoding through libpng. libpng's errors longjmp back to DecodeInto,
// whose frame holds no C++ object that a jump could skip.
#include "codecs/png_glue.h"

#include <png.h>

#include <cstring>
#include <memory>

namespace tessellor {
namespace {

constexpr unsigned long long kMaxPixels = 1ULL << 26;

struct MemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

void ReadFromMemory(png_structp png, png_bytep dst, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > reader->data.size() - reader->pos) png_error(png, "read past the end of the data");
  std::memcpy(dst, reader->data.data() + reader->pos, length);
  reader->pos += length;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

bool DecodeInto(png_structp png, png_infop info, MemoryReader& reader, Bitmap& bitmap) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (static_cast<unsigned long long>(width) * height > kMaxPixels) return false;

  png_set_scale_16(png);
  png_set_packing(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Composite any alpha on white in the file's own sample values (no gamma).
  png_color_16 white{};
  white.red = white.green = white.blue = white.gray = 255;
  png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  png_set_strip_alpha(png);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3) return false;

  if (!bitmap.Allocate(static_cast<int>(width), static_cast<int>(height))) return false;
  // Interlaced images: each pass refines the rows already read.
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < bitmap.height; ++y) png_read_row(png, bitmap.Row(y), nullptr);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool DecodePngToBitmap(std::span<const std::uint8_t> data, Bitmap& out) {
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  MemoryReader reader{data, 0};
  Bitmap bitmap;
  const bool ok = DecodeInto(png, info, reader, bitmap);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return false;
  out = std::move(bitmap);
  return true;
}

}  // namespace tessellor
