// List elements.
#include "ListElements.h"

#include "Attributes.h"
#include "ControlHelpers.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "base/DebugTrace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace ui {

using platform::HDC;
using platform::POINT;
using platform::RECT;
using platform::SIZE;
using namespace detail;

// ---- selection

IListItemUI* ListItemOf(CControlUI* control)
{
    // GetInterfaceByName returns void*, so an implementation has to hand out exactly an
    // IListItemUI pointer for this cast to hold.
    return control ? static_cast<IListItemUI*>(control->GetInterfaceByName(u"ListItem")) : nullptr;
}

bool MoveSelection(CContainerUI& owner, int32_t& selection, int32_t index,
    const SelectionRules& rules, const std::function<void(int32_t)>& reveal)
{
    if (index == selection)
        return true;
    CControlUI* control = nullptr;
    IListItemUI* item = nullptr;
    // With allowNone, -1 skips the check and leaves `item` null, which also skips the focus,
    // reveal and "itemclick" steps below.
    if (index != -1 || !rules.allowNone) {
        // The new item is checked before anything changes.
        control = owner.GetItem(index);
        item = ListItemOf(control);
        if (!item || !control->IsVisible() || !control->IsEnabled())
            return false;
    }
    if (IListItemUI* old = ListItemOf(owner.GetItem(selection))) {
        selection = -1;
        old->Select(false);
    }
    // Stored before Select(true), because CListElementUI::Select calls the owner's SelectItem
    // again. For index 3 that nested call finds 3 already selected and returns true at once.
    selection = index;
    if (item && !item->Select(true)) {
        selection = -1;
        return false;
    }
    // From here on handlers can run. Callers pass a field of the owner as `selection`, so once the
    // owner is gone neither may be touched.
    ControlRef self(&owner);
    if (item && rules.focusItem) {
        control->SetFocus();
        if (!self)
            return true;
    }
    if (item && reveal)
        reveal(index);
    // The manager is fetched once, before the first broadcast, since the owner may not be there to
    // ask afterwards.
    if (CPaintManagerUI* manager = owner.GetManager()) {
        if (item)
            manager->BroadcastNotify(control, u"itemclick");
        if (self)
            manager->BroadcastNotify(&owner, u"itemselect");
    }
    if (self)
        owner.Invalidate();
    return true;
}

// ---- list items

void* CListElementUI::GetInterfaceByName(std::u16string_view name)
{
    if (name == u"ListItem")
        return static_cast<IListItemUI*>(this);
    return CControlUI::GetInterfaceByName(name);
}

uint32_t CListElementUI::GetControlFlags() const
{
    return UI_FLAG_WANTRETURN;
}

void CListElementUI::SetOwner(CControlUI* owner)
{
    m_owner = ControlRef(owner);
}

IListOwnerUI* CListElementUI::Owner() const
{
    // The reference yields null once the owner is gone, and the item then handles events by
    // itself.
    CControlUI* owner = m_owner.Get();
    return owner ? static_cast<IListOwnerUI*>(owner->GetInterfaceByName(u"ListOwner")) : nullptr;
}

bool CListElementUI::Select(bool select)
{
    if (!IsEnabled())
        return false;
    // This ends the mutual call with the owner. A click on item 2 sets m_selected and calls
    // SelectItem(2); MoveSelection deselects the old item, stores 2 and calls Select(true) again,
    // which returns here, and then sends the notifications.
    if (select == m_selected)
        return true;
    m_selected = select;
    if (select) {
        if (IListOwnerUI* owner = Owner())
            owner->SelectItem(m_index);
    }
    Invalidate();
    return true;
}

bool CListElementUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    if (m_manager)
        m_manager->BroadcastNotify(this, u"itemactivate");
    return true;
}

void CListElementUI::HandleEvent(EventUI& event)
{
    if ((event.Type == UI_EVENT_DBLCLICK
            || (event.Type == UI_EVENT_KEYDOWN && event.chKey == platform::VK_RETURN))
        && IsEnabled()) {
        ControlRef self(this);
        Activate();
        if (self)
            Invalidate();
        return;
    }
    // An item may hold the focus, so navigation keys and the wheel are passed on to the owner,
    // which moves the selection.
    if (IListOwnerUI* owner = Owner())
        owner->HandleEvent(event);
    else
        CControlUI::HandleEvent(event);
}

void CListElementUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"selected")
        Select(true);
    else
        CControlUI::SetAttribute(name, value);
}

std::u16string_view CListLabelElementUI::GetClass() const
{
    return u"ListLabelElementUI";
}

void CListLabelElementUI::HandleEvent(EventUI& event)
{
    if (event.Type == UI_EVENT_BUTTONDOWN && IsEnabled()) {
        ControlRef self(this);
        // The press selects at once. In a drop-down's pop-up the owner is the drop-down, so its
        // selection changes now, and the pop-up closes when the button is released.
        Select(true);
        if (self)
            Invalidate();
        return;
    }
    if (event.Type == UI_EVENT_MOUSEENTER) {
        m_state |= UI_STATE_HOT;
        Invalidate();
    } else if (event.Type == UI_EVENT_MOUSELEAVE) {
        m_state &= ~UI_STATE_HOT;
        Invalidate();
    }
    CListElementUI::HandleEvent(event);
}

SIZE CListLabelElementUI::MeasureSize(SIZE)
{
    return { m_width, FontHeight(m_manager, 12) + 8 };
}

void CListLabelElementUI::Paint(HDC dc, const RECT&)
{
    DrawItem(dc, m_rect, 0);
}

void CListLabelElementUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"width") {
        m_width = ParseInteger(value);
        Invalidate();
    } else if (name == u"align") {
        if (Contains(value, u"center"))
            m_textStyle |= platform::DT_CENTER;
        if (Contains(value, u"right"))
            m_textStyle |= platform::DT_RIGHT;
    } else {
        CListElementUI::SetAttribute(name, value);
    }
}

void CListLabelElementUI::DrawItem(HDC dc, const RECT& rect, uint32_t style)
{
    // Later tests override earlier ones: disabled beats style bit 2, then bit 1, then selected,
    // then hot. A selected item drawn with style 3 therefore gets the hot background and the plain
    // text colour. If no test sets `back`, nothing is filled and the canvas shows through.
    ThemeColor text = ThemeColor::ItemText, back = kNoThemeColor;
    if (m_state & UI_STATE_HOT)
        back = ThemeColor::HotItemBack;
    if (m_selected)
        text = ThemeColor::SelectedItemText, back = ThemeColor::SelectedItemBack;
    if (style & 1)
        text = ThemeColor::ItemText, back = ThemeColor::ControlCanvas;
    if (style & 2)
        text = ThemeColor::ItemText, back = ThemeColor::HotItemBack;
    if (!IsEnabled())
        text = ThemeColor::DisabledItemText, back = ThemeColor::DisabledItemBack;
    if (back != kNoThemeColor)
        FillThemeRect(back, dc, rect);
    RECT inside = Deflate(rect, 4, 0);
    DrawMarkupText(dc, m_manager, inside, GetText().ToU16String(), text, kNoThemeColor,
        m_textStyle | platform::DT_SINGLELINE);
}

} // namespace ui
