// The "Edit" window class: typing, keys, selection, EN_CHANGE, read-only, margins and the
// parent's colours, on the headless back-end.
#include "platform/EditControl.h"

#include "platform/Input.h"
#include "platform/Raster.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Drives an "Edit" child window as a user would: the fixture puts it in a small parent, the tests
// send it keys and messages, and Pump delivers what is waiting before the results are read. The
// parent's window procedure is a plain function without access to the fixture, so the EN_CHANGE
// count and the background brush it shares with the tests are statics. SetUp renews both for each
// test, and TearDown resets the window system.
int s_changes = 0;
HBRUSH s_background;

LRESULT Parent(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // The high word of wParam holds the notification and the low word the control's id. A notice
    // with an id other than 42 is not counted, so a wrong id shows up as a wrong count.
    if (message == WM_COMMAND && (wParam >> 16) == EN_CHANGE && (wParam & 0xFFFF) == 42)
        ++s_changes;
    if (message == WM_CTLCOLOREDIT) {
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 128));
        return reinterpret_cast<LRESULT>(s_background.Get());
    }
    // Draws nothing, but the pair marks the window as painted; otherwise WM_PAINT would keep
    // coming and Pump would not run dry.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

class EditControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_backend = &testing_support::UseHeadlessScreen();
        s_changes = 0;
        // Parent hands out only the raw handle, so this static has to keep the brush alive while
        // the edit paints.
        s_background = CreateSolidBrush(RGB(255, 255, 0));
        WNDCLASSEX parent;
        parent.lpfnWndProc = Parent;
        parent.lpszClassName = u"EditParent";
        RegisterClassEx(parent);
        m_parent = CreateWindowEx(0, u"EditParent", u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 300,
            100, nullptr, 0, nullptr, nullptr);
        // For a child window the menu argument is its id, 42. The edit covers x 10 to 209 and y 10
        // to 33 of the parent; the painting test's probes depend on that.
        m_edit = CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, m_parent,
            42, nullptr, nullptr);
        ASSERT_TRUE(m_edit);
        LOGFONT description;
        description.lfFaceName = u"Tahoma";
        description.lfHeight = -11;
        m_font = CreateFontIndirect(description);
        // The message carries only the raw font handle; m_font holds on to the font for the whole
        // test.
        SendMessage(m_edit, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), 1);
        // Key presses go to the window with the focus, so without this the typed text would not
        // reach the edit.
        SetFocus(m_edit);
    }
    void TearDown() override { ResetWindowSystem(); }

    void Type(const std::u16string& text)
    {
        // A letter's key code is its capital: 'c' is sent as key 'C' with the character 'c'. Other
        // characters serve as their own key code, which fits capitals and the space.
        for (char16_t c : text)
            m_backend->PressKey(c >= u'a' && c <= u'z' ? c - u'a' + 'A' : c, c);
        Pump();
    }
    void Key(uint32_t key)
    {
        // Backspace brings its control character 8; other keys bring none, so Key('C') cannot type
        // a letter.
        m_backend->PressKey(key, key == VK_BACK ? 8 : 0);
        Pump();
    }
    void Pump()
    {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    HeadlessBackend* m_backend = nullptr;
    HWND m_parent = nullptr;
    HWND m_edit = nullptr;
    HFONT m_font;
};

TEST_F(EditControlTest, TypingKeysAndSelection)
{
    Type(u"abc");
    EXPECT_EQ(GetWindowText(m_edit), u"abc");
    EXPECT_EQ(s_changes, 3) << "EN_CHANGE for each change, with the control id";
    EXPECT_EQ(SendMessage(m_edit, EM_GETMODIFY, 0, 0), 1);
    // The caret goes from 3 to 2, so the X lands between b and c.
    Key(VK_LEFT);
    Type(u"X");
    EXPECT_EQ(GetWindowText(m_edit), u"abXc");
    Key(VK_HOME);
    Key(VK_DELETE);
    EXPECT_EQ(GetWindowText(m_edit), u"bXc");
    Key(VK_END);
    Key(VK_BACK);
    EXPECT_EQ(GetWindowText(m_edit), u"bX");
    // Select all and type over it.
    SendMessage(m_edit, EM_SETSEL, 0, -1);
    // The start is in the low word and the end in the high word: 0 and 2 for "bX".
    EXPECT_EQ(SendMessage(m_edit, EM_GETSEL, 0, 0), MakeLParam(0, 2));
    Type(u"z");
    EXPECT_EQ(GetWindowText(m_edit), u"z");
    // Shift with an arrow extends the selection.
    Key(VK_HOME);
    // Shift is released before the pump runs, so the arrow has to be handled with the Shift state
    // that held when it was pressed.
    m_backend->KeyEvent(VK_SHIFT, true);
    m_backend->PressKey(VK_RIGHT);
    m_backend->KeyEvent(VK_SHIFT, false);
    Pump();
    EXPECT_EQ(SendMessage(m_edit, EM_GETSEL, 0, 0), MakeLParam(0, 1));
    SendMessage(m_edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"new"));
    EXPECT_EQ(GetWindowText(m_edit), u"new");
}

