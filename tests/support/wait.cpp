/*
 * Polls the condition about every half millisecond, handling pending Qt events first when called
 * on the GUI thread, so that queued slots can make it true. The condition is tested before the
 * deadline, so even a zero bound checks once.
 */
#include "tests/support/wait.h"

#include <thread>

#include <QCoreApplication>
#include <QThread>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const bool onGuiThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    for (;;) {
        if (onGuiThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}
