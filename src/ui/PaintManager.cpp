// The paint manager: one per toolkit window.
//
// Sections:
//   the work that waits until no message is being handled (DispatchScope)
//   construction ........ Init, the window's surface and DC
//   messages ............ HandleMessage: input, hover, capture, keys, sizes, the close
//   painting ............ OnPaint: layout, the off-screen bitmap, overlays
//   the tree ............ attaching roots and subtrees, the name table, deferred deletes
//   focus ............... SetFocusControl, MoveFocus (Tab), keyboard cues
//   timers .............. control timers on window timers
//   notifications and filters
//   the message loop .... PreTranslateMessage, RunMessageLoop
#include "PaintManager.h"

#include "Drawing.h"
#include "ThemeTables.h"
#include "base/DebugTrace.h"
#include "platform/Window.h"

#include <algorithm>
#include <cwctype>
#include <utility>

namespace ui {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::POINT;
using platform::RECT;
using platform::WPARAM;

namespace {

// Every live manager, in the order they were bound to their windows.
std::vector<CPaintManagerUI*>& Managers()
{
    // Built on the first call, so the list is ready whenever the first manager asks for it.
    static std::vector<CPaintManagerUI*> managers;
    return managers;
}

// Compares addresses only and does not dereference the argument, so a pointer to a manager that is
// already destroyed may be passed.
bool IsLiveManager(const CPaintManagerUI* manager)
{
    const auto& managers = Managers();
    return std::find(managers.begin(), managers.end(), manager) != managers.end();
}

// GetKeyState reports a held key in the top bit, which makes the value negative. The low toggle
// bit is ignored by the test for less than zero.
uint16_t KeyState()
{
    uint16_t state = 0;
    if (platform::GetKeyState(platform::VK_RBUTTON) < 0)
        state |= UI_KEYSTATE_RBUTTON;
    if (platform::GetKeyState(platform::VK_LBUTTON) < 0)
        state |= UI_KEYSTATE_LBUTTON;
    if (platform::GetKeyState(platform::VK_SHIFT) < 0)
        state |= UI_KEYSTATE_SHIFT;
    if (platform::GetKeyState(platform::VK_CONTROL) < 0)
        state |= UI_KEYSTATE_CONTROL;
    if (platform::GetKeyState(platform::VK_MENU) < 0)
        state |= UI_KEYSTATE_ALT;
    return state;
}

// The halves are read as signed because a captured mouse can be left of or above the client area:
// a low word of 0xFFFB means x = -5, not 65531.
POINT PointOf(LPARAM lParam)
{
    return { platform::LowWordSigned(lParam), platform::HighWordSigned(lParam) };
}

// The hash of the name table: from the last character to the first, hash * 33 + character.
uint32_t HashName(std::u16string_view name)
{
    // For "ok" the loop takes 'k' (107) first, then 'o': 107 * 33 + 111 = 3642. Long names wrap
    // around in 32 bits, which is harmless because building and searching the table use this same
    // function.
    uint32_t hash = 0;
    for (auto it = name.rbegin(); it != name.rend(); ++it)
        hash = hash * 33 + *it;
    return hash;
}

char16_t Upper(char16_t c)
{
    return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

// ---- the work that waits until no message is being handled
struct IdleWork {
    // Only a tag for Cancel to compare; it is not dereferenced here.
    const void* owner;
    std::function<void()> work;
};

// Counted over all managers together, so a message that one window handles inside another window's
// handler still holds the work back. There is no lock: the scopes and the queue belong to one UI
// thread.
int g_dispatchDepth = 0;
bool g_runningIdleWork = false;

std::vector<IdleWork>& PendingIdleWork()
{
    static std::vector<IdleWork> work;
    return work;
}

// Drains the queue in the order the work was added. Work that is queued while the loop runs is
// picked up by the same loop.
void RunIdleWork()
{
    // Work may handle messages itself, and the end of their scope leads back here at depth zero.
    // The outer loop is still running then and takes whatever was added, so items do not nest.
    if (g_runningIdleWork)
        return;
    g_runningIdleWork = true;
    auto& pending = PendingIdleWork();
    while (!pending.empty()) {
        // The item is moved out and erased before it runs, because the work may add to or cancel
        // from the vector and so move or remove its elements.
        IdleWork next = std::move(pending.front());
        pending.erase(pending.begin());
        next.work();
    }
    g_runningIdleWork = false;
}

} // namespace

// Scopes nest. Only the end of the outermost one, when the depth is back at zero, releases the
// waiting work.
DispatchScope::DispatchScope()
{
    ++g_dispatchDepth;
}

DispatchScope::~DispatchScope()
{
    if (--g_dispatchDepth == 0)
        RunIdleWork();
}

bool DispatchScope::Active()
{
    return g_dispatchDepth > 0;
}

// With no scope open the work runs before this call returns, unless the queue is already being
// drained; then it waits for its turn in that loop. Callers must be ready for both.
void DispatchScope::RunWhenIdle(const void* owner, std::function<void()> work)
{
    PendingIdleWork().push_back({ owner, std::move(work) });
    if (g_dispatchDepth == 0)
        RunIdleWork();
}

// Removes only work that is still queued. An item that RunIdleWork has already taken out runs to
// its end.
void DispatchScope::Cancel(const void* owner)
{
    auto& pending = PendingIdleWork();
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                      [owner](const IdleWork& work) { return work.owner == owner; }),
        pending.end());
}

// ---- construction

CPaintManagerUI::CPaintManagerUI()
{
    // The theme is filled by the first manager of the process; later ones find it ready.
    GetThemeFont(1);
    m_scrollBarWidth = platform::GetSystemMetrics(platform::SM_CXVSCROLL);
}

