// Waits until the X screen shows a horizontal run of at least MINRUN pixels of one colour
// (a web page's coloured band inside the launcher window, say).
//   screen-probe RRGGBB MINRUN SECONDS
// Exits 0 and prints where the run starts once it shows, 1 when it did not show in time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: screen-probe RRGGBB MINRUN SECONDS\n");
        return 2;
    }
    unsigned long colour = std::strtoul(argv[1], nullptr, 16);
    long minimum = std::strtol(argv[2], nullptr, 10);
    long seconds = std::strtol(argv[3], nullptr, 10);
    if (minimum <= 0 || seconds <= 0) {
        std::fprintf(stderr, "screen-probe: MINRUN and SECONDS are positive numbers\n");
        return 2;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen-probe: no display\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);
    int width = DisplayWidth(display, DefaultScreen(display));
    int height = DisplayHeight(display, DefaultScreen(display));
    while (std::chrono::steady_clock::now() < until) {
        XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height), AllPlanes, ZPixmap);
        for (int y = 0; image && y < height; ++y) {
            int run = 0;
            for (int x = 0; x < width; ++x) {
                run = (XGetPixel(image, x, y) & 0xFFFFFF) == colour ? run + 1 : 0;
                if (run >= minimum) {
                    std::printf("screen-probe: %06lx from %d,%d\n", colour, x - run + 1, y);
                    XDestroyImage(image);
                    XCloseDisplay(display);
                    return 0;
                }
            }
        }
        if (image)
            XDestroyImage(image);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    XCloseDisplay(display);
    return 1;
}
