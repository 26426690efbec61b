// A base for tests of the X11 back-end: each test starts an Xvfb server on a display of its own
// (Xvfb picks a free one and tells us which), installs the X11 back-end on it and stops both
// again; openbox on request; fake input through XTest and pixels read back from the screen.
#pragma once

#include "platform/Window.h"
#include "platform/x11/X11Backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros last: they clash with names used above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace testing_support {

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string fd = std::to_string(pipe[1]);
        const char* argv[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
            "-nolisten", "tcp", nullptr };
        ASSERT_EQ(
            posix_spawnp(&m_server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ),
            0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe[1]);
        // Xvfb writes the display number and a line feed once it listens.
        std::string number;
        char c;
        while (read(pipe[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(pipe[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        m_displayName = ":" + number;
        setenv("DISPLAY", m_displayName.c_str(), 1);
        // The server may take a moment to accept connections after naming its display.
        for (int attempt = 0; attempt < 40 && !m_test; ++attempt) {
            m_test = XOpenDisplay(m_displayName.c_str());
            if (!m_test)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(m_test) << "cannot connect to Xvfb on " << m_displayName;
        platform::ResetWindowSystem();
        std::unique_ptr<platform::Backend> backend = platform::OpenX11Backend();
        ASSERT_TRUE(backend);
        platform::SetBackend(std::move(backend));
    }
    void TearDown() override
    {
        platform::ResetWindowSystem();
        platform::SetBackend(nullptr);
        if (m_windowManager > 0) {
            kill(m_windowManager, SIGTERM);
            waitpid(m_windowManager, nullptr, 0);
        }
        if (m_test)
            XCloseDisplay(m_test);
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        unsetenv("DISPLAY");
    }

    // The X window of one of our top-level windows (no window manager: a child of the root).
    ::Window TopLevelNamed(const std::string& title)
    {
        ::Window found = 0;
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(m_test, DefaultRootWindow(m_test), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(m_test, children[i], &name) && name) {
                if (title == name)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    // Runs the message loop (`pump`, by default the platform's) until `done` holds or the time (in
    // seconds) passes.
    bool PumpUntil(
        const std::function<bool()>& done, int seconds = 2,
        const std::function<void()>& pump = [] { platform::PumpPendingMessages(); })
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            XSync(m_test, False);
            platform::CurrentBackend().WaitForEvents(20);
            pump();
            if (done())
                return true;
        }
        return false;
    }
    void FakeClick(platform::POINT screen)
    {
        XTestFakeMotionEvent(m_test, 0, screen.x, screen.y, CurrentTime);
        XTestFakeButtonEvent(m_test, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_test, 1, False, CurrentTime);
        XSync(m_test, False);
    }
    // A key pressed and let go, with Shift held around it when asked.
    void FakeKey(KeySym symbol, bool shift = false)
    {
        KeyCode shiftCode = XKeysymToKeycode(m_test, XK_Shift_L);
        KeyCode code = XKeysymToKeycode(m_test, symbol);
        if (shift)
            XTestFakeKeyEvent(m_test, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(m_test, code, True, CurrentTime);
        XTestFakeKeyEvent(m_test, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(m_test, shiftCode, False, CurrentTime);
        XSync(m_test, False);
    }
    // WM_STATE of the window with the title, wherever the window manager put it; -1 when it
    // has none.
    long WindowState(const std::string& title)
    {
        ::Window root, parent;
        long found = -1;
        std::function<void(::Window)> visit = [&](::Window at) {
            char* name = nullptr;
            if (XFetchName(m_test, at, &name) && name) {
                if (std::string(name) == title) {
                    Atom wmState = XInternAtom(m_test, "WM_STATE", False);
                    Atom type;
                    int format;
                    unsigned long items, after;
                    unsigned char* data = nullptr;
                    int result = XGetWindowProperty(m_test, at, wmState, 0, 2, False, wmState,
                        &type, &format, &items, &after, &data);
                    if (result == Success && data && items >= 1)
                        found = reinterpret_cast<long*>(data)[0];
                    if (data)
                        XFree(data);
                }
                XFree(name);
            }
            ::Window* below = nullptr;
            unsigned n = 0;
            if (XQueryTree(m_test, at, &root, &parent, &below, &n)) {
                for (unsigned i = 0; i < n; ++i)
                    visit(below[i]);
                if (below)
                    XFree(below);
            }
        };
        visit(DefaultRootWindow(m_test));
        return found;
    }
    // The screen's pixels in a rectangle (0xFFRRGGBB, rows top first).
    std::vector<uint32_t> ScreenPixels(const platform::RECT& area)
    {
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(m_test, DefaultRootWindow(m_test), area.left, area.top,
            static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()), AllPlanes,
            ZPixmap);
        if (!image)
            return pixels;
        for (int y = 0; y < area.Height(); ++y)
            for (int x = 0; x < area.Width(); ++x)
                pixels.push_back(
                    0xFF000000u | (static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF));
        XDestroyImage(image);
        return pixels;
    }
    uint32_t ScreenPixel(platform::POINT screen)
    {
        XImage* image = XGetImage(
            m_test, DefaultRootWindow(m_test), screen.x, screen.y, 1, 1, AllPlanes, ZPixmap);
        uint32_t pixel = image ? static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0;
        if (image)
            XDestroyImage(image);
        return pixel;
    }
    // Starts openbox on the test's display and waits until it manages windows: a window of
    // the test's own is mapped by it. (A map request made while openbox is still starting can
    // be dropped, so the probe asks again until it is shown.)
    bool StartWindowManager()
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = { "openbox", "--sm-disable", nullptr };
        int started = posix_spawnp(
            &m_windowManager, "openbox", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0)
            return false;
        ::Window root = DefaultRootWindow(m_test);
        ::Window probe = XCreateSimpleWindow(m_test, root, 700, 500, 10, 10, 0, 0, 0);
        bool managed = false;
        for (int attempt = 0; attempt < 100 && !managed; ++attempt) {
            if (attempt % 10 == 0) {
                XUnmapWindow(m_test, probe);
                XMapWindow(m_test, probe);
            }
            XSync(m_test, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::Window parent = 0, rootReturn = 0, *children = nullptr;
            unsigned int count = 0;
            XWindowAttributes attributes;
            // Managed: shown, and framed by the manager.
            if (XQueryTree(m_test, probe, &rootReturn, &parent, &children, &count)
                && XGetWindowAttributes(m_test, probe, &attributes))
                managed = attributes.map_state == IsViewable && parent != root;
            if (children)
                XFree(children);
        }
        XDestroyWindow(m_test, probe);
        XSync(m_test, False);
        return managed;
    }

    pid_t m_server = 0;
    pid_t m_windowManager = 0;
    std::string m_displayName;
    Display* m_test = nullptr;
};

} // namespace testing_support
