// Notifications over GDBus on a thread with a main context of its own.
#include "Notifications.h"

#include "base/Charset.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// A service that takes longer than this is not waited for.
constexpr int kCallTimeoutMs = 5000;
// A bus that does not complete the connection within this time is given up on.
constexpr unsigned kConnectTimeoutMs = 3000;
// How long shut-down waits for the bus thread before leaving it to the process's end.
constexpr auto kStopWait = std::chrono::milliseconds(300);

// The session bus, when this process has one: its address in the environment or the
// per-user socket. Without either GLib would try to start a bus of its own, which a launcher
// must not do.
bool SessionBusExists()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    return runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0
        && S_ISSOCK(info.st_mode);
}

// The bus thread: its main loop, the connection, and the notification on screen.
class Bus {
public:
    Bus()
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, false);
        m_thread = std::thread([this] {
            g_main_context_push_thread_default(m_context);
            Connect();
            g_main_loop_run(m_loop);
            Disconnect();
            g_main_context_pop_thread_default(m_context);
            {
                std::lock_guard guard(m_endLock);
                m_ended = true;
            }
            m_endChanged.notify_all();
        });
    }
    ~Bus()
    {
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
        if (m_cancel)
            g_object_unref(m_cancel);
    }

    // Ends the bus thread, waiting for it at most `limit`: a bus that hangs (accepts and never
    // answers, or a stopped daemon) must not hold up the game's start. False when the thread
    // did not end; it is then left to the process's end, and this object must never be
    // destroyed.
    bool Stop(std::chrono::milliseconds limit)
    {
        // Quit from inside the loop: a quit before the loop runs would be lost.
        Post([](Bus& bus) {
            if (bus.m_cancel)
                g_cancellable_cancel(bus.m_cancel);
            g_main_loop_quit(bus.m_loop);
        });
        std::unique_lock guard(m_endLock);
        if (!m_endChanged.wait_for(guard, limit, [this] { return m_ended; })) {
            m_thread.detach();
            return false;
        }
        guard.unlock();
        m_thread.join();
        return true;
    }

    // Runs `work` on the bus thread.
    void Post(std::function<void(Bus&)> work)
    {
        auto* held = new std::pair<Bus*, std::function<void(Bus&)>>(this, std::move(work));
        g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* job = static_cast<std::pair<Bus*, std::function<void(Bus&)>>*>(data);
                job->second(*job->first);
                return G_SOURCE_REMOVE;
            },
            held,
            [](gpointer data) {
                delete static_cast<std::pair<Bus*, std::function<void(Bus&)>>*>(data);
            });
    }

    void Notify(const Notification& notification, std::function<void()> clicked)
    {
        if (!m_connection) {
            if (m_connecting)
                m_waiting.push_back([notification, clicked = std::move(clicked)](Bus& bus) mutable {
                    bus.Notify(notification, std::move(clicked));
                });
            return;
        }
        m_clicked = std::move(clicked);
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Show");
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        std::string application = base::ToUtf8(notification.application);
        std::string title = base::ToUtf8(notification.title);
        std::string body = base::ToUtf8(notification.body);
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", application.c_str(), m_shown, "",
            title.c_str(), body.c_str(), &actions, &hints, -1);
        g_dbus_connection_call(
            m_connection, kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GVariant* reply
                    = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (!reply)
                    return; // no service: nothing shown, nothing to click
                guint32 id = 0;
                g_variant_get(reply, "(u)", &id);
                static_cast<Bus*>(data)->m_shown = id;
                g_variant_unref(reply);
            },
            this);
    }

    void Progress(const std::string& desktopId, double progress)
    {
        if (!m_connection) {
            if (m_connecting)
                m_waiting.push_back(
                    [desktopId, progress](Bus& bus) { bus.Progress(desktopId, progress); });
            return;
        }
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "progress",
            g_variant_new_double(progress < 0 ? 0
                    : progress > 1            ? 1
                                              : progress));
        g_variant_builder_add(
            &properties, "{sv}", "progress-visible", g_variant_new_boolean(progress >= 0));
        std::string uri = "application://" + desktopId;
        g_dbus_connection_emit_signal(m_connection, nullptr, "/com/canonical/unity/launcherentry/1",
            "com.canonical.Unity.LauncherEntry", "Update",
            g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
    }

