// The web control with the real helper under Xvfb: a page served by nginx shows inside a
// toolkit window and follows the control's moves and visibility; addresses other than http and
// https are refused; the view goes blank when the helper is killed and the next page brings it
// back; the helper ends with its control, also in the middle of a load.
#include "Probes.h"
#include "base/Charset.h"
#include "support/NginxServer.h"
#include "ui/ActiveX.h"
#include "ui/Containers.h"
#include "ui/Controls.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Xlib's macros last: they clash with names used above.
#include "support/XvfbTest.h"

namespace {

using namespace toolkit_test;

constexpr uint32_t kGreen = 0x20C040;
constexpr uint32_t kRed = 0xD02020;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlue = 0x2040D0;

// Helpers started by this test process that are still alive (not yet ended or reaped).
std::vector<int> LiveHelpers()
{
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = readdir(proc)) {
        int pid = static_cast<int>(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string name = line.substr(open + 1, close - open - 1);
        // After the name: " STATE PARENT ...".
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        // The kernel keeps 15 characters of a program name.
        if (name == std::string("clientupdate-web").substr(0, 15) && parent == getpid()
            && state != 'Z')
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

class WebViewX11Test : public testing_support::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        setenv("CLIENTUPDATE_WEB_HELPER", WEB_HELPER, 1);
        // The helper's home is the test's own.
        if (const char* home = std::getenv("HOME"))
            m_realHome = home;
        setenv("HOME", m_home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home.Path() / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_home.Path() / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home.Path() / "data").c_str(), 1);
        SetBrowserFactory(HelperBrowserFactory);
        m_server.Serve("green.html", Page(kGreen));
        m_server.Serve("red.html", Page(kRed));
    }
    void TearDown() override
    {
        if (m_window && IsWindow(m_window))
            DestroyWindow(m_window);
        SetBrowserFactory(nullptr);
        for (const char* name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
            unsetenv(name);
        setenv("HOME", m_realHome.c_str(), 1);
        XvfbTest::TearDown();
    }
    // A page with a 100 x 60 block of the colour at (20, 20).
    static std::string Page(uint32_t colour)
    {
        char css[8];
        std::snprintf(css, sizeof css, "%06X", colour);
        return std::string("<html><body style='margin:0;background:#fff'><div "
                           "style='position:absolute;left:20px;top:20px;width:100px;"
                           "height:60px;background:#")
            + css + "'></div></body></html>";
    }
    // A toolkit window at (100, 100), 300 x 200, whose only control is the web control.
    void Open()
    {
        m_web = new CWebActiveXUI;
        m_layout = new CVerticalLayoutUI;
        m_layout->Add(m_web);
        auto* window = new ToolkitWindow([this](ToolkitWindow&) { return m_layout; }, true);
        m_window = window->Create(nullptr, u"web", WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 200);
        ASSERT_TRUE(m_window);
    }
    bool ShowsAt(platform::POINT screen, uint32_t colour, int seconds = 20)
    {
        return PumpUntil([&] { return ScreenPixel(screen) == colour; }, seconds, Pump);
    }
    std::u16string Address(const std::string& name)
    {
        return base::FromUtf8(m_server.Url("files/" + name));
    }

    testing_support::TempFolder m_home;
    std::string m_realHome = "/";
    testing_support::NginxServer m_server;
    HWND m_window = nullptr;
    CWebActiveXUI* m_web = nullptr;
    CVerticalLayoutUI* m_layout = nullptr;
};

TEST_F(WebViewX11Test, APageFromTheServerShowsInTheWindowAndFollowsTheControl)
{
    Open();
    ASSERT_TRUE(m_web->Navigate(Address("green.html")));
    ASSERT_TRUE(ShowsAt({ 170, 150 }, kGreen)) << "the page did not show";
    EXPECT_EQ(ScreenPixel({ 110, 110 }), kWhite); // the page's own background, no border

    // The control moves 50 right and 40 down inside its window: the page goes with it.
    m_layout->SetInset({ 50, 40, 0, 0 });
    EXPECT_TRUE(ShowsAt({ 220, 190 }, kGreen, 5));
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel({ 125, 125 }) != kGreen; }, 5, Pump));

    // Hidden, the window's own pixels show there again.
    m_web->SetVisible(false);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel({ 220, 190 }) != kGreen; }, 5, Pump));
    m_web->SetVisible(true);
    EXPECT_TRUE(ShowsAt({ 220, 190 }, kGreen, 5));
}

