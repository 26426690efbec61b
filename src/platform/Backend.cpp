// Back-end selection.
#include "Backend.h"

#include "base/Environment.h"
#include "headless/HeadlessBackend.h"
#include "x11/X11Backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

// Holds the process-wide display state: the back-end in use, made on first request, and the device
// scale, kept between 1 and kMaxDeviceScale. ChooseDeviceScale only works out a scale, which the
// caller must store with SetDeviceScale; FitDeviceScale may then lower the stored one.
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

namespace {

// 1, 2 or 3 for exactly that text (blanks around it aside); 0 (auto) for anything else.
int ParseScale(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // The length test turns away "2.5" and "10"; comparing one digit works only while
    // kMaxDeviceScale stays below 10.
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '0' + kMaxDeviceScale)
        return text[0] - '0';
    return 0;
}

} // namespace

int ChooseDeviceScale(std::string_view setting)
{
    std::optional<std::string> overridden = env::Text(env::Setting::Scale);
    // An override hides the setting even when it does not parse: "auto" over a setting of "2"
    // gives 0, so the desktop decides.
    int scale = ParseScale(overridden ? std::string_view(*overridden) : setting);
    if (scale > 0)
        return scale;
    return std::clamp(CurrentBackend().DesktopScale(), 1, kMaxDeviceScale);
}

int FitDeviceScale(int32_t width, int32_t height)
{
    int scale = DeviceScale();
    if (scale <= 1 || width <= 0 || height <= 0)
        return scale;
    RECT work = CurrentBackend().WorkArea();
    // The work area is in logical pixels, so multiplying by the current scale restores device
    // pixels. With 1280 x 720 at scale 3 that is 3840 x 2160: a 1000 x 800 window needs 2400 rows
    // at 3 but 1600 at 2, so 2 is chosen.
    int64_t deviceWidth = static_cast<int64_t>(work.right - work.left) * scale;
    int64_t deviceHeight = static_cast<int64_t>(work.bottom - work.top) * scale;
    int fit = scale;
    while (fit > 1
        && (int64_t { width } * fit > deviceWidth || int64_t { height } * fit > deviceHeight))
        --fit;
    if (fit != scale)
        SetDeviceScale(fit);
    return fit;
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
    // Any value but "headless", or none, tries X11 first.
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

// Destroys the previous back-end, so references from CurrentBackend() end here; after a null one
// the next call makes a new one.
void SetBackend(std::unique_ptr<Backend> backend)
{
    Current() = std::move(backend);
}

} // namespace platform
