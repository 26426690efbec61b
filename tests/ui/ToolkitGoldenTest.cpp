// Toolkit windows on the headless screen compared with their checked-in screenshots: the
// shaped scene, a page of marked-up text, and nested layouts.
#include "Scene.h"
#include "platform/PngFile.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/Golden.h"
#include "support/HeadlessScreen.h"
#include "ui/Containers.h"
#include "ui/Drawing.h"

#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;

// Writes the pixels as the golden picture when asked to, then compares them with it.
void CheckGolden(
    const std::vector<uint32_t>& pixels, int32_t width, int32_t height, const std::string& name)
{
    std::string golden = std::string(UI_GOLDEN_FOLDER) + "/" + name;
    // An update run still goes on to the comparison below, so the picture just written is read
    // back and checked too.
    if (testing_support::UpdatingGolden()) {
        std::vector<uint8_t> rgba;
        // Splits each pixel into red, green, blue and a fixed alpha of 255, dropping its own top
        // byte: 0x00C8A028 becomes C8 A0 28 FF.
        for (uint32_t pixel : pixels)
            rgba.insert(rgba.end(),
                { static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                    static_cast<uint8_t>(pixel), 255 });
        // A failed write leaves only this function, so the calling test still runs its clean-up.
        ASSERT_TRUE(WritePng(golden, width, height, rgba.data(), static_cast<size_t>(width) * 4));
    }
    EXPECT_TRUE(testing_support::MatchesGolden(pixels, width, height, golden));
}

// A control that shows a text through the markup renderer on a white page.
class Page : public CControlUI {
public:
    explicit Page(std::u16string text)
        : m_markup(std::move(text))
    {
    }
    void Paint(HDC dc, const RECT&) override
    {
        FillThemeRect(ThemeColorAt(87), dc, m_rect);
        // Leaves a margin of 8 on each side: a 260 x 180 control gives the text 244 x 164.
        RECT inside { m_rect.left + 8, m_rect.top + 8, m_rect.right - 8, m_rect.bottom - 8 };
        // m_count starts at the number of rectangles in m_links, so the two sizes must be changed
        // together.
        DrawMarkupText(dc, m_manager, inside, m_markup, ThemeColorAt(65), kNoThemeColor, m_links,
            m_count, DT_WORDBREAK);
    }

private:
    std::u16string m_markup;
    RECT m_links[8] = {};
    int32_t m_count = 8;
};

// Shows root in a borderless popup of the given size and returns what was drawn. Callers pass a
// control made with new and never delete it themselves.
std::vector<uint32_t> Shoot(HeadlessBackend& headless, CControlUI* root, SIZE size)
{
    auto* window = new ToolkitWindow([root](ToolkitWindow&) { return root; }, true);
    window->Create(nullptr, u"golden", WS_POPUP | WS_VISIBLE, 0, 0, 0, size.cx, size.cy);
    // Painting happens while messages are handled, so the queue is emptied before the pixels are
    // read, and they are read before the window is destroyed.
    PumpPendingMessages();
    std::vector<uint32_t> pixels = headless.WindowPixels(window->GetHWND());
    DestroyWindow(window->GetHWND());
    return pixels;
}

TEST(ToolkitGolden, TheSceneMatchesItsScreenshot)
{
    HeadlessBackend& headless = testing_support::UseHeadlessScreen(false);
    ToolkitWindow* window = OpenScene(0, 0);
    HWND handle = window->GetHWND();
    PumpPendingMessages();
    // The mask is taken from the live window, so this comes before DestroyWindow. The X11 test
    // compares its own window with the same scene.png, so a new picture has to suit both
    // back-ends.
    CheckGolden(MaskedToShape(handle, headless.WindowPixels(handle)), kSceneWidth, kSceneHeight,
        "scene.png");
    DestroyWindow(handle);
    ResetWindowSystem();
}

