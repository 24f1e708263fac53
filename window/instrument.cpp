/*
 * Builds the instrument's state in separate steps, which ConstructWithoutWindow() runs in order,
 * and guards the port's text with a lock of its own. Buffers and events come before the workers
 * are started.
 */
#include "window/instrument.h"

#include "platform/frame_mailbox.h"

TInstrument::TInstrument(TWindowLink& ui) : Ui(ui) {}

// Stops the workers only if at least one was started and StopThreads() has not already run, so an
// instrument built without threads is destroyed without a stop sequence.
TInstrument::~TInstrument() {
    const bool anyStarted = started_[0] || started_[1] || started_[2] || started_[3];
    if (!stopped_ && anyStarted) StopThreads();
}

void TInstrument::AllocateBuffers() {
    Samples = std::make_unique<double[]>(kScreenSamples);
    RxBuffer = std::make_unique<uint8_t[]>(kRxBufferSize);
    ScreenBuffer = std::make_unique<uint8_t[]>(kScreenSamples);
    // Positions count from 1: position 1 is byte 0 and position 1024 is byte 1023.
    for (int i = 1; i <= kScreenSamples; ++i) ScreenSample(i) = 127;
    // Rows below the screen keep the bevel's light edge until a time view clears them.
    Screen = std::make_unique<tv::FrameMailbox>(kScreenWidth, kPictureHeight, tv::kWhite);
}

// Ev() and Signal() dereference these pointers unchecked, so this must run before either is used.
void TInstrument::CreateEvents() {
    for (int i = 0; i < kEventCount; ++i) {
        Events[i] = std::make_unique<tv::Event>(i >= kFirstManualResetSlot ? tv::Event::Reset::Manual
                                                                           : tv::Event::Reset::Auto);
    }
}

void TInstrument::FillCalibres() {
    TimeCalibres = kTimeCalibres;
    VoltCalibres = kVoltCalibres;
}

void TInstrument::CreatePens() {
    GridPen = tv::CreatePen(tv::PenStyle::Solid, 230, 230, 230);
    Cursor1Pen = tv::CreatePen(tv::PenStyle::Solid, 64, 255, 251);
    Cursor2Pen = tv::CreatePen(tv::PenStyle::Solid, 255, 170, 70);
    TracePen = tv::CreatePen(tv::PenStyle::Solid, 0, 128, 255);
    TriggerPen = tv::CreatePen(tv::PenStyle::DashDotDot, 70, 250, 70);
}

void TInstrument::ConstructWithoutWindow(bool startThreads, Workers which) {
    AllocateBuffers();
    CreateEvents();
    Running = 0;
    if (startThreads) StartThreads(which);
    TimeIndex = kInitialTimeIndex;
    FillCalibres();
    VoltIndex = kInitialVoltIndex;
    CreatePens();
    TriggerArmed = 0;
}

// Returns a copy made under the lock, so the caller holds nothing that a later SetPortText() could
// change.
std::string TInstrument::PortText() const {
    std::lock_guard g(portTextLock_);
    return portText_;
}

void TInstrument::SetPortText(std::string text) {
    std::lock_guard g(portTextLock_);
    portText_ = std::move(text);
}
