// Value rules of ANSI/NIST-ITL 1-2007, record type by record type: field
// formats (dates CCYYMMDD, numbers, fixed forms such as NN.NN) and the code
// tables (impression types, finger and palm positions, compression labels,
// colour spaces, scale units and the like).
#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

#include "conformance/checker.h"

namespace tessellor::conformance_detail {

namespace {

using Items = std::vector<std::string_view>;

bool In(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

std::string Joined(std::initializer_list<std::string_view> set) {
  std::string out;
  for (std::string_view s : set) out += (out.empty() ? "" : ", ") + std::string(s);
  return out;
}

// Impression types (2007 table of finger and palm impression codes).
bool IsImpressionCode(long long v) { return (v >= 0 && v <= 8) || (v >= 10 && v <= 15) || (v >= 20 && v <= 29); }
bool IsFingerImpression(long long v) { return (v >= 0 && v <= 8) || (v >= 20 && v <= 29); }
bool IsLatentImpression(long long v) { return (v >= 4 && v <= 7) || (v >= 12 && v <= 15); }
bool IsPalmImpression(long long v) { return v >= 10 && v <= 15; }
// Finger positions 0 to 15 and 19 (EJI or tip); palm positions 20 to 36.
bool IsFingerPosition(long long v) { return (v >= 0 && v <= 15) || v == 19; }
bool IsPalmPosition(long long v) { return v >= 20 && v <= 36; }

class Rules {
 public:
  Rules(Checker& c, const RecordView& r) : c_(c), r_(r) {}

  bool Has(int n) const { return c_.Has(r_, n); }
  // Present and not empty (emptiness is reported once, elsewhere).
  bool Filled(int n) const { return Has(n) && !c_.Value(r_, n).empty(); }
  std::string_view Value(int n) const { return c_.Value(r_, n); }

  void Error(int n, std::string rule, std::string message) { c_.FieldError(r_, n, std::move(rule), std::move(message)); }
  void Warning(int n, std::string rule, std::string message) { c_.FieldWarning(r_, n, std::move(rule), std::move(message)); }

  void Date(int n) {
    if (Filled(n) && !IsDate(Value(n))) Error(n, "format", Shown(Value(n)) + " is not a date CCYYMMDD");
  }

  std::optional<long long> Numeric(int n, long long min, long long max) {
    if (!Filled(n)) return std::nullopt;
    const auto v = Number(Value(n));
    if (!v) {
      Error(n, "format", Shown(Value(n)) + " is not a number");
      return std::nullopt;
    }
    if (*v < min || *v > max) {
      Error(n, "format", Value(n).size() > 12 ? "the number is too large"
                                              : std::string(Value(n)) + " is outside " + std::to_string(min) + " to " +
                                                    std::to_string(max));
      return std::nullopt;
    }
    return v;
  }

  // CSP; the 2011 edition adds UNK (unknown).
  void ColourSpace(int n) {
    if (Filled(n) && Value(n) == "UNK")
      Warning(n, "table", "colour space UNK (unknown) belongs to later editions");
    else
      OneOf(n, {"GRAY", "RGB", "SRGB", "YCC", "SYCC"}, "a colour space");
  }

  void OneOf(int n, std::initializer_list<std::string_view> set, const char* what) {
    if (Filled(n) && !In(Value(n), set))
      Error(n, "table", Shown(Value(n)) + " is not " + what + " (" + Joined(set) + ")");
  }

  void MaxLength(int n, std::size_t max) {
    if (Filled(n) && Value(n).size() > max)
      Error(n, "format", "the value has " + std::to_string(Value(n).size()) + " characters, at most " +
                             std::to_string(max) + " are allowed");
  }

  void Required(int n, const std::string& because) {
    if (!Has(n)) Error(n, "mandatory", "field " + FieldLabel(r_.type, n) + " is missing; it is mandatory " + because);
  }

  // Each subfield's first item as a number that `ok` accepts.
  template <typename Ok>
  void Codes(int n, Ok ok, const char* what) {
    if (!Filled(n)) return;
    for (const Items& items : SplitValue(Value(n))) {
      const auto v = Number(items[0]);
      if (!v || !ok(*v)) {
        Error(n, "table", Shown(items[0]) + " is not " + what);
        return;
      }
    }
  }

  void Impression(int n, bool (*suits)(long long), const char* kind) {
    const auto v = Numeric(n, 0, 255);
    if (!v) return;
    if (!IsImpressionCode(*v)) Error(n, "table", std::to_string(*v) + " is not an impression type");
    else if (!suits(*v)) Warning(n, "table", "impression type " + std::to_string(*v) + " is not " + kind);
  }

  // HLL, VLL, SLC, HPS, VPS of the variable-resolution records.
  void ImageGeometry() {
    for (int n : {6, 7})
      if (const auto v = Numeric(n, 0, 99999); v && *v == 0) Error(n, "format", "a line length of 0 pixels");
    OneOf(8, {"0", "1", "2"}, "a scale unit");
    for (int n : {9, 10})
      if (const auto v = Numeric(n, 0, 99999); v && *v == 0) Error(n, "format", "a pixel scale of 0");
  }

  // Friction ridge images below 500 ppi (19.69 ppmm) are not accepted by
  // the 2007 edition; WSQ is made for 500 ppi.
  void Resolution(bool wsqAllowed) {
    const std::string_view slc = Value(8);
    if (slc != "1" && slc != "2") return;
    const auto h = Number(Value(9));
    if (!h) return;
    const double ppi = slc == "1" ? static_cast<double>(*h) : *h * 2.54;
    if (ppi < 495) Warning(9, "format", "the scanning resolution is below 500 pixels per inch");
    if (wsqAllowed && Value(11) == "WSQ20" && ppi > 510)
      Warning(11, "table", "WSQ20 compression is meant for 500 ppi images, this one has " +
                               std::to_string(static_cast<int>(ppi + 0.5)) + " ppi");
  }

 private:
  Checker& c_;
  const RecordView& r_;
};

const std::initializer_list<std::string_view> kEyeColours = {"BLK", "BLU", "BRO", "GRY", "GRN",
                                                                  "HAZ", "MAR", "MUL", "PNK", "XXX"};

void Type1(Rules& x) {
  if (x.Filled(2) && !(x.Value(2).size() == 4 && IsDigits(x.Value(2))))
    x.Error(2, "format", Shown(x.Value(2)) + " is not a version of four digits");
  if (x.Filled(4)) {
    x.MaxLength(4, 16);
    const std::string_view tot = x.Value(4);
    if (!std::all_of(tot.begin(), tot.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }))
      x.Warning(4, "format", Shown(tot) + " holds characters other than letters and digits");
  }
  x.Date(5);
  x.Numeric(6, 1, 9);
  x.MaxLength(7, 32);
  x.MaxLength(8, 32);
  x.MaxLength(9, 40);
  x.MaxLength(10, 40);
  for (int n : {11, 12}) {
    const std::string_view v = x.Value(n);
    const bool form = v.size() == 5 && v[2] == '.' && IsDigits(v.substr(0, 2)) && IsDigits(v.substr(3));
    if (x.Filled(n) && !form) x.Error(n, "format", Shown(v) + " is not a resolution NN.NN in pixels per mm");
  }
  if (x.Filled(13)) {
    const auto subfields = SplitValue(x.Value(13));
    if (subfields.size() != 1 || subfields[0].size() > 2 || subfields[0][0].empty())
      x.Error(13, "format", "DOM must be a domain name and, optionally, a version");
  }
  if (x.Filled(14)) {
    const std::string_view v = x.Value(14);
    bool ok = v.size() == 15 && v.back() == 'Z' && IsDate(v.substr(0, 8)) && IsDigits(v.substr(8, 6));
    if (ok) ok = *Number(v.substr(8, 2)) < 24 && *Number(v.substr(10, 2)) < 60 && *Number(v.substr(12, 2)) <= 60;
    if (!ok) x.Error(14, "format", Shown(v) + " is not a time CCYYMMDDHHMMSSZ");
  }
  if (x.Filled(15)) {
    for (const Items& items : SplitValue(x.Value(15))) {
      const auto csi = Number(items[0]);
      if (items.size() < 2 || items.size() > 3 || items[0].size() > 3 || !csi) {
        x.Error(15, "format", "each DCS subfield is a character set index, its name and a version");
        break;
      }
      if (*csi > 3 && *csi < 128) {
        x.Error(15, "table", "character set index " + std::string(items[0]) + " is reserved (000 to 003, 128 to 999)");
        break;
      }
    }
  }
}

void Type9(Rules& x) {
  x.Impression(3, IsFingerImpression, "a fingerprint impression");
  x.OneOf(4, {"S", "U"}, "a minutiae format");
  if (x.Value(4) != "S") return;
  const std::string because = "when FMT is S";
  for (int n : {5, 6, 7, 10, 11}) x.Required(n, because);
  if (x.Filled(5)) {
    const Items items = SplitValue(x.Value(5))[0];
    if (items[0].empty() || items.size() < 2 || !In(items[1], {"A", "U", "E", "M"}))
      x.Error(5, "format", "OFR is a system name and a method code A, U, E or M");
  }
  // Minutiae may come from latent palm prints as well.
  x.Codes(6, [](long long v) { return IsFingerPosition(v) || IsPalmPosition(v); }, "a finger or palm position");
  for (const Items& items : x.Filled(7) ? SplitValue(x.Value(7)) : std::vector<Items>()) {
    static const std::initializer_list<std::string_view> kClasses = {
        "PA", "TA", "RS", "US", "PW", "CP", "DL", "AW", "WN", "RW", "LW", "XX", "UP", "UC", "SR", "DR"};
    if (!In(items[0], {"T", "U"})) {
      x.Error(7, "table", "the pattern classification source is T (table) or U (user-defined)");
      break;
    }
    if (items[0] == "T" && (items.size() < 2 || !In(items[1], kClasses))) {
      x.Warning(7, "table", Shown(items.size() < 2 ? std::string_view() : items[1]) +
                                " is not a pattern class of the table (" + Joined(kClasses) + ")");
      break;
    }
  }
  for (int n : {8, 9}) {
    if (!x.Filled(n)) continue;
    for (const Items& items : SplitValue(x.Value(n))) {
      if (items[0].size() != 8 || !IsDigits(items[0])) {
        x.Error(n, "format", Shown(items[0]) + " is not a position XXXXYYYY");
        break;
      }
    }
  }
  const auto min = x.Numeric(10, 0, 9999);
  x.OneOf(11, {"0", "1"}, "a ridge count indicator");
  if (min && *min > 0) x.Required(12, "when MIN is not 0");
  if (!x.Filled(12)) return;
  const auto minutiae = SplitValue(x.Value(12));
  if (min && static_cast<long long>(minutiae.size()) != *min)
    x.Error(12, "format", "MIN says " + std::to_string(*min) + " minutiae, MRC holds " + std::to_string(minutiae.size()));
  std::size_t bad = 0;
  std::string first;
  for (std::size_t i = 0; i < minutiae.size(); ++i) {
    const Items& m = minutiae[i];
    std::string problem;
    if (m.size() < 4) problem = "has fewer than four items";
    else if (!IsDigits(m[0])) problem = "has no index number";
    else if (m[1].size() != 11 || !IsDigits(m[1])) problem = "position and direction are not XXXXYYYYTTT";
    else if (*Number(m[1].substr(8, 3)) > 359) problem = "has a direction above 359";
    else if (!Number(m[2]) || *Number(m[2]) > 63) problem = "quality is not 0 to 63";
    else if (!In(m[3], {"A", "B", "C", "D"})) problem = "type is not A, B, C or D";
    if (!problem.empty() && bad++ == 0) first = "minutia " + std::to_string(i + 1) + " " + problem;
  }
  if (bad) x.Error(12, "format", first + (bad > 1 ? " (" + std::to_string(bad) + " minutiae with problems)" : ""));
}

void Type10(Rules& x) {
  x.OneOf(3, {"FACE", "SCAR", "MARK", "TATTOO"}, "an image type");
  x.Date(5);
  x.ImageGeometry();
  x.OneOf(11, {"NONE", "JPEGB", "JPEGL", "JP2", "JP2L", "PNG"}, "a compression of facial and SMT images");
  x.ColourSpace(12);
  if (x.Value(3) == "FACE") {
    x.Required(13, "for facial images");
    if (const auto sap = x.Numeric(13, 0, 99)) {
      static constexpr std::array<long long, 17> kProfiles = {0, 1, 10, 11, 12, 13, 14, 15, 20, 30, 32, 40, 41, 42, 50, 51, 52};
      if (std::find(kProfiles.begin(), kProfiles.end(), *sap) == kProfiles.end())
        x.Warning(13, "table", std::to_string(*sap) + " is not a subject acquisition profile of the table");
    }
  }
  if (In(x.Value(3), {"SCAR", "MARK", "TATTOO"})) x.Required(40, "for scars, marks and tattoos");
  x.OneOf(20, {"F", "R", "L", "A", "D"}, "a subject pose");
  if (x.Filled(21)) {
    std::string_view v = x.Value(21);
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) v.remove_prefix(1);
    const auto angle = Number(v);
    if (!angle || *angle > 180) x.Error(21, "format", Shown(x.Value(21)) + " is not an angle -180 to 180");
  }
  x.OneOf(27, kEyeColours, "an eye colour");
  if (x.Filled(28)) {
    for (const Items& items : SplitValue(x.Value(28))) {
      if (!In(items[0], {"XXX", "BAL", "BLK", "BLN", "BRO", "GRY", "RED", "SDY", "WHI", "BLU", "GRN", "ONG", "PLE", "PNK"})) {
        x.Warning(28, "table", Shown(items[0]) + " is not a hair colour of the 2007 table");
        break;
      }
    }
  }
}

const std::initializer_list<std::string_view> kFrictionCompressions = {"NONE", "WSQ20", "JPEGB", "JPEGL",
                                                                           "JP2",  "JP2L",  "PNG"};

void VariableResolution(Rules& x) {
  x.Date(5);
  x.ImageGeometry();
  if (const auto bpx = x.Numeric(12, 0, 99); bpx && *bpx < 1) x.Error(12, "format", "BPX must be at least 1");
}

void Type13(Rules& x) {
  x.Impression(3, IsLatentImpression, "a latent impression");
  VariableResolution(x);
  x.OneOf(11, kFrictionCompressions, "a compression label");
  x.Codes(13, [](long long v) { return IsFingerPosition(v) || IsPalmPosition(v); }, "a finger or palm position");
  x.Resolution(false);
}

void Type14(Rules& x) {
  x.Impression(3, [](long long v) { return IsFingerImpression(v) && !IsLatentImpression(v); }, "a tenprint impression");
  VariableResolution(x);
  x.OneOf(11, kFrictionCompressions, "a compression label");
  x.Codes(13, IsFingerPosition, "a finger position");
  if (x.Value(13) == "19") x.Required(14, "when FGP is 19 (EJI or tip)");
  x.Resolution(true);
}

void Type15(Rules& x) {
  x.Impression(3, IsPalmImpression, "a palm impression");
  VariableResolution(x);
  x.OneOf(11, kFrictionCompressions, "a compression label");
  x.Codes(13, IsPalmPosition, "a palm position (20 to 36)");
  x.Resolution(true);
}

void Type16(Rules& x) {
  VariableResolution(x);
  x.OneOf(11, kFrictionCompressions, "a compression label");
  x.ColourSpace(13);
}

void Type17(Rules& x) {
  x.OneOf(3, {"0", "1", "2"}, "a feature identifier (0 undefined, 1 right eye, 2 left eye)");
  VariableResolution(x);
  x.OneOf(11, {"NONE", "JPEGB", "JPEGL", "JP2", "JP2L", "PNG"}, "a compression of iris images");
  x.ColourSpace(13);
  x.Numeric(14, 0, 65535);
  x.Numeric(15, 0, 65535);
  if (x.Filled(16)) {
    const Items items = SplitValue(x.Value(16))[0];
    if (items.size() != 3 || !std::all_of(items.begin(), items.end(), [](std::string_view i) { return In(i, {"0", "1", "2"}); }))
      x.Error(16, "format", "IPC is three items, each 0, 1 or 2");
  }
  x.OneOf(20, kEyeColours, "an eye colour");
}

void Type99(Rules& x) {
  x.Date(5);
  auto hex = [](std::string_view v, std::size_t max) {
    if (v.size() > 2 && (v.substr(0, 2) == "0x" || v.substr(0, 2) == "0X")) v.remove_prefix(2);
    return !v.empty() && v.size() <= max &&
           std::all_of(v.begin(), v.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
  };
  if (x.Filled(100) && x.Value(100) != "0101") x.Warning(100, "table", Shown(x.Value(100)) + " is not CBEFF version 0101");
  if (x.Filled(101) && !hex(x.Value(101), 8)) x.Error(101, "format", Shown(x.Value(101)) + " is not a biometric type in hexadecimal");
  for (int n : {103, 104})
    if (x.Filled(n) && !hex(x.Value(n), 4)) x.Error(n, "format", Shown(x.Value(n)) + " is not four hexadecimal digits");
}

}  // namespace

void CheckFieldValues(Checker& c, const RecordView& r) {
  Rules x(c, r);
  switch (r.type) {
    case 1: Type1(x); break;
    case 9: Type9(x); break;
    case 10: Type10(x); break;
    case 13: Type13(x); break;
    case 14: Type14(x); break;
    case 15: Type15(x); break;
    case 16: Type16(x); break;
    case 17: Type17(x); break;
    case 99: Type99(x); break;
    default: break;  // Type 2: only LEN and IDC belong to the standard
  }
}

void CheckBinaryHeader(Checker& c, const RecordView& r) {
  const auto b = c.Bytes();
  const std::int64_t s = r.scan->start;
  auto at = [&](int offset) { return static_cast<long long>(b[static_cast<std::size_t>(s + offset)]); };
  auto word = [&](int offset) { return at(offset) * 256 + at(offset + 1); };
  auto error = [&](int field, int offset, std::string rule, std::string message) {
    c.Add(Severity::kError, &r, field, s + offset, std::move(rule), std::move(message));
  };
  auto warning = [&](int field, int offset, std::string rule, std::string message) {
    c.Add(Severity::kWarning, &r, field, s + offset, std::move(rule), std::move(message));
  };
  if (r.type >= 3 && r.type <= 6) {
    const long long imp = at(5);
    if (!IsImpressionCode(imp)) error(3, 5, "table", std::to_string(imp) + " is not an impression type");
    else if (!IsFingerImpression(imp) || IsLatentImpression(imp))
      warning(3, 5, "table", "impression type " + std::to_string(imp) + " is not a tenprint impression");
    if (at(6) == 255) error(4, 6, "table", "the first finger position is 255 (unused)");
    for (int k = 0; k < 6; ++k) {
      const long long p = at(6 + k);
      if (p != 255 && !(p >= 0 && p <= 15)) {
        error(4, 6 + k, "table", "finger position " + std::to_string(k + 1) + " is " + std::to_string(p) +
                                     ", not a finger position or 255");
        break;
      }
    }
    if (at(12) > 1) error(5, 12, "table", "ISR is " + std::to_string(at(12)) + ", not 0 (minimum) or 1 (native)");
    if (word(13) == 0) error(6, 13, "format", "a line length of 0 pixels");
    if (word(15) == 0) error(7, 15, "format", "a line length of 0 pixels");
    const long long code = at(17);
    if (r.type <= 4 && code > 6)
      error(8, 17, "table", "GCA " + std::to_string(code) + " is not a compression code (0 to 6)");
    if (r.type >= 5 && code > 1)
      error(8, 17, "table", "BCA " + std::to_string(code) + " is not 0 (uncompressed) or 1 (Group 4)");
  } else if (r.type == 8) {
    if (at(5) > 1) error(3, 5, "table", "SIG is " + std::to_string(at(5)) + ", not 0 (subject) or 1 (official)");
    if (at(6) > 2)
      error(4, 6, "table", "SRT is " + std::to_string(at(6)) + ", not 0 (uncompressed), 1 (Group 4) or 2 (vectors)");
    if (at(7) > 1) error(5, 7, "table", "ISR is " + std::to_string(at(7)) + ", not 0 or 1");
    if (at(6) != 2) {
      if (word(8) == 0) error(6, 8, "format", "a line length of 0 pixels");
      if (word(10) == 0) error(7, 10, "format", "a line length of 0 pixels");
    }
  }
}

}  // namespace tessellor::conformance_detail
