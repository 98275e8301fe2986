#include "core/field_table.h"

#include <algorithm>

namespace tessellor {

namespace {
constexpr std::string_view kCodeHeading = "Code";
constexpr std::string_view kValueHeading = "Value";
constexpr std::string_view kDescriptionHeading = "Description";
}  // namespace

std::string_view FieldDescriptions::Code(int row) const {
  if (row == 0) return kCodeHeading;
  if (row < 0 || row >= Rows()) return {};
  return codes_[row];
}

std::string_view FieldDescriptions::Description(int row) const {
  if (row == 0) return kDescriptionHeading;
  if (row < 0 || row >= Rows()) return {};
  return descriptions_[row];
}

std::string_view FieldTable::Code(int row) const {
  if (row < 0 || row >= rows_) return {};
  if (row == 0) return kCodeHeading;
  return descriptions_ ? descriptions_->Code(row) : std::string_view{};
}

std::string_view FieldTable::Description(int row) const {
  if (row < 0 || row >= rows_) return {};
  if (row == 0) return kDescriptionHeading;
  return descriptions_ ? descriptions_->Description(row) : std::string_view{};
}

std::string_view FieldTable::Value(int row) const {
  if (row < 0 || row >= rows_) return {};
  if (row == 0) return kValueHeading;
  auto it = std::lower_bound(values_.begin(), values_.end(), row,
                             [](const auto& entry, int r) { return entry.first < r; });
  if (it != values_.end() && it->first == row) return it->second;
  return {};
}

std::string_view FieldTable::Cell(int column, int row) const {
  switch (column) {
    case 0: return Code(row);
    case 1: return Value(row);
    case 2: return Description(row);
    default: return {};
  }
}

void FieldTable::SetValue(int row, std::string_view value) {
  if (row <= 0 || row >= rows_) return;
  // Fields mostly arrive in ascending order: appending is the common case.
  if (values_.empty() || values_.back().first < row) {
    values_.emplace_back(row, std::string(value));
    return;
  }
  auto it = std::lower_bound(values_.begin(), values_.end(), row,
                             [](const auto& entry, int r) { return entry.first < r; });
  if (it != values_.end() && it->first == row) {
    it->second.assign(value);
  } else {
    values_.emplace(it, row, std::string(value));
  }
}

int FieldTable::FindCode(std::string_view name) const {
  for (int row = 0; row < rows_; ++row) {
    if (Code(row) == name) return row;
  }
  return -1;
}

}  // namespace tessellor
