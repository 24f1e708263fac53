// What the worker threads may ask of the main window. Every call returns at once: the window
// applies it later on its own thread, so no worker ever waits for the window thread (which is
// blocked while it stops the workers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class TControl {
    Ouvre_Com,
    PortComChoix,
    StatusBar,
    TmpDiv,
    VDiv,
    FrezBtn,
    ButtonTrig,
    Button,
    Button_Nocurseur,
    Button_Curseur1,
    Button_Curseur2,
    LabelY0,
    LabelY1,
    LabelYM1,
    Edit_periode,
    EditMin,
    EditMax,
    DeltaX,
    DeltaY,
    Edit1,
    Edit2,
};

enum class TBoxButtons { Ok, RetryCancel };
enum class TBoxAnswer { None, Ok, Retry, Cancel };

struct TBoxRequest {
    std::string Text;     // the message, as the user must read it
    std::string Detail;   // what the system has to add (may be empty), shown under the text
    std::string Caption;  // window title of the box
    TBoxButtons Buttons = TBoxButtons::Ok;
    // The board was lost while acquiring: the window ends what depended on it (a recording)
    // and adds that to the detail.
    bool BoardFault = false;
};

class TWindowLink {
public:
    virtual ~TWindowLink() = default;

    // Caption, text or simple status text of a control (UTF-8).
    virtual void SetText(TControl control, std::string text) = 0;
    virtual void SetEnabled(TControl control, bool enabled) = 0;
    // A new picture waits in the instrument's frame mailbox.
    virtual void FrameReady() = 0;
    virtual void Beep() = 0;
    // The board on `port` has answered its greeting.
    virtual void PortOpened(const std::string& port) { (void)port; }
    // Shows a box without an owner window; `answered` is called (on any thread) with the
    // user's answer. Returns an id for CloseBox.
    virtual uint64_t ShowBox(TBoxRequest request, std::function<void(TBoxAnswer)> answered) = 0;
    // Takes a box away unanswered (its `answered` is not called).
    virtual void CloseBox(uint64_t id) = 0;
    // Runs `call` on the window thread, between two of the user's actions; a window that has
    // stopped drops it.
    virtual void Post(std::function<void()> call) = 0;
};
