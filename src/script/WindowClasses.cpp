// The script window classes: WindowHost (what every window can do), FrameWnd (a top-level
// window showing one page) and PageWnd (a child window with its own paint manager and control
// tree, shaped by its background). The native window objects call back into their script
// instances for class names, styles, messages, notifications and the page's controls.
#include "Binding.h"
#include "ScriptClasses.h"
#include "ScriptEngine.h"
#include "SquirrelFunction.h"
#include "base/DebugTrace.h"
#include "platform/FileSystem.h"
#include "platform/PngFile.h"
#include "resources/SkinBitmap.h"
#include "ui/PaintManager.h"
#include "ui/RegionCreator.h"
#include "ui/WindowHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace script {

using namespace squirrel;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// Gives scripts top-level frames and child pages backed by native windows. A script constructor
// makes a handle and a native host that point at each other; later natives reach the host through
// the handle, and a host that is deleted first clears that pointer. Creating the window binds the
// host to its script instance, so window messages and control notifications can be passed to
// script closures. A frame sizes itself from its page's stored size, which the page takes from its
// background image. The class records near the end tie script names to the natives and are
// registered with the base class first.
std::vector<const ScriptClassRecord*> ControlClassRecords();

namespace {

class SQWindowHost;

// The native pointer of window instances: it learns when the native object is deleted.
struct WindowHandle {
    // Null once the native object is gone; natives called through WithWindow then return without
    // doing anything.
    SQWindowHost* host = nullptr;
};

int32_t ReleaseWindowHandle(void* pointer, int32_t);

// Before a window exists the host is deleted by the release hook of its instance; once there is
// one, it deletes itself in OnFinalMessage.
class SQWindowHost : public ui::CWindowHost, public ui::INotifyUI {
public:
    explicit SQWindowHost(WindowHandle* handle)
        : m_handle(handle)
    {
        // One table is made here and reused for every notification, so Notify only has to
        // overwrite its slots.
        m_messages = ScriptEngine::NewTable();
        m_messages.SetValue(u"sType", 0);
        m_messages.SetValue(u"pSender", 0);
        m_messages.SetValue(u"dwTimestamp", 0);
        m_messages.SetValue(u"wParam", 0);
        m_messages.SetValue(u"lParam", 0);
        SquirrelObject point = ScriptEngine::NewTable();
        point.SetValue(u"x", 0);
        point.SetValue(u"y", 0);
        m_messages.SetValue(u"ptMouse", point);
        HSQUIRRELVM vm = ScriptEngine::Vm();
        m_messages.Push();
        sq_pushstring(vm, u"sType", -1);
        sq_pushbool(vm, true);
        // Replaces the 0 in sType with the boolean true. sq_set assigns to an existing slot, which
        // is why sType was created above; it also pops the key and value, leaving the table for
        // the last pop.
        sq_set(vm, -3);
        sq_pop(vm, 1);
    }
    ~SQWindowHost() override
    {
        // The handle can outlive the host, so its pointer is cleared here. After Detach there is
        // no handle left to update.
        if (m_handle)
            m_handle->host = nullptr;
    }

