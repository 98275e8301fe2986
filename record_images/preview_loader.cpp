#include "record_images/preview_loader.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "codecs/jpeg2000_glue.h"
#include "codecs/image_sniff.h"
#include "codecs/jpeg_glue.h"
#include "codecs/jpegl/jpegl.h"
#include "codecs/png_glue.h"
#include "record_images/record_images.h"
#include "codecs/wsq/wsq.h"

namespace tessellor {
namespace {

std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, TransactionFile& reporter) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    reporter.ReportError("Error: file not found. Unable to read file:\n" + path.string());
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max())) {
    reporter.ReportError("Error: filelength < 0");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reporter.ReportError("Error: open file failed");
    return false;
  }
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    reporter.ReportError("Error: malloc for buffer failed");
    return false;
  }
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    reporter.ReportError("Error: reading file failed");
    return false;
  }
  return true;
}

}  // namespace

bool LoadPreviewImage(const std::filesystem::path& path, int width, int height, int rawKind, Bitmap& out,
                      TransactionFile& reporter) {
  out.Clear();
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, reporter)) return false;

  const std::string ext = LowerExtension(path);
  Bitmap decoded;
  bool ok = false;
  if (ext == ".wsq") {
    WsqImage image;
    ok = wsq_decode_mem(&image, bytes.data(), bytes.size()) == kWsqOk &&
         GrayToBitmap(image.pixels, image.width, image.height, decoded);
  } else if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpl") {
    // Lossless JPEG is told by its frame marker, whatever the extension.
    ok = SniffImageFormat(bytes) == "jpegl"
             ? jpegl_decode_to_bitmap(&decoded, nullptr, bytes.data(), bytes.size()) == kJpeglOk
             : DecodeJpegToBitmap(bytes, decoded);
  } else if (ext == ".jp2" || ext == ".jpc" || ext == ".j2k") {
    ok = DecodeJpeg2000ToBitmap(bytes.data(), bytes.size(), decoded, "jp2") == 0;
  } else if (ext == ".png") {
    ok = DecodePngToBitmap(bytes, decoded);
  } else if (rawKind == kRawGray8) {
    ok = GrayToBitmap(bytes, width, height, decoded);
  } else if (rawKind == kRawBinary) {
    ok = PackedBinaryToBitmap(bytes, width, height, decoded);
  } else if (rawKind == kRawGroup4) {
    ok = Group4ToBitmap(bytes, width, height, decoded);
  } else if (width > 0 && height > 0 && std::int64_t{width} * height <= kMaxDisplayPixels) {
    // Nothing to decode: a blank page of the size the dialog gave.
    ok = decoded.Allocate(width, height, 0xFF);
  }
  if (ok) out = std::move(decoded);
  return true;
}

}  // namespace tessellor
