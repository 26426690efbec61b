// The X11 back-end under an Xvfb server that each test starts on a display of its own (Xvfb
// picks a free one and tells us which) and stops again: a shaped window gets clicks inside its
// shape and not outside, the screen shows what the window painted, and another program's
// window is found by its title and closed politely; a message box is answered with the mouse;
// the caption drags a window with and without a window manager (openbox); the loop wakes when
// a program it started ends.
#include "base/Charset.h"
#include "platform/Backend.h"
#include "platform/ImageList.h"
#include "platform/Process.h"
#include "platform/Raster.h"
#include "platform/Window.h"
#include "platform/x11/X11Backend.h"
#include "support/TempFolder.h"
#include "update/P2PLink.h"

#include <atomic>
#include <cstdlib>
#include <optional>

// Xlib's macros last: they clash with names used above.
#include "support/XvfbTest.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

namespace {

using namespace platform;

// These three lists and counters are how Procedure reports to the tests, since a window procedure
// has no fixture to write to. They outlive a test, so SetUp empties them. The clicks carry no
// window, which is why a test that counts them should have just one window to click.
std::vector<POINT> s_clicks;
int s_leaves = 0;
std::vector<WPARAM> s_activations;

// One procedure serves all the test windows and picks its behaviour by their title: "caption" has
// a drag strip, "hover" asks for leave messages, "text" paints a line of text, and other titles
// paint two colour bands. The recording branches fall through to DefWindowProc, so the default
// handling still happens; the paint branches return 0 themselves.
LRESULT Procedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // The top 20 pixels of a window titled "caption" drag it.
    if (message == WM_NCHITTEST && GetWindowText(window) == u"caption") {
        // WM_NCHITTEST carries screen coordinates, so they are converted before the test against
        // 20. For a window at (100, 100), the point (110, 105) becomes (10, 5) and is caption,
        // while (150, 150) becomes (50, 50) and is client area. The signed halves keep positions
        // left of or above the screen's origin negative.
        POINT point { LowWordSigned(lParam), HighWordSigned(lParam) };
        ScreenToClient(window, &point);
        return point.y < 20 ? HTCAPTION : HTCLIENT;
    }
    // Unlike the hit test, this message already has client coordinates, so they are stored as they
    // come.
    if (message == WM_LBUTTONDOWN)
        s_clicks.push_back({ LowWordSigned(lParam), HighWordSigned(lParam) });
    // WM_MOUSELEAVE is sent only on request, and a request is used up by one leave, so it is
    // renewed on every move.
    if (message == WM_MOUSEMOVE && GetWindowText(window) == u"hover") {
        TRACKMOUSEEVENT track { TME_LEAVE, window, 0 };
        TrackMouseEvent(&track);
    }
    if (message == WM_MOUSELEAVE)
        ++s_leaves;
    if (message == WM_ACTIVATE)
        s_activations.push_back(wParam);
    // This branch must stand before the general WM_PAINT one, which would otherwise paint its
    // bands over a "text" window too.
    if (message == WM_PAINT && GetWindowText(window) == u"text") {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // White covers the full 200 columns although the tests cut the window off at column 180.
        // White seen past the cut would therefore mean that the shape was not applied.
        FillRect(dc, { 0, 0, 200, 100 }, CreateSolidBrush(RGB(255, 255, 255)));
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        platform::RECT line { 0, 0, 200, 100 };
        DrawText(dc, u"Patch 5.0.8 ready", -1, &line, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // The two halves differ so that a test can tell them apart: rows 0 to 99 are 0x00C000 on
        // the screen, rows 100 to 199 are 0x0000C0. The leading FF is the opaque alpha, which the
        // screen comparisons leave out.
        FillSolidRect(dc, { 0, 0, 200, 100 }, 0xFF00C000);
        FillSolidRect(dc, { 0, 100, 200, 200 }, 0xFF0000C0);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// The fixture adds to the Xvfb base what the window tests share: the "X11Test" window class, a
// second program to talk to, and a half-visible window.
class X11Test : public testing_support::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        // A fatal assertion inside the base's SetUp returns from that function alone, so this one
        // has to look for it and stop before it uses a window system that did not come up.
        if (HasFatalFailure())
            return;
        WNDCLASSEX windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = u"X11Test";
        RegisterClassEx(windowClass);
        s_clicks.clear();
        s_leaves = 0;
        s_activations.clear();
    }
    void TearDown() override
    {
        // The HiDPI test raises the scale to 2. Resetting it here rather than in that test also
        // covers the case where an assertion ends the test early.
        platform::SetDeviceScale(1);
        XvfbTest::TearDown();
    }
    // Starts another program's window with the title; its pid once it shows, else -1.
    pid_t StartCloseHelper(const char* title)
    {
        // The helper's standard output is tied to this pipe, and its "ready" line is the signal
        // that the window is mapped: it prints only after XMapWindow and XSync. The helper opens
        // its display by default name, so it finds the server through the DISPLAY in the environ
        // passed on.
        int pipe[2];
        if (::pipe(pipe) != 0)
            return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        const char* argv[] = { CLOSE_HELPER, title, nullptr };
        pid_t helper = -1;
        if (posix_spawn(&helper, CLOSE_HELPER, &actions, nullptr, const_cast<char**>(argv), environ)
            != 0)
            helper = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Our copy of the write end has to go before the read. While it is open the pipe never
        // reaches end of file, and a helper that exits without printing would leave the read
        // waiting for ever.
        close(pipe[1]);
        char ready[8] = {};
        // A positive count means that "ready" arrived; 0 is end of file, so the helper ended
        // without showing its window. The last byte of the buffer stays zero.
        bool shown = helper > 0 && read(pipe[0], ready, sizeof ready - 1) > 0;
        close(pipe[0]);
        return shown ? helper : -1;
    }
    // The helper's exit status after up to five seconds (-1 while it still runs).
    static int WaitForExit(pid_t helper)
    {
        // The result is the raw wait status, to be decoded with WIFEXITED and WEXITSTATUS. While
        // the helper runs, waitpid returns 0 and leaves the -1 alone, and WIFEXITED is false for
        // -1, so a timeout fails the callers' first check. The limit is 50 tries of 100 ms.
        int status = -1;
        for (int i = 0; i < 50 && waitpid(helper, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return status;
    }

    HWND ShapedWindow()
    {
        // The window covers 100 to 299 on both axes, and its region keeps columns 0 to 99. On the
        // screen, x from 100 to 199 is therefore the window and x from 200 to 299 is not, although
        // the surface is painted there as well.
        HWND window = CreateWindowEx(0, u"X11Test", u"shaped", WS_POPUP | WS_VISIBLE, 100, 100, 200,
            200, nullptr, 0, nullptr, nullptr);
        // Only the left half belongs to the window.
        SetWindowRgn(
            window, std::make_unique<platform::Region>(platform::RECT { 0, 0, 100, 200 }), true);
        return window;
    }
};

TEST_F(X11Test, AShapedWindowGetsClicksOnlyInsideItsShape)
{
    HWND window = ShapedWindow();
    ASSERT_TRUE(window);
    // The green pixel proves that the window is mapped and painted; a click sent earlier could
    // land on the bare desktop.
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel({ 150, 150 }) == 0x00C000; }));
    FakeClick({ 150, 150 });
    ASSERT_TRUE(PumpUntil([] { return !s_clicks.empty(); }));
    // The click arrives in client coordinates: 150 - 100 = 50 on both axes.
    EXPECT_EQ(s_clicks[0], (POINT { 50, 50 }));
    s_clicks.clear();
    FakeClick({ 250, 150 }); // right half: not the window
    // A condition that is never true keeps the loop running until PumpUntil gives up. That gives a
    // wrongly delivered click time to arrive before the list is found empty.
    PumpUntil([] { return false; });
    EXPECT_TRUE(s_clicks.empty());
}

