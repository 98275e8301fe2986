#include "dialogs/layout_math.h"

namespace tessellor {

PixelSize LargeImageSize(int bitmapWidth, int bitmapHeight) {
  constexpr int kSide = 258;
  // The ratio is held as a double and the products are taken in extended
  // precision: 400 x 600 gives 258 * 0.666... just below 172, so 171.
  const double ratio = bitmapHeight == 0 ? 1.0 : static_cast<double>(bitmapWidth) / bitmapHeight;
  if (ratio > 1.0) return {kSide, static_cast<int>(static_cast<long double>(kSide) / ratio)};
  return {static_cast<int>(static_cast<long double>(kSide) * ratio), kSide};
}

PixelSize PreviewImageSize(int pictureWidth, int pictureHeight) {
  constexpr int kSide = 337;
  if (pictureWidth == 0) return {kSide, kSide};
  const double ratio = static_cast<double>(pictureHeight) / pictureWidth;
  if (ratio >= 1.0) return {static_cast<int>(kSide / ratio), kSide};
  return {kSide, static_cast<int>(kSide * ratio)};
}

std::optional<PixelSize> Type4PreviewSize(int pictureWidth, int pictureHeight) {
  constexpr int kSide = 310;
  if (pictureWidth == 0) return std::nullopt;
  const double ratio = static_cast<double>(pictureHeight) / pictureWidth;
  if (ratio >= 1.0) return PixelSize{static_cast<int>(kSide / ratio), kSide};
  return PixelSize{kSide, static_cast<int>(kSide * ratio)};
}

PixelPoint CenteredOnScreen(PixelSize screen, PixelSize window) {
  return {(screen.width - window.width) / 2, (screen.height - window.height) / 2};
}

std::filesystem::path SaveNameForFilter(const std::filesystem::path& chosen, int filterIndex) {
  std::filesystem::path name = chosen;
  if (filterIndex == 0) name.replace_extension(".nist");
  if (filterIndex == 1) name.replace_extension(".an2");
  return name;
}

}  // namespace tessellor
