// The controls on the headless back-end, driven by input: buttons and their state images,
// option and check boxes, the progress bar, the slider, the edit field with its native editor,
// text panel links, and the drop-down with its pop-up list.
#include "ui/Controls.h"

#include "Probes.h"
#include "platform/EditControl.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;
using ::testing::ElementsAre;

// With the window away from the screen's corner, client and screen coordinates differ by 100, so
// mixing them up makes a test miss its target.
constexpr POINT kOrigin { 100, 100 };

POINT Screen(POINT client)
{
    return { kOrigin.x + client.x, kOrigin.y + client.y };
}

// The result is in the client coordinates of whichever window holds the control. For an item in an
// open drop-down list that is the pop-up, not the main window.
POINT Centre(CControlUI* control)
{
    RECT r = control->GetPos();
    return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
}

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_screen = &testing_support::UseHeadlessScreen();
        g_log.clear();
    }
    void TearDown() override
    {
        // ClosingTheWindowWhileTheListIsOpenIsSafe destroys the window itself, so the handle is
        // tested first. The window object outlives its window here and is deleted by the fixture.
        if (m_window && IsWindow(m_window->GetHWND()))
            DestroyWindow(m_window->GetHWND());
        delete m_window;
        ResetWindowSystem();
    }
    // A 300 x 200 window at (100, 100) whose root box holds the control at `pos`.
    template <typename T> T* Show(T* control, RECT pos)
    {
        m_window = new ToolkitWindow([control, pos](ToolkitWindow&) {
            auto* root = new Box("root");
            root->colour = RGB(255, 255, 255);
            root->Add(control, pos);
            // A second tab stop gives the focus somewhere else to go; a click at (270, 170) lands
            // on it.
            root->Add(new Probe("elsewhere", UI_FLAG_TABSTOP), { 250, 150, 290, 190 });
            return root;
        });
        m_window->Create(
            nullptr, u"controls", WS_POPUP | WS_VISIBLE, 0, kOrigin.x, kOrigin.y, 300, 200);
        Pump();
        // Drops what showing the window logged, so that Notifications holds only what the test
        // itself causes.
        g_log.clear();
        return control;
    }
    // Gives the logged notifications in the order they came. Lines with "focus" anywhere in them
    // are left out, so a control with that word in its name would vanish from the list too.
    std::vector<std::string> Notifications() const
    {
        std::vector<std::string> out;
        for (const std::string& line : g_log)
            if (line.rfind("notify:", 0) == 0 && line.find("focus") == std::string::npos)
                out.push_back(line);
        return out;
    }
    // Takes client coordinates, unlike the screen's own Click, and handles the messages before it
    // returns, so a test can check the effect at once.
    void Click(POINT client)
    {
        m_screen->Click(Screen(client));
        Pump();
    }
    COLORREF Pixel(POINT client)
    {
        uint32_t argb = m_screen->PixelAt(m_window->GetHWND(), client);
        // Turns the pixel's alpha, red, green, blue order into a COLORREF: 0xFFC80000 becomes
        // RGB(200, 0, 0). The alpha is dropped.
        return RGB(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
            static_cast<uint8_t>(argb));
    }
    CPaintManagerUI& Manager() { return m_window->manager; }

    HeadlessBackend* m_screen = nullptr;
    ToolkitWindow* m_window = nullptr;
};

