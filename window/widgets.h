// Small controls of the main window that Qt has no exact match for.
#pragma once

#include <QWidget>

namespace platform {
class FrameMailbox;
}

namespace window {

// The lowered box around the scope screen. It also shows the newest picture of the screen,
// so that any repaint of the window shows the last picture again.
class TBevel : public QWidget {
    Q_OBJECT
public:
    explicit TBevel(QWidget* parent);
    void SetPictureSource(const platform::FrameMailbox* source) { source_ = source; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const platform::FrameMailbox* source_ = nullptr;
};

// The transparent image control over the scope screen: it only reports the mouse.
class TScopeImage : public QWidget {
    Q_OBJECT
public:
    explicit TScopeImage(QWidget* parent);

    // The screen pixel under a pointer position (logical, possibly fractional).
    QPoint PixelAt(QPointF position) const;

signals:
    void MouseMoved(int x, int y);
    void Clicked();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool pressed_ = false;
};

}  // namespace window
