// PNG from memory into the display bitmap, through libpng.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/bitmap.h"

namespace tessellor {

// Every bit depth and colour type becomes 24-bit BGR: palettes and gray
// expanded, 16-bit samples scaled to 8 bits, transparency (alpha channel or
// tRNS) composited on white. No gamma correction: sample values are shown as
// stored. False, bitmap untouched, on any libpng error (bad signature, CRC,
// truncated data) or more than 2^26 pixels.
bool DecodePngToBitmap(std::span<const std::uint8_t> data, Bitmap& out);

}  // namespace tessellor
