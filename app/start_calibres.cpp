#include "app/start_calibres.h"

#include <deque>
#include <utility>

#include <QComboBox>

#include "window/fenetre.h"

namespace app {

namespace {

// Lives on the window until its last pick. The user picks after seeing the trace; so does this,
// on the second picture after the instrument acquires with what the boxes show (the first may
// still be a block asked for before), so that each pick is made as a user's would be.
class Picker : public QObject {
public:
    Picker(TFenetre& w, std::deque<std::pair<QComboBox*, int>> picks) : QObject(&w), w_(w), picks_(std::move(picks)) {
        connect(&w, &TFenetre::PictureShown, this, &Picker::OnPicture);
    }

private:
    void OnPicture() {
        const bool settled = w_.TmpDiv->isEnabled() && w_.TimeIndex == w_.TmpDivItem && w_.VoltIndex == w_.VDivItem;
        pictures_ = settled ? pictures_ + 1 : 0;
        if (pictures_ < 2 || picks_.empty()) return;
        pictures_ = 0;
        const auto [box, item] = picks_.front();
        picks_.pop_front();
        box->setCurrentIndex(item);
        emit box->activated(item);
        if (picks_.empty()) deleteLater();
    }

    TFenetre& w_;
    std::deque<std::pair<QComboBox*, int>> picks_;
    int pictures_ = 0;
};

}  // namespace

void PickStartCalibres(TFenetre& w, std::optional<int> timeItem, std::optional<int> voltItem) {
    std::deque<std::pair<QComboBox*, int>> picks;
    for (const auto& [box, item] : {std::pair{w.TmpDiv, timeItem}, std::pair{w.VDiv, voltItem}})
        if (item && *item >= 0 && *item < box->count() && *item != box->currentIndex()) picks.emplace_back(box, *item);
    if (!picks.empty()) new Picker(w, std::move(picks));
}

}  // namespace app