TEST_F(ControlsTest, AClickIsAPressAndAReleaseInside)
{
    auto* button = Show(new CButtonUI, { 10, 10, 90, 40 });
    button->SetName(u"play");
    button->SetText(u"&Play");
    // The letter after the & becomes the shortcut, in upper case.
    EXPECT_EQ(button->GetShortcut(), u'P');
    // Out while held: no click; back in: a click.
    m_screen->PressButton(Screen({ 20, 20 }), true);
    m_screen->MoveMouse(Screen({ 200, 100 }));
    Pump();
    // The button is still held here, but the pointer is outside, so it no longer looks pressed.
    EXPECT_EQ(button->GetState() & UI_STATE_PUSHED, 0u);
    m_screen->PressButton(Screen({ 200, 100 }), false);
    Pump();
    EXPECT_TRUE(Notifications().empty());
    m_screen->PressButton(Screen({ 20, 20 }), true);
    m_screen->MoveMouse(Screen({ 200, 100 }));
    m_screen->MoveMouse(Screen({ 30, 20 }));
    m_screen->PressButton(Screen({ 30, 20 }), false);
    Pump();
    // One click from two presses: the first was released outside, while leaving and coming back
    // before the release does no harm.
    EXPECT_THAT(Notifications(), ElementsAre("notify:click:play"));
    // Disabled: nothing.
    g_log.clear();
    button->SetEnabled(false);
    Click({ 20, 20 });
    EXPECT_TRUE(Notifications().empty());
    // Calling Activate directly is no way around the disabled state.
    EXPECT_FALSE(button->Activate());
}

TEST_F(ControlsTest, AScriptButtonShowsTheImageOfItsState)
{
    // Makes an 8 x 8 picture of one colour with a 2 x 2 black corner. On the button at 10 to 50,
    // the point (11, 11) shows that corner and (30, 30) the colour.
    auto solid = [](COLORREF colour) {
        HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        FillRect(dc, { 0, 0, 8, 8 }, CreateSolidBrush(colour));
        FillRect(dc, { 0, 0, 2, 2 }, CreateSolidBrush(RGB(0, 0, 0))); // a see-through corner
        DeleteDC(dc);
        return bitmap;
    };
    auto* button = Show(new SQButtonUI, { 10, 10, 50, 50 });
    // The slots are 0 for normal, 1 for pressed, 2 for hover and 3 for disabled. The last argument
    // makes black see-through for that slot alone.
    button->SetImage(0, solid(RGB(200, 0, 0)), true);
    button->SetImage(1, solid(RGB(0, 200, 0)), false);
    button->SetImage(2, solid(RGB(0, 0, 200)), false);
    Pump();
    EXPECT_EQ(Pixel({ 30, 30 }), RGB(200, 0, 0));
    EXPECT_EQ(Pixel({ 11, 11 }), RGB(255, 255, 255)); // black is see-through in the masked slot
    m_screen->MoveMouse(Screen({ 30, 30 }));
    Pump();
    EXPECT_EQ(Pixel({ 30, 30 }), RGB(0, 0, 200)); // hover
    m_screen->PressButton(Screen({ 30, 30 }), true);
    Pump();
    EXPECT_EQ(Pixel({ 30, 30 }), RGB(0, 200, 0)); // pressed
    EXPECT_EQ(Pixel({ 11, 11 }), RGB(0, 0, 0)); // no mask on this one
    m_screen->PressButton(Screen({ 30, 30 }), false);
    // Disabled without a disabled image: nothing drawn; with one: that one, even when hot.
    button->SetEnabled(false);
    Pump();
    // White is the root box behind the button. The button does not fall back to its normal
    // picture, even though slot 0 is filled.
    EXPECT_EQ(Pixel({ 30, 30 }), RGB(255, 255, 255));
    button->SetImage(3, solid(RGB(90, 90, 90)), false);
    Pump();
    EXPECT_EQ(Pixel({ 30, 30 }), RGB(90, 90, 90));
    LRESULT result = 0;
    // The manager still reports a press over the disabled button as handled.
    EXPECT_TRUE(Manager().HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(30, 30), result));
}

