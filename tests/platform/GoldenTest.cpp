// A whole-window screenshot of the raster's operations compared with a checked-in image.
#include "support/Golden.h"

#include "platform/ImageList.h"
#include "platform/Raster.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Paints one scene of a gradient, pen lines, text and a button in a 240 x 120 window and compares
// its pixels with scene.png in the golden folder. Scene draws while the test pumps messages, so
// the pixels are read only after that. When golden images are being updated, the test first writes
// the file and then compares with it.
const std::string kGolden = GOLDEN_FOLDER;

LRESULT Scene(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    // Each colour channel has 16 bits with the visible value in the high byte: the fill runs from
    // (32, 48, 96) at the top to (96, 144, 208) at the bottom.
    TRIVERTEX top { 0, 0, 0x2000, 0x3000, 0x6000, 0xFF00 };
    TRIVERTEX bottom { 240, 120, 0x6000, 0x9000, 0xD000, 0xFF00 };
    GradientFill(dc, top, bottom, GRADIENT_FILL_RECT_V);
    // A plain frame and a dotted one.
    SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(255, 255, 255)));
    MoveToEx(dc, 10, 109, nullptr);
    LineTo(dc, 10, 10);
    LineTo(dc, 229, 10);
    // Changing the pen keeps the current position, so the black lines go on from (229, 10). LineTo
    // leaves out its end point, so that corner turns black and (10, 109) stays white.
    SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
    LineTo(dc, 229, 109);
    LineTo(dc, 10, 109);
    SelectObject(dc, CreatePen(PS_DOT, 1, RGB(255, 255, 0)));
    // Without the hollow brush the rectangle would cover the gradient inside the dotted outline.
    SelectObject(dc, HollowBrush());
    Rectangle(dc, 20, 70, 120, 100);
    LOGFONT description;
    description.lfFaceName = u"Tahoma";
    description.lfHeight = -11;
    SelectObject(dc, CreateFontIndirect(description));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT line { 20, 20, 220, 40 };
    DrawText(dc, u"Patch 5.0.8 ready", -1, &line, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // Only the weight changes; the bold font is a new one for the button's label.
    description.lfWeight = 700;
    SelectObject(dc, CreateFontIndirect(description));
    RECT button { 130, 70, 220, 100 };
    SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(40, 40, 40)));
    SelectObject(dc, CreateSolidBrush(RGB(200, 160, 40)));
    RoundRect(dc, button.left, button.top, button.right, button.bottom, 8, 8);
    SetTextColor(dc, RGB(0, 0, 0));
    // The & is not drawn itself; it marks the P as the access key.
    DrawText(dc, u"&Play", -1, &button, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    EndPaint(window, &paint);
    return 0;
}

TEST(Golden, SceneMatchesItsScreenshot)
{
    HeadlessBackend* headless = &testing_support::UseHeadlessScreen(false);
    WNDCLASSEX scene;
    scene.lpfnWndProc = Scene;
    scene.lpszClassName = u"Scene";
    RegisterClassEx(scene);
    HWND window = CreateWindowEx(
        0, u"Scene", u"scene", WS_POPUP | WS_VISIBLE, 0, 0, 240, 120, nullptr, 0, nullptr, nullptr);
    // The window is painted from here; without the pump the scene would be missing from the
    // pixels.
    PumpPendingMessages();
    std::string golden = kGolden + "/scene.png";
    if (testing_support::UpdatingGolden()) {
        ASSERT_TRUE(headless->SaveWindowPng(window, golden));
    }
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels = headless->WindowPixels(window, &width, &height);
    EXPECT_TRUE(testing_support::MatchesGolden(pixels, width, height, golden));
    ResetWindowSystem();
}

} // namespace
