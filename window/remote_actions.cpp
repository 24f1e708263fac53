/*
 * Runs a control server on behalf of the window and keeps a small dialog in step with it.
 * StartServer makes the control object, then the server that refers to it; StopServer takes them
 * down in the opposite order. Both report through StateChanged, which ShowState turns into the
 * dialog's texts. Client changes arrive from the server's thread and are queued, so the widgets
 * are touched on the window's thread. The free functions at the end find the object by its name
 * among the window's children.
 */
#include "window/remote_actions.h"

#include <cstdio>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "window/export_actions.h"
#include "window/fenetre.h"

namespace window {

RemoteActions::RemoteActions(TFenetre& w) : QObject(&w), w_(w) {
    // RemoteOf searches for this very name among the direct children of the window, so the name
    // and the parent given above must change together with it.
    setObjectName(QStringLiteral("RemoteActions"));
    Remote = new QAction(QString::fromUtf8("Contrôle à distance…"), &w);
    connect(Remote, &QAction::triggered, this, &RemoteActions::OpenDialog);
    // Without export actions on the window the action still exists but sits in no menu, so they
    // must be attached before this constructor runs.
    if (ExportActions* e = ExportsOf(w)) {
        e->Menu->addSeparator();
        e->Menu->addAction(Remote);
    }
    connect(this, &RemoteActions::StateChanged, this, &RemoteActions::ShowState);
    // A board error ends the acquisition: a single shot waiting for its frame never has it, and a
    // script waiting on it (*OPC?) is answered now, with the error in its queue.
    connect(&w, &TFenetre::BoardFault, this, [this](std::string*) {
        // control_ is null while no server runs, and the board can fail at such a time too.
        if (control_) control_->AbortOperations();
    });
    // FERMER lets the board go and ends the server before the instrument goes: what waited on the
    // board is answered first.
    connect(&w, &TFenetre::Stopping, this, [this] {
        if (control_) control_->AbortOperations();
        StopServer();
    });
}

// StopServer still emits StateChanged, so ShowState may write to the dialog here: the dialog is
// deleted after it. dialog_ is a QPointer, null if something else already deleted the dialog.
RemoteActions::~RemoteActions() {
    StopServer();
    delete dialog_;
}

// A running server is stopped before the new address is tried, so a failure leaves none running,
// not the former one. `error` is written without a check on failure and must not be null.
bool RemoteActions::StartServer(const remote::TListenAddress& address, QString* error) {
    StopServer();
    control_ = std::make_unique<remote::TInstrumentControl>(w_, this);
    server_ = std::make_unique<remote::TServer>(*control_);
    // From the server's thread: posted, never waited for.
    server_->SetClientsListener([this] { QMetaObject::invokeMethod(this, &RemoteActions::StateChanged, Qt::QueuedConnection); });
    std::string why;
    if (!server_->Start(address, &why)) {
        // The server holds a reference to the control object and therefore goes first.
        server_.reset();
        control_.reset();
        *error = QString::fromStdString(why);
        emit StateChanged();
        return false;
    }
    emit StateChanged();
    return true;
}

// Can be called with nothing running, and emits StateChanged even then. The server is stopped and
// destroyed before Close, so it is gone by the time its control object lets go.
void RemoteActions::StopServer() {
    if (server_) server_->Stop();
    server_.reset();
    if (control_) control_->Close();
    control_.reset();
    emit StateChanged();
}

// Setting the box's index runs the handlers that a choice by hand would run; an index already
// shown emits no change.
void RemoteActions::ShowTimeItem(int item) {
    w_.TmpDiv->setCurrentIndex(item);
}

void RemoteActions::ShowVoltItem(int item) {
    w_.VDiv->setCurrentIndex(item);
}

// The scroll bar itself brings a position outside its range back to the nearest end.
void RemoteActions::ShowTriggerPosition(int position) {
    w_.ScrollBar_Trigger->setValue(position);
}

// The dialog is built at the first call and reused afterwards, keeping a typed address. ShowState
// must run before it is shown: state changes were ignored while it did not exist, and the button
// and labels have no text yet.
void RemoteActions::OpenDialog() {
    if (!dialog_) {
        dialog_ = new QDialog(&w_);
        dialog_->setObjectName(QStringLiteral("RemoteDialog"));
        dialog_->setWindowTitle(QString::fromUtf8("Contrôle à distance"));
        auto* layout = new QVBoxLayout(dialog_);
        layout->addWidget(new QLabel(QString::fromUtf8("Adresse d'écoute ([ADRESSE:]PORT) :"), dialog_));
        address_ = new QLineEdit(QStringLiteral("127.0.0.1:5025"), dialog_);
        address_->setObjectName(QStringLiteral("RemoteAddress"));
        layout->addWidget(address_);
        toggle_ = new QPushButton(dialog_);
        toggle_->setObjectName(QStringLiteral("RemoteToggle"));
        // In a QDialog a push button is auto-default, and Enter in the address field would then
        // start or stop the server.
        toggle_->setAutoDefault(false);
        layout->addWidget(toggle_);
        listening_ = new QLabel(dialog_);
        listening_->setObjectName(QStringLiteral("RemoteListening"));
        listening_->setWordWrap(true);
        layout->addWidget(listening_);
        clients_ = new QLabel(dialog_);
        clients_->setObjectName(QStringLiteral("RemoteClients"));
        layout->addWidget(clients_);
        connect(toggle_, &QPushButton::clicked, this, [this] {
            if (server_) {
                StopServer();
                return;
            }
            remote::TListenAddress a;
            std::string why;
            QString error;
            if (!remote::ParseListenAddress(address_->text().trimmed().toStdString(), &a, &why))
                error = QString::fromStdString(why);
            else
                StartServer(a, &error);
            // Written last on purpose: a failed StartServer has already made ShowState put the
            // stopped text in this label, and the reason must replace it.
            if (!error.isEmpty()) listening_->setText(error);
        });
    }
    ShowState();
    dialog_->show();
    dialog_->raise();
}

// The button, field and labels belong to the dialog, so this one test covers their raw pointers as
// well.
void RemoteActions::ShowState() {
    if (!dialog_) return;
    toggle_->setText(server_ ? QString::fromUtf8("Arrêter") : QString::fromUtf8("Démarrer"));
    address_->setEnabled(!server_);
    if (!server_) {
        listening_->setText(QString::fromUtf8("Serveur arrêté."));
        clients_->setText(QString());
        return;
    }
    const remote::TListenAddress a = server_->Address();
    // The field takes the address the server reports, in its own spelling, in place of what was
    // typed.
    address_->setText(QString::fromStdString(a.Text()));
    QString text = QString::fromUtf8("À l'écoute sur ") + QString::fromStdString(a.Text()) +
                   QString::fromUtf8(" (SCPI, TCPIP0::") + QString::fromStdString(a.Host) +
                   QStringLiteral("::") + QString::number(a.Port) + QStringLiteral("::SOCKET)");
    if (!a.Loopback()) text += QString::fromUtf8("\nAttention : quiconque peut joindre cette adresse peut piloter la carte.");
    listening_->setText(text);
    const auto peers = server_->Clients();
    QString list = peers.empty() ? QString::fromUtf8("Aucun client connecté.")
                                 : QString::fromUtf8("Clients connectés (%1) :").arg(peers.size());
    for (const std::string& p : peers) list += QStringLiteral("\n  ") + QString::fromStdString(p);
    clients_->setText(list);
}

RemoteActions* RemoteOf(const TFenetre& w) {
    return w.findChild<RemoteActions*>(QStringLiteral("RemoteActions"), Qt::FindDirectChildrenOnly);
}

bool StartRemote(TFenetre& w, const remote::TListenAddress& address) {
    RemoteActions* r = RemoteOf(w);
    QString error;
    if (!r || !r->StartServer(address, &error)) {
        std::fprintf(stderr, "tarnvale : contrôle à distance : %s\n", qPrintable(error));
        return false;
    }
    // Server() cannot be null here, since StartServer has just succeeded.
    std::fprintf(stderr, "tarnvale : contrôle à distance à l'écoute sur %s\n", r->Server()->Address().Text().c_str());
    std::fflush(stderr);
    return true;
}

void StopRemote(TFenetre& w) {
    if (RemoteActions* r = RemoteOf(w)) r->StopServer();
}

}  // namespace window
