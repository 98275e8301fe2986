#include "codecs/image_sniff.h"

#include <algorithm>
#include <initializer_list>

namespace tessellor {
namespace {

bool StartsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> magic) {
  return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
}

}  // namespace

std::string_view SniffImageFormat(std::span<const std::uint8_t> data) {
  // WSQ: SOI (FFA0) and then one of the WSQ markers FFA0 to FFAF, most often
  // a comment (FFA8) or a transform table.
  if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0xA0 && data[2] == 0xFF && (data[3] & 0xF0) == 0xA0) {
    return "wsq";
  }
  if (StartsWith(data, {0xFF, 0xD8, 0xFF})) return "jpeg";
  if (StartsWith(data, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20})) return "jp2";
  if (StartsWith(data, {0xFF, 0x4F, 0xFF, 0x51})) return "jpc";
  if (StartsWith(data, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
  if (StartsWith(data, {0x49, 0x49, 0x2A, 0x00}) || StartsWith(data, {0x4D, 0x4D, 0x00, 0x2A})) return "tiff";
  return "";
}

}  // namespace tessellor
