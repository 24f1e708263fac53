// The main window: the instrument with its controls. It wires the controls to the handlers,
// mirrors the values the workers read, and applies what the workers ask of it on its own thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include <QPointer>
#include <QWidget>

#include "instrument/instrument.h"
#include "instrument/window_link.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QScrollBar;
class QStatusBar;
namespace window {
class TBevel;
class TScopeImage;
}  // namespace window

class QScreen;

class TFenetre : public QWidget, public TWindowLink, public TInstrument {
    Q_OBJECT
public:
    explicit TFenetre(QWidget* owner = nullptr);
    ~TFenetre() override;

    // Controls, in declaration order.
    QPushButton* Ouvre_Com;
    QStatusBar* StatusBar;
    QComboBox* PortComChoix;
    window::TBevel* Ombre3D;
    QLabel* LabelTrig;
    QLabel* LabelTime;
    QLabel* LabelValue;
    window::TScopeImage* Im_Curseur;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QLabel* Label9;
    QLabel* Label4;
    QLabel* Label3;
    QLineEdit* Edit_periode;
    QLineEdit* EditMin;
    QLineEdit* EditMax;
    QLabel* LabelDX;
    QLabel* LabelDY;
    QLineEdit* DeltaX;
    QLineEdit* DeltaY;
    QPushButton* Button;
    QScrollBar* ScrollBar_Trigger;
    QScrollBar* ScrollBar_Sensible;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QPushButton* Button_Nocurseur;
    QPushButton* Button_Curseur1;
    QPushButton* Button_Curseur2;
    QGroupBox* GroupBox4;
    QGroupBox* GroupBox5;
    QComboBox* VDiv;
    QComboBox* TmpDiv;
    QPushButton* FrezBtn;
    QPushButton* Button1;
    QPushButton* ButtonTrig;
    QLabel* LabelY0;
    QLabel* LabelYM1;
    QLabel* LabelY1;

    // The widget a control id stands for.
    QWidget* Control(TControl control) const;
    // Text shown by a control (caption, edit text, status text).
    QString ControlText(TControl control) const;

    // TWindowLink: from the window thread these apply at once; from a worker they are posted.
    void SetText(TControl control, std::string text) override;
    void SetEnabled(TControl control, bool enabled) override;
    void FrameReady() override;
    void Beep() override;
    void PortOpened(const std::string& port) override;
    uint64_t ShowBox(TBoxRequest request, std::function<void(TBoxAnswer)> answered) override;
    void CloseBox(uint64_t id) override;
    void Post(std::function<void()> call) override;
    // Open boxes (for tests and for closing them at shutdown).
    std::vector<QMessageBox*> OpenBoxes() const;

public slots:
    void Ouvre_ComClick();
    void FrezBtnClick();
    void TmpDivChange();
    void VDivChange();
    void Im_CurseurClick();
    void Im_CurseurMouseMove(int x, int y);
    void ButtonClick();
    void ScrollBar_TriggerChange();
    void Button_NocurseurClick();
    void Button_Curseur1Click();
    void Button_Curseur2Click();
    void Button1Click();
    void ButtonTrigClick();

signals:
    // Emitted once the stop sequence has ended every worker, before the window closes.
    void Stopping();
    // From workers, queued to the window thread. They carry nothing: what a worker hands over
    // waits under pendingLock_, where ThreadSanitizer sees it, not in Qt's event queue.
    void FlushRequested();
    void CallPosted();
    // A new picture is on the screen.
    void PictureShown();
    // A box says the board was lost while acquiring: what depended on it ends, and adds a line
    // of its own to *detail (a direct connection, on the window thread).
    void BoardFault(std::string* detail);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

    // The trigger bar's or the sensitivity bar's tooltip, as it stands now.
    QString TriggerBarTip(const QScrollBar* bar) const;

private:
    void BuildControls();
    void ConnectControls();
    void ApplyText(TControl control, const QString& text);
    void ApplyEnabled(TControl control, bool enabled);
    void FlushPending();
    void RunPosted();
    void ShowBoxNow(uint64_t id, TBoxRequest request, std::function<void(TBoxAnswer)> answered);
    void CloseAllBoxes();
    bool OnWindowThread() const;

    std::mutex pendingLock_;
    std::map<TControl, std::string> pendingTexts_;
    std::map<TControl, bool> pendingEnabled_;
    bool pendingFrame_ = false;
    bool flushPosted_ = false;
    std::deque<std::function<void()>> posted_;
    std::atomic<uint64_t> nextBoxId_{1};
    std::map<uint64_t, QPointer<QMessageBox>> boxes_;
    bool closing_ = false;
    bool centred_ = false;
    // The display thread draws no more pictures than the monitor under the window shows.
    void FollowScreen(QScreen* screen);
    QMetaObject::Connection rateWatch_;
};

// The one main window, for the code that reaches it without a reference.
extern TFenetre* Fenetre;
