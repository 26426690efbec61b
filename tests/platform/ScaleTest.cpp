// Drawing and input on a scaled screen (two device pixels to a logical one): the raster fills
// whole device blocks for logical pixels, draws text from a font at the device size (sharp
// edges, not a blown-up picture), scales images smoothly and keeps masked images' see-through
// pixels; windows' surfaces, shapes and clicks at device coordinates follow.
#include "platform/Backend.h"
#include "platform/PngFile.h"
#include "platform/Raster.h"
#include "platform/Window.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace platform;

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0),
                   kBlue = RGB(0, 0, 255);

// A memory DC on a white 32-bit bitmap of `width` x `height` logical pixels at `scale`.
struct ScaledCanvas {
    ScaledCanvas(int32_t width, int32_t height, int32_t scale)
        : dc(CreateCompatibleDC(nullptr))
    {
        bitmap = CreateBitmap(width * scale, height * scale, 1, 32, nullptr);
        bitmap->SetScale(scale);
        SelectObject(dc, bitmap);
        FillRect(dc, { 0, 0, width, height }, CreateSolidBrush(kWhite));
    }
    ~ScaledCanvas() { DeleteDC(dc); }
    // A device pixel, as 0x00RRGGBB.
    uint32_t Device(int32_t x, int32_t y) const
    {
        uint32_t value;
        std::memcpy(&value,
            bitmap->Bits() + static_cast<size_t>(y) * bitmap->BytesPerRow()
                + static_cast<size_t>(x) * 4,
            4);
        return value & 0xFFFFFF;
    }

    HDC dc;
    HBITMAP bitmap;
};

class ScaleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetDeviceScale(1);
        ResetWindowSystem();
    }
};

TEST_F(ScaleTest, ShapesFillWholeDeviceBlocksAndClipsScale)
{
    ScaledCanvas canvas(8, 8, 2);
    FillRect(canvas.dc, { 1, 1, 3, 2 }, CreateSolidBrush(kRed));
    EXPECT_EQ(canvas.Device(1, 1), 0xFFFFFFu);
    for (int32_t x = 2; x < 6; ++x)
        for (int32_t y = 2; y < 4; ++y)
            EXPECT_EQ(canvas.Device(x, y), 0xFF0000u) << x << "," << y;
    EXPECT_EQ(canvas.Device(6, 2), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(canvas.dc, 2, 1), kRed) << "reads take logical coordinates";
    // A one-pixel line is one logical pixel thick: two device pixels.
    MoveToEx(canvas.dc, 0, 5, nullptr);
    LineTo(canvas.dc, 4, 5);
    EXPECT_EQ(canvas.Device(0, 10), 0u);
    EXPECT_EQ(canvas.Device(7, 11), 0u);
    EXPECT_EQ(canvas.Device(8, 10), 0xFFFFFFu) << "the end point is left out";
    // A clip in logical pixels cuts at device block edges.
    IntersectClipRect(canvas.dc, 5, 0, 6, 8);
    FillRect(canvas.dc, { 0, 0, 8, 8 }, CreateSolidBrush(kBlue));
    EXPECT_EQ(canvas.Device(9, 0), 0xFFFFFFu);
    EXPECT_EQ(canvas.Device(10, 0), 0x0000FFu);
    EXPECT_EQ(canvas.Device(11, 15), 0x0000FFu);
    EXPECT_EQ(canvas.Device(12, 0), 0xFFFFFFu);
    RECT box;
    GetClipBox(canvas.dc, &box);
    EXPECT_EQ(box, (RECT { 5, 0, 6, 8 }));
}

