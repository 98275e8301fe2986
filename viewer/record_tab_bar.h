// The record tabs' bar: every tab stays in the bar, none behind scroll
// arrows. When the captions do not fit, the longest are cut to one common
// width (never into their record type number) and the rest stay whole; the
// whole caption is the tab's tip.
#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace tessellor {

class RecordTabBar : public QTabBar {
  Q_OBJECT

 public:
  explicit RecordTabBar(QWidget* parent = nullptr);

 protected:
  QSize tabSizeHint(int index) const override;
};

class RecordTabWidget : public QTabWidget {
  Q_OBJECT

 public:
  explicit RecordTabWidget(QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void tabInserted(int index) override;
};

}  // namespace tessellor