CPaintManagerUI::~CPaintManagerUI()
{
    // The queued work holds a raw pointer to this manager, so it must leave the queue before
    // anything is torn down.
    DispatchScope::Cancel(this);
    DeleteDeferredControls();
    // m_root is cleared before the delete, so code that the tree's destructors reach finds a
    // manager without a root instead of a half-destroyed tree.
    CControlUI* root = std::exchange(m_root, nullptr);
    delete root;
    for (const TimerRecord& timer : m_timers)
        platform::KillTimer(timer.window, timer.windowTimerId);
    m_timers.clear();
    if (m_tooltipWindow)
        platform::DestroyWindow(m_tooltipWindow);
    if (m_offscreenDC)
        platform::DeleteDC(m_offscreenDC);
    if (m_windowDC)
        platform::ReleaseDC(m_window, m_windowDC);
    // PreTranslateMessage walks a copy of this list and asks IsLiveManager before it touches an
    // entry, so the pointer has to be gone before the memory is.
    auto& managers = Managers();
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
}

// Binds the manager to its window once; later calls change nothing. The DC taken here is kept
// until the destructor releases it, and until this call HandleMessage turns every message away.
void CPaintManagerUI::Init(HWND window)
{
    if (m_window)
        return;
    m_window = window;
    m_windowDC = platform::GetDC(window);
    Managers().push_back(this);
}

// Fills in the type, the time and the last recorded pointer position. That position comes from
// earlier mouse messages, so handlers with a fresher point overwrite ptMouse themselves.
EventUI CPaintManagerUI::MakeEvent(uint32_t type) const
{
    EventUI event;
    event.Type = type;
    event.dwTimestamp = platform::GetTickCount();
    event.ptMouse = m_lastMouse;
    return event;
}

bool CPaintManagerUI::Owns(const CControlUI* control) const
{
    return control && control->GetManager() == this;
}

// ---- messages

