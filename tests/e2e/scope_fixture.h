// The whole instrument, window included, against the simulated board: what the end-to-end
// tests share. The window is driven as a user would, through its controls.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <gtest/gtest.h>

#include "tests/support/sim_process.h"
#include "window/fenetre.h"

class QComboBox;
class QMessageBox;
class QPushButton;

// A scope window on screen, its port box set to `port`, as the user sees it after start-up.
std::unique_ptr<TFenetre> ShowScope(const std::string& port);
QString StatusOf(const TFenetre& w);
QString ConnectedStatus(const std::string& port);
void Click(QPushButton* b);
void Pick(QComboBox* box, int index);
// The oldest box open over `w`, waited for at most `bound`; nullptr when none came.
QMessageBox* WaitForBox(const TFenetre& w, std::chrono::milliseconds bound);
// Presses the button of `box` captioned `caption`; false when it has none.
bool Press(QMessageBox* box, const QString& caption);

// What the simulator's record says.
size_t BlocksSent(const SimProcess& sim);
bool WaitForBlocks(const SimProcess& sim, size_t n, std::chrono::milliseconds bound);
std::vector<unsigned> BytesReceived(const SimProcess& sim);
// Whether the board has received `tail` at or after its `from`th byte.
bool ReceivedAfter(const SimProcess& sim, size_t from, const std::vector<unsigned>& tail);

class ScopeTest : public ::testing::Test {
public:
    void TearDown() override;
    void StartSim(std::vector<std::string> args);
    // A board behind a port name that stays the same from one board to the next, as an adapter
    // plugged in again; the board before it goes first.
    void StartBoardAtLink(std::vector<std::string> args);
    // That port name, in a folder of the test's own.
    const std::string& Link();
    // The window, pointed at the simulator (or at `port` when given).
    void StartScope(const std::string& port = "");
    QString Status() const { return StatusOf(*w); }
    QString Connected() const { return ConnectedStatus(port_); }
    // "Ouvre Com", and the connected status within a bound.
    void Open();
    size_t Blocks() const { return BlocksSent(*sim); }
    bool WaitForBlocks(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        return ::WaitForBlocks(*sim, n, bound);
    }
    std::vector<unsigned> Sent() const { return BytesReceived(*sim); }
    bool SentAfter(size_t from, const std::vector<unsigned>& tail) const { return ReceivedAfter(*sim, from, tail); }
    QMessageBox* Box(std::chrono::milliseconds bound = std::chrono::seconds(10)) { return WaitForBox(*w, bound); }
    // FERMER, and how long the window thread was held by it. Every worker has ended when it returns.
    std::chrono::steady_clock::duration Fermer();

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TFenetre> w;

private:
    std::string port_;
    std::string linkFolder_;
    std::string link_;
};
