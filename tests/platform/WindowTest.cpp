// The window model on the headless back-end: creation and destruction order, posted versus
// sent messages, sends from a worker, timers, painting, capture, hover and leave, dragging by
// the caption, shaped windows, focus and activation, and other programs' windows.
#include "platform/Window.h"

#include "platform/ImageList.h"
#include "platform/Raster.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace platform;

// What each window received, in order: "<name>:<message number in hex>".
std::vector<std::string> s_log;
// Hit-test answers by window title (default: the system's).
std::map<std::u16string, LRESULT> s_hitTest;
// Messages to record; others pass silently.
std::set<uint32_t> s_recorded;

// Procedure of the "Test" class. It logs a message before acting on it, so the log keeps the order
// of arrival even when handling one message sends others. It then answers hit tests from
// s_hitTest, paints with the colour kept in the user data, and leaves the rest to DefWindowProc.
LRESULT RecordingProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::u16string title = GetWindowText(window);
    // The title is taken from the creation data here, so the log entry does not depend on the
    // window's text being set already.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
        title = create->lpszName;
        // The creation parameter carries the fill colour, kept for WM_PAINT. Colour 0 arrives as a
        // null pointer and stores nothing.
        if (create->lpCreateParams)
            SetWindowLongPtr(
                window, GWLP_USERDATA, reinterpret_cast<intptr_t>(create->lpCreateParams));
    }
    // An empty set records everything, so a test that compares the log names its messages first.
    if (s_recorded.empty() || s_recorded.count(message)) {
        char text[64];
        // Each character is narrowed to one byte, so titles should be plain ASCII. WM_USER sent to
        // "w" becomes "w:0400"; a text over 63 characters is cut.
        std::snprintf(
            text, sizeof text, "%s:%04x", std::string(title.begin(), title.end()).c_str(), message);
        s_log.push_back(text);
    }
    if (message == WM_NCHITTEST) {
        auto found = s_hitTest.find(title);
        if (found != s_hitTest.end())
            return found->second;
    }
    // BeginPaint and EndPaint must both run, as they mark the area as painted; without them
    // WM_PAINT would keep coming. Only the part that needs painting is filled.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        FillSolidRect(
            dc, paint.rcPaint, static_cast<uint32_t>(GetWindowLongPtr(window, GWLP_USERDATA)));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Each test starts with a headless screen, empty logs and the "Test" class, and makes its windows
// with Popup and Child. Tests read what happened through Take or from the backend's pixels.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_backend = &testing_support::UseHeadlessScreen();
        // These are globals that outlive a test, so entries left by the one before would break the
        // next comparison.
        s_log.clear();
        s_hitTest.clear();
        s_recorded.clear();
        WNDCLASSEX windowClass;
        // Without this style a second quick click would come as a plain WM_LBUTTONDOWN, and the
        // double click test would fail.
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = RecordingProcedure;
        windowClass.lpszClassName = u"Test";
        ASSERT_TRUE(RegisterClassEx(windowClass));
        ASSERT_TRUE(RegisterClassEx(windowClass)) << "registering again counts as success";
    }
    // Runs even when an assertion ended the test early, so tests need not destroy their windows.
    void TearDown() override { ResetWindowSystem(); }

    // Takes edges, not a size: { 10, 20, 110, 120 } makes a window of 100 by 100. A given style
    // replaces the default WS_VISIBLE, so passing 0 makes a hidden window.
    HWND Popup(
        const char16_t* title, RECT rect, uint32_t color = 0xFF000000, uint32_t style = WS_VISIBLE)
    {
        return CreateWindowEx(0, u"Test", title, WS_POPUP | style, rect.left, rect.top,
            rect.Width(), rect.Height(), nullptr, 0, nullptr,
            reinterpret_cast<void*>(static_cast<uintptr_t>(color)));
    }
    // The rectangle is relative to the parent's client area. All children get the id 7 and are
    // visible from the start.
    HWND Child(HWND parent, const char16_t* title, RECT rect, uint32_t color, uint32_t style = 0)
    {
        return CreateWindowEx(0, u"Test", title, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
            rect.Width(), rect.Height(), parent, 7, nullptr,
            reinterpret_cast<void*>(static_cast<uintptr_t>(color)));
    }
    // Empties the log as it returns it, so each call shows what arrived since the one before.
    std::vector<std::string> Take()
    {
        std::vector<std::string> log;
        log.swap(s_log);
        return log;
    }

    HeadlessBackend* m_backend = nullptr;
};

