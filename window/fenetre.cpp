/*
 * Builds the main window at fixed coordinates, ties its controls to their handlers, and carries
 * what other threads ask for over to the window's thread. SetText, SetEnabled and FrameReady note
 * the request under pendingLock_ and emit one FlushRequested, however many follow; FlushPending
 * then applies the whole lot at once. Post and RunPosted do the same for any call, one signal for
 * each. The queued connections, controls and buffers must exist before the workers start, and the
 * workers must have stopped before the controls are destroyed.
 */
#include "window/fenetre.h"

#include <cmath>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QToolTip>
#include <QWindow>

#include "display/trigger_options.h"
#include "platform/frame_mailbox.h"
#include "window/compare_actions.h"
#include "window/export_actions.h"
#include "window/help_actions.h"
#include "window/history_actions.h"
#include "window/port_list.h"
#include "window/reading_actions.h"
#include "window/remote_actions.h"
#include "window/settings.h"
#include "window/trigger_actions.h"
#include "window/widgets.h"
#include "workers/workers.h"

// The window now alive: set as the last step of the constructor, null again once that window is
// destroyed.
TFenetre* Fenetre = nullptr;

namespace {

constexpr int kClientWidth = 880;
constexpr int kClientHeight = 347;

// The parent owns the widget, so nobody deletes it by hand. Left and top count from the parent's
// corner, not the window's.
template <class W>
W* Make(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

// `text` is UTF-8, for accents such as the one in "Période"; `name` is plain Latin-1.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const char* text) {
    auto* l = Make<QLabel>(parent, name, left, top, width, height);
    l->setText(QString::fromUtf8(text));
    // Labels size themselves to their text; a text wider than the layout's box grows to the right.
    l->resize(std::max(width, l->fontMetrics().horizontalAdvance(l->text())), height);
    return l;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* e = Make<QLineEdit>(parent, name, left, top, width, height);
    e->setText(QString::fromLatin1(name));  // an edit starts with its own name as its text
    // Shows the start of a text too long for the box instead of its end.
    e->setCursorPosition(0);
    return e;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const char* caption) {
    auto* b = Make<QPushButton>(parent, name, left, top, width, height);
    b->setText(QString::fromUtf8(caption));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// Axis labels keep their right edge where it is when their text changes.
void SetRightAlignedLabel(QLabel* label, const QString& text, int rightEdge) {
    label->ensurePolished();  // its own font size comes with the style sheet
    label->setText(text);
    // The left edge follows from the width: with the right edge at 38, a text 30 pixels wide
    // starts at 8.
    const int w = label->fontMetrics().horizontalAdvance(text);
    label->setGeometry(rightEdge - w, label->y(), w, label->height());
}

// These are the right edges of the boxes given in BuildControls: LabelY0 ends at 19 + 16 = 35,
// LabelYM1 at 13 + 25 = 38 and LabelY1 at 16 + 22 = 38. Moving one of those labels means changing
// this too.
int RightEdgeOf(const QLabel* label) {
    return label->objectName() == QLatin1String("LabelY0") ? 35 : 38;
}

}  // namespace

// The order of the steps counts. Connections, controls, buffers and events come before
// StartThreads, and the action objects come last, since they attach to finished controls and to
// one another's menu.
TFenetre::TFenetre(QWidget* owner) : QWidget(owner), TInstrument(static_cast<TWindowLink&>(*this)) {
    // Before the workers start: a request they send must find its way.
    connect(this, &TFenetre::FlushRequested, this, &TFenetre::FlushPending, Qt::QueuedConnection);
    // Queued even when the emitter is on the window's thread: Post emits with pendingLock_ held,
    // and a direct call would enter RunPosted, which takes that lock, before Post had let it go.
    connect(this, &TFenetre::CallPosted, this, &TFenetre::RunPosted, Qt::QueuedConnection);
    BuildControls();
    AllocateBuffers();
    // Replaces the box given in BuildControls, so that mouse positions cover the screen area
    // exactly.
    Im_Curseur->setGeometry(kScreenLeft, kScreenTop, kScreenWidth, kScreenHeight);
    CreateEvents();
    Running = 0;
    // From here on workers may send requests; these wait in the event queue until the window's
    // thread gets to its event loop.
    workers::StartThreads(*this);
    // Two pixels more each way than the 500 x 256 screen.
    Ombre3D->setGeometry(43, 19, 502, 258);
    Ombre3D->SetPictureSource(Screen.get());
    StatusBar->showMessage(QString::fromUtf8(" Zdravstvouyte :)"));
    TmpDiv->setCurrentIndex(kInitialTimeIndex);
    // Choosing an item from code does not emit activated, so the index is copied by hand.
    TimeIndex = kInitialTimeIndex;
    FillCalibres();
    VDiv->setCurrentIndex(kInitialVoltIndex);
    CreatePens();
    TmpDiv->setEnabled(false);
    VDiv->setEnabled(false);
    TriggerArmed = 0;
    ConnectControls();
    // First of the actions, because it makes the menu that the next ones add to.
    new window::ExportActions(*this);
    new window::CompareActions(*this);  // appends to the export actions' menu
    new window::HistoryActions(*this);
    new window::ReadingActions(*this);  // after the history's: it takes over its keys while reading
    new window::RemoteActions(*this);  // the screen's menu: "Contrôle à distance…"
    new window::TriggerActions(*this);  // after the history, whose frames it steps through
    new window::HelpActions(*this);  // the controls' tooltips and F1, once every action is in the menu
    Fenetre = this;
}

TFenetre::~TFenetre() {
    window::StopRemote(*this);  // its thread reads the instrument
    // The controls and buffers outlive this body, but not by much: a worker still running after it
    // would reach for things already destroyed. Skipped when the threads were stopped earlier.
    if (!Stopped()) workers::StopThreads(*this);
    CloseAllBoxes();
    // Leaves the pointer alone if another window has taken it over since.
    if (Fenetre == this) Fenetre = nullptr;
}

// Makes every control at its place in pixels. Children of a group box are placed from the box's
// corner: Edit_periode at (64, 16) in GroupBox1 at (576, 16) shows at (640, 32) in the window.
void TFenetre::BuildControls() {
    setObjectName(QStringLiteral("Fenetre"));
    setWindowTitle(QStringLiteral("Tarnvale"));
    // A title and nothing else in the title bar: no close, minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Nothing here moves or stretches with the window, so its size must not change.
    setFixedSize(kClientWidth, kClientHeight);
    QFont font(QStringLiteral("Liberation Sans"));
    // In pixels and not in points, to keep the texts in proportion to a layout given in pixels.
    font.setPixelSize(11);
    setFont(font);
    // Group boxes as the layout expects them: the frame's top line through the middle of the
    // title, children placed from the box's own corner.
    setStyleSheet(QStringLiteral(
        "QWidget { font-family: 'Liberation Sans'; font-size: 11px; }"
        "QGroupBox { border: 1px solid palette(mid); border-radius: 0px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; top: -1px; padding: 0px 1px; }"));

    Ombre3D = Make<window::TBevel>(this, "Ombre3D", 43, 19, 502, 258);
    LabelTrig = MakeLabel(this, "LabelTrig", 576, 232, 84, 13, "Sensitivité Trigger");
    LabelTime = MakeLabel(this, "LabelTime", 640, 272, 32, 13, "Temps");
    LabelValue = MakeLabel(this, "LabelValue", 576, 272, 38, 13, "Tension");
    Im_Curseur = Make<window::TScopeImage>(this, "Im_Curseur", 48, 24, 489, 249);
    LabelY0 = MakeLabel(this, "LabelY0", 19, 142, 16, 13, "0 V");
    LabelYM1 = MakeLabel(this, "LabelYM1", 13, 206, 25, 13, "-10 V");
    LabelY1 = MakeLabel(this, "LabelY1", 16, 78, 22, 13, "10 V");
    for (QLabel* l : {LabelY0, LabelYM1, LabelY1}) {
        // A size smaller, so that "-10.00 V" fits left of the screen with its right edge at 38.
        l->setStyleSheet(QStringLiteral("font-size: 10px;"));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // MakeLabel measured the text before the smaller font was set; this measures it again and
        // puts the right edge back.
        SetRightAlignedLabel(l, l->text(), RightEdgeOf(l));
    }

    GroupBox1 = Make<QGroupBox>(this, "GroupBox1", 576, 16, 153, 113);
    GroupBox1->setTitle(QStringLiteral("Infos Signal"));
    Label9 = MakeLabel(GroupBox1, "Label9", 13, 20, 36, 13, "Période");
    Label4 = MakeLabel(GroupBox1, "Label4", 24, 84, 20, 13, "Max");
    Label3 = MakeLabel(GroupBox1, "Label3", 24, 52, 17, 13, "Min");
    Edit_periode = MakeEdit(GroupBox1, "Edit_periode", 64, 16, 73, 21);
    EditMin = MakeEdit(GroupBox1, "EditMin", 64, 48, 73, 21);
    EditMax = MakeEdit(GroupBox1, "EditMax", 64, 80, 73, 21);

    Ouvre_Com = MakeButton(this, "Ouvre_Com", 82, 301, 72, 21, "Ouvre Com");

    StatusBar = Make<QStatusBar>(this, "StatusBar", 0, 329, 880, 18);
    StatusBar->setSizeGripEnabled(false);
    StatusBar->showMessage(QStringLiteral("Maison"));

    PortComChoix = Make<QComboBox>(this, "PortComChoix", 9, 301, 73, 21);
    PortComChoix->setEditable(true);
    PortComChoix->setInsertPolicy(QComboBox::NoInsert);
    const QStringList fixedPorts = {QStringLiteral("COM1"), QStringLiteral("COM2")};
    PortComChoix->addItems(fixedPorts);
    // The machine's own serial ports, so a USB adapter can be picked instead of typed.
    int widest = 0;
    for (const window::TPortChoice& port : window::AvailablePorts(fixedPorts)) {
        // The path travels as the item's data. COM1 and COM2 carry none, which is how the handler
        // in ConnectControls tells them apart.
        PortComChoix->addItem(port.Shown, port.Path);
        widest = std::max(widest, PortComChoix->fontMetrics().horizontalAdvance(port.Shown) + 24);
    }
    // The box is only 73 pixels wide; the open list gets the width of the longest name plus 24
    // pixels.
    if (widest > 0) PortComChoix->view()->setMinimumWidth(widest);
    PortComChoix->setCurrentIndex(0);
    PortComChoix->setEditText(QStringLiteral("COM1"));

    GroupBox2 = Make<QGroupBox>(this, "GroupBox2", 208, 285, 281, 41);
    GroupBox2->setTitle(QStringLiteral("Curseurs"));
    Button_Nocurseur = MakeButton(GroupBox2, "Button_Nocurseur", 8, 16, 73, 17, "<No Curseur>");
    Button_Curseur1 = MakeButton(GroupBox2, "Button_Curseur1", 112, 16, 65, 17, "Curseur 1");
    Button_Curseur2 = MakeButton(GroupBox2, "Button_Curseur2", 208, 16, 65, 17, "Curseur 2");

    GroupBox3 = Make<QGroupBox>(this, "GroupBox3", 576, 136, 153, 89);
    GroupBox3->setTitle(QStringLiteral("Deltas"));
    LabelDX = MakeLabel(GroupBox3, "LabelDX", 26, 28, 11, 13, "Dt");
    LabelDY = MakeLabel(GroupBox3, "LabelDY", 26, 60, 15, 13, "DV");
    DeltaX = MakeEdit(GroupBox3, "DeltaX", 64, 24, 73, 21);
    DeltaY = MakeEdit(GroupBox3, "DeltaY", 64, 56, 73, 21);

    Button = MakeButton(this, "Button", 744, 224, 121, 25, "FFT");

    ScrollBar_Trigger = Make<QScrollBar>(this, "ScrollBar_Trigger", 546, 3, 16, 289);
    ScrollBar_Trigger->setOrientation(Qt::Vertical);
    // Positions are in counts; TriggerBarTip turns them into volts.
    ScrollBar_Trigger->setRange(0, 255);
    ScrollBar_Trigger->setValue(127);
    ScrollBar_Trigger->setPageStep(16);
    ScrollBar_Trigger->setSingleStep(1);
    ScrollBar_Trigger->setFocusPolicy(Qt::StrongFocus);

    ScrollBar_Sensible = Make<QScrollBar>(this, "ScrollBar_Sensible", 576, 248, 137, 17);
    ScrollBar_Sensible->setOrientation(Qt::Horizontal);
    ScrollBar_Sensible->setRange(1, 20);
    ScrollBar_Sensible->setValue(5);
    ScrollBar_Sensible->setPageStep(1);
    ScrollBar_Sensible->setSingleStep(1);
    ScrollBar_Sensible->setFocusPolicy(Qt::StrongFocus);

    Edit1 = MakeEdit(this, "Edit1", 640, 288, 49, 21);
    Edit2 = MakeEdit(this, "Edit2", 576, 288, 49, 21);

    GroupBox4 = Make<QGroupBox>(this, "GroupBox4", 744, 16, 121, 113);
    GroupBox4->setTitle(QStringLiteral("Calibre de Temps"));
    TmpDiv = Make<QComboBox>(GroupBox4, "TmpDiv", 16, 28, 89, 21);
    for (const char* item : kTimeCalibreItems) TmpDiv->addItem(QString::fromUtf8(item));
    FrezBtn = MakeButton(GroupBox4, "FrezBtn", 16, 72, 89, 25, "Freeze ! :)");

    GroupBox5 = Make<QGroupBox>(this, "GroupBox5", 744, 136, 121, 73);
    GroupBox5->setTitle(QStringLiteral("Calibre de Tension"));
    VDiv = Make<QComboBox>(GroupBox5, "VDiv", 16, 28, 89, 21);
    // The items must stay in the order of kVoltCalibres: the index picked here becomes VDivItem,
    // which TriggerBarTip uses to look up that table.
    for (const char* item : kVoltCalibreItems) VDiv->addItem(QString::fromUtf8(item));

    Button1 = MakeButton(this, "Button1", 744, 288, 121, 33, "FERMER");
    ButtonTrig = MakeButton(this, "ButtonTrig", 744, 256, 121, 25, "Activer Trigger");

    for (QComboBox* c : {PortComChoix, TmpDiv, VDiv}) c->setFocusPolicy(Qt::StrongFocus);

    // Keyboard order: the window's controls by their tab index, a group box's children in place of it.
    QWidget* order[] = {Ouvre_Com,        PortComChoix,    Edit_periode,     EditMin,
                        EditMax,          Button_Nocurseur, Button_Curseur1, Button_Curseur2,
                        DeltaX,           DeltaY,          Button,           ScrollBar_Trigger,
                        ScrollBar_Sensible, Edit1,         Edit2,            TmpDiv,
                        FrezBtn,          VDiv,            Button1,          ButtonTrig};
    // Links each control to the next: 20 controls make 19 pairs, and the bound i + 1 keeps order[i
    // + 1] inside the array.
    for (size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

// Called once the constructor has put the controls at their initial values, so setting those did
// not run the handlers connected here.
void TFenetre::ConnectControls() {
    connect(Ouvre_Com, &QPushButton::clicked, this, &TFenetre::Ouvre_ComClick);
    connect(FrezBtn, &QPushButton::clicked, this, &TFenetre::FrezBtnClick);
    // activated: only the user's picks, never the program's own selections.
    connect(TmpDiv, &QComboBox::activated, this, [this](int index) {
        // TmpDivChange takes no argument, so the choice is stored before it is called.
        TmpDivItem = index;
        TmpDivChange();
    });
    connect(VDiv, &QComboBox::activated, this, [this](int index) {
        VDivItem = index;
        VDivChange();
    });
    connect(PortComChoix, &QComboBox::activated, this, [this](int index) {
        // Puts the port's path in place of the name shown in the list. That change of text emits
        // editTextChanged, so a picked port reaches SetPortText the same way as a typed one. An
        // item without data keeps its text.
        const QVariant path = PortComChoix->itemData(index);
        if (path.isValid()) PortComChoix->setEditText(path.toString());
    });
    connect(PortComChoix, &QComboBox::editTextChanged, this,
            [this](const QString& text) { SetPortText(text.toStdString()); });
    connect(Im_Curseur, &window::TScopeImage::Clicked, this, &TFenetre::Im_CurseurClick);
    connect(Im_Curseur, &window::TScopeImage::MouseMoved, this, &TFenetre::Im_CurseurMouseMove);
    connect(Button, &QPushButton::clicked, this, &TFenetre::ButtonClick);
    // valueChanged fires for a drag, a key or a setValue from code alike, so TriggerPosition
    // follows the bar in each case.
    connect(ScrollBar_Trigger, &QScrollBar::valueChanged, this, [this](int position) {
        TriggerPosition = position;
        ScrollBar_TriggerChange();
    });
    connect(ScrollBar_Sensible, &QScrollBar::valueChanged, this,
            [this](int position) { SensiblePosition = position; });
    connect(Button_Nocurseur, &QPushButton::clicked, this, &TFenetre::Button_NocurseurClick);
    connect(Button_Curseur1, &QPushButton::clicked, this, &TFenetre::Button_Curseur1Click);
    connect(Button_Curseur2, &QPushButton::clicked, this, &TFenetre::Button_Curseur2Click);
    connect(Button1, &QPushButton::clicked, this, &TFenetre::Button1Click);
    connect(ButtonTrig, &QPushButton::clicked, this, &TFenetre::ButtonTrigClick);
    // Return clicks the focused button, as Space does.
    for (QPushButton* b : findChildren<QPushButton*>()) b->installEventFilter(this);
    // The bars' tooltips say the level and the band in volts at the chosen calibre, written when
    // asked for and shown beside the bar while it is dragged.
    for (QScrollBar* bar : {ScrollBar_Trigger, ScrollBar_Sensible}) {
        // Lets eventFilter write the tooltip just before Qt shows it.
        bar->installEventFilter(this);
        connect(bar, &QScrollBar::sliderMoved, this, [this, bar] {
            QToolTip::showText(QCursor::pos(), TriggerBarTip(bar), bar);
        });
    }
}

// Any bar other than ScrollBar_Trigger is taken for the sensitivity one. VDivItem must be a valid
// index into kVoltCalibres, as it is not checked here.
QString TFenetre::TriggerBarTip(const QScrollBar* bar) const {
    const double voltsPerCount = kVoltCalibres[size_t(VDivItem.load())].VoltsPerCount;
    return QString::fromStdString(bar == ScrollBar_Trigger ? display::TriggerLevelTip(ScrollBar_Trigger->value(), voltsPerCount)
                                                           : display::SensitivityTip(ScrollBar_Sensible->value(), voltsPerCount));
}

// Sees the events of the buttons and the two bars before they do. A tooltip request gets a fresh
// text, then goes on to the normal handling, which shows it.
bool TFenetre::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ToolTip)
        if (auto* bar = qobject_cast<QScrollBar*>(watched)) bar->setToolTip(TriggerBarTip(bar));
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (button->isEnabled()) button->click();
            // The key is used up here even when the button is disabled.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TFenetre::showEvent(QShowEvent* e) {
    // The first show only: later ones keep the place the user gave the window, and screenChanged
    // is not connected twice. It is done here because windowHandle() is null until the native
    // window exists.
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // Half of 880 x 347 is (440, 173) in whole numbers, so an area centred on (960, 540)
            // puts the corner at (520, 367).
            move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
        }
        if (QWindow* w = windowHandle()) connect(w, &QWindow::screenChanged, this, &TFenetre::FollowScreen);
    }
    // Done at each show, since the screen may have changed while the window was hidden.
    FollowScreen(this->screen());
    QWidget::showEvent(e);
}

