// The web view's start: from creating a window whose web control starts the helper to the
// first pixels of a small page from nginx on the screen, five times with a new helper each,
// on the X server named by DISPLAY (bench/web-bench.sh starts Xvfb). Prints the median as
// "web first paint: N ms".
//   web_first_paint HELPER
#include "base/Charset.h"
#include "platform/Backend.h"
#include "platform/x11/X11Backend.h"
#include "support/NginxServer.h"
#include "support/TempFolder.h"
#include "ui/ActiveX.h"
#include "ui/Containers.h"
#include "ui/Probes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Xlib's macros last: they clash with names used above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace toolkit_test;

namespace {

constexpr unsigned long kGreen = 0x20C040;

unsigned long PixelAt(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
    if (image)
        XDestroyImage(image);
    return pixel;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_first_paint HELPER (with DISPLAY set)\n");
        return 2;
    }
    Display* probe = XOpenDisplay(nullptr);
    std::unique_ptr<platform::Backend> backend = platform::OpenX11Backend();
    if (!probe || !backend) {
        std::fprintf(stderr, "web_first_paint: no X display\n");
        return 2;
    }
    platform::SetBackend(std::move(backend));
    testing_support::TempFolder home;
    setenv("CLIENTUPDATE_WEB_HELPER", argv[1], 1);
    setenv("XDG_CACHE_HOME", (home.Path() / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
    testing_support::NginxServer server;
    server.Serve("first.html",
        "<html><body style='margin:0;background:#fff'><div style='position:absolute;left:20px;"
        "top:20px;width:100px;height:60px;background:#20C040'></div></body></html>");
    std::u16string address = base::FromUtf8(server.Url("files/first.html"));
    ui::SetBrowserFactory(ui::HelperBrowserFactory);

    std::vector<double> samples;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto* web = new CWebActiveXUI;
        web->Navigate(address);
        auto* window = new ToolkitWindow([web](ToolkitWindow&) { return web; }, true);
        HWND handle = window->Create(nullptr, u"web", WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 200);
        bool shown = false;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            platform::CurrentBackend().WaitForEvents(1);
            Pump();
            if (PixelAt(probe, 170, 150) == kGreen) {
                shown = true;
                break;
            }
        }
        double elapsed
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
        DestroyWindow(handle);
        // The helper ends before the next one starts.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) {
            platform::CurrentBackend().WaitForEvents(10);
            Pump();
        }
        if (!shown) {
            std::fprintf(stderr, "web_first_paint: the page did not show\n");
            return 1;
        }
        std::printf("run %d: %.0f ms\n", run + 1, elapsed);
        samples.push_back(elapsed);
    }
    std::sort(samples.begin(), samples.end());
    std::printf("web first paint: %.0f ms\n", samples[samples.size() / 2]);
    return 0;
}
