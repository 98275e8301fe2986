// WSQ decoder (FBI IAFIS-IC-0110 v3): tables, entropy-coded blocks,
// dequantization, reconstruction and pixel conversion.
#include <cstring>
#include <new>

#include "codecs/wsq/wsq_internal.h"

namespace tessellor {

using namespace wsq_detail;

namespace {

// Largest image the decoder takes on: 7 bytes a pixel of working memory at
// most, and far beyond any fingerprint card scanned at 1000 ppi.
constexpr std::size_t kMaxPixels = std::size_t{1} << 27;

// Most coefficients one byte of coded data can stand for: a 1-bit code for a
// 16-bit zero run (WSQ standard, symbol 106) spends 17 bits on 65535 zeros.
constexpr std::size_t kMaxCoefficientsPerByte = 65535 * 8 / 17 + 1;

constexpr int kFastBits = 9;

struct DecodeTable {
  std::array<std::uint16_t, 1 << kFastBits> fast{};  // (length << 8) | symbol, 0 when longer
  std::array<std::int32_t, 17> maxcode{};
  std::array<std::int32_t, 17> mincode{};
  std::array<std::int32_t, 17> valptr{};
  const std::vector<std::uint8_t>* values = nullptr;
};

void BuildDecodeTable(const HuffmanTable& t, DecodeTable* d) {
  d->fast.fill(0);
  d->values = &t.values;
  std::int32_t code = 0;
  std::int32_t k = 0;
  for (int l = 1; l <= 16; ++l) {
    const int n = t.bits[l - 1];
    d->valptr[l] = k;
    d->mincode[l] = code;
    d->maxcode[l] = n ? code + n - 1 : -1;
    if (l <= kFastBits) {
      for (int i = 0; i < n; ++i) {
        const int c = code + i;
        const int shift = kFastBits - l;
        const std::uint16_t entry = static_cast<std::uint16_t>((l << 8) | t.values[static_cast<std::size_t>(k + i)]);
        for (int f = c << shift; f < (c + 1) << shift; ++f) d->fast[static_cast<std::size_t>(f)] = entry;
      }
    }
    k += n;
    code = (code + n) << 1;
  }
}

// Coded data of one block with the 0xFF 0x00 stuffing removed. The block ends
// at the first 0xFF that is not followed by 0x00: that is the next marker.
struct BlockBits {
  std::vector<std::uint8_t> bytes;  // followed by 8 zero bytes for look-ahead
  std::size_t bits = 0;
  bool ended_by_marker = false;
};

const std::uint8_t* Unstuff(const std::uint8_t* pos, const std::uint8_t* end, BlockBits* out) {
  out->bytes.clear();
  out->ended_by_marker = false;
  while (pos < end) {
    const std::uint8_t b = *pos;
    if (b == 0xFF) {
      if (end - pos < 2) break;
      if (pos[1] != 0x00) {
        out->ended_by_marker = true;
        break;
      }
      out->bytes.push_back(0xFF);
      pos += 2;
      continue;
    }
    out->bytes.push_back(b);
    ++pos;
  }
  out->bits = out->bytes.size() * 8;
  out->bytes.insert(out->bytes.end(), 8, 0);
  return pos;
}

inline std::uint32_t Peek32(const std::uint8_t* bytes, std::size_t bitpos) {
  const std::uint8_t* p = bytes + (bitpos >> 3);
  const std::uint64_t v = (std::uint64_t{p[0]} << 32) | (std::uint64_t{p[1]} << 24) | (std::uint64_t{p[2]} << 16) |
                          (std::uint64_t{p[3]} << 8) | p[4];
  return static_cast<std::uint32_t>(v >> (8 - (bitpos & 7)));
}

// Huffman-decodes one block's symbols into qdata from *count on (WSQ
// standard, Huffman decoding and the symbol alphabet).
int DecodeBlock(const BlockBits& data, const DecodeTable& table, std::vector<std::int16_t>* qdata,
                std::size_t* count) {
  const std::uint8_t* bytes = data.bytes.data();
  const std::size_t total = data.bits;
  const std::size_t limit = qdata->size();
  std::int16_t* q = qdata->data();
  std::size_t idx = *count;
  std::size_t pos = 0;
  auto pastEnd = [&]() {
    Report("ERROR : decode_data_mem : coefficient index %zu past the end of the image", idx);
    return kWsqErrHuffmanData;
  };
  for (;;) {
    const std::size_t remaining = total - pos;
    const std::uint32_t peek = Peek32(bytes, pos);
    int length = 0;
    int symbol = 0;
    const std::uint16_t fast = table.fast[peek >> (32 - kFastBits)];
    if (fast) {
      length = fast >> 8;
      symbol = fast & 0xFF;
    } else {
      for (int l = kFastBits + 1; l <= 16; ++l) {
        const std::int32_t code = static_cast<std::int32_t>(peek >> (32 - l));
        if (code <= table.maxcode[l]) {
          length = l;
          symbol = (*table.values)[static_cast<std::size_t>(table.valptr[l] + code - table.mincode[l])];
          break;
        }
      }
      if (length == 0 && remaining >= 16) {
        Report("ERROR : decode_data_mem : invalid code");
        return kWsqErrHuffmanSymbol;
      }
    }
    if (length == 0 || static_cast<std::size_t>(length) > remaining) {
      // The code would need the bytes after the block: the block is over.
      if (!data.ended_by_marker) {
        Report("ERROR : nextbits_wsq : premature end of buffer");
        return kWsqErrEndOfByte;
      }
      break;
    }
    pos += static_cast<std::size_t>(length);

    auto extra = [&](int n, std::uint32_t* v) {
      if (total - pos < static_cast<std::size_t>(n)) {
        if (data.ended_by_marker) {
          Report("ERROR : nextbits_wsq : no stuffed zero after 0xFF in coded data");
          return kWsqErrStuffing;
        }
        Report("ERROR : nextbits_wsq : premature end of buffer");
        return kWsqErrEndOfByte;
      }
      *v = Peek32(bytes, pos) >> (32 - n);
      pos += static_cast<std::size_t>(n);
      return 0;
    };

    if (symbol >= 1 && symbol <= 100) {
      if (limit - idx < static_cast<std::size_t>(symbol)) return pastEnd();
      idx += static_cast<std::size_t>(symbol);  // qdata starts zeroed
    } else if (symbol >= 107 && symbol <= 254) {
      if (idx >= limit) return pastEnd();
      q[idx++] = static_cast<std::int16_t>(symbol - 180);
    } else if (symbol >= 101 && symbol <= 104) {
      std::uint32_t v = 0;
      if (int rc = extra(symbol <= 102 ? 8 : 16, &v)) return rc;
      if (idx >= limit) return pastEnd();
      const std::int32_t value = (symbol == 101 || symbol == 103) ? static_cast<std::int32_t>(v)
                                                                  : -static_cast<std::int32_t>(v);
      // Coefficients are 16-bit (WSQ standard); a larger 16-bit magnitude
      // wraps as in other decoders.
      q[idx++] = static_cast<std::int16_t>(value);
    } else if (symbol == 105 || symbol == 106) {
      std::uint32_t v = 0;
      if (int rc = extra(symbol == 105 ? 8 : 16, &v)) return rc;
      if (limit - idx < v) return pastEnd();
      idx += v;
    } else {
      Report("ERROR : decode_data_mem : invalid code %d (%X)", symbol, symbol);
      return kWsqErrHuffmanSymbol;
    }
  }
  *count = idx;
  return 0;
}

// Sum of the areas the stream's coefficients fill: subbands 0..59 whose bin
// width is not 0.
std::size_t CodedArea(const Trees& trees, const QuantTable& q) {
  std::size_t area = 0;
  for (int k = 0; k < kCodedSubbands; ++k)
    if (q.q[k] != 0.0f)
      area += static_cast<std::size_t>(trees.subbands[k].w) * static_cast<std::size_t>(trees.subbands[k].h);
  return area;
}

// WSQ standard, dequantization: Q (p -/+ C) +/- Z/2 in single precision.
void Dequantize(const std::vector<std::int16_t>& qdata, std::size_t count, const Trees& trees, const QuantTable& t,
                float* image, int width) {
  std::size_t idx = 0;
  const float c = t.bin_center;
  for (int k = 0; k < kCodedSubbands; ++k) {
    const float q = t.q[k];
    if (q == 0.0f) continue;
    const float halfZ = t.z[k] / 2.0f;
    const Rect& r = trees.subbands[k];
    for (int y = 0; y < r.h; ++y) {
      float* row = image + static_cast<std::size_t>(r.y + y) * width + r.x;
      for (int x = 0; x < r.w; ++x, ++idx) {
        // Values the stream did not supply stay 0.
        const int p = idx < count ? qdata[idx] : 0;
        float v = 0.0f;
        if (p > 0) {
          const float u = q * (static_cast<float>(p) - c);
          v = u + halfZ;
        } else if (p < 0) {
          const float u = q * (static_cast<float>(p) + c);
          v = u - halfZ;
        }
        row[x] = v;
      }
    }
  }
}

// WSQ standard, pixel conversion: M + R x + 0.5 in single precision, clamped.
void ToPixels(const float* image, std::size_t n, float m, float r, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const float t = (image[i] * r + m) + 0.5f;
    // NaN (from absurd table values) counts as black rather than reaching
    // an undefined conversion.
    out[i] = !(t >= 0.0f) ? 0 : t > 255.0f ? 255 : static_cast<std::uint8_t>(t);
  }
}

int DecodeMem(WsqImage* image, const std::uint8_t* data, std::size_t length) {
  const std::uint8_t* pos = data;
  const std::uint8_t* end = data + length;
  StreamTables tables;  // every Huffman slot starts undefined
  std::uint16_t marker = 0;

  if (int rc = getc_marker_wsq(&marker, WsqMarkerKind::kSoi, &pos, end)) return rc;
  for (;;) {
    if (int rc = getc_marker_wsq(&marker, WsqMarkerKind::kTablesOrSof, &pos, end)) return rc;
    if (marker == kWsqSof) break;
    if (int rc = getc_table_wsq(marker, &tables, &pos, end)) return rc;
  }
  WsqFrameHeader header;
  if (int rc = read_wsq_frame_header(&header, &pos, end)) return rc;

  int ppi = -1;
  if (int rc = wsq_ppi_from_nistcom(&ppi, data, length)) return rc;

  const int width = header.width;
  const int height = header.height;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels == 0 || pixels > kMaxPixels) {
    Report("ERROR : wsq_decode_mem : frame size %d x %d cannot be decoded", width, height);
    return kWsqErrDecodeCoeffs;
  }
  Trees trees;
  BuildTrees(&trees, width, height);

