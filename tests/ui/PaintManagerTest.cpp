// The paint manager on the headless back-end: input routed to the controls of a tree, the order
// of events and notifications, focus and keys, the wheel, control timers, tooltips, layout and
// double-buffered painting, and what must stay safe when handlers delete windows and trees.
#include "Probes.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"
#include "ui/ThemeTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;
using ::testing::ElementsAre;

// Screen position of the test windows. Two tests write 100, 100 straight into Create and still
// convert points with Screen(), so a change here has to be made there too.
constexpr POINT kOrigin { 100, 100 };

// Client to screen: a borderless popup has its client area at the window's own corner, so
// Screen(20, 20) is { 120, 120 }. Tests that call HandleMessage directly pass client points and
// skip this.
POINT Screen(int x, int y)
{
    return { kOrigin.x + x, kOrigin.y + y };
}

// Tests work in two ways. They either send input through m_screen and then Pump(), which runs the
// whole path from queue to control, or they call HandleMessage and TranslateKeys on the manager
// directly to see the return value. Both leave their trace in g_log, which the tests compare in
// order.
class PaintManagerTest : public ::testing::Test {
protected:
    // The headless screen has to be in place before a test creates a window. g_log is shared by
    // all tests of the program, so lines left by an earlier one are dropped here.
    void SetUp() override
    {
        m_screen = &testing_support::UseHeadlessScreen();
        g_log.clear();
    }
    // The window is destroyed while its C++ object still exists, because the last messages go
    // through that object. A window that deletes itself must stay out of m_window, or it would be
    // deleted twice.
    void TearDown() override
    {
        if (m_window)
            DestroyWindow(m_window->GetHWND());
        delete m_window;
        ResetWindowSystem();
    }

    // A 300 x 200 window whose root box holds a and b (tab stops) and a label with shortcut
    // "x" before c.
    void Open(std::function<void(Box&)> more = nullptr)
    {
        // Create runs this lambda while it handles WM_CREATE, so m_root and the probe pointers are
        // set by the time it returns.
        m_window = new ToolkitWindow([this, more](ToolkitWindow&) {
            m_root = new Box("root");
            m_a = m_root->Add(new Probe("a", UI_FLAG_TABSTOP), { 10, 10, 60, 40 });
            m_b = m_root->Add(new Probe("b", UI_FLAG_TABSTOP), { 70, 10, 120, 40 });
            m_label = m_root->Add(new Probe("label", 0, u"LabelProbe"), { 10, 50, 60, 70 });
            m_label->SetShortcut(u'x');
            m_c = m_root->Add(new Probe("c", UI_FLAG_TABSTOP), { 70, 50, 120, 70 });
            // Controls added by the caller come after c: last in tab order, on top in hit tests,
            // and second when a name is repeated.
            if (more)
                more(*m_root);
            return m_root;
        });
        ASSERT_TRUE(m_window->Create(
            nullptr, u"test", WS_POPUP | WS_VISIBLE, 0, kOrigin.x, kOrigin.y, 300, 200));
        // The first paint lays out the tree and gives a the focus. Tests therefore start with
        // every rectangle set, a focused and an empty log.
        Pump();
        g_log.clear();
    }
    CPaintManagerUI& Manager() { return m_window->manager; }
    HWND Hwnd() { return m_window->GetHWND(); }

    HeadlessBackend* m_screen = nullptr;
    ToolkitWindow* m_window = nullptr;
    // Borrowed pointers: a Box deletes its children, so these dangle once the tree or the control
    // is gone. They stay null in tests that build their own window without them.
    Box* m_root = nullptr;
    Probe *m_a = nullptr, *m_b = nullptr, *m_label = nullptr, *m_c = nullptr;
};

