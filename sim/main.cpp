// tarnvale-sim: the oscilloscope board, simulated on a pseudo-terminal.
#include <sys/prctl.h>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <sys/signalfd.h>

#include "sim/options.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "tarnvale-sim";
    sim::Options options;
    std::string error;
    if (!sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(), program.c_str());
        return 2;
    }
    if (options.Help) {
        std::fputs(sim::HelpText(program).c_str(), stdout);
        return 0;
    }
    if (!options.SeedGiven) options.Signal.Seed = std::random_device{}();
    // The line's timing is the model; the kernel's default 50 us of timer slack would add to it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    // The stop signals are taken from a descriptor in the main wait, never by a handler.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigaddset(&stops, SIGUSR1);  // not a stop: the board behaves from then on
    sigaddset(&stops, SIGUSR2);  // the adapter is pulled out: the port disappears at once
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int stopFd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stopFd < 0) {
        std::perror("tarnvale-sim: signalfd");
        return 1;
    }

    sim::Simulator simulator(options);
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "tarnvale-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", simulator.PortPath().c_str());
    std::fflush(stdout);
    return simulator.Run(stopFd);
}
