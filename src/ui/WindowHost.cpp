/*
 * Ties a native window to a C++ object for as long as the window lives. Create registers the class
 * and passes the object as the creation parameter; WM_NCCREATE stores it on the window, and later
 * messages look it up there and go through Route to the virtual MessageHandle. WM_NCDESTROY breaks
 * the tie on both sides and queues OnFinalMessage. Windows of an own class keep the object in
 * their user data, superclassed ones in a property. StartToolkit comes before the first Create,
 * since registration and creation both use the instance it stores.
 */
#include "WindowHost.h"

#include "PaintManager.h"
#include "ThemeTables.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/StringTable.h"
#include "platform/ImageList.h"

#include <string>

namespace ui {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

void* g_instance = nullptr;

} // namespace

void* ToolkitInstance()
{
    return g_instance;
}

bool StartToolkit(void* instance)
{
    base::StringTable::Instance();
    g_instance = instance;
    return true;
}

void StopToolkit()
{
    g_instance = nullptr;
}

CWindowHost::~CWindowHost()
{
    // Route queues the final call with a raw pointer to this object, so a call still waiting must
    // not outlive it.
    DispatchScope::Cancel(this);
    if (!m_window)
        return;
    // Clears the slot that the matching window procedure reads. Route then gets a null host and
    // does not call into a destroyed object.
    if (m_superclass)
        platform::SetProp(m_window, kWindowObjectProperty, nullptr);
    else
        platform::SetWindowLongPtr(m_window, platform::GWLP_USERDATA, 0);
}

std::u16string_view CWindowHost::GetWindowClassName() const
{
    return {};
}

std::u16string_view CWindowHost::GetSuperClassName() const
{
    return {};
}

uint32_t CWindowHost::GetClassStyle() const
{
    return 0;
}

// An override passes the messages it does not use on to CallPreviousProcedure, or the window loses
// its standard behaviour.
LRESULT CWindowHost::MessageHandle(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return CallPreviousProcedure(message, wParam, lParam);
}

void CWindowHost::OnFinalMessage(HWND)
{
}

// For an own class the previous procedure is DefWindowProc, for a superclass it is the system
// class's. The call goes to m_window, so it needs a window that is still attached.
LRESULT CWindowHost::CallPreviousProcedure(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return platform::CallWindowProc(m_previousProcedure, m_window, message, wParam, lParam);
}

// Runs on every Create, also for a class name registered before. An empty class name fails, so a
// derived class has to supply one.
bool CWindowHost::RegisterWindowClass()
{
    std::u16string className(GetWindowClassName());
    if (className.empty())
        return false;
    std::u16string_view super = GetSuperClassName();
    platform::WNDCLASSEX windowClass;
    if (super.empty()) {
        windowClass.style = GetClassStyle();
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = g_instance;
        windowClass.hCursor = platform::Cursor::Arrow;
        windowClass.lpszClassName = className;
        m_superclass = false;
        return platform::RegisterClassEx(windowClass);
    }
    // Starts from the system class's own description, so its style and other settings carry over;
    // only the procedure, the instance and the name are replaced below.
    if (!platform::GetClassInfoEx(std::u16string(super), &windowClass))
        return false;
    // Saved before the field is overwritten: it is the only way back to the system control's
    // behaviour.
    m_previousProcedure = windowClass.lpfnWndProc;
    windowClass.lpfnWndProc = SuperclassProcedure;
    windowClass.hInstance = g_instance;
    windowClass.lpszClassName = className;
    m_superclass = true;
    return platform::RegisterClassEx(windowClass);
}

