// The instrument's state: flags and indices the window and the worker threads exchange, the
// calibre tables, the sample buffers, the serial port, the pens and the sync objects.
// Widget-free, so that the acquisition and display layers can be run and tested without a
// window; the main window (TFenetre) is an instrument with controls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "instrument/block_record.h"
#include "instrument/calibres.h"
#include "instrument/events.h"
#include "instrument/frame_recall.h"
#include "instrument/held_window.h"
#include "instrument/sample_run.h"
#include "instrument/shown_recording.h"
#include "instrument/window_link.h"
#include "platform/pen.h"
#include "platform/serial_port.h"
#include "platform/sync.h"

namespace platform {
class Surface;
class FrameMailbox;
}  // namespace platform
namespace display {
class Comparison;
}  // namespace display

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

// A monitor's refresh when nobody says otherwise: 60 Hz.
inline constexpr int64_t kDefaultPicturePeriodNs = 1'000'000'000 / 60;

// Outcomes of the serial transfers, as the reader and writer threads leave them.
inline constexpr int32_t kReadSucceeded = 0;
inline constexpr int32_t kReadFailed = 2;
inline constexpr int32_t kWriteSucceeded = 1;
inline constexpr int32_t kWriteFailed = 3;

// The four workers, in the order they are started.
enum class TWorker { Reader, Writer, Control, Display };
inline constexpr int kWorkerCount = 4;

class TInstrument {
public:
    explicit TInstrument(TWindowLink& ui);
    virtual ~TInstrument();
    TInstrument(const TInstrument&) = delete;
    TInstrument& operator=(const TInstrument&) = delete;

    // ---- construction steps, called in order by whoever builds the instrument
    void AllocateBuffers();  // Samples, RxBuffer, ScreenBuffer (all 127), the picture mailbox
    void CreateEvents();     // the 21 events
    void FillCalibres();
    void CreatePens();

    platform::Event& Ev(TEventSlot slot) { return *Events[slot]; }
    void Signal(TEventSlot slot) { Events[slot]->Set(); }
    // Waits for any of `awaited`, the earlier in the list winning when several are signalled,
    // and returns the one that woke the wait: callers dispatch on the event, not on its place
    // in the list. NoSlot when the time limit passed or the wait failed.
    TEventSlot WaitForAny(std::initializer_list<TEventSlot> awaited, uint32_t timeoutMs = platform::kInfinite);

    // ScreenBuffer numbers its samples 1 to 1024.
    uint8_t& ScreenSample(int position) { return ScreenBuffer[position - 1]; }

    const TTimeCalibre& TimeCalibre() const { return TimeCalibres[TimeIndex.load()]; }
    const TVoltCalibre& VoltCalibre() const { return VoltCalibres[VoltIndex.load()]; }

    // The text of PortComChoix, as the window thread last saw it.
    std::string PortText() const;
    void SetPortText(std::string text);

    // ---- flags and indices shared without a lock
    TFlag Running{0};
    // The control thread is in a run of block requests. Running cleared, the run still ends the
    // request on its way; once it has, the control thread clears this and nudges Blocks' readers.
    TFlag Acquiring{0};
    // The control thread's own: a run of blocks has started and its first block starts a new run
    // (TSampleRun), so that until it comes the frame is read with the calibres it was taken at.
    TFlag RunDue{0};
    TFlag Connected{0};
    TFlag TriggerArmed{0};
    TFlag SpectrumView{0};
    std::atomic<int32_t> TimeIndex{0};
    std::atomic<int32_t> VoltIndex{0};
    std::array<TTimeCalibre, kTimeCalibreCount> TimeCalibres{};
    std::array<TVoltCalibre, kVoltCalibreCount> VoltCalibres{};
    std::atomic<uint32_t> ReadTimeout{0};
    std::atomic<int32_t> MouseX{0}, MouseY{0};
    std::atomic<int32_t> Cursor1X{0}, Cursor2X{0}, Cursor1Y{0}, Cursor2Y{0};
    TFlag Cursor1Placed{0}, Cursor2Placed{0};
    TFlag PlacingCursor1{0}, PlacingCursor2{0};
    // Copies of the controls' values, written by the window thread when the user changes
    // them (before it signals anything), read by the workers.
    std::atomic<int32_t> TmpDivItem{kInitialTimeIndex};
    std::atomic<int32_t> VDivItem{kInitialVoltIndex};
    std::atomic<int32_t> TriggerPosition{127};
    std::atomic<int32_t> SensiblePosition{5};
    // Since when, and why, the acquisition stands still (0 and None while it runs or before it
    // ever ran): set by the control thread as a run of blocks ends, cleared with the next block.
    std::atomic<int64_t> PausedNs{0};
    std::atomic<TPauseReason> PauseReason{TPauseReason::None};
    // ---- catching the event: set through display/trigger_state.h by the window, the command
    // line or a remote client alike; read by the control thread for every block and by redraws.
    std::atomic<int32_t> TriggerMode{0};    // display::TriggerMode: Auto, Normal, Unique
    std::atomic<int32_t> TriggerSlope{0};   // display::TriggerSlope: rising, falling
    std::atomic<int32_t> TriggerColumn{0};  // where the crossing is drawn: 0, 50, 250, 450
    // Counted since the mode was chosen or the counts reset: whole blocks seen, blocks with a
    // crossing, when the count began and when the last crossing came (0: none since the mode was
    // chosen or re-armed), in platform::MonotonicNs().
    std::atomic<uint64_t> TriggerBlocks{0}, TriggerHits{0};
    std::atomic<int64_t> TriggerCountSinceNs{0}, TriggerLastNs{0};
    TFlag TriggerCaught{0};  // Unique: caught one and froze; the next block re-arms
    // Counts the choices of a mode (each one, even of the same mode again, adds one): a window
    // held at the rolling calibres under an earlier choice is not shown (Held).
    std::atomic<uint64_t> TriggerModeChoices{1};
    // Decides, for every block the control thread copies, whether it goes on the screen (false:
    // the screen keeps the frame it has). Set once before the workers start; none: every block.
    // A block of one sample (the rolling calibres) always joins the run: the gate sees it once it
    // has, to search the run in time order, and its answer is not asked for.
    using TBlockGate = bool (*)(TInstrument&, const uint8_t* samples, int length, int64_t arrivalNs);
    TBlockGate BlockGate = nullptr;

