// The SCPI server without a window: the board opened by the runner, the server on it until a
// stop. The acquisition is driven here as the window's control thread drives it (a calibre
// change, a freeze, an armed trigger all end the acquisition in progress and start the next),
// since a script may ask for any of them; the runner's own acquisition would end at the first.
//
// Threads: the runner's thread drives the acquisition (Drive); the server's thread runs the
// commands, one at a time; the control's follower reads the block stream. Their changes to the
// instrument are posted through the window link, which runs them on a thread of its own, one at
// a time, as the window thread would: none of them ever waits for another.
#include <memory>
#include <string>

#include "acquisition/apply_calibres.h"
#include "acquisition/controller.h"
#include "headless/builtin_modes.h"
#include "headless/headless_link.h"
#include "instrument/instrument.h"
#include "remote/instrument_control.h"
#include "remote/listen_address.h"
#include "remote/server.h"

namespace headless {

namespace {

class ServeMode : public TMode {
public:
    bool Configure(const TCommandLine& line, QString* error) override {
        std::string why;
        if (remote::ParseListenAddress(line.Value("--serve").toStdString(), &address_, &why)) return true;
        *error = QStringLiteral("--serve : ") + QString::fromStdString(why);
        return false;
    }
    QString Interrupted() const override { return QStringLiteral("contrôle à distance interrompu"); }

    int Start(TSession& s) override {
        s.Link().StartPostedThread();
        control_ = std::make_unique<remote::TInstrumentControl>(s.Board());
        server_ = std::make_unique<remote::TServer>(*control_);
        std::string why;
        if (!server_->Start(address_, &why)) {
            Say(QStringLiteral("contrôle à distance : ") + QString::fromStdString(why));
            return kListenError;
        }
        Tell(QStringLiteral("contrôle à distance à l'écoute sur ") + QString::fromStdString(server_->Address().Text()));
        return kDone;
    }

    // The window's control thread, less the opening (the runner's) and the box after a board
    // error: the run ends there with code 4, as the other modes end.
    std::optional<int> Drive(TSession& s) override {
        TInstrument& f = s.Board();
        while (!s.StopAsked()) {
            const TEventSlot woke = f.WaitForAny({ControlStop, TEventSlot::Start, CalibreChange, TriggerArm});
            if (woke == ControlStop) break;
            bool answered = true;
            switch (woke) {
                case TEventSlot::Start:
                    // Whoever signals Start has set Running first.
                    if (f.Connected) answered = RunAcquisition(f);
                    break;
                case CalibreChange:
                    if (f.Connected) ApplyCalibres(f);
                    break;
                case TriggerArm:
                    // A TriggerArm left over from an arm taken back is no request.
                    if (f.Connected && f.TriggerArmed) answered = CaptureTriggered(f);
                    break;
                default:
                    break;
            }
            if (!answered && !s.StopAsked()) {
                Say(QStringLiteral("la carte ne répond plus sur le port %1 : contrôle à distance arrêté").arg(s.Port()));
                return kBoardError;
            }
        }
        return kDone;
    }

    // The server first (no command comes after it), then the control (no change is posted after
    // it), then what was posted has run: the runner then lets the port go. A single shot still
    // waiting (the board failed, or the run is stopped) never has its frame: its *OPC? is
    // answered as the server closes.
    int Finish(TSession& s) override {
        if (control_) control_->AbortOperations();
        if (server_) server_->Stop();
        if (control_) control_->Close();
        s.Link().StopPostedThread();
        server_.reset();
        control_.reset();
        return kDone;
    }

private:
    remote::TListenAddress address_;
    std::unique_ptr<remote::TInstrumentControl> control_;
    std::unique_ptr<remote::TServer> server_;
};

}  // namespace

std::unique_ptr<TMode> MakeServeMode() {
    return std::make_unique<ServeMode>();
}

}  // namespace headless
