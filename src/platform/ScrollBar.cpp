// The vertical "ScrollBar" window class.
#include "ScrollBar.h"

#include "Raster.h"

#include <algorithm>

namespace platform {

namespace {

struct BarState {
    int32_t minimum = 0;
    int32_t maximum = 100;
    uint32_t page = 0;
    int32_t position = 0;
    int32_t trackPosition = 0;
    bool enabled = true;
    bool dragging = false;
    int32_t dragOffset = 0; // from the thumb's top to the mouse
};

BarState* StateOf(HWND bar)
{
    return reinterpret_cast<BarState*>(GetProp(bar, u"ScrollBarState"));
}

int32_t Highest(const BarState& state)
{
    // With a page the last position shows the end of the range.
    int32_t page = static_cast<int32_t>(state.page);
    return std::max(state.minimum, state.maximum - std::max(page - 1, 0));
}

struct Layout {
    int32_t arrow; // height of each arrow box
    int32_t trackTop;
    int32_t trackBottom;
    int32_t thumbTop;
    int32_t thumbBottom;
};

Layout LayOut(HWND bar, const BarState& state)
{
    RECT client;
    GetClientRect(bar, &client);
    Layout layout;
    layout.arrow = std::min(client.Width(), client.Height() / 2);
    layout.trackTop = layout.arrow;
    layout.trackBottom = client.Height() - layout.arrow;
    int32_t track = std::max(0, layout.trackBottom - layout.trackTop);
    int32_t span = state.maximum - state.minimum + 1;
    int32_t thumb = state.page
        ? static_cast<int32_t>(int64_t { track } * state.page / std::max(span, 1))
        : client.Width();
    thumb = std::clamp(thumb, std::min(8, track), track);
    int32_t range = Highest(state) - state.minimum;
    int32_t shown = state.dragging ? state.trackPosition : state.position;
    int32_t offset = range > 0
        ? static_cast<int32_t>(int64_t { track - thumb } * (shown - state.minimum) / range)
        : 0;
    layout.thumbTop = layout.trackTop + offset;
    layout.thumbBottom = layout.thumbTop + thumb;
    return layout;
}

void Notify(HWND bar, WPARAM code, int32_t position = 0)
{
    SendMessage(GetParent(bar), WM_VSCROLL,
        MakeWParam(static_cast<uint32_t>(code), static_cast<uint32_t>(position)),
        reinterpret_cast<LPARAM>(bar));
}

void Paint(HWND bar, const BarState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(bar, &paint);
    RECT client;
    GetClientRect(bar, &client);
    Layout layout = LayOut(bar, state);
    COLORREF face = RGB(240, 240, 240), dark = state.enabled ? RGB(96, 96, 96) : RGB(192, 192, 192);
    FillRect(dc, client, CreateSolidBrush(RGB(225, 225, 225)));
    FillRect(dc, { 0, 0, client.right, layout.arrow }, CreateSolidBrush(face));
    FillRect(dc, { 0, layout.trackBottom, client.right, client.bottom }, CreateSolidBrush(face));
    // Arrows as small triangles.
    HPEN pen = CreatePen(PS_SOLID, 1, dark);
    SelectObject(dc, pen);
    int32_t middle = client.Width() / 2;
    for (int32_t i = 0; i < 4; ++i) {
        int32_t upY = layout.arrow / 2 - 2 + i,
                downY = layout.trackBottom + layout.arrow / 2 + 1 - i;
        MoveToEx(dc, middle - i, upY, nullptr);
        LineTo(dc, middle + i + 1, upY);
        MoveToEx(dc, middle - i, downY, nullptr);
        LineTo(dc, middle + i + 1, downY);
    }
    if (state.enabled && layout.thumbBottom > layout.thumbTop)
        FillRect(dc, { 1, layout.thumbTop, client.right - 1, layout.thumbBottom },
            CreateSolidBrush(RGB(160, 160, 160)));
    EndPaint(bar, &paint);
}

void ButtonDown(HWND bar, BarState& state, int32_t y)
{
    if (!state.enabled)
        return;
    Layout layout = LayOut(bar, state);
    if (y < layout.trackTop)
        Notify(bar, SB_LINEUP);
    else if (y >= layout.trackBottom)
        Notify(bar, SB_LINEDOWN);
    else if (y < layout.thumbTop)
        Notify(bar, SB_PAGEUP);
    else if (y >= layout.thumbBottom)
        Notify(bar, SB_PAGEDOWN);
    else {
        state.dragging = true;
        state.dragOffset = y - layout.thumbTop;
        state.trackPosition = state.position;
        SetCapture(bar);
        return;
    }
    Notify(bar, SB_ENDSCROLL);
}

void Drag(HWND bar, BarState& state, int32_t y)
{
    Layout layout = LayOut(bar, state);
    int32_t thumb = layout.thumbBottom - layout.thumbTop;
    int32_t free = layout.trackBottom - layout.trackTop - thumb;
    int32_t range = Highest(state) - state.minimum;
    int32_t top = std::clamp(y - state.dragOffset - layout.trackTop, 0, std::max(free, 0));
    int32_t position = free > 0
        ? state.minimum + static_cast<int32_t>(int64_t { top } * range / free)
        : state.minimum;
    if (position != state.trackPosition) {
        state.trackPosition = position;
        InvalidateRect(bar, nullptr, false);
        Notify(bar, SB_THUMBTRACK, position);
    }
}

LRESULT BarProcedure(HWND bar, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    BarState* state = StateOf(bar);
    if (message == WM_NCCREATE) {
        SetProp(bar, u"ScrollBarState", new BarState);
        return 1;
    }
    if (message == WM_NCDESTROY) {
        delete state;
        RemoveProp(bar, u"ScrollBarState");
        return 0;
    }
    if (!state)
        return DefWindowProc(bar, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(bar, *state);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        ButtonDown(bar, *state, HighWordSigned(lParam));
        return 0;
    case WM_MOUSEMOVE:
        if (state->dragging)
            Drag(bar, *state, HighWordSigned(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (state->dragging) {
            state->dragging = false;
            ReleaseCapture();
            Notify(bar, SB_THUMBPOSITION, state->trackPosition);
            Notify(bar, SB_ENDSCROLL);
            InvalidateRect(bar, nullptr, false);
        }
        return 0;
    default:
        return DefWindowProc(bar, message, wParam, lParam);
    }
}

} // namespace

int32_t SetScrollInfo(HWND bar, int32_t kind, const SCROLLINFO& info, bool redraw)
{
    BarState* state = StateOf(bar);
    if (!state || kind != SB_CTL)
        return 0;
    if (info.fMask & SIF_RANGE) {
        state->minimum = info.nMin;
        state->maximum = std::max(info.nMin, info.nMax);
    }
    if (info.fMask & SIF_PAGE)
        state->page = std::min<uint32_t>(
            info.nPage, static_cast<uint32_t>(state->maximum - state->minimum + 1));
    if (info.fMask & SIF_POS)
        state->position = info.nPos;
    state->position = std::clamp(state->position, state->minimum, Highest(*state));
    if (redraw)
        InvalidateRect(bar, nullptr, true);
    return state->position;
}

bool GetScrollInfo(HWND bar, int32_t kind, SCROLLINFO* info)
{
    BarState* state = StateOf(bar);
    if (!state || !info || kind != SB_CTL)
        return false;
    if (info->fMask & SIF_RANGE)
        info->nMin = state->minimum, info->nMax = state->maximum;
    if (info->fMask & SIF_PAGE)
        info->nPage = state->page;
    if (info->fMask & SIF_POS)
        info->nPos = state->position;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = state->dragging ? state->trackPosition : state->position;
    return true;
}

int32_t SetScrollPos(HWND bar, int32_t kind, int32_t position, bool redraw)
{
    BarState* state = StateOf(bar);
    if (!state)
        return 0;
    int32_t old = state->position;
    SCROLLINFO info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(bar, kind, info, redraw);
    return old;
}

int32_t GetScrollPos(HWND bar, int32_t kind)
{
    SCROLLINFO info;
    info.fMask = SIF_POS;
    return GetScrollInfo(bar, kind, &info) ? info.nPos : 0;
}

bool SetScrollRange(HWND bar, int32_t kind, int32_t minimum, int32_t maximum, bool redraw)
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    info.nMin = minimum;
    info.nMax = maximum;
    return StateOf(bar) && (SetScrollInfo(bar, kind, info, redraw), true);
}

bool GetScrollRange(HWND bar, int32_t kind, int32_t* minimum, int32_t* maximum)
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    if (!GetScrollInfo(bar, kind, &info))
        return false;
    if (minimum)
        *minimum = info.nMin;
    if (maximum)
        *maximum = info.nMax;
    return true;
}

bool EnableScrollBar(HWND bar, uint32_t kind, uint32_t arrows)
{
    BarState* state = StateOf(bar);
    if (!state || kind != static_cast<uint32_t>(SB_CTL))
        return false;
    bool enabled = arrows != ESB_DISABLE_BOTH;
    if (state->enabled == enabled)
        return false;
    state->enabled = enabled;
    InvalidateRect(bar, nullptr, true);
    return true;
}

void RegisterScrollBarClass()
{
    WNDCLASSEX bar;
    bar.style = CS_DBLCLKS;
    bar.lpfnWndProc = BarProcedure;
    bar.lpszClassName = u"ScrollBar";
    RegisterClassEx(bar);
}

} // namespace platform
