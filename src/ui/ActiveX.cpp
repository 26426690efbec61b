/*
 * Hosts a browser view over a control's rectangle and keeps the view, the control and the window's
 * keyboard focus in step. Host() makes the view on demand through the installed factory, and
 * PlaceView() then passes it the window, rectangle and visibility. An address given to the web
 * control is checked, remembered and sent on when a view exists. Two hosts are provided: one
 * writes to a shared log, the other drives a platform web view that it makes at its first
 * placement. Messages from the view's native child come back through the message filter and move
 * the window's focus.
 */
#include "ActiveX.h"

#include "Attributes.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "platform/WebView.h"
#include "platform/Window.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

namespace ui {

namespace {

// Null until a factory is installed; Host() reads it each time it still lacks a view.
BrowserFactory g_factory = nullptr;

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

// Views that already exist are kept. A control without one asks the new factory at its next Init
// or SetPos.
void SetBrowserFactory(BrowserFactory factory)
{
    g_factory = factory;
}

BrowserLog& RecordedBrowsers()
{
    static BrowserLog log;
    return log;
}

namespace {

// Holds no state of its own: with several views alive, the rectangle, visibility and focus in the
// log are those of the latest call.
class RecordingBrowser : public BrowserHost {
public:
    RecordingBrowser() { ++RecordedBrowsers().created; }
    ~RecordingBrowser() override { ++RecordedBrowsers().destroyed; }
    void Navigate(const std::u16string& address) override
    {
        RecordedBrowsers().navigations.push_back(address);
    }
    void Place(platform::HWND, const platform::RECT& rect, bool visible) override
    {
        RecordedBrowsers().rect = rect;
        RecordedBrowsers().visible = visible;
    }
    void Focus(platform::WebView::FocusAt) override { RecordedBrowsers().focused = true; }
    void Blur() override { RecordedBrowsers().focused = false; }
    uint64_t NativeChild() const override { return RecordedBrowsers().nativeChild; }
};

// The helper's view for the window it is first placed in; an address asked for before that
// waits for it.
class HelperBrowser : public BrowserHost {
public:
    void Navigate(const std::u16string& address) override
    {
        // Without a view only the latest address is kept; an earlier pending one is overwritten.
        if (m_view)
            m_view->Navigate(base::ToUtf8(address));
        else
            m_pending = address;
    }
    void Place(platform::HWND window, const platform::RECT& rect, bool visible) override
    {
        // A view belongs to the window it was made for, so another window needs a new one.
        if (!m_view || m_window != window) {
            m_view = std::make_unique<platform::WebView>(window);
            m_window = window;
        }
        m_view->Place(rect, visible);
        // The exchange empties m_pending, so later placements only move the view and do not load
        // the page again.
        if (!m_pending.empty())
            m_view->Navigate(base::ToUtf8(std::exchange(m_pending, {})));
    }
    void Focus(platform::WebView::FocusAt at) override
    {
        if (m_view)
            m_view->Focus(at);
    }
    void Blur() override
    {
        if (m_view)
            m_view->Blur();
    }
    uint64_t NativeChild() const override { return m_view ? m_view->NativeChild() : 0; }

private:
    std::unique_ptr<platform::WebView> m_view;
    platform::HWND m_window = nullptr;
    std::u16string m_pending;
};

} // namespace

std::unique_ptr<BrowserHost> RecordingBrowserFactory()
{
    return std::make_unique<RecordingBrowser>();
}

std::unique_ptr<BrowserHost> HelperBrowserFactory()
{
    return std::make_unique<HelperBrowser>();
}

// The manager holds this control as a message filter, so it must be taken off the list before the
// object is gone.
CActiveXUI::~CActiveXUI()
{
    if (m_manager)
        m_manager->RemoveMessageFilter(this);
}

std::u16string_view CActiveXUI::GetClass() const
{
    return u"ActiveXUI";
}

// Returns null while no factory is installed or the factory gives nothing; the next call then
// tries again. ViewCreated runs once for the view, after m_host is set.
BrowserHost* CActiveXUI::Host()
{
    if (!m_host && g_factory) {
        m_host = g_factory();
        if (m_host)
            ViewCreated(*m_host);
    }
    return m_host.get();
}

void CActiveXUI::Init()
{
    if (m_manager) {
        // Removing first keeps a repeated Init from leaving the control registered twice.
        m_manager->RemoveMessageFilter(this);
        m_manager->AddMessageFilter(this);
    }
    Host();
    PlaceView();
}

void CActiveXUI::PlaceView()
{
    if (!m_host || !m_manager)
        return;
    m_host->Place(m_manager->GetPaintWindow(), m_rect, IsVisible());
}

// The base call goes first because PlaceView sends the m_rect and visibility that it leaves
// behind.
void CActiveXUI::SetPos(platform::RECT rect)
{
    CControlUI::SetPos(rect);
    Host();
    PlaceView();
}

// Does not create a view; a hidden one stays alive and is only told not to show.
void CActiveXUI::SetVisible(bool visible)
{
    CControlUI::SetVisible(visible);
    PlaceView();
}

// A tab stop while a view shows: Tab moves the keyboard into the page.
uint32_t CActiveXUI::GetControlFlags() const
{
    return m_host && IsVisible() ? UI_FLAG_TABSTOP : 0;
}

void CActiveXUI::HandleEvent(EventUI& event)
{
    if (event.Type == UI_EVENT_SETFOCUS && m_host) {
        // A negative GetKeyState means the key is down. Tab alone enters at the first field,
        // Shift+Tab at the last, and focus gained without Tab, such as by a click, leaves the
        // page's own position.
        bool backward = platform::GetKeyState(platform::VK_TAB) < 0
            && platform::GetKeyState(platform::VK_SHIFT) < 0;
        bool tabbing = platform::GetKeyState(platform::VK_TAB) < 0;
        m_host->Focus(!tabbing ? platform::WebView::FocusAt::Current
                : backward     ? platform::WebView::FocusAt::Last
                               : platform::WebView::FocusAt::First);
        return;
    }
    if (event.Type == UI_EVENT_KILLFOCUS && m_host) {
        m_host->Blur();
        return;
    }
    CControlUI::HandleEvent(event);
}

platform::SIZE CActiveXUI::MeasureSize(platform::SIZE)
{
    return { m_width, m_height };
}

void CActiveXUI::Paint(platform::HDC, const platform::RECT&)
{
    // The view draws itself; without one the control shows what lies below.
}

void CActiveXUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"clsid")
        m_classId = std::u16string(value);
    else if (name == u"width")
        m_width = ParseInteger(value);
    else if (name == u"height")
        m_height = ParseInteger(value);
    else
        CControlUI::SetAttribute(name, value);
}