void TFenetre::FollowScreen(QScreen* screen) {
    // Drops the watch on the previous screen, so that its later changes of rate no longer set the
    // period.
    disconnect(rateWatch_);
    // At 60 Hz the period is 1e9 / 60, rounded to 16666667 ns. No screen counts as a rate of 0,
    // which falls outside 10 to 1000 and gives the default.
    const qreal hz = screen ? screen->refreshRate() : 0.0;
    // A screen that reports no rate, or one no monitor has, counts as the common 60 Hz.
    PicturePeriodNs = hz >= 10 && hz <= 1000 ? std::llround(1e9 / hz) : kDefaultPicturePeriodNs;
    if (screen)
        rateWatch_ = connect(screen, &QScreen::refreshRateChanged, this, [this, screen] { FollowScreen(screen); });
}

void TFenetre::closeEvent(QCloseEvent* e) {
    // Until closing_ is set, a close request is refused and turned into a click on FERMER.
    if (closing_) {
        e->accept();
        return;
    }
    // A close from the window manager (Alt+F4 and the like) takes the same way out as FERMER.
    e->ignore();
    // Queued, so that the way out starts after this close event has been dealt with.
    QMetaObject::invokeMethod(this, &TFenetre::Button1Click, Qt::QueuedConnection);
}

