// Toolkit windows on the X11 back-end under Xvfb: the shaped scene shows its screenshot and
// takes clicks only inside its shape, a hover ends when the pointer leaves to the desktop, an
// edit field in a toolkit window gets every typed character through the toolkit's loop, and a
// toolkit window minimizes and comes back under openbox.
#include "Scene.h"
#include "base/Charset.h"
#include "support/Golden.h"

// Xlib's macros last: they clash with names used above.
#include "support/XvfbTest.h"

namespace {

using namespace toolkit_test;

class ToolkitX11Test : public testing_support::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        g_log.clear();
    }
    void TearDown() override
    {
        if (m_scene && IsWindow(m_scene))
            DestroyWindow(m_scene);
        XvfbTest::TearDown();
    }
    // Opens the scene at (100, 100) and waits until the screen shows its play button.
    bool ShowScene()
    {
        ToolkitWindow* window = OpenScene(100, 100);
        m_scene = window->GetHWND();
        m_manager = &window->manager;
        return PumpUntil([&] { return ScreenPixel({ 250, 220 }) == 0xC8A028; }, 3, Pump);
    }
    bool Pumped(const std::function<bool()>& done) { return PumpUntil(done, 3, Pump); }

    HWND m_scene = nullptr;
    CPaintManagerUI* m_manager = nullptr;
};

TEST_F(ToolkitX11Test, TheShapedSceneShowsItsScreenshotAndTakesClicksInsideItsShape)
{
    ASSERT_TRUE(ShowScene());
    std::vector<uint32_t> pixels
        = MaskedToShape(m_scene, ScreenPixels({ 100, 100, 100 + kSceneWidth, 100 + kSceneHeight }));
    EXPECT_TRUE(testing_support::MatchesGolden(
        pixels, kSceneWidth, kSceneHeight, std::string(UI_GOLDEN_FOLDER) + "/scene.png"));

    FakeClick({ 101, 101 }); // a cut-off corner: the desktop's
    FakeClick({ 250, 220 }); // the play button
    EXPECT_TRUE(
        Pumped([] { return std::find(g_log.begin(), g_log.end(), "play:up") != g_log.end(); }));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "play:down"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "root:down"), 0);
}

TEST_F(ToolkitX11Test, AHoverEndsWhenThePointerLeavesToTheDesktop)
{
    ASSERT_TRUE(ShowScene());
    XTestFakeMotionEvent(m_test, 0, 250, 220, CurrentTime);
    XTestFakeMotionEvent(m_test, 0, 252, 222, CurrentTime);
    XSync(m_test, False);
    ASSERT_TRUE(Pumped([&] { return NameOf(m_manager->GetHover()) == "play"; }));
    XTestFakeMotionEvent(m_test, 0, 700, 500, CurrentTime);
    XSync(m_test, False);
    EXPECT_TRUE(Pumped([&] { return m_manager->GetHover() == nullptr; }));
    EXPECT_EQ(g_log.back(), "play:leave(-)");
}

TEST_F(ToolkitX11Test, AnEditFieldInAToolkitWindowGetsEveryTypedCharacter)
{
    ASSERT_TRUE(ShowScene());
    HWND edit = CreateWindowEx(
        0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 20, 80, 200, 20, m_scene, 1, nullptr, nullptr);
    ASSERT_TRUE(edit);
    SetFocus(edit);
    XTestFakeMotionEvent(m_test, 0, 150, 190, CurrentTime);
    XSync(m_test, False);
    PumpUntil([] { return false; }, 1, Pump);
    FakeKey(XK_a);
    FakeKey(XK_period);
    FakeKey(XK_minus);
    FakeKey(XK_2, true); // "@" on the server's US layout
    FakeKey(XK_b);
    FakeKey(XK_Num_Lock);
    FakeKey(XK_KP_1); // a numpad digit
    FakeKey(XK_Num_Lock);
    FakeKey(XK_KP_Add);
    EXPECT_TRUE(Pumped([&] { return GetWindowText(edit) == u"a.-@b1+"; }))
        << base::ToUtf8(GetWindowText(edit));
}

