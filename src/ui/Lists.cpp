/*
 * Implements the list with its header, footer and resizable columns, and beside it the tab folder,
 * a task panel that fades out in narrow windows, and the navigator. The list routes added controls
 * to its header, its footer or an inner scrolling layout, and its item indexes refer to that
 * layout alone. List and navigator move their selection through MoveSelection; the tab folder
 * shows and hides its pages itself. Tab clicks are tested against rectangles kept by the last
 * Paint, and a column drag sets a width for the next layout. Notification handlers may delete the
 * sender, hence the ControlRef checks.
 */
#include "Lists.h"

#include "Attributes.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "platform/Window.h"

#include <algorithm>
#include <climits>
#include <string>

namespace ui {

using platform::HDC;
using platform::RECT;
using platform::SIZE;

namespace {

// The header's and footer's frame and the gradient band along their bottom.
void PaintBar(HDC dc, const RECT& rect)
{
    DrawThemeFrame(ThemeColor::HeaderGradient, dc, ThemeColor::HeaderFrame, ThemeColor::HeaderFrame,
        UI_FRAME_PLAIN, rect);
    DrawGradient(dc, { rect.left + 1, rect.bottom - 3, rect.right - 1, rect.bottom },
        GetThemeColor(ThemeColor::HeaderGradient), GetThemeSecondColor(ThemeColor::HeaderGradient),
        true, 4);
}

} // namespace

// ---- header, footer and header items

std::u16string_view CListHeaderUI::GetClass() const
{
    return u"ListHeaderUI";
}

void* CListHeaderUI::GetInterfaceByName(std::u16string_view name)
{
    if (name == u"ListHeader")
        return this;
    return CHorizontalLayoutUI::GetInterfaceByName(name);
}

SIZE CListHeaderUI::MeasureSize(SIZE)
{
    return { 0, FontHeight(m_manager, 12) + 6 };
}

void CListHeaderUI::Paint(HDC dc, const RECT& paint)
{
    PaintBar(dc, m_rect);
    CHorizontalLayoutUI::Paint(dc, paint);
}

CListFooterUI::CListFooterUI()
{
    // These two panels come first; whatever CListUI::Add routes to the footer later is placed
    // after them.
    Add(new CLabelPanelUI);
    Add(new CPaddingPanelUI);
}

std::u16string_view CListFooterUI::GetClass() const
{
    return u"ListFooterUI";
}

void* CListFooterUI::GetInterfaceByName(std::u16string_view name)
{
    if (name == u"ListFooter")
        return this;
    return CHorizontalLayoutUI::GetInterfaceByName(name);
}

SIZE CListFooterUI::MeasureSize(SIZE)
{
    return { 0, FontHeight(m_manager, 12) + 8 };
}

void CListFooterUI::Paint(HDC dc, const RECT& paint)
{
    PaintBar(dc, m_rect);
    DrawGradient(dc, { m_rect.left + 1, m_rect.top, m_rect.right - 1, m_rect.top + 1 },
        GetThemeSecondColor(ThemeColor::HeaderGradient), GetThemeColor(ThemeColor::HeaderGradient),
        true, 2);
    CHorizontalLayoutUI::Paint(dc, paint);
}

std::u16string_view CListHeaderItemUI::GetClass() const
{
    return u"ListHeaderItemUI";
}

uint32_t CListHeaderItemUI::GetControlFlags() const
{
    return UI_FLAG_SETCURSOR;
}

void CListHeaderItemUI::SetText(std::u16string_view text)
{
    CControlUI::SetText(text);
    if (m_manager)
        m_manager->SetLayoutNeeded();
}

RECT CListHeaderItemUI::Grip() const
{
    // The drag handle is the last 4 pixels of the column: one that ends at 100 has it from 96 to
    // 100. The press and the cursor test share it, so the resize cursor shows where a drag can
    // start.
    return { m_rect.right - 4, m_rect.top, m_rect.right, m_rect.bottom - 3 };
}

void CListHeaderItemUI::HandleEvent(EventUI& event)
{
    switch (event.Type) {
    case UI_EVENT_BUTTONDOWN:
        if (!IsEnabled())
            break;
        if (Grip().Contains(event.ptMouse)) {
            m_state |= UI_STATE_CAPTURED;
            // The press point and the right edge are kept so that each move computes the width
            // from the start of the drag and rounding or skipped moves cannot add up.
            m_dragStart = event.ptMouse;
            m_dragRight = m_rect.right;
            if (m_manager)
                m_manager->BroadcastNotify(this, u"headerdragging");
        } else if (m_manager) {
            m_manager->BroadcastNotify(this, u"headerclick");
        }
        return;
    case UI_EVENT_MOUSEMOVE:
        if (m_state & UI_STATE_CAPTURED) {
            // With the left edge at 100, the right edge at 200 and a press at 198, a mouse at 228
            // gives 200 + 30 - 100 = 130.
            int32_t width = m_dragRight + (event.ptMouse.x - m_dragStart.x) - m_rect.left;
            // Widths of 40 or less are ignored, so the column keeps the last accepted one. The
            // attribute has no such limit.
            if (width > 40) {
                m_width = width;
                if (m_manager)
                    m_manager->SetLayoutNeeded();
            }
        }
        return;
    case UI_EVENT_BUTTONUP:
        if (m_state & UI_STATE_CAPTURED) {
            // Cleared before the broadcast, so the drag is over by the time handlers run.
            m_state &= ~UI_STATE_CAPTURED;
            if (m_manager) {
                m_manager->BroadcastNotify(this, u"headerdragged");
                m_manager->SetLayoutNeeded();
            }
        }
        return;
    case UI_EVENT_SETCURSOR:
        if (IsEnabled() && Grip().Contains(event.ptMouse)) {
            platform::SetCursor(platform::Cursor::SizeWE);
            return;
        }
        break;
    default:
        break;
    }
    CControlUI::HandleEvent(event);
}

SIZE CListHeaderItemUI::MeasureSize(SIZE)
{
    return { m_width, FontHeight(m_manager, 12) + 14 };
}

void CListHeaderItemUI::Paint(HDC dc, const RECT&)
{
    RECT text { m_rect.left + 6, m_rect.top, m_rect.right, m_rect.bottom };
    DrawMarkupText(dc, m_manager, text, GetText().ToU16String(), ThemeColor::HeaderText,
        kNoThemeColor, platform::DT_SINGLELINE | platform::DT_VCENTER);
    // Two adjoining lines, the separator colour at right - 2 and white at right - 1, make up the
    // column edge.
    DrawThemeLine(ThemeColor::HeaderSeparator, dc, { m_rect.right - 2, m_rect.top },
        { m_rect.right - 2, m_rect.bottom });
    DrawThemeLine(ThemeColor::WhiteCanvas, dc, { m_rect.right - 1, m_rect.top },
        { m_rect.right - 1, m_rect.bottom });
}

void CListHeaderItemUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"width")
        m_width = ParseInteger(value);
    else
        CControlUI::SetAttribute(name, value);
}