TEST_F(X11Test, TheScreenShowsWhatTheWindowPainted)
{
    HWND window = ShapedWindow();
    // The wait is for the lower band because it is painted second; once it shows, the upper one is
    // there too.
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel({ 150, 250 }) == 0x0000C0; }));
    Surface* surface = GetWindowSurface(window);
    ASSERT_TRUE(surface);
    // The points are in window coordinates and lie inside the visible half, (99, 199) being its
    // last corner. They touch both bands. The mask drops the surface's alpha byte, which the
    // screen value does not have.
    for (POINT point : { POINT { 5, 5 }, POINT { 90, 90 }, POINT { 50, 150 }, POINT { 99, 199 } })
        EXPECT_EQ(ScreenPixel({ 100 + point.x, 100 + point.y }),
            surface->pixels[static_cast<size_t>(point.y) * surface->width + point.x] & 0xFFFFFF)
            << point.x << "," << point.y;
    // Screen x 250 is window column 150, which the procedure painted green in the surface but the
    // region cuts off.
    EXPECT_NE(ScreenPixel({ 250, 150 }), 0x00C000u) << "outside the shape the screen stays";
}

// With no manager on the display, the back-end has to move the window itself. The pointer grabs
// the caption at window point (10, 5) and should keep hold of that same point.
TEST_F(X11Test, TheCaptionDragsTheWindowWithoutAWindowManager)
{
    HWND window = CreateWindowEx(0, u"X11Test", u"caption", WS_POPUP | WS_VISIBLE, 100, 100, 200,
        200, nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel({ 150, 150 }) == 0x00C000; }));
    XTestFakeMotionEvent(m_test, 0, 110, 105, CurrentTime);
    XTestFakeButtonEvent(m_test, 1, True, CurrentTime);
    // The loop gets time to take the press and start the drag before the pointer moves on.
    PumpUntil([] { return false; });
    XTestFakeMotionEvent(m_test, 0, 140, 125, CurrentTime);
    XTestFakeMotionEvent(m_test, 0, 160, 135, CurrentTime);
    XTestFakeButtonEvent(m_test, 1, False, CurrentTime);
    RECT rect;
    ASSERT_TRUE(PumpUntil([&] {
        GetWindowRect(window, &rect);
        return rect.left == 150;
    }));
    // The pointer went from (110, 105) to (160, 135), which is 50 right and 30 down, so the corner
    // goes from (100, 100) to (150, 130) and the size stays 200 by 200.
    EXPECT_EQ(rect, (platform::RECT { 150, 130, 350, 330 }));
    EXPECT_TRUE(PumpUntil([&] {
        return ScreenPixel({ 200, 180 }) == 0x00C000;
    })) << "moved on screen";
    // The press was answered with HTCAPTION, so it must not also come through as WM_LBUTTONDOWN.
    EXPECT_TRUE(s_clicks.empty()) << "the drag is not a click";
}

