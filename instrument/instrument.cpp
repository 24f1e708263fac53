/*
 * Builds the state that the window and the worker threads share, and holds the operations on it
 * that take more than a plain read or write. The event table starts with null pointers, so
 * CreateEvents must run before anything signals or waits. The port's text goes through its own
 * mutex and leaves as a copy.
 */
#include "instrument/instrument.h"

#include "platform/frame_mailbox.h"

TInstrument::TInstrument(TWindowLink& ui) : Ui(ui) {}

TInstrument::~TInstrument() {
    // Members are destroyed only after this body, so workers stopped here never see them go. Stop
    // is empty until something sets it, and Stopped prevents a second call.
    if (Workers.Stop && !Workers.Stopped) Workers.Stop(*this);
}

void TInstrument::AllocateBuffers() {
    Samples = std::make_unique<double[]>(kScreenSamples);
    RxBuffer = std::make_unique<uint8_t[]>(kRxBufferSize);
    ScreenBuffer = std::make_unique<uint8_t[]>(kScreenSamples);
    for (int i = 1; i <= kScreenSamples; ++i) ScreenSample(i) = 127;
    // Rows below the screen keep the bevel's light edge until a time view clears them.
    Blocks = std::make_unique<TBlockStream>(kBlockStreamCapacity);
    Screen = std::make_unique<platform::FrameMailbox>(kScreenWidth, kPictureHeight, platform::kWhite);
}

void TInstrument::CreateEvents() {
    for (int i = 0; i < kEventCount; ++i) {
        Events[i] = std::make_unique<platform::Event>(i >= kFirstManualResetSlot ? platform::Event::Reset::Manual
                                                                                 : platform::Event::Reset::Auto);
    }
}

void TInstrument::FillCalibres() {
    TimeCalibres = kTimeCalibres;
    VoltCalibres = kVoltCalibres;
}

void TInstrument::CreatePens() {
    GridPen = platform::CreatePen(platform::PenStyle::Solid, 230, 230, 230);
    Cursor1Pen = platform::CreatePen(platform::PenStyle::Solid, 64, 255, 251);
    Cursor2Pen = platform::CreatePen(platform::PenStyle::Solid, 255, 170, 70);
    TracePen = platform::CreatePen(platform::PenStyle::Solid, 0, 128, 255);
    TriggerPen = platform::CreatePen(platform::PenStyle::DashDotDot, 70, 250, 70);
}

TEventSlot TInstrument::WaitForAny(std::initializer_list<TEventSlot> awaited, uint32_t timeoutMs) {
    platform::Waitable* objects[kEventCount];
    size_t n = 0;
    for (TEventSlot s : awaited) objects[n++] = Events[s].get();
    const uint32_t r = platform::WaitForMultiple(std::span<platform::Waitable* const>(objects, n), false, timeoutMs);
    // The result indexes objects, which follows the order of awaited. With two slots awaited, 1
    // gives the second, while 2 or more gives NoSlot.
    return r < n ? *(awaited.begin() + r) : NoSlot;
}

std::string TInstrument::PortText() const {
    std::lock_guard g(portTextLock_);
    return portText_;
}

void TInstrument::SetPortText(std::string text) {
    std::lock_guard g(portTextLock_);
    portText_ = std::move(text);
}
