// Controls and a window for toolkit tests: a probe control that records what reaches it, a
// small box that holds children at their "pos" rectangles, and a toolkit window whose tree a
// test builds.
#pragma once

#include "platform/Raster.h"
#include "platform/Window.h"
#include "ui/ControlUI.h"
#include "ui/PaintManager.h"
#include "ui/WindowHost.h"

#include <functional>
#include <string>
#include <vector>

namespace toolkit_test {

using namespace platform;
using namespace ui;

// Everything probes and windows saw, in order: "<name>:<event>" and "notify:<type>:<sender>".
inline std::vector<std::string> g_log;

// The names are part of the strings that tests compare, so changing one breaks them. A type
// without a case is logged as "other".
inline const char* EventName(uint32_t type)
{
    switch (type) {
    case UI_EVENT_MOUSEMOVE:
        return "move";
    case UI_EVENT_MOUSELEAVE:
        return "leave";
    case UI_EVENT_MOUSEENTER:
        return "enter";
    case UI_EVENT_MOUSEHOVER:
        return "hover";
    case UI_EVENT_KEYDOWN:
        return "keydown";
    case UI_EVENT_KEYUP:
        return "keyup";
    case UI_EVENT_CHAR:
        return "char";
    case UI_EVENT_SYSKEY:
        return "syskey";
    case UI_EVENT_KILLFOCUS:
        return "killfocus";
    case UI_EVENT_SETFOCUS:
        return "setfocus";
    case UI_EVENT_BUTTONDOWN:
        return "down";
    case UI_EVENT_BUTTONUP:
        return "up";
    case UI_EVENT_DBLCLICK:
        return "dblclick";
    case UI_EVENT_VSCROLL:
        return "vscroll";
    case UI_EVENT_SCROLLWHEEL:
        return "wheel";
    case UI_EVENT_WINDOWSIZE:
        return "size";
    case UI_EVENT_SETCURSOR:
        return "setcursor";
    case UI_EVENT_TIMER:
        return "timer";
    default:
        return "other";
    }
}

// A null control gives "-", so events with no partner can be logged without a check by the caller.
inline std::string NameOf(const CControlUI* control)
{
    return control ? control->GetName().ToUtf8() : std::string("-");
}

// Takes the place of a real control and records each event before acting on it. Most events end
// here unless bubbles is set; a test changes behaviour through the public fields and the two
// callbacks.
class Probe : public CControlUI {
public:
    explicit Probe(const char* name, uint32_t flags = 0, std::u16string className = u"Probe")
        : m_flags(flags)
        , m_class(std::move(className))
    {
        // Each char becomes one UTF-16 unit without decoding, so names given here have to be plain
        // ASCII.
        SetName(std::u16string(name, name + std::char_traits<char>::length(name)));
    }
    std::u16string_view GetClass() const override { return m_class; }
    uint32_t GetControlFlags() const override { return m_flags; }
    // The base class decides first; a refused activation leaves no line in the log and does not
    // call onActivate.
    bool Activate() override
    {
        if (!CControlUI::Activate())
            return false;
        g_log.push_back(NameOf(this) + ":activate");
        if (onActivate)
            onActivate();
        return true;
    }
    // The line is logged before onEvent and the base class run, so whatever they cause appears
    // after it. Members are read again once onEvent returns, so a handler must not delete the
    // probe directly.
    void HandleEvent(EventUI& event) override
    {
        std::string line = NameOf(this) + ":" + EventName(event.Type);
        // These three carry the other control of the change, as in "a:leave(b)". A setfocus is
        // logged without one.
        if (event.Type == UI_EVENT_MOUSELEAVE || event.Type == UI_EVENT_MOUSEENTER
            || event.Type == UI_EVENT_KILLFOCUS)
            line += "(" + NameOf(event.pSender) + ")";
        // For a timer this is the id the control chose, giving "a:timer(7)"; for the wheel it is
        // the direction.
        if (event.Type == UI_EVENT_SCROLLWHEEL || event.Type == UI_EVENT_TIMER)
            line += "(" + std::to_string(event.wParam) + ")";
        if (logged(event.Type))
            g_log.push_back(line);
        // Copied even when the filter keeps the event out of the log.
        lastEvent = event;
        if (onEvent)
            onEvent(event);
        // Focus, timer and cursor events reach the base class even on a probe that does not
        // bubble; the rest stop here.
        if (bubbles || event.Type == UI_EVENT_SETFOCUS || event.Type == UI_EVENT_KILLFOCUS
            || event.Type == UI_EVENT_TIMER || event.Type == UI_EVENT_SETCURSOR)
            CControlUI::HandleEvent(event);
    }
    SIZE MeasureSize(SIZE) override { return size; }
    void SetPos(RECT rect) override
    {
        CControlUI::SetPos(rect);
        ++placed;
    }
    void* GetInterfaceByName(std::u16string_view name) override
    {
        // Lets a plain probe pass for a list item without deriving from one; other names are
        // answered by the base class.
        if (listItem && name == u"ListItem")
            return this;
        return CControlUI::GetInterfaceByName(name);
    }
    // A colour of kClear paints nothing.
    static constexpr COLORREF kClear = 0xFFFFFFFF;
    // Fills the whole of m_rect and ignores the paint rectangle, so keeping pixels outside the
    // invalid part unchanged is up to the caller.
    void Paint(HDC dc, const RECT&) override
    {
        if (colour != kClear)
            FillRect(dc, m_rect, CreateSolidBrush(colour));
    }