TEST_F(X11Test, TheCaptionDragsTheWindowThroughTheWindowManager)
{
    // The manager has to run before the window is created, so that it handles the window from its
    // first mapping.
    ASSERT_TRUE(StartWindowManager()) << "openbox did not start";
    HWND window = CreateWindowEx(0, u"X11Test", u"caption", WS_POPUP | WS_VISIBLE, 100, 100, 200,
        200, nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        return ScreenPixel({ 150, 150 }) == 0x00C000;
    })) << "the manager keeps the place the window asked for";
    XTestFakeMotionEvent(m_test, 0, 110, 105, CurrentTime);
    XTestFakeButtonEvent(m_test, 1, True, CurrentTime);
    PumpUntil([] { return false; });
    // The pointer moves in five steps of (10, 5), ending at (160, 130). XSync sends each step to
    // the server at once, and the pause lets the manager follow; otherwise the moves could wait in
    // Xlib's buffer and arrive together.
    for (int step = 1; step <= 5; ++step) {
        XTestFakeMotionEvent(m_test, 0, 110 + step * 10, 105 + step * 5, CurrentTime);
        XSync(m_test, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XTestFakeButtonEvent(m_test, 1, False, CurrentTime);
    RECT rect;
    // The move is made by another process, so the new position reaches our side some time after
    // the release and has to be waited for.
    ASSERT_TRUE(PumpUntil([&] {
        GetWindowRect(window, &rect);
        return rect.left == 150;
    })) << "at "
        << rect.left << "," << rect.top;
    // The pointer travelled (50, 25), which takes the corner from (100, 100) to (150, 125).
    EXPECT_EQ(rect, (platform::RECT { 150, 125, 350, 325 }));
    EXPECT_TRUE(s_clicks.empty()) << "the drag is not a click";
}

TEST_F(X11Test, AShapedWindowShowsItsText)
{
    HWND window = CreateWindowEx(0, u"X11Test", u"text", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100,
        nullptr, 0, nullptr, nullptr);
    // Rounded off at the right: the last 20 columns are not part of the window.
    SetWindowRgn(
        window, std::make_unique<platform::Region>(platform::RECT { 0, 0, 180, 100 }), true);
    // This is window point (5, 5), background well away from the centred text, so white here means
    // that painting has happened.
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel({ 105, 105 }) == 0xFFFFFF; }));
    int dark = 0;
    // The block is window rows 40 to 59 and columns 20 to 179: the middle of the 100-row line,
    // where the text is centred vertically, up to the edge of the shape. For the greys of black
    // text on white, a value below 0x404040 is a dark one.
    for (int32_t y = 140; y < 160; ++y)
        for (int32_t x = 120; x < 280; ++x)
            dark += ScreenPixel({ x, y }) < 0x404040;
    EXPECT_GT(dark, 20) << "the text's ink is on the screen";
    // Screen x 290 is window column 190, beyond the 180 that the region keeps.
    EXPECT_NE(ScreenPixel({ 290, 105 }), 0xFFFFFFu) << "outside the shape";
}

