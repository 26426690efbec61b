// Back-end selection.
#include "Backend.h"

#include "base/Environment.h"
#include "headless/HeadlessBackend.h"
#include "x11/X11Backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

int DesktopBitsPerPixel = 0;
bool DesktopIsR5G6B5 = false;

namespace {
int s_deviceScale = 1;
} // namespace

int DeviceScale()
{
    return s_deviceScale;
}

void SetDeviceScale(int scale)
{
    s_deviceScale = std::clamp(scale, 1, kMaxDeviceScale);
}

int ChooseDeviceScale(int setting)
{
    if (std::optional<int64_t> scale = env::Number(env::Setting::Scale))
        return static_cast<int>(std::min<int64_t>(*scale, kMaxDeviceScale));
    if (setting >= 1 && setting <= kMaxDeviceScale)
        return setting;
    return std::clamp(CurrentBackend().DesktopScale(), 1, kMaxDeviceScale);
}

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