    std::u16string_view GetWindowClassName() const override
    {
        // The text is kept in a member because a view is returned, and a view of the temporary
        // would dangle. The next call overwrites it, so earlier views must not be kept.
        m_className = CallFromDispatch(
            [&] {
                return CallMethod<InternedString>(m_self, u"GetWindowClassName", InternedString());
            },
            InternedString())
                          .ToU16String();
        return m_className;
    }
    uint32_t GetClassStyle() const override
    {
        return static_cast<uint32_t>(
            CallFromDispatch([&] { return CallMethod<int32_t>(m_self, u"GetClassStyle", 0); }, 0));
    }
    void OnFinalMessage(HWND) override
    {
        // The script is told first, while m_self still refers to its instance.
        CallFromDispatch([&] { CallMethod(m_self, u"OnFinalMessage"); });
        if (base::TraceActive())
            DebugTrace("OnFinalMessage()%s", base::ToUtf8(std::u16string(m_className)).c_str());
        // The destructor body clears the handle before the members go. If dropping m_self then
        // releases the instance, ReleaseWindowHandle finds no host and frees just the handle, so
        // nothing is deleted twice. No member may be touched after this line.
        delete this;
    }
    void Notify(ui::NotifyMsgUI& msg) override
    {
        // Without a script closure named Notify the message table is left untouched.
        SquirrelObject closure = m_self.GetValue(u"Notify");
        if (closure.GetType() != Type::Closure)
            return;
        // A script that keeps the table will see it change with the next notification; it has to
        // copy what it wants to remember.
        m_messages.SetValue(u"sType", msg.sType.ToU16String());
        m_messages.SetValue(u"pSender", WrapControl(msg.pSender));
        m_messages.SetValue(u"dwTimestamp", static_cast<int32_t>(msg.dwTimestamp));
        m_messages.SetValue(u"wParam", static_cast<int32_t>(msg.wParam));
        m_messages.SetValue(u"lParam", static_cast<int32_t>(msg.lParam));
        // This handle refers to the same nested table that m_messages holds, so x and y written
        // through it show up there without storing the point again.
        SquirrelObject point = m_messages.GetValue(u"ptMouse");
        point.SetValue(u"x", msg.ptMouse.x);
        point.SetValue(u"y", msg.ptMouse.y);
        CallFromDispatch([&] { SquirrelFunction(m_self, closure).Call<void>(m_messages); });
    }

    // The script's MessageHandle; the default procedure when it does not handle the message.
    LRESULT ScriptMessage(uint32_t message, WPARAM wParam, LPARAM lParam)
    {
        SquirrelObject closure = m_self.GetValue(u"MessageHandle");
        if (closure.GetType() == Type::Closure) {
            bool handled = false;
            LRESULT result = 0;
            CallFromDispatch([&] {
                SquirrelObject answer
                    = SquirrelFunction(m_self, closure)
                          .Call<SquirrelObject>(static_cast<int32_t>(message),
                              static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
                // The answer is an array of result and handled flag. [5, true] makes the window
                // return 5, while [5, false], a shorter array or another type leads to the default
                // procedure.
                if (answer.GetType() == Type::Array && answer.Len() >= 2) {
                    SquirrelObject flag = answer.GetValue(1);
                    // The flag has to be a real boolean; an integer 1 does not count as handled.
                    handled = flag.GetType() == Type::Bool && flag.ToBool();
                    result = answer.GetValue(0).ToInteger();
                }
            });
            if (handled)
                return result;
        }
        return CallPreviousProcedure(message, wParam, lParam);
    }
    // Cuts the link to a handle that is about to be freed, so the destructor does not write to it.
    void Detach() { m_handle = nullptr; }
    // The instance is held while the window exists (its callbacks are the window's); an
    // object whose window never came keeps no reference and goes with its instance.
    void Bind(const SquirrelObject& instance) { m_self = instance; }
    // Needed when creation gave no window: the instance owns the handle and host, so a host still
    // holding the instance would keep all three alive for good.
    void Unbind() { m_self = SquirrelObject(); }

protected:
    // Null until Bind. Looking up a closure on it then gives null, so messages and notifications
    // skip the script.
    SquirrelObject m_self;
    SquirrelObject m_messages;
    // Not owned; the instance's release hook deletes it.
    WindowHandle* m_handle;
    mutable std::u16string m_className;
};

class SQPageWnd;

class SQFrameWnd : public SQWindowHost {
public:
    using SQWindowHost::SQWindowHost;
    // Cases that break still offer the message to the script afterwards; those that return keep it
    // from the script.
    LRESULT MessageHandle(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case platform::WM_DESTROY:
            // Closing the frame ends the launcher's message loop.
            platform::PostQuitMessage(0);
            break;
        case platform::WM_SIZE: {
            // The page is stretched over the whole client area: with 800 by 600 it is moved to 0,
            // 0 at that size. The rectangle is read from the window, so the message's own
            // parameters do not matter.
            platform::RECT client;
            platform::GetClientRect(m_window, &client);
            if (platform::IsWindow(m_page))
                platform::MoveWindow(m_page, 0, 0, client.Width(), client.Height(), true);
            return 0;
        }
        // The frame has no controls of its own to take the keyboard, so the focus is passed on to
        // the page.
        case platform::WM_SETFOCUS:
            if (platform::IsWindow(m_page))
                platform::SetFocus(m_page);
            break;
        case platform::WM_PAINT: {
            // The frame draws nothing, but the begin and end pair marks the area as painted;
            // otherwise WM_PAINT would keep coming back.
            platform::PAINTSTRUCT paint;
            platform::BeginPaint(m_window, &paint);
            platform::EndPaint(m_window, &paint);
            return 0;
        }
        default:
            break;
        }
        return ScriptMessage(message, wParam, lParam);
    }
    bool SetPage(SQPageWnd& page);
    void Relayout(SQPageWnd& page);

private:
    // A window handle, not the page object. The page window can be destroyed independently, hence
    // the IsWindow test before each use.
    HWND m_page = nullptr;
};

class SQPageWnd : public SQWindowHost {
public:
    using SQWindowHost::SQWindowHost;
    LRESULT MessageHandle(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == platform::WM_CREATE) {
            // The manager gets its window before a tree is attached to it.
            m_manager.Init(m_window);
            std::u16string text;
            bool present = CallFromDispatch(
                [&] {
                    // The script supplies the page as script text. If the method is missing or
                    // returns something other than a string, the window is still created, just
                    // without a control tree.
                    SquirrelObject closure = m_self.GetValue(u"GetDialogResource");
                    if (closure.GetType() != Type::Closure)
                        return false;
                    SquirrelObject result
                        = SquirrelFunction(m_self, closure).Call<SquirrelObject>();
                    if (result.GetType() != Type::String)
                        return false;
                    text = result.ToString();
                    return true;
                },
                false);
            if (present)
                AttachPageTree(text);
            m_manager.AddNotifier(this);
            // The size is read only now because the page's script may have called SetBackGround
            // above, which stores the image's size. Otherwise it is still the 0 by 0 that SetPage
            // stored before creating the window.
            ResizeClient(m_width, m_height);
            m_manager.SetMinSize({ m_width, m_height });
            return 0;
        }
        LRESULT result = 0;
        // The paint manager gets the first look; the script sees only the messages it leaves over.
        if (m_manager.HandleMessage(message, wParam, lParam, result))
            return result;
        return ScriptMessage(message, wParam, lParam);
    }

