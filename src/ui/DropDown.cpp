// The drop-down: a container of list items that shows the selected one and opens a pop-up
// list window holding the same items while it is open.
#include "DropDown.h"

#include "ListElements.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "platform/Window.h"

#include <algorithm>

namespace ui {

using platform::HDC;
using platform::RECT;
using platform::SIZE;

// The pop-up's layout borrows this container's items, so it has to let go of them before the base
// class destructor takes the container down.
CDropDownUI::~CDropDownUI()
{
    ClosePopup();
}

std::u16string_view CDropDownUI::GetClass() const
{
    return u"DropDownUI";
}

void* CDropDownUI::GetInterfaceByName(std::u16string_view name)
{
    // The cast comes before the conversion to void*: IListOwnerUI is a second base with its own
    // address, and callers cast the result straight back to IListOwnerUI.
    if (name == u"ListOwner")
        return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterfaceByName(name);
}

uint32_t CDropDownUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP;
}

void CDropDownUI::Init()
{
    // A selection made before Init stays. With no items SelectItem returns false and the selection
    // remains -1.
    if (m_selection < 0)
        SelectItem(0);
}

void CDropDownUI::ClosePopup()
{
    // The field is emptied first, so a nested call, for example from a focus handler, finds no
    // pop-up and does nothing.
    if (CDropDownWnd* popup = std::exchange(m_popup, nullptr)) {
        // The items go back before Orphan, because Orphan clears the owner reference that
        // ReturnItems needs. The pop-up is not deleted here; OnFinalMessage does that.
        popup->ReturnItems();
        popup->Orphan();
    }
}

bool CDropDownUI::Add(CControlUI* control)
{
    // The pop-up shows the items as they were: it closes when they change.
    ClosePopup();
    if (auto* item = ListItemOf(control)) {
        if (control->GetParent())
            return CContainerUI::Add(control); // refused, untouched
        item->SetOwner(this);
        // The index is the count before the add: with three items present the new one gets 3, its
        // position in the container.
        item->SetIndex(GetCount());
    }
    return CContainerUI::Add(control);
}

void CDropDownUI::RemoveAll()
{
    ClosePopup();
    m_selection = -1;
    CContainerUI::RemoveAll();
}

bool CDropDownUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    ClosePopup();
    auto* popup = new CDropDownWnd(this);
    // Set before Open, which shows and focuses the window: code that runs on the way can already
    // find the pop-up through m_popup.
    m_popup = popup;
    if (!popup->Open()) {
        if (m_popup == popup)
            m_popup = nullptr;
        delete popup;
    }
    if (m_manager)
        m_manager->BroadcastNotify(this, u"dropdown");
    Invalidate();
    return true;
}

InternedString CDropDownUI::GetText() const
{
    CControlUI* selected = GetItem(m_selection);
    return selected ? selected->GetText() : InternedString();
}

bool CDropDownUI::SelectItem(int32_t index)
{
    if (index == m_selection)
        return true;
    // std::clamp needs a low bound no greater than the high one, and GetCount() - 1 is -1 without
    // items. With five items, 9 becomes 4 and -3 becomes 0.
    if (m_items.empty())
        return false;
    // An index past either end selects the first or the last item.
    return MoveSelection(*this, m_selection, std::clamp(index, 0, GetCount() - 1), {});
}

// The closed box lays out none of its items: they get empty rectangles, and Paint draws the
// selected one. CControlUI::SetPos is called directly to pass over the container's layout.
void CDropDownUI::SetPos(RECT rect)
{
    for (CControlUI* child : m_items)
        child->SetPos({});
    CControlUI::SetPos(rect);
}

SIZE CDropDownUI::MeasureSize(SIZE)
{
    if (m_width > 0 && !m_items.empty())
        return m_items.front()->MeasureSize({ m_rect.Width() - 8, 0 });
    return { 0, FontHeight(m_manager, 12) + 12 };
}

