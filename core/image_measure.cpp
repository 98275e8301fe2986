#include "core/image_measure.h"

namespace tessellor {

std::optional<std::pair<int, int>> MeasureImage(MeasureKind, std::span<const std::uint8_t>) {
  return std::nullopt;
}

}  // namespace tessellor
