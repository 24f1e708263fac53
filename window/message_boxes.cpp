// The main window's message boxes: the boxes workers ask for (TWindowLink::ShowBox), shown on
// the window thread without an owner, so that the main window stays usable, and closed unanswered
// when a worker gives up waiting or the window stops.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "window/fenetre.h"

uint64_t TFenetre::ShowBox(TBoxRequest request, std::function<void(TBoxAnswer)> answered) {
    const uint64_t id = nextBoxId_++;
    Post([this, id, request = std::move(request), answered = std::move(answered)]() mutable {
        ShowBoxNow(id, std::move(request), std::move(answered));
    });
    return id;
}

void TFenetre::ShowBoxNow(uint64_t id, TBoxRequest request, std::function<void(TBoxAnswer)> answered) {
    if (closing_) return;
    // What depended on the board ends now, and the box says so under its text.
    if (request.BoardFault) emit BoardFault(&request.Detail);
    // No owner: the box does not block the main window, so FERMER stays usable.
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QString::fromStdString(request.Caption));
    box->setText(QString::fromStdString(request.Text));
    if (!request.Detail.empty()) box->setInformativeText(QString::fromStdString(request.Detail));
    // Port and file names come from outside: shown as they are, never as markup or a live link.
    box->setTextFormat(Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    box->setIcon(request.Buttons == TBoxButtons::Ok ? QMessageBox::Warning : QMessageBox::Critical);
    std::map<QAbstractButton*, TBoxAnswer> answers;
    if (request.Buttons == TBoxButtons::Ok) {
        QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        answers[ok] = TBoxAnswer::Ok;
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    } else {
        QPushButton* retry = box->addButton(QStringLiteral("Recommencer"), QMessageBox::AcceptRole);
        QPushButton* cancel = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
        answers[retry] = TBoxAnswer::Retry;
        answers[cancel] = TBoxAnswer::Cancel;
        box->setDefaultButton(retry);
        box->setEscapeButton(cancel);
    }
    const TBoxAnswer onClose = request.Buttons == TBoxButtons::Ok ? TBoxAnswer::Ok : TBoxAnswer::Cancel;
    connect(box, &QDialog::finished, this, [this, id, box, answers, onClose, answered = std::move(answered)] {
        boxes_.erase(id);
        // Closed from the title bar: as the escape button.
        auto it = answers.find(box->clickedButton());
        answered(it == answers.end() ? onClose : it->second);
    });
    boxes_[id] = box;
    box->show();
}

void TFenetre::CloseBox(uint64_t id) {
    Post([this, id] {
        auto it = boxes_.find(id);
        if (it == boxes_.end()) return;
        QPointer<QMessageBox> box = it->second;
        boxes_.erase(it);
        if (box) {
            box->disconnect(this);
            box->close();
        }
    });
}

std::vector<QMessageBox*> TFenetre::OpenBoxes() const {
    std::vector<QMessageBox*> open;
    for (const auto& [id, box] : boxes_)
        if (box) open.push_back(box);
    return open;
}

void TFenetre::CloseAllBoxes() {
    auto boxes = std::move(boxes_);
    boxes_.clear();
    for (auto& [id, box] : boxes) {
        if (!box) continue;
        box->disconnect(this);
        box->close();
    }
}
