// Lists, tab folders, the navigator and the task panel on the headless back-end.
#include "ui/Lists.h"

#include "Probes.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;
using ::testing::ElementsAre;

// Builds small control trees, shows them in a headless window and checks selection, geometry and
// the notifications that keys, clicks and drags cause. A test creates its controls, passes the
// root to Show(), acts through Key(), the screen's Click() or HandleEvent(), and then reads the
// control state and Notifications(). The notifications come from g_log, which is shared by all
// tests; it is therefore cleared in SetUp(), after showing, and wherever a test wants to see one
// action alone. Clicks made through the screen are followed by Pump() before results are read.
class ListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_screen = &testing_support::UseHeadlessScreen();
        g_log.clear();
    }
    void TearDown() override
    {
        // The window is destroyed while its ToolkitWindow still exists; the object is deleted only
        // afterwards. A test that never called Show() leaves the pointer null, which both steps
        // accept.
        if (m_window && IsWindow(m_window->GetHWND()))
            DestroyWindow(m_window->GetHWND());
        delete m_window;
        ResetWindowSystem();
    }
    // Meant to be called once per test: a second call would overwrite m_window, and TearDown()
    // would then clean up the later window only. The log is cleared last, so that what creation
    // and the first layout report does not mix with the notifications of the test.
    void Show(CControlUI* root, SIZE size = { 300, 200 })
    {
        m_window = new ToolkitWindow([root](ToolkitWindow&) { return root; });
        m_window->Create(nullptr, u"lists", WS_POPUP | WS_VISIBLE, 0, 0, 0, size.cx, size.cy);
        Pump();
        g_log.clear();
    }
    // Keeps the lines that begin with "notify:" and drops those mentioning focus, so that the
    // exact lists in the tests do not depend on focus changes caused by a click or key.
    std::vector<std::string> Notifications() const
    {
        std::vector<std::string> out;
        for (const std::string& line : g_log)
            if (line.rfind("notify:", 0) == 0 && line.find("focus") == std::string::npos)
                out.push_back(line);
        return out;
    }
    // Goes straight to the paint manager and not through the message queue, so the effect can be
    // checked without Pump().
    void Key(uint32_t vk)
    {
        LRESULT result = 0;
        m_window->manager.HandleMessage(WM_KEYDOWN, vk, 0, result);
    }
    HeadlessBackend* m_screen = nullptr;
    ToolkitWindow* m_window = nullptr;
};

// Name and text are equal, so a log line such as "notify:itemclick:row1" identifies the row. The
// letters are widened one by one, which is right for plain ASCII names only.
CListLabelElementUI* Item(const std::string& name)
{
    auto* item = new CListLabelElementUI;
    item->SetName(std::u16string(name.begin(), name.end()));
    item->SetText(std::u16string(name.begin(), name.end()));
    return item;
}

TEST_F(ListsTest, AListSelectsWithKeysAndKeepsTheSelectionVisible)
{
    auto* list = new CListUI;
    list->SetName(u"servers");
    for (int i = 0; i < 20; ++i)
        list->Add(Item("row" + std::to_string(i)));
    auto* column = new CListHeaderItemUI;
    column->SetText(u"Server");
    list->Add(column); // its class name holds "Header": into the header
    EXPECT_EQ(list->GetCount(), 20);
    EXPECT_EQ(static_cast<CContainerUI*>(list->GetHeader())->GetCount(), 1);
    // The refused removal must leave the row in place: it gets the focus and the selection below.
    EXPECT_FALSE(list->Remove(list->GetItem(0)));
    Show(list);

    // Key() names no target control, so the row gets the focus before the first key is sent.
    list->GetItem(0)->SetFocus();
    EXPECT_TRUE(list->SelectItem(0));
    g_log.clear();
    Key(VK_DOWN);
    EXPECT_EQ(list->GetCurSel(), 1);
    // The order matters: first the new row reports the click, then the list reports the selection.
    EXPECT_THAT(Notifications(), ElementsAre("notify:itemclick:row1", "notify:itemselect:servers"));
    Key(VK_END);
    EXPECT_EQ(list->GetCurSel(), 19);
    RECT view = list->GetList()->GetPos();
    RECT last = list->GetItem(19)->GetPos();
    EXPECT_EQ(last.bottom, view.bottom); // scrolled just far enough
    Key(VK_HOME);
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(list->GetItem(0)->GetPos().top, view.top);
    // Page Down goes ten rows on, from 0 to 10.
    Key(VK_NEXT);
    EXPECT_EQ(list->GetCurSel(), 10);
    g_log.clear();
    Key(VK_RETURN);
    EXPECT_THAT(Notifications(), ElementsAre("notify:itemactivate:row10"));
    EXPECT_EQ(list->GetListInfo().nColumns, 1);
    EXPECT_EQ(list->GetListInfo().rcColumn[0], column->GetPos());
}

