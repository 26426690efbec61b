// The window base on the headless back-end: class registration and superclasses, the final
// message, modality, centring, icons, resizing and moving, and the toolkit's message loop.
#include "Probes.h"
#include "platform/EditControl.h"
#include "platform/ImageList.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;

// Runs windows built on CWindowHost against the headless back-end, so that their state can be
// checked without a display. SetUp gives every test the headless screen and an empty g_log, and
// TearDown resets the window system after the windows held in the test's locals have gone out of
// scope. The tests create windows, drive them with Win32-style calls and read back rectangles,
// text or the enabled state. Where a loop has to run, its end is arranged first, by a timer or a
// posted quit, because the loop blocks until then.
class WindowHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_screen = &testing_support::UseHeadlessScreen();
        g_log.clear();
    }
    void TearDown() override { ResetWindowSystem(); }
    HeadlessBackend* m_screen = nullptr;
};

// A superclass of the system's "Edit" that counts the characters it passes on.
class CountingEdit : public CWindowHost {
public:
    std::u16string_view GetWindowClassName() const override { return u"CountingEdit"; }
    std::u16string_view GetSuperClassName() const override { return u"Edit"; }
    LRESULT MessageHandle(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CHAR)
            ++characters;
        // WM_CHAR goes on to the base after it is counted; without this call the Edit would never
        // insert the character.
        return CWindowHost::MessageHandle(message, wParam, lParam);
    }
    // Only counts and must not delete the object, which lives on the test's stack.
    void OnFinalMessage(HWND) override { ++finals; }
    int characters = 0;
    int finals = 0;
};

TEST_F(WindowHostTest, ClassesRegisterOnceAndSuperclassesKeepTheSystemBehaviour)
{
    ToolkitWindow first(nullptr), second(nullptr);
    HWND one = first.Create(nullptr, u"one", WS_POPUP, 0, 0, 0, 10, 10);
    // The negative width is expected to be kept as 0, while the height of 10 is taken as given.
    HWND two = second.Create(nullptr, u"two", WS_POPUP, 0, 0, 0, -5, 10);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(second.GetRequestedWidth(), 0);
    EXPECT_EQ(second.GetRequestedHeight(), 10);

    CountingEdit edit;
    HWND field = edit.Create(one, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 100, 20);
    ASSERT_NE(field, nullptr);
    // The window's property leads from the handle back to the C++ object.
    EXPECT_EQ(GetProp(field, kWindowObjectProperty), &edit);
    SendMessage(field, WM_CHAR, 'h', 0);
    SendMessage(field, WM_CHAR, 'i', 0);
    EXPECT_EQ(edit.characters, 2);
    EXPECT_EQ(GetWindowText(field), u"hi"); // the Edit itself still typed them

    // The child's final message arrives during this call, so edit must still be alive here; its
    // handle is null afterwards.
    DestroyWindow(one); // takes the edit field with it
    EXPECT_EQ(edit.finals, 1);
    EXPECT_EQ(edit.GetHWND(), nullptr);
    EXPECT_EQ(first.finalMessages, 1);
    DestroyWindow(two);

    // Overrides nothing, so it gives no class name of its own, and Create has to fail with null.
    class Nameless : public CWindowHost {
    } nameless;
    EXPECT_EQ(nameless.Create(nullptr, u"", WS_POPUP, 0, 0, 0, 1, 1), nullptr);
}

