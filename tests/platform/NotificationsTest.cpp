// Desktop notifications against a real session bus (dbus-daemon) with a notification service
// of the test's own, and without any.
#include "platform/Notifications.h"

#include "base/Charset.h"
#include "support/SessionBus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using testing_support::RecordingService;
using testing_support::SessionBus;
using testing_support::WaitFor;

// Runs the notifier against a private session bus that each test gets through m_bus, with the
// address passed in the environment. StopNotifications ends the bus thread before SetUp and
// TearDown change that variable, since setenv must not race with a thread that reads the
// environment. m_bus is destroyed after TearDown, so the notifier stops while its bus is still
// there. Without a bus the tests are skipped.
class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::StopNotifications();
        if (m_bus.Address().empty())
            GTEST_SKIP() << "no dbus-daemon here";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
    }
    void TearDown() override
    {
        platform::StopNotifications();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    SessionBus m_bus;
};

TEST_F(NotificationsTest, TheServiceShowsItAndAClickComesBack)
{
    RecordingService service(m_bus.Address());
    std::atomic<int> clicks { 0 };
    platform::ShowNotification(
        { u"clientupdate", u"Sarnovar", u"Your game is up to date." }, [&] { ++clicks; });
    // ASSERT rather than EXPECT, because Seen()[0] would read past the end of an empty list.
    ASSERT_TRUE(WaitFor([&] { return !service.Seen().empty(); }, 10));
    EXPECT_EQ(service.Seen()[0], "Notify clientupdate: Sarnovar / Your game is up to date.");
    service.Click();
    EXPECT_TRUE(WaitFor([&] { return clicks.load() == 1; }, 10));
    platform::SetTaskbarProgress("clientupdate.desktop", 0.25);
    // A negative value hides the progress bar, and the service then sees 0.00 rather than -1.
    platform::SetTaskbarProgress("clientupdate.desktop", -1);
    // One notification and two progress signals make three entries.
    ASSERT_TRUE(WaitFor([&] { return service.Seen().size() == 3; }, 10));
    EXPECT_EQ(service.Seen()[1], "progress application://clientupdate.desktop 0.25 shown");
    EXPECT_EQ(service.Seen()[2], "progress application://clientupdate.desktop 0.00 hidden");
}

// No service on the bus, or no bus at all: the calls return at once and nothing happens.
TEST_F(NotificationsTest, WithoutAServiceNothingWaits)
{
    for (const char* address : { "", "unix:path=/nonexistent/bus" }) {
        // A pass without its own address keeps the bus from SetUp, where no notification service
        // runs; the other pass names a socket that does not exist.
        if (*address)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        platform::StopNotifications();
        std::atomic<int> clicks { 0 };
        auto started = Clock::now();
        platform::ShowNotification({ u"clientupdate", u"Sarnovar", u"done" }, [&] { ++clicks; });
        platform::SetTaskbarProgress("clientupdate.desktop", 0.5);
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(100)) << address;
        platform::StopNotifications(); // ends the bus thread, whatever it was doing
        // Counted from the same start, so the limit covers both calls and the stop.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(6)) << address;
        // Read after the stop, when the bus thread can no longer run the callback, which refers to
        // this pass's local counter.
        EXPECT_EQ(clicks.load(), 0);
    }
}

} // namespace