// ---- the list

CListUI::CListUI()
{
    m_header = new CListHeaderUI;
    auto* canvas = new CWhiteCanvasUI;
    m_list = new CVerticalLayoutUI;
    m_list->EnableScrollBar(true);
    canvas->Add(m_list);
    m_footer = new CListFooterUI;
    // The base class Add is named on purpose: the list's own Add would put the canvas among the
    // items of m_list, which the canvas itself contains.
    CContainerUI::Add(m_header);
    CContainerUI::Add(canvas);
    CContainerUI::Add(m_footer);
}

std::u16string_view CListUI::GetClass() const
{
    return u"ListUI";
}

void* CListUI::GetInterfaceByName(std::u16string_view name)
{
    if (name == u"List")
        return static_cast<IListUI*>(this);
    if (name == u"ListOwner")
        return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterfaceByName(name);
}

uint32_t CListUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP;
}

CControlUI* CListUI::GetItem(int32_t index) const
{
    // Items are those of the inner layout, not the header, canvas and footer that are this
    // container's direct children. MoveSelection reaches the items through this override.
    return m_list->GetItem(index);
}

int32_t CListUI::GetCount() const
{
    return m_list->GetCount();
}

bool CListUI::Add(CControlUI* control)
{
    if (!control)
        return false;
    // This test has to come before the name tests: "ListHeaderUI" also contains "Header", and a
    // whole header would otherwise end up inside m_header.
    if (control->GetInterfaceByName(u"ListHeader") || control->GetInterfaceByName(u"ListFooter"))
        return CContainerUI::Add(control);
    // Parts of the header and footer are recognised by class name: "ListHeaderItemUI" contains
    // "Header" and becomes a column.
    std::u16string_view kind = control->GetClass();
    if (kind.find(u"Header") != std::u16string_view::npos)
        return m_header->Add(control);
    if (kind.find(u"Footer") != std::u16string_view::npos)
        return m_footer->Add(control);
    // A control that already has a parent keeps its owner and index. A new item gets the count
    // before the add, so the fifth gets 4. Controls that are no list items also take up a
    // position, but cannot be selected.
    if (IListItemUI* item = ListItemOf(control); item && !control->GetParent()) {
        item->SetOwner(this);
        item->SetIndex(GetCount());
    }
    return m_list->Add(control);
}

