// Containers and layouts: the sizing rules of the vertical, horizontal, tile and dialog
// layouts, scrolling with the native scroll bar and its keys, visibility, painting within the
// container, the refusals that keep a tree a tree, and removal from inside a handler.
#include "ui/Containers.h"

#include "Probes.h"
#include "platform/ScrollBar.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"
#include "ui/ThemeTables.h"

#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;

// One child for Fill to make. Because visible defaults to true, { 20 } is a shown child of size 20
// and { 20, false } a hidden one of the same size.
struct Child {
    int32_t size; // the height (vertical) or width (horizontal) it asks for; 0 = a share
    bool visible = true;
};

// Tests that need a window, input or pixels call Open; the others lay out containers without one.
// m_window then stays null, and TearDown copes with both.
class ContainersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_screen = &testing_support::UseHeadlessScreen();
        g_log.clear();
    }
    void TearDown() override
    {
        // The window must go before the object behind it is deleted. IsWindow covers a handle that
        // is already gone, and deleting a null m_window does nothing.
        if (m_window && IsWindow(m_window->GetHWND()))
            DestroyWindow(m_window->GetHWND());
        delete m_window;
        ResetWindowSystem();
    }
    // A window of the size whose root `build` makes.
    void Open(SIZE size, std::function<CControlUI*()> build)
    {
        // The builder may set the caller's locals by reference. It has run, and the first layout
        // is done, by the time Open returns, so tests read those pointers and positions straight
        // away.
        m_window = new ToolkitWindow([build](ToolkitWindow&) { return build(); });
        // A failed ASSERT_TRUE leaves only Open, not the test that called it.
        ASSERT_TRUE(m_window->Create(
            nullptr, u"containers", WS_POPUP | WS_VISIBLE, 0, 0, 0, size.cx, size.cy));
        Pump();
    }
    HeadlessBackend* m_screen = nullptr;
    ToolkitWindow* m_window = nullptr;
};

// Makes one probe per entry, hidden ones included, so that probes[i] always matches children[i].
// The layout owns the probes; the returned pointers hold only until it removes them or is itself
// destroyed.
std::vector<Probe*> Fill(CContainerUI& layout, const std::vector<Child>& children, bool vertical)
{
    std::vector<Probe*> probes;
    for (const Child& child : children) {
        auto* probe = new Probe("child");
        // Only the size along the layout is asked for; the 0 leaves the other side to the layout.
        probe->size = vertical ? SIZE { 0, child.size } : SIZE { child.size, 0 };
        probe->SetVisible(child.visible);
        layout.Add(probe);
        probes.push_back(probe);
    }
    return probes;
}