TEST_F(ListsTest, ListSelectionChecksTheNewItemFirst)
{
    auto* list = new CListUI;
    for (int i = 0; i < 3; ++i)
        list->Add(Item("row" + std::to_string(i)));
    Show(list);
    EXPECT_TRUE(list->SelectItem(1));
    // A disabled row and an index past the end are both refused before the old selection is given
    // up, so row 1 stays current and selected.
    list->GetItem(2)->SetEnabled(false);
    EXPECT_FALSE(list->SelectItem(2));
    EXPECT_FALSE(list->SelectItem(7));
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_TRUE(static_cast<CListElementUI*>(list->GetItem(1))->IsSelected());
    list->RemoveAll();
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_FALSE(list->ExpandItem(0, true));
}

TEST_F(ListsTest, DraggingAHeaderItemResizesItAboveFortyPixels)
{
    auto* list = new CListUI;
    auto* column = new CListHeaderItemUI;
    column->SetAttribute(u"width", u"100");
    column->SetName(u"name");
    list->Add(column);
    Show(list);
    RECT pos = column->GetPos();
    // Two pixels inside the right edge, where the column can be gripped.
    POINT grip { pos.right - 2, pos.top + 2 };
    EventUI event;
    event.Type = UI_EVENT_BUTTONDOWN;
    event.ptMouse = grip;
    column->HandleEvent(event);
    event.Type = UI_EVENT_MOUSEMOVE;
    event.ptMouse = { grip.x - 70, grip.y }; // 30 wide: refused
    column->HandleEvent(event);
    EXPECT_EQ(column->GetWidth(), 100);
    // The width follows the distance from where the button went down, not from the refused
    // position: 100 + 20 = 120.
    event.ptMouse = { grip.x + 20, grip.y };
    column->HandleEvent(event);
    event.Type = UI_EVENT_BUTTONUP;
    column->HandleEvent(event);
    EXPECT_EQ(column->GetWidth(), 120);
    // There were two moves, but headerdragging is expected only once.
    EXPECT_THAT(
        Notifications(), ElementsAre("notify:headerdragging:name", "notify:headerdragged:name"));
}

