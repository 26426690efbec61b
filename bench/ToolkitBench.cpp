// A toolkit window of 1000 x 700 with a background bitmap and 200 controls (each a small bitmap
// and a line of text): a full repaint through the paint manager against the raster floor, the
// same background, bitmaps and text drawn straight into the window.
#include "RatioReporter.h"
#include "platform/Raster.h"
#include "platform/headless/HeadlessBackend.h"
#include "ui/PaintManager.h"
#include "ui/ThemeTables.h"
#include "ui/WindowHost.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace platform;
using namespace ui;

constexpr int32_t kWidth = 1000, kHeight = 700, kControls = 200;

// What one control draws: its bitmap from the top left corner and its label beside it.
struct Look {
    HDC images = CreateCompatibleDC(nullptr);
    Look()
    {
        SelectObject(images, CreateBitmap(16, 16, 1, 32, nullptr));
        FillRect(images, { 0, 0, 16, 16 }, CreateSolidBrush(RGB(200, 160, 40)));
    }
    ~Look() { DeleteDC(images); }
    static void Text(HDC dc, const RECT& rect, const std::u16string& label)
    {
        SelectObject(dc, GetThemeFont(1));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT line { rect.left + 18, rect.top, rect.right, rect.bottom };
        DrawText(dc, label.c_str(), static_cast<int32_t>(label.size()), &line,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    void Draw(HDC dc, const RECT& rect, const std::u16string& label) const
    {
        BitBlt(dc, rect.left, rect.top + 4, 16, 16, images, 0, 0, SRCCOPY);
        Text(dc, rect, label);
    }
};

Look* g_look = nullptr;

RECT CellOf(int32_t index)
{
    int32_t x = 10 + (index % 10) * 98, y = 10 + (index / 10) * 34;
    return { x, y, x + 94, y + 24 };
}

std::u16string LabelOf(int32_t index)
{
    std::string text = "Item " + std::to_string(index);
    return std::u16string(text.begin(), text.end());
}

class Tile : public CControlUI {
public:
    explicit Tile(int32_t index)
        : m_label(LabelOf(index))
    {
    }
    void Paint(HDC dc, const RECT&) override { g_look->Draw(dc, m_rect, m_label); }

private:
    std::u16string m_label;
};

// The root: its tiles at their cells, painted where they meet the paint rectangle.
class Grid : public CControlUI {
public:
    Grid()
    {
        for (int32_t i = 0; i < kControls; ++i)
            m_tiles.push_back(new Tile(i));
    }
    ~Grid() override
    {
        for (CControlUI* tile : m_tiles)
            delete tile;
    }
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override
    {
        CControlUI::SetManager(manager, parent);
        for (CControlUI* tile : m_tiles)
            tile->SetManager(manager, this);
    }
    void SetPos(RECT rect) override
    {
        CControlUI::SetPos(rect);
        for (int32_t i = 0; i < kControls; ++i)
            m_tiles[static_cast<size_t>(i)]->SetPos(CellOf(i));
    }
    void Paint(HDC dc, const RECT& paint) override
    {
        for (CControlUI* tile : m_tiles) {
            RECT r = tile->GetPos();
            if (r.left < paint.right && r.right > paint.left && r.top < paint.bottom
                && r.bottom > paint.top)
                tile->Paint(dc, paint);
        }
    }

private:
    std::vector<CControlUI*> m_tiles;
};

class BenchWindow : public CWindowHost {
public:
    std::u16string_view GetWindowClassName() const override { return u"ToolkitBench"; }
    LRESULT MessageHandle(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CREATE) {
            manager.Init(m_window);
            manager.SetBackground(Background());
            manager.AttachRoot(new Grid);
        }
        LRESULT result = 0;
        if (manager.HandleMessage(message, wParam, lParam, result))
            return result;
        return CWindowHost::MessageHandle(message, wParam, lParam);
    }
    static HBITMAP Background()
    {
        static HBITMAP background;
        if (!background) {
            uint32_t* bits = nullptr;
            background = CreateDIBSection(kWidth, kHeight, &bits);
            for (int32_t i = 0; i < kWidth * kHeight; ++i)
                bits[i] = 0xFF000000u | static_cast<uint32_t>(i % kWidth) * 0x000101;
        }
        return background;
    }
    CPaintManagerUI manager;
};

struct Screen {
    BenchWindow window;
    Look look;
    Screen()
    {
        ResetWindowSystem();
        SetBackend(std::make_unique<HeadlessBackend>());
        g_look = &look;
        window.Create(nullptr, u"bench", WS_POPUP | WS_VISIBLE, 0, 0, 0, kWidth, kHeight);
        PumpPendingMessages();
    }
    ~Screen()
    {
        DestroyWindow(window.GetHWND());
        g_look = nullptr;
    }
};

void ToolkitFrame(benchmark::State& state)
{
    Screen screen;
    for (auto _ : state) {
        InvalidateRect(screen.window.GetHWND(), nullptr, false);
        UpdateWindow(screen.window.GetHWND());
    }
}
BENCHMARK(ToolkitFrame)->Unit(benchmark::kMillisecond);

void RasterFloor(benchmark::State& state)
{
    Screen screen;
    HWND window = screen.window.GetHWND();
    HDC background = CreateCompatibleDC(nullptr);
    SelectObject(background, BenchWindow::Background());
    std::vector<std::u16string> labels;
    for (int32_t i = 0; i < kControls; ++i)
        labels.push_back(LabelOf(i));
    for (auto _ : state) {
        HDC dc = GetDC(window);
        BitBlt(dc, 0, 0, kWidth, kHeight, background, 0, 0, SRCCOPY);
        for (int32_t i = 0; i < kControls; ++i)
            screen.look.Draw(dc, CellOf(i), labels[static_cast<size_t>(i)]);
        ReleaseDC(window, dc);
    }
    DeleteDC(background);
}
BENCHMARK(RasterFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, [](RatioReporter& reporter) {
        reporter.PrintRatio("toolkit frame / raster floor", "ToolkitFrame", "RasterFloor", 1.5);
    });
}
