// Windows bitmap files (BITMAPFILEHEADER followed by BITMAPINFOHEADER or one
// of its longer successors): uncompressed pixels of 1, 4, 8, 16 (5-5-5), 24
// or 32 bits, palettes of RGBQUAD entries, rows bottom first unless the
// height is negative.
#include <cstring>

#include "codecs/imagefile/format_io.h"
#include "codecs/imagefile/image_util.h"

namespace tessellor::imagefile {
namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

void Put16(ByteVector& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(ByteVector& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

int ReadBmp(ByteSpan file, ImageDescriptor& image) {
  FreeImage(image);
  if (file.size() < 2) return kImageReadFailed;
  if (file[0] != 'B' || file[1] != 'M') return kImageUnsupportedOption;
  ByteReader r(file, 10);
  const std::uint32_t pixelOffset = r.U32le();
  const std::uint32_t infoSize = r.U32le();
  if (!r.ok()) return kImageReadFailed;
  // The 12-byte OS/2 header has 3-byte palette entries; only the Windows
  // headers (40 bytes and longer) are read.
  if (infoSize < kInfoHeaderSize) return kImageUnsupportedOption;
  const auto width = static_cast<std::int32_t>(r.U32le());
  const auto height = static_cast<std::int32_t>(r.U32le());
  r.U16le();  // planes
  const std::uint16_t bits = r.U16le();
  const std::uint32_t compression = r.U32le();
  r.Skip(12);  // image size, resolution
  const std::uint32_t colorsUsed = r.U32le();
  if (!r.ok()) return kImageReadFailed;
  if (compression != 0) return kImageUnsupportedOption;  // BI_RGB only
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return kImageBadBitsPerPixel;
  if (width <= 0 || height == 0 || height == INT32_MIN) return kImageCorrupt;
  const bool topDown = height < 0;
  const std::uint64_t rows = static_cast<std::uint64_t>(topDown ? -static_cast<std::int64_t>(height) : height);

  unsigned paletteCount = 0;
  if (bits <= 8) {
    paletteCount = colorsUsed != 0 ? colorsUsed : 1u << bits;
    if (colorsUsed > (1u << bits)) return kImageCorrupt;
  }
  ByteReader pal(file, kFileHeaderSize + std::uint64_t{infoSize} > file.size() ? file.size()
                                                                                 : kFileHeaderSize + infoSize);
  const std::uint8_t* entries = pal.Take(std::size_t{paletteCount} * 4);
  if (entries == nullptr && paletteCount != 0) return kImageReadFailed;

  const std::uint64_t stride = RowBytes(static_cast<std::uint64_t>(width), bits, true);
  if (pixelOffset > file.size() || stride * rows > file.size() - pixelOffset) {
    // Cut inside the pixels, or a header claiming more than the file holds.
    return kImageReadFailed;
  }
  const int code = NewImage(image, static_cast<std::uint64_t>(width), rows, bits, paletteCount);
  if (code != kImageOk) return code;
  if (paletteCount) std::memcpy(image.palette.data(), entries, std::size_t{paletteCount} * 4);
  for (std::uint64_t i = 0; i < rows; ++i) {
    // Stored row i is the bottom row + i, or the top row + i when top-down.
    const auto fromTop = static_cast<std::uint32_t>(topDown ? i : rows - 1 - i);
    std::memcpy(RowFromTop(image, fromTop), file.data() + pixelOffset + i * stride, static_cast<std::size_t>(stride));
  }
  return kImageOk;
}

int WriteBmp(const ImageDescriptor& image, ByteVector& out) {
  if (!DescriptorIsConsistent(image)) return kImageBadDescriptor;
  const unsigned inBits = image.bits_per_pixel == 15 ? 16 : image.bits_per_pixel;
  const unsigned bits = inBits == 32 ? 24 : inBits;
  const unsigned paletteCount = bits <= 8 ? image.palette_size : 0;
  const std::uint64_t stride = RowBytes(image.width, bits, true);
  const std::uint64_t imageSize = stride * image.height;
  const std::uint64_t offset = kFileHeaderSize + kInfoHeaderSize + 4ull * paletteCount;
  if (offset + imageSize > 0xFFFFFFFFu) return kImageBadSize;
  ByteVector bytes;
  bytes.reserve(static_cast<std::size_t>(offset + imageSize));
  bytes.push_back('B');
  bytes.push_back('M');
  Put32(bytes, static_cast<std::uint32_t>(offset + imageSize));
  Put32(bytes, 0);
  Put32(bytes, static_cast<std::uint32_t>(offset));
  Put32(bytes, kInfoHeaderSize);
  Put32(bytes, image.width);
  Put32(bytes, image.height);  // positive: bottom row first
  Put16(bytes, 1);
  Put16(bytes, bits);
  Put32(bytes, 0);  // BI_RGB
  Put32(bytes, static_cast<std::uint32_t>(imageSize));
  Put32(bytes, 0);
  Put32(bytes, 0);
  Put32(bytes, paletteCount);
  Put32(bytes, paletteCount);
  for (unsigned i = 0; i < paletteCount; ++i) {
    const Rgba c = PaletteEntry(image, i);
    bytes.insert(bytes.end(), {c.b, c.g, c.r, 0});
  }
  const std::size_t copyBytes = static_cast<std::size_t>(RowBytes(image.width, inBits, false));
  for (std::uint32_t i = 0; i < image.height; ++i) {
    const std::uint8_t* src = RowFromTop(image, image.height - 1 - i);
    const std::size_t start = bytes.size();
    bytes.resize(start + static_cast<std::size_t>(stride), 0);
    if (inBits == 32) {
      for (std::uint32_t x = 0; x < image.width; ++x) std::memcpy(&bytes[start + 3 * x], src + 4 * x, 3);
    } else {
      std::memcpy(&bytes[start], src, copyBytes);
    }
  }
  out = std::move(bytes);
  return kImageOk;
}

}  // namespace tessellor::imagefile
