// Wavelet decomposition and reconstruction (WSQ standard, the filter bank,
// symmetric extension and the two-dimensional transform).
//
// The arithmetic is single precision with products added one at a time in
// tap order: the decoded pixels and the encoded bytes depend on it, so the
// loops below may reorder work across samples but never within one sum.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/wsq/wsq_internal.h"

namespace tessellor::wsq_detail {

// 9/7 analysis filters, centre tap first (WSQ standard, filter coefficients).
const float kLowAnalysis[5] = {0.85269867900940344f, 0.37740285561265380f, -0.11062440441842342f,
                               -0.02384946501938000f, 0.03782845550699546f};
const float kHighAnalysis[4] = {0.78848561640566439f, -0.41809227322221221f, -0.04068941760955844f,
                                0.06453888262893845f};

namespace {

// Columns are filtered in vertical strips this wide, so that a strip of a
// node fits the cache and no whole-image copy is needed.
constexpr int kStrip = 64;

// How a band continues past one of its ends.
enum class Edge {
  kWhole,     // mirrored about the end sample
  kHalf,      // mirrored about the point half a sample outside
  kHalfAnti,  // as kHalf, negated
  kZeroAnti,  // negated mirror about the first sample outside, which is zero
};

struct Tap {
  int index;  // sample of the band, or -1 for a zero sample
  float sign;
};

// Maps an index outside [0, size) to the sample it mirrors.
Tap Extend(int j, int size, Edge left, Edge right) {
  if (size <= 0) return {-1, 0.0f};
  if (size == 1 && left == Edge::kWhole && right == Edge::kWhole) return {0, 1.0f};
  float sign = 1.0f;
  for (int guard = 0; guard < 64; ++guard) {
    if (j >= 0 && j < size) return {j, sign};
    if (j < 0) {
      switch (left) {
        case Edge::kWhole: j = -j; break;
        case Edge::kHalf: j = -1 - j; break;
        case Edge::kHalfAnti: j = -1 - j; sign = -sign; break;
        case Edge::kZeroAnti:
          if (j == -1) return {-1, 0.0f};
          j = -2 - j;
          sign = -sign;
          break;
      }
    } else {
      switch (right) {
        case Edge::kWhole: j = 2 * size - 2 - j; break;
        case Edge::kHalf: j = 2 * size - 1 - j; break;
        case Edge::kHalfAnti: j = 2 * size - 1 - j; sign = -sign; break;
        case Edge::kZeroAnti:
          if (j == size) return {-1, 0.0f};
          j = 2 * size - j;
          sign = -sign;
          break;
      }
    }
  }
  return {-1, 0.0f};
}

// One extended band: entry j + margin holds the mirrored sample of index j.
struct BandMap {
  int offset = 0;  // where the band starts inside the line
  int size = 0;
  int margin = 0;
  std::vector<Tap> taps;