    // ---- the event table
    std::array<std::unique_ptr<platform::Event>, kEventCount> Events;

    // ---- what BufferLock guards: held by the reader thread for a whole read, and by the
    // control thread (with DisplayLock) while it copies the samples out
    platform::Mutex BufferLock;
    std::unique_ptr<uint8_t[]> RxBuffer;  // kRxBufferSize bytes
    int32_t ReadLength = 0;               // written by the requester before ReadRequest
    int32_t ReadStatus = kReadSucceeded;
    int64_t RxArrivalNs = 0;  // platform::MonotonicNs() as the read ended
    int64_t RequestNs = 0;    // platform::MonotonicNs() as the block being read was asked for
    // Read tickets: a requester only accepts ReadStarted and ReadDone for the read it posted.
    uint64_t ReadTicket = 0;                 // written by the requester before ReadRequest
    std::atomic<uint64_t> StartedTicket{0};  // written by the reader before ReadStarted
    std::atomic<uint64_t> DoneTicket{0};     // written by the reader before ReadDone

    // ---- what DisplayLock guards: held by the display thread for a whole redraw, and by the
    // control thread (with BufferLock) while it fills the screen buffer
    platform::Mutex DisplayLock;
    std::unique_ptr<uint8_t[]> ScreenBuffer;  // kScreenSamples samples, see ScreenSample
    // The current run: its calibres, and at the rolling calibres its samples in time order. The
    // control thread starts it and adds to it as it fills ScreenBuffer (acquisition's CopyBlock).
    TSampleRun Run;
    // At the rolling calibres in the Normal and Unique modes: the window the screen holds, and how
    // far the control thread's search of the run for crossings has come (display/trigger_state.h).
    THeldWindow Held;
    TRunSearch RunSearch;
    // The reference trace and the running average: display/'s own, made there on first use.
    std::shared_ptr<display::Comparison> Comparison;

    // ---- every block copied out of RxBuffer, published by the control thread (CopyBlock);
    // readers attach to it (created by AllocateBuffers)
    std::unique_ptr<TBlockStream> Blocks;
    // ---- what the screen and the exports recall from the blocks kept (the history); guarded by
    // DisplayLock, set by the window. Declared after Blocks, so that it goes first.
    std::unique_ptr<TFrameRecall> Recall;
    // ---- a recording the window reads, shown in place of the live signal; guarded by DisplayLock,
    // set by the window. Its scales for the cursors' readouts, written by the window thread before
    // it signals Redraw: 0 while the live signal is shown (the calibres' then).
    std::shared_ptr<TShownRecording> Reading;
    std::atomic<double> ShownSecondsPerColumn{0};
    std::atomic<double> ShownVoltsPerCount{0};

    // ---- the write cycle: TxByte before WriteRequest, WriteStatus before WriteDone
    uint8_t TxByte = 0;
    int32_t WriteStatus = kWriteSucceeded;

    // ---- the port: opened and configured by the control thread, shared by the transfers
    platform::SerialPort hPort;
    std::string PortName;  // the port in use, as it was opened
    platform::SerialConfig DCB{};

    // ---- the display thread's own
    platform::Surface* hScreenDC = nullptr;  // valid during one redraw
    std::unique_ptr<double[]> Samples;        // kScreenSamples reals
    std::unique_ptr<double[]> SpectrumBuffer;
    double MaxSample = 0.0, MinSample = 0.0;
    platform::Pen GridPen, Cursor1Pen, Cursor2Pen, TracePen, TriggerPen;
    // Finished pictures on their way to the window.
    std::unique_ptr<platform::FrameMailbox> Screen;
    // One refresh of the monitor the window is on, in nanoseconds: no picture comes sooner
    // than this after the last one, since the screen could not show it. Written by the window
    // thread (from what the screen reports), read by the display thread.
    std::atomic<int64_t> PicturePeriodNs{kDefaultPicturePeriodNs};

    // ---- the workers, as the unit that starts them records them
    std::thread hReaderThread, hWriterThread, hControlThread, hDisplayThread;
    struct TWorkerRecord {
        std::array<bool, kWorkerCount> Started{};
        // Workers whose start fails as if the system had no thread to give: set by tests
        // before the start, never by the program.
        std::array<bool, kWorkerCount> Refused{};
        bool Stopped = false;
        // Stops them before the state they use goes away.
        std::function<void(TInstrument&)> Stop;
    } Workers;
    bool Stopped() const { return Workers.Stopped; }

    // ---- what the workers need beyond the record
    TWindowLink& Ui;

private:
    mutable std::mutex portTextLock_;  // guards portText_
    std::string portText_ = "COM1";
};
