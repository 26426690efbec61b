// A toolkit window of 1000 x 700 with a background bitmap and 200 controls (each a small bitmap
// and a line of text): a full repaint through the paint manager against the raster floor, the
// same background, bitmaps and text drawn straight into the window. The markup renderer laying
// out and drawing 200 paragraphs against the raster's DrawText of the same text without tags.
// A layout pass of a tree of about 2000 controls.
#include "RatioReporter.h"
#include "platform/Raster.h"
#include "platform/headless/HeadlessBackend.h"
#include "ui/Containers.h"
#include "ui/Drawing.h"
#include "ui/PaintManager.h"
#include "ui/ThemeTables.h"
#include "ui/WindowHost.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace platform;
using namespace ui;

// Times a toolkit window's repaint, marked-up text and a layout pass, with the setup kept outside
// the timed loops. For the repaint, Screen creates a BenchWindow, whose WM_CREATE handling
// attaches a Grid of Tiles; the tiles draw through the shared g_look. RasterFloor calls the same
// Look directly with the same cells and labels, so the difference is the toolkit's own cost.
// MarkupParagraphs and DrawTextParagraphs form the second pair. main prints a ratio for both pairs
// and absolute times for LayoutPass.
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
        // Font, mode and colour are set at each call, so the result does not depend on what the
        // device context held before.
        SelectObject(dc, GetThemeFont(1));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        // 18 pixels leave room for the 16-pixel bitmap and a gap of 2.
        RECT line { rect.left + 18, rect.top, rect.right, rect.bottom };
        DrawText(dc, label.c_str(), static_cast<int32_t>(label.size()), &line,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    void Draw(HDC dc, const RECT& rect, const std::u16string& label) const
    {
        // An offset of 4 centres the 16-pixel bitmap in the 24-pixel height of a cell.
        BitBlt(dc, rect.left, rect.top + 4, 16, 16, images, 0, 0, SRCCOPY);
        Text(dc, rect, label);
    }
};

// Tiles read this pointer without a check, so they may paint only while a Screen exists. Screen
// sets it before the window is created and clears it after the window is destroyed.
Look* g_look = nullptr;

// Ten cells to a row, 98 pixels apart, with rows 34 apart. The last index, 199, starts at 892, 656
// and ends at 986, 680, still inside the 1000 x 700 window.
RECT CellOf(int32_t index)
{
    int32_t x = 10 + (index % 10) * 98, y = 10 + (index / 10) * 34;
    return { x, y, x + 94, y + 24 };
}

// Widens the text char by char, which is correct only because it is plain ASCII.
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
    // Draws the whole cell and ignores the paint rectangle, since Grid::Paint has already tested
    // the overlap.
    void Paint(HDC dc, const RECT&) override { g_look->Draw(dc, m_rect, m_label); }

private:
    std::u16string m_label;
};