bool CListUI::Remove(CControlUI*)
{
    // Single items cannot be taken out, which keeps the stored item indexes equal to the
    // positions; RemoveAll empties the list.
    return false;
}

void CListUI::RemoveAll()
{
    // Both indexes are reset first, so nothing that runs during the removal finds an index of a
    // vanished item.
    m_selection = -1;
    m_expanded = -1;
    m_list->RemoveAll();
}

bool CListUI::SelectItem(int32_t index)
{
    // The default rules apply: -1 does not clear an existing selection, and the new item takes the
    // focus.
    return MoveSelection(
        *this, m_selection, index, {}, [this](int32_t selected) { EnsureVisible(selected); });
}

void CListUI::EnsureVisible(int32_t index)
{
    CControlUI* control = GetItem(index);
    if (!control)
        return;
    RECT item = control->GetPos();
    RECT view = m_list->GetPos();
    int32_t delta = 0;
    // The scroll distance is just enough to bring the item in. With a view from 0 to 100, an item
    // from 120 to 140 scrolls by 40 and one starting at -20 scrolls by -20; an item fully inside
    // moves nothing.
    if (item.bottom > view.bottom)
        delta = item.bottom - view.bottom;
    else if (item.top < view.top)
        delta = item.top - view.top;
    if (delta != 0)
        m_list->SetScrollPos(m_list->GetScrollPos() + delta);
}

void CListUI::SelectFrom(int32_t from, bool forward)
{
    int32_t index = m_list->FindSelectable(from, forward);
    // SelectItem reveals an item when the selection changes. The extra call also brings back an
    // item that was already selected but had been scrolled out of view.
    if (index >= 0 && SelectItem(index))
        EnsureVisible(index);
}

void CListUI::HandleEvent(EventUI& event)
{
    if (event.Type == UI_EVENT_KEYDOWN) {
        int32_t from = 0;
        bool forward = true;
        if (NavigationStart(event.chKey, m_selection, GetCount(), from, forward)) {
            SelectFrom(from, forward);
            return;
        }
        // Return is consumed even when nothing is selected.
        if (event.chKey == platform::VK_RETURN) {
            if (CControlUI* selected = GetItem(m_selection))
                selected->Activate();
            return;
        }
    } else if (event.Type == UI_EVENT_SCROLLWHEEL) {
        // The wheel moves the selection, not just the view: from item 4, a wParam of 0 searches
        // backward from 3 and other values forward from 5.
        if (event.wParam == 0)
            SelectFrom(m_selection - 1, false);
        else
            SelectFrom(m_selection + 1, true);
        return;
    }
    CVerticalLayoutUI::HandleEvent(event);
}

bool CListUI::ExpandItem(int32_t index, bool expand)
{
    // Expansion has to be switched on for the list first; after that the item decides, and a plain
    // CListElementUI refuses.
    if (!m_expanding)
        return false;
    IListItemUI* item = ListItemOf(GetItem(index));
    return item && item->Expand(expand);
}

