/*
 * Runs a helper process that draws a web page in a native child window, and steers it with lines
 * of text over a socket pair. Place and Navigate start the helper when it is needed; Start makes
 * the child, the sockets and the process, then passes on the remembered size and visibility. Send
 * queues orders and writes without blocking, while Readable gathers what comes back and traces it
 * line by line. An open socket is what counts as running, so Stopped closes it as soon as reading
 * or writing fails.
 */
#include "WebView.h"

#include "FileSystem.h"
#include "base/DebugTrace.h"
#include "base/Environment.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

WebView::WebView(HWND parent)
    : m_parent(parent)
{
}

WebView::~WebView()
{
    if (Running()) {
        Send("quit");
        UnwatchDescriptor(m_socket);
        close(m_socket);
    }
    // A helper still busy ending is reaped by the message loop.
    m_process.reset();
    if (m_child)
        CurrentBackend().DestroyNativeChild(m_child);
}

std::string WebView::HelperPath()
{
    if (std::optional<std::string> path = env::Text(env::Setting::WebHelper))
        return *path;
    return ExecutableFolder() + "clientupdate-web"; // the folder ends with its slash
}

int WebView::HelperProcessId() const
{
    return Running() && m_process ? m_process->Id() : 0;
}

// Each failure sets m_stopped, so that later Place calls do not try again at every layout change.
// A child window made before the failure is kept for the next attempt.
bool WebView::Start()
{
    std::string path = HelperPath();
    if (!IsExecutableFile(path)) {
        base::DebugTrace("web view: no helper at %s, the page area stays empty", path.c_str());
        m_stopped = true;
        return false;
    }
    if (!m_child) {
        m_child = CurrentBackend().CreateNativeChild(m_parent);
        if (!m_child) {
            base::DebugTrace(
                "web view: the %s display shows no web pages", CurrentBackend().Name());
            m_stopped = true;
            return false;
        }
        // Place returns right after Start, so a new child has to get the remembered rectangle
        // here.
        if (m_placed)
            CurrentBackend().PlaceNativeChild(m_child, m_rect, m_visible);
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        m_stopped = true;
        return false;
    }
    // Only our end is made non-blocking; the two ends of a pair have separate status flags.
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    m_process = StartExecutable(path,
        { "--socket", "3", "--embed", std::to_string(m_child), "--scale",
            std::to_string(DeviceScale()) },
        std::string(), { pair[1] });
    // While our copy of the helper's end stayed open, recv would not report the end of the stream
    // after the helper is gone.
    close(pair[1]);
    if (!m_process) {
        base::DebugTrace("web view: %s could not be started", path.c_str());
        close(pair[0]);
        m_stopped = true;
        return false;
    }
    m_socket = pair[0];
    m_stopped = false;
    base::DebugTrace("web view: helper %d started for window %llu", m_process->Id(),
        static_cast<unsigned long long>(m_child));
    m_input.clear();
    m_output.clear();
    WatchDescriptor(m_socket, [this] { Readable(); });
    if (m_placed) {
        if (!m_rect.IsEmpty())
            Send(
                "resize " + std::to_string(m_rect.Width()) + " " + std::to_string(m_rect.Height()));
        Send(m_visible ? "show" : "hide");
    }
    return true;
}

// Needs an open socket. The child window and the remembered placement stay for the next Start.
void WebView::Stopped(const char* why)
{
    base::DebugTrace("web view: the helper %s; the page area is blank until the next page", why);
    UnwatchDescriptor(m_socket);
    close(m_socket);
    m_socket = -1;
    m_process.reset();
    m_stopped = true;
    m_input.clear();
    m_output.clear();
}

void WebView::Navigate(const std::string& address)
{
    if (!Running() && !Start())
        return;
    // Send returns no result: when the write fails it calls Stopped, so Running is false right
    // after it.
    Send("navigate " + address);
    // The helper may have ended before we heard of it: a new one takes the page.
    if (!Running() && Start())
        Send("navigate " + address);
}

void WebView::Place(const RECT& rect, bool visible)
{
    bool first = !m_placed;
    bool sizeChanged
        = first || !(rect.Width() == m_rect.Width() && rect.Height() == m_rect.Height());
    bool visibilityChanged = first || visible != m_visible;
    m_rect = rect;
    m_visible = visible;
    m_placed = true;
    if (!Running() && !m_stopped) {
        Start(); // places the child and tells the helper
        return;
    }
    if (m_child)
        CurrentBackend().PlaceNativeChild(m_child, m_rect, m_visible);
    if (!Running())
        return;
    if (sizeChanged && rect.Width() > 0 && rect.Height() > 0)
        Send("resize " + std::to_string(rect.Width()) + " " + std::to_string(rect.Height()));
    if (visibilityChanged)
        Send(visible ? "show" : "hide");
}

void WebView::Focus(FocusAt at)
{
    if (!m_child || !Running())
        return;
    CurrentBackend().FocusNativeChild(m_child, at);
}

void WebView::Blur()
{
    if (m_child)
        CurrentBackend().BlurNativeChild(m_child);
}

void WebView::Send(const std::string& line)
{
    if (!Running())
        return;
    // A line break ends an order, so breaks inside the text become spaces.
    for (char c : line)
        m_output.push_back(c == '\n' || c == '\r' ? ' ' : c);
    m_output.push_back('\n');
    while (!m_output.empty()) {
        // Without MSG_NOSIGNAL, writing to an ended helper would raise SIGPIPE, which by default
        // ends this process.
        ssize_t sent = send(m_socket, m_output.data(), m_output.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            m_output.erase(0, static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            return; // the rest goes with the next order
        Stopped("is gone");
        return;
    }
}

void WebView::Readable()
{
    char buffer[4096];
    for (;;) {
        ssize_t count = recv(m_socket, buffer, sizeof buffer, 0);
        if (count > 0) {
            m_input.append(buffer, static_cast<size_t>(count));
            // One recv may bring several lines or a part of one: after "ab\ncd", Line gets "ab"
            // and "cd" waits for its line break.
            for (size_t end; (end = m_input.find('\n')) != std::string::npos;) {
                Line(m_input.substr(0, end));
                m_input.erase(0, end + 1);
            }
            // Only an unfinished line is left here; it is dropped beyond 65536 bytes to bound the
            // memory.
            if (m_input.size() > 65536)
                m_input.clear();
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // A count of 0 means that the other end is closed.
        Stopped("ended");
        return;
    }
}

void WebView::Line(const std::string& line)
{
    base::DebugTrace("web view: %s", line.c_str());
}

} // namespace platform
