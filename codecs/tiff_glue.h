// A whole TIFF file held in memory into the display bitmap, through libtiff.
// Binary ANSI/NIST-ITL records in public reference files often hold one.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/bitmap.h"

namespace tessellor {

// Decodes the first image of the file with libtiff's RGBA reader, which
// honours the photometric interpretation (MinIsWhite or MinIsBlack) and every
// compression libtiff knows (Group 3, Group 4, LZW, ...), so black stays
// black. Alpha, if any, is dropped. Strips that fail to decode leave what the
// reader filled. libtiff prints nothing. False, bitmap untouched, when the
// file cannot be read or has more than 2^26 pixels.
bool DecodeTiffToBitmap(std::span<const std::uint8_t> data, Bitmap& out);

}  // namespace tessellor