// One table serves both directions: the extent is the height of a vertical layout and the width of
// a horizontal one, and the other side is 60.
TEST_F(ContainersTest, StackingLayoutsGiveFixedSizesFirstAndShareTheRest)
{
    struct Case {
        const char* name;
        int32_t extent;
        int32_t padding;
        int32_t inset;
        std::vector<Child> children;
        std::vector<std::pair<int32_t, int32_t>> spans; // from, to along the layout; -1 unplaced
    };
    // In the first case 20 + 30 are fixed and the other 50 is split into 25 and 25. With an extent
    // of 101 the rest is 51: the first share gets 51 / 2 = 25 and the last runs on to 101, so no
    // pixel is lost. With a padding of 5 three children cost 15, which leaves 100 - 20 - 15 = 65
    // for the share, from 15 to 80. In the last case 50 - 80 is below zero, so the share is empty
    // at 80.
    const std::vector<Case> cases = {
        { "fixed first, two shares", 100, 0, 0, { { 20 }, { 30 }, { 0 }, { 0 } },
            { { 0, 20 }, { 20, 50 }, { 50, 75 }, { 75, 100 } } },
        { "the last share takes the remainder", 101, 0, 0, { { 20 }, { 30 }, { 0 }, { 0 } },
            { { 0, 20 }, { 20, 50 }, { 50, 75 }, { 75, 101 } } },
        { "padding follows every child", 100, 5, 0, { { 10 }, { 0 }, { 10 } },
            { { 0, 10 }, { 15, 80 }, { 85, 95 } } },
        { "an invisible child takes nothing", 100, 0, 0, { { 20, false }, { 0 } },
            { { -1, -1 }, { 0, 100 } } },
        { "inset", 100, 0, 10, { { 0 } }, { { 10, 90 } } },
        { "shares never go negative", 50, 0, 0, { { 40 }, { 40 }, { 0 } },
            { { 0, 40 }, { 40, 80 }, { 80, 80 } } },
    };
    for (bool vertical : { true, false }) {
        for (const Case& c : cases) {
            // The two new expressions give different pointer types, so one is cast to the common
            // base for the conditional to have a type.
            std::unique_ptr<CContainerUI> layout(vertical
                    ? static_cast<CContainerUI*>(new CVerticalLayoutUI)
                    : new CHorizontalLayoutUI);
            layout->SetChildPadding(c.padding);
            layout->SetInset(SIZE { c.inset, c.inset });
            std::vector<Probe*> probes = Fill(*layout, c.children, vertical);
            // SetPos does the placing, so the padding, the inset and the children have to be set
            // before it.
            layout->SetPos(vertical ? RECT { 0, 0, 60, c.extent } : RECT { 0, 0, c.extent, 60 });
            for (size_t i = 0; i < probes.size(); ++i) {
                auto [from, to] = c.spans[i];
                const char* axis = vertical ? "vertical" : "horizontal";
                // A span of -1 stands for a hidden child. Its rectangle would prove nothing, so
                // the test asks that it was not placed at all.
                if (from < 0) {
                    EXPECT_EQ(probes[i]->placed, 0) << c.name << " " << axis;
                    continue;
                }
                RECT pos = probes[i]->GetPos();
                // Across the layout a child fills the 60 less the inset at both ends: 10 to 50 for
                // an inset of 10.
                RECT expected = vertical ? RECT { c.inset, from, 60 - c.inset, to }
                                         : RECT { from, c.inset, to, 60 - c.inset };
                EXPECT_EQ(pos, expected) << c.name << " " << axis << " child " << i;
            }
        }
    }
}

TEST_F(ContainersTest, TilesSplitThePaddingBetweenColumnsAndTakeTheTallestOfARow)
{
    CTileLayoutUI tiles; // two columns, padding 10, inset 10
    std::vector<Probe*> probes = Fill(tiles, { { 20 }, { 30 }, { 0, false }, { 15 } }, true);
    // The inset leaves 10 to 210, two columns of 100 that meet at 110. Half of the padding goes to
    // each side of that edge, hence 105 and 115. The first row is as tall as its tallest tile,
    // max(20, 30) = 30, so both tiles end at 40.
    tiles.SetPos({ 0, 0, 220, 300 });
    EXPECT_EQ(probes[0]->GetPos(), (RECT { 10, 10, 105, 40 })); // 5 short of the column edge
    EXPECT_EQ(probes[1]->GetPos(), (RECT { 115, 10, 210, 40 })); // 5 after it
    EXPECT_EQ(probes[2]->placed, 0);
    // The hidden probe uses up no cell, so this one opens the second row: 40 + 10 of padding = 50,
    // and 50 + 15 = 65.
    EXPECT_EQ(probes[3]->GetPos(), (RECT { 10, 50, 105, 65 }));
}