TEST(ToolkitGolden, APageOfMarkedUpText)
{
    HeadlessBackend& headless = testing_support::UseHeadlessScreen(false);
    auto* page = new Page(u"<f 6>Patch notes</f><p>"
                          u"<i 2>Version <b>5.0.8</b> brings <c #C00000>three fixes</c> and a "
                          u"<a>new server zone</a> for players in the north.<p>"
                          u"<h><x 12>Indented by twelve pixels, this paragraph wraps onto a "
                          u"second line and keeps its indent.<p>"
                          u"<c 81>&Download</c> 12 MB  <i 6> more");
    std::vector<uint32_t> pixels = Shoot(headless, page, { 260, 180 });
    CheckGolden(pixels, 260, 180, "markup.png");
    ResetWindowSystem();
}

TEST(ToolkitGolden, NestedLayouts)
{
    HeadlessBackend& headless = testing_support::UseHeadlessScreen(false);
    auto* window = new CWindowCanvasUI; // inset 10 on theme colour 1
    auto* column = new CVerticalLayoutUI;
    column->SetChildPadding(6);
    window->Add(column);
    auto* bar = new CHorizontalLayoutUI;
    bar->SetHeight(30);
    bar->SetChildPadding(4);
    // Distinct colours make a swapped or missing cell visible in the picture. These three set no
    // size, unlike the fixed cell added after them.
    for (COLORREF colour : { RGB(200, 60, 60), RGB(60, 160, 60), RGB(60, 60, 200) }) {
        auto* cell = new Probe("cell");
        cell->colour = colour;
        bar->Add(cell);
    }
    auto* fixed = new Probe("fixed");
    fixed->size = { 40, 0 };
    fixed->colour = RGB(40, 40, 40);
    bar->Add(fixed);
    column->Add(bar);
    auto* tiles = new CTileLayoutUI;
    for (int i = 0; i < 5; ++i) {
        auto* tile = new Probe("tile");
        // Heights grow 20, 26, 32, 38, 44, so the tiles are uneven. Red grows from 120 to 220 and
        // stays within a byte; more than six tiles would wrap it.
        tile->size = { 0, 20 + 6 * i };
        tile->colour = RGB(static_cast<uint8_t>(120 + 25 * i), 120, 200);
        tiles->Add(tile);
    }
    column->Add(tiles);
    auto* dialog = new CDialogLayoutUI;
    auto* a = new Probe("a");
    // Read as left, top, right, bottom, a is 60 x 20 and b is 50 x 20, starting 10 to the right of
    // a and 10 lower.
    a->SetAttribute(u"pos", u"100,100,160,120");
    a->colour = RGB(230, 180, 40);
    auto* b = new Probe("b");
    b->SetAttribute(u"pos", u"170,110,220,130");
    b->colour = RGB(40, 180, 230);
    dialog->Add(a);
    dialog->Add(b);
    auto* dialogCanvas = new CControlCanvasUI;
    dialogCanvas->SetHeight(40);
    dialogCanvas->Add(dialog);
    column->Add(dialogCanvas);
    // The whole tree is built before this call, as the picture is taken once, right after the
    // window opens.
    std::vector<uint32_t> pixels = Shoot(headless, window, { 240, 260 });
    CheckGolden(pixels, 240, 260, "layouts.png");
    ResetWindowSystem();
}

TEST(ToolkitGolden, OneOfEachControl)
{
    HeadlessBackend& headless = testing_support::UseHeadlessScreen(false);
    ToolkitWindow* window = OpenControlsScene(0, 0);
    HWND handle = window->GetHWND();
    // Unlike the other pictures, this one is pumped with the toolkit's own message hook, which
    // sees the messages as they are handled.
    PumpPendingMessages(CPaintManagerUI::PreTranslateMessage);
    // The window's pixels are compared unmasked here. The X11 test checks its screen against this
    // controls.png as well.
    CheckGolden(headless.WindowPixels(handle), kControlsWidth, kControlsHeight, "controls.png");
    DestroyWindow(handle);
    ResetWindowSystem();
}

} // namespace
