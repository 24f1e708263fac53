// The least a program can do to keep the board busy: one thread, blocking reads, the same
// request cycle as the scope's (voltage letter and its echo, time letter and its echo, the
// last byte and the block). A yardstick for scripts/bench, not part of the program.
//
//   tarnvale-minimal-client PORT CALIBRE      e.g. /dev/pts/5 "100 ms"
//
// Runs until SIGTERM or SIGINT; prints the requests served on stderr as it ends.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "instrument/board_bytes.h"
#include "instrument/calibres.h"

namespace {

volatile std::sig_atomic_t stopping = 0;

void Stop(int) { stopping = 1; }

bool Send(int fd, uint8_t b) {
    for (;;) {
        const ssize_t r = write(fd, &b, 1);
        if (r == 1) return true;
        if (r < 0 && errno == EINTR && !stopping) continue;
        return false;
    }
}

// Blocks until n bytes are in (VMIN 1: the line discipline hands over what it has).
bool Receive(int fd, uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR && !stopping) continue;
        return false;
    }
    return true;
}

bool Exchange(int fd, uint8_t b) {
    uint8_t answer = 0;
    return Send(fd, b) && Receive(fd, &answer, 1) && answer == b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT CALIBRE\n", argv[0]);
        return 2;
    }
    int index = -1;
    for (int i = 0; i < kTimeCalibreCount; ++i)
        if (std::string(argv[2]) == kTimeCalibreItems[i]) index = i;
    if (index < 0) {
        std::fprintf(stderr, "unknown calibre: %s\n", argv[2]);
        return 2;
    }
    const TTimeCalibre t = kTimeCalibres[index];
    const uint8_t volt = static_cast<uint8_t>(kVoltCalibres[kInitialVoltIndex].Letter);

    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios tio{};
    tio.c_cflag = CREAD | CLOCAL | CS8;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        std::perror("tcsetattr");
        return 1;
    }
    tcflush(fd, TCIFLUSH);

    struct sigaction sa {};
    sa.sa_handler = Stop;  // no SA_RESTART: a blocked read ends with EINTR
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    uint8_t hello = 0;
    if (!Send(fd, board::kHello) || !Send(fd, board::kHelloSecond) || !Receive(fd, &hello, 1) ||
        hello != board::kHelloAnswer) {
        std::fprintf(stderr, "the board did not answer the greeting\n");
        return 1;
    }

    static uint8_t block[board::kFrameBytes];
    const size_t blockBytes = static_cast<size_t>(t.BlockLength) + 1;
    unsigned long requests = 0;
    while (!stopping) {
        if (!Exchange(fd, volt)) break;
        uint8_t last = static_cast<uint8_t>(t.Letter);
        if (t.Argument != -1) {
            if (!Exchange(fd, last)) break;
            last = static_cast<uint8_t>(t.Argument);
        }
        if (!Send(fd, last) || !Receive(fd, block, blockBytes)) break;
        ++requests;
    }
    std::fprintf(stderr, "%lu requests\n", requests);
    close(fd);
    return stopping ? 0 : 1;
}
