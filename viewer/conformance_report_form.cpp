#include "viewer/conformance_report_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/transaction.h"
#include "dialogs/text_convert.h"

namespace tessellor {

namespace {

enum Column { kSeverityColumn, kRecordColumn, kIdcColumn, kFieldColumn, kOffsetColumn, kMessageColumn };
constexpr int kFindingRole = Qt::UserRole;      // index into the findings, on the first column
constexpr int kSortRole = Qt::UserRole + 1;

// Sorts by a key of its own: numbers as numbers, and ties in file order.
class SortItem : public QTableWidgetItem {
 public:
  SortItem(const QString& text, QVariant key) : QTableWidgetItem(text) { setData(kSortRole, std::move(key)); }
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant a = data(kSortRole), b = other.data(kSortRole);
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
      return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
    return a.toLongLong() < b.toLongLong();
  }
};

QString FieldText(const Finding& finding) {
  if (finding.field <= 0) return {};
  QString text = QStringLiteral("%1.%2").arg(finding.recordType).arg(finding.field, 3, 10, QLatin1Char('0'));
  if (!finding.fieldCode.empty()) text += QLatin1Char(' ') + FromCoreText(finding.fieldCode);
  return text;
}

}  // namespace

TConformanceReportForm::TConformanceReportForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("ConformanceReportForm"));
  setWindowTitle(QStringLiteral("Conformance report"));
  resize(900, 480);

  auto* layout = new QVBoxLayout(this);
  SummaryLabel = new QLabel(this);
  SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
  layout->addWidget(SummaryLabel);

  ConformanceGrid = new QTableWidget(0, 6, this);
  ConformanceGrid->setObjectName(QStringLiteral("ConformanceGrid"));
  ConformanceGrid->setHorizontalHeaderLabels({QStringLiteral("Severity"), QStringLiteral("Record"),
                                              QStringLiteral("IDC"), QStringLiteral("Field"),
                                              QStringLiteral("Offset"), QStringLiteral("Message")});
  ConformanceGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ConformanceGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  ConformanceGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  ConformanceGrid->setAlternatingRowColors(true);
  ConformanceGrid->setWordWrap(false);
  ConformanceGrid->verticalHeader()->hide();
  ConformanceGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  ConformanceGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ConformanceGrid->horizontalHeader()->setStretchLastSection(true);
  ConformanceGrid->setColumnWidth(kSeverityColumn, 70);
  ConformanceGrid->setColumnWidth(kRecordColumn, 70);
  ConformanceGrid->setColumnWidth(kIdcColumn, 45);
  ConformanceGrid->setColumnWidth(kFieldColumn, 90);
  ConformanceGrid->setColumnWidth(kOffsetColumn, 70);
  layout->addWidget(ConformanceGrid, 1);
  connect(ConformanceGrid, &QTableWidget::cellClicked, this, [this](int row, int) { ConformanceGridClick(row); });
  // Enter and double click.
  connect(ConformanceGrid, &QTableWidget::cellActivated, this, [this](int row, int) { ConformanceGridClick(row); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  RecheckButton = new QPushButton(QStringLiteral("&Re-check"), this);
  RecheckButton->setObjectName(QStringLiteral("RecheckButton"));
  buttons->addWidget(RecheckButton);
  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);
  connect(RecheckButton, &QPushButton::clicked, this, &TConformanceReportForm::recheckRequested);
  connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
}

void TConformanceReportForm::Recheck(const QString& name) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<Finding> findings;
  if (TheTransaction().Loaded()) findings = CheckConformance(TheTransaction());
  QApplication::restoreOverrideCursor();
  ShowFindings(std::move(findings), name);
}

void TConformanceReportForm::ShowFindings(std::vector<Finding> findings, const QString& name) {
  findings_ = std::move(findings);
  const std::size_t errors = ErrorCount(findings_), warnings = WarningCount(findings_);
  QString summary = name.isEmpty() ? QString() : name + QStringLiteral(": ");
  if (findings_.empty()) {
    summary += QStringLiteral("no findings: the transaction follows ANSI/NIST-ITL 1-2007.");
  } else {
    summary += QStringLiteral("%1 error%2, %3 warning%4. A click on a finding brings up its field.")
                   .arg(errors)
                   .arg(errors == 1 ? "" : "s")
                   .arg(warnings)
                   .arg(warnings == 1 ? "" : "s");
  }
  summary_ = summary;
  SummaryLabel->setText(summary);

  ConformanceGrid->setSortingEnabled(false);
  ConformanceGrid->clearContents();
  ConformanceGrid->setRowCount(static_cast<int>(findings_.size()));
  const qlonglong count = static_cast<qlonglong>(findings_.size());
  for (int i = 0; i < static_cast<int>(findings_.size()); ++i) {
    const Finding& f = findings_[static_cast<std::size_t>(i)];
    const bool error = f.severity == Severity::kError;
    // Ties keep file order: the findings come in it.
    auto* severity = new SortItem(error ? QStringLiteral("error") : QStringLiteral("warning"),
                                  qlonglong{error ? 0 : 1} * count + i);
    severity->setData(kFindingRole, i);
    severity->setForeground(error ? QColor(170, 0, 0) : QColor(150, 100, 0));
    ConformanceGrid->setItem(i, kSeverityColumn, severity);
    const QString record = f.recordType > 0 ? QStringLiteral("Type-%1").arg(f.recordType) : QString();
    ConformanceGrid->setItem(i, kRecordColumn, new SortItem(record, qlonglong{f.recordType} * count + i));
    ConformanceGrid->setItem(i, kIdcColumn, new SortItem(FromCoreText(f.idc), ParseIntegerOr(f.idc, -1) * count + i));
    ConformanceGrid->setItem(i, kFieldColumn,
                             new SortItem(FieldText(f), (qlonglong{f.recordType} * 100000 + f.field) * count + i));
    ConformanceGrid->setItem(i, kOffsetColumn,
                             new SortItem(f.offset >= 0 ? QString::number(f.offset) : QString(), qlonglong{f.offset}));
    auto* message = new SortItem(FromCoreText(f.message), FromCoreText(f.message));
    message->setToolTip(FromCoreText(f.message));
    ConformanceGrid->setItem(i, kMessageColumn, message);
  }
  ConformanceGrid->setSortingEnabled(true);
  ConformanceGrid->sortByColumn(kSeverityColumn, Qt::AscendingOrder);
}

void TConformanceReportForm::MarkOutdated() {
  SummaryLabel->setText(summary_ + QStringLiteral("\nThe transaction has changed since this check: Re-check to update."));
}

const Finding* TConformanceReportForm::FindingAtRow(int row) const {
  const QTableWidgetItem* item = ConformanceGrid->item(row, kSeverityColumn);
  if (!item) return nullptr;
  const int index = item->data(kFindingRole).toInt();
  return index >= 0 && index < static_cast<int>(findings_.size()) ? &findings_[static_cast<std::size_t>(index)]
                                                                  : nullptr;
}

void TConformanceReportForm::ConformanceGridClick(int row) {
  if (const Finding* finding = FindingAtRow(row)) emit findingChosen(*finding);
}

}  // namespace tessellor
