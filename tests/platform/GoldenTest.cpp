// Whole-window screenshots compared with checked-in images, with a tolerance for small
// differences in text rendering. CLIENTUPDATE_UPDATE_GOLDEN=1 writes the images anew.
#include "platform/ImageList.h"
#include "platform/Raster.h"
#include "platform/headless/HeadlessBackend.h"
#include "resources/Image.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace platform;

const std::string kGolden = GOLDEN_FOLDER;

LRESULT Scene(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    TRIVERTEX top { 0, 0, 0x2000, 0x3000, 0x6000, 0xFF00 };
    TRIVERTEX bottom { 240, 120, 0x6000, 0x9000, 0xD000, 0xFF00 };
    GradientFill(dc, top, bottom, GRADIENT_FILL_RECT_V);
    // A plain frame and a dotted one.
    SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(255, 255, 255)));
    MoveToEx(dc, 10, 109, nullptr);
    LineTo(dc, 10, 10);
    LineTo(dc, 229, 10);
    SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
    LineTo(dc, 229, 109);
    LineTo(dc, 10, 109);
    SelectObject(dc, CreatePen(PS_DOT, 1, RGB(255, 255, 0)));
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
    description.lfWeight = 700;
    SelectObject(dc, CreateFontIndirect(description));
    RECT button { 130, 70, 220, 100 };
    SelectObject(dc, CreatePen(PS_SOLID, 1, RGB(40, 40, 40)));
    SelectObject(dc, CreateSolidBrush(RGB(200, 160, 40)));
    RoundRect(dc, button.left, button.top, button.right, button.bottom, 8, 8);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawText(dc, u"&Play", -1, &button, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    EndPaint(window, &paint);
    return 0;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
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
    PumpPendingMessages();
    std::string golden = kGolden + "/scene.png";
    const char* update = std::getenv("CLIENTUPDATE_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(headless->SaveWindowPng(window, golden));
    }
    std::vector<uint8_t> bytes = ReadFile(golden);
    resources::MemeStream stream(static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), stream.Data());
    resources::cImage image;
    ASSERT_TRUE(image.Load(&stream, resources::kSourcePng)) << golden;
    ASSERT_EQ(image.width, 240);
    ASSERT_EQ(image.height, 120);
    // Pixels whose channels differ by more than 24 may make up at most 1% of the image.
    std::vector<uint32_t> pixels = headless->WindowPixels(window);
    int different = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* expected = &image.pixels[i * image.bitsPerPixel / 8]; // blue, green, red
        for (int channel = 0; channel < 3; ++channel) {
            int actual = static_cast<int>((pixels[i] >> (8 * channel)) & 0xFF);
            if (std::abs(actual - expected[channel]) > 24) {
                ++different;
                break;
            }
        }
    }
    EXPECT_LE(different, static_cast<int>(pixels.size() / 100)) << different << " pixels differ";
    ResetWindowSystem();
}

} // namespace
