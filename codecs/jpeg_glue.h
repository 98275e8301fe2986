// JPEG (baseline, progressive, lossless as far as libjpeg-turbo reads it)
// from memory into the display bitmap, through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/bitmap.h"

namespace tessellor {

// Gray, YCbCr/RGB, CMYK and YCCK streams become 24-bit BGR. Adobe CMYK
// (inverted, as Photoshop writes it) and plain CMYK are told apart by the
// Adobe marker. False, bitmap untouched, when the stream cannot be decoded,
// ends before its image does, or has more than 2^26 pixels.
bool DecodeJpegToBitmap(std::span<const std::uint8_t> data, Bitmap& out);

}  // namespace tessellor
