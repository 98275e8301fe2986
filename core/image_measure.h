// Width and height of an image stream being inserted into a transaction. The
// image bytes are stored as given; they are only measured.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace tessellor {

enum class MeasureKind { kWsq, kJpeg, kJpegLossless, kJpeg2000, kPng };

// (width, height), or nothing when the stream cannot be read.
std::optional<std::pair<int, int>> MeasureImage(MeasureKind kind, std::span<const std::uint8_t> data);

// True when a JPEG stream's frame is lossless (SOF3), whatever its file name.
bool IsLosslessJpeg(std::span<const std::uint8_t> data);

}  // namespace tessellor