bool TFenetre::OnWindowThread() const {
    return QThread::currentThread() == thread();
}

// Null for a value not listed. The callers cope with it: qobject_cast of null is null, so
// ControlText gives an empty text, and ApplyEnabled tests for it.
QWidget* TFenetre::Control(TControl control) const {
    switch (control) {
        case TControl::Ouvre_Com: return Ouvre_Com;
        case TControl::PortComChoix: return PortComChoix;
        case TControl::StatusBar: return StatusBar;
        case TControl::TmpDiv: return TmpDiv;
        case TControl::VDiv: return VDiv;
        case TControl::FrezBtn: return FrezBtn;
        case TControl::ButtonTrig: return ButtonTrig;
        case TControl::Button: return Button;
        case TControl::Button_Nocurseur: return Button_Nocurseur;
        case TControl::Button_Curseur1: return Button_Curseur1;
        case TControl::Button_Curseur2: return Button_Curseur2;
        case TControl::LabelY0: return LabelY0;
        case TControl::LabelY1: return LabelY1;
        case TControl::LabelYM1: return LabelYM1;
        case TControl::Edit_periode: return Edit_periode;
        case TControl::EditMin: return EditMin;
        case TControl::EditMax: return EditMax;
        case TControl::DeltaX: return DeltaX;
        case TControl::DeltaY: return DeltaY;
        case TControl::Edit1: return Edit1;
        case TControl::Edit2: return Edit2;
    }
    return nullptr;
}