    COLORREF colour = RGB(200, 200, 200);
    SIZE size; // what MeasureSize answers
    int placed = 0; // SetPos calls
    bool listItem = false;
    bool bubbles = false;
    // Moves and cursor requests come with ordinary mouse travel and would swamp the expected
    // lists. A test that needs them replaces this filter.
    std::function<bool(uint32_t)> logged
        = [](uint32_t type) { return type != UI_EVENT_MOUSEMOVE && type != UI_EVENT_SETCURSOR; };
    std::function<void(EventUI&)> onEvent;
    std::function<void()> onActivate;
    EventUI lastEvent;

private:
    uint32_t m_flags;
    std::u16string m_class;
};

// Holds children at their "pos" rectangles (relative to its own), painted in order; the last
// child is on top for hit tests.
class Box : public Probe {
public:
    explicit Box(const char* name)
        : Probe(name, 0, u"Box")
    {
        colour = RGB(40, 40, 40);
    }
    // The Box owns its children. A test that deletes a child by itself must also erase it from the
    // vector, or it is deleted twice here.
    ~Box() override
    {
        for (CControlUI* child : children)
            delete child;
    }
    template <typename T> T* Add(T* child, RECT pos)
    {
        child->SetConfiguredPos(pos);
        children.push_back(child);
        // In a tree that is already attached the new child has to join the manager at once.
        // Otherwise it just learns its parent, and the manager follows when SetManager runs down
        // the tree.
        if (m_manager)
            m_manager->AttachSubtree(child, this);
        else
            child->SetManager(nullptr, this);
        return child;
    }
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override
    {
        // The Box takes the manager first and then hands it to its children, each with this Box as
        // parent, so one call on the root reaches the whole tree.
        CControlUI::SetManager(manager, parent);
        for (CControlUI* child : children)
            child->SetManager(manager, this);
    }
    // A Box that fails a visible, enabled or hit test rejects its whole subtree. Then it asks proc
    // about itself before or after the children, depending on UI_FIND_SELF_FIRST.
    CControlUI* FindControl(FindControlProc proc, void* data, uint32_t flags) override
    {
        if ((flags & UI_FIND_VISIBLE) && !IsVisible())
            return nullptr;
        if ((flags & UI_FIND_ENABLED) && !IsEnabled())
            return nullptr;
        // For a hit test data is a POINT; with other flags it belongs to proc and must not be read
        // here.
        if ((flags & UI_FIND_HITTEST) && !m_rect.Contains(*static_cast<POINT*>(data)))
            return nullptr;
        if (flags & UI_FIND_SELF_FIRST)
            if (CControlUI* found = proc(this, data))
                return found;
        if (flags & UI_FIND_HITTEST) {
            // Backwards, so that the child painted last is asked first. In the usual test tree
            // that order is c, label, b, a.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (CControlUI* found = (*it)->FindControl(proc, data, flags))
                    return found;
        } else {
            for (CControlUI* child : children)
                if (CControlUI* found = child->FindControl(proc, data, flags))
                    return found;
        }
        // With self-first the Box has been asked already. Without it the Box is the answer when no
        // child matched, as for a click on bare root.
        return (flags & UI_FIND_SELF_FIRST) ? nullptr : proc(this, data);
    }
    void SetPos(RECT rect) override
    {
        CControlUI::SetPos(rect);
        for (CControlUI* child : children) {
            // The configured rectangle is an offset from the Box: { 10, 10, 60, 40 } in a Box at
            // (20, 30) becomes { 30, 40, 80, 70 }. Hidden children are placed too.
            RECT pos = child->GetConfiguredPos();
            child->SetPos({ rect.left + pos.left, rect.top + pos.top, rect.left + pos.right,
                rect.top + pos.bottom });
        }
        ++layouts;
    }
    void Paint(HDC dc, const RECT& paint) override
    {
        // The Box fills itself first, or it would cover its children. Hidden children are skipped
        // here because Probe::Paint does not check visibility.
        Probe::Paint(dc, paint);
        for (CControlUI* child : children)
            if (child->IsVisible())
                child->Paint(dc, paint);
    }

