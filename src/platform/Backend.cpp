// Back-end selection.
#include "Backend.h"

#include "base/Environment.h"
#include "headless/HeadlessBackend.h"
#include "x11/X11Backend.h"

#include <cstdlib>
#include <cstring>

namespace platform {

int DesktopBitsPerPixel = 0;
bool DesktopIsR5G6B5 = false;

namespace {

std::unique_ptr<Backend>& Current()
{
    static std::unique_ptr<Backend> backend;
    return backend;
}

// CLIENTUPDATE_DISPLAY=headless|x11; by default X11 when DISPLAY names a display that
// answers, else headless.
std::unique_ptr<Backend> MakeBackend()
{
    if (env::Text(env::Setting::Display) != "headless")
        if (std::unique_ptr<Backend> x11 = OpenX11Backend())
            return x11;
    return std::make_unique<HeadlessBackend>();
}

} // namespace

Backend& CurrentBackend()
{
    if (!Current())
        Current() = MakeBackend();
    return *Current();
}

void SetBackend(std::unique_ptr<Backend> backend)
{
    Current() = std::move(backend);
}

} // namespace platform
