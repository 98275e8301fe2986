// tessellor-cli convert IN OUT: reads an image file and writes it in the
// format of OUT's extension through the image file library.
// tessellor-cli convert --batch INDIR OUTDIR --to EXT: the same for every image
// file of a folder, several files at once.
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/batch_run.h"
#include "batch/conversion_plan.h"
#include "codecs/imagefile/imagefile.h"
#include "codecs/wsq/wsq.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr,
               "usage: tessellor-cli convert IN OUT [--bitrate B --ppi P --comment C]\n"
               "                     [--tiff none|zip|packbits --predictor N] [--quality Q]\n"
               "       tessellor-cli convert --batch INDIR OUTDIR --to EXT [--from LIST] [--recursive]\n"
               "                     [-j N] [--shard K/N] [the options above]\n"
               "formats by extension: read wsq jp2 jpc tif png jpg bmp tga rgb gif psd iff cel pcx;\n"
               "write wsq jp2 jpc tif png jpg bmp tga rgb\n"
               "--batch converts every image file of INDIR (of the formats in LIST, e.g. bmp,png;\n"
               "default: every format of the image viewer's list) into OUTDIR/<name>.EXT;\n"
               "--recursive walks subfolders and repeats the tree; -j N converts N files at\n"
               "once (default: one per core); --shard K/N takes one share of the files, as\n"
               "extract --batch does. Formats only the program's window reads are skipped\n"
               "and named in the summary.\n");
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

// The options of the writers, as the command line gives them.
struct WriteOptions {
  tessellor::WsqFileInfo wsq;
  tessellor::TiffOptions tiff;
  int quality = 100;

  WriteOptions() {
    wsq.depth = 24;
    tiff.predictor = 2;
  }
  tessellor::ImageWriteOptions For(const std::string& ext) const {
    if (ext == "wsq") return wsq;
    if (ext == "tif") return tiff;
    if (ext == "jpg") return quality;
    if (ext == "jp2" || ext == "jpc") return ext;
    return {};
  }
};

// Takes a writer option and its value from argv[i], argv[i + 1]; 0 when it
// is not one, -1 when its value is bad, else the number of arguments taken.
int ParseWriteOption(int argc, char** argv, int i, WriteOptions& options) {
  const std::string_view option = argv[i];
  if (option != "--comment" && option != "--tiff" && option != "--bitrate" && option != "--ppi" &&
      option != "--predictor" && option != "--quality")
    return 0;
  if (i + 1 >= argc) return -1;
  const char* value = argv[i + 1];
  double number = 0;
  if (option == "--comment") {
    options.wsq.comment = value;
  } else if (option == "--tiff") {
    const std::string_view v = value;
    // The choices the image viewer offers: none, ZIP (Deflate), PackBits.
    if (v == "none")
      options.tiff.compression = tessellor::kTiffNone;
    else if (v == "zip")
      options.tiff.compression = tessellor::kTiffDeflate;
    else if (v == "packbits")
      options.tiff.compression = tessellor::kTiffPackBits;
    else
      return -1;
  } else if (!ParseNumber(value, &number)) {
    return -1;
  } else if (option == "--bitrate") {
    if (!(number >= tessellor::kWsqMinBitrate && number <= tessellor::kWsqMaxBitrate)) {
      std::fprintf(stderr, "Error: --bitrate %s is outside %g to %g bits per pixel\n", value,
                   tessellor::kWsqMinBitrate, tessellor::kWsqMaxBitrate);
      return -1;
    }
    options.wsq.bit_rate = number;
  } else if (option == "--ppi") {
    options.wsq.ppi = static_cast<int>(number);
  } else if (option == "--predictor") {
    options.tiff.predictor = static_cast<std::uint16_t>(number);
  } else {
    options.quality = static_cast<int>(number);
  }
  return 2;
}

namespace fs = std::filesystem;