TEST_F(ScaleTest, ImagesScaleSmoothlyAndMasksKeepWhatIsBelow)
{
    // A 2 x 1 image, black and white, drawn onto a scaled target: the device pixels between
    // them are blended, not a doubled hard edge.
    ScaledCanvas image(2, 1, 1);
    SetPixel(image.dc, 0, 0, kBlack);
    ScaledCanvas target(2, 1, 2);
    BitBlt(target.dc, 0, 0, 2, 1, image.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(target.Device(0, 0), 0u);
    EXPECT_EQ(target.Device(3, 0), 0xFFFFFFu);
    uint32_t between = target.Device(1, 0) & 0xFF;
    EXPECT_GT(between, 0u);
    EXPECT_LT(between, 255u);

    // A masked image (black is see-through) onto a red target at scale 2: the black pixel
    // shows the red below, the blue one is blue.
    ScaledCanvas icon(2, 1, 1);
    SetPixel(icon.dc, 0, 0, kBlack);
    SetPixel(icon.dc, 1, 0, kBlue);
    HDC maskDc = CreateCompatibleDC(nullptr);
    SelectObject(maskDc, CreateBitmap(2, 1, 1, 1, nullptr));
    SetBkColor(icon.dc, kBlack);
    BitBlt(maskDc, 0, 0, 2, 1, icon.dc, 0, 0, SRCCOPY);
    ScaledCanvas backdrop(2, 1, 2);
    FillRect(backdrop.dc, { 0, 0, 2, 1 }, CreateSolidBrush(kRed));
    SetBkColor(backdrop.dc, kWhite);
    SetTextColor(backdrop.dc, kBlack);
    BitBlt(backdrop.dc, 0, 0, 2, 1, maskDc, 0, 0, SRCAND);
    BitBlt(backdrop.dc, 0, 0, 2, 1, icon.dc, 0, 0, SRCPAINT);
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(backdrop.Device(0, y), 0xFF0000u);
        EXPECT_EQ(backdrop.Device(1, y), 0xFF0000u);
        EXPECT_EQ(backdrop.Device(2, y), 0x0000FFu);
        EXPECT_EQ(backdrop.Device(3, y), 0x0000FFu);
    }
    DeleteDC(maskDc);
}

// Along a row through a glyph's vertical stroke: how many pixels are ink, and how many are
// neither ink nor paper (the edge's grey levels).
struct Edge {
    int32_t ink = 0;
    int32_t grey = 0;
};

Edge MeasureStroke(int32_t scale)
{
    ScaledCanvas canvas(24, 24, scale);
    LOGFONT description;
    description.lfHeight = -16;
    description.lfFaceName = u"DejaVu Sans";
    SelectObject(canvas.dc, CreateFontIndirect(description));
    SetBkMode(canvas.dc, TRANSPARENT);
    TextOut(canvas.dc, 4, 2, u"l", 1);
    Edge edge;
    int32_t row = 10 * scale;
    for (int32_t x = 0; x < 24 * scale; ++x) {
        uint32_t level = canvas.Device(x, row) & 0xFF;
        if (level < 0x20)
            ++edge.ink;
        else if (level < 0xE0)
            ++edge.grey;
    }
    return edge;
}

TEST_F(ScaleTest, TextIsDrawnAtTheDeviceSizeWithSharpEdges)
{
    Edge single = MeasureStroke(1), twice = MeasureStroke(2);
    ASSERT_GT(single.ink + single.grey, 0) << "the glyph was drawn";
    // The stroke is twice as wide in device pixels...
    int32_t singleWidth = single.ink + single.grey, doubleWidth = twice.ink + twice.grey;
    EXPECT_GE(doubleWidth, 2 * singleWidth - 2);
    EXPECT_LE(doubleWidth, 2 * singleWidth + 2);
    // ...but its edges are no wider than at scale 1: a blown-up picture would double them.
    EXPECT_LE(twice.grey, std::max(single.grey, 2));
    // Measurements stay in logical pixels.
    ScaledCanvas first(8, 8, 1), second(8, 8, 2);
    SIZE one {}, two {};
    GetTextExtentPoint32(first.dc, u"Sarnovar", 8, &one);
    GetTextExtentPoint32(second.dc, u"Sarnovar", 8, &two);
    EXPECT_EQ(one.cx, two.cx);
    EXPECT_EQ(one.cy, two.cy);
}

