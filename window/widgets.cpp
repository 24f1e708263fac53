#include "window/widgets.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "platform/frame_mailbox.h"

namespace window {

TBevel::TBevel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void TBevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int r = width() - 1, b = height() - 1;
    // Lowered: shadow on the top and left edges, light on the bottom and right ones.
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, 0, r - 1, 0);
    p.drawLine(0, 0, 0, b - 1);
    p.setPen(QColor(255, 255, 255));
    p.drawLine(0, b, r, b);
    p.drawLine(r, 0, r, b);
    // The picture starts one row below the bevel's top edge, at the screen's corner. Scaled
    // (a scaled screen), its pixels stay square and sharp: no smoothing.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (source_ && source_->HasFront()) p.drawImage(QPoint(0, 1), source_->Front());
}

TScopeImage::TScopeImage(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

QPoint TScopeImage::PixelAt(QPointF position) const {
    // Truncated, not rounded: at 200 % the last physical column is 499.5, still column 499.
    const int x = static_cast<int>(std::floor(position.x()));
    const int y = static_cast<int>(std::floor(position.y()));
    return {std::clamp(x, 0, width() - 1), std::clamp(y, 0, height() - 1)};
}

void TScopeImage::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = PixelAt(e->position());
    emit MouseMoved(pos.x(), pos.y());
}

void TScopeImage::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) pressed_ = true;
}

void TScopeImage::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    const QPointF at = e->position();
    if (at.x() >= 0 && at.y() >= 0 && at.x() < width() && at.y() < height()) emit Clicked();
}

}  // namespace window