bool CPaintManagerUI::HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (!m_window)
        return false;
    // Opened before the filters run, so controls passed to DeleteLater by a filter or handler stay
    // alive until the outermost message is finished.
    DispatchScope scope;

    if (!m_filters.empty()) {
        // A filter may remove itself or others while it runs.
        std::vector<IMessageFilterUI*> filters = m_filters;
        for (IMessageFilterUI* filter : filters) {
            // The loop walks a copy, so a filter that an earlier one removed is still in it and
            // may no longer exist; the check against the live list comes before the call. Filters
            // added meanwhile first see the next message.
            if (std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end())
                continue;
            bool handled = false;
            LRESULT filtered = filter->MessageFilter(message, wParam, lParam, handled);
            if (handled) {
                result = filtered;
                return true;
            }
        }
    }

    switch (message) {
    case WM_UI_DEFERRED_DELETE:
        // Each DeleteLater posts its own message. m_deleteDue lets the first one queue the work
        // and the rest pass, since one run empties the whole list. The work is queued, not run
        // here, because a control's handler may be further up the stack in a nested loop.
        if (!m_deferredDeletes.empty() && !m_deleteDue) {
            m_deleteDue = true;
            DispatchScope::RunWhenIdle(this, [this] { DeleteDeferredControls(); });
        }
        return false;
    case platform::WM_CLOSE: {
        EventUI event = MakeEvent(UI_EVENT_MOUSELEAVE);
        // The pointer is cleared before the handler runs, so a nested message does not send the
        // same control a second leave event.
        if (CControlUI* hover = std::exchange(m_hover, nullptr)) {
            event.pSender = hover;
            hover->HandleEvent(event);
        }
        if (CControlUI* click = std::exchange(m_click, nullptr)) {
            // A press that is still open is ended with a button-up, since the real one will not
            // reach this window once it is closed.
            platform::ReleaseCapture();
            event.Type = UI_EVENT_BUTTONUP;
            event.pSender = click;
            click->HandleEvent(event);
        }
        // Lets the focused control receive its kill-focus event while the window still exists.
        SetFocusControl(nullptr);
        if (HWND owner = platform::GetWindow(m_window, platform::GW_OWNER))
            platform::SetFocus(owner);
        return false;
    }
    case platform::WM_ERASEBKGND:
        // A nonzero result tells the system that the background is done. OnPaint draws the area,
        // and erasing it first would flicker.
        result = 1;
        return true;
    case platform::WM_PAINT:
        OnPaint();
        return true;
    case platform::WM_GETMINMAXINFO:
        if (auto* info = reinterpret_cast<platform::MINMAXINFO*>(lParam))
            info->ptMinTrackSize = { m_minSize.cx, m_minSize.cy };
        return false;
    case platform::WM_SIZE:
        // Only the focused control hears of the new size at once. The layout is just marked and
        // done in the next OnPaint, so a run of size messages costs one layout.
        if (m_focus) {
            EventUI event = MakeEvent(UI_EVENT_WINDOWSIZE);
            m_focus->HandleEvent(event);
        }
        SetLayoutNeeded();
        return true;
    case platform::WM_TIMER:
        for (const TimerRecord& timer : m_timers) {
            // The window's timer id is matched, but the control gets back the id it chose itself
            // in SetControlTimer.
            if (timer.window == m_window && timer.windowTimerId == wParam) {
                EventUI event = MakeEvent(UI_EVENT_TIMER);
                event.wParam = timer.id;
                event.lParam = lParam;
                timer.control->HandleEvent(event);
                // The handler may start or kill timers and so change m_timers. The loop must end
                // here without touching the iterator or the record again.
                break;
            }
        }
        return false;
    case platform::WM_MOUSEHOVER:
        return OnMouseHover(lParam);
    case platform::WM_MOUSELEAVE:
        OnMouseLeave();
        return false;
    case platform::WM_MOUSEMOVE:
        OnMouseMove(wParam, lParam);
        return false;
    case platform::WM_LBUTTONDOWN:
        return OnButtonDown(wParam, lParam);
    case platform::WM_LBUTTONUP:
        m_lastMouse = PointOf(lParam);
        // The release goes to the control that took the press, wherever the pointer is now.
        // Without an open press the message is not passed on.
        if (CControlUI* click = std::exchange(m_click, nullptr)) {
            platform::ReleaseCapture();
            EventUI event = MakeEvent(UI_EVENT_BUTTONUP);
            event.wKeyState = static_cast<uint16_t>(wParam);
            event.wParam = wParam;
            event.lParam = lParam;
            click->HandleEvent(event);
        }
        return false;
    case platform::WM_LBUTTONDBLCLK: {
        m_lastMouse = PointOf(lParam);
        CControlUI* control = FindControlAt(m_lastMouse);
        if (Owns(control)) {
            // The second press of a double click arrives as this message instead of
            // WM_LBUTTONDOWN, so the press is recorded here for the button-up that follows.
            m_click = control;
            EventUI event = MakeEvent(UI_EVENT_DBLCLICK);
            event.wKeyState = static_cast<uint16_t>(wParam);
            event.wParam = wParam;
            event.lParam = lParam;
            control->HandleEvent(event);
            platform::SetCapture(m_window);
        }
        return false;
    }
    case platform::WM_SETCURSOR: {
        // WM_SETCURSOR carries no position, so the pointer is asked for in screen coordinates and
        // converted to the client area before the search.
        POINT point = platform::GetCursorPos();
        platform::ScreenToClient(m_window, &point);
        CControlUI* control = FindControlAt(point);
        if (!control || !(control->GetControlFlags() & UI_FLAG_SETCURSOR))
            return false;
        EventUI event = MakeEvent(UI_EVENT_SETCURSOR);
        event.ptMouse = point;
        event.wKeyState = KeyState();
        event.wParam = wParam;
        event.lParam = lParam;
        control->HandleEvent(event);
        return true;
    }
    case platform::WM_KEYDOWN:
        if (CControlUI* focus = m_focus) {
            EventUI event = MakeEvent(UI_EVENT_KEYDOWN);
            event.chKey = static_cast<char16_t>(wParam);
            event.wKeyState = KeyState();
            // Remembers who got the key-down, so that the key-up goes to the same control even if
            // the handler moves the focus. It is set before the call so that ForgetControl can
            // still clear it if the handler deletes the control.
            m_key = focus;
            focus->HandleEvent(event);
        }
        return false;
    case platform::WM_KEYUP:
        if (CControlUI* key = std::exchange(m_key, nullptr)) {
            EventUI event = MakeEvent(UI_EVENT_KEYUP);
            event.chKey = static_cast<char16_t>(wParam);
            event.wKeyState = KeyState();
            key->HandleEvent(event);
        }
        return false;
    case platform::WM_CHAR:
        if (CControlUI* focus = m_focus) {
            EventUI event = MakeEvent(UI_EVENT_CHAR);
            event.chKey = static_cast<char16_t>(wParam);
            event.wKeyState = KeyState();
            focus->HandleEvent(event);
        }
        return false;
    case platform::WM_VSCROLL: {
        // lParam is the scroll bar's window, or zero for the window's own standard bar. The
        // property is cast straight from void*, so whoever sets it must store a CControlUI pointer
        // and not one to a derived or other base type.
        auto bar = reinterpret_cast<HWND>(lParam);
        auto* control = bar
            ? static_cast<CControlUI*>(platform::GetProp(bar, kScrollBarControlProperty))
            : nullptr;
        if (control) {
            EventUI event = MakeEvent(UI_EVENT_VSCROLL);
            event.wParam = wParam;
            event.lParam = lParam;
            control->HandleEvent(event);
        }
        return false;
    }
    case platform::WM_CTLCOLOREDIT: {
        // The default handler runs first because it sets its own colors in the DC; called later,
        // it would undo the two below.
        platform::DefWindowProc(m_window, message, wParam, lParam);
        auto dc = reinterpret_cast<platform::HDC>(wParam);
        platform::SetTextColor(dc, GetThemeColor(ThemeColor::Text));
        platform::SetBkColor(dc, GetThemeColor(ThemeColor::EditFill));
        // The background color fills behind the text and the returned brush fills the rest of the
        // edit, so both use the same theme color. The brush stays with the theme.
        result = reinterpret_cast<LRESULT>(GetThemeBrush(ThemeColor::EditFill).Get());
        return true;
    }
    case platform::WM_MOUSEWHEEL:
        if (m_focus)
            OnWheel(wParam, lParam);
        return false;
    case platform::WM_COMMAND:
        // Commands of child windows go back to them, for the controls that superclass them.
        if (lParam == 0)
            return false;
        // The offset makes a reflected command differ from a WM_COMMAND that the child receives
        // from its own children. Menu and accelerator commands have a zero lParam and were let
        // through above.
        result = platform::SendMessage(
            reinterpret_cast<HWND>(lParam), platform::WM_COMMAND + 0x2000, wParam, lParam);
        return true;
    default:
        return false;
    }
}

// Sends leave, enter and move in that order. The leave event names the control being entered as
// its sender, and the enter event names the one that was left, if it still exists.
void CPaintManagerUI::OnMouseMove(WPARAM wParam, LPARAM lParam)
{
    // A tracking request is used up once the hover or leave message arrives. OnMouseHover and
    // OnMouseLeave clear the flag, and the next move asks again.
    if (!m_mouseTracking) {
        platform::TRACKMOUSEEVENT track;
        track.dwFlags = platform::TME_HOVER | platform::TME_LEAVE;
        track.hwndTrack = m_window;
        // The hover time follows the tooltip window's own initial delay; until that window exists
        // it is 1000 milliseconds.
        track.dwHoverTime = m_tooltipWindow
            ? static_cast<uint32_t>(platform::SendMessage(
                m_tooltipWindow, platform::TTM_GETDELAYTIME, platform::TTDT_INITIAL, 0))
            : 1000;
        platform::TrackMouseEvent(&track);
        m_mouseTracking = true;
    }
    m_lastMouse = PointOf(lParam);
    CControlUI* control = FindControlAt(m_lastMouse);
    if (control && !Owns(control))
        return;
    EventUI event = MakeEvent(UI_EVENT_MOUSEMOVE);
    event.wParam = wParam;
    event.lParam = lParam;
    if (control != m_hover) {
        // Handlers may delete either control; references notice it.
        ControlRef target(control);
        ControlRef previous(m_hover);
        if (CControlUI* old = std::exchange(m_hover, nullptr)) {
            event.Type = UI_EVENT_MOUSELEAVE;
            event.pSender = control;
            old->HandleEvent(event);
            HideTooltip();
        }
        control = target.Get();
        // The leave handler may have deleted the target or, through a nested message, already set
        // a new hover. In both cases the enter event is left out.
        if (control && m_hover == nullptr) {
            event.Type = UI_EVENT_MOUSEENTER;
            event.pSender = previous.Get();
            m_hover = control;
            control->HandleEvent(event);
            control = target.Get();
        }
    }
    event.Type = UI_EVENT_MOUSEMOVE;
    event.pSender = nullptr;
    // While a button is held, moves go to the pressed control even outside its bounds, as dragging
    // needs. The leave and enter events above still follow the pointer.
    if (m_click)
        m_click->HandleEvent(event);
    else if (control)
        control->HandleEvent(event);
}

