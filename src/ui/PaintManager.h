// The paint manager binds one window to its tree of windowless controls: it turns window
// messages into control events and named notifications, keeps focus, hover, capture and the
// key control, runs control timers and tooltips, handles Tab, Return, Escape and shortcut keys,
// lays the tree out and paints it double-buffered. It also gives the toolkit's message loop.
#pragma once

#include "ControlUI.h"
#include "platform/Raster.h"
#include "platform/Tooltip.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ui {

// The message that deletes replaced trees once the message that replaced them is done.
inline constexpr uint32_t WM_UI_DEFERRED_DELETE = platform::WM_APP + 1;
// The window property naming the control that owns a scroll bar window.
inline constexpr char16_t kScrollBarControlProperty[] = u"ScrollBarControl";
// Window timer ids of control timers: a range of their own, apart from the small ids that
// windows and scripts choose for their timers.
inline constexpr uintptr_t kControlTimerFirst = 0x7FFF0000, kControlTimerCount = 0xFFFF;

struct AlphaOverlay {
    platform::HBITMAP bitmap;
    platform::RECT rect;
    uint8_t alpha = 255;
};

class CPaintManagerUI {
public:
    CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;
    virtual ~CPaintManagerUI();

    // Binds the manager to its window (called from the window's WM_CREATE).
    void Init(platform::HWND window);
    // The window's message handling; true when the window must return `result` at once.
    bool HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam,
        platform::LRESULT& result);
    // Tab, Return, Escape, Alt and shortcut keys; true when the key was used.
    bool TranslateKeys(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

    // Replaces the root (the old tree is deleted after the current message); false for none.
    bool AttachRoot(CControlUI* control);
    // Binds a subtree that joins the tree below `parent` (its current parent when none).
    bool AttachSubtree(CControlUI* control, CControlUI* parent);
    // Deletes a control that left the tree once the current message is done.
    void DeleteLater(CControlUI* control);

    CControlUI* FindControlByName(std::u16string_view name);
    CControlUI* FindControlAt(platform::POINT point) const;
    void SetFocusControl(CControlUI* control);
    bool MoveFocus(bool forward);

    bool SetControlTimer(CControlUI* control, uint32_t timerId, uint32_t interval);
    bool KillControlTimer(CControlUI* control, uint32_t timerId);

    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    bool AddMessageFilter(IMessageFilterUI* filter);
    bool RemoveMessageFilter(IMessageFilterUI* filter);
    void BroadcastNotify(CControlUI* control, const InternedString& type,
        platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);
    bool AddAlphaOverlay(const AlphaOverlay& overlay);

    platform::HWND GetPaintWindow() const { return m_window; }
    platform::HDC GetPaintDC() const { return m_windowDC; }
    CControlUI* GetRoot() const { return m_root; }
    CControlUI* GetFocus() const { return m_focus; }
    CControlUI* GetHover() const { return m_hover; }
    // Marks the tree for layout at the next paint and invalidates the whole client area.
    void SetLayoutNeeded();
    bool IsLayoutNeeded() const { return m_layoutNeeded; }
    // The window background, copied under the controls; the manager owns it.
    void SetBackground(platform::HBITMAP bitmap) { m_background = std::move(bitmap); }
    const platform::HBITMAP& GetBackground() const { return m_background; }
    platform::SIZE GetMinSize() const { return m_minSize; }
    void SetMinSize(platform::SIZE size) { m_minSize = size; }
    platform::POINT GetLastMousePos() const { return m_lastMouse; }
    // Whether focus rectangles and mnemonics show (the user pressed Tab or Alt).
    bool ShowsKeyboardCues() const { return m_keyboardCues; }
    int32_t GetScrollBarWidth() const { return m_scrollBarWidth; }
    // Paints through the off-screen bitmap (the default) or straight into the window.
    void SetOffscreenPaint(bool offscreen) { m_offscreen = offscreen; }

    // A control was renamed: the name table is built again at the next lookup.
    void ResetNameTable() { m_nameTable.clear(); }
    // A control is going: forget it as focus, hover, click and key control, in the name
    // table and in the timers.
    void ForgetControl(CControlUI* control);

    // The queued message's keys, offered to the managers of its window and of its parent.
    static bool PreTranslateMessage(const platform::MSG& msg);
    // Dispatches messages until the quit message.
    static void RunMessageLoop();

private:
    struct TimerRecord {
        CControlUI* control = nullptr;
        uint32_t id = 0;
        platform::HWND window = nullptr;
        uintptr_t windowTimerId = 0;
    };

    friend class DispatchScope;
    EventUI MakeEvent(uint32_t type) const;
    void OnPaint();
    void OnMouseMove(platform::WPARAM wParam, platform::LPARAM lParam);
    bool OnMouseHover(platform::LPARAM lParam);
    void OnMouseLeave();
    bool OnButtonDown(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnWheel(platform::WPARAM wParam, platform::LPARAM lParam);
    void HideTooltip();
    void BuildNameTable();
    void DeleteDeferredControls();
    bool Owns(const CControlUI* control) const;

    platform::HWND m_window = nullptr;
    platform::HDC m_windowDC = nullptr;
    platform::HDC m_offscreenDC = nullptr;
    platform::HBITMAP m_offscreenBitmap;
    platform::HBITMAP m_background;
    platform::HWND m_tooltipWindow = nullptr;
    platform::TOOLINFO m_toolInfo;
    CControlUI* m_root = nullptr;
    CControlUI* m_focus = nullptr;
    CControlUI* m_hover = nullptr;
    CControlUI* m_click = nullptr;
    CControlUI* m_key = nullptr;
    platform::POINT m_lastMouse { -1, -1 };
    platform::SIZE m_minSize { 140, 200 };
    uintptr_t m_timerCounter = 0;
    bool m_firstLayout = true;
    bool m_layoutNeeded = false;
    bool m_focusNeeded = false;
    bool m_offscreen = true;
    bool m_mouseTracking = false;
    bool m_keyboardCues = false;
    bool m_deleteDue = false;
    int32_t m_scrollBarWidth = 0;
    std::vector<INotifyUI*> m_notifiers;
    std::vector<CControlUI*> m_nameTable;
    std::vector<TimerRecord> m_timers;
    std::vector<AlphaOverlay> m_overlays;
    std::vector<IMessageFilterUI*> m_filters;
    std::vector<CControlUI*> m_deferredDeletes;
};

// Marks the toolkit as running a window message. Work that must not happen while a handler is
// still on the stack (deleting replaced trees, a window object's final message) waits until the
// outermost scope ends.
class DispatchScope {
public:
    DispatchScope();
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

    // True while any message is being handled.
    static bool Active();
    // Runs `work` now when no message is being handled, else when the outermost one is done.
    // `owner` names the work for Cancel.
    static void RunWhenIdle(const void* owner, std::function<void()> work);
    // Drops the waiting work of `owner` (an object that goes first).
    static void Cancel(const void* owner);
};

} // namespace ui