  void Build(int off, int sz, int mar, Edge left, Edge right) {
    offset = off;
    size = sz;
    margin = mar;
    taps.resize(static_cast<std::size_t>(sz + 2 * mar));
    for (int j = -mar; j < sz + mar; ++j) taps[j + mar] = Extend(j, sz, left, right);
  }
};

// One product of a synthesis sum: coef * band[j + offset] for output 2j + parity.
struct Term {
  int band;  // 0 low, 1 high
  int offset;
  float coef;
};

// Everything needed to synthesise lines of one length and flag.
struct SynthesisPlan {
  int length = 0;
  BandMap bands[2];
  std::vector<Term> terms[2];  // by output parity, in accumulation order
};

// Odd-length filter banks (WSQ standard, synthesis from the DTT): the
// synthesis low-pass is the modulated analysis high-pass and vice versa;
// products are summed low band first, each band in increasing tap order.
void PlanOdd(SynthesisPlan* plan, int n, bool inv, const TransformTable& t) {
  const int a = (t.lo_length - 1) / 2;
  const int b = (t.hi_length - 1) / 2;
  const int lowSize = (n + 1) / 2;
  const int highSize = n / 2;
  const bool even = n % 2 == 0;
  const int margin = std::max(a, b) / 2 + 2;
  plan->length = n;
  plan->bands[0].Build(inv ? highSize : 0, lowSize, margin, Edge::kWhole, even ? Edge::kHalf : Edge::kWhole);
  plan->bands[1].Build(inv ? 0 : lowSize, highSize, margin, Edge::kHalf, even ? Edge::kWhole : Edge::kHalf);
  for (int p = 0; p < 2; ++p) {
    auto& terms = plan->terms[p];
    terms.clear();
    for (int i = 0; i < t.hi_length; ++i) {
      if ((p - b + i) % 2 != 0) continue;
      const int k = i - b;
      const float c = (k % 2 == 0 ? 1.0f : -1.0f) * t.hi_half[static_cast<std::size_t>(std::abs(k))];
      terms.push_back({0, (p - b + i) / 2, c});
    }
    for (int i = 0; i < t.lo_length; ++i) {
      if ((p - 1 - a + i) % 2 != 0) continue;
      const int k = i - a;
      const float c = (k % 2 == 0 ? 1.0f : -1.0f) * t.lo_half[static_cast<std::size_t>(std::abs(k))];
      terms.push_back({1, (p - 1 - a + i) / 2, c});
    }
  }
}

// Even-length filter banks: a symmetric low-pass and an antisymmetric
// high-pass, both centred half a sample right of their even input sample.
// The bands continue by half-sample mirrors, the high band negated; for odd
// lines the high band ends on an implied zero sample.
void PlanEven(SynthesisPlan* plan, int n, bool inv, const TransformTable& t) {
  const int p0 = t.lo_length / 2;
  const int q0 = t.hi_length / 2;
  const int lowSize = (n + 1) / 2;
  const int highSize = n / 2;
  const bool even = n % 2 == 0;
  const int margin = std::max(p0, q0) / 2 + 3;
  plan->length = n;
  plan->bands[0].Build(inv ? highSize : 0, lowSize, margin, Edge::kHalf, even ? Edge::kHalf : Edge::kWhole);
  plan->bands[1].Build(inv ? 0 : lowSize, highSize, margin, Edge::kHalfAnti,
                       even ? Edge::kHalfAnti : Edge::kZeroAnti);
  // Synthesis taps left to right: the low-pass from the analysis high-pass,
  // symmetric; the high-pass from the analysis low-pass, antisymmetric.
  auto lowTap = [&](int i) {
    const int k = i >= q0 ? i - q0 : q0 - 1 - i;
    return (k % 2 == 0 ? -1.0f : 1.0f) * t.hi_half[static_cast<std::size_t>(k)];
  };
  auto highTap = [&](int i) {
    const int k = i >= p0 ? i - p0 : p0 - 1 - i;
    const float v = (k % 2 == 0 ? 1.0f : -1.0f) * t.lo_half[static_cast<std::size_t>(k)];
    return i >= p0 ? v : -v;
  };
  for (int p = 0; p < 2; ++p) {
    auto& terms = plan->terms[p];
    terms.clear();
    for (int i = 2 * q0 - 1; i >= 0; --i)
      if ((p + q0 - 1 - i) % 2 == 0) terms.push_back({0, (p + q0 - 1 - i) / 2, lowTap(i)});
    for (int i = 2 * p0 - 1; i >= 0; --i)
      if ((p + p0 - 1 - i) % 2 == 0) terms.push_back({1, (p + p0 - 1 - i) / 2, highTap(i)});
  }
}

int Plan(SynthesisPlan* plan, int n, bool inv, const TransformTable& t) {
  if (t.lo_length % 2 == 1 && t.hi_length % 2 == 1) {
    PlanOdd(plan, n, inv, t);
    return 0;
  }
  if (t.lo_length % 2 == 0 && t.hi_length % 2 == 0) {
    PlanEven(plan, n, inv, t);
    return 0;
  }
  return kWsqErrFilterLength;
}

// Rows of a node: each line is mirrored into scratch bands, then every
// product of one tap is added across the line before the next tap, which
// keeps each output's order of additions and lets the compiler vectorise.
void SynthesiseRows(float* image, int stride, const Node& node, const SynthesisPlan& plan,
                    std::vector<float>* scratch) {
  const int n = node.w;
  const BandMap& lo = plan.bands[0];
  const BandMap& hi = plan.bands[1];
  const int loLen = lo.size + 2 * lo.margin;
  const int hiLen = hi.size + 2 * hi.margin;
  const int half = (n + 1) / 2;
  scratch->resize(static_cast<std::size_t>(loLen + hiLen + 2 * half));
  float* ext[2] = {scratch->data(), scratch->data() + loLen};
  float* out[2] = {scratch->data() + loLen + hiLen, scratch->data() + loLen + hiLen + half};
  for (int y = 0; y < node.h; ++y) {
    float* line = image + static_cast<std::size_t>(node.y + y) * stride + node.x;
    for (int band = 0; band < 2; ++band) {
      const BandMap& m = plan.bands[band];
      const float* src = line + m.offset;
      float* dst = ext[band];
      for (std::size_t j = 0; j < m.taps.size(); ++j) {
        const Tap& tap = m.taps[j];
        dst[j] = tap.index < 0 ? 0.0f : tap.sign * src[tap.index];
      }
    }
    for (int p = 0; p < 2; ++p) {
      const auto& terms = plan.terms[p];
      const int count = (n - p + 1) / 2;
      float* o = out[p];
      if (terms.empty()) {
        for (int j = 0; j < count; ++j) o[j] = 0.0f;
        continue;
      }
      {
        const Term& t = terms[0];
        const float c = t.coef;
        const float* e = ext[t.band] + t.offset + plan.bands[t.band].margin;
        for (int j = 0; j < count; ++j) o[j] = c * e[j];
      }
      for (std::size_t k = 1; k < terms.size(); ++k) {
        const Term& t = terms[k];
        const float c = t.coef;
        const float* e = ext[t.band] + t.offset + plan.bands[t.band].margin;
        for (int j = 0; j < count; ++j) o[j] += c * e[j];
      }
    }
    for (int j = 0; j < n / 2; ++j) {
      line[2 * j] = out[0][j];
      line[2 * j + 1] = out[1][j];
    }
    if (n % 2) line[n - 1] = out[0][n / 2];
  }
}

// Columns of a node, a strip of columns at a time.
void SynthesiseColumns(float* image, int stride, const Node& node, const SynthesisPlan& plan,
                       std::vector<float>* scratch) {
  const int n = node.h;
  scratch->resize(static_cast<std::size_t>(n) * kStrip);
  for (int x0 = 0; x0 < node.w; x0 += kStrip) {
    const int sw = std::min(kStrip, node.w - x0);
    float* base = image + static_cast<std::size_t>(node.y) * stride + node.x + x0;
    for (int y = 0; y < n; ++y)
      std::memcpy(scratch->data() + static_cast<std::size_t>(y) * kStrip, base + static_cast<std::size_t>(y) * stride,
                  sizeof(float) * sw);
    for (int m = 0; m < n; ++m) {
      const int p = m & 1;
      const int j = m >> 1;
      float* dst = base + static_cast<std::size_t>(m) * stride;
      bool first = true;
      for (const Term& t : plan.terms[p]) {
        const BandMap& band = plan.bands[t.band];
        const Tap& tap = band.taps[static_cast<std::size_t>(j + t.offset + band.margin)];
        const float c = tap.sign * t.coef;
        const float* src =
            tap.index < 0 ? nullptr : scratch->data() + static_cast<std::size_t>(band.offset + tap.index) * kStrip;
        if (first) {
          if (src)
            for (int x = 0; x < sw; ++x) dst[x] = c * src[x];
          else
            for (int x = 0; x < sw; ++x) dst[x] = 0.0f;
          first = false;
        } else if (src) {
          for (int x = 0; x < sw; ++x) dst[x] += c * src[x];
        }
      }
      if (first)
        for (int x = 0; x < sw; ++x) dst[x] = 0.0f;
    }
  }
}

// --- Analysis (encoder, 9/7 only) ------------------------------------------

constexpr int kLowTaps = 9;
constexpr int kHighTaps = 7;

struct AnalysisFilters {
  float low[kLowTaps];    // h0'[i] = h0[|i - 4|]
  float high[kHighTaps];  // h1'[i] = h1[|i - 3|]
  AnalysisFilters() {
    for (int i = 0; i < kLowTaps; ++i) low[i] = kLowAnalysis[std::abs(i - 4)];
    for (int i = 0; i < kHighTaps; ++i) high[i] = kHighAnalysis[std::abs(i - 3)];
  }
};

const AnalysisFilters& Filters() {
  static const AnalysisFilters f;
  return f;
}

// Whole-sample mirror of a line at both ends (WSQ standard, analysis
// extension), repeated for lines shorter than the filters.
int Mirror(int j, int n) {
  if (n == 1) return 0;
  for (;;) {
    if (j < 0) j = -j;
    else if (j >= n) j = 2 * n - 2 - j;
    else return j;
  }
}

// Rows are split into even and odd samples of the mirrored line, so that
// each tap is one contiguous multiply-add across the line, added in tap
// order for every output.
void AnalyseRows(float* image, int stride, const Node& node, std::vector<float>* scratch) {
  const int n = node.w;
  if (n <= 0) return;
  const AnalysisFilters& f = Filters();
  constexpr int margin = 4;           // samples mirrored on each side
  constexpr int phaseMargin = 2;      // the same, in even/odd phase samples
  const int lowSize = (n + 1) / 2;
  const int highSize = n / 2;
  const int phaseLen = lowSize + 2 * phaseMargin + 2;
  scratch->resize(static_cast<std::size_t>(4 * phaseLen));
  float* even = scratch->data();               // even[k + 2] = x~[2k]
  float* odd = scratch->data() + phaseLen;      // odd[k + 2] = x~[2k + 1]
  float* low = scratch->data() + 2 * phaseLen;
  float* high = scratch->data() + 3 * phaseLen;
  const int lowAt = node.inv_row ? highSize : 0;
  const int highAt = node.inv_row ? 0 : lowSize;
  for (int y = 0; y < node.h; ++y) {
    float* line = image + static_cast<std::size_t>(node.y + y) * stride + node.x;
    for (int k = -phaseMargin; k < lowSize + phaseMargin; ++k) {
      even[k + phaseMargin] = line[Mirror(2 * k, n)];
      odd[k + phaseMargin] = line[Mirror(2 * k + 1, n)];
    }
    // L[k] = sum over i of low[i] x~[2k - 4 + i]; H[k] = sum high[i] x~[2k - 2 + i].
    auto tapSource = [&](int offset) {  // x~[2k + offset] as an array over k
      const int o = offset + 2 * margin;  // shift to a non-negative offset
      return (o % 2 == 0 ? even : odd) + (o / 2 - margin + phaseMargin);
    };
    {
      const float* s = tapSource(-4);
      for (int k = 0; k < lowSize; ++k) low[k] = f.low[0] * s[k];
      for (int i = 1; i < kLowTaps; ++i) {
        const float c = f.low[i];
        s = tapSource(-4 + i);
        for (int k = 0; k < lowSize; ++k) low[k] += c * s[k];
      }
    }
    if (highSize > 0) {
      const float* s = tapSource(-2);
      for (int k = 0; k < highSize; ++k) high[k] = f.high[0] * s[k];
      for (int i = 1; i < kHighTaps; ++i) {
        const float c = f.high[i];
        s = tapSource(-2 + i);
        for (int k = 0; k < highSize; ++k) high[k] += c * s[k];
      }
    }
    std::memcpy(line + lowAt, low, sizeof(float) * lowSize);
    std::memcpy(line + highAt, high, sizeof(float) * highSize);
  }
}

void AnalyseColumns(float* image, int stride, const Node& node, std::vector<float>* scratch) {
  const int n = node.h;
  if (n <= 0 || node.w <= 0) return;
  const AnalysisFilters& f = Filters();
  const int lowSize = (n + 1) / 2;
  const int highSize = n / 2;
  const int lowAt = node.inv_col ? highSize : 0;
  const int highAt = node.inv_col ? 0 : lowSize;
  scratch->resize(static_cast<std::size_t>(n) * kStrip);
  for (int x0 = 0; x0 < node.w; x0 += kStrip) {
    const int sw = std::min(kStrip, node.w - x0);
    float* base = image + static_cast<std::size_t>(node.y) * stride + node.x + x0;
    for (int y = 0; y < n; ++y)
      std::memcpy(scratch->data() + static_cast<std::size_t>(y) * kStrip, base + static_cast<std::size_t>(y) * stride,
                  sizeof(float) * sw);
    auto row = [&](int j) { return scratch->data() + static_cast<std::size_t>(Mirror(j, n)) * kStrip; };
    auto filter = [&](float* dst, int first, const float* taps, int count) {
      const float* s0 = row(first);
      for (int x = 0; x < sw; ++x) dst[x] = taps[0] * s0[x];
      for (int i = 1; i < count; ++i) {
        const float* s = row(first + i);
        for (int x = 0; x < sw; ++x) dst[x] += taps[i] * s[x];
      }
    };
    for (int k = 0; k < lowSize; ++k)
      filter(base + static_cast<std::size_t>(lowAt + k) * stride, 2 * k - 4, f.low, kLowTaps);
    for (int k = 0; k < highSize; ++k)
      filter(base + static_cast<std::size_t>(highAt + k) * stride, 2 * k - 2, f.high, kHighTaps);
  }
}

}  // namespace

void Decompose(float* image, int width, int height, const Trees& trees) {
  (void)height;
  std::vector<float> scratch;
  for (const Node& node : trees.nodes) {
    AnalyseRows(image, width, node, &scratch);
    AnalyseColumns(image, width, node, &scratch);
  }
}

int Reconstruct(float* image, int width, int height, const Trees& trees, const TransformTable& table) {
  (void)height;
  std::vector<float> scratch;
  SynthesisPlan rows, cols;
  for (int i = 19; i >= 0; --i) {
    const Node& node = trees.nodes[static_cast<std::size_t>(i)];
    if (node.w <= 0 || node.h <= 0) continue;
    if (int rc = Plan(&cols, node.h, node.inv_col, table)) return rc;
    SynthesiseColumns(image, width, node, cols, &scratch);
    if (int rc = Plan(&rows, node.w, node.inv_row, table)) return rc;
    SynthesiseRows(image, width, node, rows, &scratch);
  }
  return 0;
}

}  // namespace tessellor::wsq_detail