// Tells the hovered control that the pointer has rested, then shows the tooltip of the control
// under the point. The handler runs first and may delete that control, hence the reference.
bool CPaintManagerUI::OnMouseHover(LPARAM lParam)
{
    m_mouseTracking = false;
    POINT point = PointOf(lParam);
    CControlUI* control = FindControlAt(point);
    if (!control)
        return false;
    ControlRef target(control);
    if (m_hover) {
        EventUI event = MakeEvent(UI_EVENT_MOUSEHOVER);
        event.ptMouse = point;
        event.pSender = control;
        m_hover->HandleEvent(event);
    }
    control = target.Get();
    if (!control || control->GetToolTip().IsEmpty())
        return true;
    // With this flag uId is a window handle, so the tooltip knows one tool for the whole window.
    // Its text and rectangle are replaced for each control that shows a tip.
    m_toolInfo.uFlags = platform::TTF_IDISHWND;
    m_toolInfo.hwnd = m_window;
    m_toolInfo.uId = reinterpret_cast<uintptr_t>(m_window);
    m_toolInfo.text = control->GetToolTip().ToU16String();
    m_toolInfo.rect = control->GetPos();
    // Created when the first tip is needed and then reused. The tool is added once, because
    // TTM_SETTOOLINFOW can only update a tool that the tooltip already has.
    if (!m_tooltipWindow) {
        m_tooltipWindow = platform::CreateWindowEx(0, u"tooltips_class32", u"",
            platform::WS_POPUP | platform::TTS_NOPREFIX | platform::TTS_ALWAYSTIP,
            platform::CW_USEDEFAULT, platform::CW_USEDEFAULT, platform::CW_USEDEFAULT,
            platform::CW_USEDEFAULT, m_window, 0, nullptr, nullptr);
        platform::SendMessage(
            m_tooltipWindow, platform::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&m_toolInfo));
    }
    platform::SendMessage(
        m_tooltipWindow, platform::TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&m_toolInfo));
    platform::SendMessage(
        m_tooltipWindow, platform::TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&m_toolInfo));
    return true;
}

void CPaintManagerUI::OnMouseLeave()
{
    // The pointer left the window: nothing is under it any more.
    HideTooltip();
    m_mouseTracking = false;
    if (CControlUI* hover = std::exchange(m_hover, nullptr)) {
        EventUI event = MakeEvent(UI_EVENT_MOUSELEAVE);
        hover->HandleEvent(event);
    }
}

// Takes the focus, sends the button-down and captures the mouse. The result is true only for a
// control of class "SQButton".
bool CPaintManagerUI::OnButtonDown(WPARAM wParam, LPARAM lParam)
{
    platform::SetFocus(m_window);
    m_lastMouse = PointOf(lParam);
    CControlUI* control = FindControlAt(m_lastMouse);
    if (!Owns(control))
        return false;
    // Read before any handler runs, since the control may be gone when the result is returned.
    bool scriptButton = control->GetClass() == u"SQButton";
    ControlRef target(control);
    // Recorded before SetFocus and the event, so that ForgetControl clears it if one of them
    // deletes the control.
    m_click = control;
    control->SetFocus();
    if ((control = target.Get())) {
        EventUI event = MakeEvent(UI_EVENT_BUTTONDOWN);
        event.wKeyState = static_cast<uint16_t>(wParam);
        event.wParam = wParam;
        event.lParam = lParam;
        control->HandleEvent(event);
    }
    // Capture is taken only if the press is still open. WM_LBUTTONUP gives the capture back only
    // when m_click is set, so taking it without a pressed control would leave it held.
    if (m_click)
        platform::SetCapture(m_window);
    return scriptButton;
}

// Sends one wheel event and then a series of line scrolls to the focused control. The caller has
// checked that m_focus is set.
void CPaintManagerUI::OnWheel(WPARAM wParam, LPARAM lParam)
{
    int32_t amount = platform::HighWordSigned(static_cast<LPARAM>(wParam));
    ControlRef focus(m_focus);
    EventUI event = MakeEvent(UI_EVENT_SCROLLWHEEL);
    // 1 for a turn toward the user and 0 for away. These equal SB_LINEDOWN and SB_LINEUP, so the
    // same event can serve as the scroll event below.
    event.wParam = amount < 0 ? 1 : 0;
    event.lParam = lParam;
    m_focus->HandleEvent(event);
    // One step for each 40 units begun: a notch of 120 gives 119 / 40 + 1 = 3 steps, an amount of
    // 41 gives 2, an amount of 1 gives 1, and 0 gives none.
    int32_t steps = amount == 0 ? 0 : (std::abs(amount) - 1) / 40 + 1;
    event.Type = UI_EVENT_VSCROLL;
    for (int32_t i = 0; i < steps; ++i) {
        CControlUI* control = focus.Get();
        if (!control)
            break;
        // Each step starts from a fresh copy, so changes a handler makes to the event do not carry
        // over to the next step.
        EventUI step = event;
        control->HandleEvent(step);
    }
    // The content may have moved under a resting pointer. A move message at the last position
    // brings the hover up to date.
    platform::SendMessage(
        m_window, platform::WM_MOUSEMOVE, 0, platform::MakeLParam(m_lastMouse.x, m_lastMouse.y));
}

