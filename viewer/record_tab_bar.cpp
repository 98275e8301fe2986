#include "viewer/record_tab_bar.h"

#include <vector>

#include "dialogs/layout_math.h"

namespace tessellor {

RecordTabBar::RecordTabBar(QWidget* parent) : QTabBar(parent) {
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideRight);
  setExpanding(false);
}

QSize RecordTabBar::tabSizeHint(int index) const {
  const QSize hint = QTabBar::tabSizeHint(index);
  const QWidget* holder = parentWidget();
  if (holder == nullptr || count() == 0) return hint;
  std::vector<int> wanted, least;
  wanted.reserve(count());
  least.reserve(count());
  const QFontMetrics metrics = fontMetrics();
  for (int i = 0; i < count(); ++i) {
    const int whole = i == index ? hint.width() : QTabBar::tabSizeHint(i).width();
    const QString caption = tabText(i);
    const int padding = whole - metrics.horizontalAdvance(caption);
    // The record type number and the ellipsis stay readable, with a little
    // room for the style's rounding.
    const QString number = caption.section(QLatin1Char(' '), 0, 0);
    wanted.push_back(whole);
    least.push_back(std::min(whole, padding + metrics.horizontalAdvance(number + QChar(0x2026)) + 6));
  }
  const std::vector<int> widths = ShareTabWidths(wanted, least, holder->width() - 4);
  return {widths[static_cast<std::size_t>(index)], hint.height()};
}

RecordTabWidget::RecordTabWidget(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new RecordTabBar(this));
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideRight);
}

void RecordTabWidget::resizeEvent(QResizeEvent* event) {
  QTabWidget::resizeEvent(event);
  // The tabs' widths follow the room the window gives; setting the icon
  // size is the bar's one public way to lay its tabs out again.
  tabBar()->setIconSize(tabBar()->iconSize());
}

void RecordTabWidget::tabInserted(int index) {
  QTabWidget::tabInserted(index);
  setTabToolTip(index, tabText(index));
}

}  // namespace tessellor
