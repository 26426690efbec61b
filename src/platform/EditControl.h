// The system's single-line "Edit" window class: text with a caret and a selection, typed
// through WM_CHAR and edited with the arrow, Home, End, Delete and Backspace keys, the EM_
// messages, EN_CHANGE to the parent through WM_COMMAND, margins, read-only, WM_SETFONT and the
// parent's WM_CTLCOLOREDIT colours.
#pragma once

#include "Window.h"

namespace platform {

constexpr uint32_t EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_GETMODIFY = 0x00B8,
                   EM_SETMODIFY = 0x00B9, EM_REPLACESEL = 0x00C2, EM_LIMITTEXT = 0x00C5,
                   EM_SETREADONLY = 0x00CF, EM_SETMARGINS = 0x00D3;
constexpr WPARAM EC_LEFTMARGIN = 0x1, EC_RIGHTMARGIN = 0x2;
constexpr uint32_t EN_CHANGE = 0x0300;
constexpr uint32_t ES_READONLY = 0x0800;

// Registers the "Edit" class (done by the window system when it is first asked for).
void RegisterEditClass();

} // namespace platform