// A click into the page gives the web control the window's focus and the page the keyboard;
// Tab past the page's last field gives the keyboard back to the window; Tab from the window's
// last tab stop goes into the page's first field. (The page turns blue while its field has
// the focus; its block turns green for the text "go" and red for any other.)
TEST_F(WebViewX11Test, TheKeyboardGoesIntoThePageAndBackWithTab)
{
    m_server.Serve("field.html",
        "<html><body style='margin:0;background:#fff'>"
        "<input id='field' style='position:absolute;left:10px;top:80px;width:120px'>"
        "<div id='block' style='position:absolute;left:20px;top:20px;width:100px;height:50px;"
        "background:#D02020'></div><script>"
        "var field = document.getElementById('field');"
        "field.addEventListener('input', function (e) {"
        "  document.getElementById('block').style.background ="
        "    e.target.value == 'go' ? '#20C040' : '#D02020'; });"
        "field.addEventListener('focus', function () { document.body.style.background = '#2040D0'; "
        "});"
        "field.addEventListener('blur', function () { document.body.style.background = '#fff'; });"
        "</script></body></html>");
    auto* button = new CButtonUI;
    button->SetName(u"button");
    button->SetAttribute(u"height", u"30");
    m_web = new CWebActiveXUI;
    m_layout = new CVerticalLayoutUI;
    m_layout->Add(button);
    m_layout->Add(m_web);
    auto* window = new ToolkitWindow([this](ToolkitWindow&) { return m_layout; }, true);
    m_window = window->Create(nullptr, u"web", WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 230);
    ASSERT_TRUE(m_window);
    CPaintManagerUI& manager = window->manager;
    ASSERT_TRUE(m_web->Navigate(Address("field.html")));
    // The block at (20, 20) of the page, below the 30-pixel button.
    ASSERT_TRUE(ShowsAt({ 170, 170 }, kRed));

    // A click into the page's field gives the web control the window's focus.
    manager.SetFocusControl(button);
    FakeClick({ 160, 220 });
    EXPECT_TRUE(PumpUntil([&] { return manager.GetFocus() == m_web; }, 5, Pump));
    ASSERT_TRUE(ShowsAt({ 380, 300 }, kBlue, 5)) << "the field did not take the click";
    FakeKey(XK_g);
    FakeKey(XK_o);
    EXPECT_TRUE(ShowsAt({ 170, 170 }, kGreen, 5)) << "typing did not reach the page";

    // Tab past the page's only field: the window's button has the keyboard.
    FakeKey(XK_Tab);
    EXPECT_TRUE(PumpUntil([&] { return manager.GetFocus() == button; }, 5, Pump));
    EXPECT_TRUE(ShowsAt({ 380, 300 }, kWhite, 5)) << "the field kept the focus";
    FakeKey(XK_x);
    EXPECT_FALSE(ShowsAt({ 170, 170 }, kRed, 1)) << "the page got a key of the window's";

    // Tab from the button (the window's last tab stop) wraps to the page's first field.
    XTestFakeMotionEvent(m_test, 0, 150, 110, CurrentTime); // over the button
    FakeKey(XK_Tab);
    EXPECT_TRUE(PumpUntil([&] { return manager.GetFocus() == m_web; }, 5, Pump));
    EXPECT_TRUE(ShowsAt({ 380, 300 }, kBlue, 5)) << "Tab did not reach the page's field";
    FakeKey(XK_x);
    EXPECT_TRUE(ShowsAt({ 170, 170 }, kRed, 5)) << "Tab did not bring the keyboard into the page";
}

TEST_F(WebViewX11Test, OnlyWebAddressesAreLoaded)
{
    std::string local = (m_home.Path() / "red.html").string();
    std::ofstream(local) << Page(kRed);
    m_server.Serve("to-local.html",
        "<html><head><meta http-equiv='refresh' content='0;url=file://" + local
            + "'></head><body style='background:#fff'></body></html>");
    Open();
    EXPECT_FALSE(m_web->Navigate(base::FromUtf8("file://" + local)));
    ASSERT_TRUE(m_web->Navigate(Address("green.html")));
    ASSERT_TRUE(ShowsAt({ 170, 150 }, kGreen));
    // A page that sends the view on to a local file is shown, the file is not.
    ASSERT_TRUE(m_web->Navigate(Address("to-local.html")));
    EXPECT_TRUE(ShowsAt({ 170, 150 }, kWhite, 10));
    EXPECT_FALSE(ShowsAt({ 170, 150 }, kRed, 2));
}

