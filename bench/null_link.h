// A window for benchmarks: texts, pictures and boxes go nowhere, at no cost.
#pragma once

#include "instrument/window_link.h"

class NullLink : public TWindowLink {
public:
    void SetText(TControl, std::string) override {}
    void SetEnabled(TControl, bool) override {}
    void FrameReady() override {}
    void Beep() override {}
    uint64_t ShowBox(TBoxRequest, std::function<void(TBoxAnswer)>) override { return 0; }
    void CloseBox(uint64_t) override {}
    void Post(std::function<void()> call) override { call(); }
};