TEST_F(ContainersTest, TheDialogLayoutMovesThePositionsToItsCorner)
{
    CDialogLayoutUI dialog;
    auto* first = new Probe("first");
    first->SetAttribute(u"pos", u"50,50,70,60");
    auto* second = new Probe("second");
    second->SetAttribute(u"pos", u"60,80,90,100");
    dialog.Add(first);
    dialog.Add(second);
    // The measured size is that of the box around all positions, not the space offered: 50 to 90
    // across is 40, and 50 to 100 down is 50.
    EXPECT_EQ(dialog.MeasureSize({ 500, 500 }).cx, 40);
    EXPECT_EQ(dialog.MeasureSize({ 500, 500 }).cy, 50);
    dialog.SetPos({ 10, 10, 200, 200 });
    // The box's corner (50, 50) moves to the layout's corner (10, 10), so each position shifts by
    // -40: the second goes from 60,80 to 20,40.
    EXPECT_EQ(first->GetPos(), (RECT { 10, 10, 30, 20 }));
    EXPECT_EQ(second->GetPos(), (RECT { 20, 40, 50, 60 }));
    auto* later = new Probe("later");
    later->SetAttribute(u"pos", u"40,50,45,55");
    dialog.Add(later);
    // The new child starts at 40, which moves the box's left edge from 50 to 40. The shift is now
    // -30 across and still -40 down, so the first child moves right from 10 to 20 although its own
    // attribute is unchanged.
    dialog.SetPos({ 10, 10, 200, 200 });
    EXPECT_EQ(later->GetPos(), (RECT { 10, 10, 15, 15 }));
    EXPECT_EQ(first->GetPos(), (RECT { 20, 10, 40, 20 }));
    EXPECT_EQ(dialog.GetInterfaceByName(u"DialogLayout"), &dialog);
    CDialogLayoutUI empty;
    EXPECT_EQ(empty.MeasureSize({ 1, 1 }).cx, 0);
}

TEST_F(ContainersTest, ContentTallerThanTheLayoutScrollsWithTheBarAndTheKeys)
{
    CVerticalLayoutUI* list = nullptr;
    std::vector<Probe*> rows;
    Open({ 200, 100 }, [&] {
        list = new CVerticalLayoutUI;
        list->SetAttribute(u"scrollbar", u"true");
        rows = Fill(*list, { { 50 }, { 50 }, { 50 }, { 50 }, { 50 } }, true);
        // The keys below go to the focused row while the list has to scroll, so the rows are set
        // to pass events on.
        for (Probe* row : rows)
            row->bubbles = true;
        return list;
    });
    HWND bar = list->GetScrollBarWindow();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(rows[0]->GetPos(), (RECT { 0, 0, 200 - 17, 50 }));
    int32_t low = 0, high = 0;
    list->GetScrollRange(&low, &high);
    // Five rows of 50 make 250; less the 100 in view, 150 is left to scroll.
    EXPECT_EQ(high, 150);
    RECT barRect;
    GetWindowRect(bar, &barRect);
    EXPECT_EQ(barRect, (RECT { 183, 0, 200, 100 }));

    rows[0]->SetFocus();
    // Sends one key through the manager, as the window would, and returns where the list then
    // stands. Each call starts from the position the last one left.
    auto key = [&](uint32_t vk) {
        LRESULT result = 0;
        m_window->manager.HandleMessage(WM_KEYDOWN, vk, 0, result);
        return list->GetScrollPos();
    };
    EXPECT_EQ(key(VK_END), 150);
    EXPECT_EQ(rows[0]->GetPos().top, -150);
    EXPECT_EQ(key(VK_HOME), 0);
    // A page moves by 40 and a line by 5, so the steps run 0, 40, 45, 40 and back to 0.
    EXPECT_EQ(key(VK_NEXT), 40);
    EXPECT_EQ(key(VK_DOWN), 45);
    EXPECT_EQ(key(VK_UP), 40);
    EXPECT_EQ(key(VK_PRIOR), 0);
    EXPECT_EQ(key(VK_UP), 0); // clamped
    // The wheel scrolls the focused control's container: three lines a notch.
    LRESULT result = 0;
    // The turn sits in the high word of wParam. One notch of -120 scrolls forward by three lines
    // of 5, which gives 15.
    m_window->manager.HandleMessage(
        WM_MOUSEWHEEL, MakeWParam(0, static_cast<uint32_t>(-120)), 0, result);
    EXPECT_EQ(list->GetScrollPos(), 15);

    // The content shrinks back: the bar stays, disabled, with the range 0..0.
    list->RemoveAll();
    Fill(*list, { { 20 } }, true);
    Pump();
    EXPECT_EQ(list->GetScrollBarWindow(), bar);
    list->GetScrollRange(&low, &high);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(list->GetScrollPos(), 0);
}