void CListUI::SetPos(RECT rect)
{
    // The layout runs first, because the column rectangles are copied from the header items it has
    // just placed.
    CVerticalLayoutUI::SetPos(rect);
    // At most 10 columns are recorded; further header items are left out of m_info.
    m_info.nColumns = std::min(m_header->GetCount(), 10);
    int32_t x = m_rect.left;
    for (int32_t i = 0; i < m_info.nColumns; ++i) {
        CControlUI* column = m_header->GetItem(i);
        if (m_header->IsVisible()) {
            m_info.rcColumn[i] = column->GetPos();
        } else {
            // For a hidden header the columns are laid side by side from their measured widths.
            // With the left edge at 10, widths of 80 and 50 give 10 to 90 and 90 to 140.
            int32_t width = column->MeasureSize({ rect.Width(), rect.Height() }).cx;
            m_info.rcColumn[i] = { x, m_rect.top, x + width, m_rect.bottom };
            x += width;
        }
    }
}

void CListUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"header")
        m_header->SetVisible(value != u"hidden");
    else if (name == u"footer")
        m_footer->SetVisible(value != u"hidden");
    else if (name == u"expanding")
        SetExpanding(value == u"true");
    else
        CVerticalLayoutUI::SetAttribute(name, value);
}

// ---- tab folders

CTabPageUI::CTabPageUI()
{
    m_inset = { 6, 6, 6, 6 };
}

std::u16string_view CTabPageUI::GetClass() const
{
    return u"TabPageUI";
}

bool CTabPageUI::Activate()
{
    if (!CControlUI::Activate() || !m_parent)
        return false;
    // The parent is asked by name for both interfaces, so the page does not depend on CTabFolderUI
    // itself.
    auto* folder = static_cast<IListOwnerUI*>(m_parent->GetInterfaceByName(u"ListOwner"));
    auto* pages = static_cast<IContainerUI*>(m_parent->GetInterfaceByName(u"Container"));
    if (!folder || !pages)
        return false;
    // The page brings itself to the front.
    for (int32_t i = 0; i < pages->GetCount(); ++i)
        if (pages->GetItem(i) == this)
            return folder->SelectItem(i);
    return false;
}

std::u16string_view CTabFolderUI::GetClass() const
{
    return u"TabFolderUI";
}

void* CTabFolderUI::GetInterfaceByName(std::u16string_view name)
{
    if (name == u"ListOwner")
        return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterfaceByName(name);
}

void CTabFolderUI::Init()
{
    // A page chosen earlier, for example through the "select" attribute, is kept.
    if (m_current < 0)
        SelectItem(0);
}

bool CTabFolderUI::Add(CControlUI* control)
{
    // Null and controls that already have a parent go to the base class unchanged; hiding one here
    // would make it vanish from its present place.
    if (!control || control->GetParent())
        return CContainerUI::Add(control);
    // Pages start hidden, and SelectItem shows the current one.
    control->SetVisible(false);
    return CContainerUI::Add(control);
}

bool CTabFolderUI::SelectItem(int32_t index)
{
    // Checked before anything changes: an index without a page leaves the current page showing.
    CControlUI* page = GetItem(index);
    if (!page)
        return false;
    if (index == m_current)
        return true;
    if (m_currentPage)
        m_currentPage->SetVisible(false);
    m_current = index;
    m_currentPage = page;
    ControlRef self(this);
    // Handlers run between hiding the old page and showing the new one. They already see the new
    // m_current, while its page is still hidden.
    if (m_manager)
        m_manager->BroadcastNotify(this, u"itemselect");
    if (!self)
        return true;
    page->SetVisible(true);
    // SetPos gives room to the current page and empty rectangles to the others, so the new page
    // has no usable area until the next layout.
    if (m_manager)
        m_manager->SetLayoutNeeded();
    // The page takes the focus first so that MoveFocus has it as the starting point.
    page->SetFocus();
    if (m_manager)
        m_manager->MoveFocus(true);
    return true;
}

void CTabFolderUI::HandleEvent(EventUI& event)
{
    if (event.Type == UI_EVENT_BUTTONDOWN && IsEnabled()) {
        for (size_t i = 0; i < m_tabs.size(); ++i) {
            // Before the first Paint m_tabs is empty and no press hits a tab.
            if (m_tabs[i].Contains(event.ptMouse)) {
                SelectItem(static_cast<int32_t>(i));
                return;
            }
        }
    }
    if (event.Type == UI_EVENT_SYSKEY && (event.wKeyState & UI_KEYSTATE_ALT)) {
        // On the first page this key falls through to the container. Page Down on the last one is
        // consumed, and SelectItem merely returns false.
        if (event.chKey == platform::VK_PRIOR && m_current > 0) {
            SelectItem(m_current - 1);
            return;
        }
        if (event.chKey == platform::VK_NEXT) {
            SelectItem(m_current + 1);
            return;
        }
    }
    CContainerUI::HandleEvent(event);
}

