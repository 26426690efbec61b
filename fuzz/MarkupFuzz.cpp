// libFuzzer harness for the markup text renderer: the first two bytes choose the style and the
// width, the rest is UTF-16 text; the text is measured and then drawn, with link rectangles,
// into a small bitmap.
#include "platform/Raster.h"
#include "ui/Drawing.h"
#include "ui/PaintManager.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("CLIENTUPDATE_DISPLAY", "headless", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ui::CPaintManagerUI* manager = new ui::CPaintManagerUI;
    static platform::HDC dc = [] {
        platform::HDC memory = platform::CreateCompatibleDC(nullptr);
        platform::SelectObject(memory, platform::CreateBitmap(64, 32, 1, 32, nullptr));
        return memory;
    }();
    if (size < 2)
        return 0;
    constexpr uint32_t kStyles[] = { 0, platform::DT_SINGLELINE, platform::DT_WORDBREAK,
        platform::DT_END_ELLIPSIS, platform::DT_NOPREFIX, platform::DT_CENTER, platform::DT_RIGHT,
        platform::DT_VCENTER };
    uint32_t style = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (data[0] & (1 << bit))
            style |= kStyles[bit];
    int32_t width = data[1] % 80;
    std::u16string text((size - 2) / 2, u'\0');
    std::memcpy(text.data(), data + 2, text.size() * 2);

    platform::RECT measure { 0, 0, 9999, 100 };
    ui::DrawMarkupText(dc, manager, measure, text, ui::ThemeColor::Text, ui::kNoThemeColor,
        style | platform::DT_CALCRECT);
    platform::RECT narrow { 0, 0, width, 100 };
    ui::DrawMarkupText(dc, manager, narrow, text, ui::ThemeColor::Text, ui::kNoThemeColor,
        style | platform::DT_CALCRECT);
    platform::RECT links[4] = {};
    int32_t count = 4;
    platform::RECT draw { 2, 2, 2 + width, 30 };
    ui::DrawMarkupText(dc, manager, draw, text, ui::ThemeColor::Text, ui::ThemeColor::TabEdge,
        links, count, style);
    if (count < 0 || count > 4)
        std::abort();
    return 0;
}