TEST_F(ControlsTest, OptionsReportChangesAndCheckBoxesEveryToggle)
{
    auto* option = Show(new COptionUI, { 10, 10, 120, 40 });
    option->SetName(u"zone");
    Click({ 15, 20 });
    Click({ 15, 20 }); // already selected: nothing
    EXPECT_THAT(Notifications(), ElementsAre("notify:changed:zone"));
    EXPECT_TRUE(option->IsSelected());

    g_log.clear();
    CCheckUI check;
    // The box is not in the window's tree; it gets the manager so that its notifications reach the
    // same log.
    check.SetManager(&Manager(), nullptr);
    check.SetName(u"windowed");
    EXPECT_TRUE(check.Activate());
    // The second call clears the box again and is reported just like the first, whereas an option
    // that is already selected stays silent.
    EXPECT_TRUE(check.Activate());
    EXPECT_FALSE(check.IsChecked());
    check.SetCheck(true); // no notification
    EXPECT_THAT(Notifications(), ElementsAre("notify:changed:windowed", "notify:changed:windowed"));
}

TEST_F(ControlsTest, TheProgressBarDrawsWithinZeroAndItsMaximum)
{
    // The bar is 102 wide with one pixel of edge on each side. The 100 left make one pixel per
    // unit at a maximum of 100.
    auto* bar = Show(new CProgressBarUI, { 10, 10, 112, 30 }); // 100 pixels inside the edge
    struct Case {
        int32_t max;
        int32_t value;
        int32_t filled;
    };
    // Values below zero fill nothing and values past the maximum fill the whole bar. A maximum of
    // 0 or less also fills nothing, whatever the value.
    for (Case c : { Case { 100, 50, 50 }, Case { 100, 0, 0 }, Case { 100, -40, 0 },
             Case { 100, 150, 100 }, Case { 0, 5, 0 }, Case { -3, -5, 0 } }) {
        bar->SetMax(c.max);
        bar->SetValue(c.value);
        RECT filled = bar->FilledRect();
        // The rectangle may come out empty or inverted, so a negative width counts as 0.
        EXPECT_EQ(filled.Width() > 0 ? filled.Width() : 0, c.filled) << c.value << " of " << c.max;
        InvalidateRect(m_window->GetHWND(), nullptr, false);
        Pump(); // paints without dividing by zero
    }
    // The last case left the maximum at -3, so it is set again before the value.
    bar->SetMax(100);
    bar->SetValue(150);
    EXPECT_EQ(bar->GetValue(), 100);
}