// One file of a batch: read with the library's reader of its format and
// written the safe way under its name below the output root, whose folders
// are made without following any link.
tessellor::FileOutcome ConvertOne(const fs::path& file, const tessellor::OutputFolder& root,
                                  const fs::path& output, const fs::path& target, const WriteOptions& options,
                                  const std::string& outExt) {
  tessellor::FileOutcome outcome;
  outcome.file = file;
  auto fail = [&](std::string text) {
    outcome.ok = false;
    outcome.reason = text;
    outcome.reports.push_back(std::move(text));
  };
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  tessellor::ImageDescriptor image;
  tessellor::WsqFileInfo readWsq;
  tessellor::TiffOptions readTiff;
  if (tessellor::ReadImageFileAs(file, tessellor::LibraryReaderExtension(ext), image,
                                 {&readWsq, &readTiff}) != tessellor::kImageOk ||
      image.Empty()) {
    fail("Error reading: " + tessellor::ImageErrorText());
    return outcome;
  }
  // Written from the 24-bit picture the image viewer would show and save,
  // so that every writer takes every input depth.
  tessellor::DibSection section;
  if (tessellor::DescriptorToBitmap(image, tessellor::kBlendNone, section) != tessellor::kImageOk) {
    fail("Error reading: " + tessellor::ImageErrorText());
    return outcome;
  }
  FreeImage(image);
  const tessellor::Bitmap picture = tessellor::DibSectionToDisplayBitmap(section);
  if (picture.Empty()) {
    fail("Error reading: " + std::string(tessellor::ImageErrorText(tessellor::kImageNoMemory)));
    return outcome;
  }
  const fs::path relative = target.lexically_relative(output);
  std::string reason;
  const tessellor::OutputFolder folder = root.Subfolder(relative.parent_path(), true, reason);
  if (!folder.IsOpen()) {
    fail(tessellor::CannotCreateFolderText(target.parent_path(), reason));
    return outcome;
  }
  if (tessellor::WriteBitmapToFileIn(picture, folder, relative.filename().string(), options.For(outExt)) !=
      tessellor::kImageOk)
    fail("Error writing " + target.string() + ": " + tessellor::ImageErrorText());
  return outcome;
}

bool ParseJobs(std::string_view text, int* jobs) {
  char* end = nullptr;
  const std::string value(text);
  const long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || n < 1 || n > 1024) return false;
  *jobs = static_cast<int>(n);
  return true;
}

