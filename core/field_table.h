// Field table: rows by field number, three text columns Code, Value and
// Description, row 0 holding the headings. Codes and descriptions are shared
// between every table of a record type; only the values a record actually
// holds are stored, so a 16384-row Type-2 table costs what its fields cost.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessellor {

struct ColumnWidths {
  int code = 40;
  int value = 100;
  int description = 300;
};

// One named row of a table fixed at compile time.
struct NamedField {
  int row;
  std::string_view code;
  std::string_view description;
};

// True when the rows are strictly ascending (what a fixed table's lookup needs).
constexpr bool SortedByRow(std::span<const NamedField> names) {
  for (std::size_t i = 1; i < names.size(); ++i)
    if (names[i - 1].row >= names[i].row) return false;
  return true;
}

// Codes and descriptions of one kind of table, shared and immutable once built.
// A table is either built at run time (Set) or fixed at compile time: then
// only its named rows are listed, and every other row answers its own number
// as code and no description.
class FieldDescriptions {
 public:
  explicit FieldDescriptions(int rows)
      : rows_(rows > 0 ? rows : 0), codes_(rows_), descriptions_(rows_) {}
  // Rows are limited to kMaxFixedRows so that every number has its text.
  constexpr FieldDescriptions(int rows, std::span<const NamedField> named)
      : rows_(rows > 0 ? (rows < kMaxFixedRows ? rows : kMaxFixedRows) : 0), fixed_(true), named_(named) {}

  static constexpr int kMaxFixedRows = 1000;

  int Rows() const { return rows_; }
  void Set(int row, std::string code, std::string description) {
    if (fixed_ || row < 0 || row >= Rows()) return;
    codes_[row] = std::move(code);
    descriptions_[row] = std::move(description);
  }
  // Code and description of row n; row 0 answers the headings.
  std::string_view Code(int row) const;
  std::string_view Description(int row) const;

 private:
  const NamedField* Named(int row) const;

  int rows_ = 0;
  bool fixed_ = false;
  std::span<const NamedField> named_;
  std::vector<std::string> codes_;
  std::vector<std::string> descriptions_;
};

class FieldTable {
 public:
  static constexpr int kColumns = 3;

  FieldTable() = default;
  FieldTable(int rows, std::shared_ptr<const FieldDescriptions> descriptions, ColumnWidths widths)
      : rows_(rows), descriptions_(std::move(descriptions)), widths_(widths) {}

  int RowCount() const { return rows_; }
  int ColumnCount() const { return kColumns; }
  const ColumnWidths& Widths() const { return widths_; }
  const std::shared_ptr<const FieldDescriptions>& Descriptions() const { return descriptions_; }

  // Row 0 answers "Code", "Value" and "Description"; rows outside the table
  // answer empty texts.
  std::string_view Code(int row) const;
  std::string_view Value(int row) const;
  std::string_view Description(int row) const;
  // Column 0 Code, 1 Value, 2 Description, as a grid shows them.
  std::string_view Cell(int column, int row) const;

  // Sets the value of row 1 to RowCount() - 1; other rows are ignored.
  void SetValue(int row, std::string_view value);
  void ClearValues() { values_.clear(); }
  // Number of rows that hold a value (the cost of the table).
  std::size_t StoredValues() const { return values_.size(); }
  // The stored (row, value) pairs in row order.
  const std::vector<std::pair<int, std::string>>& StoredRows() const { return values_; }

  // First row from 0 on whose Code equals name exactly, or -1.
  int FindCode(std::string_view name) const;

 private:
  int rows_ = 0;
  std::shared_ptr<const FieldDescriptions> descriptions_;
  ColumnWidths widths_;
  std::vector<std::pair<int, std::string>> values_;  // sorted by row
};

}  // namespace tessellor