// The page took the keyboard (a click into it), or gave it away past its last or first
// field: the window's focus follows.
platform::LRESULT CActiveXUI::MessageFilter(
    uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam, bool& handled)
{
    handled = false;
    // wParam names the child the message is about. The test for 0 keeps a view without a native
    // child from claiming messages whose wParam is 0.
    if (!m_host || !m_manager || m_host->NativeChild() == 0 || wParam != m_host->NativeChild())
        return 0;
    if (message == platform::WM_NATIVECHILD_FOCUSED) {
        handled = true;
        if (m_manager->GetFocus() != this)
            m_manager->SetFocusControl(this);
    } else if (message == platform::WM_NATIVECHILD_TABOUT) {
        handled = true;
        // Unless the window took its focus elsewhere meanwhile.
        if (m_manager->GetFocus() == this)
            m_manager->MoveFocus(lParam != 0);
    }
    return 0;
}

CWebActiveXUI::CWebActiveXUI()
{
    // A "clsid" attribute replaces this default.
    m_classId = u"{8856F961-340A-11D0-A96B-00C04FD705A2}";
}

std::u16string_view CWebActiveXUI::GetClass() const
{
    return u"WebActiveXUI";
}

bool CWebActiveXUI::Navigate(const std::u16string& address)
{
    if (!StartsWithNoCase(address, u"http://") && !StartsWithNoCase(address, u"https://")) {
        DebugTrace("web page refused (only http and https): %s", base::ToUtf8(address).c_str());
        return false;
    }
    m_address = address;
    if (m_host) {
        m_host->Navigate(address);
        // A helper view that was not yet placed only holds the address as pending; placing it here
        // makes it load.
        PlaceView();
    }
    return true;
}

void CWebActiveXUI::ViewCreated(BrowserHost& host)
{
    if (!m_address.empty())
        host.Navigate(m_address);
}

} // namespace ui
