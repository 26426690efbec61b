#include "ActiveX.h"

#include "Attributes.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "platform/Window.h"

#include <algorithm>
#include <climits>
#include <string>

namespace ui {

namespace {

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
};

} // namespace

std::unique_ptr<BrowserHost> RecordingBrowserFactory()
{
    return std::make_unique<RecordingBrowser>();
}

CActiveXUI::~CActiveXUI()
{
    if (m_manager)
        m_manager->RemoveMessageFilter(this);
}

std::u16string_view CActiveXUI::GetClass() const
{
    return u"ActiveXUI";
}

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
    Host();
    PlaceView();
}

void CActiveXUI::PlaceView()
{
    if (!m_host || !m_manager)
        return;
    m_host->Place(m_manager->GetPaintWindow(), m_rect, IsVisible());
}

void CActiveXUI::SetPos(platform::RECT rect)
{
    CControlUI::SetPos(rect);
    Host();
    PlaceView();
}

void CActiveXUI::SetVisible(bool visible)
{
    CControlUI::SetVisible(visible);
    PlaceView();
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

platform::LRESULT CActiveXUI::MessageFilter(
    uint32_t, platform::WPARAM, platform::LPARAM, bool& handled)
{
    handled = false;
    return 0;
}

CWebActiveXUI::CWebActiveXUI()
{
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