    ui::CPaintManagerUI& Manager() { return m_manager; }
    void SetStoredSize(int32_t width, int32_t height)
    {
        m_width = width;
        m_height = height;
    }
    platform::SIZE StoredSize() const { return { m_width, m_height }; }
    bool SetBackGround(const std::u16string& image, int32_t red, int32_t green, int32_t blue);
    void SetBackGroundRegion(bool apply);

private:
    // Runs the page's script text and attaches the control it returns as the root. A result
    // that is not a live control, or one that belongs to another tree, is refused. The result
    // is held until the manager has the control: the instance that made it owns it until then.
    void AttachPageTree(const std::u16string& text)
    {
        CallFromDispatch([&] {
            SquirrelObject closure = ScriptEngine::Compile(text, u"console_buffer");
            SquirrelObject result = ScriptEngine::Run(closure);
            ui::CControlUI* root = ControlOf(result);
            if (!root)
                DebugTrace("the page's script returned no control");
            else if (root->GetParent() || root->GetManager())
                DebugTrace("the page's script returned a control that belongs elsewhere");
            else
                m_manager.AttachRoot(root);
        });
    }

    ui::CPaintManagerUI m_manager;
    // Null until SetBackGround has stored a shape. It is kept here so that it can be applied,
    // removed and applied again.
    std::unique_ptr<platform::Region> m_region;
};

// When the image of a skin last changed: the newer of the skin archive and a loose file.
int64_t SkinTime(const std::u16string& image)
{
    // Stays 0 when neither file can be read. With times 100 for the archive and 250 for the loose
    // file the result is 250.
    int64_t newest = 0;
    for (const std::string& path : { std::string("qzfile.res"), "skin/" + base::ToUtf8(image) }) {
        struct stat status { };
        if (::stat(path.c_str(), &status) == 0)
            newest = std::max<int64_t>(newest, status.st_mtime);
    }
    return newest;
}

