#include "app/start_calibres.h"

#include <QComboBox>
#include <QEvent>
#include <QTimer>

namespace app {

namespace {

// Lives on the box until it has picked once.
class Picker : public QObject {
public:
    Picker(QComboBox* box, int item) : QObject(box), box_(box), item_(item) { box->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* e) override {
        // After the enabling has run its course, as a click would come.
        if (e->type() == QEvent::EnabledChange && box_->isEnabled())
            QTimer::singleShot(0, this, &Picker::Pick);
        return false;
    }

private:
    void Pick() {
        if (done_ || !box_->isEnabled()) return;  // closed again meanwhile: wait for the next opening
        done_ = true;
        box_->removeEventFilter(this);
        if (box_->currentIndex() != item_) {
            box_->setCurrentIndex(item_);
            emit box_->activated(item_);
        }
        deleteLater();
    }

    QComboBox* box_;
    int item_;
    bool done_ = false;
};

}  // namespace

void PickOnceEnabled(QComboBox* box, int item) {
    if (item >= 0 && item < box->count()) new Picker(box, item);
}

}  // namespace app