void CDropDownUI::Paint(HDC dc, const RECT&)
{
    // The button is a square at the right end: a control 200 wide and 24 high has it from 176 to
    // 200. It is stored for the hit test in HandleEvent.
    m_button = { m_rect.right - m_rect.Height(), m_rect.top, m_rect.right, m_rect.bottom };
    RECT box { m_rect.left, m_rect.top, m_button.left + 1, m_rect.bottom };
    ThemeColor edge = IsEnabled() ? ThemeColor::EditEdge : ThemeColor::DisabledEditEdge;
    DrawThemeFrame(kNoThemeColor, dc, edge, kNoThemeColor, UI_FRAME_PLAIN, box);
    RECT inside { box.left + 1, box.top + 1, box.right - 1, box.bottom - 1 };
    CControlUI* selected = GetItem(m_selection);
    if (!selected) {
        FillThemeRect(ThemeColor::ControlCanvas, dc, inside);
    } else if (auto* item = ListItemOf(selected)) {
        // Style 3 sets both bits that CListLabelElementUI tests; bit 2 is tested later and wins,
        // so a focused box gets the hot colours.
        item->DrawItem(dc, inside, IsFocused() ? 3 : 1);
    } else {
        // An item without the list interface is moved into the box for the call and put back
        // afterwards.
        RECT old = selected->GetPos();
        selected->SetPos(inside);
        selected->Paint(dc, inside);
        selected->SetPos(old);
    }
    uint32_t state = m_buttonState & UI_STATE_PUSHED;
    if (!IsEnabled())
        state |= UI_STATE_DISABLED;
    DrawButtonFace(
        dc, m_manager, m_button, u"<i 6>", {}, state, platform::DT_CENTER | platform::DT_VCENTER);
}

void CDropDownUI::HandleEvent(EventUI& event)
{
    auto select = [this](int32_t from, bool forward) {
        int32_t index = FindSelectable(from, forward);
        if (index >= 0)
            SelectItem(index);
    };
    switch (event.Type) {
    case UI_EVENT_BUTTONDOWN:
        if (IsEnabled()) {
            // Activate broadcasts to handlers that may delete this control; m_buttonState must not
            // be touched then.
            ControlRef self(this);
            Activate();
            if (!self)
                return;
            m_buttonState |= UI_STATE_CAPTURED | UI_STATE_PUSHED;
        }
        return;
    case UI_EVENT_MOUSEMOVE:
        if (m_buttonState & UI_STATE_CAPTURED) {
            if (m_button.Contains(event.ptMouse))
                m_buttonState |= UI_STATE_PUSHED;
            else
                m_buttonState &= ~UI_STATE_PUSHED;
            Invalidate();
        }
        return;
    case UI_EVENT_BUTTONUP:
        if (m_buttonState & UI_STATE_CAPTURED) {
            m_buttonState &= ~(UI_STATE_CAPTURED | UI_STATE_PUSHED);
            Invalidate();
        }
        return;
    case UI_EVENT_KEYDOWN: {
        int32_t from = 0;
        bool forward = true;
        if (NavigationStart(event.chKey, m_selection, GetCount(), from, forward)) {
            select(from, forward);
            return;
        }
        if (event.chKey == 0x73) { // F4
            Activate();
            return;
        }
        break;
    }
    case UI_EVENT_SCROLLWHEEL:
        if (event.wParam == 1)
            select(m_selection + 1, true);
        else
            select(m_selection - 1, false);
        return;
    default:
        break;
    }
    CContainerUI::HandleEvent(event);
}

platform::HWND CDropDownUI::GetPopupWindow() const
{
    return m_popup ? m_popup->GetHWND() : nullptr;
}

// ---- the pop-up

CDropDownWnd::CDropDownWnd(CDropDownUI* owner)
    : m_owner(owner)
    , m_ownerRef(owner)
    , m_oldSelection(owner->GetCurSel())
{
}

CDropDownWnd::~CDropDownWnd()
{
    ReturnItems();
}

std::u16string_view CDropDownWnd::GetWindowClassName() const
{
    return u"DropDownWnd";
}

bool CDropDownWnd::Open()
{
    CPaintManagerUI* ownerManager = m_owner->GetManager();
    platform::HWND ownerWindow = ownerManager ? ownerManager->GetPaintWindow() : nullptr;
    if (!ownerWindow)
        return false;
    RECT rect = m_owner->GetPos();
    SIZE size = m_owner->GetDropDownSize();
    // The pop-up hangs from the lower edge. An owner from (10, 20) to (210, 44) with the default
    // size of 0 by 150 gives top 44, bottom 194 and the owner's own width of 200.
    rect.top = rect.bottom;
    rect.bottom = rect.top + size.cy;
    if (size.cx > 0)
        rect.right = rect.left + size.cx;
    platform::POINT corner { rect.left, rect.top };
    platform::ClientToScreen(ownerWindow, &corner);
    platform::HWND window = Create(ownerWindow, u"", platform::WS_POPUP | platform::WS_BORDER,
        platform::WS_EX_TOOLWINDOW, corner.x, corner.y, rect.Width(), rect.Height());
    if (!window)
        return false;
    platform::ShowWindow(window, platform::SW_SHOW);
    platform::SetFocus(window);
    // Focusing the pop-up deactivates the owner's top-level window; this has its title bar drawn
    // as active again.
    platform::SendMessage(
        platform::GetAncestorTopLevel(ownerWindow), platform::WM_NCACTIVATE, 1, 0);
    return true;
}

