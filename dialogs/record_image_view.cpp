#include "dialogs/record_image_view.h"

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
  update();
}

void RecordImageView::Detach() { SetBitmap(nullptr); }

void RecordImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), image_);
}

}  // namespace tessellor