TEST_F(PaintManagerTest, FirstPaintLaysOutRaisesWindowInitAndFocusesTheFirstTabStop)
{
    // Built by hand because Open() pumps and clears the log, which would hide the very events
    // checked here.
    m_window = new ToolkitWindow([this](ToolkitWindow&) {
        m_root = new Box("root");
        m_a = m_root->Add(new Probe("a", UI_FLAG_TABSTOP), { 10, 10, 60, 40 });
        return m_root;
    });
    m_window->Create(nullptr, u"test", WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 200);
    EXPECT_EQ(m_root->layouts, 0); // layout waits for the paint
    Pump();
    EXPECT_EQ(m_root->GetPos(), (RECT { 0, 0, 300, 200 }));
    EXPECT_EQ(m_a->GetPos(), (RECT { 10, 10, 60, 40 }));
    // The window's notification comes first, then the control's event, then the notification about
    // that event.
    EXPECT_THAT(g_log, ElementsAre("notify:windowinit:root", "a:setfocus", "notify:setfocus:a"));
    EXPECT_TRUE(m_a->IsFocused());

    // Changes ask for one layout at the next paint, however many there are.
    int before = m_root->layouts;
    // The calls end with a visible as before, so just the request for a layout remains; three
    // calls raise the count by one.
    m_a->SetVisible(false);
    m_a->SetVisible(true);
    m_a->SetVisible(true);
    EXPECT_TRUE(Manager().IsLayoutNeeded());
    Pump();
    EXPECT_EQ(m_root->layouts, before + 1);
    EXPECT_FALSE(Manager().IsLayoutNeeded());
}

TEST_F(PaintManagerTest, MouseMovesClicksAndCaptureReachTheRightControls)
{
    Open();
    // (20, 20) lies in a and (80, 20) in b. Pumping after each step has it handled before the next
    // one is made.
    m_screen->MoveMouse(Screen(20, 20));
    Pump();
    m_screen->MoveMouse(Screen(80, 20));
    Pump();
    // The name in brackets is the other control of the change: where the mouse goes for a leave,
    // where it came from for an enter, "-" for none.
    EXPECT_THAT(g_log, ElementsAre("a:enter(-)", "a:leave(b)", "b:enter(a)"));

    g_log.clear();
    // Probes leave moves out of the log by default; b now logs them, so a move sent to b while the
    // mouse is over a shows up.
    m_b->logged = [](uint32_t) { return true; };
    m_screen->PressButton(Screen(80, 20), true);
    Pump();
    EXPECT_EQ(GetCapture(), Hwnd());
    // While the button is held, moves go to the pressed control, even over another.
    m_screen->MoveMouse(Screen(20, 20));
    Pump();
    m_screen->PressButton(Screen(20, 20), false);
    Pump();
    EXPECT_EQ(GetCapture(), nullptr);
    // Focus passes from a to b before the button event arrives. Moving to a then changes the hover
    // as usual, yet the move and the release both go to b, which was pressed.
    EXPECT_THAT(g_log,
        ElementsAre("a:killfocus(b)", "notify:killfocus:a", "b:setfocus", "notify:setfocus:b",
            "b:down", "b:leave(a)", "a:enter(b)", "b:move", "b:up"));
}

TEST_F(PaintManagerTest, PressingAScriptButtonIsHandledAndOtherControlsAreNot)
{
    // A plain Probe that answers "SQButton" from GetClass, so the different result comes from the
    // class name and not from the SQButtonUI type.
    Open([](Box& root) { root.Add(new Probe("sq", 0, u"SQButton"), { 200, 10, 250, 40 }); });
    LRESULT result = 0;
    // The return value tells whether the message was consumed. Each press is followed by its
    // release so that the next press starts with no button held. The points hit sq, then a, then
    // the bare root.
    EXPECT_TRUE(Manager().HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(210, 20), result));
    Manager().HandleMessage(WM_LBUTTONUP, 0, MakeLParam(210, 20), result);
    EXPECT_FALSE(Manager().HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(20, 20), result));
    Manager().HandleMessage(WM_LBUTTONUP, 0, MakeLParam(20, 20), result);
    EXPECT_FALSE(Manager().HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(290, 190), result));
}

TEST_F(PaintManagerTest, EventsNoControlHandlesBubbleToTheRootAndStop)
{
    Open();
    // With bubbles set, c hands the character on to CControlUI::HandleEvent. The root leaves
    // bubbles false and keeps what it gets, so the log ends there.
    m_c->bubbles = true;
    m_c->SetFocus();
    g_log.clear();
    LRESULT result = 0;
    Manager().HandleMessage(WM_CHAR, 'q', 0, result);
    EXPECT_THAT(g_log, ElementsAre("c:char", "root:char"));
}