TEST_F(ToolkitX11Test, AToolkitWindowMinimizesAndComesBackUnderAWindowManager)
{
    ASSERT_TRUE(StartWindowManager()) << "openbox did not start";
    ASSERT_TRUE(ShowScene());
    ShowWindow(m_scene, SW_MINIMIZE);
    EXPECT_TRUE(Pumped([&] { return WindowState("scene") == IconicState; }));
    EXPECT_TRUE(IsIconic(m_scene));
    ShowWindow(m_scene, SW_RESTORE);
    EXPECT_TRUE(Pumped([&] { return WindowState("scene") == NormalState; }));
    EXPECT_TRUE(Pumped([&] { return ScreenPixel({ 250, 220 }) == 0xC8A028; }));
    EXPECT_FALSE(IsIconic(m_scene));
}

TEST_F(ToolkitX11Test, OneOfEachControlShowsItsScreenshotAndAnswersTheMouseAndKeys)
{
    ToolkitWindow* window = OpenControlsScene(100, 100);
    m_scene = window->GetHWND();
    CPaintManagerUI& manager = window->manager;
    ASSERT_TRUE(Pumped([&] { return ScreenPixel({ 100 + 10 + 95, 100 + 10 + 3 }) == 0x2878C8; }));
    std::vector<uint32_t> pixels
        = ScreenPixels({ 100, 100, 100 + kControlsWidth, 100 + kControlsHeight });
    EXPECT_TRUE(testing_support::MatchesGolden(
        pixels, kControlsWidth, kControlsHeight, std::string(UI_GOLDEN_FOLDER) + "/controls.png"));

    auto centre = [&](const char16_t* name) {
        RECT r = manager.FindControlByName(name)->GetPos();
        return platform::POINT { 100 + (r.left + r.right) / 2, 100 + (r.top + r.bottom) / 2 };
    };
    auto seen = [&](const std::string& line) {
        return std::find(g_log.begin(), g_log.end(), line) != g_log.end();
    };
    FakeClick(centre(u"play"));
    EXPECT_TRUE(Pumped([&] { return seen("notify:click:play"); }));
    FakeClick(centre(u"sq"));
    EXPECT_TRUE(Pumped([&] { return seen("notify:click:sq"); }));
    FakeClick(centre(u"option"));
    EXPECT_TRUE(Pumped([&] { return seen("notify:changed:option"); }));
    FakeClick(centre(u"check"));
    EXPECT_TRUE(Pumped([&] { return seen("notify:changed:check"); }));

    // Typing into the edit field through its native editor.
    auto* edit = static_cast<CSingleLineEditUI*>(manager.FindControlByName(u"edit"));
    FakeClick(centre(u"edit"));
    ASSERT_TRUE(Pumped([&] { return edit->GetEditorWindow() != nullptr; }));
    FakeKey(XK_End);
    FakeKey(XK_x);
    EXPECT_TRUE(Pumped([&] { return edit->GetText().ToUtf8() == "playerx"; }))
        << edit->GetText().ToUtf8();

    // The drop-down opens its list; Down and Return choose the next zone.
    auto* drop = static_cast<CDropDownUI*>(manager.FindControlByName(u"drop"));
    RECT box = drop->GetPos();
    FakeClick({ 100 + box.right - 5, 100 + (box.top + box.bottom) / 2 });
    ASSERT_TRUE(Pumped([&] { return drop->GetPopupWindow() != nullptr; }));
    EXPECT_TRUE(Pumped([&] { return platform::GetFocus() == drop->GetPopupWindow(); }));
    FakeKey(XK_Down);
    FakeKey(XK_Return);
    EXPECT_TRUE(Pumped([&] { return drop->GetPopupWindow() == nullptr; }));
    EXPECT_EQ(drop->GetText().ToUtf8(), "South");

    // Dragging the slider's thumb to the end of its track.
    auto* slider = static_cast<CSliderBarUI*>(manager.FindControlByName(u"slider"));
    RECT thumb = slider->ThumbRect(), track = slider->TrackRect();
    int thumbY = 100 + (thumb.top + thumb.bottom) / 2;
    XTestFakeMotionEvent(m_test, 0, 100 + (thumb.left + thumb.right) / 2, thumbY, CurrentTime);
    XTestFakeButtonEvent(m_test, 1, True, CurrentTime);
    XTestFakeMotionEvent(m_test, 0, 100 + track.right - 1, thumbY, CurrentTime);
    XTestFakeButtonEvent(m_test, 1, False, CurrentTime);
    XSync(m_test, False);
    EXPECT_TRUE(Pumped([&] { return slider->GetValue() >= 98; })) << slider->GetValue();
}

} // namespace