int RunConvertBatch(int argc, char** argv) {
  WriteOptions options;
  std::vector<std::string> positional;
  std::string to;
  std::string from;
  bool recursive = false;
  int jobs = tessellor::DefaultJobCount();
  tessellor::RunShard shard;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--batch") continue;
    if (a == "--recursive") {
      recursive = true;
      continue;
    }
    if (a.starts_with("-j") && a.size() > 2) {
      if (!ParseJobs(a.substr(2), &jobs)) return Usage();
      continue;
    }
    if (a == "-j" || a == "--jobs" || a == "--to" || a == "--from" || a == "--shard") {
      if (i + 1 >= argc) return Usage();
      const std::string_view value = argv[++i];
      if (a == "--to") {
        to = value;
      } else if (a == "--from") {
        from = value;
      } else if (a == "--shard") {
        const std::optional<tessellor::RunShard> parsed = tessellor::ParseRunShard(value);
        if (!parsed) return Usage();
        shard = *parsed;
      } else if (!ParseJobs(value, &jobs)) {
        return Usage();
      }
      continue;
    }
    const int taken = ParseWriteOption(argc, argv, i, options);
    if (taken < 0) return Usage();
    if (taken > 0) {
      i += taken - 1;
      continue;
    }
    if (a.size() > 1 && a.front() == '-') {
      std::fprintf(stderr, "tessellor-cli: unknown option %s\n", argv[i]);
      return Usage();
    }
    positional.emplace_back(a);
  }
  if (positional.size() != 2 || positional[0].empty() || positional[1].empty()) return Usage();
  if (!to.empty() && to.front() == '.') to.erase(0, 1);
  for (char& c : to) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int outputItem = -1;
  const auto& outputs = tessellor::ConverterOutputFormats();
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].extension == to) outputItem = static_cast<int>(i);
  if (outputItem < 0) {
    std::fprintf(stderr, "tessellor-cli: --to needs one of wsq bmp tif png jpg tga rgb jp2 jpc\n");
    return Usage();
  }

  // The input formats: the list given, else every one.
  const auto& inputs = tessellor::ConverterInputFormats();
  std::vector<int> items;
  if (from.empty()) {
    for (int i = 1; i < static_cast<int>(inputs.size()); ++i) items.push_back(i);
  } else {
    std::string_view list = from;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      std::string name(list.substr(0, comma));
      if (!name.empty() && name.front() == '.') name.erase(0, 1);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      int found = -1;
      for (int i = 1; i < static_cast<int>(inputs.size()); ++i)
        if (inputs[static_cast<std::size_t>(i)].extension == name) found = i;
      if (found < 0) {
        std::fprintf(stderr, "tessellor-cli: unknown input format in --from: %s\n", name.c_str());
        return Usage();
      }
      items.push_back(found);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }

  const fs::path input = tessellor::RootWithoutTrailingSeparator(positional[0]);
  const fs::path output = tessellor::RootWithoutTrailingSeparator(positional[1]);
  switch (tessellor::CheckRunFolders(input, output)) {
    case tessellor::FolderCheck::kInputMissing:
      std::fprintf(stderr, "%s\n", std::string(tessellor::kInputMissingText).c_str());
      return kExitFailure;
    case tessellor::FolderCheck::kOutputEmpty:
      return Usage();
    case tessellor::FolderCheck::kOutputMissing:
      if (!tessellor::CreateFolder(output)) {
        std::fprintf(stderr, "%s\n", std::string(tessellor::kOutputNotCreatedText).c_str());
        return kExitFailure;
      }
      break;
    case tessellor::FolderCheck::kOk:
      break;
  }

  std::string reason;
  const tessellor::OutputFolder root = tessellor::OutputFolder::Open(output, false, reason);
  if (!root.IsOpen()) {
    std::fprintf(stderr, "Error: cannot open the output folder %s: %s\n", output.string().c_str(),
                 reason.c_str());
    return kExitFailure;
  }

  std::vector<fs::path> listed;
  tessellor::CollectConversionFiles(input, items, recursive, listed);
  // What the library reads is converted; the rest is counted and named.
  tessellor::RunSummary summary;
  std::map<std::string, std::size_t> skipped;
  std::vector<fs::path> files;
  std::vector<fs::path> targets;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const fs::path& file = listed[i];
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tessellor::LibraryReaderExtension(ext).empty()) {
      // Each skipped file is counted by one share only.
      if (shard.Takes(i)) ++skipped[ext];
      continue;
    }
    files.push_back(file);
    targets.push_back(tessellor::ConversionOutputPath(
        tessellor::ConversionTarget(file, input, output, recursive), outputItem));
  }
  summary.skipped.assign(skipped.begin(), skipped.end());

  // Two files of the list with one target (face.jpg and face.gif): the later
  // one is written under the first numbered name no file of the list has
  // (face_2.png), as the window's converter does, instead of replacing the
  // other's picture. Chosen over the whole list, so every share of a run
  // names them alike.
  std::vector<std::string> renamed(files.size());
  {
    std::set<fs::path> taken(targets.begin(), targets.end());
    std::set<fs::path> used;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (used.insert(targets[i]).second) continue;
      const fs::path plain = targets[i];
      for (int n = 2;; ++n) {
        const fs::path candidate = plain.parent_path() / (plain.stem().string() + "_" + std::to_string(n) +
                                                          plain.extension().string());
        if (taken.insert(candidate).second) {
          used.insert(candidate);
          targets[i] = candidate;
          renamed[i] = "written as " + candidate.filename().string() + ", since " +
                       plain.filename().string() + " holds another file of this run";
          break;
        }
      }
    }
  }

  // Files written to one target are converted by one worker in list order.
  // A shard takes whole groups, so that no two machines write one target.
  std::vector<std::vector<std::size_t>> units;
  {
    std::vector<std::vector<std::size_t>> groups = tessellor::GroupByKey(targets);
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (shard.Takes(g)) units.push_back(std::move(groups[g]));
  }
  std::size_t shareFiles = 0;
  for (const auto& unit : units) shareFiles += unit.size();
  summary.found = shareFiles;
  std::mutex doneMutex;
  std::size_t done = 0;
  const std::string outExt(outputs[static_cast<std::size_t>(outputItem)].extension);
  const auto started = std::chrono::steady_clock::now();
  tessellor::RunUnitsInParallel(units.size(), jobs, [&](std::size_t unit, int) {
    for (const std::size_t index : units[unit]) {
      tessellor::FileOutcome outcome;
      std::vector<std::string> libraryReports;
      tessellor::SetThreadImageFileReporter(
          [&libraryReports](std::string_view caption, std::string_view text) {
            libraryReports.push_back(std::string(caption) + ": " + std::string(text));
          });
      try {
        outcome = ConvertOne(files[index], root, output, targets[index], options, outExt);
      } catch (const std::bad_alloc&) {
        outcome.file = files[index];
        outcome.ok = false;
        outcome.reason = "Error reading: out of memory";
        outcome.reports.push_back(outcome.reason);
      }
      outcome.index = index;
      if (outcome.ok && !renamed[index].empty()) outcome.reports.push_back(renamed[index]);
      tessellor::SetThreadImageFileReporter({});
      outcome.reports.insert(outcome.reports.begin(), libraryReports.begin(), libraryReports.end());

      const std::lock_guard lock(doneMutex);
      summary.Add(outcome);
      ++done;
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const std::string left = tessellor::TimeLeftText(elapsed, done, shareFiles);
      std::fprintf(stderr, "%zu %% [%zu/%zu] %s%s%s\n", done * 100 / shareFiles, done, shareFiles,
                   files[index].string().c_str(), left.empty() ? "" : "  ", left.c_str());
      for (const std::string& report : outcome.reports) std::fprintf(stderr, "  %s\n", report.c_str());
    }
  });
  summary.SortInListOrder();
  std::fputs(tessellor::SummaryText(summary, "converted").c_str(), stderr);
  return summary.failed > 0 ? kExitFailure : 0;
}

}  // namespace

int RunConvertCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--batch") return RunConvertBatch(argc, argv);
  if (argc < 3) return Usage();
  const std::string in = argv[1];
  const std::string out = argv[2];
  WriteOptions writeOptions;
  for (int i = 3; i < argc; ++i) {
    const int taken = ParseWriteOption(argc, argv, i, writeOptions);
    if (taken <= 0) return Usage();
    i += taken - 1;
  }
  tessellor::ImageDescriptor image;
  tessellor::WsqFileInfo readWsq;
  tessellor::TiffOptions readTiff;
  if (tessellor::ReadImageFile(in, image, {&readWsq, &readTiff}) != tessellor::kImageOk) {
    std::fprintf(stderr, "Error reading %s: %s\n", in.c_str(), tessellor::ImageErrorText().c_str());
    return kExitFailure;
  }
  const unsigned bits = image.bits_per_pixel;
  const tessellor::ImageWriteOptions options = writeOptions.For(LowerExtension(out));
  // Written as the viewer writes the bitmap it shows: 32-bit pixels and the
  // transparent palette entry flattened over the background colour.
  if (tessellor::FlattenOverBackground(image) != tessellor::kImageOk ||
      tessellor::WriteImageFile(image, out, options) != tessellor::kImageOk) {
    std::fprintf(stderr, "Error writing %s: %s\n", out.c_str(), tessellor::ImageErrorText().c_str());
    return kExitFailure;
  }
  std::printf("%s: %ux%u, %u bits per pixel -> %s\n", in.c_str(), image.width, image.height, bits,
              out.c_str());
  return 0;
}