TEST_F(WindowHostTest, AnObjectDeletedBeforeItsWindowLeavesItToTheDefaultHandling)
{
    auto* host = new ToolkitWindow(nullptr);
    HWND window = host->Create(nullptr, u"early", WS_POPUP | WS_VISIBLE, 0, 0, 0, 50, 50);
    // The window outlives its object from here on. The repaint and the destruction below still
    // send it messages, which must no longer reach the deleted host.
    delete host;
    InvalidateRect(window, nullptr, false);
    PumpPendingMessages();
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowHostTest, CentresOverTheOwnerOrTheWorkAreaAndStaysInside)
{
    m_screen->SetScreenSize({ 1000, 800 });
    ToolkitWindow owner(nullptr), dialog(nullptr), big(nullptr);
    HWND ownerWindow = owner.Create(nullptr, u"owner", WS_POPUP, 0, 100, 100, 400, 300);
    dialog.Create(ownerWindow, u"dialog", WS_POPUP, 0, 0, 0, 200, 100);
    // The owner spans 100 to 500 and 100 to 400, so its centre is (300, 250). Half of the 200 x
    // 100 dialog taken off gives (200, 200).
    dialog.CenterWindow();
    RECT rect;
    GetWindowRect(dialog.GetHWND(), &rect);
    EXPECT_EQ(rect, (RECT { 200, 200, 400, 300 }));

    // Over an owner near the edge the window is pushed back inside the work area.
    SetWindowPos(ownerWindow, nullptr, 900, 750, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The owner's centre is now (1100, 900), which would put the dialog at (1000, 850). Kept
    // inside 1000 x 800 it ends at (800, 700).
    dialog.CenterWindow();
    GetWindowRect(dialog.GetHWND(), &rect);
    EXPECT_EQ(rect, (RECT { 800, 700, 1000, 800 }));

    big.Create(nullptr, u"big", WS_POPUP, 0, 0, 0, 1200, 100);
    // Without an owner the screen counts: left would be (1000 - 1200) / 2 = -100 and is held at 0,
    // top is (800 - 100) / 2 = 350.
    big.CenterWindow();
    GetWindowRect(big.GetHWND(), &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 350);
}

TEST_F(WindowHostTest, MovesResizesAndTakesTheProgramIcon)
{
    ToolkitWindow window(nullptr);
    HWND handle = window.Create(nullptr, u"w", WS_POPUP, 0, 500, 500, 100, 80);
    RECT rect;
    // This offset is expected to leave the left edge at 500, while the two offsets after it are
    // applied in full.
    window.MoveBy(-300, -300);
    GetWindowRect(handle, &rect);
    EXPECT_EQ(rect.left, 500);
    window.MoveBy(-300, 0);
    GetWindowRect(handle, &rect);
    EXPECT_EQ(rect, (RECT { 200, 500, 300, 580 }));
    window.MoveBy(10, -300);
    GetWindowRect(handle, &rect);
    EXPECT_EQ(rect, (RECT { 210, 200, 310, 280 }));

    // A size of -1 keeps that dimension, so the height stays 80; the window's position does not
    // change either.
    window.ResizeClient(150, -1);
    RECT client;
    GetClientRect(handle, &client);
    EXPECT_EQ(client, (RECT { 0, 0, 150, 80 }));
    GetWindowRect(handle, &rect);
    EXPECT_EQ(rect.left, 210);

    window.SetIcon(101);
    HICON big = GetWindowIcon(handle, ICON_BIG), small = GetWindowIcon(handle, ICON_SMALL);
    ASSERT_TRUE(big && small);
    EXPECT_EQ(big->width, 32);
    EXPECT_EQ(small->width, 16);
    // One value per pixel: 16 x 16 gives 256.
    std::vector<uint32_t> pixels = IconPixels(small);
    EXPECT_EQ(pixels.size(), 256u);
}

TEST_F(WindowHostTest, OnlyTheModalWindowsOwnCloseEndsItsModality)
{
    ToolkitWindow owner(nullptr), other(nullptr);
    HWND ownerWindow = owner.Create(nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 300);
    HWND otherWindow = other.Create(nullptr, u"other", WS_POPUP, 0, 0, 0, 10, 10);
    auto* dialog = new ToolkitWindow(nullptr, true);
    HWND dialogWindow = dialog->Create(ownerWindow, u"dialog", WS_POPUP, 0, 10, 10, 100, 100);
    // Starts as true, so the test also fails if the timer that samples the owner never runs.
    bool ownerEnabledAfterOtherClose = true;
    // Another window closing during the loop (an edit field's or a list's pop-up) must not
    // give the owner back; the dialog's own close ends the loop.
    SetTimer(dialogWindow, 1, 10, [](HWND window, uint32_t, uintptr_t id, uint32_t) {
        KillTimer(window, id);
        // The callback is a plain function pointer and cannot capture, so the other window's
        // handle travels in the dialog's GWLP_ID slot.
        PostMessage(reinterpret_cast<HWND>(GetWindowLongPtr(window, GWLP_ID)), WM_CLOSE, 0, 0);
    });
    SetWindowLongPtr(dialogWindow, GWLP_ID, reinterpret_cast<intptr_t>(otherWindow));
    SetTimer(ownerWindow, 2, 50, [](HWND, uint32_t, uintptr_t, uint32_t) {});
    static bool* enabledFlag;
    enabledFlag = &ownerEnabledAfterOtherClose;
    static HWND s_owner, s_dialog;
    s_owner = ownerWindow;
    s_dialog = dialogWindow;
    // Fires at 30 ms, after the close posted at 10 ms, so it samples the owner while only the
    // other window has been closed. Destroying the dialog then lets ShowModal return.
    SetTimer(nullptr, 0, 30, [](HWND, uint32_t, uintptr_t id, uint32_t) {
        KillTimer(nullptr, id);
        *enabledFlag = IsWindowEnabled(s_owner);
        DestroyWindow(s_dialog);
    });
    // Blocks until the timers have done their work. Afterwards only window handles are used, not
    // the dialog pointer.
    EXPECT_TRUE(dialog->ShowModal());
    EXPECT_FALSE(ownerEnabledAfterOtherClose);
    EXPECT_TRUE(IsWindowEnabled(ownerWindow));
    EXPECT_FALSE(IsWindow(dialogWindow));
}

TEST_F(WindowHostTest, AQuitInsideAModalLoopEndsTheOuterLoopToo)
{
    ToolkitWindow owner(nullptr);
    HWND ownerWindow = owner.Create(nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 300);
    ToolkitWindow dialog(nullptr);
    HWND dialogWindow = dialog.Create(ownerWindow, u"dialog", WS_POPUP, 0, 10, 10, 100, 100);
    SetTimer(dialogWindow, 1, 10, [](HWND window, uint32_t, uintptr_t id, uint32_t) {
        KillTimer(window, id);
        PostQuitMessage(3);
    });
    // Returns because of the quit although nothing has closed the dialog, and the owner must be
    // enabled again all the same.
    dialog.ShowModal();
    EXPECT_TRUE(IsWindowEnabled(ownerWindow));
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg)); // the quit is there again for the outer loop
    EXPECT_EQ(msg.wParam, 3u);
    DestroyWindow(dialogWindow);
}

