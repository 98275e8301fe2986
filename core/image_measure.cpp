#include "core/image_measure.h"

#include "codecs/jpeg2000_glue.h"
#include "codecs/jpeg_glue.h"
#include "codecs/png_glue.h"
#include "codecs/wsq/wsq.h"

namespace tessellor {

std::optional<std::pair<int, int>> MeasureImage(MeasureKind kind, std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  if (kind == MeasureKind::kWsq) {
    // The frame header alone tells the size; nothing is decoded or reported.
    int width = 0, height = 0;
    if (ReadWsqFrameSize(&width, &height, data.data(), data.size()) != 0) return std::nullopt;
    return std::make_pair(width, height);
  }
  Bitmap bitmap;
  bool ok = false;
  switch (kind) {
    case MeasureKind::kJpeg: ok = DecodeJpegToBitmap(data, bitmap); break;
    case MeasureKind::kPng: ok = DecodePngToBitmap(data, bitmap); break;
    // A JP2 file or a bare code stream alike: the decoder tells them apart.
    case MeasureKind::kJpeg2000: ok = DecodeJpeg2000ToBitmap(data.data(), data.size(), bitmap, "jp2") == 0; break;
    default: break;
  }
  if (!ok) return std::nullopt;
  return std::make_pair(bitmap.width, bitmap.height);
}

}  // namespace tessellor