// A desktop at 192 dots per inch (Xft.dpi loaded with xrdb, as desktops do): scale 2. The
// window is twice as large on the screen, its shape and text follow at device resolution, and
// a click at device coordinates reaches the window in its own (logical) ones.
TEST_F(X11Test, AHiDpiDesktopGetsAWindowTwiceAsLarge)
{
    if (std::system("command -v xrdb >/dev/null") != 0)
        GTEST_SKIP() << "xrdb is not installed (x11-xserver-utils)";
    ASSERT_EQ(std::system("echo 'Xft.dpi: 192' | xrdb -nocpp -merge"), 0);
    // The resources are read when the connection opens.
    ResetWindowSystem();
    SetBackend(OpenX11Backend());
    // Values inherited from the environment could decide the scale in place of the Xft.dpi setting
    // under test, so they are removed first.
    unsetenv("CLIENTUPDATE_SCALE");
    unsetenv("GDK_SCALE");
    SetDeviceScale(ChooseDeviceScale(""));
    ASSERT_EQ(DeviceScale(), 2);
    // The server's screen is 800 by 600 device pixels; at scale 2 that is 400 by 300 logical ones.
    EXPECT_EQ(CurrentBackend().ScreenSize().cx, 400) << "logical pixels";
    EXPECT_EQ(CurrentBackend().ScreenSize().cy, 300);
    // SetUp registered the class before the window system was reset, so it is registered again for
    // the window made below.
    RegisterClassEx([] {
        WNDCLASSEX windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = u"X11Test";
        return windowClass;
    }());

    // Position and size are logical here and double on the server: (50, 50) becomes (100, 100),
    // and 200 by 100 becomes 400 by 200, as the attributes below must show.
    HWND window = CreateWindowEx(0, u"X11Test", u"text", WS_POPUP | WS_VISIBLE, 50, 50, 200, 100,
        nullptr, 0, nullptr, nullptr);
    SetWindowRgn(
        window, std::make_unique<platform::Region>(platform::RECT { 0, 0, 180, 100 }), true);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel({ 105, 105 }) == 0xFFFFFF; }));
    ::Window native = TopLevelNamed("text");
    ASSERT_TRUE(native);
    XWindowAttributes attributes;
    XGetWindowAttributes(m_test, native, &attributes);
    EXPECT_EQ(attributes.x, 100);
    EXPECT_EQ(attributes.y, 100);
    EXPECT_EQ(attributes.width, 400);
    EXPECT_EQ(attributes.height, 200);
    int count = 0, ordering = 0;
    // The region of 180 by 100 must reach the server as a single rectangle of 360 by 200. The
    // count is asserted first because the first entry is read next.
    XRectangle* rectangles = XShapeGetRectangles(m_test, native, ShapeBounding, &count, &ordering);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rectangles[0].width, 360);
    EXPECT_EQ(rectangles[0].height, 200);
    XFree(rectangles);
    // What the screen shows is the surface, pixel for pixel, text included.
    Surface* surface = GetWindowSurface(window);
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->width, 400);
    // Just the visible part is fetched, 360 columns by 200 rows. That is why the loop below steps
    // through the screen copy in rows of 360 but through the surface, which includes the hidden
    // columns, in rows of 400.
    std::vector<uint32_t> screen = ScreenPixels({ 100, 100, 460, 300 });
    int differences = 0, dark = 0;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 360; ++x) {
            uint32_t shown = screen[static_cast<size_t>(y) * 360 + x] & 0xFFFFFF;
            differences += shown != (surface->pixels[static_cast<size_t>(y) * 400 + x] & 0xFFFFFF);
            dark += shown < 0x404040;
        }
    EXPECT_EQ(differences, 0);
    // Twice the size in both directions gives four times the ink, so the limit of 20 at scale 1
    // becomes 80.
    EXPECT_GT(dark, 80) << "the text's ink, at twice the size";
    // Device column 480 - 100 = 380 is past the shape's 360.
    EXPECT_NE(ScreenPixel({ 480, 110 }), 0xFFFFFFu) << "outside the shape";

    s_clicks.clear();
    FakeClick({ 300, 200 });
    ASSERT_TRUE(PumpUntil([] { return !s_clicks.empty(); }));
    // The click is offset and then halved: (300 - 100) / 2 = 100 and (200 - 100) / 2 = 50.
    EXPECT_EQ(s_clicks[0], (POINT { 100, 50 }));
}