void CTabFolderUI::SetPos(RECT rect)
{
    CControlUI::SetPos(rect);
    m_content = Inner();
    // The font can be measured only with a paint DC; 12 stands in until there is one.
    int32_t tabHeight = m_manager && m_manager->GetPaintDC()
        ? GetThemeFontInfo(2, m_manager->GetPaintDC()).tmHeight
        : 12;
    // For a text height of 16 the content starts 24 below the inner top edge; the page then lies 8
    // pixels inside the content on each side.
    m_content.top += tabHeight + 8;
    for (CControlUI* page : m_items)
        if (page != m_currentPage)
            page->SetPos({});
    if (m_currentPage)
        m_currentPage->SetPos(
            { m_content.left + 8, m_content.top + 8, m_content.right - 8, m_content.bottom - 8 });
}

void CTabFolderUI::Paint(HDC dc, const RECT& paint)
{
    ClipState clip = PushClip(dc, paint);
    FillThemeRect(ThemeColor::TabPage, dc, m_content);
    DrawThemeRectangle(ThemeColor::TabPageBorder, kNoThemeColor, dc, m_content);
    RECT strip { m_rect.left + m_inset.left, m_rect.top + m_inset.top, m_rect.right - m_inset.right,
        m_content.top };
    // Rebuilt on each paint with one entry per page, so that an index into m_tabs is also a page
    // index for HandleEvent.
    m_tabs.assign(m_items.size(), RECT {});
    int32_t x = strip.left + 1;
    uint32_t folderState = 0;
    if (IsFocused())
        folderState |= UI_STATE_FOCUSED;
    if (!IsEnabled())
        folderState |= UI_STATE_DISABLED;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // Each tab is offered the whole rest of the strip. The rectangle is stored as it stands
        // after drawing, and the next tab begins 2 pixels on: one that ends at 60 is followed by
        // one at 62.
        RECT tab { x, strip.top, strip.right, strip.bottom };
        // The current tab gets the pushed state alone; the folder's focused and disabled states go
        // to the other tabs.
        uint32_t state = static_cast<int32_t>(i) == m_current ? UI_STATE_PUSHED : folderState;
        DrawTabItem(dc, m_manager, tab, m_items[i]->GetText().ToU16String(), state);
        m_tabs[i] = tab;
        if (!tab.IsEmpty())
            x = tab.right + 2;
    }
    if (m_currentPage && m_currentPage->IsVisible())
        m_currentPage->Paint(dc, paint);
    PopClip(clip);
}

void CTabFolderUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    // This takes effect only if the page with that index has already been added.
    if (name == u"select")
        SelectItem(ParseInteger(value));
    else
        CContainerUI::SetAttribute(name, value);
}

// ---- the task panel

CTaskPanelUI::CTaskPanelUI()
{
    m_inset = { 8, 8, 8, 8 };
    m_childPadding = 10;
    m_width = 165;
}

CTaskPanelUI::~CTaskPanelUI()
{
    // The snapshot is kept only while the fade timer runs, so it tells whether there is a timer to
    // stop.
    if (m_manager && m_snapshot)
        m_manager->KillControlTimer(this, kFadeTimer);
}

std::u16string_view CTaskPanelUI::GetClass() const
{
    return u"TaskPanelUI";
}