void CPaintManagerUI::HideTooltip()
{
    if (m_tooltipWindow)
        platform::SendMessage(
            m_tooltipWindow, platform::TTM_TRACKACTIVATE, 0, reinterpret_cast<LPARAM>(&m_toolInfo));
}

// ---- painting

void CPaintManagerUI::SetLayoutNeeded()
{
    // Marks the layout as due without doing it; OnPaint does the work, so many calls in a row lead
    // to a single layout.
    m_layoutNeeded = true;
    if (m_window)
        platform::InvalidateRect(m_window, nullptr, false);
}

// Runs in a fixed order: layout, the focus move that waited for it, the off-screen bitmap at the
// new size, then the drawing.
void CPaintManagerUI::OnPaint()
{
    RECT update;
    // Asked before BeginPaint, which would clear the update region.
    if (!platform::GetUpdateRect(m_window, &update, false))
        return;
    if (m_layoutNeeded) {
        RECT client;
        platform::GetClientRect(m_window, &client);
        // A minimized window has an empty client area. The flag then stays set, and the layout
        // waits for a paint with a real size.
        if (!client.IsEmpty()) {
            // Cleared before SetPos, so that a layout request made by the controls or by a
            // "windowinit" listener survives and is noticed at the end of this function.
            m_layoutNeeded = false;
            if (m_root) {
                m_root->SetPos(client);
                if (std::exchange(m_firstLayout, false))
                    BroadcastNotify(m_root, u"windowinit");
            }
        }
        // The bitmap has the size of the old client area. Dropping it here makes the code below
        // create one that fits.
        if (m_offscreenDC)
            platform::DeleteDC(std::exchange(m_offscreenDC, nullptr));
        m_offscreenBitmap = platform::HBITMAP();
    }
    // MoveFocus needs a finished layout. If one is still due, another paint is requested and the
    // focus waits for it.
    if (m_focusNeeded) {
        if (m_layoutNeeded)
            platform::InvalidateRect(m_window, nullptr, false);
        else
            MoveFocus(true);
    }
    RECT client;
    platform::GetClientRect(m_window, &client);
    if (m_offscreen && !m_offscreenBitmap && !client.IsEmpty()) {
        m_offscreenDC = platform::CreateCompatibleDC(m_windowDC);
        m_offscreenBitmap
            = platform::CreateCompatibleBitmap(m_windowDC, client.Width(), client.Height());
    }

    platform::PAINTSTRUCT paint;
    platform::HDC dc = platform::BeginPaint(m_window, &paint);
    const RECT& area = paint.rcPaint;
    if (m_offscreen && m_offscreenBitmap) {
        platform::HBITMAP previous = platform::SelectObject(m_offscreenDC, m_offscreenBitmap);
        // Saved after the bitmap is selected, so that RestoreDC drops the clip and whatever the
        // controls changed but leaves the bitmap in place.
        int32_t saved = platform::SaveDC(m_offscreenDC);
        platform::IntersectClipRect(m_offscreenDC, area.left, area.top, area.right, area.bottom);
        if (m_background) {
            platform::HDC source = platform::CreateCompatibleDC(m_windowDC);
            platform::SelectObject(source, m_background);
            // Source and target use the same coordinates: the background is fixed to the client
            // area's top left corner, and only the part being repainted is copied.
            platform::BitBlt(m_offscreenDC, area.left, area.top, area.Width(), area.Height(),
                source, area.left, area.top, platform::SRCCOPY);
            platform::DeleteDC(source);
        }
        if (m_root)
            m_root->Paint(m_offscreenDC, area);
        platform::RestoreDC(m_offscreenDC, saved);
        // Drawn after the whole tree and after the clip is gone, so overlays lie above every
        // control. The list is emptied first, so each overlay lasts for one paint and has to be
        // added again for the next.
        std::vector<AlphaOverlay> overlays = std::exchange(m_overlays, {});
        for (const AlphaOverlay& overlay : overlays)
            DrawAlphaBitmap(m_offscreenDC, this, overlay.bitmap, overlay.rect, overlay.alpha);
        platform::BitBlt(dc, area.left, area.top, area.Width(), area.Height(), m_offscreenDC,
            area.left, area.top, platform::SRCCOPY);
        // Puts the old bitmap back, because GDI does not delete a bitmap that is still selected
        // into a DC.
        platform::SelectObject(m_offscreenDC, previous);
    } else {
        int32_t saved = platform::SaveDC(dc);
        if (m_root)
            m_root->Paint(dc, area);
        platform::RestoreDC(dc, saved);
    }
    platform::EndPaint(m_window, &paint);
    // BeginPaint has cleared any invalidation made earlier in this function, so a layout that is
    // still due needs a new one to bring another paint.
    if (m_layoutNeeded)
        platform::InvalidateRect(m_window, nullptr, false);
}

// Overlays are drawn in the order they were added, later ones on top.
bool CPaintManagerUI::AddAlphaOverlay(const AlphaOverlay& overlay)
{
    m_overlays.push_back(overlay);
    return true;
}

// ---- the tree

