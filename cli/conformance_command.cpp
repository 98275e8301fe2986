// tessellor-cli check FILE --standard: the consistency check and the rules of
// ANSI/NIST-ITL 1-2007, one line per finding, or JSON.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/budget_option.h"
#include "conformance/conformance.h"
#include "core/transaction.h"

// `budgetMb`: the --memory-budget option, when given.
int RunStandardCheck(std::string_view path, bool json, std::optional<std::int64_t> budgetMb) {
  if (!budgetMb && !tessellor::cli::MemoryBudgetFromEnvironment(&budgetMb)) return 2;
  tessellor::TransactionFile tf;
  tf.SetReporter([](const std::string&) {});
  if (tf.ReadTransactionFile(std::filesystem::path(path)) == 0) {
    std::cerr << path << ": " << tf.LastErrorText() << '\n';
    return 1;
  }
  tessellor::cli::UseMemoryBudget(budgetMb, tf.Settings());
  const std::vector<tessellor::Finding> findings = tessellor::CheckConformance(tf);
  if (json) {
    std::cout << tessellor::FindingsToJson(findings);
  } else {
    for (const auto& f : findings) std::cout << tessellor::FormatFinding(f) << '\n';
    std::cout << path << ": " << tessellor::ErrorCount(findings) << " errors, " << tessellor::WarningCount(findings)
              << " warnings (ANSI/NIST-ITL 1-2007)\n";
  }
  std::cout.flush();
  // An image left undecoded for want of memory is a check not done.
  bool incomplete = false;
  for (const auto& f : findings) {
    if (f.rule != "budget") continue;
    std::cerr << path << ": Type-" << f.recordType << (f.idc.empty() ? "" : " IDC " + f.idc) << ": "
              << f.message << '\n';
    incomplete = true;
  }
  if (incomplete) {
    std::cerr << "tessellor-cli check: images not checked for want of memory (budget "
              << tessellor::cli::MemoryBudgetMegabytes() << " MB; --memory-budget MB sets it)\n";
  }
  return tessellor::ErrorCount(findings) > 0 || incomplete ? 1 : 0;
}