// Ctrl+C, Ctrl+X and Ctrl+V through the clipboard; a pasted text stops at its first line break.
TEST_F(EditControlTest, CopyCutAndPaste)
{
    Type(u"hello world");
    SendMessage(m_edit, EM_SETSEL, 0, 5);
    input::Key(VK_CONTROL, true, 0);
    Key('C');
    input::Key(VK_CONTROL, false, 0);
    Pump();
    EXPECT_EQ(m_backend->ClipboardText(), std::u16string(u"hello"));
    // Positions 5 to 11 are " world" with its leading space. The cut leaves the caret at 5, where
    // the paste below adds "-1".
    SendMessage(m_edit, EM_SETSEL, 5, 11);
    input::Key(VK_CONTROL, true, 0);
    Key('X');
    input::Key(VK_CONTROL, false, 0);
    Pump();
    EXPECT_EQ(GetWindowText(m_edit), u"hello");
    EXPECT_EQ(m_backend->ClipboardText(), std::u16string(u" world"));
    m_backend->SetClipboardText(u"-1\r\nsecond line");
    input::Key(VK_CONTROL, true, 0);
    Key('V');
    input::Key(VK_CONTROL, false, 0);
    Pump();
    EXPECT_EQ(GetWindowText(m_edit), u"hello-1");
    SendMessage(m_edit, EM_SETREADONLY, 1, 0);
    SendMessage(m_edit, WM_PASTE, 0, 0);
    // WM_CUT needs a selection to copy; the clipboard then changes from the pasted lines to
    // "hello-1" while the text stays.
    SendMessage(m_edit, EM_SETSEL, 0, -1);
    SendMessage(m_edit, WM_CUT, 0, 0);
    EXPECT_EQ(GetWindowText(m_edit), u"hello-1") << "read-only: copied, not changed";
    EXPECT_EQ(m_backend->ClipboardText(), std::u16string(u"hello-1"));
}

TEST_F(EditControlTest, ReadOnlyTextAndLimits)
{
    SetWindowText(m_edit, u"fixed");
    // Read after SetWindowText, so the check holds whether or not setting the text sends
    // EN_CHANGE.
    int changes = s_changes;
    SendMessage(m_edit, EM_SETREADONLY, 1, 0);
    Type(u"x");
    Key(VK_BACK);
    EXPECT_EQ(GetWindowText(m_edit), u"fixed");
    EXPECT_EQ(s_changes, changes);
    SendMessage(m_edit, EM_SETREADONLY, 0, 0);
    SendMessage(m_edit, EM_SETSEL, 0, -1);
    // The first letter replaces the selected "fixed", the second fills the limit of 2 and the c is
    // refused.
    SendMessage(m_edit, EM_LIMITTEXT, 2, 0);
    Type(u"abc");
    EXPECT_EQ(GetWindowText(m_edit), u"ab");
}

TEST_F(EditControlTest, PaintsWithTheParentsColoursInsideItsMargins)
{
    SetWindowText(m_edit, u"Server 1");
    SendMessage(m_edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MakeLParam(20, 2));
    Pump();
    // The background is the parent's brush; no text starts in the left margin.
    EXPECT_EQ(m_backend->PixelAt(m_parent, { 12, 12 }) & 0xFFFFFF, 0xFFFF00u);
    bool inkInMargin = false, inkAfter = false;
    for (int32_t x = 10; x < 30; ++x)
        for (int32_t y = 10; y < 34; ++y) {
            uint32_t pixel = m_backend->PixelAt(m_parent, { x, y }) & 0xFFFFFF;
            // The text colour is dark blue, 0x000080, so pure black is not taken for text.
            bool ink = pixel != 0xFFFF00u && pixel != 0;
            if (x < 30 && ink && x < 10 + 20 - 1)
                inkInMargin = inkInMargin || (x > 11); // the caret may sit at the margin's edge
            if (x >= 30 && ink)
                inkAfter = true;
        }
    // Any pixel that is not yellow in the columns just after the margin counts as ink, which shows
    // that the text was drawn at all.
    for (int32_t x = 30; x < 80; ++x)
        for (int32_t y = 10; y < 34; ++y)
            if ((m_backend->PixelAt(m_parent, { x, y }) & 0xFFFFFF) != 0xFFFF00u)
                inkAfter = true;
    EXPECT_FALSE(inkInMargin);
    EXPECT_TRUE(inkAfter);
}

} // namespace
