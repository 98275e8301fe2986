// tessellor-cli json, from-json and delete: a transaction as JSON and back,
// and removing records and fields. Files are written through temporary files
// renamed over the targets, so a failure leaves the old file as it was.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_support.h"
#include "core/transaction.h"
#include "core/transaction_json.h"

namespace fs = std::filesystem;
using tessellor::FileLock;
using tessellor::TransactionFile;
using namespace tessellor::cli;

namespace {

int InterchangeUsage() {
  std::cerr << "usage: tessellor-cli json FILE [-o OUT.json] [--images inline|files]\n"
               "       tessellor-cli from-json IN.json OUT [--as-is]\n"
               "       tessellor-cli delete FILE TYPE IDC [FIELD] [-o OUT]\n";
  return kExitUsage;
}

// Takes "NAME VALUE" out of the arguments; false when NAME has no value.
bool TakeOption(std::vector<std::string_view>& args, std::string_view name, std::optional<std::string_view>& value) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      if (i + 1 >= args.size()) return false;
      value = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return true;
    }
  }
  return true;
}

bool TakeFlag(std::vector<std::string_view>& args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool HasUnknownOption(const std::vector<std::string_view>& args) {
  for (std::string_view a : args) {
    if (a.size() > 1 && a.front() == '-') {
      std::cerr << "tessellor-cli: unknown option " << a << '\n';
      return true;
    }
  }
  return false;
}

int CommandJson(std::vector<std::string_view> args) {
  std::optional<std::string_view> out, images;
  if (!TakeOption(args, "-o", out) || !TakeOption(args, "--images", images)) return InterchangeUsage();
  if (HasUnknownOption(args) || args.size() != 1) return InterchangeUsage();
  tessellor::JsonImages mode = tessellor::JsonImages::kInline;
  if (images) {
    if (*images == "files") {
      mode = tessellor::JsonImages::kFiles;
    } else if (*images != "inline") {
      std::cerr << "tessellor-cli: --images takes inline or files\n";
      return InterchangeUsage();
    }
  }
  if (mode == tessellor::JsonImages::kFiles && !out) {
    std::cerr << "tessellor-cli: --images files needs -o OUT.json (the files go beside it)\n";
    return InterchangeUsage();
  }
  TransactionFile tf;
  if (!Load(tf, args[0])) return kExitFailed;
  if (out) return tessellor::ExportTransactionJson(tf, SavePath(*out), mode) == 1 ? kExitOk : kExitFailed;
  tessellor::JsonExportOptions options;
  std::cout << tessellor::TransactionToJson(tf.Buffer(), options, nullptr);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tessellor-cli: cannot write the JSON of " << args[0] << " to standard output\n";
    return kExitFailed;
  }
  return kExitOk;
}

int CommandFromJson(std::vector<std::string_view> args) {
  const bool asIs = TakeFlag(args, "--as-is");
  if (HasUnknownOption(args) || args.size() != 2) return InterchangeUsage();
  TransactionFile tf;
  tf.SetReporter(PrintReport);
  if (tessellor::ImportTransactionJson(tf, fs::path(args[0]), asIs) != 1) return kExitFailed;
  return tf.WriteTransactionFile(SavePath(args[1])) == 1 ? kExitOk : kExitFailed;
}

int CommandDelete(std::vector<std::string_view> args) {
  std::optional<std::string_view> out;
  if (!TakeOption(args, "-o", out) || !TakeOption(args, "--output", out)) return InterchangeUsage();
  if (args.size() != 3 && args.size() != 4) return InterchangeUsage();
  const auto type = tessellor::ParseInteger(args[1]);
  const auto idc = tessellor::ParseInteger(args[2]);
  if (!type || !idc) return InterchangeUsage();
  FileLock lock;
  if (!LockForEdit(args[0], lock)) return kExitFailed;
  TransactionFile tf;
  if (!Load(tf, args[0])) return kExitFailed;
  if (args.size() == 3) {
    if (tf.DeleteRecord(*type, *idc) != 1) return kExitFailed;
    std::cout << "Deleted the Type-" << *type << " record with IDC " << *idc << '\n';
    // Minutiae describe the finger image with their IDC.
    if (*type == 4 || *type == 13 || *type == 14) {
      const bool imageLeft = tf.FindRecord(4, *idc) || tf.FindRecord(13, *idc) || tf.FindRecord(14, *idc);
      if (!imageLeft && tf.FindRecord(9, *idc))
        std::cerr << "note: the Type-9 record with IDC " << *idc << " described the deleted image\n";
    }
  } else {
    const auto number = tessellor::ParseInteger(args[3]);
    if (tf.DeleteField(*type, *idc, number ? *number : -1, number ? std::string_view() : args[3]) != 1)
      return kExitFailed;
    std::cout << "Deleted field " << args[3] << " of the Type-" << *type << " record"
              << (*type == 1 ? std::string() : " with IDC " + std::to_string(*idc)) << '\n';
  }
  if (tf.LastErrorText() != kOk) return kExitFailed;
  return tf.WriteTransactionFile(SavePath(out ? *out : args[0])) == 1 ? kExitOk : kExitFailed;
}

}  // namespace

// Returns -1 when the command is not one of these.
int RunInterchangeCommand(std::string_view command, const std::vector<std::string_view>& args) {
  if (command == "json") return CommandJson(args);
  if (command == "from-json") return CommandFromJson(args);
  if (command == "delete") return CommandDelete(args);
  return -1;
}
