// The display bitmap as a PNG file through libpng (8-bit gray when every
// pixel is gray, else 8-bit RGB, compressed for speed): what the
// command-line tool writes for every rendered record image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "codecs/bitmap.h"

namespace tessellor {

// False, `out` untouched, for an empty bitmap or a libpng error.
bool EncodeBitmapPng(const Bitmap& bitmap, std::vector<std::uint8_t>& out);

// False when the bitmap is empty, cannot be encoded or the file cannot be
// written.
bool WriteBitmapPng(const Bitmap& bitmap, const std::filesystem::path& path);

}  // namespace tessellor
