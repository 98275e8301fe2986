// tessellor-cli check FILE --standard: the consistency check and the rules of
// ANSI/NIST-ITL 1-2007, one line per finding, or JSON.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "conformance/conformance.h"
#include "core/transaction.h"

int RunStandardCheck(std::string_view path, bool json) {
  tessellor::TransactionFile tf;
  tf.SetReporter([](const std::string&) {});
  if (tf.ReadTransactionFile(std::filesystem::path(path)) == 0) {
    std::cerr << path << ": " << tf.LastErrorText() << '\n';
    return 1;
  }
  const std::vector<tessellor::Finding> findings = tessellor::CheckConformance(tf);
  if (json) {
    std::cout << tessellor::FindingsToJson(findings);
  } else {
    for (const auto& f : findings) std::cout << tessellor::FormatFinding(f) << '\n';
    std::cout << path << ": " << tessellor::ErrorCount(findings) << " errors, " << tessellor::WarningCount(findings)
              << " warnings (ANSI/NIST-ITL 1-2007)\n";
  }
  std::cout.flush();
  return tessellor::ErrorCount(findings) > 0 ? 1 : 0;
}
