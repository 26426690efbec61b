// A web page in a rectangle of one of our windows. The page is drawn by our helper program
// clientupdate-web, which plugs itself into a native child window and takes its orders over a
// socket; the browser engine never enters this process. Nothing here waits for the helper.
#pragma once

#include "Backend.h"
#include "Process.h"

#include <memory>
#include <string>

namespace platform {

class WebView {
public:
    explicit WebView(HWND parent);
    // Ends the helper at once (no page is asked whether it may close).
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Starts the helper if it does not run yet (also after it ended), then loads the page.
    void Navigate(const std::string& address);
    // The place in the parent's client area, and whether the page shows. The first call starts
    // the helper.
    void Place(const RECT& rect, bool visible);
    using FocusAt = Backend::FocusAt;
    void Focus(FocusAt at);
    void Blur();

    uint64_t NativeChild() const { return m_child; }
    bool Running() const { return m_socket >= 0; }
    // The helper's process id (tests end it to see the view recover); 0 when none runs.
    int HelperProcessId() const;

    // Where the helper is looked for: $CLIENTUPDATE_WEB_HELPER, else beside our executable.
    static std::string HelperPath();

private:
    bool Start();
    void Stopped(const char* why);
    void Send(const std::string& line);
    void Readable();
    void Line(const std::string& line);

    HWND m_parent;
    uint64_t m_child = 0;
    int m_socket = -1;
    std::unique_ptr<ChildProcess> m_process;
    RECT m_rect;
    bool m_visible = false;
    bool m_placed = false;
    // Set when the helper cannot be started or has ended: only a Navigate tries again.
    bool m_stopped = false;
    std::string m_input;
    std::string m_output; // what the socket did not take yet
};

} // namespace platform