TEST_F(ControlsTest, TheSliderFollowsDragsKeysAndTheWheel)
{
    auto* slider = Show(new CSliderBarUI, { 10, 10, 130, 50 });
    slider->SetName(u"volume");
    slider->SetRange(0, 10);
    // Done before the log is cleared, so the two notifications counted below come from the two
    // keys.
    slider->SetValue(5);
    slider->SetFocus();
    g_log.clear();
    LRESULT result = 0;
    Manager().HandleMessage(WM_KEYDOWN, VK_LEFT, 0, result);
    EXPECT_EQ(slider->GetValue(), 4); // 1 % of 10 is raised to 1
    Manager().HandleMessage(WM_KEYDOWN, VK_UP, 0, result);
    EXPECT_EQ(slider->GetValue(), 5);
    slider->SetValue(5); // unchanged: no notification
    EXPECT_EQ(Notifications().size(), 2u);

    // Dragging the thumb to the right end of the track.
    RECT thumb = slider->ThumbRect();
    RECT track = slider->TrackRect();
    // The press is on the middle of the thumb, so this is a drag and not a click on the track.
    m_screen->PressButton(
        Screen({ (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2 }), true);
    // The right edge is exclusive, so right - 1 is the last pixel of the track. It gives 9, just
    // short of the full 10.
    m_screen->MoveMouse(Screen({ track.right - 1, 30 }));
    m_screen->PressButton(Screen({ track.right - 1, 30 }), false);
    Pump();
    EXPECT_EQ(slider->GetValue(), 9);
    // Turning the wheel by -120 raises the value here, from 9 to 10.
    m_screen->TurnWheel(Screen({ 60, 30 }), -120);
    Pump();
    EXPECT_EQ(slider->GetValue(), 10);

    // A handler that sets the value again does not recurse.
    int calls = 0;
    m_window->onNotify = [&](NotifyMsgUI& msg) {
        // The limit of 1000 only ends a runaway: should the slider notify from within its own
        // notification, the count check fails instead of the stack overflowing.
        if (msg.sType.ToUtf8() == "changed" && ++calls < 1000)
            slider->SetValue(slider->GetValue() - 1);
    };
    // Setting 3 notifies once. The handler then sets 2, which is kept but raises no second
    // notification, so calls stays at 1.
    slider->SetValue(3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(slider->GetValue(), 2);

    // A slider of no track width takes the minimum.
    CSliderBarUI narrow;
    narrow.SetPos({ 0, 0, 18, 40 });
    EventUI down;
    down.Type = UI_EVENT_BUTTONDOWN;
    down.ptMouse = { 9, 20 };
    // This slider has no manager or window, so the press and the release are handed to it
    // directly, at the same point.
    narrow.HandleEvent(down);
    down.Type = UI_EVENT_BUTTONUP;
    narrow.HandleEvent(down);
}

TEST_F(ControlsTest, TypingGoesThroughTheNativeEditorAndEveryChangeIsReported)
{
    auto* edit = new CSingleLineEditUI;
    edit->SetName(u"account");
    edit->SetText(u"old");
    Show(edit, { 10, 10, 200, 34 }); // the first tab stop: its editor opens at once
    HWND editor = edit->GetEditorWindow();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetFocus(), editor);
    EXPECT_EQ(GetWindowText(editor), u"old");
    // The editor opens with its text selected, so the first key replaces "old" with "a" and the
    // second makes "ab". Each key is one change and one notification.
    m_screen->PressKey('A', u'a'); // replaces the selected text
    m_screen->PressKey('B', u'b');
    Pump();
    EXPECT_EQ(edit->GetText().ToUtf8(), "ab");
    EXPECT_THAT(Notifications(), ElementsAre("notify:changed:account", "notify:changed:account"));
    // A click elsewhere closes the editor and keeps the text.
    Click({ 270, 170 });
    // The field forgets the editor's handle and the window itself is gone; the text typed so far
    // stays in the field.
    EXPECT_EQ(edit->GetEditorWindow(), nullptr);
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(edit->GetText().ToUtf8(), "ab");
    g_log.clear();
    // Setting the text it already has is no change and is not reported.
    edit->SetText(u"ab");
    EXPECT_TRUE(Notifications().empty());
}

TEST_F(ControlsTest, AnEditFieldThatGoesTakesItsEditorAlong)
{
    auto* edit = Show(new CSingleLineEditUI, { 10, 10, 200, 34 });
    Click({ 50, 20 });
    HWND editor = edit->GetEditorWindow();
    ASSERT_NE(editor, nullptr);
    auto* root = static_cast<Box*>(Manager().GetRoot());
    // The field is the first child, since Show adds it before the other probe. It leaves the
    // root's list before it is deleted, so the root is not left with a pointer to a dead control.
    root->children.erase(root->children.begin());
    delete edit;
    Pump();
    EXPECT_FALSE(IsWindow(editor));
    // The editor had the focus. A key pressed after the field is gone must not reach it through a
    // handle or pointer left behind.
    m_screen->PressKey('A', u'a');
    Pump();
}

TEST_F(ControlsTest, EachLinkOfATextPanelRaisesOneLinkNotification)
{
    auto* text = Show(new CTextPanelUI, { 10, 10, 290, 60 });
    text->SetName(u"news");
    text->SetText(u"<a>first</a> and <a>second</a>");
    Pump();
    ASSERT_EQ(text->GetLinkCount(), 2);
    // Links count from 0, so this is the second one. The rectangle is in client coordinates, as
    // Click expects.
    RECT second = text->GetLink(1);
    Click({ (second.left + second.right) / 2, (second.top + second.bottom) / 2 });
    // The notification carries the panel's name, not the link's.
    EXPECT_THAT(Notifications(), ElementsAre("notify:link:news"));
    g_log.clear();
    Click({ 280, 50 }); // beside the links
    EXPECT_TRUE(Notifications().empty());
    EXPECT_EQ(text->GetControlFlags(), UI_FLAG_SETCURSOR);
}

// Reuses the window and the log of ControlsTest for drop-downs that hold item0, item1 and so on.
class DropDownTest : public ControlsTest {
protected:
    // The items are added before Show, so the drop-down already has them when it gets its manager
    // and can select the first.
    CDropDownUI* Open(int items = 3)
    {
        auto* drop = new CDropDownUI;
        drop->SetName(u"country");
        for (int i = 0; i < items; ++i) {
            auto* item = new CListLabelElementUI;
            // Name and text are the same: the name shows up in the log and the text in the
            // drop-down's own GetText. The letters are plain ASCII, so they widen one by one.
            std::string name = "item" + std::to_string(i);
            item->SetName(std::u16string(name.begin(), name.end()));
            item->SetText(std::u16string(name.begin(), name.end()));
            drop->Add(item);
        }
        Show(drop, { 10, 10, 150, 32 });
        return drop;
    }
};

TEST_F(DropDownTest, OpensItsListAndChoosesWithTheMouse)
{
    CDropDownUI* drop = Open();
    EXPECT_EQ(drop->GetCurSel(), 0); // the first item once bound
    EXPECT_EQ(drop->GetText().ToUtf8(), "item0");
    Click({ 140, 20 });
    HWND popup = drop->GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_THAT(Notifications(), ElementsAre("notify:dropdown:country"));
    RECT where;
    GetWindowRect(popup, &where);
    // The list opens right under the control: 100 + 10 from the left and 100 + 32 from the top.
    EXPECT_EQ(where.left, 110);
    EXPECT_EQ(where.top, 132);
    // The items now live in the pop-up: click the third.
    CControlUI* third = drop->GetItem(2);
    POINT inside = Centre(third);
    g_log.clear();
    // The item's position is relative to the pop-up, so the pop-up's own corner is added instead
    // of the main window's.
    m_screen->Click({ where.left + inside.x, where.top + inside.y });
    Pump();
    EXPECT_EQ(drop->GetCurSel(), 2);
    EXPECT_FALSE(IsWindow(popup)); // a click in the list ends it
    // The item reports its click first, then the drop-down the new selection; code that waits for
    // the choice should listen to the second.
    EXPECT_THAT(
        Notifications(), ElementsAre("notify:itemclick:item2", "notify:itemselect:country"));
    // The pop-up only borrows the items. Once it closes they belong to the main window's manager
    // again, with an empty position so that they take no clicks there.
    EXPECT_EQ(third->GetManager(), &Manager());
    EXPECT_EQ(third->GetPos(), RECT {});
}

TEST_F(DropDownTest, KeysMoveTheSelectionAndEscapeRestoresIt)
{
    CDropDownUI* drop = Open();
    drop->SetFocus();
    LRESULT result = 0;
    // With the list closed, the keys go to the focused drop-down and change the selection
    // directly.
    Manager().HandleMessage(WM_KEYDOWN, VK_DOWN, 0, result);
    EXPECT_EQ(drop->GetCurSel(), 1);
    Manager().HandleMessage(WM_KEYDOWN, VK_END, 0, result);
    EXPECT_EQ(drop->GetCurSel(), 2);
    Manager().HandleMessage(WM_KEYDOWN, VK_HOME, 0, result);
    EXPECT_EQ(drop->GetCurSel(), 0);

    drop->Activate();
    HWND popup = drop->GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    // With the list open, the keys are pressed on the screen so that they reach the window with
    // the focus. Each one moves the selection at once, from 0 to 2.
    m_screen->PressKey(VK_DOWN);
    m_screen->PressKey(VK_DOWN);
    Pump();
    EXPECT_EQ(drop->GetCurSel(), 2);
    m_screen->PressKey(VK_ESCAPE);
    Pump();
    // Escape goes back to what was selected when the list opened, undoing both steps.
    EXPECT_EQ(drop->GetCurSel(), 0);
    EXPECT_FALSE(IsWindow(popup));

    drop->Activate();
    m_screen->PressKey(VK_DOWN);
    m_screen->PressKey(VK_RETURN);
    Pump();
    // Return keeps the choice: one step down from the restored 0.
    EXPECT_EQ(drop->GetCurSel(), 1);
    EXPECT_EQ(drop->GetPopupWindow(), nullptr);
}

TEST_F(DropDownTest, ClosesWhenTheFocusGoesToAnotherWindow)
{
    CDropDownUI* drop = Open();
    drop->Activate();
    HWND popup = drop->GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    // A window without content, on the stack. It is destroyed by hand below, before its object
    // goes out of scope.
    ToolkitWindow other(nullptr);
    HWND otherWindow = other.Create(nullptr, u"other", WS_POPUP | WS_VISIBLE, 0, 600, 600, 50, 50);
    SetFocus(otherWindow);
    Pump();
    EXPECT_FALSE(IsWindow(popup));
    // Losing the focus gives the items back just as a choice does.
    EXPECT_EQ(drop->GetItem(0)->GetManager(), &Manager());
    DestroyWindow(otherWindow);
}

TEST_F(DropDownTest, ItemsChangedWhileTheListIsOpenAreSafe)
{
    // A "dropdown" handler that rebuilds the items: the open pop-up must not keep the old ones.
    CDropDownUI* drop = Open();
    // The handler runs while the click that opens the list is still being handled, so the items
    // are replaced in the middle of opening.
    m_window->onNotify = [&](NotifyMsgUI& msg) {
        if (msg.sType.ToUtf8() != "dropdown")
            return;
        drop->RemoveAll();
        auto* item = new CListLabelElementUI;
        item->SetText(u"fresh");
        drop->Add(item);
    };
    Click({ 140, 20 });
    Pump();
    EXPECT_EQ(drop->GetCount(), 1);
    // The point lies in the area under the control where the list opens. Mouse, key and repaint
    // would each touch an item that RemoveAll has destroyed if a pointer to it had been kept.
    m_screen->MoveMouse({ 150, 150 });
    m_screen->PressKey(VK_DOWN);
    Pump();
    InvalidateRect(m_window->GetHWND(), nullptr, false);
    Pump();
}

TEST_F(DropDownTest, ClosingTheWindowWhileTheListIsOpenIsSafe)
{
    CDropDownUI* drop = Open();
    drop->Activate();
    HWND popup = drop->GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    DestroyWindow(m_window->GetHWND()); // takes the pop-up (owned) and the tree along
    Pump();
    EXPECT_FALSE(IsWindow(popup));
}

TEST_F(DropDownTest, SelectionChecksTheItemBeforeChangingAnything)
{
    CDropDownUI* drop = Open();
    drop->GetItem(1)->SetEnabled(false);
    // A disabled item is refused before the old one is deselected. Otherwise item 0 would lose its
    // mark although the index still says 0.
    EXPECT_FALSE(drop->SelectItem(1));
    EXPECT_EQ(drop->GetCurSel(), 0);
    EXPECT_TRUE(static_cast<CListElementUI*>(drop->GetItem(0))->IsSelected());
    EXPECT_TRUE(drop->SelectItem(99)); // clamped to the last
    EXPECT_EQ(drop->GetCurSel(), 2);
    CDropDownUI empty;
    // Clamping has nothing to clamp to when there are no items: the call is refused and the
    // selection stays at -1.
    EXPECT_FALSE(empty.SelectItem(0));
    EXPECT_EQ(empty.GetCurSel(), -1);
}

} // namespace
