// Conformance of a transaction to ANSI/NIST-ITL 1-2007, for the record types
// this program reads (1, 2, 3 to 10, 13 to 17, 99): the structure the
// consistency check covers (LEN, CNT, IDC), the tagged-field layout, the
// fields each record type makes mandatory, field formats and character sets,
// the code tables, and image headers against the images they describe.
//
// Findings are data: the window lists them and brings up the field a finding
// names; the command-line tool prints them. Errors break the standard in a
// way that stops or misleads a reader; warnings mark what real files commonly
// bend while every reader can still get at the data (two-digit tags, IDCs
// written "01", whole TIFF files in binary records, compression labels or
// image sizes that do not match readable data).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/transaction.h"

namespace tessellor {

enum class Severity { kError, kWarning };

struct Finding {
  Severity severity = Severity::kError;
  int recordType = 0;       // 0: the transaction as a whole
  std::string idc;          // the record's IDC as written; empty for Type 1 and when unknown
  int recordIndex = -1;     // the record's place in the file (0 is the Type-1 record); -1: none
  int field = 0;            // field number; 0: the record as a whole
  std::string fieldCode;    // the field's mnemonic when it has one ("CGA")
  std::int64_t offset = -1; // byte offset in the transaction: the field's tag, the header byte or the record start
  // Kind of rule: structure, len, cnt, idc, tag, mandatory, format, table,
  // charset, image; "budget" marks an image that was not decoded for want of
  // memory (a warning: the check is incomplete, not the file wrong).
  std::string rule;
  std::string message;
};

struct ConformanceOptions {
  // Decode every image to tell readable data from broken data. Without it,
  // image findings rest on the headers and signatures alone.
  bool decodeImages = true;
};

// Checks the transaction's buffer as it stands; the transaction itself is not
// changed (the work happens on a copy). Findings come in file order.
std::vector<Finding> CheckConformance(const TransactionFile& transaction, const ConformanceOptions& options = {});
std::vector<Finding> CheckConformance(std::span<const std::uint8_t> bytes, const CoreSettings& settings,
                                      const ConformanceOptions& options = {});

std::size_t ErrorCount(const std::vector<Finding>& findings);
std::size_t WarningCount(const std::vector<Finding>& findings);

// "error    Type-14 IDC 1   14.011 CGA   @1234  message"
std::string FormatFinding(const Finding& finding);
// The findings as a JSON document: {"errors": n, "warnings": n, "findings": [...]}.
std::string FindingsToJson(const std::vector<Finding>& findings);

}  // namespace tessellor
