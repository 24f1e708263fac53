// The splash window shown while the instrument starts.
#pragma once

#include <QWidget>

class QLabel;

class TPrivet : public QWidget {
    Q_OBJECT
public:
    explicit TPrivet(QWidget* owner = nullptr);
    QLabel* Image;
};

extern TPrivet* Privet;

// The banner and the icon live in a static library: their resources are registered before the
// first use. Outside any namespace, as Qt's registration requires.
void RegisterResources();