TEST_F(X11Test, AMessageBoxIsShownAndAnsweredWithTheMouse)
{
    // Another connection waits for the box's button to appear on the screen and clicks it.
    std::atomic<bool> clicked = false;
    // MessageBox does not return until it is answered, so the click has to come from a second
    // thread. That thread opens its own connection and leaves the fixture's m_test alone.
    std::thread player([&, name = m_displayName] {
        Display* display = XOpenDisplay(name.c_str());
        for (int attempt = 0; attempt < 200 && display && !clicked; ++attempt) {
            // One column of pixels down the middle of the 800-wide screen is enough, as the button
            // is expected to cross x = 400. A null image, or one without the button's colour, just
            // leads to the next attempt, 20 ms later.
            XImage* column = XGetImage(
                display, DefaultRootWindow(display), 400, 0, 1, 600, AllPlanes, ZPixmap);
            for (int y = 0; column && y < 600 && !clicked; ++y)
                if ((XGetPixel(column, 0, y) & 0xFFFFFF) == 0xE1E1E1) {
                    // The scan runs downwards, so y is the topmost pixel of that colour; four rows
                    // further down is inside the button rather than on its edge.
                    XTestFakeMotionEvent(display, 0, 400, y + 4, CurrentTime);
                    XTestFakeButtonEvent(display, 1, True, CurrentTime);
                    XTestFakeButtonEvent(display, 1, False, CurrentTime);
                    XSync(display, False);
                    clicked = true;
                }
            if (column)
                XDestroyImage(column);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (display)
            XCloseDisplay(display);
        if (!clicked)
            PostQuitMessage(0); // never found: end the box instead of hanging
    });
    int answer = CurrentBackend().MessageBox(u"The patch could not be applied.", u"Update", MB_OK);
    // The thread uses clicked by reference, so it must have ended before the test reads the final
    // value and leaves.
    player.join();
    EXPECT_TRUE(clicked) << "the box's button was on the screen";
    EXPECT_EQ(answer, IDOK);
}

TEST_F(X11Test, TheLoopWakesWhenAStartedProgramEnds)
{
    testing_support::TempFolder folder;
    // The script sleeps for 0.3 s so that it is still running when ShellOpen returns and when the
    // descriptors are checked, yet ends soon after the wait begins.
    folder.Write("program", "#!/bin/sh\nsleep 0.3\n", true);
    ASSERT_TRUE(ShellOpen(folder / "program", u"", {}));
    ASSERT_FALSE(ReleasedProgramDescriptors().empty()) << "still running when released";
    // Nothing else happens on this display: only the program's end can end the wait early.
    auto start = std::chrono::steady_clock::now();
    CurrentBackend().WaitForEvents(30000);
    // Without a wake-up the wait would last its full 30 s and miss this limit. The wide margin
    // over 0.3 s keeps a slow machine from failing the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Waking is only half of it: the ended program is collected while the messages are pumped, and
    // its descriptor must then be gone from the list.
    PumpPendingMessages();
    EXPECT_TRUE(ReleasedProgramDescriptors().empty()) << "reaped";
}

TEST_F(X11Test, AnotherProgramsWindowIsFoundByTitleAndClosedPolitely)
{
    pid_t helper = StartCloseHelper("P2P Downloader 1.0");
    ASSERT_GT(helper, 0);
    HWND ours = CreateWindowEx(0, u"X11Test", u"ours", WS_POPUP | WS_VISIBLE, 300, 300, 50, 50,
        nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(ours);
    HWND found = nullptr;
    // Returning true carries the enumeration on to the end. Our own window is on the display too
    // and is ruled out by its handle as well as by its title.
    EnumWindows([&](HWND window) {
        if (window != ours && GetWindowText(window) == u"P2P Downloader 1.0")
            found = window;
        return true;
    });
    ASSERT_TRUE(found);
    EXPECT_TRUE(PostMessage(found, WM_CLOSE, 0, 0));
    int status = WaitForExit(helper);
    EXPECT_TRUE(WIFEXITED(status));
    // The helper returns 0 in one case only, on receiving WM_DELETE_WINDOW; its timeout gives 3.
    // So this also shows that WM_CLOSE was translated for a window that is not ours.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the helper closed on our request";
}

// Characters always arrive: punctuation without a virtual-key code, a shifted symbol and a
// numpad key typed into an Edit.
TEST_F(X11Test, EveryTypedCharacterReachesAnEdit)
{
    HWND parent = CreateWindowEx(0, u"X11Test", u"keys", WS_POPUP | WS_VISIBLE, 100, 100, 300, 100,
        nullptr, 0, nullptr, nullptr);
    HWND edit = CreateWindowEx(
        0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, parent, 1, nullptr, nullptr);
    ASSERT_TRUE(edit);
    SetFocus(edit);
    PumpUntil([] { return false; }, 1);
    // With the focus set to PointerRoot, X sends keys to the window under the pointer, so the
    // pointer has to be over ours. The point is (50, 50) in the parent, below the Edit, so the
    // characters reach the Edit through SetFocus and not through the mouse position.
    XTestFakeMotionEvent(m_test, 0, 150, 150, CurrentTime);
    XSetInputFocus(m_test, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(m_test, False);
    FakeKey(XK_a);
    FakeKey(XK_period);
    FakeKey(XK_minus);
    FakeKey(XK_2, true); // "@" on the server's US layout
    FakeKey(XK_b);
    FakeKey(XK_KP_Add);
    EXPECT_TRUE(PumpUntil([&] { return GetWindowText(edit) == u"a.-@b+"; }, 3))
        << base::ToUtf8(GetWindowText(edit));
}

// The mouse leaving to the desktop ends the hover; another program taking the focus deactivates.
TEST_F(X11Test, LeavingToTheDesktopAndLosingTheFocus)
{
    HWND hover = CreateWindowEx(0, u"X11Test", u"hover", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200,
        nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(hover);
    PumpUntil([] { return false; }, 1);
    XTestFakeMotionEvent(m_test, 0, 150, 150, CurrentTime);
    XTestFakeMotionEvent(m_test, 0, 160, 160, CurrentTime);
    XSync(m_test, False);
    // The moves must be handled before the pointer leaves, because it is the procedure's answer to
    // WM_MOUSEMOVE that asks for the leave message.
    PumpUntil([] { return false; }, 1);
    XTestFakeMotionEvent(m_test, 0, 600, 500, CurrentTime);
    EXPECT_TRUE(PumpUntil([] { return s_leaves > 0; }, 3)) << "WM_MOUSELEAVE at the desktop";

    SetActiveWindow(hover);
    PumpUntil([] { return false; }, 1);
    ::Window ours = TopLevelNamed("hover");
    ASSERT_NE(ours, 0u);
    // No window manager runs in this test to hand out the focus, so the window is given it
    // directly. Its loss can then be observed.
    XSetInputFocus(m_test, ours, RevertToParent, CurrentTime);
    XSync(m_test, False);
    PumpUntil([] { return false; }, 1);
    // Activations from gaining the focus are dropped, so that what follows comes from losing it.
    s_activations.clear();
    // Another program (this test's own connection) takes the focus.
    ::Window other
        = XCreateSimpleWindow(m_test, DefaultRootWindow(m_test), 500, 400, 50, 50, 0, 0, 0);
    // X refuses the focus to a window that is not viewable, so the other window is mapped and
    // synchronized before it is given the focus.
    XMapWindow(m_test, other);
    XSync(m_test, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XSetInputFocus(m_test, other, RevertToParent, CurrentTime);
    XSync(m_test, False);
    EXPECT_TRUE(
        PumpUntil([] { return !s_activations.empty() && s_activations.back() == WA_INACTIVE; }, 3));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    XDestroyWindow(m_test, other);
}

// Minimized through the window manager, the window stays iconic (with its task bar entry) and
// comes back when restored.
TEST_F(X11Test, MinimizeAndRestoreThroughTheWindowManager)
{
    ASSERT_TRUE(StartWindowManager()) << "openbox did not start";
    HWND window = CreateWindowEx(0, u"X11Test", u"iconic", WS_POPUP | WS_VISIBLE, 100, 100, 200,
        200, nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPixel({ 150, 150 }) == 0x00C000; }));
    // The state is read anew on each call, so a failure message shows the value at that moment and
    // not the one from before the wait.
    auto state = [&] { return WindowState("iconic"); };
    ShowWindow(window, SW_MINIMIZE);
    // The manager does the minimizing in its own time. Its state is awaited first, and then our
    // side's IsIconic has to agree with it.
    EXPECT_TRUE(PumpUntil([&] { return state() == IconicState; }, 3)) << "state " << state();
    EXPECT_TRUE(IsIconic(window));
    ShowWindow(window, SW_RESTORE);
    EXPECT_TRUE(PumpUntil([&] { return state() == NormalState; }, 3)) << "state " << state();
    EXPECT_FALSE(IsIconic(window));
    // Being in the normal state is not enough; the contents must be back on the screen too.
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel({ 150, 150 }) == 0x00C000; }));
}