SIZE CTaskPanelUI::MeasureSize(SIZE)
{
    if (!m_manager || !m_manager->GetPaintWindow())
        return { m_width, m_height };
    RECT client;
    platform::GetClientRect(m_manager->GetPaintWindow(), &client);
    // The panel needs a window more than four times its width. At the default of 165, a client
    // area of 661 shows it and one of 660 collapses it to width 1.
    if (4 * m_width < client.Width())
        return { m_width, m_height };
    // Measuring also starts the fade: while m_rect still holds the full size, the panel's picture
    // is taken. An existing snapshot means a fade is under way, which must not start over.
    if (m_rect.Width() > 1 && !m_snapshot) {
        m_snapshot = TakeControlSnapshot(m_manager, this, m_rect);
        if (m_snapshot && m_manager->SetControlTimer(this, kFadeTimer, 50)) {
            m_fadeStart = platform::GetTickCount();
            m_fadeRect = m_rect;
        } else {
            // Without a timer nothing would end the fade, so the picture is dropped and the panel
            // disappears at once.
            m_snapshot = platform::HBITMAP();
        }
    }
    return { 1, m_height };
}

uint8_t CTaskPanelUI::FadeAlpha() const
{
    // Unsigned subtraction stays right when the tick count wraps around. Alpha falls from 255 to 0
    // over kFadeTime and is about 128 halfway; the clamp covers a timer event that comes late.
    uint32_t elapsed = platform::GetTickCount() - m_fadeStart;
    int64_t alpha = 255 - int64_t { elapsed } * 255 / kFadeTime;
    return static_cast<uint8_t>(std::clamp<int64_t>(alpha, 0, 255));
}

void CTaskPanelUI::HandleEvent(EventUI& event)
{
    if (event.Type == UI_EVENT_TIMER && event.wParam == kFadeTimer) {
        if (platform::GetTickCount() - m_fadeStart > kFadeTime) {
            if (m_manager)
                m_manager->KillControlTimer(this, kFadeTimer);
            m_snapshot = platform::HBITMAP();
        }
        // Done after the last step too, so that one more paint without the overlay removes the
        // picture. The area is m_fadeRect because the panel itself has shrunk by now.
        if (m_manager && m_manager->GetPaintWindow())
            platform::InvalidateRect(m_manager->GetPaintWindow(), &m_fadeRect, false);
        return;
    }
    CVerticalLayoutUI::HandleEvent(event);
}

void CTaskPanelUI::SetPos(RECT rect)
{
    RECT body = rect;
    body.top += FontHeight(m_manager, 12) + 6;
    // The children are laid out below the caption: a font height of 16 moves their top down by 22.
    // The base call leaves m_rect at that smaller body, so the full rectangle is restored
    // afterwards.
    CVerticalLayoutUI::SetPos(body);
    m_rect = rect;
}

void CTaskPanelUI::Paint(HDC dc, const RECT& paint)
{
    // This comes before the width test, since a fading panel is already collapsed and would return
    // there.
    if (m_snapshot && m_manager)
        m_manager->AddAlphaOverlay({ m_snapshot, m_fadeRect, FadeAlpha() });
    if (m_rect.Width() < 2)
        return;
    // This has to match the offset in SetPos, or the caption and the children would overlap or
    // drift apart.
    int32_t captionBottom = m_rect.top + FontHeight(m_manager, 12) + 6;
    DrawCaption(dc, m_manager, { m_rect.left, m_rect.top, m_rect.right, captionBottom },
        GetText().ToU16String(), true);
    RECT body { m_rect.left, captionBottom, m_rect.right, m_rect.bottom };
    DrawGradient(dc, body, GetThemeColor(ThemeColor::TaskPanelGradient),
        GetThemeSecondColor(ThemeColor::TaskPanelGradient), false, 128);
    DrawThemeFrame(kNoThemeColor, dc, ThemeColor::TaskPanelFrame, ThemeColor::TaskPanelFrame,
        UI_FRAME_PLAIN, body);
    CVerticalLayoutUI::Paint(dc, paint);
}

// ---- the navigator

std::u16string_view CNavigatorButtonUI::GetClass() const
{
    return u"NavigatorButton";
}

RECT CNavigatorButtonUI::TextArea() const
{
    // Only this strip reacts to the mouse and is drawn. With a font height of 16 it is 24 high
    // while the button measures 34, which leaves a gap of 10 below it.
    return { m_rect.left + 10, m_rect.top, m_rect.right,
        m_rect.top + FontHeight(m_manager, 12) + 8 };
}

