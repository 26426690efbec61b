// The base of every control: a windowless object in a paint manager's tree with a name, text,
// tooltip, position, visibility, enabled and focus state, default event handling that bubbles
// to the parent, the base attributes and the leaf walk of the tree search.
#pragma once

#include "base/InternedString.h"
#include "platform/DeviceContext.h"
#include "platform/WindowTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace ui {

class CPaintManagerUI;
class CControlUI;

// Input event kinds delivered to CControlUI::HandleEvent.
enum : uint32_t {
    UI_EVENT_NONE = 0,
    UI_EVENT_MOUSEMOVE = 1,
    UI_EVENT_MOUSELEAVE = 2,
    UI_EVENT_MOUSEENTER = 3,
    UI_EVENT_MOUSEHOVER = 4,
    UI_EVENT_KEYDOWN = 5,
    UI_EVENT_KEYUP = 6,
    UI_EVENT_CHAR = 7,
    UI_EVENT_SYSKEY = 8,
    UI_EVENT_KILLFOCUS = 9,
    UI_EVENT_SETFOCUS = 10,
    UI_EVENT_BUTTONDOWN = 11,
    UI_EVENT_BUTTONUP = 12,
    UI_EVENT_DBLCLICK = 13,
    UI_EVENT_CONTEXTMENU = 14,
    UI_EVENT_VSCROLL = 15,
    UI_EVENT_HSCROLL = 16,
    UI_EVENT_SCROLLWHEEL = 17,
    UI_EVENT_WINDOWSIZE = 18,
    UI_EVENT_SETCURSOR = 19,
    UI_EVENT_TIMER = 22,
};

// Tree search flags.
inline constexpr uint32_t UI_FIND_ALL = 0, UI_FIND_VISIBLE = 1, UI_FIND_ENABLED = 2,
                          UI_FIND_HITTEST = 4, UI_FIND_SELF_FIRST = 0x80000000;
// Control flags.
inline constexpr uint32_t UI_FLAG_TABSTOP = 1, UI_FLAG_SETCURSOR = 2, UI_FLAG_WANTRETURN = 4;

// Modifier bits of EventUI::wKeyState (button events carry the message's MK_ flags instead).
inline constexpr uint16_t UI_KEYSTATE_RBUTTON = 1, UI_KEYSTATE_LBUTTON = 2, UI_KEYSTATE_SHIFT = 4,
                          UI_KEYSTATE_CONTROL = 8, UI_KEYSTATE_ALT = 32;

struct EventUI {
    uint32_t Type = UI_EVENT_NONE;
    CControlUI* pSender = nullptr;
    uint32_t dwTimestamp = 0;
    platform::POINT ptMouse;
    char16_t chKey = 0;
    uint16_t wKeyState = 0;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
};

struct NotifyMsgUI {
    InternedString sType;
    CControlUI* pSender = nullptr;
    uint32_t dwTimestamp = 0;
    platform::POINT ptMouse;
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual void Notify(NotifyMsgUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

class IMessageFilterUI {
public:
    // Sees a window message before the manager; setting `handled` makes the result the window's.
    virtual platform::LRESULT MessageFilter(
        uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam, bool& handled)
        = 0;

protected:
    ~IMessageFilterUI() = default;
};

// Called for each control of a tree walk; the control it returns ends the walk.
using FindControlProc = CControlUI* (*)(CControlUI* control, void* data);

// A reference to a control that learns when the control is deleted (script instances and
// pop-ups hold these): Get() is null from then on.
class ControlRef {
public:
    ControlRef() = default;
    explicit ControlRef(CControlUI* control);
    CControlUI* Get() const { return m_life ? *m_life : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }

private:
    std::shared_ptr<CControlUI*> m_life;
};

class CControlUI : public INotifyUI {
public:
    CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    void Notify(NotifyMsgUI& msg) override;
    virtual ~CControlUI();

    virtual InternedString GetName() const;
    virtual void SetName(std::u16string_view name);
    // This object for the interfaces it has ("Control" here), else none.
    virtual void* GetInterfaceByName(std::u16string_view name);
    // Acts as when clicked; true when the control is visible and enabled.
    virtual bool Activate();
    virtual CControlUI* GetParent() const;
    virtual InternedString GetText() const;
    virtual void SetText(std::u16string_view text);
    virtual InternedString GetToolTip() const;
    virtual void SetToolTip(std::u16string_view text);
    virtual char16_t GetShortcut() const;
    virtual void SetShortcut(char16_t shortcut);
    virtual int32_t GetID() const;
    virtual void SetID(int32_t id);
    virtual void SetFocus();
    virtual bool IsVisible() const;
    virtual bool IsEnabled() const;
    virtual bool IsFocused() const;
    virtual void SetVisible(bool visible);
    virtual void SetEnabled(bool enabled);
    virtual CControlUI* FindControl(FindControlProc proc, void* data, uint32_t flags);
    virtual CPaintManagerUI* GetManager() const;
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);
    virtual platform::RECT GetPos() const;
    virtual void SetPos(platform::RECT rect);
    virtual uint32_t GetControlFlags() const;
    // Called once, when the control first gets a manager.
    virtual void Init();
    virtual void HandleEvent(EventUI& event);
    virtual void SetAttribute(std::u16string_view name, std::u16string_view value);
    // The class name ("Button", "SQButton", ...); empty for the base.
    virtual std::u16string_view GetClass() const;
    // The size the control wants within `available`; 0 in a direction means "a share of what
    // is free".
    virtual platform::SIZE MeasureSize(platform::SIZE available);
    virtual void Paint(platform::HDC dc, const platform::RECT& paint);

    // Redraws the control's rectangle at the next paint.
    void Invalidate();
    // The configured "pos" rectangle.
    platform::RECT GetConfiguredPos() const { return m_configuredPos; }
    void SetConfiguredPos(platform::RECT rect) { m_configuredPos = rect; }
    // Tells references held elsewhere when the control goes (see ControlRef).
    std::shared_ptr<CControlUI*> LifeToken();
    // The number of controls alive in the process.
    static int32_t LiveCount();

protected:
    CPaintManagerUI* m_manager = nullptr;
    CControlUI* m_parent = nullptr;
    char16_t m_shortcut = 0;
    InternedString m_name;
    InternedString m_text;
    InternedString m_toolTip;
    int32_t m_id = 0;
    platform::RECT m_rect;
    platform::RECT m_configuredPos;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_focused = false;

private:
    std::shared_ptr<CControlUI*> m_life;
};

} // namespace ui