HWND CWindowHost::Create(HWND parent, std::u16string_view name, uint32_t style, uint32_t exStyle,
    int32_t x, int32_t y, int32_t width, int32_t height)
{
    // A negative size is recorded as 0, while CreateWindowEx still gets it unchanged: a width of
    // -5 gives m_width 0.
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    if (!RegisterWindowClass()) {
        DebugTrace("window class %s could not be registered",
            base::ToUtf8(std::u16string(GetWindowClassName())).c_str());
        return nullptr;
    }
    HWND window = platform::CreateWindowEx(exStyle, std::u16string(GetWindowClassName()),
        std::u16string(name), style, x, y, width, height, parent, 0, g_instance, this);
    // The window may have gone again while it was made (a refusal in WM_CREATE).
    return window && platform::IsWindow(window) ? window : nullptr;
}

LRESULT CWindowHost::WindowProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    CWindowHost* host = nullptr;
    if (message == platform::WM_NCCREATE) {
        host = static_cast<CWindowHost*>(
            reinterpret_cast<platform::CREATESTRUCT*>(lParam)->lpCreateParams);
        // Set here and not after CreateWindowEx returns, because handlers such as the one for
        // WM_CREATE run inside that call and already need the window.
        host->m_window = window;
        platform::SetWindowLongPtr(
            window, platform::GWLP_USERDATA, reinterpret_cast<intptr_t>(host));
    } else {
        host = reinterpret_cast<CWindowHost*>(
            platform::GetWindowLongPtr(window, platform::GWLP_USERDATA));
    }
    return Route(host, false, window, message, wParam, lParam);
}

LRESULT CWindowHost::SuperclassProcedure(
    HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    CWindowHost* host = nullptr;
    if (message == platform::WM_NCCREATE) {
        host = static_cast<CWindowHost*>(
            reinterpret_cast<platform::CREATESTRUCT*>(lParam)->lpCreateParams);
        host->m_window = window;
        // The user data of a superclassed window is left alone; the object goes into a property
        // instead.
        platform::SetProp(window, kWindowObjectProperty, host);
    } else {
        host = static_cast<CWindowHost*>(platform::GetProp(window, kWindowObjectProperty));
    }
    return Route(host, true, window, message, wParam, lParam);
}

LRESULT CWindowHost::Route(
    CWindowHost* host, bool superclass, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Messages can arrive before WM_NCCREATE has attached an object, or after the object was
    // detached.
    if (!host)
        return platform::DefWindowProc(window, message, wParam, lParam);
    if (message != platform::WM_NCDESTROY) {
        DispatchScope scope;
        return host->MessageHandle(message, wParam, lParam);
    }
    // The previous procedure runs first because it needs m_window, which is cleared below.
    // MessageHandle does not see WM_NCDESTROY.
    LRESULT result = host->CallPreviousProcedure(message, wParam, lParam);
    if (superclass)
        platform::SetProp(window, kWindowObjectProperty, nullptr);
    else
        platform::SetWindowLongPtr(window, platform::GWLP_USERDATA, 0);
    host->m_window = nullptr;
    // A window destroyed from inside one of its own handlers: the object is told (and usually
    // deletes itself) only when that handler has returned.
    DispatchScope::RunWhenIdle(host, [host, window] { host->OnFinalMessage(window); });
    // The result was taken before the final call was queued, so nothing here reads the host, which
    // may be deleted by then.
    return result;
}

bool CWindowHost::ShowModal()
{
    HWND self = m_window;
    HWND owner = platform::GetWindow(self, platform::GW_OWNER);
    if (owner)
        platform::EnableWindow(owner, false);
    platform::ShowWindow(self, platform::SW_SHOWNORMAL);
    platform::MSG msg;
    bool quit = false;
    // The object may be gone when its window is: only the locals are used in the loop.
    while (platform::IsWindow(self)) {
        // GetMessage returns false for WM_QUIT, which ends this loop even though the window still
        // exists.
        if (!platform::GetMessage(&msg)) {
            quit = true;
            break;
        }
        // The owner is enabled before the close is dispatched: if the window is destroyed while
        // its owner is disabled, activation can pass to another program's window.
        if (msg.message == platform::WM_CLOSE && msg.hwnd == self && owner) {
            platform::EnableWindow(owner, true);
            platform::SetFocus(owner);
        }
        if (CPaintManagerUI::PreTranslateMessage(msg))
            continue;
        platform::TranslateMessage(&msg);
        platform::DispatchMessage(&msg);
    }
    // Repeated for windows that end without a posted WM_CLOSE, for instance when a handler
    // destroys them directly.
    if (owner) {
        platform::EnableWindow(owner, true);
        platform::SetFocus(owner);
    }
    // The loop has consumed WM_QUIT, so it is posted again with the same exit code for the message
    // loop outside this one.
    if (quit)
        platform::PostQuitMessage(static_cast<int32_t>(msg.wParam));
    return true;
}

