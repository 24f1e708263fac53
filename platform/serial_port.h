// A serial port on POSIX termios: opened exclusively and without blocking, configured raw,
// with transfers that wait on the descriptor together with a stop object and a time limit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <termios.h>

#include "platform/port_lock.h"
#include "platform/sync.h"

namespace platform {

// The settings handed to Configure; fields left zero mean "off".
struct SerialConfig {
    int BaudRate = 0;
    int ByteSize = 0;
    int Parity = 0;    // 0: none
    int StopBits = 0;  // 0: one stop bit
};

enum class TransferEnd { Complete, Timeout, Stopped, Failed };

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // "COM1", "COM2", ... name /dev/ttyS0, /dev/ttyS1, ...; any other name is used unchanged.
    static std::string DevicePath(const std::string& name);

    // Opens for reading and writing, exclusively, never as the controlling terminal and never
    // blocking. A device is locked first (LCK..NAME in LockFolders()): a port another program
    // holds is refused without being opened, since opening a real line resets its board. Then
    // TIOCEXCL and a flock. The terminal's settings are kept, for Close to put back. On failure
    // `detail` gets the system's reason, in words a user can act on.
    bool Open(const std::string& name, std::string* detail = nullptr);
    bool IsOpen() const;

    // Raw 8-bit line at cfg.BaudRate, no parity, one stop bit, no flow control, DTR and RTS
    // driven by nobody, nothing left of earlier input. Fails (and writes nothing) on anything
    // that is not a serial port.
    bool Configure(const SerialConfig& cfg, std::string* detail = nullptr);

    // Raises or lowers RTS; false on a line without modem control (a pseudo-terminal).
    bool SetRts(bool raised);

    // Drops every byte received and not yet read. What a board sent before we asked (stray
    // bytes, a late answer, noise while it resets) is no answer to our next request.
    bool DiscardInput();

    // Ends every pending transfer with Failed, waits until they have let go of the port, puts
    // back the terminal's settings as they were before Open, clears TIOCEXCL, closes it and
    // removes its lock. The destructor and every later Open do the same.
    void Close();

    // Makes the transfers pending now end with Failed without closing the port; later
    // transfers are not affected.
    void CancelPending();

    // Waits until at least `count` transfers hold the port, or timeoutMs passes; true when they
    // do. Lets a test know that a transfer is pending before it cancels or closes.
    bool WaitForTransfers(int count, uint32_t timeoutMs);

    // Reads exactly n bytes into buf. Ends when all n have arrived (Complete), when timeoutMs
    // passes for the whole read (Timeout; kInfinite: never), when `stop` is signalled
    // (Stopped; while waiting it wins over the port, and is consumed like any wait), or when
    // the port is closed, cancelled, hung up or fails (Failed). Bytes already queued complete
    // it at once; bytes beyond n stay queued for the next read. *got receives the count read.
    // `started` runs once the read holds the port, before anything is read: from then on a
    // CancelPending() or Close() is sure to end it.
    TransferEnd Read(uint8_t* buf, size_t n, uint32_t timeoutMs, Waitable* stop, size_t* got,
                     const std::function<void()>& started = {});

    // Writes one byte within timeoutMs (waiting while the line is full), or ends early when
    // `stop` is signalled or the port is closed, cancelled or fails, as Read does.
    TransferEnd Write(uint8_t byte, uint32_t timeoutMs, Waitable* stop);

private:
    struct Use;  // a transfer's hold on the descriptor
    void CloseHeld();  // Close with life_ owned
    // Sets VMIN, the count of bytes from which poll() reports the terminal readable.
    void WaitForBytes(int fd, size_t count);

    std::mutex life_;  // serialises Open and Close, so a reopen finds the old lock released
    // Owned under life_: what Close releases besides the descriptor.
    PortLock lock_;
    bool restore_ = false;  // saved_ holds the terminal's settings from before Open
    termios saved_{};
    bool lowLatencySet_ = false;  // Configure turned the driver's low-latency mode on
    mutable std::mutex m_;
    std::condition_variable released_;  // notified whenever users_ changes
    int fd_ = -1;
    bool tty_ = false;
    std::string name_;  // as typed, for messages
    int users_ = 0;
    std::shared_ptr<Event> cancel_;  // set to end the transfers that hold it
    unsigned char vmin_ = 0;         // VMIN as last set; only the reading thread changes it
    int64_t byteNs_ = 0;             // one byte's time on the configured line
};

}  // namespace platform
