// The web browser control against the recording stand-in of a web view: when its view is made,
// placed, shown and hidden, what it navigates to, and that it goes with the control.
#include "ui/ActiveX.h"

#include "Probes.h"
#include "support/HeadlessScreen.h"
#include "ui/Containers.h"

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

} // namespace