    std::vector<CControlUI*> children;
    int layouts = 0;
};

// A toolkit window whose tree `build` makes in WM_CREATE; it logs every notification.
class ToolkitWindow : public CWindowHost, public INotifyUI {
public:
    // With deleteAtEnd the object must come from new, and whoever holds the pointer must not
    // delete it.
    explicit ToolkitWindow(
        std::function<CControlUI*(ToolkitWindow&)> build, bool deleteAtEnd = false)
        : m_build(std::move(build))
        , m_deleteAtEnd(deleteAtEnd)
    {
    }
    std::u16string_view GetWindowClassName() const override { return u"ToolkitTestWindow"; }
    LRESULT MessageHandle(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // The manager gets its window before the tree is attached. The notifier joins last, and
        // all of this happens before the manager sees WM_CREATE itself.
        if (message == WM_CREATE) {
            manager.Init(m_window);
            if (m_build)
                manager.AttachRoot(m_build(*this));
            manager.AddNotifier(this);
        }
        LRESULT result = 0;
        // The manager has the first say; what it does not consume falls to CWindowHost.
        if (manager.HandleMessage(message, wParam, lParam, result))
            return result;
        return CWindowHost::MessageHandle(message, wParam, lParam);
    }
    void Notify(NotifyMsgUI& msg) override
    {
        // Logged before the callback, so anything the callback causes comes later in the log.
        g_log.push_back("notify:" + msg.sType.ToUtf8() + ":" + NameOf(msg.pSender));
        if (onNotify)
            onNotify(msg);
    }
    void OnFinalMessage(HWND) override
    {
        finalMessages++;
        g_log.push_back("final");
        // Last statement on purpose: no member may be touched after the delete.
        if (m_deleteAtEnd)
            delete this;
    }

    CPaintManagerUI manager;
    std::function<void(NotifyMsgUI&)> onNotify;
    int finalMessages = 0;

private:
    std::function<CControlUI*(ToolkitWindow&)> m_build;
    bool m_deleteAtEnd;
};

// Dispatches what is queued the way the toolkit's loop does (keys offered to the managers).
inline void Pump()
{
    PumpPendingMessages(CPaintManagerUI::PreTranslateMessage);
}

} // namespace toolkit_test