// The root: its tiles at their cells, painted where they meet the paint rectangle.
class Grid : public CControlUI {
public:
    // The grid owns its tiles through raw pointers and deletes them itself. It does not register
    // them with the base class, so SetManager, SetPos and Paint have to pass their calls on.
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
        // The cells are fixed positions in the window, so the rectangle passed in does not move
        // the tiles.
        for (int32_t i = 0; i < kControls; ++i)
            m_tiles[static_cast<size_t>(i)]->SetPos(CellOf(i));
    }
    void Paint(HDC dc, const RECT& paint) override
    {
        for (CControlUI* tile : m_tiles) {
            RECT r = tile->GetPos();
            // The comparisons are strict because right and bottom are exclusive: tile 0 spans x 10
            // to 104, and a paint rectangle that starts at 104 skips it.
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
        // This message arrives while Create is still running, so the tree is attached before the
        // first paint. It then goes on to the manager below like other messages.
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
        // Built on the first call and kept in a static, so ToolkitFrame and RasterFloor copy the
        // same bitmap.
        static HBITMAP background;
        if (!background) {
            uint32_t* bits = nullptr;
            background = CreateDIBSection(kWidth, kHeight, &bits);
            // Multiplying the column by 0x101 spreads it over the lower channels. The largest
            // product, 999 x 257 = 0x3EAE7, stays below bit 24, so the alpha remains 0xFF.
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
        // The backend must be in place before the window is created. Pumping at the end works off
        // the messages that creation left behind, so they do not fall into the timed loop.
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
        // UpdateWindow paints at once, but only if some area is invalid. Without this call the
        // loop would time almost nothing.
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
    // The labels are made ahead of the loop because a Tile also keeps its label ready; neither
    // side formats text while timed.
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

// ---- text

constexpr int32_t kParagraphs = 200;
const char16_t kMarkedUp[] = u"Version <b>5.0.8</b> brings <c 81>three fixes</c> and a "
                             u"<a>new server zone</a> for players in the north, with faster "
                             u"downloads and a cleaner window.";
// The same words as kMarkedUp without the tags. Change both together, or the ratio compares
// different texts.
const char16_t kPlain[] = u"Version 5.0.8 brings three fixes and a new server zone for players "
                          u"in the north, with faster downloads and a cleaner window.";

struct Paper {
    HDC dc = CreateCompatibleDC(nullptr);
    CPaintManagerUI manager;
    Paper()
    {
        SelectObject(dc, CreateBitmap(kWidth, kHeight, 1, 32, nullptr));
        FillRect(dc, { 0, 0, kWidth, kHeight }, CreateSolidBrush(RGB(255, 255, 255)));
    }
    ~Paper() { DeleteDC(dc); }
    static RECT Place(int32_t paragraph)
    {
        // Fourteen slots of 50 pixels fill the 700-pixel bitmap exactly: paragraph 13 takes 650 to
        // 700, and paragraph 14 starts again at 0, over the first.
        int32_t top = (paragraph % 14) * 50;
        return { 10, top, 610, top + 50 };
    }
};

void MarkupParagraphs(benchmark::State& state)
{
    ResetWindowSystem();
    SetBackend(std::make_unique<HeadlessBackend>());
    Paper paper;
    RECT links[8];
    for (auto _ : state) {
        for (int32_t i = 0; i < kParagraphs; ++i) {
            RECT rect = Paper::Place(i);
            // count states the room in links. It and rect are set afresh for each paragraph, so
            // nothing a call writes to them reaches the next.
            int32_t count = 8;
            DrawMarkupText(paper.dc, &paper.manager, rect, kMarkedUp, ThemeColor::Text,
                kNoThemeColor, links, count, DT_WORDBREAK);
        }
    }
}
BENCHMARK(MarkupParagraphs)->Unit(benchmark::kMillisecond);

void DrawTextParagraphs(benchmark::State& state)
{
    ResetWindowSystem();
    SetBackend(std::make_unique<HeadlessBackend>());
    Paper paper;
    SelectObject(paper.dc, GetThemeFont(1));
    SetBkMode(paper.dc, TRANSPARENT);
    for (auto _ : state) {
        for (int32_t i = 0; i < kParagraphs; ++i) {
            RECT rect = Paper::Place(i);
            DrawText(paper.dc, kPlain, -1, &rect, DT_WORDBREAK | DT_NOPREFIX);
        }
    }
}
BENCHMARK(DrawTextParagraphs)->Unit(benchmark::kMillisecond);

// ---- layout

constexpr int32_t kRows = 40, kPerRow = 49; // 1 + 40 + 40 x 49 = 2001 controls

void LayoutPass(benchmark::State& state)
{
    ResetWindowSystem();
    SetBackend(std::make_unique<HeadlessBackend>());
    auto* root = new CVerticalLayoutUI;
    for (int32_t row = 0; row < kRows; ++row) {
        auto* line = new CHorizontalLayoutUI;
        line->SetChildPadding(2);
        for (int32_t i = 0; i < kPerRow; ++i)
            line->Add(new CControlUI);
        root->Add(line);
    }
    // The manager of a real window: every placed control invalidates its rectangle there.
    struct PlainWindow : CWindowHost {
        std::u16string_view GetWindowClassName() const override { return u"LayoutBench"; }
        CPaintManagerUI manager;
    } window;
    window.Create(nullptr, u"layout", WS_POPUP | WS_VISIBLE, 0, 0, 0, kWidth, kHeight);
    window.manager.Init(window.GetHWND());
    window.manager.AttachRoot(root);
    for (auto _ : state) {
        root->SetPos({ 0, 0, kWidth, kHeight });
        // Clears the area the pass has invalidated, so that invalid regions do not pile up over
        // the iterations.
        ValidateRect(window.GetHWND(), nullptr);
    }
    // Destroyed while window and its manager are still in scope, because the closing messages are
    // handled by that object.
    DestroyWindow(window.GetHWND());
}
BENCHMARK(LayoutPass)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, [](RatioReporter& reporter) {
        reporter.PrintRatio("toolkit frame / raster floor", "ToolkitFrame", "RasterFloor", 1.5);
        reporter.PrintRatio("markup / drawtext", "MarkupParagraphs", "DrawTextParagraphs", 2.0);
        // TimeOf answers in the unit LayoutPass was registered with, so a change of unit there
        // must be followed here. It gives 0 when a filter left the benchmark out, and nothing is
        // printed.
        double pass = reporter.TimeOf("LayoutPass"); // microseconds
        if (pass > 0) {
            std::printf("layout pass: %.1f us\n", pass);
            // Microseconds times 1000, shared among 2001 controls: a pass of 2001 us would print
            // 1000 ns.
            std::printf(
                "layout per control: %.0f ns\n", pass * 1000 / (1 + kRows + kRows * kPerRow));
        }
    });
}
