/*
 * Supplies the state and default behaviour shared by controls: text, name, flags, rectangle, and
 * the links to parent and manager. SetManager sets both links, and Init runs when a control
 * without a manager receives one. Most setters work before that, because calls to the manager are
 * skipped while it is null. Events that a control does not handle climb through m_parent.
 * LifeToken lets a ControlRef notice that its control has been destroyed.
 */
#include "ControlUI.h"

#include "Attributes.h"
#include "PaintManager.h"
#include "base/DebugTrace.h"
#include "platform/Window.h"

namespace ui {

namespace {

int32_t g_liveControls = 0;

} // namespace

// A null control gives an empty reference.
ControlRef::ControlRef(CControlUI* control)
    : m_life(control ? control->LifeToken() : nullptr)
{
}

CControlUI::CControlUI()
{
    if (base::TraceActive())
        DebugTrace("CControlUI() %d", g_liveControls);
    ++g_liveControls;
}

CControlUI::~CControlUI()
{
    // The slot is shared with the ControlRefs and outlives the control, so clearing it tells them
    // that the control is gone.
    if (m_life)
        *m_life = nullptr;
    // Derived destructors have already run, so the manager can use this pointer only as a plain
    // CControlUI.
    if (m_manager)
        m_manager->ForgetControl(this);
    --g_liveControls;
    if (base::TraceActive())
        DebugTrace("%d ~CControlUI()%s", g_liveControls, m_text.ToUtf8().c_str());
}

int32_t CControlUI::LiveCount()
{
    return g_liveControls;
}

std::shared_ptr<CControlUI*> CControlUI::LifeToken()
{
    // Created on first use, so controls that are never referenced pay nothing; later calls share
    // the same slot.
    if (!m_life)
        m_life = std::make_shared<CControlUI*>(this);
    return m_life;
}

void CControlUI::Notify(NotifyMsgUI&)
{
}

InternedString CControlUI::GetName() const
{
    return m_name;
}

void CControlUI::SetName(std::u16string_view name)
{
    m_name = InternedString(name);
    if (m_manager)
        m_manager->ResetNameTable();
}

void* CControlUI::GetInterfaceByName(std::u16string_view name)
{
    return name == u"Control" ? this : nullptr;
}

// The base class only reports whether the control can be activated; it raises no notification.
bool CControlUI::Activate()
{
    return IsVisible() && IsEnabled();
}

CControlUI* CControlUI::GetParent() const
{
    return m_parent;
}

InternedString CControlUI::GetText() const
{
    return m_text;
}

void CControlUI::SetText(std::u16string_view text)
{
    m_text = InternedString(text);
    Invalidate();
}

InternedString CControlUI::GetToolTip() const
{
    return m_toolTip;
}

void CControlUI::SetToolTip(std::u16string_view text)
{
    m_toolTip = InternedString(text);
}

char16_t CControlUI::GetShortcut() const
{
    return m_shortcut;
}

void CControlUI::SetShortcut(char16_t shortcut)
{
    m_shortcut = shortcut;
}

int32_t CControlUI::GetID() const
{
    return m_id;
}

void CControlUI::SetID(int32_t id)
{
    m_id = id;
}

void CControlUI::SetFocus()
{
    if (m_manager)
        m_manager->SetFocusControl(this);
}

bool CControlUI::IsVisible() const
{
    return m_visible;
}

bool CControlUI::IsEnabled() const
{
    return m_enabled;
}

bool CControlUI::IsFocused() const
{
    return m_focused;
}

void CControlUI::SetVisible(bool visible)
{
    // Setting the same value again must not cost a layout.
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (m_manager)
        m_manager->SetLayoutNeeded();
}

void CControlUI::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    Invalidate();
}

CControlUI* CControlUI::FindControl(FindControlProc proc, void* data, uint32_t flags)
{
    if ((flags & UI_FIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((flags & UI_FIND_ENABLED) && !IsEnabled())
        return nullptr;
    if ((flags & UI_FIND_HITTEST) && !m_rect.Contains(*static_cast<platform::POINT*>(data)))
        return nullptr;
    return proc(this, data);
}

CPaintManagerUI* CControlUI::GetManager() const
{
    return m_manager;
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent)
{
    // A control that changes parent but keeps its manager is not initialised again. Going back to
    // null and then to a manager runs Init once more.
    bool first = m_manager == nullptr;
    m_manager = manager;
    m_parent = parent;
    if (first && manager)
        Init();
}

platform::RECT CControlUI::GetPos() const
{
    return m_rect;
}

void CControlUI::SetPos(platform::RECT rect)
{
    m_rect = rect;
    Invalidate();
}

uint32_t CControlUI::GetControlFlags() const
{
    return 0;
}

void CControlUI::Init()
{
}

// Cursor, focus and timer events stop here; other types go to the parent, and so on up to a
// control without one.
void CControlUI::HandleEvent(EventUI& event)
{
    switch (event.Type) {
    case UI_EVENT_SETCURSOR:
        platform::SetCursor(platform::Cursor::Arrow);
        return;
    case UI_EVENT_SETFOCUS:
        m_focused = true;
        Invalidate();
        return;
    case UI_EVENT_KILLFOCUS:
        m_focused = false;
        Invalidate();
        return;
    case UI_EVENT_TIMER:
        if (m_manager)
            m_manager->BroadcastNotify(this, u"timer", event.wParam, event.lParam);
        return;
    default:
        if (m_parent)
            m_parent->HandleEvent(event);
    }
}

// Unknown names are ignored. "pos" is only stored, for a layout to read through GetConfiguredPos;
// it does not move the control. For "enabled" and "visible", anything but "true" means false.
void CControlUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"pos")
        m_configuredPos = ParsePos(value);
    else if (name == u"name")
        SetName(value);
    else if (name == u"text")
        SetText(value);
    else if (name == u"tooltip")
        SetToolTip(value);
    else if (name == u"enabled")
        SetEnabled(value == u"true");
    else if (name == u"visible")
        SetVisible(value == u"true");
    else if (name == u"shortcut")
        SetShortcut(value.empty() ? u'\0' : value.front());
}

std::u16string_view CControlUI::GetClass() const
{
    return {};
}

platform::SIZE CControlUI::MeasureSize(platform::SIZE)
{
    return {};
}

void CControlUI::Paint(platform::HDC, const platform::RECT&)
{
}

void CControlUI::Invalidate()
{
    if (!m_manager || !m_manager->GetPaintWindow())
        return;
    // The last argument leaves the old background in place instead of erasing it before painting.
    platform::InvalidateRect(m_manager->GetPaintWindow(), &m_rect, false);
}

} // namespace ui
