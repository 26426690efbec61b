// One small toolkit window for screenshots: a background with rounded corners that also gives
// the window its shape, a caption in a theme font, an icon of the theme and a few controls.
#pragma once

#include "Probes.h"
#include "platform/ImageList.h"
#include "ui/RegionCreator.h"
#include "ui/ThemeTables.h"

#include <memory>

namespace toolkit_test {

inline constexpr int32_t kSceneWidth = 240, kSceneHeight = 160;

// A control that draws its text in theme font 2, white, over what lies below.
class Caption : public Probe {
public:
    explicit Caption(const char* name, std::u16string text)
        : Probe(name)
    {
        SetText(text);
        colour = kClear;
    }
    void Paint(HDC dc, const RECT& paint) override
    {
        Probe::Paint(dc, paint);
        SelectObject(dc, GetThemeFont(2));
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        RECT rect = m_rect;
        std::u16string text = GetText().ToU16String();
        DrawText(dc, text.c_str(), -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    }
};

class IconProbe : public Probe {
public:
    explicit IconProbe(const char* name)
        : Probe(name)
    {
        colour = kClear;
    }
    void Paint(HDC dc, const RECT&) override
    {
        DrawIconEx(dc, m_rect.left, m_rect.top, GetThemeIcon(16, 2), 0, 0);
    }
};

// The background: a vertical gradient, transparent outside rounded corners of radius 12.
inline HBITMAP SceneBackground()
{
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(kSceneWidth, kSceneHeight, &bits);
    for (int y = 0; y < kSceneHeight; ++y) {
        for (int x = 0; x < kSceneWidth; ++x) {
            int cx = x < 12 ? 12 : x >= kSceneWidth - 12 ? kSceneWidth - 13 : x;
            int cy = y < 12 ? 12 : y >= kSceneHeight - 12 ? kSceneHeight - 13 : y;
            bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 144;
            uint32_t blue = static_cast<uint32_t>(120 + y * 100 / kSceneHeight);
            uint32_t green = static_cast<uint32_t>(40 + y * 60 / kSceneHeight);
            bits[y * kSceneWidth + x] = inside ? 0xFF000000u | 20u << 16 | green << 8 | blue : 0;
        }
    }
    return bitmap;
}

// Opens the scene at (x, y); the window deletes itself when it goes.
inline ToolkitWindow* OpenScene(int32_t x, int32_t y)
{
    auto* window = new ToolkitWindow(
        [](ToolkitWindow& self) {
            HBITMAP background = SceneBackground();
            self.manager.SetBackground(background);
            int32_t width = 0, height = 0;
            CRegionCreator shapes("");
            SetWindowRgn(self.GetHWND(), shapes.CreateRegion(background, 0, width, height), false);
            auto* root = new Box("root");
            root->colour = Probe::kClear;
            root->Add(new IconProbe("icon"), { 12, 12, 28, 28 });
            root->Add(new Caption("title", u"Patch 5.0.8 ready"), { 34, 10, 230, 30 });
            auto* play = root->Add(new Probe("play", UI_FLAG_TABSTOP), { 140, 110, 220, 140 });
            play->colour = RGB(200, 160, 40);
            auto* quit = root->Add(new Probe("quit", UI_FLAG_TABSTOP), { 20, 110, 100, 140 });
            quit->colour = RGB(90, 90, 110);
            auto* bar = root->Add(new Probe("bar"), { 20, 60, 220, 72 });
            bar->colour = RGB(30, 30, 40);
            auto* done = root->Add(new Probe("done"), { 21, 61, 150, 71 });
            done->colour = RGB(60, 200, 90);
            return root;
        },
        true);
    window->Create(nullptr, u"scene", WS_POPUP | WS_VISIBLE, 0, x, y, kSceneWidth, kSceneHeight);
    return window;
}

// The window's pixels with what lies outside its shape made black, so that screens compare.
inline std::vector<uint32_t> MaskedToShape(HWND window, std::vector<uint32_t> pixels)
{
    const Region* shape = GetWindowRgn(window);
    for (int y = 0; y < kSceneHeight; ++y)
        for (int x = 0; x < kSceneWidth; ++x)
            if (shape && !shape->Contains({ x, y }))
                pixels[static_cast<size_t>(y * kSceneWidth + x)] = 0xFF000000;
    return pixels;
}

} // namespace toolkit_test