TEST_F(PaintManagerTest, TheWheelScrollsTheFocusControlThreeLinesANotch)
{
    Open();
    m_a->SetFocus();
    // A full notch is 120 and stands for three lines, so 40 gives 40 * 3 / 120 = 1 and -240 gives
    // 6. The number after "wheel" is the direction: 1 for a negative delta, otherwise 0.
    struct Case {
        int delta;
        int scrolls;
        const char* wheel;
    };
    for (Case c : { Case { 120, 3, "a:wheel(0)" }, Case { 40, 1, "a:wheel(0)" },
             Case { -240, 6, "a:wheel(1)" }, Case { 0, 0, "a:wheel(0)" } }) {
        g_log.clear();
        LRESULT result = 0;
        // The signed delta travels in the high word of wParam; -240 is 0xFF10 there and has to be
        // read back as a signed 16-bit number.
        Manager().HandleMessage(WM_MOUSEWHEEL, MakeWParam(0, static_cast<uint32_t>(c.delta)),
            MakeLParam(20, 20), result);
        // One wheel event comes first, followed by the line scrolls. A delta of 0 still sends the
        // wheel event but no scroll.
        std::vector<std::string> expected { c.wheel };
        expected.insert(expected.end(), static_cast<size_t>(c.scrolls), "a:vscroll");
        EXPECT_EQ(g_log, expected) << "delta " << c.delta;
    }
}

TEST_F(PaintManagerTest, TabAndShiftTabWrapAroundTheTabStops)
{
    Open();
    ASSERT_TRUE(m_a->IsFocused());
    // Shift goes down before Tab and up after it, as on a keyboard, and the focus is read after
    // the pump.
    auto tab = [&](bool shift) {
        if (shift)
            m_screen->KeyEvent(VK_SHIFT, true);
        m_screen->PressKey(VK_TAB);
        if (shift)
            m_screen->KeyEvent(VK_SHIFT, false);
        Pump();
        return NameOf(Manager().GetFocus());
    };
    // The label has no UI_FLAG_TABSTOP, so the ring is a, b, c even though the label stands
    // between b and c in the tree.
    EXPECT_EQ(tab(false), "b");
    EXPECT_EQ(tab(false), "c");
    EXPECT_EQ(tab(false), "a"); // wraps to the first
    EXPECT_EQ(tab(true), "c"); // and back to the last
    EXPECT_EQ(tab(true), "b");
    EXPECT_TRUE(Manager().ShowsKeyboardCues());
}

TEST_F(PaintManagerTest, ReturnActivatesOkUnlessTheFocusWantsItAndEscapeActivatesCancel)
{
    Probe *ok = nullptr, *cancel = nullptr, *wants = nullptr;
    // The names "ok" and "cancel" are what sets these two apart: class and flags are the same as
    // those of other tab stops. Renaming them would break the test.
    Open([&](Box& root) {
        ok = root.Add(new Probe("ok", UI_FLAG_TABSTOP), { 200, 10, 250, 40 });
        cancel = root.Add(new Probe("cancel", UI_FLAG_TABSTOP), { 200, 50, 250, 80 });
        wants = root.Add(
            new Probe("multi", UI_FLAG_TABSTOP | UI_FLAG_WANTRETURN), { 200, 90, 250, 120 });
    });
    LRESULT result = 0;
    m_a->SetFocus();
    g_log.clear();
    // The focus is on a, which does not ask for Return, so the key is consumed. With the focus on
    // ok itself the next check expects false, which leaves the key to the control.
    EXPECT_TRUE(Manager().TranslateKeys(WM_KEYDOWN, VK_RETURN, 0));
    wants->SetFocus();
    ok->SetFocus();
    g_log.clear();
    EXPECT_FALSE(Manager().TranslateKeys(WM_KEYDOWN, VK_RETURN, 0)); // "ok" has the focus
    wants->SetFocus();
    // Cleared here so that the final check also proves that Return on "multi" activated nothing,
    // while Escape worked although "multi" had the focus.
    g_log.clear();
    EXPECT_FALSE(Manager().TranslateKeys(WM_KEYDOWN, VK_RETURN, 0)); // the focus wants it
    EXPECT_TRUE(Manager().TranslateKeys(WM_KEYDOWN, VK_ESCAPE, 0));
    EXPECT_THAT(g_log, ElementsAre("cancel:activate"));
    (void)result;
}

