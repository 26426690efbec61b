// The desktop notices of the update's end: a notification through a real session bus when the
// launcher's window is minimized or not active, none when the player is looking at it or
// switched them off; a click brings the window back, also from a real window manager's icon
// under Xvfb.
#include "launcher/Notices.h"

#include "config/UpdateSettings.h"
#include "platform/Notifications.h"
#include "platform/Window.h"
#include "support/HeadlessScreen.h"
#include "support/RecordingSink.h"
#include "support/SessionBus.h"
#include "update/Events.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Xlib's macros last: they clash with names used above.
#include "support/XvfbTest.h"

namespace {

using testing_support::RecordingService;
using testing_support::SessionBus;
using testing_support::WaitFor;

platform::LRESULT Procedure(
    platform::HWND window, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    return platform::DefWindowProc(window, message, wParam, lParam);
}

class NoticesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::StopNotifications();
        if (m_bus.Address().empty())
            GTEST_SKIP() << "no dbus-daemon here";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
        testing_support::UseHeadlessScreen(false);
        config::g_settings = std::make_unique<config::internal_Update>();
        config::g_settings->windowName = InternedString(u"Sarnovar");
        platform::WNDCLASSEX windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = u"NoticesTest";
        platform::RegisterClassEx(windowClass);
        m_window = platform::CreateWindowEx(0, u"NoticesTest", u"launcher",
            platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, 200, 100, nullptr, 0, nullptr,
            nullptr);
        platform::SetActiveWindow(m_window);
    }
    void TearDown() override
    {
        platform::StopNotifications();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        config::g_settings.reset();
        platform::ResetWindowSystem();
    }
    // Messages answered until `done`.
    bool Pump(const std::function<bool()>& done)
    {
        return WaitFor(
            [&] {
                platform::MSG message;
                while (platform::PeekMessage(&message, nullptr, 0, 0, platform::PM_REMOVE))
                    platform::DispatchMessage(&message);
                return done();
            },
            10);
    }

    SessionBus m_bus;
    testing_support::RecordingSink m_sink; // GetString answers with the key: the fallback is used
    platform::HWND m_window = nullptr;
};

TEST_F(NoticesTest, TheEndIsToldWhileTheWindowIsOutOfSight)
{
    RecordingService service(m_bus.Address());
    // In sight: nothing.
    launcher::NoteProgressState(update::EM_UpdateOK, m_window);
    // Minimized: the player learns that the game is up to date, and a click restores it.
    platform::ShowWindow(m_window, platform::SW_MINIMIZE);
    ASSERT_TRUE(platform::IsIconic(m_window));
    launcher::NoteProgressState(update::EM_UpdateOK, m_window);
    ASSERT_TRUE(WaitFor([&] { return !service.Seen().empty(); }, 10));
    EXPECT_EQ(service.Seen(),
        std::vector<std::string> { "Notify clientupdate: Sarnovar / Your game is up to date." });
    service.Click();
    EXPECT_TRUE(Pump([&] { return !platform::IsIconic(m_window); }));
    EXPECT_EQ(platform::GetActiveWindow(), m_window);
    // Another window active: a failure that needs the player is told too.
    platform::SetActiveWindow(nullptr);
    launcher::NoteFailureEvent(update::WM_DLFail, m_window);
    ASSERT_TRUE(WaitFor([&] { return service.Seen().size() == 2; }, 10));
    EXPECT_EQ(service.Seen()[1],
        "Notify clientupdate: Sarnovar / The update did not finish. Open the launcher to see why.");
    // Switched off: nothing, and no progress on the task bar entry either.
    config::g_settings->devStore.SelectSection(u"Display");
    config::g_settings->devStore.SetInt(u"Notify", 0);
    launcher::NoteProgressState(update::EM_UpdateFailed, m_window);
    launcher::NoteDownloadProgress(0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(service.Seen().size(), 2u);
}

TEST_F(NoticesTest, TheTaskbarEntryShowsTheDownload)
{
    RecordingService service(m_bus.Address());
    launcher::NoteDownloadProgress(0.25);
    launcher::NoteDownloadProgress(0.252); // not a whole percent more: not sent
    launcher::NoteDownloadProgress(0.5);
    platform::ShowWindow(m_window, platform::SW_MINIMIZE);
    launcher::NoteProgressState(update::EM_UpdateOK, m_window); // hides it, then tells
    ASSERT_TRUE(WaitFor([&] { return service.Seen().size() == 4; }, 10));
    EXPECT_EQ(service.Seen(),
        (std::vector<std::string> { "progress application://clientupdate.desktop 0.25 shown",
            "progress application://clientupdate.desktop 0.50 shown",
            "progress application://clientupdate.desktop 0.00 hidden",
            "Notify clientupdate: Sarnovar / Your game is up to date." }));
}

// The launcher window minimized by openbox on an Xvfb screen: the notice comes, and its click
// has the window manager show the window again.
class NoticesX11Test : public testing_support::XvfbTest {
protected:
    void SetUp() override
    {
        platform::StopNotifications();
        if (m_bus.Address().empty())
            GTEST_SKIP() << "no dbus-daemon here";
        XvfbTest::SetUp();
        if (HasFatalFailure())
            return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
        config::g_settings = std::make_unique<config::internal_Update>();
        config::g_settings->windowName = InternedString(u"Sarnovar");
    }
    void TearDown() override
    {
        platform::StopNotifications();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        config::g_settings.reset();
        XvfbTest::TearDown();
    }

    SessionBus m_bus;
    testing_support::RecordingSink m_sink;
};

TEST_F(NoticesX11Test, AClickBringsTheWindowBackFromTheWindowManager)
{
    ASSERT_TRUE(StartWindowManager()) << "openbox did not start";
    RecordingService service(m_bus.Address());
    platform::WNDCLASSEX windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.lpszClassName = u"NoticesTest";
    platform::RegisterClassEx(windowClass);
    platform::HWND window = platform::CreateWindowEx(0, u"NoticesTest", u"launcher",
        platform::WS_POPUP | platform::WS_VISIBLE, 100, 100, 200, 100, nullptr, 0, nullptr,
        nullptr);
    auto state = [&] { return WindowState("launcher"); };
    ASSERT_TRUE(PumpUntil([&] { return state() == NormalState; }, 3)) << "state " << state();
    platform::ShowWindow(window, platform::SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return state() == IconicState; }, 3)) << "state " << state();

    launcher::NoteProgressState(update::EM_UpdateOK, window);
    ASSERT_TRUE(WaitFor([&] { return !service.Seen().empty(); }, 10));
    EXPECT_EQ(service.Seen(),
        std::vector<std::string> { "Notify clientupdate: Sarnovar / Your game is up to date." });
    service.Click();
    EXPECT_TRUE(PumpUntil([&] { return state() == NormalState; }, 5)) << "state " << state();
    EXPECT_FALSE(platform::IsIconic(window));
}

} // namespace
