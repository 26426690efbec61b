// The system's vertical "ScrollBar" window class: range, position, page, track position,
// enabled state, and WM_VSCROLL codes to the parent as the user clicks and drags.
#pragma once

#include "Window.h"

namespace platform {

constexpr uint32_t SBS_VERT = 0x0001;
constexpr int32_t SB_CTL = 2;
constexpr uint32_t SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                   SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
constexpr uint32_t ESB_ENABLE_BOTH = 0, ESB_DISABLE_BOTH = 3;
constexpr WPARAM SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
                 SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_ENDSCROLL = 8;

struct SCROLLINFO {
    uint32_t cbSize = sizeof(SCROLLINFO);
    uint32_t fMask = 0;
    int32_t nMin = 0;
    int32_t nMax = 0;
    uint32_t nPage = 0;
    int32_t nPos = 0;
    int32_t nTrackPos = 0;
};

// These take the scroll bar window itself with SB_CTL.
int32_t SetScrollInfo(HWND bar, int32_t kind, const SCROLLINFO& info, bool redraw);
bool GetScrollInfo(HWND bar, int32_t kind, SCROLLINFO* info);
int32_t SetScrollPos(HWND bar, int32_t kind, int32_t position, bool redraw);
int32_t GetScrollPos(HWND bar, int32_t kind);
bool SetScrollRange(HWND bar, int32_t kind, int32_t minimum, int32_t maximum, bool redraw);
bool GetScrollRange(HWND bar, int32_t kind, int32_t* minimum, int32_t* maximum);
bool EnableScrollBar(HWND bar, uint32_t kind, uint32_t arrows);

// Registers the "ScrollBar" class (done by the window system when it is first asked for).
void RegisterScrollBarClass();

} // namespace platform