// A page that cannot be loaded shows as a plain blank page, not the engine's error page.
TEST_F(WebViewX11Test, APageThatFailsShowsBlank)
{
    Open();
    ASSERT_TRUE(m_web->Navigate(Address("green.html")));
    ASSERT_TRUE(ShowsAt({ 170, 150 }, kGreen));
    int closed = testing_support::FreePort(); // nothing listens there
    ASSERT_TRUE(m_web->Navigate(
        base::FromUtf8("http://127.0.0.1:" + std::to_string(closed) + "/news.html")));
    auto blank = [&] {
        std::vector<uint32_t> pixels = ScreenPixels({ 100, 100, 400, 300 });
        return std::all_of(
            pixels.begin(), pixels.end(), [](uint32_t pixel) { return pixel == 0xFFFFFFFF; });
    };
    EXPECT_TRUE(PumpUntil(blank, 10, Pump));
    // It stays blank (no error page follows).
    EXPECT_FALSE(PumpUntil([&] { return !blank(); }, 2, Pump));
}

// Without the helper the control shows what lies below (no window of its own) and the
// window goes on.
TEST_F(WebViewX11Test, WithoutTheHelperTheControlShowsNothing)
{
    setenv("CLIENTUPDATE_WEB_HELPER", (m_home.Path() / "missing").c_str(), 1);
    Open();
    EXPECT_TRUE(m_web->Navigate(Address("green.html")));
    EXPECT_FALSE(ShowsAt({ 170, 150 }, kGreen, 2));
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window top = TopLevelNamed("web");
    ASSERT_TRUE(top);
    XQueryTree(m_test, top, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(IsWindow(m_window));
}

TEST_F(WebViewX11Test, AKilledHelperLeavesTheViewBlankUntilTheNextPage)
{
    Open();
    ASSERT_TRUE(m_web->Navigate(Address("green.html")));
    ASSERT_TRUE(ShowsAt({ 170, 150 }, kGreen));
    std::vector<int> helpers = LiveHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    kill(helpers[0], SIGKILL);
    EXPECT_TRUE(ShowsAt({ 170, 150 }, kWhite, 10)) << "the view did not go blank";
    EXPECT_TRUE(PumpUntil([] { return LiveHelpers().empty(); }, 5, Pump));

    ASSERT_TRUE(m_web->Navigate(Address("red.html")));
    EXPECT_TRUE(ShowsAt({ 170, 150 }, kRed)) << "a new helper did not show the page";
    EXPECT_EQ(LiveHelpers().size(), 1u);
}

// Cookies, local storage and the cache of the pages stay in our own folders of
// $XDG_DATA_HOME and $XDG_CACHE_HOME; nothing else is written in the home folder.
TEST_F(WebViewX11Test, PagesKeepTheirDataInOurOwnFolders)
{
    m_server.Serve("cookie.html",
        "<html><body style='margin:0;background:#fff'><div id='block' "
        "style='position:absolute;left:20px;top:20px;width:100px;height:60px'></div><script>"
        "document.cookie = 'seen=1; max-age=86400; path=/';"
        "localStorage.setItem('seen', '1');"
        "document.getElementById('block').style.background = "
        "  document.cookie.indexOf('seen=1') >= 0 ? '#20C040' : '#D02020';"
        "</script></body></html>");
    Open();
    ASSERT_TRUE(m_web->Navigate(Address("cookie.html")));
    ASSERT_TRUE(ShowsAt({ 170, 150 }, kGreen));
    DestroyWindow(m_window); // the helper ends and writes what it keeps
    m_window = nullptr;
    ASSERT_TRUE(PumpUntil([] { return LiveHelpers().empty(); }, 10, Pump));

    std::vector<std::string> outside;
    bool cookies = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home.Path())) {
        if (!entry.is_regular_file())
            continue;
        std::string path = std::filesystem::relative(entry.path(), m_home.Path()).string();
        if (path.rfind("cache/clientupdate/", 0) != 0 && path.rfind("data/clientupdate/", 0) != 0)
            outside.push_back(path);
        cookies = cookies || path == "data/clientupdate/web/cookies.sqlite";
    }
    EXPECT_TRUE(cookies);
    EXPECT_EQ(outside, std::vector<std::string>());
}

TEST_F(WebViewX11Test, TheHelperEndsWithItsControlEvenDuringALoad)
{
    Open();
    ASSERT_TRUE(m_web->Navigate(Address("green.html")));
    ASSERT_TRUE(ShowsAt({ 170, 150 }, kGreen));
    std::string big(4 << 20, 'x');
    m_server.Serve("big.html", "<html><body>" + big + "</body></html>");
    m_web->Navigate(base::FromUtf8(m_server.Url("slow/big.html")));
    DestroyWindow(m_window);
    m_window = nullptr;
    EXPECT_TRUE(PumpUntil([] { return LiveHelpers().empty(); }, 10, Pump));
}

} // namespace