// Returns false only for a page that already has a window. A failed creation still returns true,
// so callers have to check the page's window themselves.
bool SQFrameWnd::SetPage(SQPageWnd& page)
{
    if (page.GetHWND()) {
        DebugTrace("SetPage: the page has a window already");
        return false;
    }
    // The close is posted, so the old page goes when the message loop gets to it, not in the
    // middle of this call.
    if (platform::IsWindow(m_page))
        platform::PostMessage(m_page, platform::WM_CLOSE, 0, 0);
    // The frame listens to the page's controls too, and is added before the window is created so
    // that it precedes the page in signing up.
    page.Manager().AddNotifier(this);
    // Clears any earlier size, so what counts below is the size set while the page's window is
    // being created.
    page.SetStoredSize(0, 0);
    constexpr int32_t kDefault = platform::CW_USEDEFAULT;
    // WM_CREATE is handled before this returns, so the page's script has run and its stored size
    // is settled by the time it is read below.
    HWND window = page.Create(m_window, u"",
        platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_CLIPSIBLINGS
            | platform::WS_CLIPCHILDREN,
        0, kDefault, kDefault, kDefault, kDefault);
    m_page = window;
    if (!window)
        return true;
    platform::SIZE size = page.StoredSize();
    ResizeClient(size.cx, size.cy);
    // Makes the frame fit the page to its client area even if the resize above changed nothing.
    // The zero parameters are harmless because the WM_SIZE handler measures the window itself.
    platform::PostMessage(m_window, platform::WM_SIZE, 0, 0);
    return true;
}

// SetBackGround changes only the page and its stored size; this carries the new size over to the
// frame.
void SQFrameWnd::Relayout(SQPageWnd& page)
{
    platform::SIZE size = page.StoredSize();
    ResizeClient(size.cx, size.cy);
    platform::PostMessage(m_window, platform::WM_SIZE, 0, 0);
}

bool SQPageWnd::SetBackGround(const std::u16string& image, int32_t red, int32_t green, int32_t blue)
{
    // Loading comes first, so an image that cannot be loaded leaves the former size, shape and
    // background in place.
    platform::HBITMAP bitmap = resources::LoadSkinBitmap(InternedString(image));
    if (!bitmap)
        return false;
    ui::CRegionCreator creator(ui::RegionCachePath(image), SkinTime(image));
    int32_t width = 0, height = 0;
    // Each colour part keeps only its low eight bits: 255 stays 255, but 300 becomes 44.
    platform::COLORREF key = platform::RGB(
        static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
    // Fills in width and height as well as returning the shape; both become the page's size.
    std::unique_ptr<platform::Region> region = creator.CreateRegion(bitmap, key, width, height);
    m_width = width;
    m_height = height;
    m_region = std::move(region);
    m_manager.SetBackground(bitmap);
    m_manager.SetMinSize({ width, height });
    m_manager.SetLayoutNeeded();
    return true;
}

void SQPageWnd::SetBackGroundRegion(bool apply)
{
    // The shape is set on the parent, since the frame is what has to be cut to the outline of the
    // page. Without a parent there is nothing to shape.
    HWND parent = platform::GetParent(m_window);
    if (!parent)
        return;
    if (!apply) {
        // A null region removes the shape and makes the window rectangular again.
        platform::SetWindowRgn(parent, nullptr, true);
        return;
    }
    // SetWindowRgn takes ownership of what it is given, so it gets a copy and m_region remains for
    // later calls.
    if (m_region)
        platform::SetWindowRgn(parent, std::make_unique<platform::Region>(*m_region), true);
}

// An instance let go of its native object: an object whose window never came (or failed) goes
// with it; one whose window exists goes after the window's final message.
int32_t ReleaseWindowHandle(void* pointer, int32_t)
{
    DebugTrace("SQ Delete Wnd");
    auto* handle = static_cast<WindowHandle*>(pointer);
    // Only a host without a window is deleted here; one with a window is left to OnFinalMessage.
    if (SQWindowHost* host = handle->host; host && !host->GetHWND()) {
        host->Detach();
        delete host;
    }
    delete handle;
    return 1;
}

// ---- the natives

extern const ScriptClassRecord kWindowHost, kFrameWnd, kPageWnd;

// The live native object of `this`, checked against `record`; Invalid is a script error,
// Gone does nothing.
enum class This { Invalid, Gone, Alive };
// The cast relies on the record check, so T and `record` must describe the same class. An instance
// whose constructor never attached a handle counts as Gone, like one whose host was deleted.
template <typename T> This ThisWindow(HSQUIRRELVM vm, const ScriptClassRecord& record, T*& host)
{
    void* pointer = nullptr;
    host = nullptr;
    if (!InstanceOf(vm, 1, record, &pointer))
        return This::Invalid;
    auto* handle = static_cast<WindowHandle*>(pointer);
    host = handle ? static_cast<T*>(handle->host) : nullptr;
    return host ? This::Alive : This::Gone;
}

// Wraps the body of a native so that it runs only with a live host. The body must return SQRESULT
// on each path, which is why the lambdas below write SQRESULT { 0 } next to sq_throwerror.
template <typename T, typename Body>
SQRESULT WithWindow(HSQUIRRELVM vm, const ScriptClassRecord& record, Body body)
{
    T* host = nullptr;
    switch (ThisWindow<T>(vm, record, host)) {
    case This::Invalid:
        return InvalidInstance(vm);
    case This::Gone:
        return 0;
    default:
        return body(*host);
    }
}

// The live page of an argument: an instance of PageWnd (fault-checked), else null.
SQPageWnd* PageArgument(HSQUIRRELVM vm, SQInteger index)
{
    void* pointer = nullptr;
    if (!InstanceOf(vm, index, kPageWnd, &pointer) || !pointer)
        return nullptr;
    // Still null when the page's native object has been deleted, so callers need just one test.
    return static_cast<SQPageWnd*>(static_cast<WindowHandle*>(pointer)->host);
}

// InstanceOf works on a stack position, so the value is pushed for the check and the stack is
// restored after it. Values that are not window instances, or have no window yet, give null.
HWND WindowArgument(const SquirrelObject& value)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (value.GetType() != Type::Instance)
        return nullptr;
    SQInteger top = sq_gettop(vm);
    value.Push();
    void* pointer = nullptr;
    HWND window = nullptr;
    if (InstanceOf(vm, sq_gettop(vm), kWindowHost, &pointer) && pointer)
        if (SQWindowHost* host = static_cast<WindowHandle*>(pointer)->host)
            window = host->GetHWND();
    sq_settop(vm, top);
    return window;
}