TEST_F(PaintManagerTest, AShortcutOnALabelFocusesAndActivatesTheNextControl)
{
    Open();
    // The shortcut was set as 'x' and is found as 'X', so case does not matter. The label cannot
    // take the focus, and c is the control added right after it.
    EXPECT_TRUE(Manager().TranslateKeys(WM_SYSCHAR, 'X', 0));
    EXPECT_EQ(Manager().GetFocus(), m_c);
    // The last line alone is compared because the focus change logs its own lines before the
    // activation.
    EXPECT_EQ(g_log.back(), "c:activate");
    EXPECT_FALSE(Manager().TranslateKeys(WM_SYSCHAR, 'Q', 0));
}

TEST_F(PaintManagerTest, ControlTimersHaveTheirOwnIdsAndDieWithTheirControl)
{
    Open();
    // Both controls use id 7, so the manager has to tell them apart by control and give each a
    // window timer of its own.
    ASSERT_TRUE(Manager().SetControlTimer(m_a, 7, 100));
    ASSERT_TRUE(Manager().SetControlTimer(m_b, 7, 150));
    // A window timer that a script chose with a small id lives beside them.
    SetTimer(Hwnd(), 17, 100, nullptr);
    // At 100 ms the timer of a is due and that of b, at 150, is not. The window timer 17 is due as
    // well but must not appear as a control's event.
    m_screen->AdvanceTime(100);
    Pump();
    EXPECT_THAT(g_log, ElementsAre("a:timer(7)", "notify:timer:a"));

    g_log.clear();
    delete m_b; // its timer goes with it
    // The Box still holds the deleted pointer at index 1, after a at 0. It has to go before
    // anything walks the children again, the Box destructor included.
    m_root->children.erase(m_root->children.begin() + 1);
    // The 200 ms span two periods of a, yet one event is logged: a timer that falls due again
    // before its message is taken adds no second one.
    m_screen->AdvanceTime(200);
    Pump();
    EXPECT_THAT(g_log, ElementsAre("a:timer(7)", "notify:timer:a"));
    EXPECT_TRUE(Manager().KillControlTimer(m_a, 7));
    EXPECT_FALSE(Manager().KillControlTimer(m_a, 7));
    g_log.clear();
    m_screen->AdvanceTime(500);
    Pump();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(PaintManagerTest, LeavingTheWindowClearsTheHoverControlAndLightsNothingElse)
{
    // A control at the top left corner would light up if the leave were replayed at (0, 0).
    Probe* corner = nullptr;
    Open([&](Box& root) { corner = root.Add(new Probe("corner"), { 0, 0, 5, 5 }); });
    m_screen->MoveMouse(Screen(20, 20));
    Pump();
    // A raw screen point, well outside the window's 100..400 by 100..300. No control is entered,
    // hence the "-" in the leave event.
    m_screen->MoveMouse({ 900, 900 });
    Pump();
    EXPECT_THAT(g_log, ElementsAre("a:enter(-)", "a:leave(-)"));
    EXPECT_EQ(Manager().GetHover(), nullptr);
    (void)corner;
}

TEST_F(PaintManagerTest, HoverShowsTheControlsTooltip)
{
    Open();
    m_b->SetToolTip(u"Bee");
    m_screen->MoveMouse(Screen(80, 20));
    Pump();
    m_screen->AdvanceTime(1100);
    Pump();
    EXPECT_THAT(g_log, ElementsAre("b:enter(-)", "b:hover"));
    HWND tip = nullptr;
    // The tip is a top-level window of its own, found by the class name of the system's tooltip
    // control. Returning true keeps the enumeration going to the end.
    EnumWindows([&](HWND window) {
        if (GetClassName(window) == u"tooltips_class32")
            tip = window;
        return true;
    });
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(IsWindowVisible(tip));
    // Control a has no tooltip text, so moving onto it must take the tip of b away.
    m_screen->MoveMouse(Screen(20, 20));
    Pump();
    EXPECT_FALSE(IsWindowVisible(tip));
}

TEST_F(PaintManagerTest, PaintsThroughTheOffscreenBitmapOverTheBackgroundWithOverlays)
{
    Open();
    HBITMAP background = CreateBitmap(300, 200, 1, 32, nullptr);
    std::vector<uint32_t> pixels(300 * 200, 0xFF0000FF);
    SetBitmapBits(*background, static_cast<uint32_t>(pixels.size() * 4), pixels.data());
    Manager().SetBackground(background);
    // The root covers the whole window and would hide the background if it filled itself.
    m_root->colour = Probe::kClear;
    // A COLORREF keeps red in the low byte, while the bitmap words keep it in bits 16 to 23, so
    // RGB(255, 0, 0) is read back as 0xFF0000.
    m_a->colour = RGB(255, 0, 0);
    uint32_t* bits = nullptr;
    HBITMAP overlay = CreateDIBSection(10, 10, &bits);
    std::fill(bits, bits + 100, 0xFF00FF00); // opaque green
    Manager().AddAlphaOverlay({ overlay, { 200, 150, 210, 160 }, 255 });
    // Setting a probe's colour field asks for no repaint, so the test has to invalidate by itself.
    InvalidateRect(Hwnd(), nullptr, false);
    Pump();
    EXPECT_EQ(m_screen->PixelAt(Hwnd(), { 20, 20 }) & 0xFFFFFF, 0xFF0000u); // control
    EXPECT_EQ(m_screen->PixelAt(Hwnd(), { 150, 150 }) & 0xFFFFFF, 0x0000FFu); // background
    EXPECT_EQ(m_screen->PixelAt(Hwnd(), { 205, 155 }) & 0xFFFFFF, 0x00FF00u); // overlay

    // An overlay lasts one paint; only the invalid part is painted again.
    m_a->colour = RGB(0, 0, 0);
    RECT part { 200, 150, 210, 160 };
    InvalidateRect(Hwnd(), &part, false);
    Pump();
    // Inside the part the overlay is gone and the blue background shows again. Outside it a is
    // still red although its colour is now black, since it was not repainted.
    EXPECT_EQ(m_screen->PixelAt(Hwnd(), { 205, 155 }) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(m_screen->PixelAt(Hwnd(), { 20, 20 }) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(PaintManagerTest, AWindowWithoutARootPaintsAndTakesInputSafely)
{
    // An empty build function makes the window skip AttachRoot, so the manager has a window but no
    // tree.
    m_window = new ToolkitWindow(nullptr);
    ASSERT_TRUE(m_window->Create(nullptr, u"empty", WS_POPUP | WS_VISIBLE, 0, 100, 100, 50, 50));
    Pump();
    m_screen->MoveMouse(Screen(10, 10));
    m_screen->Click(Screen(10, 10));
    m_screen->PressKey(VK_TAB);
    m_screen->PressKey(VK_RETURN);
    InvalidateRect(Hwnd(), nullptr, false);
    Pump();
    EXPECT_EQ(Manager().FindControlByName(u"a"), nullptr);
    EXPECT_FALSE(Manager().AttachRoot(nullptr));
    EXPECT_TRUE(Manager().MoveFocus(true));
}

TEST_F(PaintManagerTest, NameLookupFindsTheFirstOfDuplicatesAndForgetsDeletedControls)
{
    Probe* second = nullptr;
    // Shares its name with the first child and is added last, so the search order decides which of
    // them is found.
    Open([&](Box& root) { second = root.Add(new Probe("a"), { 0, 0, 1, 1 }); });
    EXPECT_EQ(Manager().FindControlByName(u"a"), m_a);
    EXPECT_EQ(Manager().FindControlByName(u"A"), nullptr);
    EXPECT_EQ(Manager().FindControlByName(u"c"), m_c);
    // A rename has to take effect in both directions: the new name is found and the old one no
    // longer is.
    m_c->SetName(u"renamed");
    EXPECT_EQ(Manager().FindControlByName(u"renamed"), m_c);
    EXPECT_EQ(Manager().FindControlByName(u"c"), nullptr);
    ControlRef held(m_a);
    EXPECT_EQ(held.Get(), m_a);
    delete m_a;
    EXPECT_EQ(held.Get(), nullptr); // what scripts hold learns that the control is gone
    // The dead pointer leaves the Box before the next lookup, which must then get past the first
    // "a" to the second.
    m_root->children.erase(m_root->children.begin());
    EXPECT_EQ(Manager().FindControlByName(u"a"), second);
}

TEST_F(PaintManagerTest, ReplacingTheRootInsideAHandlerDeletesTheOldTreeAfterwards)
{
    Open();
    bool replaced = false;
    m_window->onNotify = [&](NotifyMsgUI& msg) {
        // The click on b moves the focus away from a, and that notification triggers the swap in
        // the middle of the button handling. The flag keeps it to a single swap.
        if (msg.sType.ToUtf8() != "setfocus" || msg.pSender != m_b || replaced)
            return;
        replaced = true;
        int alive = CControlUI::LiveCount();
        Manager().AttachRoot(new Box("new"));
        // The old tree, the sender among it, is still there for the rest of this handler.
        EXPECT_EQ(CControlUI::LiveCount(), alive + 1);
        EXPECT_EQ(NameOf(msg.pSender), "b");
    };
    int before = CControlUI::LiveCount();
    m_screen->Click(Screen(80, 20));
    Pump();
    EXPECT_TRUE(replaced);
    // The old tree has five controls (root, a, b, label, c) and the new one has just its root.
    EXPECT_EQ(CControlUI::LiveCount(), before - 5 + 1);
    EXPECT_EQ(NameOf(Manager().GetRoot()), "new");
}

TEST_F(PaintManagerTest, DestroyingTheWindowFromItsOwnClickHandlerWaitsForTheHandler)
{
    // The window deletes itself at its final message; the manager's click handling must not
    // run on freed memory (AddressSanitizer watches this one).
    int before = CControlUI::LiveCount();
    // Kept in a local and not in m_window, because this window deletes itself and TearDown would
    // delete it again.
    auto* window = new ToolkitWindow(
        [](ToolkitWindow&) {
            auto* root = new Box("root");
            root->Add(new Probe("close"), { 0, 0, 50, 50 });
            return root;
        },
        true);
    HWND handle = window->Create(nullptr, u"closing", WS_POPUP | WS_VISIBLE, 0, 100, 100, 100, 100);
    Pump();
    auto* closer = static_cast<Probe*>(window->manager.FindControlByName(u"close"));
    closer->onEvent = [&](EventUI& event) {
        if (event.Type == UI_EVENT_BUTTONDOWN) {
            DestroyWindow(handle);
            // DestroyWindow has returned, but the click is still being handled, so the final
            // message, and with it the delete, must not have come yet.
            EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "final"), 0);
        }
    };
    m_screen->Click(Screen(10, 10));
    Pump();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "final"), 1);
    EXPECT_EQ(CControlUI::LiveCount(), before);
}

