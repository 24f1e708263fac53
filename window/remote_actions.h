// Remote control from the window: the screen's menu item "Contrôle à distance…" opens a small
// window that starts and stops the SCPI server and shows its address and the clients connected;
// --scpi starts it with the window. What a script changes goes through the same entry points as
// the controls and shows in them (the calibre boxes, the trigger bar).
#pragma once

#include <memory>

#include <QObject>
#include <QDialog>
#include <QPointer>
#include <QString>

#include "remote/instrument_control.h"
#include "remote/listen_address.h"
#include "remote/server.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class TFenetre;

namespace window {

class RemoteActions : public QObject, public remote::TControlMirror {
    Q_OBJECT
public:
    // Adds the item to the screen's menu; the server is not started.
    explicit RemoteActions(TFenetre& w);
    ~RemoteActions() override;

    QAction* Remote;  // "Contrôle à distance…"

    // Starts listening on `address`; false with a French reason. Stops a server running first.
    bool StartServer(const remote::TListenAddress& address, QString* error);
    // Stops the server and lets go of the instrument; nothing when none runs.
    void StopServer();
    // The server, while it listens.
    const remote::TServer* Server() const { return server_.get(); }
    // The small window, once opened.
    QDialog* Dialog() const { return dialog_; }
    void OpenDialog();

    // TControlMirror: on the window thread.
    void ShowTimeItem(int item) override;
    void ShowVoltItem(int item) override;
    void ShowTriggerPosition(int position) override;

signals:
    // On the window thread: a client came or went, or the server started or stopped.
    void StateChanged();

private:
    void ShowState();

    TFenetre& w_;
    std::unique_ptr<remote::TInstrumentControl> control_;
    std::unique_ptr<remote::TServer> server_;
    QPointer<QDialog> dialog_;
    QLineEdit* address_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QLabel* listening_ = nullptr;
    QLabel* clients_ = nullptr;
};

// The remote actions of a window.
RemoteActions* RemoteOf(const TFenetre& w);
// --scpi: starts the server with the window; a failure is told on standard error, and the
// window goes on without it. False on failure.
bool StartRemote(TFenetre& w, const remote::TListenAddress& address);
// Before the instrument goes: the server and its hold on the instrument end.
void StopRemote(TFenetre& w);

}  // namespace window