// The clipboard is X's CLIPBOARD selection: other programs read our text, and we read theirs.
TEST_F(X11Test, TheClipboardIsSharedWithOtherPrograms)
{
    // The accented letter makes the encoding count: U+00E9 has to come out as the two UTF-8 bytes
    // C3 A9.
    CurrentBackend().SetClipboardText(u"from us \u00e9");
    ::Window requestor
        = XCreateSimpleWindow(m_test, DefaultRootWindow(m_test), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(m_test, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(m_test, "UTF8_STRING", False);
    Atom property = XInternAtom(m_test, "TEST_PASTE", False);
    // The server passes this request to the clipboard's owner, our own back-end, which can answer
    // only while its loop runs. That is why the reply is awaited inside PumpUntil and with a check
    // that does not block.
    XConvertSelection(m_test, clipboard, utf8, property, requestor, CurrentTime);
    XSync(m_test, False);
    std::string received;
    EXPECT_TRUE(PumpUntil([&] {
        XEvent event;
        if (!XCheckTypedWindowEvent(m_test, requestor, SelectionNotify, &event))
            return false;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so up to 4096 bytes are read, and True deletes the
        // property afterwards. If nothing was stored, received stays empty; the condition still
        // returns true, and the comparison below reports the failure.
        if (XGetWindowProperty(m_test, requestor, property, 0, 1024, True, AnyPropertyType, &type,
                &format, &count, &after, &data)
                == Success
            && data)
            received.assign(reinterpret_cast<char*>(data), count);
        if (data)
            XFree(data);
        return true;
    }));
    EXPECT_EQ(received, "from us \xC3\xA9");

    // Another program takes the clipboard and answers from its own connection.
    std::atomic<bool> stop { false };
    // Set once XSync has confirmed that the server handled the change of owner. The test thread
    // waits for it, as it might otherwise read back its own text.
    std::atomic<bool> owning { false };
    std::thread other([&] {
        Display* display = XOpenDisplay(m_displayName.c_str());
        ::Window owner
            = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        Atom otherClipboard = XInternAtom(display, "CLIPBOARD", False);
        XSetSelectionOwner(display, otherClipboard, owner, CurrentTime);
        XSync(display, False);
        owning.store(true);
        const std::string text = "from them";
        while (!stop.load()) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, owner, SelectionRequest, &event)) {
                XSelectionRequestEvent& request = event.xselectionrequest;
                // The order is that of the selection protocol: the text goes into the requestor's
                // property first and the notification follows, so the data is there when the
                // requestor looks. The text is given under whatever target was asked for.
                XChangeProperty(display, request.requestor, request.property, request.target, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.property = request.property;
                reply.xselection.time = request.time;
                XSendEvent(display, request.requestor, False, 0, &reply);
                XFlush(display);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        XCloseDisplay(display);
    });
    while (!owning.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    PumpUntil([] { return false; }, 1); // our loop learns that it lost the clipboard
    std::optional<std::u16string> pasted = CurrentBackend().ClipboardText();
    // The thread is stopped and joined before the result is checked, since it uses local variables
    // of this test and a std::thread must not be destroyed while joinable.
    stop.store(true);
    other.join();
    EXPECT_EQ(pasted, std::u16string(u"from them"));
}

// The window's icon reaches the window manager as _NET_WM_ICON (transparent where its mask is).
TEST_F(X11Test, TheWindowIconIsPublished)
{
    HWND window = CreateWindowEx(0, u"X11Test", u"with icon", WS_POPUP | WS_VISIBLE, 100, 100, 50,
        50, nullptr, 0, nullptr, nullptr);
    // Row by row, the pixels are red, green, magenta and blue. Magenta is the mask colour given to
    // ImageList_LoadImage, so the third pixel should become transparent.
    uint32_t strip[2 * 2] = { 0xFFFF0000, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF };
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, strip);
    HIMAGELIST list = ImageList_LoadImage(bitmap, 2, RGB(255, 0, 255));
    HICON icon = ImageList_GetIcon(list, 0);
    ASSERT_TRUE(icon);
    SendMessage(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.Get()));
    PumpUntil([] { return false; }, 1);
    ::Window ours = TopLevelNamed("with icon");
    ASSERT_NE(ours, 0u);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(m_test, ours, XInternAtom(m_test, "_NET_WM_ICON", False), 0, 64,
                  False, XA_CARDINAL, &type, &format, &items, &after, &data),
        Success);
    ASSERT_TRUE(data);
    // Xlib hands 32-bit items over as (sign-extended) longs.
    std::vector<unsigned long> values;
    for (unsigned long i = 0; i < items; ++i)
        values.push_back(reinterpret_cast<unsigned long*>(data)[i] & 0xFFFFFFFFul);
    XFree(data);
    // The property holds the width, the height and then the ARGB pixels row by row: 2, 2 and four
    // values, with the masked third pixel as 0.
    EXPECT_EQ(values, (std::vector<unsigned long> { 2, 2, 0xFFFF0000, 0xFF00FF00, 0, 0xFF0000FF }));
}