TEST_F(PaintManagerTest, MessageFiltersSeeMessagesFirst)
{
    // The result 42 counts only when handled is set, which happens for WM_CHAR alone; other
    // messages pass on to the manager.
    struct Swallow : IMessageFilterUI {
        LRESULT MessageFilter(uint32_t message, WPARAM, LPARAM, bool& handled) override
        {
            handled = message == WM_CHAR;
            return 42;
        }
    } filter;
    Open();
    m_a->SetFocus();
    g_log.clear();
    Manager().AddMessageFilter(&filter);
    LRESULT result = 0;
    EXPECT_TRUE(Manager().HandleMessage(WM_CHAR, 'x', 0, result));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(g_log.empty());
    // The filter is a local of this test, so it must be taken out before TearDown sends more
    // messages through the manager.
    EXPECT_TRUE(Manager().RemoveMessageFilter(&filter));
    Manager().HandleMessage(WM_CHAR, 'x', 0, result);
    EXPECT_THAT(g_log, ElementsAre("a:char"));
}

TEST_F(PaintManagerTest, CloseLetsGoOfTheHoverAndThePressedControl)
{
    Open();
    m_screen->MoveMouse(Screen(20, 20));
    m_screen->PressButton(Screen(20, 20), true);
    Pump();
    g_log.clear();
    LRESULT result = 0;
    // Sent to the manager alone, not through the window procedure, so the window itself stays open
    // for TearDown.
    Manager().HandleMessage(WM_CLOSE, 0, 0, result);
    // This leave names a itself as the sender, unlike one caused by moving the mouse. The pressed
    // control gets its release before the focus is taken away.
    EXPECT_THAT(g_log, ElementsAre("a:leave(a)", "a:up", "a:killfocus(-)", "notify:killfocus:a"));
    EXPECT_EQ(Manager().GetFocus(), nullptr);
}

} // namespace
