// TIFF files through libtiff (TIFF 6.0): the reader with its refusals and the
// options it reports back, and the writer with its compression choices.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "codecs/imagefile/format_io.h"
#include "codecs/imagefile/image_util.h"

namespace tessellor::imagefile {
namespace {

// A Group 4 page of white compresses to a few bits per row, so a small file
// may describe many pixels; this bounds the pixels per byte of the file.
constexpr std::uint64_t kMaxPixelsPerByte = 8192;
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t{256} << 20;

// Compression tag per writer choice (index), 0 for the refused LZW.
constexpr std::uint16_t kCompressionTags[16] = {
    COMPRESSION_NONE,      COMPRESSION_CCITTRLE,  COMPRESSION_CCITTFAX3,   COMPRESSION_CCITTFAX4,
    0,                     COMPRESSION_OJPEG,     COMPRESSION_JPEG,        COMPRESSION_NEXT,
    COMPRESSION_CCITTRLEW, COMPRESSION_PACKBITS,  COMPRESSION_THUNDERSCAN, COMPRESSION_PIXARFILM,
    COMPRESSION_PIXARLOG,  COMPRESSION_DEFLATE,   COMPRESSION_DCS,         COMPRESSION_JBIG,
};

std::uint8_t ChoiceOfTag(std::uint16_t tag) {
  if (tag == COMPRESSION_LZW) return kTiffLzw;
  if (tag == COMPRESSION_ADOBE_DEFLATE) return kTiffDeflate;
  for (std::uint8_t i = 0; i < 16; ++i)
    if (kCompressionTags[i] == tag && tag != 0) return i;
  return kTiffNone;
}

// A file in memory; writes grow it.
struct MemoryFile {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ByteVector* out = nullptr;  // set when writing
  toff_t pos = 0;
};

std::size_t SizeOf(const MemoryFile& f) { return f.out ? f.out->size() : f.size; }
const std::uint8_t* DataOf(const MemoryFile& f) { return f.out ? f.out->data() : f.data; }

tmsize_t ReadProc(thandle_t handle, void* dst, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(handle);
  const std::size_t total = SizeOf(*f);
  if (size <= 0 || f->pos >= total) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), total - f->pos);
  std::memcpy(dst, DataOf(*f) + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* src, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(handle);
  if (f->out == nullptr || size < 0) return 0;
  const std::size_t end = static_cast<std::size_t>(f->pos) + static_cast<std::size_t>(size);
  if (end > f->out->size()) f->out->resize(end);
  std::memcpy(f->out->data() + f->pos, src, static_cast<std::size_t>(size));
  f->pos = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  else if (whence == SEEK_END) base = SizeOf(*f);
  else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
  // Negative offsets arrive as large unsigned values; the wrapped sum is the
  // intended position.
  const toff_t target = base + offset;
  if (static_cast<std::int64_t>(target) < 0) return static_cast<toff_t>(-1);
  f->pos = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return SizeOf(*static_cast<MemoryFile*>(handle)); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr Open(MemoryFile& file, const char* mode) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silent, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAllocation);
  return TiffPtr(TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                   MapProc, UnmapProc, options.get()));
}

bool Refused(std::uint16_t photometric, std::uint16_t compression, std::uint16_t orientation) {
  switch (photometric) {
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
      return true;
    default:
      break;
  }
  if (compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG || compression == COMPRESSION_JBIG)
    return true;
  return orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_BOTLEFT;
}

}  // namespace