// Reads the widgets themselves, so it belongs on the window's thread, as do ApplyText and
// ApplyEnabled.
QString TFenetre::ControlText(TControl control) const {
    QWidget* w = Control(control);
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* s = qobject_cast<QStatusBar*>(w)) return s->currentMessage();
    return {};
}

void TFenetre::ApplyText(TControl control, const QString& text) {
    // Readouts are rewritten after every block, mostly with the same text: leave those alone.
    if (ControlText(control) == text) return;
    QWidget* w = Control(control);
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        b->setText(text);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
        e->setCursorPosition(0);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        // The labels that Control() can return are the three axis labels, the ones RightEdgeOf has
        // edges for.
        SetRightAlignedLabel(l, text, RightEdgeOf(l));
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // Only an editable list takes a free text; for the calibre lists the call does nothing.
        if (c->isEditable()) c->setEditText(text);
    } else if (auto* s = qobject_cast<QStatusBar*>(w)) {
        // Without a duration the message stays until the next one replaces it.
        s->showMessage(text);
    }
}

void TFenetre::ApplyEnabled(TControl control, bool enabled) {
    if (QWidget* w = Control(control)) w->setEnabled(enabled);
}

// On the window's thread the text is applied at once; from another thread it waits in
// pendingTexts_ for the next flush.
void TFenetre::SetText(TControl control, std::string text) {
    if (OnWindowThread()) {
        {
            std::lock_guard g(pendingLock_);
            // An older text still waiting from a worker would otherwise overwrite this one at the
            // next flush. The lock is let go before ApplyText, whose changes can run other
            // handlers.
            pendingTexts_.erase(control);  // the newest write wins
        }
        ApplyText(control, QString::fromStdString(text));
        return;
    }
    std::lock_guard g(pendingLock_);
    // One entry for each control: "1 V" then "2 V" before a flush shows only "2 V".
    pendingTexts_[control] = std::move(text);
    // One signal is enough until FlushPending clears the flag, so a busy worker does not fill the
    // event queue.
    if (!flushPosted_) {
        flushPosted_ = true;
        emit FlushRequested();
    }
}