TEST_F(ContainersTest, ShowingAContainerShowsEveryChild)
{
    CVerticalLayoutUI layout;
    std::vector<Probe*> probes = Fill(layout, { { 10, false }, { 10 } }, true);
    // Hiding reaches the children too. Showing does not bring back their earlier states: the first
    // probe was hidden on its own, yet it ends up visible.
    layout.SetVisible(false);
    EXPECT_FALSE(probes[1]->IsVisible());
    layout.SetVisible(true);
    EXPECT_TRUE(probes[0]->IsVisible());
    EXPECT_TRUE(probes[1]->IsVisible());
}

TEST_F(ContainersTest, ChildrenPaintOnlyInsideTheirContainer)
{
    Open({ 100, 100 }, [&] {
        auto* canvas = new CWindowCanvasUI; // inset 10, theme colour 1
        auto* inner = new CContainerUI;
        auto* child = new Probe("wide");
        child->colour = RGB(255, 0, 0);
        inner->Add(child);
        canvas->Add(inner);
        return canvas;
    });
    auto* canvas = static_cast<CContainerUI*>(m_window->manager.GetRoot());
    auto* inner = static_cast<CContainerUI*>(canvas->GetItem(0));
    auto* child = static_cast<Probe*>(inner->GetItem(0));
    EXPECT_EQ(inner->GetPos(), (RECT { 10, 10, 90, 90 }));
    // The child is placed by hand, past the edges of its container at 10 to 90, so only clipping
    // can keep it off the canvas's border. The points (5, 5) and (95, 20) lie inside the child but
    // outside the container.
    child->SetPos({ 0, 0, 100, 50 }); // reaches out of the container
    InvalidateRect(m_window->GetHWND(), nullptr, false);
    UpdateWindow(m_window->GetHWND());
    EXPECT_EQ(m_screen->PixelAt(m_window->GetHWND(), { 50, 20 }) & 0xFFFFFF, 0xFF0000u);
    COLORREF theme = GetThemeColor(ThemeColorAt(1));
    // A COLORREF keeps red in its lowest byte, while the pixel read back has blue there, so the
    // channels are put in the pixel's order before comparing.
    uint32_t themeRgb
        = static_cast<uint32_t>(GetRValue(theme)) << 16 | GetGValue(theme) << 8 | GetBValue(theme);
    EXPECT_EQ(m_screen->PixelAt(m_window->GetHWND(), { 5, 5 }) & 0xFFFFFF, themeRgb);
    EXPECT_EQ(m_screen->PixelAt(m_window->GetHWND(), { 95, 20 }) & 0xFFFFFF, themeRgb);
}

TEST_F(ContainersTest, ATreeStaysATree)
{
    CVerticalLayoutUI outer;
    auto* inner = new CVerticalLayoutUI;
    ASSERT_TRUE(outer.Add(inner));
    auto* leaf = new Probe("leaf");
    ASSERT_TRUE(inner->Add(leaf));
    CHorizontalLayoutUI other;
    // A refused Add leaves the control where it was; the leaf still belongs to inner.
    EXPECT_FALSE(other.Add(leaf)); // it has a parent
    EXPECT_FALSE(inner->Add(inner)); // itself
    EXPECT_FALSE(inner->Add(&outer)); // an ancestor
    EXPECT_EQ(inner->GetCount(), 1);

    // Nesting beyond the bound is refused, wherever the extra levels come from.
    auto* top = new CVerticalLayoutUI;
    CContainerUI* bottom = top;
    // The top counts as level 1. Each accepted Add goes one deeper, and the refusal branch keeps
    // the loop from running on if the bound is reached early.
    int32_t levels = 1;
    while (levels < kMaxTreeDepth) {
        auto* next = new CVerticalLayoutUI;
        if (!bottom->Add(next)) {
            // A refused control was not taken over, so it is still the caller's to delete.
            delete next;
            break;
        }
        bottom = next;
        ++levels;
    }
    EXPECT_EQ(levels, kMaxTreeDepth);
    auto* extra = new Probe("extra");
    EXPECT_FALSE(bottom->Add(extra));
    delete extra;
    CVerticalLayoutUI holder;
    // The depth of the added subtree counts, not just the place it is added to: holder plus the
    // chain would be one level too many.
    EXPECT_FALSE(holder.Add(top)); // the chain itself is as deep as allowed
    delete top;

    // A removed control is the caller's again.
    EXPECT_FALSE(inner->Remove(leaf));
    EXPECT_EQ(inner->GetCount(), 0);
    EXPECT_TRUE(other.Add(leaf));
}

