// The SCPI server: a thread of its own that listens on one TCP address and serves a few clients
// at once, each with its own session (remote/scpi_session.h). One poll() sleeps on the listening
// socket, the clients' sockets and an eventfd that Stop() and the instrument's news write:
// nothing spins, nothing blocks (every socket is non-blocking). Commands from all the clients run
// on this one thread, one at a time. A client that stops reading is dropped once its answers
// waiting to be sent pass a bound or have waited too long; the others go on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/listen_address.h"
#include "remote/scope_control.h"

namespace remote {

struct TServerLimits {
    size_t MaxClients = 4;  // those that may still send: one that has shut its side holds no place
    size_t MaxBacklogBytes = 4u << 20;             // answers not yet taken by the client
    std::chrono::milliseconds MaxUnread{10'000};  // answers waiting with no byte taken
};

class TServer {
public:
    explicit TServer(TScopeControl& control, TServerLimits limits = {});
    ~TServer();  // Stop()
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    // Binds, listens and starts the thread; false with a French reason. Writes the warning of
    // ExposedWarning() to standard error for an address others can reach.
    bool Start(const TListenAddress& address, std::string* error);
    // Sends each client what it is owed by now for what it has sent, as far as its socket takes
    // it at once, closes every connection and ends the thread; nothing when not started.
    void Stop();
    bool Listening() const { return thread_.joinable(); }
    // The address listened on, with the port the system gave for port 0.
    TListenAddress Address() const { return address_; }
    // The clients connected now ("127.0.0.1:40112"), oldest first.
    std::vector<std::string> Clients() const;
    // Called on the server's thread whenever a client comes or goes. Set before Start().
    void SetClientsListener(std::function<void()> changed) { clientsChanged_ = std::move(changed); }
    // Clients gone (closed or dropped) and clients refused since the start.
    uint64_t Dropped() const { return dropped_; }
    uint64_t Refused() const { return refused_; }

private:
    struct TClient;
    void Serve();
    void Wake();
    bool Accept();
    // The clients that may still send: one that has shut its side (or closed) holds no place;
    // it is only finished off, what it sent before run and answered while its socket takes them.
    size_t Talking();
    // Reads, runs and writes what it can; false when the client must go.
    bool Service(TClient& c, short revents);
    bool Flush(TClient& c);
    void PublishClients();

    TScopeControl& control_;
    const TServerLimits limits_;
    TListenAddress address_;
    int listenFd_ = -1;
    // The eventfd, shared with the instrument's listener: a listener copied just before Stop()
    // writes to it still, never to a number the system has given to something else since.
    struct TWakeFd;
    std::shared_ptr<TWakeFd> wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::unique_ptr<TClient>> clients_;  // the server thread's own
    mutable std::mutex peersLock_;                   // guards peers_
    std::vector<std::string> peers_;
    std::function<void()> clientsChanged_;
    std::atomic<uint64_t> dropped_{0}, refused_{0};
};

}  // namespace remote
