/*
 * Appends the monotonic clock's time, in nanoseconds, to a log file whose descriptor stays open
 * between calls.
 */
#include "display/frame_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

int OpenLog() {
    const char* path = std::getenv("TARNVALE_FRAME_LOG");
    if (!path || !*path) return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

}  // namespace

void display::NoteFrameHandedOver() {
    // Opened on the first call only: later changes to the variable have no effect, and a failed
    // open is not retried.
    static const int fd = OpenLog();
    if (fd < 0) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%lld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    ssize_t w = write(fd, line, static_cast<size_t>(n));  // one write: lines never interleave
    (void)w;
}