  // No more coefficients than the rest of the stream could describe.
  const std::size_t rest = static_cast<std::size_t>(end - pos);
  const std::size_t capacity = std::min(pixels, rest * kMaxCoefficientsPerByte + 1);
  std::vector<std::int16_t> qdata(capacity, 0);
  std::size_t count = 0;

  BlockBits block;
  DecodeTable decodeTable;
  int blocks = 0;
  if (int rc = getc_marker_wsq(&marker, WsqMarkerKind::kTablesOrSob, &pos, end)) return rc;
  while (marker != kWsqEoi) {
    if (marker == kWsqSob) {
      const std::uint8_t* segEnd = pos;
      std::uint16_t segLength = 0;
      std::uint8_t id = 0;
      if (int rc = ReadU16(&segLength, &pos, end)) return rc;
      if (segLength < 3 || end - pos < segLength - 2) {
        Report("ERROR : getc_block_header : block header of length %u does not fit", segLength);
        return kWsqErrEndOfRun;
      }
      segEnd = pos + (segLength - 2);
      ReadU8(&id, &pos, end);
      pos = segEnd;
      if (id >= kHuffmanSlots || !tables.huffman[id].defined) {
        Report("ERROR : huffman_decode_data_mem : huffman table {%d} undefined.", id);
        return kWsqErrHuffmanData;
      }
      BuildDecodeTable(tables.huffman[id], &decodeTable);
      pos = Unstuff(pos, end, &block);
      if (int rc = DecodeBlock(block, decodeTable, &qdata, &count)) return rc;
      ++blocks;
      // The marker that ended the block comes next.
      if (int rc = getc_marker_wsq(&marker, WsqMarkerKind::kAny, &pos, end)) return rc;
    } else if (marker == kWsqDtt || marker == kWsqDqt || marker == kWsqDht || marker == kWsqCom) {
      if (int rc = getc_table_wsq(marker, &tables, &pos, end)) return rc;
      // At least one block precedes EOI.
      const WsqMarkerKind next = blocks == 0 ? WsqMarkerKind::kTablesOrSob : WsqMarkerKind::kAny;
      if (int rc = getc_marker_wsq(&marker, next, &pos, end)) return rc;
    } else {
      Report("ERROR : wsq_decode_mem : no SOB, table, or comment marker: 0x%04X", marker);
      return kWsqErrNoTableOrSob;
    }
  }