// Makes the native object only; the window comes later through Create or SetPage. From here on the
// instance owns the handle, and the release hook frees it.
template <typename T> SQRESULT ConstructWindow(HSQUIRRELVM vm)
{
    auto* handle = new WindowHandle;
    handle->host = new T(handle);
    sq_setinstanceup(vm, 1, handle);
    sq_setreleasehook(vm, 1, ReleaseWindowHandle);
    return 0;
}

SQRESULT WindowCreate(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        if (host.GetHWND())
            return sq_throwerror(vm, u"the window exists already");
        SquirrelObject table = SquirrelObject::FromStack(2);
        std::u16string name;
        SquirrelObject title = table.GetValue(u"name");
        if (title.GetType() == Type::String)
            name = title.ToString();
        // Missing or non-numeric slots count as 0 and floats lose their fraction, so a width of
        // 640.9 becomes 640.
        auto number = [&](const char16_t* key) {
            SquirrelObject value = table.GetValue(key);
            return value.GetType() == Type::Integer || value.GetType() == Type::Float
                ? value.ToInteger()
                : 0;
        };
        HWND parent = WindowArgument(table.GetValue(u"parentWnd"));
        // Bound before Create, because the window asks the script for its class name and style and
        // sends its first messages during creation.
        host.Bind(SquirrelObject::FromStack(1));
        if (!host.Create(parent, name, static_cast<uint32_t>(number(u"style")),
                static_cast<uint32_t>(number(u"exstyle")), 0, 0, number(u"width"),
                number(u"height"))
            && !host.GetHWND())
            host.Unbind();
        return SQRESULT { 0 };
    });
}

