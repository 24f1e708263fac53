// One command byte and its answer through the reader and writer threads, against an echo
// on a pseudo-terminal that answers at once: the program's own share of every exchange.
#include <atomic>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "acquisition/controller.h"
#include "acquisition/protocol.h"
#include "bench/null_link.h"
#include "instrument/instrument.h"
#include "workers/workers.h"

namespace {

// Echoes every byte but the greeting's: 'O' gets nothing, 'K' gets 'O'.
class Echo {
public:
    Echo() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master_);
        unlockpt(master_);
        path_ = ptsname(master_);
        thread_ = std::thread([this] {
            uint8_t b[64];
            for (;;) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 100) < 0 || stop_) return;
                if (!(p.revents & POLLIN)) continue;
                const ssize_t n = read(master_, b, sizeof b);
                size_t k = 0;
                for (ssize_t i = 0; i < n; ++i)
                    if (b[i] != 'O') b[k++] = b[i] == 'K' ? 'O' : b[i];
                if (k > 0 && write(master_, b, k) != static_cast<ssize_t>(k)) return;
            }
        });
    }
    ~Echo() {
        stop_ = true;
        thread_.join();
        close(master_);
    }
    const std::string& Path() const { return path_; }

private:
    int master_;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_ExchangeByte(benchmark::State& state) {
    Echo echo;
    NullLink link;
    TInstrument f(link);
    workers::ConstructWithoutWindow(f, true, workers::Set::WithoutControl);
    f.SetPortText(echo.Path());
    if (!OpenBoard(f)) {
        state.SkipWithError("no answer to the greeting");
        return;
    }
    f.ReadTimeout = 3000;
    for (auto _ : state) {
        if (ExchangeByte(f, 'c') != 'c') {
            state.SkipWithError("wrong echo");
            break;
        }
    }
}
BENCHMARK(BM_ExchangeByte)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
