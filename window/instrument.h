// The instrument's state: flags and indices the window and the worker threads exchange, the
// calibre tables, the sample buffers, the serial port, the pens and the sync objects.
// Widget-free, so that the acquisition and display layers can be run and tested without a
// window; the main window (TFenetre) is an instrument with controls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition/events.h"
#include "platform/pen.h"
#include "platform/serial_port.h"
#include "platform/sync.h"
#include "window/calibres.h"
#include "window/window_link.h"

namespace tv {
class Surface;
class FrameMailbox;
}  // namespace tv

// A flag: 0 or 1, read and written whole by several threads without a lock.
using TFlag = std::atomic<uint8_t>;

inline constexpr int kRxBufferSize = 1025;
inline constexpr int kScreenSamples = 1024;
// The picture the display thread draws: client columns 43..542, rows 20..276.
inline constexpr int kScreenLeft = 43;
inline constexpr int kScreenTop = 20;
inline constexpr int kScreenWidth = 500;
inline constexpr int kScreenHeight = 256;
inline constexpr int kPictureHeight = 257;  // the time view also clears the row below the screen

class TInstrument {
public:
    explicit TInstrument(TWindowLink& ui);
    virtual ~TInstrument();
    TInstrument(const TInstrument&) = delete;
    TInstrument& operator=(const TInstrument&) = delete;

    // ---- construction steps, called in order by the window's constructor
    void AllocateBuffers();  // Events storage, Samples, RxBuffer, ScreenBuffer (all 127)
    void CreateEvents();     // the 21 events
    // The four workers, then BufferLock and DisplayLock; a beep per failure. Tests that play the
    // control thread themselves leave it out.
    enum class Workers { All, WithoutControl };
    void StartThreads(Workers which = Workers::All);
    void FillCalibres();
    void CreatePens();
    // All of the state steps in constructor order, for an instrument without a window
    // (the workers are left out when startThreads is false).
    void ConstructWithoutWindow(bool startThreads = true, Workers which = Workers::All);

    // ---- the stop sequence (its waits run on the calling thread)
    // Stops every worker, waits for all that were started, closes the port, frees the buffers.
    void StopThreads();
    bool Stopped() const { return stopped_; }

    tv::Event& Ev(TEventSlot slot) { return *Events[slot]; }
    void Signal(TEventSlot slot) { Events[slot]->Set(); }

    // ScreenBuffer numbers its samples 1 to 1024.
    uint8_t& ScreenSample(int position) { return ScreenBuffer[position - 1]; }

    const TTimeCalibre& TimeCalibre() const { return TimeCalibres[TimeIndex.load()]; }
    const TVoltCalibre& VoltCalibre() const { return VoltCalibres[VoltIndex.load()]; }

    // The text of PortComChoix, as the window thread last saw it.
    std::string PortText() const;
    void SetPortText(std::string text);

    // ---- the state record
    std::thread hReaderThread, hWriterThread, hControlThread, hDisplayThread;
    int32_t ReadLength = 0;
    tv::Surface* hScreenDC = nullptr;  // valid during one redraw
    std::array<std::unique_ptr<tv::Event>, kEventCount> Events;
    tv::SerialPort hPort;
    std::string PortName;
    tv::SerialConfig DCB{};
    uint8_t TxByte = 0;
    std::unique_ptr<uint8_t[]> RxBuffer;      // kRxBufferSize bytes
    std::unique_ptr<uint8_t[]> ScreenBuffer;  // kScreenSamples samples, see ScreenSample
    tv::Mutex BufferLock;
    tv::Mutex DisplayLock;
    TFlag Running{0};
    std::atomic<int32_t> TimeIndex{0};
    std::atomic<int32_t> VoltIndex{0};
    TFlag Connected{0};
    std::array<TTimeCalibre, kTimeCalibreCount> TimeCalibres{};
    std::array<TVoltCalibre, kVoltCalibreCount> VoltCalibres{};
    int32_t ReadStatus = 0;   // 0 success, 2 failure
    int32_t WriteStatus = 0;  // 1 success, 3 failure
    std::atomic<uint32_t> ReadTimeout{0};
    tv::Pen GridPen, Cursor1Pen, Cursor2Pen, TracePen, TriggerPen;
    std::unique_ptr<double[]> Samples;  // kScreenSamples reals
    TFlag SpectrumView{0};
    std::atomic<int32_t> MouseX{0}, MouseY{0};
    std::atomic<int32_t> Cursor1X{0}, Cursor2X{0}, Cursor1Y{0}, Cursor2Y{0};
    TFlag Cursor1Placed{0}, Cursor2Placed{0};
    std::unique_ptr<double[]> SpectrumBuffer;
    TFlag PlacingCursor1{0}, PlacingCursor2{0};
    TFlag TriggerArmed{0};
    double MaxSample = 0.0, MinSample = 0.0;  // display thread only

    // ---- what the workers need beyond the record
    TWindowLink& Ui;
    // Copies of the controls' values, written by the window thread when the user changes
    // them (before it signals anything), read by the workers.
    std::atomic<int32_t> TmpDivItem{kInitialTimeIndex};
    std::atomic<int32_t> VDivItem{kInitialVoltIndex};
    std::atomic<int32_t> TriggerPosition{127};
    std::atomic<int32_t> SensiblePosition{5};
    // Read tickets: a requester only accepts ReadStarted and ReadDone for the read it posted.
    uint64_t ReadTicket = 0;                     // written by the requester before ReadRequest
    std::atomic<uint64_t> StartedTicket{0};      // written by the reader before ReadStarted
    std::atomic<uint64_t> DoneTicket{0};         // written by the reader before ReadDone
    // Workers (reader, writer, control, display) whose start fails as if the system had no
    // thread to give: set by tests before StartThreads, never by the program.
    std::array<bool, 4> StartRefused{};
    // Finished pictures on their way to the window.
    std::unique_ptr<tv::FrameMailbox> Screen;

private:
    mutable std::mutex portTextLock_;
    std::string portText_ = "COM1";
    bool started_[4] = {false, false, false, false};
    bool stopped_ = false;
};