void CWindowHost::CenterWindow()
{
    platform::RECT rect;
    if (!platform::GetWindowRect(m_window, &rect))
        return;
    platform::RECT work = platform::GetWorkArea();
    platform::RECT center = work;
    if (HWND owner = platform::GetWindow(m_window, platform::GW_OWNER))
        platform::GetWindowRect(owner, &center);
    int32_t width = rect.Width(), height = rect.Height();
    int32_t x = (center.left + center.right) / 2 - width / 2;
    int32_t y = (center.top + center.bottom) / 2 - height / 2;
    // Example with a work area from 0 to 1920 and a window 400 wide: an owner from 0 to 200 gives
    // x = 100 - 200 = -100, moved to 0; an owner from 1700 to 1920 gives 1610, whose right edge
    // 2010 is too far, so x becomes 1520.
    if (x < work.left)
        x = work.left;
    else if (x + width > work.right)
        x = work.right - width;
    if (y < work.top)
        y = work.top;
    else if (y + height > work.bottom)
        y = work.bottom - height;
    platform::SetWindowPos(m_window, nullptr, x, y, -1, -1,
        platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

void CWindowHost::SetIcon(int32_t resource)
{
    if (resource != 101) {
        DebugTrace("no icon resource %d", resource);
        return;
    }
    platform::HICON big = GetProgramIcon(32);
    platform::HICON small = GetProgramIcon(16);
    platform::SendMessage(
        m_window, platform::WM_SETICON, platform::ICON_BIG, reinterpret_cast<LPARAM>(big.Get()));
    platform::SendMessage(m_window, platform::WM_SETICON, platform::ICON_SMALL,
        reinterpret_cast<LPARAM>(small.Get()));
}

void CWindowHost::ResizeClient(int32_t width, int32_t height)
{
    platform::RECT rect;
    if (!platform::GetClientRect(m_window, &rect))
        return;
    // A client rectangle starts at 0, 0, so right and bottom are its width and height. With a 400
    // by 300 client area, a width of 500 and side borders of 8, the rectangle becomes 500 by 300
    // and then 516 wide with the frame.
    if (width != -1)
        rect.right = width;
    if (height != -1)
        rect.bottom = height;
    auto style = static_cast<uint32_t>(platform::GetWindowLongPtr(m_window, platform::GWL_STYLE));
    auto exStyle
        = static_cast<uint32_t>(platform::GetWindowLongPtr(m_window, platform::GWL_EXSTYLE));
    platform::AdjustWindowRectEx(&rect, style, false, exStyle);
    platform::SetWindowPos(m_window, nullptr, 0, 0, rect.Width(), rect.Height(),
        platform::SWP_NOZORDER | platform::SWP_NOMOVE);
}

void CWindowHost::MoveBy(int16_t dx, int16_t dy)
{
    // Both offsets must reach the limit: (-300, -300) is ignored, but (-300, 0) still moves the
    // window.
    if (dx <= -300 && dy <= -300)
        return;
    platform::RECT rect;
    if (!platform::GetWindowRect(m_window, &rect))
        return;
    platform::SetWindowPos(m_window, nullptr, rect.left + dx, rect.top + dy, -1, -1,
        platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

} // namespace ui