bool CPaintManagerUI::AttachRoot(CControlUI* control)
{
    // Done while the old tree is still whole, so its focused control gets the kill-focus event.
    // The key, hover and press pointers below are dropped without events.
    SetFocusControl(nullptr);
    m_key = m_hover = m_click = nullptr;
    ResetNameTable();
    // The call may come from a handler inside the old tree, so the tree is deleted later.
    // Attaching the current root again does not delete it.
    if (m_root && m_root != control)
        DeleteLater(m_root);
    auto pending = std::find(m_deferredDeletes.begin(), m_deferredDeletes.end(), control);
    // A control that was waiting for deletion and is now the root is taken off the list, or the
    // next run would delete the live tree.
    if (control && pending != m_deferredDeletes.end())
        m_deferredDeletes.erase(pending);
    m_root = control;
    m_layoutNeeded = m_firstLayout = m_focusNeeded = true;
    if (m_window)
        platform::InvalidateRect(m_window, nullptr, false);
    if (!control)
        return false;
    control->SetManager(this, control->GetParent());
    // Reset once more, because a name search made while SetManager ran could have built the table
    // from a tree that was not fully attached.
    ResetNameTable();
    return true;
}

// Without a parent argument the control keeps the parent it has. The name table is dropped, and
// the next search builds it with the new names.
bool CPaintManagerUI::AttachSubtree(CControlUI* control, CControlUI* parent)
{
    if (!control)
        return false;
    control->SetManager(this, parent ? parent : control->GetParent());
    ResetNameTable();
    return true;
}

// Hands the control over to the manager for deletion. Null and controls already listed are
// ignored, so a control is not deleted twice. The usual path is a posted message, which
// HandleMessage turns into idle work.
void CPaintManagerUI::DeleteLater(CControlUI* control)
{
    if (!control
        || std::find(m_deferredDeletes.begin(), m_deferredDeletes.end(), control)
            != m_deferredDeletes.end())
        return;
    m_deferredDeletes.push_back(control);
    if (m_window && platform::PostMessage(m_window, WM_UI_DEFERRED_DELETE, 0, 0))
        return;
    // Without a window to post to, the deletion waits for the end of the current message.
    if (!m_deleteDue) {
        m_deleteDue = true;
        DispatchScope::RunWhenIdle(this, [this] { DeleteDeferredControls(); });
    }
}

void CPaintManagerUI::DeleteDeferredControls()
{
    // Cleared first, so that a DeleteLater call made by a destructor below can schedule a run
    // again.
    m_deleteDue = false;
    while (!m_deferredDeletes.empty()) {
        // The list is swapped out because destructors may add to it or remove from it through
        // ForgetControl. The outer loop then takes what they added.
        std::vector<CControlUI*> doomed = std::exchange(m_deferredDeletes, {});
        for (CControlUI* control : doomed)
            delete control;
    }
}

// Clears the control from the manager's raw pointers and lists without sending it events, so that
// no later message reaches freed memory. It must run before the control's memory is released.
void CPaintManagerUI::ForgetControl(CControlUI* control)
{
    if (m_focus == control)
        m_focus = nullptr;
    if (m_hover == control)
        m_hover = nullptr;
    if (m_click == control) {
        m_click = nullptr;
        // Without a pressed control the button-up would not release the capture, so it is given
        // back here, but only if this window holds it.
        if (m_window && platform::GetCapture() == m_window)
            platform::ReleaseCapture();
    }
    if (m_key == control)
        m_key = nullptr;
    if (m_root == control)
        m_root = nullptr;
    // Emptying just the one slot would break the probe chains that pass through it, and names
    // stored behind it could no longer be found. The whole table is rebuilt instead.
    if (std::find(m_nameTable.begin(), m_nameTable.end(), control) != m_nameTable.end())
        ResetNameTable();
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->control == control) {
            platform::KillTimer(it->window, it->windowTimerId);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    // A control can be a notifier too, so it may be in this list under its other type.
    m_notifiers.erase(
        std::remove(m_notifiers.begin(), m_notifiers.end(), control), m_notifiers.end());
    // A control can be destroyed by another path while it waits here; leaving it listed would
    // delete it twice.
    m_deferredDeletes.erase(
        std::remove(m_deferredDeletes.begin(), m_deferredDeletes.end(), control),
        m_deferredDeletes.end());
}

// Null when there is no root or nothing accepts the point. The result can belong to another
// manager, which is why the mouse handlers check it with Owns.
CControlUI* CPaintManagerUI::FindControlAt(POINT point) const
{
    if (!m_root)
        return nullptr;
    return m_root->FindControl(
        [](CControlUI* control, void* data) -> CControlUI* {
            return control->GetPos().Contains(*static_cast<POINT*>(data)) ? control : nullptr;
        },
        &point, UI_FIND_VISIBLE | UI_FIND_HITTEST);
}

void CPaintManagerUI::BuildNameTable()
{
    // The tree is walked twice, first to count and then to insert. Both callbacks return null, so
    // that the walk does not stop early. The caller must make sure there is a root.
    int32_t count = 0;
    m_root->FindControl(
        [](CControlUI*, void* data) -> CControlUI* {
            ++*static_cast<int32_t*>(data);
            return nullptr;
        },
        &count, UI_FIND_ALL);
    // Room for all controls plus a tenth: 25 controls give 27 slots, 5 give 5. Unnamed controls
    // are counted but take no slot, so every named one fits.
    m_nameTable.assign(static_cast<size_t>(count + count / 10), nullptr);
    if (m_nameTable.empty())
        return;
    m_root->FindControl(
        [](CControlUI* control, void* data) -> CControlUI* {
            auto& table = *static_cast<std::vector<CControlUI*>*>(data);
            InternedString name = control->GetName();
            if (name.IsEmpty())
                return nullptr;
            size_t slot = HashName(name.ToU16String()) % table.size();
            for (size_t probes = 0; probes < table.size(); ++probes) {
                // On a collision the next slot is tried, wrapping at the end. With duplicate names
                // the control visited first gets the earlier slot, so a search finds that one.
                if (!table[slot]) {
                    table[slot] = control;
                    break;
                }
                slot = (slot + 1) % table.size();
            }
            return nullptr;
        },
        &m_nameTable, UI_FIND_ALL);
}

