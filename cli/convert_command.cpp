// tessellor-cli convert IN OUT: reads an image file and writes it in the
// format of OUT's extension through the image file library.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "codecs/imagefile/imagefile.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr,
               "usage: tessellor-cli convert IN OUT [--bitrate B --ppi P --comment C]\n"
               "                     [--tiff none|zip|packbits --predictor N] [--quality Q]\n"
               "formats by extension: read wsq jp2 jpc tif png jpg bmp tga rgb gif psd iff cel pcx;\n"
               "write wsq jp2 jpc tif png jpg bmp tga rgb\n");
  return kExitUsage;
}

bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

std::string LowerExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1, 3);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

int RunConvertCommand(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string in = argv[1];
  const std::string out = argv[2];
  tessellor::WsqFileInfo wsq;
  wsq.depth = 24;
  tessellor::TiffOptions tiff;
  tiff.predictor = 2;
  int quality = 100;
  for (int i = 3; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    double number = 0;
    if (option == "--comment") {
      wsq.comment = value;
    } else if (option == "--tiff") {
      const std::string_view v = value;
      // The choices the image viewer offers: none, ZIP (Deflate), PackBits.
      if (v == "none") tiff.compression = tessellor::kTiffNone;
      else if (v == "zip") tiff.compression = tessellor::kTiffDeflate;
      else if (v == "packbits") tiff.compression = tessellor::kTiffPackBits;
      else return Usage();
    } else if (!ParseNumber(value, &number)) {
      return Usage();
    } else if (option == "--bitrate") {
      wsq.bit_rate = number;
    } else if (option == "--ppi") {
      wsq.ppi = static_cast<int>(number);
    } else if (option == "--predictor") {
      tiff.predictor = static_cast<std::uint16_t>(number);
    } else if (option == "--quality") {
      quality = static_cast<int>(number);
    } else {
      return Usage();
    }
  }

  tessellor::ImageDescriptor image;
  tessellor::WsqFileInfo readWsq;
  tessellor::TiffOptions readTiff;
  if (tessellor::ReadImageFile(in, image, {&readWsq, &readTiff}) != tessellor::kImageOk) {
    std::fprintf(stderr, "Error reading %s: %s\n", in.c_str(), tessellor::ImageErrorText().c_str());
    return kExitFailure;
  }
  const unsigned bits = image.bits_per_pixel;
  tessellor::ImageWriteOptions options;
  const std::string ext = LowerExtension(out);
  if (ext == "wsq") options = wsq;
  else if (ext == "tif") options = tiff;
  else if (ext == "jpg") options = quality;
  else if (ext == "jp2" || ext == "jpc") options = ext;
  // Written as the viewer writes the bitmap it shows: 32-bit pixels and the
  // transparent palette entry flattened over the background colour.
  if (tessellor::FlattenOverBackground(image) != tessellor::kImageOk ||
      tessellor::WriteImageFile(image, out, options) != tessellor::kImageOk) {
    std::fprintf(stderr, "Error writing %s: %s\n", out.c_str(), tessellor::ImageErrorText().c_str());
    return kExitFailure;
  }
  std::printf("%s: %ux%u, %u bits per pixel -> %s\n", in.c_str(), image.width, image.height,
              bits, out.c_str());
  return 0;
}
