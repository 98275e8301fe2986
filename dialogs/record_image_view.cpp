#include "dialogs/record_image_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace tessellor {

QImage WrapBitmap(const Bitmap* bitmap) {
  if (bitmap == nullptr || bitmap->Empty()) return {};
  return QImage(bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->stride, QImage::Format_BGR888);
}

RecordImageView::RecordImageView(QWidget* parent) : QWidget(parent) {}

void RecordImageView::SetBitmap(const Bitmap* bitmap) {
  source_ = bitmap != nullptr && !bitmap->Empty() ? bitmap : nullptr;
  image_ = WrapBitmap(source_);
  // A picture opens full size when clicked; the hand says so.
  if (image_.isNull()) {
    unsetCursor();
  } else {
    setCursor(Qt::PointingHandCursor);
  }
  update();
}

void RecordImageView::Detach() { SetBitmap(nullptr); }

void RecordImageView::SetNote(const QString& note) {
  if (note == note_) return;
  note_ = note;
  update();
}

void RecordImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) {
    if (note_.isEmpty()) return;
    // An image area without a picture says why, in the middle of a frame.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, note_);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), image_);
}

void RecordImageView::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void RecordImageView::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click && !image_.isNull()) emit clicked();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace tessellor