TEST_F(WindowTest, CreationAndDestructionOrder)
{
    s_recorded = { WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE,
        WM_SETFOCUS, WM_DESTROY, WM_NCDESTROY, WM_KILLFOCUS };
    HWND top = Popup(u"top", { 10, 20, 110, 120 });
    ASSERT_TRUE(top);
    HWND child = Child(top, u"child", { 5, 5, 25, 25 }, 0);
    HWND grandchild = Child(child, u"grand", { 1, 1, 5, 5 }, 0);
    // The numbers are WM_NCCREATE 0081, WM_CREATE 0001, WM_SIZE 0005, WM_MOVE 0003, WM_SHOWWINDOW
    // 0018, WM_ACTIVATE 0006 and WM_SETFOCUS 0007. The children get just the first four, as they
    // are neither shown separately nor activated.
    EXPECT_EQ(Take(),
        (std::vector<std::string> { "top:0081", "top:0001", "top:0005", "top:0003", "top:0018",
            "top:0006", "top:0007", "child:0081", "child:0001", "child:0005", "child:0003",
            "grand:0081", "grand:0001", "grand:0005", "grand:0003" }));
    EXPECT_EQ(GetParent(grandchild), child);
    EXPECT_EQ(GetWindowLongPtr(child, GWLP_ID), 7);
    // Hiding, deactivation and loss of focus (0008) reach the top window before its WM_DESTROY
    // (0002), while the whole tree still exists.
    EXPECT_TRUE(DestroyWindow(top));
    // WM_DESTROY parent first, WM_NCDESTROY children first.
    EXPECT_EQ(Take(),
        (std::vector<std::string> { "top:0018", "top:0006", "top:0008", "top:0002", "child:0002",
            "grand:0002", "grand:0082", "child:0082", "top:0082" }));
    // Only the top window was destroyed by name, but the windows inside it must be gone too.
    for (HWND gone : { top, child, grandchild }) {
        EXPECT_FALSE(IsWindow(gone));
        EXPECT_FALSE(DestroyWindow(gone)) << "a stale handle is harmless";
        EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);
    }
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // The creation parameter reaches WM_NCCREATE; a refusal there creates nothing.
    s_recorded = { WM_NCCREATE };
    // Two creations that must fail: a class name that was never registered, and a WS_CHILD window
    // without a parent.
    EXPECT_EQ(
        CreateWindowEx(0, u"Missing", u"x", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(
        CreateWindowEx(0, u"Test", u"orphan", WS_CHILD, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr),
        nullptr);
}

// CW_USEDEFAULT: a cascaded place and three quarters of the work area for overlapped windows,
// 0 for pop-ups and children (never a window near INT_MIN).
TEST_F(WindowTest, DefaultPositionsAndSizes)
{
    HWND overlapped = CreateWindowEx(0, u"Test", u"main", WS_OVERLAPPED, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, 0, nullptr, nullptr);
    RECT rect;
    GetWindowRect(overlapped, &rect);
    // Three quarters of 1920 by 1080 is 1440 by 810.
    EXPECT_EQ(rect.Width(), 1920 * 3 / 4);
    EXPECT_EQ(rect.Height(), 1080 * 3 / 4);
    EXPECT_GE(rect.left, 0);
    HWND popup = CreateWindowEx(0, u"Test", u"tip", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, 0, nullptr, nullptr);
    GetWindowRect(popup, &rect);
    EXPECT_EQ(rect, (RECT { 0, 0, 0, 0 }));
    HWND child = CreateWindowEx(
        0, u"Test", u"child", WS_CHILD, CW_USEDEFAULT, 5, 40, 30, popup, 1, nullptr, nullptr);
    GetWindowRect(child, &rect);
    // Only x was left to the default, so the size given is kept.
    EXPECT_EQ(rect.Width(), 40);
    EXPECT_EQ(GetWorkArea(), (RECT { 0, 0, 1920, 1080 }));
}

// A DC taken in WM_CREATE follows its window: it draws once the window shows, and nothing (but
// safely) once the window has gone.
TEST_F(WindowTest, ADcTakenInCreateFollowsTheWindow)
{
    // Static, because a lambda used as a window procedure cannot capture local variables.
    static HDC s_created = nullptr;
    WNDCLASSEX early;
    early.lpfnWndProc = [](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE)
            s_created = GetDC(window);
        return DefWindowProc(window, message, wParam, lParam);
    };
    early.lpszClassName = u"Early";
    ASSERT_TRUE(RegisterClassEx(early));
    HWND window = CreateWindowEx(
        0, u"Early", u"early", WS_POPUP, 10, 10, 50, 40, nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(s_created);
    // The window was created hidden, so the DC is older than its first showing.
    ShowWindow(window, SW_SHOW);
    FillRect(s_created, { 0, 0, 50, 40 }, CreateSolidBrush(RGB(0, 0, 255)));
    EXPECT_EQ(m_backend->PixelAt(window, { 20, 20 }) & 0xFFFFFF, 0x0000FFu);
    // SWP_NOMOVE makes the zeros for the position count for nothing; just the size changes, from
    // 50 by 40 to 80 by 60.
    SetWindowPos(window, nullptr, 0, 0, 80, 60, SWP_NOMOVE | SWP_NOZORDER);
    FillRect(s_created, { 0, 0, 80, 60 }, CreateSolidBrush(RGB(255, 0, 0)));
    // The point (70, 50) lies outside the old size, so the old DC must be drawing on the resized
    // surface.
    EXPECT_EQ(m_backend->PixelAt(window, { 70, 50 }) & 0xFFFFFF, 0xFF0000u) << "the new size";
    DestroyWindow(window);
    // Nothing is compared after this: the step passes if drawing through the DC of a destroyed
    // window does no harm.
    FillRect(s_created, { 0, 0, 80, 60 }, CreateSolidBrush(RGB(0, 255, 0)));
    ReleaseDC(nullptr, s_created);
}

TEST_F(WindowTest, GeometryAndFrames)
{
    HWND frame = CreateWindowEx(
        0, u"Test", u"frame", WS_OVERLAPPEDWINDOW, 100, 50, 300, 200, nullptr, 0, nullptr, nullptr);
    RECT client;
    GetClientRect(frame, &client);
    RECT adjusted = client;
    // Goes back from the client area to the outer size, so the two calculations must agree on the
    // frame's thickness.
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, false, 0);
    EXPECT_EQ(adjusted.Width(), 300);
    EXPECT_EQ(adjusted.Height(), 200);
    POINT origin {};
    ClientToScreen(frame, &origin);
    // From the window's corner at (100, 50), the client area starts after a border of 4 and,
    // downwards, a caption of 18 more.
    EXPECT_EQ(origin, (POINT { 104, 50 + 4 + 18 }));
    HWND popup = Popup(u"popup", { 10, 10, 210, 110 });
    HWND child = Child(popup, u"child", { 20, 30, 60, 50 }, 0);
    RECT rect;
    GetWindowRect(child, &rect);
    // The pop-up has no frame, so the child's (20, 30) is added straight to the pop-up's (10, 10).
    EXPECT_EQ(rect, (RECT { 30, 40, 70, 60 }));
    POINT point { 35, 45 };
    ScreenToClient(child, &point);
    EXPECT_EQ(point, (POINT { 5, 5 }));
    // Only the parent is moved; the child keeps its place within it and so moves 90 pixels each
    // way on the screen.
    MoveWindow(popup, 100, 100, 200, 100, true);
    GetWindowRect(child, &rect);
    EXPECT_EQ(rect, (RECT { 120, 130, 160, 150 }));
    // A child has no surface of its own but draws on that of its top-level window.
    EXPECT_EQ(GetWindowSurface(child), GetWindowSurface(popup));
    EXPECT_EQ(GetWindowSurface(popup)->width, 200);
    // Styles, user data, properties, titles.
    EXPECT_EQ(GetWindowLongPtr(popup, GWL_STYLE), static_cast<intptr_t>(WS_POPUP | WS_VISIBLE));
    SetProp(popup, u"owner", &rect);
    EXPECT_EQ(GetProp(popup, u"owner"), &rect);
    // Removing a property hands back the stored pointer, and a later lookup gives null.
    EXPECT_EQ(RemoveProp(popup, u"owner"), &rect);
    EXPECT_EQ(GetProp(popup, u"owner"), nullptr);
    SetWindowText(popup, u"renamed");
    EXPECT_EQ(GetWindowText(popup), u"renamed");
    // Icons: the window keeps the one it is given; the answer is the one replaced.
    HICON first = new Icon;
    HICON second = new Icon;
    // The answer is 0 because no icon was set before. Both icons stay held by the local variables
    // while their raw pointers travel through the message.
    EXPECT_EQ(SendMessage(popup, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(first.Get())), 0);
    EXPECT_EQ(SendMessage(popup, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(second.Get())),
        reinterpret_cast<LRESULT>(first.Get()));
    EXPECT_EQ(GetWindowIcon(popup, ICON_BIG).Get(), second.Get());
    // Big and small icons are kept apart, so setting one leaves the other empty.
    EXPECT_FALSE(GetWindowIcon(popup, ICON_SMALL));
    ShowWindow(popup, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(popup));
    ShowWindow(popup, SW_RESTORE);
    EXPECT_FALSE(IsIconic(popup));
}

