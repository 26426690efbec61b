// Controls that host a native view in a rectangle of their window: the web browser control. The
// view itself comes from a browser host that the program installs; without one the control
// shows nothing and the launcher goes on.
#pragma once

#include "ControlUI.h"
#include "PaintManager.h"
#include "platform/WebView.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

// A web view placed over a rectangle of a window.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;
    virtual void Navigate(const std::u16string& address) = 0;
    // The view's place in the window (client coordinates) and whether it shows.
    virtual void Place(platform::HWND window, const platform::RECT& rect, bool visible) = 0;
    // The keyboard goes into the page (at its first or last field when tabbing in) or back.
    virtual void Focus(platform::WebView::FocusAt) { }
    virtual void Blur() { }
    // The native child window the page shows in (0: none); its messages name it.
    virtual uint64_t NativeChild() const { return 0; }
};
using BrowserFactory = std::unique_ptr<BrowserHost> (*)();
// The factory of the program's web views (none: web controls show nothing).
void SetBrowserFactory(BrowserFactory factory);
// Web views shown by the helper program in a native child window (the X11 back-end).
std::unique_ptr<BrowserHost> HelperBrowserFactory();

// A web view that only records what it is asked (tests and the headless back-end): every view
// made by RecordingBrowserFactory writes into the one log.
struct BrowserLog {
    int32_t created = 0;
    int32_t destroyed = 0;
    std::vector<std::u16string> navigations;
    platform::RECT rect;
    bool visible = false;
    bool focused = false;
    // The id the recorded views give as their native child (messages name it).
    uint64_t nativeChild = 0x5EB;
};
BrowserLog& RecordedBrowsers();
std::unique_ptr<BrowserHost> RecordingBrowserFactory();

class CActiveXUI : public CControlUI, public IMessageFilterUI {
public:
    ~CActiveXUI() override;
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    void HandleEvent(EventUI& event) override;
    void Init() override;
    void SetPos(platform::RECT rect) override;
    void SetVisible(bool visible) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    platform::LRESULT MessageFilter(
        uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam, bool& handled) override;
    const std::u16string& GetClassId() const { return m_classId; }

protected:
    // Creates the view (once a factory is installed) when the control joins a window or is
    // first placed; it shows the address asked for before it existed.
    BrowserHost* Host();
    void PlaceView();
    virtual void ViewCreated(BrowserHost&) { }

    std::u16string m_classId;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::unique_ptr<BrowserHost> m_host;
};

class CWebActiveXUI : public CActiveXUI {
public:
    CWebActiveXUI();
    std::u16string_view GetClass() const override;
    // Shows the page at an http or https address; other addresses are refused. Before the view
    // exists the address waits for it.
    bool Navigate(const std::u16string& address);
    const std::u16string& GetAddress() const { return m_address; }

private:
    void ViewCreated(BrowserHost& host) override;

    std::u16string m_address;
};

} // namespace ui
