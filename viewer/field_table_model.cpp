#include "viewer/field_table_model.h"

#include "dialogs/text_convert.h"

namespace tessellor {

FieldTableModel::FieldTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void FieldTableModel::SetTable(FieldTable table, std::shared_ptr<const FieldDescriptions> names) {
  beginResetModel();
  table_ = std::move(table);
  names_ = std::move(names);
  endResetModel();
}

void FieldTableModel::Clear() { SetTable(FieldTable()); }

QString FieldTableModel::Cell(int column, int fieldNumber) const {
  if (names_ && column != 1) {
    return FromCoreText(column == 0 ? names_->Code(fieldNumber) : names_->Description(fieldNumber));
  }
  return FromCoreText(table_.Cell(column, fieldNumber));
}

int FieldTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return table_.RowCount() > 1 ? table_.RowCount() - 1 : 0;
}

int FieldTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FieldTable::kColumns;
}

QVariant FieldTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    // A cell shows a few dozen characters; values of hundreds of kilobytes
    // (a DNA electropherogram) would be converted whole on every repaint.
    constexpr std::size_t kShown = 2000;
    const std::string_view value = table_.Cell(index.column(), index.row() + 1);
    if (index.column() == 1 && value.size() > kShown)
      return VisibleSeparators(FromCoreText(value.substr(0, kShown)) + QChar(0x2026));
    return VisibleSeparators(Cell(index.column(), index.row() + 1));
  }
  if (role == Qt::ToolTipRole && index.column() == 1) {
    const QString text = Cell(1, index.row() + 1);
    // Long values (minutiae lists, CNT) are cut in the cell; the tip shows
    // a readable part of them.
    if (text.size() > 40) return VisibleSeparators(text.left(2000));
  }
  return {};
}

QVariant FieldTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  static const char* const kHeadings[] = {"Code", "Value", "Description"};
  if (section < 0 || section >= FieldTable::kColumns) return {};
  const QString fromTable = Cell(section, 0);
  return fromTable.isEmpty() ? QString::fromLatin1(kHeadings[section]) : fromTable;
}

}  // namespace tessellor