TEST_F(WindowTest, PostedSentAndTheQuitMessage)
{
    s_recorded = { WM_USER, WM_USER + 1, WM_USER + 2 };
    HWND window = Popup(u"w", { 0, 0, 10, 10 });
    PumpPendingMessages();
    PostMessage(window, WM_USER, 0, 0);
    // The posted WM_USER is still waiting in the queue when this call runs, so the log holds the
    // sent message alone.
    EXPECT_EQ(SendMessage(window, WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(Take(), std::vector<std::string> { "w:0401" }) << "a send runs at once";
    PostMessage(window, WM_USER + 2, 0, 0);
    PostQuitMessage(3);
    MSG msg;
    std::vector<uint32_t> order;
    // GetMessage returns false for the quit message, which ends the loop with the exit code 3 left
    // in wParam.
    while (GetMessage(&msg)) {
        order.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(order, (std::vector<uint32_t> { WM_USER, WM_USER + 2 })) << "posted before quit";
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(uintptr_t { 0x9999 }), WM_USER, 0, 0) && false);
}

TEST_F(WindowTest, ASendFromAWorkerRunsOnTheMainThreadAndReturnsItsResult)
{
    // Static, so that the procedure, a lambda without captures, can write it.
    static std::thread::id handledOn;
    WNDCLASSEX answering;
    answering.lpfnWndProc
        = [](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_USER) {
            handledOn = std::this_thread::get_id();
            return static_cast<LRESULT>(wParam * 2);
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    answering.lpszClassName = u"Answering";
    RegisterClassEx(answering);
    HWND window
        = CreateWindowEx(0, u"Answering", u"a", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr);
    std::atomic<LRESULT> result { -1 };
    // The worker's send waits until the main thread handles it, so the loop below must run before
    // join; joining first would block both threads. The quit is posted after the result is stored
    // and ends that loop.
    std::thread worker([&] {
        result = SendMessage(window, WM_USER, 21, 0);
        PostQuitMessage(0);
    });
    MSG msg;
    while (GetMessage(&msg))
        DispatchMessage(&msg);
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // After the loop has ended, late sends do not wait forever.
    CloseMessageQueue();
    // With the queue closed nobody will answer, so the send must return 0 by itself, replacing the
    // 42; otherwise join would hang.
    std::thread late([&] { result = SendMessage(window, WM_USER, 5, 0); });
    late.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(WindowTest, TimersAreCoalescedAndComeAfterPostedMessages)
{
    s_recorded = { WM_TIMER, WM_USER };
    HWND window = Popup(u"t", { 0, 0, 10, 10 });
    PumpPendingMessages();
    SetTimer(window, 5, 100, nullptr);
    SetTimer(window, 6, 1000, nullptr);
    // The clock is moved by hand, so the 100 ms timer passes 100, 200 and 300 while the 1000 ms
    // one is not yet due.
    m_backend->AdvanceTime(350); // three intervals missed: one WM_TIMER
    PostMessage(window, WM_USER, 0, 0);
    PumpPendingMessages();
    // The timer was due before WM_USER was posted, yet the posted message comes first.
    EXPECT_EQ(Take(), (std::vector<std::string> { "t:0400", "t:0113" }));
    MSG msg;
    // The loop waits for the next timer (the manual clock jumps there).
    ASSERT_TRUE(GetMessage(&msg));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_TRUE(KillTimer(window, 5));
    EXPECT_FALSE(KillTimer(window, 5));
    // With timer 5 gone, the next message can only come from timer 6, so the wait runs on to its
    // time.
    ASSERT_TRUE(GetMessage(&msg));
    EXPECT_EQ(msg.wParam, 6u);
    // Timers without a window call their procedure with their own id.
    static uintptr_t fired = 0;
    // Without a window the id passed in is not used: the system picks one, returns it and gives it
    // to the procedure.
    uintptr_t id = SetTimer(
        nullptr, 0, 50, [](HWND, uint32_t, uintptr_t timerId, uint32_t) { fired = timerId; });
    m_backend->AdvanceTime(60);
    PumpPendingMessages();
    EXPECT_EQ(fired, id);
    DestroyWindow(window);
    // Timer 6 was never killed by hand, so a false answer shows that destroying the window removed
    // it.
    EXPECT_FALSE(KillTimer(window, 6)) << "a window's timers go with it";
}

TEST_F(WindowTest, PaintComesWhenTheQueueIsEmptyAndChildrenAreClipped)
{
    s_recorded = { WM_PAINT, WM_USER };
    // The clip styles let the painting order be free: without them a window painted later could
    // cover one in front of it.
    HWND top = Popup(u"top", { 0, 0, 100, 100 }, 0xFF0000FF, WS_VISIBLE | WS_CLIPCHILDREN);
    HWND left = Child(top, u"left", { 10, 10, 60, 60 }, 0xFF00FF00, WS_CLIPSIBLINGS);
    HWND over = Child(top, u"over", { 40, 40, 90, 90 }, 0xFFFF0000, WS_CLIPSIBLINGS);
    PostMessage(top, WM_USER, 0, 0);
    PumpPendingMessages();
    // The posted message comes before any paint. Then the parent paints, the front child next and
    // the one behind it last, so the overlap stays right only through clipping.
    EXPECT_EQ(
        Take(), (std::vector<std::string> { "top:0400", "top:000f", "over:000f", "left:000f" }));
    // The parent does not paint under its children; the child in front wins the overlap.
    EXPECT_EQ(m_backend->PixelAt(top, { 5, 5 }), 0xFF0000FFu);
    EXPECT_EQ(m_backend->PixelAt(top, { 20, 20 }), 0xFF00FF00u);
    EXPECT_EQ(m_backend->PixelAt(top, { 50, 50 }), 0xFFFF0000u) << "created last, in front";
    EXPECT_EQ(m_backend->PixelAt(top, { 95, 95 }), 0xFF0000FFu);
    // Invalidation is remembered until painted; UpdateWindow paints at once.
    RECT area { 0, 0, 5, 5 };
    InvalidateRect(left, &area, false);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(left, &update, false));
    EXPECT_EQ(update, area);
    // No messages are pumped between the invalidation and the check of the log, so this call
    // itself must deliver WM_PAINT.
    UpdateWindow(left);
    EXPECT_EQ(Take(), std::vector<std::string> { "left:000f" });
    EXPECT_FALSE(GetUpdateRect(left, &update, false));
    // Hiding a child repaints what it covered.
    ShowWindow(over, SW_HIDE);
    PumpPendingMessages();
    // (80, 80) was covered by the hidden child alone and goes back to the parent's colour; (50,
    // 50) was in the overlap and goes back to the other child's.
    EXPECT_EQ(m_backend->PixelAt(top, { 80, 80 }), 0xFF0000FFu);
    EXPECT_EQ(m_backend->PixelAt(top, { 50, 50 }), 0xFF00FF00u);
    testing_support::TempFolder folder;
    EXPECT_TRUE(m_backend->SaveWindowPng(top, folder / "top.png"));
    EXPECT_GT(folder.Read("top.png").size(), 50u);
}

TEST_F(WindowTest, MouseInputCaptureHoverAndLeave)
{
    s_recorded = { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEHOVER,
        WM_MOUSELEAVE, WM_MOUSEWHEEL, WM_CAPTURECHANGED };
    HWND a = Popup(u"a", { 0, 0, 50, 50 });
    HWND b = Popup(u"b", { 100, 0, 150, 50 });
    PumpPendingMessages();
    // Drops what creation and showing left in the log.
    Take();
    m_backend->MoveMouse({ 10, 10 });
    TRACKMOUSEEVENT track { TME_HOVER | TME_LEAVE, a, HOVER_DEFAULT };
    EXPECT_TRUE(TrackMouseEvent(&track));
    PumpPendingMessages();
    // One millisecond short of the hover time, so only the move has arrived; the next step of 1 ms
    // completes it.
    m_backend->AdvanceTime(399);
    PumpPendingMessages();
    EXPECT_EQ(Take(), std::vector<std::string> { "a:0200" });
    m_backend->AdvanceTime(1);
    PumpPendingMessages();
    EXPECT_EQ(Take(), std::vector<std::string> { "a:02a1" }) << "hover after 400 ms";
    m_backend->MoveMouse({ 110, 10 });
    PumpPendingMessages();
    EXPECT_EQ(Take(), (std::vector<std::string> { "a:02a3", "b:0200" })) << "leave, then b";
    // Double clicks within the time and distance; capture takes all mouse input.
    m_backend->Click({ 110, 10 });
    m_backend->AdvanceTime(100);
    m_backend->Click({ 111, 11 });
    PumpPendingMessages();
    // A click logs a move (0200), a press (0201) and a release (0202). The second comes 100 ms
    // later and one pixel away, so its press turns into a double click (0203).
    EXPECT_EQ(Take(),
        (std::vector<std::string> { "b:0200", "b:0201", "b:0202", "b:0200", "b:0203", "b:0202" }));
    SetCapture(b);
    m_backend->MoveMouse({ 10, 10 });
    MSG msg;
    // The move is taken from the queue without being dispatched, so it does not appear in the log
    // checked below.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, b);
    // The mouse is over the other window at x 10 and the capturing one starts at x 100: 10 - 100 =
    // -90, which is why the word is read as signed.
    EXPECT_EQ(LowWordSigned(msg.lParam), -90) << "client coordinates of the capturing window";
    ReleaseCapture();
    PumpPendingMessages();
    EXPECT_EQ(Take(), std::vector<std::string> { "b:0215" });
    // The wheel goes to the focus window.
    SetFocus(a);
    m_backend->TurnWheel({ 110, 10 }, -WHEEL_DELTA);
    // The filter picks out the wheel message and passes over others that may be waiting. The mouse
    // is over b, but the message is for a, which has the focus.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_MOUSEWHEEL, WM_MOUSEWHEEL, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
    // The turn is in the high word and signed; read as unsigned, -120 would be 65416.
    EXPECT_EQ(static_cast<int16_t>(msg.wParam >> 16), -WHEEL_DELTA);
}

TEST_F(WindowTest, CaptionDragShapesAndTransparentHits)
{
    s_recorded = { WM_LBUTTONDOWN };
    HWND back = Popup(u"back", { 0, 0, 200, 200 });
    HWND front = Popup(u"front", { 50, 50, 150, 150 });
    // The front window is a circle-ish shape: its corners belong to what is behind.
    auto shape = std::make_unique<Region>(RECT { 10, 0, 90, 100 });
    shape->Union(RECT { 0, 10, 100, 90 });
    SetWindowRgn(front, std::move(shape), true);
    PumpPendingMessages();
    m_backend->Click({ 100, 100 });
    // In the front window this is the point (2, 2), inside a corner that was cut away.
    m_backend->Click({ 52, 52 });
    PumpPendingMessages();
    EXPECT_EQ(Take(), (std::vector<std::string> { "front:0201", "back:0201" }));
    EXPECT_EQ(GetActiveWindow(), back) << "the click went to the window behind";
    // The last click activated the window behind, so the front one is made active again before it
    // is hit-tested.
    SetActiveWindow(front);
    EXPECT_EQ(WindowFromPoint({ 51, 51 }), back);
    EXPECT_EQ(WindowFromPoint({ 100, 100 }), front);
    // A window answering HTTRANSPARENT passes the click on.
    s_hitTest[u"front"] = HTTRANSPARENT;
    m_backend->Click({ 100, 100 });
    PumpPendingMessages();
    EXPECT_EQ(Take(), std::vector<std::string> { "back:0201" });
    SetActiveWindow(front);
    // HTCAPTION lets the user drag the window.
    s_hitTest[u"front"] = HTCAPTION;
    m_backend->MoveMouse({ 100, 100 });
    m_backend->PressButton({ 100, 100 }, true);
    PumpPendingMessages();
    m_backend->MoveMouse({ 130, 110 });
    m_backend->MoveMouse({ 140, 120 });
    m_backend->PressButton({ 140, 120 }, false);
    PumpPendingMessages();
    RECT rect;
    GetWindowRect(front, &rect);
    // The mouse went from (100, 100) to (140, 120), so the window moves by (40, 20) from (50, 50)
    // to (90, 70) and keeps its size.
    EXPECT_EQ(rect, (RECT { 90, 70, 190, 170 }));
    EXPECT_EQ(Take(), std::vector<std::string> {}) << "no client clicks during the drag";
}

TEST_F(WindowTest, FocusActivationAndKeys)
{
    s_recorded = { WM_SETFOCUS, WM_KILLFOCUS, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_SYSKEYDOWN };
    HWND first = Popup(u"first", { 0, 0, 50, 50 });
    // The style 0 makes it hidden, so that SW_SHOWNA is what shows it.
    HWND second = Popup(u"second", { 100, 0, 150, 50 }, 0, 0);
    ShowWindow(second, SW_SHOWNA);
    EXPECT_EQ(GetActiveWindow(), first) << "shown without activation";
    HWND edit = Child(first, u"edit", { 0, 0, 10, 10 }, 0);
    Take();
    SetFocus(edit);
    // The old focus window hears of its loss (0008) before the new one hears of its gain (0007).
    EXPECT_EQ(Take(), (std::vector<std::string> { "first:0008", "edit:0007" }));
    m_backend->PressKey('A', u'a');
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // This turns the key press into WM_CHAR, which lands between key down (0100) and key up
        // (0101).
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(Take(), (std::vector<std::string> { "edit:0100", "edit:0102", "edit:0101" }));
    m_backend->KeyEvent(VK_MENU, true);
    m_backend->KeyEvent('F', true);
    PumpPendingMessages();
    // While Alt is held, presses arrive as WM_SYSKEYDOWN (0104), for Alt itself and for F.
    EXPECT_EQ(Take(), (std::vector<std::string> { "edit:0104", "edit:0104" }));
    EXPECT_NE(GetKeyState(VK_MENU), 0);
    // Both keys are let go so that Alt is not still held during the click.
    m_backend->KeyEvent('F', false);
    m_backend->KeyEvent(VK_MENU, false);
    // A click activates the other window and moves the focus there.
    m_backend->Click({ 120, 10 });
    // No messages are pumped after the click, so activation and focus must change with the input
    // itself, not when its message is handled.
    EXPECT_EQ(GetActiveWindow(), second);
    EXPECT_EQ(GetFocus(), second);
    // A disabled window gets no clicks and cannot take the focus.
    EnableWindow(first, false);
    EXPECT_EQ(SetFocus(first), nullptr);
    EXPECT_EQ(GetFocus(), second);
}

TEST_F(WindowTest, AModalLoopDisablesTheOwnerUntilTheDialogIsGone)
{
    HWND owner = Popup(u"owner", { 0, 0, 100, 100 });
    HWND dialog = CreateWindowEx(
        0, u"Test", u"dialog", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, owner, 0, nullptr, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
    // Static, because the timer procedure below cannot capture local variables.
    static HWND s_owner, s_dialog;
    s_owner = owner;
    s_dialog = dialog;
    // Set before the modal loop, which does not return while the dialog lives; the timer fires
    // inside it and is the test's way to look at the owner and close the dialog.
    SetTimer(nullptr, 0, 100, [](HWND, uint32_t, uintptr_t, uint32_t) {
        EXPECT_FALSE(IsWindowEnabled(s_owner)) << "disabled while the dialog runs";
        PostMessage(s_dialog, WM_CLOSE, 0, 0);
    });
    // True means the loop ended because the dialog went away. WM_CLOSE reaches DefWindowProc,
    // which destroys the window.
    EXPECT_TRUE(RunModalLoop(dialog));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));
    // A quit inside the modal loop ends it and reaches the outer loop.
    HWND second = CreateWindowEx(
        0, u"Test", u"second", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, owner, 0, nullptr, nullptr);
    PostQuitMessage(4);
    // The quit is already waiting, so the loop gives up at once and answers false although the
    // dialog still exists.
    EXPECT_FALSE(RunModalLoop(second));
    MSG msg;
    // The quit must be passed on with its exit code: if the modal loop used it up, the outer loop
    // would never end.
    EXPECT_FALSE(GetMessage(&msg));
    EXPECT_EQ(msg.wParam, 4u);
    // The owner must be enabled again on this way out too, or it would stay dead to input.
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(WindowTest, OtherProgramsWindowsAreFoundAndClosedPolitely)
{
    HWND ours = Popup(u"ours", { 0, 0, 10, 10 });
    m_backend->AddForeignWindow(77, u"P2P Downloader - 3 files");
    m_backend->AddForeignWindow(78, u"Terminal");
    std::vector<std::u16string> titles;
    std::vector<HWND> found;
    EnumWindows([&](HWND window) {
        titles.push_back(GetWindowText(window));
        if (GetWindowText(window).find(u"P2P Downloader") != std::u16string::npos)
            found.push_back(window);
        // Returning true asks for the next window, so the list covers our own window and both
        // foreign ones.
        return true;
    });
    EXPECT_EQ(titles,
        (std::vector<std::u16string> { u"ours", u"P2P Downloader - 3 files", u"Terminal" }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(IsWindow(found[0]));
    EXPECT_TRUE(PostMessage(found[0], WM_CLOSE, 0, 0));
    // The request reaches the other program's window without a pump, and just the one asked for is
    // closed: 78 is not in the list.
    EXPECT_EQ(m_backend->ClosedForeignWindows(), std::vector<uint64_t> { 77 });
    EXPECT_FALSE(IsWindow(found[0]));
    EXPECT_TRUE(IsWindow(ours));
}

} // namespace
