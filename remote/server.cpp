#include "remote/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/monotonic_clock.h"
#include "platform/system_reason.h"
#include "remote/scpi_session.h"

namespace remote {

namespace {

constexpr size_t kReadChunk = 16 * 1024;
// Read from one client per wake-up at most this much, so that one busy client cannot starve
// the others; poll() says again that the rest is there.
constexpr size_t kReadPerTurn = 256 * 1024;
// A client's share of one turn: so many units, or so many bytes of answers, whichever comes
// first (a few milliseconds at most). What is left runs at its next turn, after every other
// client has had one: nothing one client sends holds the others up for longer. Nothing more is
// read from it until what it sent has run.
constexpr size_t kUnitsPerTurn = 64;
constexpr size_t kAnswerBytesPerTurn = 64 * 1024;

std::string PeerText(const sockaddr_storage& a) {
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        port = ntohs(v4.sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

struct TServer::TWakeFd {
    explicit TWakeFd(int fd) : Fd(fd) {}
    ~TWakeFd() { close(Fd); }
    const int Fd;
    void Write() const {
        const uint64_t one = 1;
        ssize_t r = write(Fd, &one, sizeof one);
        (void)r;  // the counter only saturates: the wake-up is there either way
    }
};

struct TServer::TClient {
    explicit TClient(TScopeControl& control) : Session(control) {}
    ~TClient() {
        if (Fd >= 0) close(Fd);
    }
    int Fd = -1;
    std::string Peer;
    TSession Session;
    std::string Out;         // answers not yet sent, from OutStart
    size_t OutStart = 0;
    int64_t WaitingSinceNs = 0;  // when the answers began to wait, or the client last took some
    bool Eof = false;            // the client has sent all it will
    bool HangupSeen = false;     // told once while held: poll no more for it

    size_t Backlog() const { return Out.size() - OutStart; }
};

TServer::TServer(TScopeControl& control, TServerLimits limits) : control_(control), limits_(limits) {}

TServer::~TServer() {
    Stop();
}

bool TServer::Start(const TListenAddress& address, std::string* error) {
    if (Listening()) return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE | (address.Host == "localhost" ? 0 : AI_NUMERICHOST);
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.Port);
    if (const int r = getaddrinfo(address.Host.c_str(), port.c_str(), &hints, &found); r != 0) {
        *error = "adresse inutilisable " + address.Text() + " : " + gai_strerror(r);
        return false;
    }
    int fd = -1;
    std::string reason;
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 16) != 0) {
            reason = platform::SystemReason(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        *error = "impossible d'écouter sur " + address.Text() + " : " + reason;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    address_ = address;
    address_.Port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                                     : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        *error = std::string("eventfd : ") + std::strerror(errno);
        close(fd);
        return false;
    }
    listenFd_ = fd;
    wake_ = std::make_shared<TWakeFd>(wakeFd);
    if (const std::string warning = ExposedWarning(address_); !warning.empty()) std::fputs(warning.c_str(), stderr);
    stopping_ = false;
    // The instrument tells of a change that may end a client's wait: any thread, a write only.
    control_.SetListener([wake = wake_] { wake->Write(); });
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void TServer::Stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    Wake();
    thread_.join();
    control_.SetListener(nullptr);
    close(listenFd_);
    listenFd_ = -1;
    wake_.reset();
}

void TServer::Wake() {
    wake_->Write();
}

std::vector<std::string> TServer::Clients() const {
    std::lock_guard g(peersLock_);
    return peers_;
}

void TServer::PublishClients() {
    {
        std::lock_guard g(peersLock_);
        peers_.clear();
        for (const auto& c : clients_) peers_.push_back(c->Peer);
    }
    if (clientsChanged_) clientsChanged_();
}

size_t TServer::Talking() {
    size_t n = 0;
    for (const auto& c : clients_) {
        // Accepted in this same turn, or not polled since: its closing may not be known yet.
        if (!c->Eof && !c->HangupSeen) {
            pollfd p{c->Fd, POLLRDHUP, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) c->HangupSeen = true;
        }
        if (!c->Eof && !c->HangupSeen) ++n;
    }
    return n;
}

bool TServer::Accept() {
    bool changed = false;
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;  // EAGAIN: all taken; anything else: the next poll tells again
        if (Talking() >= limits_.MaxClients) {
            ++refused_;  // counted before the client can see it
            const std::string why = "Tarnvale : déjà " + std::to_string(limits_.MaxClients) +
                                    " clients connectés ; connexion refusée.\n";
            ssize_t r = send(fd, why.data(), why.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            (void)r;
            close(fd);
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // answers are small and awaited
        auto c = std::make_unique<TClient>(control_);
        c->Fd = fd;
        c->Peer = PeerText(peer);
        clients_.push_back(std::move(c));
        changed = true;
    }
    return changed;
}

bool TServer::Flush(TClient& c) {
    while (c.Backlog() > 0) {
        const ssize_t n = send(c.Fd, c.Out.data() + c.OutStart, c.Backlog(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            return false;  // closed mid-answer, reset...
        }
        c.OutStart += size_t(n);
        c.WaitingSinceNs = platform::MonotonicNs();
    }
    if (c.OutStart == c.Out.size()) {
        c.Out.clear();
        c.OutStart = 0;
    } else if (c.OutStart > c.Out.size() / 2) {
        c.Out.erase(0, c.OutStart);
        c.OutStart = 0;
    }
    return c.Backlog() <= limits_.MaxBacklogBytes;
}

bool TServer::Service(TClient& c, short revents) {
    // Both ways shut (or an error): nothing more can be said or answered.
    if (revents & (POLLERR | POLLNVAL | POLLHUP)) return false;
    if (revents & POLLRDHUP) c.HangupSeen = true;
    // Gone (or its side shut) while waiting for an operation that may never end (*OPC? on a
    // single shot): nobody will read the answer, and its place is free at once.
    if ((c.HangupSeen || c.Eof) && c.Session.WaitsForOperations()) return false;
    if ((revents & (POLLIN | POLLRDHUP)) && !c.Eof && !c.Session.Held() && c.Session.Queued() == 0) {
        char buf[kReadChunk];
        size_t taken = 0;
        while (taken < kReadPerTurn && !c.Session.Held() && c.Session.Queued() == 0) {
            const ssize_t n = recv(c.Fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) {
                c.Eof = true;
                break;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return false;
            }
            taken += size_t(n);
            c.Session.Receive(std::string_view(buf, size_t(n)));
            const bool wasEmpty = c.Backlog() == 0;
            c.Session.Run(&c.Out, kUnitsPerTurn, kAnswerBytesPerTurn);
            if (wasEmpty && c.Backlog() > 0) c.WaitingSinceNs = platform::MonotonicNs();
            if (c.Backlog() > limits_.MaxBacklogBytes) return false;
        }
    }
    const bool wasEmpty = c.Backlog() == 0;
    c.Session.Run(&c.Out, kUnitsPerTurn, kAnswerBytesPerTurn);
    if (wasEmpty && c.Backlog() > 0) c.WaitingSinceNs = platform::MonotonicNs();
    if (!Flush(c)) return false;
    if ((c.HangupSeen || c.Eof) && c.Session.WaitsForOperations()) return false;
    // All said and all answered: the conversation is over.
    if (c.Eof && !c.Session.Held() && c.Session.Queued() == 0 && c.Backlog() == 0) return false;
    if (c.Backlog() > 0 && platform::MonotonicNs() - c.WaitingSinceNs >
                               std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.MaxUnread).count())
        return false;
    return true;
}

// The server's thread: sleeps in poll() until a socket or the eventfd has something, or the
// oldest unread answer reaches its time limit.
void TServer::Serve() {
    std::vector<pollfd> fds;
    const int64_t unreadNs = std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.MaxUnread).count();
    while (!stopping_) {
        fds.clear();
        fds.push_back({wake_->Fd, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        int timeoutMs = -1;
        const int64_t now = platform::MonotonicNs();
        for (const auto& c : clients_) {
            short events = 0;
            if (!c->Eof) {
                if (!c->Session.Held() && c->Session.Queued() == 0) events |= POLLIN | POLLRDHUP;
                else if (!c->HangupSeen) events |= POLLRDHUP;
            }
            // Units left from its last turn: the next turn comes as soon as the others have had theirs.
            if (c->Session.Runnable()) timeoutMs = 0;
            if (c->Backlog() > 0) {
                events |= POLLOUT;
                const int64_t left = std::max<int64_t>(0, c->WaitingSinceNs + unreadNs - now);
                const int ms = int(std::min<int64_t>((left + 999'999) / 1'000'000, 60'000));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
            fds.push_back({c->Fd, events, 0});
        }
        const int r = poll(fds.data(), fds.size(), timeoutMs);
        if (r < 0 && errno != EINTR) break;
        if (stopping_) break;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t n = read(wake_->Fd, &count, sizeof count);
            (void)n;
        }
        // Every client is looked at: a wake-up may end one's wait, and time limits run for all.
        bool changed = false;
        for (size_t i = 0; i < clients_.size();) {
            const short revents = r > 0 ? fds[i + 2].revents : 0;
            if (!Service(*clients_[i], revents)) {
                ++dropped_;  // counted before the client can see it closed
                clients_.erase(clients_.begin() + long(i));
                fds.erase(fds.begin() + long(i + 2));
                changed = true;
            } else {
                ++i;
            }
        }
        if (fds[1].revents & POLLIN) changed = Accept() || changed;
        if (changed) PublishClients();
    }
    // What each client is owed by now (a wait the instrument ended just before the stop, for a
    // query it has sent already) is sent if its socket takes it at once; then every connection
    // closes.
    for (const auto& c : clients_) Service(*c, POLLIN);
    clients_.clear();
    PublishClients();
}

}  // namespace remote
