// The base of every toolkit window: registers its window class (or a superclass of a system
// class), creates the window with itself attached, forwards every message to MessageHandle
// and tells OnFinalMessage when the window has gone. Also modality, centring, icons and
// resizing, and the toolkit's start-up and shut-down.
#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <string_view>

namespace ui {

// The window property that holds the object of a superclassed window.
inline constexpr char16_t kWindowObjectProperty[] = u"WndX";

class CWindowHost {
public:
    CWindowHost() = default;
    CWindowHost(const CWindowHost&) = delete;
    CWindowHost& operator=(const CWindowHost&) = delete;
    // A window still attached is detached: its later messages go to the default handling.
    virtual ~CWindowHost();

    virtual std::u16string_view GetWindowClassName() const;
    // The system class this window's class extends, or empty for a class of its own.
    virtual std::u16string_view GetSuperClassName() const;
    virtual uint32_t GetClassStyle() const;
    virtual platform::LRESULT MessageHandle(
        uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    // Called after the window's last message, once no message handler is running any more.
    virtual void OnFinalMessage(platform::HWND window);

    platform::HWND Create(platform::HWND parent, std::u16string_view name, uint32_t style,
        uint32_t exStyle, int32_t x, int32_t y, int32_t width, int32_t height);
    // Shows the window and runs its modal loop with the owner disabled; true.
    bool ShowModal();
    // Centres the window over its owner, or over the work area, kept within the work area.
    void CenterWindow();
    // The program's icon resource (101) as the window's large and small icon.
    void SetIcon(int32_t resource);
    // Resizes to a client size (-1 keeps that side) without moving.
    void ResizeClient(int32_t width = -1, int32_t height = -1);
    // Moves by (dx, dy); nothing when both are -300 or less.
    void MoveBy(int16_t dx, int16_t dy);

    platform::HWND GetHWND() const { return m_window; }
    int32_t GetRequestedWidth() const { return m_width; }
    int32_t GetRequestedHeight() const { return m_height; }

protected:
    bool RegisterWindowClass();
    platform::LRESULT CallPreviousProcedure(
        uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

    int32_t m_width = 0;
    int32_t m_height = 0;
    platform::HWND m_window = nullptr;
    platform::WNDPROC m_previousProcedure = platform::DefWindowProc;

private:
    static platform::LRESULT WindowProcedure(
        platform::HWND window, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    static platform::LRESULT SuperclassProcedure(
        platform::HWND window, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    static platform::LRESULT Route(CWindowHost* host, bool superclass, platform::HWND window,
        uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

    bool m_superclass = false;
};

// The instance handle windows are created with.
void* ToolkitInstance();
// Starts the toolkit for the program instance: the interned string table and the instance.
// The caller starts the script engine next.
bool StartToolkit(void* instance);
// Frees the toolkit's process-wide state; the script engine is stopped before.
void StopToolkit();

} // namespace ui