void CDropDownWnd::ReturnItems()
{
    if (m_returned)
        return;
    // Set before the work, since the focus change below can lead back here. Closing, the final
    // message, ClosePopup and the destructor all call this method.
    m_returned = true;
    if (m_layout) {
        // The pop-up forgets the items before they go back.
        for (int32_t i = 0; i < m_layout->GetCount(); ++i)
            m_manager.ForgetControl(m_layout->GetItem(i));
        // Auto-destroy is off for this layout, so the items are let go and not deleted.
        m_layout->RemoveAll();
    }
    CControlUI* owner = m_ownerRef.Get();
    if (!owner)
        return;
    // The items were last attached to the pop-up's layout and manager; setting the owner's own
    // manager again ties them back. SetPos then empties the rectangles the pop-up gave them.
    owner->SetManager(owner->GetManager(), owner->GetParent());
    owner->SetPos(owner->GetPos());
    owner->SetFocus();
}

void CDropDownWnd::Orphan()
{
    // Cleared before the window goes, so that OnFinalMessage no longer reaches the owner. That
    // method deletes this object, so no member may be used after DestroyWindow.
    m_ownerRef = ControlRef();
    if (m_window)
        platform::DestroyWindow(m_window);
}

platform::LRESULT CDropDownWnd::MessageHandle(
    uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    switch (message) {
    case platform::WM_CREATE: {
        m_manager.Init(m_window);
        auto* canvas = new CControlCanvasUI;
        m_layout = new CVerticalLayoutUI;
        m_layout->SetAutoDestroy(false);
        m_layout->EnableScrollBar(true);
        canvas->Add(m_layout);
        for (int32_t i = 0; i < m_owner->GetCount(); ++i)
            m_layout->Add(m_owner->GetItem(i));
        m_manager.AttachRoot(canvas);
        m_manager.AddNotifier(this);
        return 0;
    }
    case platform::WM_CLOSE:
        ReturnItems();
        break;
    case platform::WM_LBUTTONUP:
        // Posted, so the click is still handled by the manager below first. A wParam of 0 is not
        // this window, so the WM_KILLFOCUS case goes on to close it.
        platform::PostMessage(m_window, platform::WM_KILLFOCUS, 0, 0);
        break;
    case platform::WM_KEYDOWN:
        if (wParam == platform::VK_RETURN) {
            platform::PostMessage(m_window, platform::WM_KILLFOCUS, 0, 0);
        } else if (wParam == platform::VK_ESCAPE) {
            if (auto* owner = static_cast<CDropDownUI*>(m_ownerRef.Get()))
                owner->SelectItem(m_oldSelection);
            platform::PostMessage(m_window, platform::WM_KILLFOCUS, 0, 0);
        } else if (auto* owner = static_cast<CDropDownUI*>(m_ownerRef.Get())) {
            // Other keys drive the drop-down's selection although the pop-up has the focus. F4
            // makes the owner close this pop-up, so no member is used after the call.
            EventUI event;
            event.Type = UI_EVENT_KEYDOWN;
            event.chKey = static_cast<char16_t>(wParam);
            event.dwTimestamp = platform::GetTickCount();
            owner->HandleEvent(event);
        }
        return 0;
    case platform::WM_KILLFOCUS:
        if (reinterpret_cast<platform::HWND>(wParam) != m_window)
            platform::PostMessage(m_window, platform::WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
    platform::LRESULT result = 0;
    if (m_manager.HandleMessage(message, wParam, lParam, result))
        return result;
    return CWindowHost::MessageHandle(message, wParam, lParam);
}

void CDropDownWnd::OnFinalMessage(platform::HWND)
{
    ReturnItems();
    if (auto* owner = static_cast<CDropDownUI*>(m_ownerRef.Get())) {
        // The owner may already have opened another pop-up, whose pointer must stay.
        if (owner->m_popup == this)
            owner->m_popup = nullptr;
    }
    delete this;
}

} // namespace ui