SQRESULT WindowShow(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        if (HWND window = host.GetHWND()) {
            bool show = ReadBool(vm, 2), activate = ReadBool(vm, 3);
            // Hiding wins over activation: (false, true) hides the window, (true, false) shows it
            // without activating it.
            platform::ShowWindow(window,
                !show          ? platform::SW_HIDE
                    : activate ? platform::SW_SHOWNORMAL
                               : platform::SW_SHOWNOACTIVATE);
        }
        return SQRESULT { 0 };
    });
}

SQRESULT WindowMinimize(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        if (HWND window = host.GetHWND())
            platform::ShowWindow(window, platform::SW_MINIMIZE);
        return SQRESULT { 0 };
    });
}

SQRESULT WindowCenter(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        host.CenterWindow();
        return SQRESULT { 0 };
    });
}

SQRESULT WindowClose(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        // Posted, so the script call finishes before the window handles the close.
        if (HWND window = host.GetHWND())
            platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
        return SQRESULT { 0 };
    });
}

SQRESULT WindowSetTimer(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        // The first argument is the timer's id, the second its interval in milliseconds. With no
        // callback given, it arrives as WM_TIMER through the window's MessageHandle.
        platform::SetTimer(host.GetHWND(), static_cast<uint32_t>(ReadInteger(vm, 2)),
            static_cast<uint32_t>(ReadInteger(vm, 3)), nullptr);
        return SQRESULT { 0 };
    });
}

SQRESULT WindowKillTimer(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        platform::KillTimer(host.GetHWND(), static_cast<uint32_t>(ReadInteger(vm, 2)));
        return SQRESULT { 0 };
    });
}

SQRESULT WindowShowModal(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        if (host.GetHWND())
            host.ShowModal();
        return SQRESULT { 0 };
    });
}

SQRESULT WindowSetPos(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        // The two numbers are passed to MoveBy after being cut to 16 bits, so they must lie
        // between -32768 and 32767; 70000 would become 4464.
        host.MoveBy(
            static_cast<int16_t>(ReadInteger(vm, 2)), static_cast<int16_t>(ReadInteger(vm, 3)));
        return SQRESULT { 0 };
    });
}

