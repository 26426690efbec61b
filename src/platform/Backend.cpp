// Back-end selection.
#include "Backend.h"

#include "headless/HeadlessBackend.h"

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

std::unique_ptr<Backend> MakeBackend()
{
    // The X11 back-end joins the selection when it exists; until then every display is
    // served in memory.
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
