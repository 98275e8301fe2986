// tessellor-cli render: decodes a transaction's record images as the main
// window does (type by type, Type 9 last) and writes each non-empty display
// bitmap as OUTDIR/type<T>_<IDC>.png.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "record_images/minutiae_overlay.h"
#include "record_images/memory_reuse.h"
#include "record_images/parallel_for.h"
#include "codecs/png_write.h"
#include "record_images/record_images.h"
#include "core/transaction.h"

namespace {

namespace fs = std::filesystem;
using tessellor::TransactionFile;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::cerr << "usage: tessellor-cli render FILE OUTDIR [--type T --idc N]\n";
  return kExitUsage;
}

std::optional<int> Number(std::string_view text) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto v = tessellor::ParseInteger(text);
  if (!v) return std::nullopt;
  return *v;
}

void Decode(TransactionFile& tf, int type) {
  if (type == 9) {
    tessellor::DecodeMinutiaeOverlays(tf);
  } else {
    tessellor::DecodeRecordImages(tf, type);
  }
}

}  // namespace

int RunRenderCommand(int argc, char** argv) {
  tessellor::KeepFreedMemoryForReuse();
  std::vector<std::string_view> positional;
  std::optional<int> onlyType, onlyIdc;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--type" || a == "--idc") {
      if (i + 1 >= argc) return Usage();
      const auto v = Number(argv[++i]);
      if (!v) return Usage();
      (a == "--type" ? onlyType : onlyIdc) = *v;
    } else if (a == "--help" || a == "-h") {
      std::cout << "usage: tessellor-cli render FILE OUTDIR [--type T --idc N]\n";
      return kExitOk;
    } else if (!a.empty() && a.front() == '-') {
      return Usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2 || onlyType.has_value() != onlyIdc.has_value()) return Usage();
  if (onlyType && std::find(tessellor::kRenderOrder.begin(), tessellor::kRenderOrder.end(), *onlyType) ==
                      tessellor::kRenderOrder.end()) {
    std::cerr << "tessellor-cli render: type " << *onlyType << " has no images\n";
    return kExitUsage;
  }

  TransactionFile tf;
  tf.SetReporter(tessellor::StderrReporter);
  if (tf.ReadTransactionFile(fs::path(positional[0])) == 0 || !tf.Loaded()) return kExitFailed;
  const fs::path outDir(positional[1]);
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (!fs::is_directory(outDir, ec)) {
    std::cerr << "Error: cannot create folder " << outDir.string() << '\n';
    return kExitFailed;
  }

  int written = 0;
  bool failed = false;
  for (int type : tessellor::kRenderOrder) {
    if (onlyType && type != *onlyType) continue;
    if (!tf.Present(type)) continue;
    Decode(tf, type);
    const auto* list = tf.Records(type);
    if (list == nullptr) continue;
    // The type's pictures are compressed and written on every core; what is
    // said about them follows in record order.
    struct Output {
      const tessellor::LogicalRecord* record;
      int idc;
      fs::path file;  // empty: nothing to write
      bool ok = false;
    };
    std::vector<Output> outputs;
    for (const auto& record : *list) {
      // Named like the extracted files: the IDC as a number ("01" is 1).
      const int idc = tessellor::ParseIntegerOr(record->idc, -1);
      if (onlyIdc && idc != *onlyIdc) continue;
      Output out{record.get(), idc, {}};
      if (record->bitmap && !record->bitmap->Empty())
        out.file = outDir / ("type" + std::to_string(type) + "_" + std::to_string(idc) + ".png");
      outputs.push_back(std::move(out));
    }
    tessellor::ParallelFor(outputs.size(), [&outputs](std::size_t i) {
      Output& out = outputs[i];
      if (!out.file.empty()) out.ok = tessellor::WriteBitmapPng(*out.record->bitmap, out.file);
    });
    for (const Output& out : outputs) {
      if (out.file.empty()) {
        // A record with data but no picture says why.
        if (out.record->hasImageData && !out.record->imageNote.empty())
          std::cerr << "type" << type << "_" << out.idc << ": " << out.record->imageNote << '\n';
      } else if (!out.ok) {
        std::cerr << "Error: cannot write " << out.file.string() << '\n';
        failed = true;
      } else {
        ++written;
      }
    }
  }
  if (onlyType && written == 0) {
    std::cerr << "tessellor-cli render: no image for type " << *onlyType << " IDC " << *onlyIdc << '\n';
    return kExitFailed;
  }
  return failed ? kExitFailed : kExitOk;
}