void TFenetre::SetEnabled(TControl control, bool enabled) {
    if (OnWindowThread()) {
        {
            std::lock_guard g(pendingLock_);
            // Same rule as in SetText: a state still waiting must not undo this newer one.
            pendingEnabled_.erase(control);
        }
        ApplyEnabled(control, enabled);
        return;
    }
    std::lock_guard g(pendingLock_);
    pendingEnabled_[control] = enabled;
    if (!flushPosted_) {
        flushPosted_ = true;
        emit FlushRequested();
    }
}

// Takes everything waiting in one go under the lock, then touches the widgets without it, so
// workers are not held up by the drawing.
void TFenetre::FlushPending() {
    std::map<TControl, std::string> texts;
    std::map<TControl, bool> enabled;
    bool frame;
    {
        std::lock_guard g(pendingLock_);
        texts.swap(pendingTexts_);
        enabled.swap(pendingEnabled_);
        frame = pendingFrame_;
        pendingFrame_ = false;
        // Cleared under the same lock as the swaps: a request that comes later finds it false and
        // posts a new flush. Cleared after the lock, it could leave a request waiting with no
        // signal on its way.
        flushPosted_ = false;
    }
    // Everything a worker asked for since the last flush lands in one go: never half an update.
    for (const auto& [control, on] : enabled) ApplyEnabled(control, on);
    for (const auto& [control, text] : texts) ApplyText(control, QString::fromStdString(text));
    // A flag with no new picture behind it repaints nothing and emits nothing.
    if (frame && Screen->TakeLatest()) {
        // update() only schedules the painting, so picture and readouts appear together.
        Ombre3D->update();
        emit PictureShown();
    }
}

