// The tooltip window class.
#include "Tooltip.h"

#include "Raster.h"

#include <map>

namespace platform {

namespace {

// The system's default initial delay: the double-click time.
constexpr uint32_t kInitialDelay = 500;
// Space around the text, and how far below the mouse the tip appears (a cursor's height).
constexpr int32_t kPadding = 3;
constexpr int32_t kBelowCursor = 20;

struct TipState {
    std::map<std::pair<HWND, uintptr_t>, TOOLINFO> tools;
    std::u16string shown;
    uint32_t initialDelay = kInitialDelay;
};

TipState* StateOf(HWND tip)
{
    return reinterpret_cast<TipState*>(GetProp(tip, u"TooltipState"));
}

void Show(HWND tip, TipState& state, const TOOLINFO& tool)
{
    auto found = state.tools.find({ tool.hwnd, tool.uId });
    if (found == state.tools.end())
        return;
    state.shown = found->second.text;
    HDC dc = GetDC(tip);
    SIZE size {};
    GetTextExtentPoint32(dc, state.shown.c_str(), static_cast<int32_t>(state.shown.size()), &size);
    ReleaseDC(tip, dc);
    POINT cursor = GetCursorPos();
    SetWindowPos(tip, HWND_TOPMOST, cursor.x, cursor.y + kBelowCursor, size.cx + 2 * kPadding + 2,
        size.cy + 2 * kPadding, SWP_NOACTIVATE);
    ShowWindow(tip, SW_SHOWNA);
    InvalidateRect(tip, nullptr, true);
}

void Paint(HWND tip, const TipState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(tip, &paint);
    RECT client;
    GetClientRect(tip, &client);
    SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(118, 118, 118)));
    SelectObject(dc, CreateSolidBrush(RGB(255, 255, 225)));
    Rectangle(dc, 0, 0, client.right, client.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOut(
        dc, kPadding + 1, kPadding, state.shown.c_str(), static_cast<int32_t>(state.shown.size()));
    EndPaint(tip, &paint);
}

LRESULT TipProcedure(HWND tip, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    TipState* state = StateOf(tip);
    if (message == WM_NCCREATE) {
        SetProp(tip, u"TooltipState", new TipState);
        return 1;
    }
    if (message == WM_NCDESTROY) {
        delete state;
        RemoveProp(tip, u"TooltipState");
        return 0;
    }
    if (!state)
        return DefWindowProc(tip, message, wParam, lParam);
    const auto* tool = reinterpret_cast<const TOOLINFO*>(lParam);
    switch (message) {
    case TTM_ADDTOOLW:
    case TTM_SETTOOLINFOW:
        if (!tool)
            return 0;
        if (message == TTM_SETTOOLINFOW && !state->tools.count({ tool->hwnd, tool->uId }))
            return 0;
        state->tools[{ tool->hwnd, tool->uId }] = *tool;
        return 1;
    case TTM_DELTOOLW:
        if (tool)
            state->tools.erase({ tool->hwnd, tool->uId });
        return 0;
    case TTM_TRACKACTIVATE:
        if (wParam && tool)
            Show(tip, *state, *tool);
        else
            ShowWindow(tip, SW_HIDE);
        return 0;
    case TTM_GETDELAYTIME:
        return wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC
            ? static_cast<LRESULT>(state->initialDelay)
            : 0;
    case TTM_SETDELAYTIME:
        if (wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC)
            state->initialDelay
                = lParam < 0 ? kInitialDelay : static_cast<uint32_t>(lParam & 0xFFFF);
        return 0;
    case WM_NCHITTEST:
        return HTTRANSPARENT; // clicks go to what lies below
    case WM_PAINT:
        Paint(tip, *state);
        return 0;
    default:
        return DefWindowProc(tip, message, wParam, lParam);
    }
}

} // namespace

void RegisterTooltipClass()
{
    WNDCLASSEX tip;
    tip.lpfnWndProc = TipProcedure;
    tip.lpszClassName = u"tooltips_class32";
    RegisterClassEx(tip);
}

} // namespace platform