TEST_F(ContainersTest, RemovingAllFromAChildsOwnHandlerWaitsForTheHandler)
{
    CVerticalLayoutUI* list = nullptr;
    Probe* first = nullptr;
    Open({ 100, 100 }, [&] {
        list = new CVerticalLayoutUI;
        first = new Probe("first");
        list->Add(first);
        list->Add(new Probe("second"));
        return list;
    });
    // Counted after the tree is built, so the two children are in it and their loss shows as
    // before - 2.
    int before = CControlUI::LiveCount();
    first->onEvent = [&](EventUI& event) {
        if (event.Type != UI_EVENT_BUTTONDOWN)
            return;
        // The call comes from inside the first child's own event handler. Destroying that child at
        // once would pull the object away under its running code, so it has to outlive the call.
        list->RemoveAll();
        EXPECT_EQ(NameOf(first), "first"); // still there for the rest of its handler
    };
    m_screen->Click({ 10, 10 });
    Pump();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(CControlUI::LiveCount(), before - 2);
}

TEST_F(ContainersTest, FindSelectableSkipsWhatCannotBeSelected)
{
    CVerticalLayoutUI list;
    EXPECT_EQ(list.FindSelectable(0, true), -1);
    std::vector<Probe*> items = Fill(list, { { 0 }, { 0 }, { 0 }, { 0 } }, true);
    for (Probe* item : items)
        item->listItem = true;
    // That leaves items 0 and 2 selectable: 1 is disabled and 3 is no list item.
    items[1]->SetEnabled(false);
    items[3]->listItem = false;
    EXPECT_EQ(list.FindSelectable(1, true), 2);
    // A forward search stops at the end with -1; it does not turn back to item 2.
    EXPECT_EQ(list.FindSelectable(3, true), -1);
    EXPECT_EQ(list.FindSelectable(1, false), 0);
    // An index past the end is accepted: the backward search passes over item 3 and finds 2.
    EXPECT_EQ(list.FindSelectable(99, false), 2);
    items[0]->SetVisible(false);
    EXPECT_EQ(list.FindSelectable(1, false), 2); // none before: forward from the start
}

TEST_F(ContainersTest, AttributesAndClasses)
{
    CVerticalLayoutUI layout;
    layout.SetAttribute(u"width", u"120");
    layout.SetAttribute(u"height", u"40");
    layout.SetAttribute(u"name", u"list");
    // The width attribute decides, not the 500 offered.
    EXPECT_EQ(layout.MeasureSize({ 500, 500 }).cx, 120);
    EXPECT_EQ(layout.MeasureSize({ 500, 500 }).cy, 40);
    EXPECT_EQ(layout.GetName().ToUtf8(), "list");
    EXPECT_EQ(layout.GetClass(), u"VertialLayoutUI");
    EXPECT_NE(layout.GetInterfaceByName(u"Container"), nullptr);
    CCanvasUI canvas;
    // A picture that cannot be loaded is reported by the return value.
    EXPECT_FALSE(canvas.SetWatermark(u"missing.bmp"));
}

} // namespace
