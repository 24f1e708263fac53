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