private:
    // Connects without blocking the bus thread: a bus that never completes the handshake is
    // given up on after kConnectTimeoutMs, and what was asked meanwhile is dropped.
    void Connect()
    {
        if (!SessionBusExists())
            return;
        m_connecting = true;
        m_cancel = g_cancellable_new();
        g_bus_get(
            G_BUS_TYPE_SESSION, m_cancel,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* bus = static_cast<Bus*>(data);
                GDBusConnection* connection = g_bus_get_finish(result, nullptr);
                if (!bus->m_connecting) {
                    if (connection)
                        g_object_unref(connection);
                    return; // given up on meanwhile
                }
                bus->Connected(connection);
            },
            this);
        GSource* timeout = g_timeout_source_new(kConnectTimeoutMs);
        g_source_set_callback(
            timeout,
            [](gpointer data) -> gboolean {
                auto* bus = static_cast<Bus*>(data);
                if (bus->m_connecting) {
                    bus->m_connecting = false;
                    bus->m_waiting.clear();
                    g_cancellable_cancel(bus->m_cancel);
                }
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(timeout, m_context);
        g_source_unref(timeout);
    }

    void Connected(GDBusConnection* connection)
    {
        m_connecting = false;
        m_connection = connection;
        std::vector<std::function<void(Bus&)>> waiting = std::move(m_waiting);
        m_waiting.clear();
        if (!m_connection)
            return;
        // A click on our notification: its default action.
        // From any sender: the service's unique name is not known here; the id must match.
        m_subscription = g_dbus_connection_signal_subscribe(
            m_connection, nullptr, kService, "ActionInvoked", kPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
                auto* bus = static_cast<Bus*>(data);
                guint32 id = 0;
                const gchar* action = nullptr;
                g_variant_get(parameters, "(u&s)", &id, &action);
                if (id != 0 && id == bus->m_shown && action && std::string(action) == "default"
                    && bus->m_clicked)
                    bus->m_clicked();
            },
            this, nullptr);
        for (auto& work : waiting)
            work(*this);
    }
    void Disconnect()
    {
        if (!m_connection)
            return;
        if (m_subscription)
            g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
        m_connection = nullptr;
    }

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    std::mutex m_endLock;
    std::condition_variable m_endChanged;
    bool m_ended = false; // the bus thread has left its loop (guarded by m_endLock)
    // The connection is being made; what is asked meanwhile waits in m_waiting.
    bool m_connecting = false;
    GCancellable* m_cancel = nullptr;
    std::vector<std::function<void(Bus&)>> m_waiting;
    GDBusConnection* m_connection = nullptr;
    guint m_subscription = 0;
    guint32 m_shown = 0; // the id of our notification on screen (0: none)
    std::function<void()> m_clicked;
};

std::mutex s_lock;
// Made on first use and ended by StopNotifications; never destroyed at the process's end,
// where its thread may still wait on a bus that does not answer.
Bus* s_bus = nullptr;
// Buses whose thread did not end at shut-down (see StopNotifications): kept reachable, with
// nothing destroyed at the process's end.
std::vector<Bus*>* s_abandoned = new std::vector<Bus*>();

Bus& TheBus()
{
    std::lock_guard guard(s_lock);
    if (!s_bus)
        s_bus = new Bus();
    return *s_bus;
}

} // namespace

void ShowNotification(const Notification& notification, std::function<void()> clicked)
{
    TheBus().Post([notification, clicked = std::move(clicked)](
                      Bus& bus) mutable { bus.Notify(notification, std::move(clicked)); });
}

void SetTaskbarProgress(const std::string& desktopId, double progress)
{
    TheBus().Post([desktopId, progress](Bus& bus) { bus.Progress(desktopId, progress); });
}

void StopNotifications()
{
    std::unique_ptr<Bus> bus;
    {
        std::lock_guard guard(s_lock);
        bus.reset(s_bus);
        s_bus = nullptr;
    }
    // Nothing at shut-down waits on the bus for longer than a moment. A bus thread that does not
    // end keeps its object (still reachable, not a leak) until the process ends.
    if (bus && !bus->Stop(kStopWait)) {
        std::lock_guard guard(s_lock);
        s_abandoned->push_back(bus.release());
    }
}

} // namespace platform
