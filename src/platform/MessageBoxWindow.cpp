// The drawn modal message box.
#include "MessageBoxWindow.h"

#include "Backend.h"
#include "Raster.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Layout in pixels: caption bar, margins, buttons.
constexpr int32_t kCaption = 22;
constexpr int32_t kMargin = 14;
constexpr int32_t kButtonWidth = 80;
constexpr int32_t kButtonHeight = 24;
constexpr int32_t kMinimumWidth = 240;
constexpr int32_t kMaximumTextWidth = 480;

// Lives on the stack of ShowMessageBoxWindow while the window holds a pointer to it in
// GWLP_USERDATA. `buttons` and `buttonRects` run in step by index, and an answer of 0 means none
// was chosen.
struct Box {
    std::u16string text;
    std::u16string caption;
    std::vector<std::pair<std::u16string, int>> buttons; // label, answer
    std::vector<RECT> buttonRects;
    RECT textRect;
    int answer = 0;
};

Box* BoxOf(HWND window)
{
    return reinterpret_cast<Box*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

void Paint(HWND window, const Box& box)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(100, 100, 100)));
    SelectObject(dc, CreateSolidBrush(RGB(245, 245, 245)));
    Rectangle(dc, 0, 0, client.right, client.bottom);
    // Starts at 1 and stops 1 short of the right edge, so the outline drawn before stays visible
    // around the caption bar.
    FillRect(dc, { 1, 1, client.right - 1, kCaption }, CreateSolidBrush(RGB(40, 80, 140)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT caption { kMargin / 2, 0, client.right - kMargin / 2, kCaption };
    DrawText(dc, box.caption.c_str(), -1, &caption,
        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetTextColor(dc, RGB(0, 0, 0));
    // DrawText takes a pointer to its rectangle, so it gets a copy and the layout in `box` stays
    // as computed.
    RECT text = box.textRect;
    // Same wrapping flags as in the measuring call, so the lines break as they did when the box
    // was sized.
    DrawText(dc, box.text.c_str(), -1, &text, DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const RECT& button = box.buttonRects[i];
        SelectObject(dc, CreateSolidBrush(RGB(225, 225, 225)));
        Rectangle(dc, button.left, button.top, button.right, button.bottom);
        RECT label = button;
        DrawText(
            dc, box.buttons[i].first.c_str(), -1, &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    EndPaint(window, &paint);
}

void Answer(HWND window, Box& box, int answer)
{
    // Stored before the window goes, so the value is in place when ShowMessageBoxWindow reads it
    // after the modal loop.
    box.answer = answer;
    DestroyWindow(window);
}

LRESULT BoxProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
        // Ties the window to the Box passed as the last argument of CreateWindowEx. The nonzero
        // result lets creation continue.
        SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<intptr_t>(create->lpCreateParams));
        return 1;
    }
    Box* box = BoxOf(window);
    // A message that comes before WM_NCCREATE finds no Box yet and gets the default handling.
    if (!box)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(window, *box);
        return 0;
    case WM_NCHITTEST: {
        // Hit tests carry screen coordinates, which can be negative, hence the signed words. Rows
        // 0 to 21 count as caption, so the default handling can drag the box; from row 22 on it is
        // client area.
        POINT point { LowWordSigned(lParam), HighWordSigned(lParam) };
        ScreenToClient(window, &point);
        return point.y < kCaption ? HTCAPTION : HTCLIENT;
    }
    case WM_LBUTTONUP: {
        // Unlike the hit test, this message already carries client coordinates, the same ones
        // buttonRects uses.
        POINT point { LowWordSigned(lParam), HighWordSigned(lParam) };
        for (size_t i = 0; i < box->buttonRects.size(); ++i)
            if (box->buttonRects[i].Contains(point)) {
                Answer(window, *box, box->buttons[i].second);
                return 0;
            }
        return 0;
    }
    case WM_KEYDOWN:
        // Return and Space take the first button (Yes or OK), Escape the last (No or OK). There is
        // always at least one button, so front() and back() are valid.
        if (wParam == VK_RETURN || wParam == VK_SPACE)
            Answer(window, *box, box->buttons.front().second);
        else if (wParam == VK_ESCAPE)
            Answer(window, *box, box->buttons.back().second);
        return 0;
    case WM_CLOSE:
        Answer(window, *box, box->buttons.back().second);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

// Lays out the box around its measured text, shows it centred on the screen and blocks in a modal
// loop until it is answered.
int ShowMessageBoxWindow(const std::u16string& text, const std::u16string& caption, uint32_t type)
{
    WNDCLASSEX boxClass;
    boxClass.lpfnWndProc = BoxProcedure;
    boxClass.lpszClassName = u"MessageBoxWindow";
    RegisterClassEx(boxClass);
    Box box;
    box.text = text;
    box.caption = caption;
    // The low four bits select the button set and the higher ones are ignored: 0x24 still means
    // Yes and No. Any set other than MB_YESNO gets a single OK.
    if ((type & 0xF) == MB_YESNO)
        box.buttons = { { u"Yes", IDYES }, { u"No", IDNO } };
    else
        box.buttons = { { u"OK", IDOK } };

    // Measure the text with the default font to size the box.
    HDC measure = CreateCompatibleDC(nullptr);
    // The width is the wrapping limit going in; DT_CALCRECT replaces the rectangle with the size
    // the text needs and draws nothing.
    RECT textSize { 0, 0, kMaximumTextWidth, 0 };
    DrawText(measure, text.c_str(), -1, &textSize,
        DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_CALCRECT);
    DeleteDC(measure);
    // The gap after the last button is taken off again: two buttons need 2 * 94 - 14 = 174 pixels,
    // one needs 80.
    int32_t buttonsWidth
        = static_cast<int32_t>(box.buttons.size()) * (kButtonWidth + kMargin) - kMargin;
    int32_t width
        = std::max({ kMinimumWidth, textSize.Width() + 2 * kMargin, buttonsWidth + 2 * kMargin });
    // With text 300 by 16 and two buttons, the box is 328 wide and 22 + 14 + 16 + 14 + 24 + 14 =
    // 104 high; the buttons then start at x 77 and 171, y 66.
    int32_t height = kCaption + kMargin + textSize.Height() + kMargin + kButtonHeight + kMargin;
    box.textRect
        = { kMargin, kCaption + kMargin, width - kMargin, kCaption + kMargin + textSize.Height() };
    int32_t left = (width - buttonsWidth) / 2, top = height - kMargin - kButtonHeight;
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        int32_t x = left + static_cast<int32_t>(i) * (kButtonWidth + kMargin);
        box.buttonRects.push_back({ x, top, x + kButtonWidth, top + kButtonHeight });
    }
    SIZE screen = CurrentBackend().ScreenSize();
    HWND owner = GetActiveWindow();
    HWND window = CreateWindowEx(WS_EX_TOPMOST, u"MessageBoxWindow", caption, WS_POPUP,
        (screen.cx - width) / 2, (screen.cy - height) / 2, width, height, owner, 0, nullptr, &box);
    // When the window cannot be made, the caller gets the same answer as for Escape.
    if (!window)
        return box.buttons.back().second;
    ShowWindow(window, SW_SHOW);
    RunModalLoop(window);
    // A quit ends the loop with the box still open; it must not outlive `box`.
    if (IsWindow(window))
        DestroyWindow(window);
    // An answer still at 0 means the box went away without a choice, which counts as the last
    // button.
    return box.answer ? box.answer : box.buttons.back().second;
}

} // namespace platform
