// A window that is not there, for the headless modes: boxes are noted and
// answered at once, everything else is dropped.
#pragma once

#include <mutex>
#include <vector>

#include "instrument/window_link.h"

namespace headless {

class HeadlessLink : public TWindowLink {
public:
    void SetText(TControl, std::string) override {}
    void SetEnabled(TControl, bool) override {}
    void FrameReady() override {}
    void Beep() override {}
    uint64_t ShowBox(TBoxRequest request, std::function<void(TBoxAnswer)> answered) override {
        {
            std::lock_guard g(m_);
            boxes_.push_back(std::move(request));
        }
        answered(TBoxAnswer::Ok);
        return 0;
    }
    void CloseBox(uint64_t) override {}
    void Post(std::function<void()> call) override { call(); }  // no window thread to wait for
    std::vector<TBoxRequest> Boxes() const {
        std::lock_guard g(m_);
        return boxes_;
    }

private:
    mutable std::mutex m_;
    std::vector<TBoxRequest> boxes_;
};

}  // namespace headless
