// The system's tooltip window class "tooltips_class32": tools added and set, shown at the mouse
// when a tool is track-activated and hidden when it is deactivated; the initial delay that the
// hover time follows.
#pragma once

#include "Window.h"

namespace platform {

constexpr uint32_t TTM_TRACKACTIVATE = 0x0411, TTM_SETDELAYTIME = 0x0403, TTM_GETDELAYTIME = 0x0415,
                   TTM_ADDTOOLW = 0x0432, TTM_SETTOOLINFOW = 0x0436, TTM_DELTOOLW = 0x0433;
constexpr uint32_t TTS_ALWAYSTIP = 0x01, TTS_NOPREFIX = 0x02;
constexpr uint32_t TTF_IDISHWND = 0x0001;
constexpr WPARAM TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;

struct TOOLINFO {
    uint32_t cbSize = 44;
    uint32_t uFlags = 0;
    HWND hwnd = nullptr;
    uintptr_t uId = 0;
    RECT rect;
    void* hinst = nullptr;
    std::u16string text;
};

// Registers the tooltip class (done by the window system when it is first asked for).
void RegisterTooltipClass();

} // namespace platform
