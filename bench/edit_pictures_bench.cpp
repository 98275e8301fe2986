// What the window waits for after an edit, undo, redo or deletion on a
// 50 MB transaction of 100 WSQ images (Type 14, 2400 x 2200, about 500 kB
// each): the core's splice and re-index plus decoding the pictures the step
// changed. BM_DecodeEveryPicture is what decoding the whole type costs, which
// every such step used to pay.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wsq/wsq.h"
#include "core/edit_history.h"
#include "core/error_report.h"
#include "core/transaction.h"
#include "record_images/record_images.h"
#include "tests/core/transaction_builder.h"

namespace {

using namespace testing_nist;
using tessellor::EditHistory;
using tessellor::TransactionFile;

constexpr int kRecords = 100;
constexpr int kWidth = 2400, kHeight = 2200;

std::string Wsq() {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double d = std::hypot(x - kWidth * 0.45, (y - kHeight * 0.55) * 1.2);
      px[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(128 + 100 * std::sin(d / 3.0));
    }
  std::vector<std::uint8_t> out;
  tessellor::wsq_encode_1(&out, px.data(), kWidth, kHeight, 8, 500, 0.75f, {});
  return {out.begin(), out.end()};
}

std::unique_ptr<TransactionFile> Loaded() {
  static const std::string bytes = [] {
    const std::string wsq = Wsq();
    std::vector<Entry> entries = {{2, "0", Tagged(2, {{2, "0"}, {18, "DOE, JOHN"}})}};
    for (int i = 1; i <= kRecords; ++i)
      entries.push_back({14, std::to_string(i),
                         Tagged(14, {{2, std::to_string(i)},
                                     {3, "0"},
                                     {4, "SOURCE"},
                                     {5, "20240101"},
                                     {6, std::to_string(kWidth)},
                                     {7, std::to_string(kHeight)},
                                     {8, "1"},
                                     {9, "500"},
                                     {10, "500"},
                                     {11, "WSQ20"},
                                     {12, "8"},
                                     {13, std::to_string(i % 10 + 1)},
                                     {999, wsq}})});
    return Transaction(entries);
  }();
  auto t = std::make_unique<TransactionFile>();
  t->SetSettings(tessellor::CoreSettings{});
  t->SetReporter(tessellor::SilentReporter);
  t->ReadTransactionBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           static_cast<std::int64_t>(bytes.size()));
  tessellor::DecodeRecordImages(*t, 14);
  return t;
}

void BM_DecodeEveryPicture(benchmark::State& state) {
  auto t = Loaded();
  for (auto _ : state) {
    for (auto& record : *t->Records(14)) record->imageDigest = 0;  // nothing counts as decoded
    tessellor::DecodeRecordImages(*t, 14);
  }
  state.counters["MB"] = static_cast<double>(t->Length()) / 1e6;
}
BENCHMARK(BM_DecodeEveryPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of one image record edited, then undone and redone: each step
// re-indexes the type and decodes the one record it changed.
void BM_UndoRedoFieldEditWithPictures(benchmark::State& state) {
  auto t = Loaded();
  EditHistory history;
  history.BeginEdit(*t);
  t->SetFieldValue(14, 50, 4, "", "ANOTHER SOURCE");
  history.EndEdit(*t);
  tessellor::DecodeRecordImages(*t, 14);
  for (auto _ : state) {
    history.Undo(*t);
    tessellor::DecodeRecordImages(*t, 14);
    history.Redo(*t);
    tessellor::DecodeRecordImages(*t, 14);
  }
  state.counters["steps_per_iteration"] = 2;
}
BENCHMARK(BM_UndoRedoFieldEditWithPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

// An image record deleted, then undone and redone: the CNT changes, so every
// type is re-indexed; only the record that comes back is decoded.
void BM_UndoRedoRecordDeletionWithPictures(benchmark::State& state) {
  auto t = Loaded();
  EditHistory history;
  history.BeginEdit(*t);
  t->DeleteRecord(14, 50);
  history.EndEdit(*t);
  for (auto _ : state) {
    history.Undo(*t);
    tessellor::DecodeRecordImages(*t, 14);
    history.Redo(*t);
    tessellor::DecodeRecordImages(*t, 14);
  }
  if (t->RecordCount(14) != kRecords - 1) state.SkipWithError("undo and redo did not end at the deletion");
  state.counters["steps_per_iteration"] = 2;
}
BENCHMARK(BM_UndoRedoRecordDeletionWithPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