TEST_F(WindowHostTest, TheMessageLoopOffersKeysToTheParentsManagerAndEndsOnQuit)
{
    // Filled in by the callback that builds the tree. The probe is compared by address below,
    // before the window is destroyed.
    Probe* second = nullptr;
    ToolkitWindow window([&](ToolkitWindow&) {
        auto* root = new Box("root");
        root->Add(new Probe("first", UI_FLAG_TABSTOP), { 0, 0, 10, 10 });
        second = root->Add(new Probe("second", UI_FLAG_TABSTOP), { 20, 0, 30, 10 });
        return root;
    });
    HWND handle = window.Create(nullptr, u"w", WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 100);
    HWND field = CreateWindowEx(
        0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 40, 40, 50, 20, handle, 0, nullptr, nullptr);
    PumpPendingMessages();
    SetFocus(field);
    // Tab in the child edit field moves the toolkit focus of its parent's tree.
    m_screen->PressKey(VK_TAB);
    // Posted before the loop starts: the loop still handles the waiting Tab key first and then
    // ends instead of blocking.
    PostQuitMessage(0);
    CPaintManagerUI::RunMessageLoop();
    EXPECT_EQ(window.manager.GetFocus(), second);
    // Still empty, so the Tab was used for moving the focus and not typed into the field.
    EXPECT_EQ(GetWindowText(field), u"");
    DestroyWindow(handle);
}

} // namespace
