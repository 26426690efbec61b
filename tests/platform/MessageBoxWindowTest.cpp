// The drawn message box: sized to its text, modal over the active window, answered by its
// buttons, Return, Escape or closing.
#include "platform/MessageBoxWindow.h"

#include "platform/Backend.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

HeadlessBackend* s_backend = nullptr;
uint32_t s_key = 0;
bool s_clickSecond = false;
RECT s_rect;
bool s_ownerDisabled = false;

// Finds the box and answers it the way the test asks.
void Answer(HWND, uint32_t, uintptr_t id, uint32_t)
{
    KillTimer(nullptr, id);
    HWND box = nullptr;
    EnumWindows([&](HWND window) {
        if (GetClassName(window) == u"MessageBoxWindow")
            box = window;
        return true;
    });
    ASSERT_TRUE(box);
    GetWindowRect(box, &s_rect);
    s_ownerDisabled = !IsWindowEnabled(GetWindow(box, GW_OWNER));
    if (s_clickSecond) {
        // The second button sits right of the centre line, at the bottom.
        s_backend->Click({ s_rect.left + s_rect.Width() / 2 + 50, s_rect.bottom - 20 });
        return;
    }
    if (s_key)
        s_backend->PressKey(s_key);
    else
        PostMessage(box, WM_CLOSE, 0, 0);
}

TEST(MessageBoxWindow, ButtonsKeysAndClosing)
{
    s_backend = &testing_support::UseHeadlessScreen();
    WNDCLASSEX owner;
    owner.lpfnWndProc = DefWindowProc;
    owner.lpszClassName = u"BoxOwner";
    RegisterClassEx(owner);
    HWND window = CreateWindowEx(0, u"BoxOwner", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200,
        nullptr, 0, nullptr, nullptr);

    struct Case {
        uint32_t type;
        uint32_t key; // 0: close the box
        bool clickSecond;
        int expected;
    };
    const Case cases[] = {
        { MB_OK, VK_RETURN, false, IDOK },
        { MB_OK, 0, false, IDOK },
        { MB_YESNO, VK_RETURN, false, IDYES },
        { MB_YESNO, VK_ESCAPE, false, IDNO },
        { MB_YESNO, 0, true, IDNO },
    };
    for (const Case& c : cases) {
        s_key = c.key;
        s_clickSecond = c.clickSecond;
        SetTimer(nullptr, 0, 10, Answer);
        EXPECT_EQ(ShowMessageBoxWindow(
                      u"The patch list cannot be read. Please try again later.", u"Error", c.type),
            c.expected);
        EXPECT_TRUE(s_ownerDisabled) << "modal over the active window";
        EXPECT_TRUE(IsWindowEnabled(window));
    }
    SIZE screen = s_backend->ScreenSize();
    EXPECT_NEAR(s_rect.left + s_rect.Width() / 2, screen.cx / 2, 1) << "centred";
    EXPECT_GE(s_rect.Width(), 240);
    ResetWindowSystem();
}

} // namespace
