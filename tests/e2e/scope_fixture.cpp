/*
 * Starts the simulated board and a real scope window, works the window's controls, and reads the
 * outcome back from the simulator's records and the window's status bar. The free functions take
 * the window or simulator they act on, while the fixture's methods apply them to the pair held in
 * `w` and `sim`. The order of calls matters: the simulator comes first, because the window takes
 * its port path from it, then the window, then Open. TearDown releases the window before the
 * board.
 */
#include "tests/e2e/scope_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "tests/support/wait.h"

using Clock = std::chrono::steady_clock;

std::unique_ptr<TFenetre> ShowScope(const std::string& port) {
    auto w = std::make_unique<TFenetre>();
    w->show();
    // EXPECT rather than ASSERT, here and in the other helpers that return a value: ASSERT needs a
    // function returning void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->PortComChoix->setEditText(QString::fromStdString(port));
    return w;
}

QString StatusOf(const TFenetre& w) {
    return w.StatusBar->currentMessage();
}

QString ConnectedStatus(const std::string& port) {
    return QString::fromUtf8(" Carte initialisée sur le port ") + QString::fromStdString(port) + " :)";
}

void Click(QPushButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

// setCurrentIndex does not emit activated, which Qt keeps for the user's own choice, so it is
// emitted by hand. Picking the index already current therefore still counts as a choice.
void Pick(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QMessageBox* WaitForBox(const TFenetre& w, std::chrono::milliseconds bound) {
    QMessageBox* box = nullptr;
    WaitUntil(
        [&] {
            const auto open = w.OpenBoxes();
            box = open.empty() ? nullptr : open.front();
            return box != nullptr;
        },
        bound);
    return box;
}

bool Press(QMessageBox* box, const QString& caption) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == caption) {
            b->click();
            return true;
        }
    }
    return false;
}

size_t BlocksSent(const SimProcess& sim) {
    const auto r = sim.Records();
    return static_cast<size_t>(std::count_if(r.begin(), r.end(), [](const auto& e) { return e.Kind == "block"; }));
}

bool WaitForBlocks(const SimProcess& sim, size_t n, std::chrono::milliseconds bound) {
    return sim.WaitForRecords(
        [&](const auto& r) {
            return static_cast<size_t>(std::count_if(r.begin(), r.end(), [](const auto& e) {
                       return e.Kind == "block";
                   })) >= n;
        },
        bound);
}

std::vector<unsigned> BytesReceived(const SimProcess& sim) {
    std::vector<unsigned> rx;
    for (const auto& e : sim.Records())
        if (e.Kind == "rx") rx.push_back(e.Byte);
    return rx;
}

// The size check keeps the search from starting past the end when fewer than `from` bytes have
// come. A match must lie wholly at or after `from`: with `from` 3 and a tail of three bytes, at
// least six must have been received.
bool ReceivedAfter(const SimProcess& sim, size_t from, const std::vector<unsigned>& tail) {
    const auto rx = BytesReceived(sim);
    return rx.size() >= from && std::search(rx.begin() + static_cast<ptrdiff_t>(from), rx.end(), tail.begin(),
                                            tail.end()) != rx.end();
}

void ScopeTest::TearDown() {
    w.reset();
    sim.reset();
    if (!linkFolder_.empty()) {
        // The link goes first, since rmdir removes only an empty folder.
        unlink(link_.c_str());
        rmdir(linkFolder_.c_str());
    }
}

const std::string& ScopeTest::Link() {
    if (linkFolder_.empty()) {
        // A writable array, because mkdtemp replaces the X's in place.
        char folder[] = "/tmp/tarnvale-port-XXXXXX";
        EXPECT_NE(mkdtemp(folder), nullptr) << std::strerror(errno);
        linkFolder_ = folder;
        link_ = linkFolder_ + "/ttyBoard";
    }
    return link_;
}

void ScopeTest::StartBoardAtLink(std::vector<std::string> args) {
    sim.reset();
    args.insert(args.end(), {"--link", Link()});
    StartSim(std::move(args));
}

void ScopeTest::StartSim(std::vector<std::string> args) {
    sim = std::make_unique<SimProcess>(std::move(args));
    ASSERT_TRUE(sim->Started()) << sim->Error();
}

void ScopeTest::StartScope(const std::string& port) {
    // Kept because Connected() builds the expected status from it. Without `port`, StartSim must
    // have run before.
    port_ = port.empty() ? sim->PortPath() : port;
    w = ShowScope(port_);
}

void ScopeTest::Open() {
    Click(w->Ouvre_Com);
    ASSERT_TRUE(WaitUntil([&] { return Status() == Connected(); }, std::chrono::seconds(10)))
        << Status().toStdString();
}

Clock::duration ScopeTest::Fermer() {
    const auto t0 = Clock::now();
    // The click is delivered synchronously, so the two checks below need no wait and the time
    // measured is that of the handler.
    Click(w->Button1);
    EXPECT_TRUE(w->Stopped());
    EXPECT_FALSE(w->isVisible());
    return Clock::now() - t0;
}
