// The web browser control against the recording stand-in of a web view: when its view is made,
// placed, shown and hidden, what it navigates to, and that it goes with the control.
#include "ui/ActiveX.h"

#include "Probes.h"
#include "support/HeadlessScreen.h"
#include "ui/Containers.h"
#include "ui/Controls.h"

#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;

class ActiveXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::UseHeadlessScreen();
        RecordedBrowsers() = BrowserLog();
        SetBrowserFactory(RecordingBrowserFactory);
    }
    void TearDown() override
    {
        SetBrowserFactory(nullptr);
        ResetWindowSystem();
    }
};

TEST_F(ActiveXTest, TheViewFollowsTheControlFromItsFirstPlaceToItsEnd)
{
    BrowserLog& log = RecordedBrowsers();
    auto* web = new CWebActiveXUI;
    EXPECT_EQ(web->GetClassId(), u"{8856F961-340A-11D0-A96B-00C04FD705A2}");
    // An address asked for before the view exists waits for it; others are refused.
    EXPECT_TRUE(web->Navigate(u"http://127.0.0.1/news.html"));
    EXPECT_FALSE(web->Navigate(u"file:///etc/passwd"));
    EXPECT_FALSE(web->Navigate(u"javascript:alert(1)"));
    EXPECT_EQ(log.created, 0);

    auto* layout = new CVerticalLayoutUI;
    layout->Add(web);
    auto* window = new ToolkitWindow([layout](ToolkitWindow&) { return layout; }, true);
    HWND handle = window->Create(nullptr, u"web", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 200);
    PumpPendingMessages();
    EXPECT_EQ(log.created, 1);
    ASSERT_EQ(log.navigations.size(), 1u);
    EXPECT_EQ(log.navigations[0], u"http://127.0.0.1/news.html");
    EXPECT_EQ(log.rect, (RECT { 0, 0, 300, 200 }));
    EXPECT_TRUE(log.visible);

    web->Navigate(u"HTTPS://example.org/");
    EXPECT_EQ(log.navigations.back(), u"HTTPS://example.org/");
    layout->SetVisible(false); // hiding the container hides the view
    EXPECT_FALSE(log.visible);
    layout->SetVisible(true);
    SetWindowPos(handle, nullptr, 0, 0, 400, 100, SWP_NOMOVE | SWP_NOZORDER);
    PumpPendingMessages();
    EXPECT_TRUE(log.visible);
    EXPECT_EQ(log.rect, (RECT { 0, 0, 400, 100 }));

    // The view goes with the control, even while a page loads.
    web->Navigate(u"http://127.0.0.1/slow.html");
    DestroyWindow(handle); // the window object deletes itself, its tree with it
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.created, 1);
}

TEST_F(ActiveXTest, WithoutABrowserTheControlShowsWhatLiesBelow)
{
    SetBrowserFactory(nullptr);
    auto* web = new CWebActiveXUI;
    web->SetAttribute(u"width", u"120");
    web->SetAttribute(u"height", u"80");
    EXPECT_EQ(web->MeasureSize({ 500, 500 }).cx, 120);
    EXPECT_TRUE(web->Navigate(u"http://127.0.0.1/"));
    EXPECT_EQ(web->GetAddress(), u"http://127.0.0.1/");
    delete web;
    EXPECT_EQ(RecordedBrowsers().created, 0);
}

// The page's keyboard and the window's focus go together: Tab into the control gives the view
// the keyboard, a click into the page (the view's message) focuses the control, and the page's
// Tab past its last or first field moves the window's focus on or back.
TEST_F(ActiveXTest, TheWindowsFocusFollowsThePagesKeyboard)
{
    BrowserLog& log = RecordedBrowsers();
    auto* before = new CButtonUI;
    before->SetName(u"before");
    auto* web = new CWebActiveXUI;
    auto* after = new CButtonUI;
    after->SetName(u"after");
    auto* layout = new CVerticalLayoutUI;
    layout->Add(before);
    layout->Add(web);
    layout->Add(after);
    auto* window = new ToolkitWindow([layout](ToolkitWindow&) { return layout; }, true);
    HWND handle = window->Create(nullptr, u"web", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 300);
    PumpPendingMessages();
    CPaintManagerUI& manager = window->manager;

    manager.SetFocusControl(before);
    manager.MoveFocus(true); // Tab
    EXPECT_EQ(manager.GetFocus(), web);
    EXPECT_TRUE(log.focused);

    PostMessage(handle, WM_NATIVECHILD_TABOUT, log.nativeChild, 1);
    PumpPendingMessages();
    EXPECT_EQ(manager.GetFocus(), after);
    EXPECT_FALSE(log.focused);

    PostMessage(handle, WM_NATIVECHILD_FOCUSED, log.nativeChild, 0);
    PumpPendingMessages();
    EXPECT_EQ(manager.GetFocus(), web);
    EXPECT_TRUE(log.focused);

    PostMessage(handle, WM_NATIVECHILD_TABOUT, log.nativeChild, 0); // Shift+Tab out
    PumpPendingMessages();
    EXPECT_EQ(manager.GetFocus(), before);

    // Another view's messages are not ours; hidden, the control is no tab stop.
    PostMessage(handle, WM_NATIVECHILD_FOCUSED, log.nativeChild + 1, 0);
    PumpPendingMessages();
    EXPECT_EQ(manager.GetFocus(), before);
    web->SetVisible(false);
    manager.MoveFocus(true); // after the layout that hiding asks for
    PumpPendingMessages();
    EXPECT_EQ(manager.GetFocus(), after);
    DestroyWindow(handle);
}

} // namespace
