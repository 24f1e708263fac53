/*
 * Builds a fixed-size, frameless splash window: the constructor registers the embedded resources,
 * decodes the banner into a label, then centres the window.
 */
#include "app/bonjour.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "app/jpeg_image.h"

TPrivet* Privet = nullptr;

void RegisterResources() {
    Q_INIT_RESOURCE(resources);
}

TPrivet::TPrivet(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("Privet"));
    setWindowTitle(QStringLiteral("Dialogue"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(631, 160);
    // The banner is a little larger than the window: its last columns and row are cut off.
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(0, 0, 639, 161);
    Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    RegisterResources();
    QFile banner(QStringLiteral(":/banner.jpg"));
    // A banner that cannot be opened or decoded leaves the label empty, and construction goes on.
    if (banner.open(QIODevice::ReadOnly)) {
        const QImage picture = app::DecodeJpeg(banner.readAll());
        if (!picture.isNull()) Image->setPixmap(QPixmap::fromImage(picture));
    }
    // Integer halves put the top-left corner 315 left of and 80 above the available area's centre.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(631 / 2, 160 / 2));
}