void CNavigatorButtonUI::HandleEvent(EventUI& event)
{
    switch (event.Type) {
    case UI_EVENT_BUTTONDOWN:
        if (IsEnabled() && TextArea().Contains(event.ptMouse)) {
            m_state |= UI_STATE_CAPTURED | UI_STATE_PUSHED;
            Invalidate();
        }
        return;
    case UI_EVENT_MOUSEMOVE:
        if (m_state & UI_STATE_CAPTURED) {
            if (TextArea().Contains(event.ptMouse))
                m_state |= UI_STATE_PUSHED;
            else
                m_state &= ~UI_STATE_PUSHED;
            Invalidate();
        }
        return;
    case UI_EVENT_BUTTONUP:
        if (m_state & UI_STATE_CAPTURED) {
            m_state &= ~(UI_STATE_CAPTURED | UI_STATE_PUSHED);
            Invalidate();
            // A release outside the strip cancels the click. Inside it, "link" goes out before the
            // selection moves, and its handler may delete the button.
            if (TextArea().Contains(event.ptMouse)) {
                ControlRef self(this);
                if (m_manager)
                    m_manager->BroadcastNotify(this, u"link");
                if (self)
                    Select(true);
            }
        }
        return;
    default:
        break;
    }
    CListElementUI::HandleEvent(event);
}

SIZE CNavigatorButtonUI::MeasureSize(SIZE)
{
    return { 0, FontHeight(m_manager, 12) + 18 };
}

void CNavigatorButtonUI::Paint(HDC dc, const RECT&)
{
    DrawItem(dc, m_rect, 0);
}

void CNavigatorButtonUI::DrawItem(HDC dc, const RECT&, uint32_t)
{
    // The rectangle and style passed in are not used: the button draws at its own position and
    // shows its own pushed and selected states, pushed first.
    RECT area = TextArea();
    bool pushed = (m_state & UI_STATE_PUSHED) != 0;
    if (pushed)
        FillThemeRect(ThemeColor::PushedNavigatorItem, dc, area);
    else if (m_selected)
        FillThemeRect(ThemeColor::SelectedNavigatorItem, dc, area);
    ThemeColor line = m_selected ? ThemeColor::SelectedRule : ThemeColor::Rule;
    DrawThemeLine(line, dc, { area.left, area.top }, { area.left, area.bottom });
    DrawThemeLine(line, dc, { area.left, area.bottom - 1 }, { area.right, area.bottom - 1 });
    RECT text { area.left + 8, area.top + 1, area.right - 8, area.bottom };
    if (pushed) {
        // The text shifts right by 1 and down by 2 while pressed.
        text.left += 1;
        text.top += 2;
    }
    DrawMarkupText(dc, m_manager, text, GetText().ToU16String(),
        pushed           ? ThemeColor::PushedNavigatorText
            : m_selected ? ThemeColor::SelectedNavigatorText
                         : ThemeColor::NavigatorText,
        kNoThemeColor, platform::DT_SINGLELINE | platform::DT_VCENTER);
}

std::u16string_view CNavigatorPanelUI::GetClass() const
{
    return u"NavigatorPanelUI";
}

void* CNavigatorPanelUI::GetInterfaceByName(std::u16string_view name)
{
    if (name == u"ListOwner")
        return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterfaceByName(name);
}

bool CNavigatorPanelUI::Add(CControlUI* control)
{
    // As in the list, an item that already has a parent keeps its owner and index.
    if (IListItemUI* item = ListItemOf(control); item && !control->GetParent()) {
        item->SetOwner(this);
        item->SetIndex(GetCount());
    }
    return CVerticalLayoutUI::Add(control);
}

bool CNavigatorPanelUI::SelectItem(int32_t index)
{
    // Here -1 clears the selection, and the focus stays where it is when an item is selected.
    return MoveSelection(*this, m_current, index, { .allowNone = true, .focusItem = false });
}

SIZE CNavigatorPanelUI::MeasureSize(SIZE)
{
    return {};
}

void CNavigatorPanelUI::Paint(HDC dc, const RECT& paint)
{
    DrawGradient(dc, m_rect, GetThemeColor(ThemeColor::NavigatorGradient),
        GetThemeSecondColor(ThemeColor::NavigatorGradient), false, 64);
    CVerticalLayoutUI::Paint(dc, paint);
}

} // namespace ui
