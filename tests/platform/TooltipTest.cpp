// The tooltip window: tools added and set, shown below the mouse when track-activated (without
// taking the activation), hidden again, transparent to clicks, and its initial delay.
#include "platform/Tooltip.h"

#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Takes one tooltip through its life by messages alone: a tool is refused until it has been added,
// then its text is shown at the mouse, replaced and hidden. The owner window covers the area
// behind the tip, so it can show that activation and clicks stay with it.
TEST(Tooltip, TrackActivationShowsTheToolText)
{
    HeadlessBackend* headless = &testing_support::UseHeadlessScreen(false);
    WNDCLASSEX owner;
    owner.lpfnWndProc = DefWindowProc;
    owner.lpszClassName = u"TipOwner";
    RegisterClassEx(owner);
    HWND window = CreateWindowEx(0, u"TipOwner", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300,
        nullptr, 0, nullptr, nullptr);
    HWND tip = CreateWindowEx(0, u"tooltips_class32", u"", WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
        0, 0, 0, 0, window, 0, nullptr, nullptr);
    ASSERT_TRUE(tip);
    EXPECT_EQ(SendMessage(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
    TOOLINFO tool;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = window;
    // With TTF_IDISHWND the id is itself a window handle, hence the cast.
    tool.uId = reinterpret_cast<uintptr_t>(window);
    tool.text = u"Start the game";
    EXPECT_EQ(SendMessage(tip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)), 0)
        << "not added yet";
    EXPECT_EQ(SendMessage(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)), 1);
    headless->MoveMouse({ 100, 100 });
    SendMessage(tip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&tool));
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(GetActiveWindow(), window) << "shown without activation";
    RECT rect;
    GetWindowRect(tip, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_GT(rect.top, 100);
    EXPECT_GT(rect.Width(), 40);
    PumpPendingMessages();
    // The point is inside the tip's own rectangle, yet the hit goes to the owner below.
    EXPECT_EQ(WindowFromPoint({ rect.left + 5, rect.top + 5 }), window) << "clicks pass through";
    tool.text = u"Longer text for the same tool";
    SendMessage(tip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessage(tip, TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&tool));
    RECT wider;
    GetWindowRect(tip, &wider);
    // The tip must be measured again for the new text, not keep its first size.
    EXPECT_GT(wider.Width(), rect.Width());
    SendMessage(tip, TTM_TRACKACTIVATE, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_FALSE(IsWindowVisible(tip));
    // There is no fixture here, so the test resets the window system itself.
    ResetWindowSystem();
}

} // namespace
