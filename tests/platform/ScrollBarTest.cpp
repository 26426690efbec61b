// The vertical "ScrollBar" class: range, page and position rules, the disabled state, and the
// WM_VSCROLL codes its parent gets for clicks and a thumb drag.
#include "platform/ScrollBar.h"

#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Drives a "ScrollBar" control on the headless screen through its functions and through simulated
// mouse input. The fixture gives each test a fresh parent and bar and empties this list, which the
// parent's window procedure fills with each WM_VSCROLL it gets. Input only shows up here once the
// messages have been pumped, so the tests pump before they read it.
std::vector<std::pair<WPARAM, int32_t>> s_scrolls; // code, position

LRESULT Parent(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // The low word is the code and the high word the position, read as signed 16 bits.
    if (message == WM_VSCROLL)
        s_scrolls.emplace_back(wParam & 0xFFFF, static_cast<int16_t>(wParam >> 16));
    return DefWindowProc(window, message, wParam, lParam);
}

class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_backend = &testing_support::UseHeadlessScreen();
        s_scrolls.clear();
        WNDCLASSEX parent;
        parent.lpfnWndProc = Parent;
        parent.lpszClassName = u"BarParent";
        RegisterClassEx(parent);
        m_parent = CreateWindowEx(0, u"BarParent", u"p", WS_POPUP | WS_VISIBLE, 0, 0, 100, 200,
            nullptr, 0, nullptr, nullptr);
        // 17 wide, 117 high: arrows of 17, a track of 83 pixels from y 17 to 100.
        m_bar = CreateWindowEx(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 50, 0, 17,
            117, m_parent, 0, nullptr, nullptr);
        // A fatal failure in SetUp keeps the test body from running with a null bar.
        ASSERT_TRUE(m_bar);
        PumpPendingMessages();
    }
    void TearDown() override { ResetWindowSystem(); }

    HeadlessBackend* m_backend = nullptr;
    HWND m_parent = nullptr;
    HWND m_bar = nullptr;
};

TEST_F(ScrollBarTest, RangePageAndPosition)
{
    SetScrollRange(m_bar, SB_CTL, 0, 100, true);
    // The answer is the position before the call, still 0 here.
    EXPECT_EQ(SetScrollPos(m_bar, SB_CTL, 40, true), 0);
    EXPECT_EQ(GetScrollPos(m_bar, SB_CTL), 40);
    SetScrollPos(m_bar, SB_CTL, 500, true);
    EXPECT_EQ(GetScrollPos(m_bar, SB_CTL), 100) << "kept inside the range";
    SCROLLINFO info;
    info.fMask = SIF_PAGE;
    info.nPage = 21;
    SetScrollInfo(m_bar, SB_CTL, info, true);
    // The last position is 100 - 21 + 1 = 80, so setting the page alone pulls the position back
    // from 100.
    EXPECT_EQ(GetScrollPos(m_bar, SB_CTL), 80) << "with a page, the last position shows the end";
    int32_t low = -1, high = -1;
    GetScrollRange(m_bar, SB_CTL, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    EXPECT_TRUE(EnableScrollBar(m_bar, SB_CTL, ESB_DISABLE_BOTH));
    // x 58 is 8 pixels into the bar, which starts at 50, and y 5 is on the up arrow.
    m_backend->Click({ 58, 5 });
    PumpPendingMessages();
    EXPECT_TRUE(s_scrolls.empty()) << "a disabled bar sends nothing";
}

TEST_F(ScrollBarTest, ClicksAndThumbDragTellTheParent)
{
    SetScrollRange(m_bar, SB_CTL, 0, 100, true);
    SetScrollPos(m_bar, SB_CTL, 50, true);
    PumpPendingMessages();
    m_backend->Click({ 58, 5 }); // the up arrow
    m_backend->Click({ 58, 110 }); // the down arrow
    // The track runs from y 17 to 100, so 20 and 97 lie close to its ends, on either side of the
    // thumb. The parent never moves the thumb, so it stays in the middle for both clicks.
    m_backend->Click({ 58, 20 }); // the track above the thumb
    m_backend->Click({ 58, 97 }); // below it
    PumpPendingMessages();
    std::vector<WPARAM> codes;
    for (auto [code, position] : s_scrolls)
        codes.push_back(code);
    // Each click gives its own code and then SB_ENDSCROLL.
    EXPECT_EQ(codes,
        (std::vector<WPARAM> { SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEUP,
            SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL }));
    // The thumb (at position 50 it sits in the middle of the track) dragged to the bottom.
    s_scrolls.clear();
    m_backend->MoveMouse({ 58, 58 });
    m_backend->PressButton({ 58, 58 }, true);
    PumpPendingMessages();
    // y 200 is far below the bar, which ends at 117: the drag goes on outside it, and the tracked
    // position stops at 100.
    m_backend->MoveMouse({ 58, 200 });
    PumpPendingMessages();
    SCROLLINFO info;
    info.fMask = SIF_TRACKPOS;
    GetScrollInfo(m_bar, SB_CTL, &info);
    EXPECT_EQ(info.nTrackPos, 100);
    m_backend->PressButton({ 58, 200 }, false);
    PumpPendingMessages();
    // Needed before indexing from the end: a track, a final position and an end make at least
    // three entries.
    ASSERT_GE(s_scrolls.size(), 3u);
    EXPECT_EQ(s_scrolls.front(), (std::pair<WPARAM, int32_t> { SB_THUMBTRACK, 100 }));
    EXPECT_EQ(
        s_scrolls[s_scrolls.size() - 2], (std::pair<WPARAM, int32_t> { SB_THUMBPOSITION, 100 }));
    EXPECT_EQ(s_scrolls.back().first, SB_ENDSCROLL);
    EXPECT_EQ(GetScrollPos(m_bar, SB_CTL), 50) << "the parent sets the position itself";
}

} // namespace