  if (!tables.have_quant) {
    Report("ERROR : unquantize : quantization table not defined");
    return kWsqErrMarkerRange;
  }
  if (!tables.have_transform) {
    Report("ERROR : wsq_reconstruct : transform table not defined");
    return kWsqErrTransformMissing;
  }
  if (count > CodedArea(trees, tables.quant)) {
    Report("ERROR : wsq_decode_mem : %zu coefficients decoded, more than the subbands hold", count);
    return kWsqErrHuffmanData;
  }

  std::vector<float> fimage(pixels, 0.0f);
  Dequantize(qdata, count, trees, tables.quant, fimage.data(), width);
  qdata.clear();
  qdata.shrink_to_fit();

  if (int rc = Reconstruct(fimage.data(), width, height, trees, tables.transform)) {
    Report("ERROR : wsq_reconstruct : filter lengths %d and %d are not supported", tables.transform.lo_length,
           tables.transform.hi_length);
    return rc;
  }

  WsqImage result;
  result.pixels.resize(pixels);
  ToPixels(fimage.data(), pixels, header.m_shift, header.r_scale, result.pixels.data());
  result.width = width;
  result.height = height;
  result.depth = 8;
  result.ppi = ppi;
  result.lossy = 1;
  result.encoder = header.encoder;
  result.software = header.software;
  *image = std::move(result);
  return 0;
}

}  // namespace

int wsq_decode_mem(WsqImage* image, const std::uint8_t* data, std::size_t length) {
  *image = WsqImage{};
  if (data == nullptr) length = 0;
  static const std::uint8_t kEmpty = 0;
  try {
    return DecodeMem(image, data ? data : &kEmpty, length);
  } catch (const std::bad_alloc&) {
    Report("ERROR : wsq_decode_mem : out of memory");
    *image = WsqImage{};
    return kWsqErrDecodePixels;
  }
}

}  // namespace tessellor