CControlUI* CPaintManagerUI::FindControlByName(std::u16string_view name)
{
    if (!m_root)
        return nullptr;
    // The table is built by the first search after a reset, so a run of tree changes costs nothing
    // until a name is needed.
    if (m_nameTable.empty())
        BuildNameTable();
    if (m_nameTable.empty())
        return nullptr;
    InternedString wanted(name);
    size_t slot = HashName(name) % m_nameTable.size();
    // An empty slot ends the search, because the control would have been stored there. The probe
    // count ends it when the table is completely full.
    for (size_t probes = 0; probes < m_nameTable.size() && m_nameTable[slot]; ++probes) {
        if (m_nameTable[slot]->GetName() == wanted)
            return m_nameTable[slot];
        slot = (slot + 1) % m_nameTable.size();
    }
    return nullptr;
}

// ---- focus

void CPaintManagerUI::SetFocusControl(CControlUI* control)
{
    // Done even when the focused control stays the same, since a child window such as an edit may
    // hold the keyboard.
    if (m_window && platform::GetFocus() != m_window)
        platform::SetFocus(m_window);
    if (control == m_focus)
        return;
    ControlRef target(control);
    // The old control has lost the focus before its handler runs, and it is told which control is
    // to follow. That handler may delete either of them or set the focus elsewhere.
    if (CControlUI* old = std::exchange(m_focus, nullptr)) {
        ControlRef leaving(old);
        EventUI event = MakeEvent(UI_EVENT_KILLFOCUS);
        event.pSender = control;
        old->HandleEvent(event);
        if (leaving)
            BroadcastNotify(old, u"killfocus");
    }
    control = target.Get();
    // If the kill-focus handler has already focused another control, that choice stands. A target
    // that is hidden, disabled or gone leaves the window without a focused control, since the old
    // one has already been told.
    if (!control || !Owns(control) || !control->IsVisible() || !control->IsEnabled() || m_focus)
        return;
    m_focus = control;
    EventUI event = MakeEvent(UI_EVENT_SETFOCUS);
    event.pSender = control;
    control->HandleEvent(event);
    if (target)
        BroadcastNotify(control, u"setfocus");
}

namespace {

// The state carried through one walk. last is the latest tab stop seen, not counting the focused
// control.
struct TabSearch {
    CControlUI* focus = nullptr;
    CControlUI* last = nullptr;
    bool forward = true;
    bool nextIsIt = false;
};

// Called for each control of the walk; a non-null result ends it. With stops A, B, C and the focus
// on B, forward passes B, sets nextIsIt and returns C; backward reaches B and returns A from last.
// Without a focus the first stop is taken in either direction.
CControlUI* FindTabStop(CControlUI* control, void* data)
{
    auto* search = static_cast<TabSearch*>(data);
    if (control == search->focus) {
        if (search->forward)
            search->nextIsIt = true;
        else if (search->last)
            return search->last;
        return nullptr;
    }
    if (!(control->GetControlFlags() & UI_FLAG_TABSTOP))
        return nullptr;
    search->last = control;
    return search->nextIsIt || !search->focus ? control : nullptr;
}

struct ShortcutSearch {
    char16_t key = 0;
    bool pickNext = false;
};

CControlUI* FindShortcut(CControlUI* control, void* data)
{
    auto* search = static_cast<ShortcutSearch*>(data);
    // pickNext stays set until a control is returned. A label with the shortcut is passed over and
    // the next control that is not a label is chosen, so a label can carry the key for the field
    // behind it.
    if (control->GetShortcut() && Upper(control->GetShortcut()) == search->key)
        search->pickNext = true;
    if (control->GetClass().find(u"Label") != std::u16string_view::npos)
        return nullptr;
    return search->pickNext ? control : nullptr;
}

// Shared by the Tab and shortcut searches, so both walk the tree under the same conditions and in
// the same order.
constexpr uint32_t kTabFlags = UI_FIND_VISIBLE | UI_FIND_ENABLED | UI_FIND_SELF_FIRST;

} // namespace

bool CPaintManagerUI::MoveFocus(bool forward)
{
    // Before the layout is done a forward move is only noted, and OnPaint makes it afterwards. A
    // backward move is made at once.
    if (m_layoutNeeded && forward) {
        m_focusNeeded = true;
        if (m_window)
            platform::InvalidateRect(m_window, nullptr, false);
        return true;
    }
    m_focusNeeded = false;
    if (!m_root)
        return true;
    TabSearch search;
    search.focus = m_focus;
    search.forward = forward;
    CControlUI* found = m_root->FindControl(FindTabStop, &search, kTabFlags);
    // Wraps around at the ends. Forward from the last stop, a second walk without a focus finds
    // the first one; backward from the first stop, the walk has run to the end and left the last
    // stop in search.last.
    if (!found) {
        if (forward) {
            TabSearch first;
            found = m_root->FindControl(FindTabStop, &first, kTabFlags);
        } else {
            found = search.last;
        }
    }
    if (found)
        SetFocusControl(found);
    return true;
}