int ReadTiff(ByteSpan bytes, ImageDescriptor& image, TiffOptions* options) {
  FreeImage(image);
  MemoryFile file{bytes.data(), bytes.size(), nullptr, 0};
  if (bytes.size() < 8) return bytes.empty() ? kImageReadFailed : kImageCorrupt;
  TiffPtr tif = Open(file, "rm");  // "m": no memory mapping, all through ReadProc
  if (!tif) return kImageCorrupt;
  TIFF* t = tif.get();
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
    return kImageCorrupt;
  std::uint16_t bitsPerSample = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE,
                compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT, predictor = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  const bool hasPredictor = TIFFGetField(t, TIFFTAG_PREDICTOR, &predictor) != 0;
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  const bool hasExtra = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) != 0 && extraCount > 0;

  if (options) {
    options->compression = ChoiceOfTag(compression);
    options->photometric = static_cast<std::uint8_t>(photometric);
    options->orientation = orientation == ORIENTATION_BOTLEFT ? 1 : 0;
    options->predictor = hasPredictor && predictor != 0 ? predictor : (compression == COMPRESSION_LZW ? 2 : 1);
  }
  if (Refused(photometric, compression, orientation)) return kImageUnsupportedOption;
  // Samples are read as 8 bits, so a 32-bit image is four samples.
  const unsigned bitsAfter = std::min<unsigned>(bitsPerSample, 8) * samples;
  if (bitsAfter == 32 && !hasExtra) return kImageUnsupportedOption;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(t, message)) return kImageUnsupportedOption;

  const bool alpha = hasExtra && samples >= 2;
  const std::uint64_t maxPixels = static_cast<std::uint64_t>(bytes.size()) * kMaxPixelsPerByte;
  int code = NewImage(image, width, height, alpha ? 32 : 24, 0, maxPixels, kImageCorrupt);
  if (code != kImageOk) return code;
  // 8-bit RGB(A) strips are read as stored, which keeps the colours under
  // any alpha; everything else goes through libtiff's RGBA interface.
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  if (bitsPerSample == 8 && planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_RGB && samples >= 3) {
    const tmsize_t scanline = TIFFScanlineSize(t);
    if (scanline < static_cast<tmsize_t>(std::uint64_t{width} * samples)) {
      FreeImage(image);
      return kImageCorrupt;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(scanline));
    const unsigned n = alpha ? 4 : 3;
    for (std::uint32_t i = 0; i < height; ++i) {
      if (TIFFReadScanline(t, row.data(), i, 0) < 0) {
        FreeImage(image);
        return kImageCorrupt;
      }
      std::uint8_t* dst = RowFromTop(image, orientation == ORIENTATION_BOTLEFT ? height - 1 - i : i);
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = &row[static_cast<std::size_t>(x) * samples];
        dst[n * x] = p[2];
        dst[n * x + 1] = p[1];
        dst[n * x + 2] = p[0];
        if (alpha) dst[n * x + 3] = p[3];
      }
    }
    return kImageOk;
  }
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height, 0xFFFFFFFFu);
  if (!TIFFReadRGBAImageOriented(t, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    FreeImage(image);
    return kImageCorrupt;
  }
  // The RGBA interface premultiplies unassociated alpha; undo that so the
  // descriptor holds the stored colours.
  const bool unassociated = alpha && extraTypes && extraTypes[0] != EXTRASAMPLE_ASSOCALPHA;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t* src = raster.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* dst = RowFromTop(image, y);
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t r = TIFFGetR(src[x]), g = TIFFGetG(src[x]), b = TIFFGetB(src[x]);
      const std::uint32_t a = TIFFGetA(src[x]);
      if (alpha) {
        if (unassociated && a != 0 && a != 255) {
          r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
          g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
          b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
        }
        dst[4 * x] = static_cast<std::uint8_t>(b);
        dst[4 * x + 1] = static_cast<std::uint8_t>(g);
        dst[4 * x + 2] = static_cast<std::uint8_t>(r);
        dst[4 * x + 3] = static_cast<std::uint8_t>(a);
      } else {
        dst[3 * x] = static_cast<std::uint8_t>(b);
        dst[3 * x + 1] = static_cast<std::uint8_t>(g);
        dst[3 * x + 2] = static_cast<std::uint8_t>(r);
      }
    }
  }
  return kImageOk;
}

int WriteTiff(const ImageDescriptor& image, const TiffOptions& options, ByteVector& out) {
  if (options.compression >= 16 || options.compression == kTiffLzw) return kImageUnsupportedOption;
  if (!DescriptorIsConsistent(image)) return kImageBadDescriptor;
  const unsigned bits = image.bits_per_pixel;
  const bool paletted = bits <= 8 && image.palette_size > 0;
  const bool grayPalette = paletted && PaletteIsGray(image);

  ByteVector bytes;
  MemoryFile file{nullptr, 0, &bytes, 0};
  TiffPtr tif = Open(file, "w");
  if (!tif) return kImageWriteFailed;
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, options.orientation == 1 ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT);
  std::vector<std::uint16_t> red, green, blue;
  unsigned samples = 3;
  if (bits <= 8) {
    samples = 1;
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    if (!paletted || grayPalette) {
      const bool minIsBlack = !paletted || (image.palette_size >= 2 && PaletteEntry(image, 0).r < PaletteEntry(image, 1).r);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, minIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    } else {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
      const unsigned count = 1u << bits;  // TIFF 6.0: a colour map has 2^BitsPerSample entries
      red.assign(count, 0), green.assign(count, 0), blue.assign(count, 0);
      for (unsigned i = 0; i < std::min<unsigned>(count, image.palette_size); ++i) {
        const Rgba c = PaletteEntry(image, i);
        red[i] = static_cast<std::uint16_t>(c.r * 257);
        green[i] = static_cast<std::uint16_t>(c.g * 257);
        blue[i] = static_cast<std::uint16_t>(c.b * 257);
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
  } else {
    samples = bits == 32 ? 4 : 3;
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (samples == 4) {
      const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
  }
  const std::uint16_t compression = bits == 1 ? COMPRESSION_PACKBITS : kCompressionTags[options.compression];
  if (!TIFFSetField(t, TIFFTAG_COMPRESSION, compression)) return kImageUnsupportedOption;
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));

  const std::size_t rowBytes = bits <= 8 ? RowBytes(image.width, bits, false)
                                         : static_cast<std::size_t>(image.width) * samples;
  std::vector<std::uint8_t> row(rowBytes);
  for (std::uint32_t i = 0; i < image.height; ++i) {
    // Bottom-left orientation stores the bottom row first.
    const std::uint32_t y = options.orientation == 1 ? image.height - 1 - i : i;
    if (bits <= 8) {
      std::memcpy(row.data(), RowFromTop(image, y), rowBytes);
    } else {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const Rgba c = PixelAt(image, x, y);
        row[samples * x] = c.r;
        row[samples * x + 1] = c.g;
        row[samples * x + 2] = c.b;
        if (samples == 4) row[samples * x + 3] = c.a;
      }
    }
    if (TIFFWriteScanline(t, row.data(), i, 0) < 0) return kImageWriteFailed;
  }
  if (!TIFFWriteDirectory(t)) return kImageWriteFailed;
  tif.reset();
  out = std::move(bytes);
  return kImageOk;
}

}  // namespace tessellor::imagefile
