// The display bitmap as a PNG file (8-bit RGB), through libpng: what the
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