// Handles dialog keys before the message is dispatched. True means the key is used up and the
// focused control will not see it.
bool CPaintManagerUI::TranslateKeys(uint32_t message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case platform::WM_KEYDOWN:
        if (wParam == platform::VK_TAB) {
            // Shift held down makes the state negative, so the comparison gives false and the
            // focus moves backward.
            MoveFocus(platform::GetKeyState(platform::VK_SHIFT) >= 0);
            m_keyboardCues = true;
            platform::InvalidateRect(m_window, nullptr, false);
            return true;
        }
        if (wParam == platform::VK_RETURN) {
            CControlUI* ok = FindControlByName(u"ok");
            // Return activates the control named "ok", unless that control has the focus or the
            // focused control wants the key itself. The key then goes on as a normal key-down.
            if (ok && ok != m_focus
                && (!m_focus || !(m_focus->GetControlFlags() & UI_FLAG_WANTRETURN))) {
                ok->Activate();
                return true;
            }
            return false;
        }
        if (wParam == platform::VK_ESCAPE) {
            if (CControlUI* cancel = FindControlByName(u"cancel")) {
                cancel->Activate();
                return true;
            }
        }
        return false;
    case platform::WM_SYSKEYDOWN:
        if (wParam == platform::VK_MENU && !m_keyboardCues) {
            m_keyboardCues = true;
            platform::InvalidateRect(m_window, nullptr, false);
        }
        // The control sees the key, but the result stays false, so the window's own handling of
        // Alt combinations still takes place.
        if (m_focus) {
            EventUI event = MakeEvent(UI_EVENT_SYSKEY);
            event.chKey = static_cast<char16_t>(wParam);
            event.wKeyState = KeyState();
            m_focus->HandleEvent(event);
        }
        return false;
    case platform::WM_SYSCHAR: {
        if (!m_root)
            return false;
        ShortcutSearch search;
        search.key = Upper(static_cast<char16_t>(wParam));
        CControlUI* found = m_root->FindControl(FindShortcut, &search, kTabFlags);
        if (!found)
            return false;
        // Taking the focus runs handlers that may delete the control, so it is activated only if
        // it still exists.
        ControlRef target(found);
        found->SetFocus();
        if ((found = target.Get()))
            found->Activate();
        return true;
    }
    default:
        return false;
    }
}

// ---- timers

bool CPaintManagerUI::SetControlTimer(CControlUI* control, uint32_t timerId, uint32_t interval)
{
    if (!m_window || !control)
        return false;
    // The same control and id restart the timer they have.
    for (const TimerRecord& timer : m_timers) {
        if (timer.control == control && timer.id == timerId && timer.window == m_window)
            return platform::SetTimer(m_window, timer.windowTimerId, interval, nullptr) != 0;
    }
    uintptr_t windowTimerId = 0;
    // Ids are handed out in turn, not lowest first, and wrap after kControlTimerCount. A timer
    // message already queued for a killed timer is thus less likely to meet a new timer with the
    // same id.
    for (uintptr_t tries = 0; tries < kControlTimerCount; ++tries) {
        m_timerCounter = (m_timerCounter + 1) % kControlTimerCount;
        windowTimerId = kControlTimerFirst + m_timerCounter;
        bool used = std::any_of(m_timers.begin(), m_timers.end(),
            [&](const TimerRecord& timer) { return timer.windowTimerId == windowTimerId; });
        if (!used)
            break;
    }
    if (!platform::SetTimer(m_window, windowTimerId, interval, nullptr))
        return false;
    // Recorded only after the system has accepted the timer, so a failed start leaves no entry
    // behind.
    m_timers.push_back({ control, timerId, m_window, windowTimerId });
    return true;
}

bool CPaintManagerUI::KillControlTimer(CControlUI* control, uint32_t timerId)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->control == control && it->window == m_window && it->id == timerId) {
            platform::KillTimer(it->window, it->windowTimerId);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

// ---- notifications and filters

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier)
{
    if (!notifier)
        return false;
    // Adding a notifier twice keeps one entry and still returns true, so one removal is enough.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
        m_notifiers.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier)
{
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
    if (it == m_notifiers.end())
        return false;
    m_notifiers.erase(it);
    return true;
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter)
{
    if (!filter)
        return false;
    // Filters are not checked for duplicates: one added twice is called twice and must be removed
    // twice. They run in the order they were added, and the first to handle a message stops the
    // rest.
    m_filters.push_back(filter);
    return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter)
{
    auto it = std::find(m_filters.begin(), m_filters.end(), filter);
    if (it == m_filters.end())
        return false;
    m_filters.erase(it);
    return true;
}

void CPaintManagerUI::BroadcastNotify(
    CControlUI* control, const InternedString& type, WPARAM wParam, LPARAM lParam)
{
    NotifyMsgUI msg;
    msg.sType = type;
    // A notification without a control is sent in the name of the root.
    msg.pSender = control ? control : m_root;
    if (!msg.pSender) {
        DebugTrace("notification %s without a sender dropped", type.ToUtf8().c_str());
        return;
    }
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.ptMouse = m_lastMouse;
    msg.dwTimestamp = platform::GetTickCount();
    // Keeps a sender that a listener passes to DeleteLater alive until all the others have been
    // told.
    DispatchScope scope;
    msg.pSender->Notify(msg);
    // Listeners may register or leave while the notification runs.
    for (size_t i = 0; i < m_notifiers.size(); ++i)
        m_notifiers[i]->Notify(msg);
}

// ---- the message loop

bool CPaintManagerUI::PreTranslateMessage(const platform::MSG& msg)
{
    HWND parent = platform::GetParent(msg.hwnd);
    auto style = static_cast<uint32_t>(platform::GetWindowLongPtr(msg.hwnd, platform::GWL_STYLE));
    DispatchScope scope;
    // A key may close a window or open one, which changes the list. The copy keeps the loop
    // steady, and the check below skips managers that are gone.
    std::vector<CPaintManagerUI*> managers = Managers();
    for (CPaintManagerUI* manager : managers) {
        if (!IsLiveManager(manager))
            continue;
        // Keys of direct child windows count too, so Tab works from inside an edit. GetParent
        // returns the owner for a popup window, and the style test keeps those out.
        bool mine = manager->m_window == msg.hwnd
            || (parent && manager->m_window == parent && (style & platform::WS_CHILD));
        if (mine && manager->TranslateKeys(msg.message, msg.wParam, msg.lParam))
            return true;
    }
    return false;
}

void CPaintManagerUI::RunMessageLoop()
{
    platform::MSG msg;
    while (platform::GetMessage(&msg)) {
        // A key that was used up also skips TranslateMessage, so a handled Tab or Return does not
        // produce a WM_CHAR afterwards.
        if (PreTranslateMessage(msg))
            continue;
        platform::TranslateMessage(&msg);
        platform::DispatchMessage(&msg);
    }
}

} // namespace ui
