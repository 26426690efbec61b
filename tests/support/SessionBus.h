// A session bus of a test's own (dbus-daemon) and a recording notification service on it.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Gives a test a private D-Bus daemon and a notification service that writes down what it is sent.
// SessionBus comes first, because RecordingService needs its address to connect. The service does
// its D-Bus work on a thread and main context of its own, so it can answer while the test's thread
// is blocked. Its callbacks append to m_seen under m_lock, and the test polls Seen() through
// WaitFor, which checks a condition every 10 ms until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, double seconds)
{
    using Clock = std::chrono::steady_clock;
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asks once more, so a condition that came true during the last sleep still counts. `done` is
    // therefore called again after it has held and must bear repeating.
    return done();
}

// A session bus of the test's own.
class SessionBus {
public:
    SessionBus()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        // With --nofork the daemon keeps this pid, so the destructor's signal reaches it. It
        // prints its address to descriptor 1, which the child has made the pipe.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char buffer[512];
        // Blocks until the daemon prints its address. The parent has closed its write end by now,
        // so if the program cannot be started the read returns 0 instead of waiting forever, and
        // the address stays empty.
        ssize_t got = ::read(out[0], buffer, sizeof buffer - 1);
        ::close(out[0]);
        if (got > 0) {
            m_address.assign(buffer, static_cast<size_t>(got));
            // The printed line ends with a line feed, which must not become part of the address.
            while (!m_address.empty() && (m_address.back() == '\n' || m_address.back() == ' '))
                m_address.pop_back();
        }
    }
    ~SessionBus()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

// org.freedesktop.Notifications as a recording service: it answers Notify with id 7 and
// records the title and body; it also records the launcher-entry progress it sees.
class RecordingService {
public:
    explicit RecordingService(const std::string& address)
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, false);
        m_thread = std::thread([this, address] {
            // GDBus delivers calls and signals to the context that is the thread's default at
            // registration, so this has to come before Register(). Otherwise they would go to the
            // global context, which this thread does not run.
            g_main_context_push_thread_default(m_context);
            m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            if (m_connection) {
                Register();
                // Set after m_connection is written, so once the constructor has seen it, Click()
                // can use the connection from the test's thread. The failure branch sets it too,
                // to end the first wait early.
                m_ready = true;
                g_main_loop_run(m_loop);
                g_object_unref(m_connection);
            } else {
                m_ready = true;
            }
            g_main_context_pop_thread_default(m_context);
        });
        WaitFor([this] { return m_ready.load(); }, 10);
        // Waits until the bus has granted the name, so that a client can reach the service by name
        // as soon as the constructor returns.
        WaitFor([this] { return m_owned.load(); }, 10);
    }
    ~RecordingService()
    {
        // Quit from inside the loop: a quit before the loop runs would be lost.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        // The thread still uses the loop and the context, so it must end before they are released.
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    std::vector<std::string> Seen()
    {
        std::lock_guard guard(m_lock);
        return m_seen;
    }
    // The player clicks notification 7.
    void Click()
    {
        g_dbus_connection_emit_signal(m_connection, nullptr, "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", 7u, "default"),
            nullptr);
        // Emitting only queues the signal; the flush blocks until it has been written to the bus.
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

private:
    // The object is registered before the name is requested, so a client that finds the name also
    // finds Notify behind it.
    void Register()
    {
        static const char* kXml = "<node><interface name='org.freedesktop.Notifications'>"
                                  "<method name='Notify'><arg type='s' direction='in'/>"
                                  "<arg type='u' direction='in'/><arg type='s' direction='in'/>"
                                  "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                  "<arg type='as' direction='in'/>"
                                  "<arg type='a{sv}' direction='in'/>"
                                  "<arg type='i' direction='in'/><arg type='u' direction='out'/>"
                                  "</method></interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable kTable
            = { [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                   auto* self = static_cast<RecordingService*>(data);
                   const gchar *application, *icon, *title, *body;
                   guint32 replaces;
                   // The "&s" strings are borrowed from `parameters` and are not freed. The three
                   // null pointers skip the actions, the hints and the timeout.
                   g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &application, &replaces, &icon,
                       &title, &body, nullptr, nullptr, nullptr);
                   {
                       // The line is stored before the reply is sent, so a caller that has its
                       // answer will find the notification in Seen().
                       std::lock_guard guard(self->m_lock);
                       self->m_seen.push_back(
                           std::string(method) + " " + application + ": " + title + " / " + body);
                   }
                   g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
               },
                  nullptr, nullptr, {} };
        g_dbus_connection_register_object(m_connection, "/org/freedesktop/Notifications",
            node->interfaces[0], &kTable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        g_dbus_connection_signal_subscribe(
            m_connection, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
                auto* self = static_cast<RecordingService*>(data);
                const gchar* uri = nullptr;
                GVariant* properties = nullptr;
                // "&s" borrows the uri, while "@a{sv}" hands over a new reference, released below.
                g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
                // A lookup that finds no value of the right type leaves its variable alone, so a
                // missing progress is recorded as -1.00 and a missing visibility as hidden. A
                // visible 0.5 ends in "0.50 shown".
                double progress = -1;
                gboolean visible = false;
                g_variant_lookup(properties, "progress", "d", &progress);
                g_variant_lookup(properties, "progress-visible", "b", &visible);
                char line[256];
                std::snprintf(line, sizeof line, "progress %s %.2f %s", uri, progress,
                    visible ? "shown" : "hidden");
                g_variant_unref(properties);
                std::lock_guard guard(self->m_lock);
                self->m_seen.push_back(line);
            },
            this, nullptr);
        // The first callback runs on m_thread when the name is acquired, which needs the loop
        // running; that is why the constructor waits for m_owned separately.
        g_bus_own_name_on_connection(
            m_connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) {
                static_cast<RecordingService*>(data)->m_owned = true;
            },
            nullptr, this, nullptr);
    }

    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
    GDBusConnection* m_connection = nullptr;
    std::atomic<bool> m_ready { false };
    std::atomic<bool> m_owned { false };
    std::mutex m_lock;
    std::vector<std::string> m_seen;
};

} // namespace testing_support
