/*
 * Spawns a program with its output sent to two files in a fresh temporary folder, waits for its
 * end within a bound, then reads the files back and removes the folder. Using files means the
 * caller can sleep until the process ends, since no pipe has to be drained meanwhile. Code is set
 * only after a finished run; the early returns leave it at -1 with a reason in Err.
 */
#include "tests/support/run_tool.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

ToolOutput RunTool(const QString& program, const QStringList& args, int boundMs) {
    ToolOutput o;
    char folder[] = "/tmp/tarnvale-tool-XXXXXX";
    if (!mkdtemp(folder)) {
        o.Err = "no folder for its output";
        return o;
    }
    const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
    // Filled completely before argv is built, because argv points into these strings and a growing
    // vector would move them.
    std::vector<std::string> words = {program.toStdString()};
    for (const QString& a : args) words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::filesystem::remove_all(folder);
        o.Err = "did not start";
        return o;
    }
    // Its end, or the bound: a descriptor of the process that poll() sleeps on.
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    // Stays true without a pidfd; the wait below then has no bound.
    bool ended = true;
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int r;
        do r = poll(&p, 1, boundMs);
        while (r < 0 && errno == EINTR);
        ended = r > 0;
        close(pidfd);
    }
    // The process is not reaped yet, so its pid cannot have passed to another one; the kill also
    // lets waitpid return.
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    o.Out = Slurp(out);
    o.Err = Slurp(err);
    std::filesystem::remove_all(folder);
    if (!ended) {
        // Replaces what the program wrote to stderr, while Out keeps what it had printed so far.
        o.Err = "did not run to its end";
        return o;
    }
    o.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}
