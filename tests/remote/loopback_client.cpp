/*
 * A blocking IPv4 client for the loopback address, reading through one buffer that keeps the bytes
 * beyond what a call asked for. ReadLine and ReadBytes look in buffer_ first and have Fill add
 * what the socket holds until there is enough, the deadline passes or the connection ends. Fill
 * then sets closed_, after which reads are served from the buffer alone. A failed connect leaves
 * fd_ at -1.
 */
#include "tests/remote/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

LoopbackClient::LoopbackClient(uint16_t port, int receiveBuffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Set before connect, as TCP settles the window scaling in the handshake.
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

LoopbackClient::~LoopbackClient() {
    if (fd_ >= 0) close(fd_);
}

bool LoopbackClient::Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += size_t(n);
    }
    return true;
}

bool LoopbackClient::Fill(std::chrono::steady_clock::time_point deadline) {
    if (closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(std::max<int64_t>(0, left.count()))) <= 0) return false;  // 0: a look only
    char buf[65536];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        // True with nothing added: the callers loop and check the buffer again.
        if (n < 0 && errno == EINTR) return true;
        closed_ = true;
        return false;
    }
    buffer_.append(buf, size_t(n));
    return true;
}

std::string LoopbackClient::ReadLine(bool* ok, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (ok) *ok = true;
            return line;
        }
        if (!Fill(deadline)) {
            if (ok) *ok = false;
            return {};
        }
    }
}

std::string LoopbackClient::ReadBytes(size_t n, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // On a timeout the bytes received so far stay in buffer_ for a later read.
    while (buffer_.size() < n)
        if (!Fill(deadline)) return {};
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
}

bool LoopbackClient::WaitClosed(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!closed_) {
        // Data still arriving is thrown away, since only the end of the connection matters here.
        buffer_.clear();
        if (!Fill(deadline) && !closed_) return false;
    }
    return true;
}

void LoopbackClient::Abort() {
    // Lingering for zero seconds makes close send a reset instead of an orderly end.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd_);
    fd_ = -1;
}

void LoopbackClient::ShutdownSending() {
    shutdown(fd_, SHUT_WR);
}