void TFenetre::FrameReady() {
    // With the readouts of the same redraw, in one visit to the window thread.
    std::lock_guard g(pendingLock_);
    // A flag and not a count: several frames before a flush give one repaint, with the latest.
    pendingFrame_ = true;
    if (!flushPosted_) {
        flushPosted_ = true;
        emit FlushRequested();
    }
}

void TFenetre::Beep() {
    // Called from any thread, the sound is made on the window's.
    QMetaObject::invokeMethod(this, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

void TFenetre::PortOpened(const std::string& port) {
    // The name is captured by value, because the caller's string may be gone when the call runs.
    Post([port] { window::RememberPort(QString::fromStdString(port)); });
}

// Runs `call` later on the window's thread, in the order posted. Even from that thread it does not
// run at once.
void TFenetre::Post(std::function<void()> call) {
    std::lock_guard g(pendingLock_);
    posted_.push_back(std::move(call));
    emit CallPosted();
}

// Runs one call for each CallPosted, the oldest first.
void TFenetre::RunPosted() {
    std::function<void()> call;
    {
        std::lock_guard g(pendingLock_);
        if (posted_.empty()) return;
        call = std::move(posted_.front());
        posted_.pop_front();
    }
    // Outside the lock, so that the call may itself use Post or SetText.
    call();
}