SQRESULT WindowSetIcon(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        host.SetIcon(ReadInteger(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT WindowEndDialog(HSQUIRRELVM vm)
{
    return WithWindow<SQWindowHost>(vm, kWindowHost, [&](SQWindowHost& host) {
        // Unlike Close this destroys the window at once. The final message can delete the host
        // during the call, so `host` must not be used after it.
        if (HWND window = host.GetHWND())
            platform::DestroyWindow(window);
        return SQRESULT { 0 };
    });
}

SQRESULT FrameSetPage(HSQUIRRELVM vm)
{
    return WithWindow<SQFrameWnd>(vm, kFrameWnd, [&](SQFrameWnd& frame) {
        SQPageWnd* page = PageArgument(vm, 2);
        if (!page)
            return sq_throwerror(vm, u"SetPage needs a live PageWnd");
        if (page->GetHWND())
            return sq_throwerror(vm, u"the page has a window already");
        // Bound before SetPage, since the page's WM_CREATE handler calls the script's
        // GetDialogResource through this reference.
        page->Bind(SquirrelObject::FromStack(2));
        frame.SetPage(*page);
        // The page's window is tested here because SetPage also returns true when creation failed.
        if (!page->GetHWND())
            page->Unbind();
        return SQRESULT { 0 };
    });
}

SQRESULT FrameRelayout(HSQUIRRELVM vm)
{
    return WithWindow<SQFrameWnd>(vm, kFrameWnd, [&](SQFrameWnd& frame) {
        SQPageWnd* page = PageArgument(vm, 2);
        if (!page)
            return sq_throwerror(vm, u"Relayout needs a live PageWnd");
        frame.Relayout(*page);
        return SQRESULT { 0 };
    });
}

SQRESULT PageSetBackGround(HSQUIRRELVM vm)
{
    return WithWindow<SQPageWnd>(vm, kPageWnd, [&](SQPageWnd& page) {
        page.SetBackGround(
            ReadString(vm, 2), ReadInteger(vm, 3), ReadInteger(vm, 4), ReadInteger(vm, 5));
        return SQRESULT { 0 };
    });
}

SQRESULT PageSetBackGroundRegion(HSQUIRRELVM vm)
{
    return WithWindow<SQPageWnd>(vm, kPageWnd, [&](SQPageWnd& page) {
        page.SetBackGroundRegion(ReadBool(vm, 2));
        return SQRESULT { 0 };
    });
}

// Each entry gives the script name, the native, the argument count including `this`, and the
// accepted types: x instance, t table, b boolean, n number, s string. So 3 with "xbb" means the
// instance and two booleans, read at stack positions 2 and 3.
const ScriptClassRecord kWindowHost { u"WindowHost", nullptr,
    {
        { u"Create", WindowCreate, 2, "xt" },
        { u"ShowWindow", WindowShow, 3, "xbb" },
        { u"ShowMiniWindow", WindowMinimize, 3, "xbb" },
        { u"CenterWindow", WindowCenter, 1, "x" },
        { u"Close", WindowClose, 1, "x" },
        { u"SetTimer", WindowSetTimer, 3, "xnn" },
        { u"KillTimer", WindowKillTimer, 2, "xn" },
        { u"ShowModal", WindowShowModal, 1, "x" },
        { u"SetWindowPos", WindowSetPos, 4, "xnnb" },
        { u"SetIcon", WindowSetIcon, 2, "xn" },
        { u"EndDialog", WindowEndDialog, 2, "xn" },
    } };
// The second field names the base class, which has to be registered earlier for the name to be
// found.
const ScriptClassRecord kFrameWnd { u"FrameWnd", u"WindowHost",
    {
        { u"constructor", ConstructWindow<SQFrameWnd>, 1, "x" },
        { u"SetPage", FrameSetPage, 2, "xx" },
        { u"Relayout", FrameRelayout, 2, "xx" },
    } };
const ScriptClassRecord kPageWnd { u"PageWnd", u"WindowHost",
    {
        { u"constructor", ConstructWindow<SQPageWnd>, 1, "x" },
        { u"SetBackGround", PageSetBackGround, 5, "xsnnn" },
        { u"SetBackGroundRegion", PageSetBackGroundRegion, 2, "xb" },
    } };

} // namespace

SQRESULT SaveScreenshotNative(HSQUIRRELVM vm)
{
    void* pointer = nullptr;
    SQWindowHost* host = nullptr;
    // Position 1 is `this`, so the window is the second value and the file name the third.
    if (InstanceOf(vm, 2, kWindowHost, &pointer) && pointer)
        host = static_cast<WindowHandle*>(pointer)->host;
    std::string name = base::ToUtf8(ReadString(vm, 3));
    // Accepts a bare file name so that the picture lands directly in the screenshots folder.
    // "a.png" passes; ".png" is too short, ".a.png" starts with a dot and "x/a.png" contains a
    // separator.
    bool plain = name.size() > 4 && name.find('/') == std::string::npos
        && name.find('\\') == std::string::npos && name[0] != '.'
        && name.compare(name.size() - 4, 4, ".png") == 0;
    // A page is a child window, so its top-level ancestor is taken and the picture shows the whole
    // frame.
    HWND window = host ? platform::GetAncestorTopLevel(host->GetHWND()) : nullptr;
    bool written = false;
    if (plain && window && platform::GetWindowSurface(window)) {
        platform::CreateFolder("screenshots");
        written = platform::SaveWindowPng(window, "screenshots/" + name);
    }
    if (!written)
        DebugTrace("SaveScreenshot: nothing written for %s", name.c_str());
    // Failure is reported to the script as false, not as a script error.
    sq_pushbool(vm, written);
    return 1;
}

const std::vector<const ScriptClassRecord*>& ScriptClassRecords()
{
    // Built on the first call and then reused, so the returned reference stays valid.
    static const std::vector<const ScriptClassRecord*> records = [] {
        // WindowHost stands first because the two classes after it name it as their base and
        // registration follows this order.
        std::vector<const ScriptClassRecord*> all { &kWindowHost, &kFrameWnd, &kPageWnd };
        for (const ScriptClassRecord* record : ControlClassRecords())
            all.push_back(record);
        return all;
    }();
    return records;
}

void RegisterScriptClasses()
{
    for (const ScriptClassRecord* record : ScriptClassRecords())
        ScriptEngine::RegisterClass(*record);
}

} // namespace script