TEST_F(ListsTest, ATabFolderShowsOnePageAndSwitchesByItsTabs)
{
    auto* folder = new CTabFolderUI;
    folder->SetName(u"settings");
    std::vector<CTabPageUI*> pages;
    for (const char16_t* title : { u"Video", u"Sound", u"Network" }) {
        auto* page = new CTabPageUI;
        page->SetText(title);
        folder->Add(page);
        pages.push_back(page);
    }
    EXPECT_FALSE(pages[0]->IsVisible()); // added pages start hidden
    Show(folder);
    EXPECT_EQ(folder->GetCurSel(), 0); // the first page once bound
    EXPECT_TRUE(pages[0]->IsVisible());
    ASSERT_EQ(folder->GetTabs().size(), 3u);
    // The tab is found through the rectangle the folder reports, so the click does not rely on the
    // width of the titles.
    RECT second = folder->GetTabs()[1];
    EXPECT_FALSE(second.IsEmpty());
    m_screen->Click({ (second.left + second.right) / 2, (second.top + second.bottom) / 2 });
    Pump();
    EXPECT_EQ(folder->GetCurSel(), 1);
    EXPECT_TRUE(pages[1]->IsVisible());
    EXPECT_FALSE(pages[0]->IsVisible());
    EXPECT_THAT(Notifications(), ElementsAre("notify:itemselect:settings"));
    EXPECT_FALSE(folder->SelectItem(5));
    EXPECT_EQ(folder->GetCurSel(), 1);
    EXPECT_TRUE(pages[1]->Activate()); // the page stays in front (not page 0)
    EXPECT_EQ(folder->GetCurSel(), 1);
    EXPECT_FALSE(pages[0]->Activate()); // a hidden page does nothing
    // In a disabled folder the tabs other than the current one report nothing.
    folder->SetEnabled(false);
    // Messages are pumped before the rectangles are read again, so that the folder can redraw in
    // its new state.
    Pump();
    EXPECT_TRUE(folder->GetTabs()[0].IsEmpty());
    EXPECT_FALSE(folder->GetTabs()[1].IsEmpty());
}

TEST_F(ListsTest, NavigatorButtonsRaiseLinkAndSelect)
{
    auto* panel = new CNavigatorPanelUI;
    panel->SetName(u"nav");
    std::vector<CNavigatorButtonUI*> buttons;
    for (const char* name : { "news", "help" }) {
        auto* button = new CNavigatorButtonUI;
        // Copies exactly four letters, so names in this list must have that length.
        button->SetName(std::u16string(name, name + 4));
        button->SetText(std::u16string(name, name + 4));
        panel->Add(button);
        buttons.push_back(button);
    }
    Show(panel);
    RECT first = buttons[0]->GetPos();
    POINT inside { first.left + 20, first.top + 5 };
    m_screen->Click(inside);
    Pump();
    EXPECT_THAT(Notifications(),
        ElementsAre("notify:link:news", "notify:itemclick:news", "notify:itemselect:nav"));
    // The second click lands on the button that is already selected: the link is raised again, but
    // neither itemclick nor itemselect follows.
    g_log.clear();
    m_screen->Click(inside);
    Pump();
    EXPECT_THAT(Notifications(), ElementsAre("notify:link:news"));
    // A child that is no list item, or an index beyond the children, changes nothing.
    panel->Add(new Probe("plain"));
    EXPECT_FALSE(panel->SelectItem(2));
    EXPECT_FALSE(panel->SelectItem(9));
    EXPECT_EQ(panel->GetCurSel(), 0);
    EXPECT_TRUE(buttons[0]->IsSelected());
}

TEST_F(ListsTest, ATaskPanelCollapsesAndFadesOutInHalfASecond)
{
    auto* row = new CHorizontalLayoutUI;
    auto* panel = new CTaskPanelUI; // 165 wide
    panel->SetText(u"Tasks");
    row->Add(panel);
    row->Add(new Probe("rest"));
    Show(row, { 800, 300 });
    EXPECT_EQ(panel->GetPos().Width(), 165);
    EXPECT_FALSE(panel->IsFading());
    // SWP_NOMOVE makes the two zeros irrelevant; only the width shrinks from 800 to 600, which is
    // what collapses the panel. It keeps one pixel of width, not zero.
    SetWindowPos(m_window->GetHWND(), nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    EXPECT_EQ(panel->GetPos().Width(), 1);
    EXPECT_TRUE(panel->IsFading());
    EXPECT_GT(panel->FadeAlpha(), 200);
    // The test moves the clock of the screen instead of waiting. Halfway through 500 ms the alpha
    // is 255 / 2, about 128; another 300 ms makes 550 and passes the end.
    m_screen->AdvanceTime(250);
    EXPECT_NEAR(panel->FadeAlpha(), 128, 2);
    m_screen->AdvanceTime(300);
    Pump();
    EXPECT_FALSE(panel->IsFading());
}

} // namespace
