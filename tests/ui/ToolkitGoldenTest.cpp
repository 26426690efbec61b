// The toolkit's scene window on the headless screen compared with its checked-in screenshot.
#include "Scene.h"
#include "platform/PngFile.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/Golden.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;

TEST(ToolkitGolden, TheSceneMatchesItsScreenshot)
{
    HeadlessBackend& headless = testing_support::UseHeadlessScreen(false);
    ToolkitWindow* window = OpenScene(0, 0);
    HWND handle = window->GetHWND();
    PumpPendingMessages();
    std::vector<uint32_t> pixels = MaskedToShape(handle, headless.WindowPixels(handle));
    std::string golden = std::string(UI_GOLDEN_FOLDER) + "/scene.png";
    if (testing_support::UpdatingGolden()) {
        std::vector<uint8_t> rgba;
        for (uint32_t pixel : pixels)
            rgba.insert(rgba.end(),
                { static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                    static_cast<uint8_t>(pixel), 255 });
        ASSERT_TRUE(WritePng(golden, kSceneWidth, kSceneHeight, rgba.data(), kSceneWidth * 4));
    }
    EXPECT_TRUE(testing_support::MatchesGolden(pixels, kSceneWidth, kSceneHeight, golden));
    DestroyWindow(handle);
    ResetWindowSystem();
}

} // namespace