LRESULT ClickRecorder(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN) {
        auto* where = reinterpret_cast<std::vector<std::pair<HWND, POINT>>*>(
            GetWindowLongPtr(GetAncestorTopLevel(window), GWLP_USERDATA));
        if (where)
            where->push_back({ window,
                { static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>(lParam >> 16) } });
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, client, CreateSolidBrush(GetParent(window) ? kBlue : kRed));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(ScaleTest, WindowsHaveDeviceSurfacesShapesAndClicks)
{
    HeadlessBackend& backend = testing_support::UseHeadlessScreen();
    SetDeviceScale(2);
    WNDCLASSEX windowClass;
    windowClass.lpfnWndProc = ClickRecorder;
    windowClass.lpszClassName = u"Scaled";
    ASSERT_TRUE(RegisterClassEx(windowClass));
    HWND top = CreateWindowEx(
        0, u"Scaled", u"top", WS_POPUP | WS_VISIBLE, 10, 10, 40, 30, nullptr, 0, nullptr, nullptr);
    std::vector<std::pair<HWND, POINT>> clicks;
    SetWindowLongPtr(top, GWLP_USERDATA, reinterpret_cast<intptr_t>(&clicks));
    HWND button = CreateWindowEx(
        0, u"Scaled", u"button", WS_CHILD | WS_VISIBLE, 20, 10, 10, 10, top, 1, nullptr, nullptr);
    // A shape without the top-left corner.
    auto shape = std::make_unique<Region>(RECT { 5, 0, 40, 30 });
    shape->Union(RECT { 0, 5, 40, 30 });
    SetWindowRgn(top, std::move(shape), true);
    UpdateWindow(top);
    PumpPendingMessages();

    Surface* surface = GetWindowSurface(top);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width, 80);
    EXPECT_EQ(surface->height, 60);
    EXPECT_EQ(backend.PixelAt(top, { 39, 19 }) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(backend.PixelAt(top, { 40, 20 }) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(backend.PixelAt(top, { 59, 39 }) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(backend.PixelAt(top, { 60, 40 }) & 0xFFFFFF, 0xFF0000u);

    // Device coordinates on the screen: the window starts at (20, 20), the button at (60, 40).
    backend.Click({ 61, 41 });
    backend.Click({ 58, 41 });
    backend.Click({ 21, 21 }); // outside the shape: nothing of ours is hit
    PumpPendingMessages();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].first, button);
    EXPECT_EQ(clicks[0].second, (POINT { 0, 0 }));
    EXPECT_EQ(clicks[1].first, top);
    EXPECT_EQ(clicks[1].second, (POINT { 19, 10 }));

    // The picture of the window is transparent outside the shape, scaled with it.
    std::vector<uint32_t> pixels = backend.WindowPixels(top);
    ASSERT_EQ(pixels.size(), 80u * 60u);
    const Region* windowShape = GetWindowRgn(top);
    ASSERT_TRUE(windowShape);
    Region device = windowShape->Scaled(2);
    EXPECT_FALSE(device.Contains({ 9, 9 }));
    EXPECT_TRUE(device.Contains({ 10, 0 }));
    EXPECT_TRUE(device.Contains({ 0, 10 }));
    EXPECT_EQ(device.Bounds(), (RECT { 0, 0, 80, 60 }));
    DestroyWindow(top);
}

TEST_F(ScaleTest, TheScaleComesFromTheEnvironmentThenTheSettingThenTheDesktop)
{
    testing_support::UseHeadlessScreen();
    unsetenv("CLIENTUPDATE_SCALE");
    EXPECT_EQ(ChooseDeviceScale(""), 1) << "the headless desktop asks for nothing";
    EXPECT_EQ(ChooseDeviceScale("2"), 2);
    setenv("CLIENTUPDATE_SCALE", "3", 1);
    EXPECT_EQ(ChooseDeviceScale("2"), 3);
    // The setting and the environment read alike: exactly 1, 2 or 3, anything else is auto.
    for (const char* text : { "9", "2.5", "auto", "0", "-2", "22" }) {
        unsetenv("CLIENTUPDATE_SCALE");
        EXPECT_EQ(ChooseDeviceScale(text), 1) << "setting " << text;
        setenv("CLIENTUPDATE_SCALE", text, 1);
        EXPECT_EQ(ChooseDeviceScale("2"), 1) << "environment " << text;
    }
    setenv("CLIENTUPDATE_SCALE", " 2 ", 1);
    EXPECT_EQ(ChooseDeviceScale(""), 2);
    unsetenv("CLIENTUPDATE_SCALE");
}

} // namespace