// The work area is what the window manager publishes, else the whole screen.
TEST_F(X11Test, TheWorkAreaFollowsTheWindowManager)
{
    // No manager runs here, so nothing has been published yet and the whole 800 by 600 screen
    // counts.
    EXPECT_EQ(GetWorkArea(), (RECT { 0, 0, 800, 600 }));
    // The property holds x, y, width and height, whereas RECT holds edges: the bottom becomes 30 +
    // 540 = 570. Xlib expects items of format 32 as longs, whatever the size of a long.
    long values[4] = { 0, 30, 800, 540 };
    Atom workArea = XInternAtom(m_test, "_NET_WORKAREA", False);
    XChangeProperty(m_test, DefaultRootWindow(m_test), workArea, XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(values), 4);
    XSync(m_test, False);
    EXPECT_EQ(GetWorkArea(), (RECT { 0, 30, 800, 570 }));
}

// The P2P downloader's windows, found by the title it shows, close when the launcher asks.
TEST_F(X11Test, TheP2PDownloadersWindowsClose)
{
    pid_t helper = StartCloseHelper("Tarnwick P2P Downloader - p1.exe");
    ASSERT_GT(helper, 0);
    // No handle or pid is passed, so the helper's window has to be found by its title. An exit
    // status of 0 shows that it was asked to close and not killed.
    update::CloseP2PWindows();
    int status = WaitForExit(helper);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The display modes come from XRandR: the screen's output with its modes.
TEST_F(X11Test, DisplayModesComeFromTheServer)
{
    std::vector<Backend::DisplayAdapter> adapters = CurrentBackend().DisplayAdapters();
    ASSERT_FALSE(adapters.empty());
    bool found = false;
    // Further modes are allowed; the test needs just one on the first adapter that matches the
    // server's screen.
    for (const Backend::DisplayMode& mode : adapters[0].modes)
        found = found || (mode.width == 800 && mode.height == 600);
    EXPECT_TRUE(found) << "the 800 x 600 screen is among the modes";
}

} // namespace
