// Input from the back-end, turned into window messages: hit testing, capture, activation,
// dragging by the caption, hover and leave tracking, double clicks, keys and the wheel.
#pragma once

#include "WindowTypes.h"

#include <string>

namespace platform::input {

enum class Button { Left, Right, Middle };

// The mouse moved to a screen position. Positions here are in device pixels (divided by the
// device scale into the windows' logical pixels).
void MouseMove(POINT screen);
void MouseButton(Button button, bool down, POINT screen);
// One notch is WHEEL_DELTA; positive away from the user.
void MouseWheel(int32_t delta, POINT screen);
// The mouse left all of our windows (to the desktop or another program's window).
void MouseLeft();
// Another program took the keyboard focus from our active window `window`.
void FocusLost(HWND window);
// A key went down or up; `character` is the text a down produces (0 for none).
void Key(uint32_t virtualKey, bool down, char16_t character);
// Text typed without a key of its own (a key with no virtual-key code, an input method's
// commit of several characters): one WM_CHAR for each unit, to the focus.
void Text(const std::u16string& text);
// A key or button message was taken from the queue: GetKeyState answers as of that message,
// as it does on the system.
void Retrieved(const MSG& msg);
// Checks hover tracking against the clock (called by the message loop).
void CheckHover();
// The next moment (tick count) at which hover tracking needs a check, or 0 for none.
uint32_t NextHoverDeadline();
// Forgets all input state (tests).
void Reset();
// A window is going: forget it in the input state.
void ForgetWindow(HWND window);

} // namespace platform::input
