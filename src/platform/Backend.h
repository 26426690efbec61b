// The back-end interface behind the platform layer: headless (in memory) or X11.
#pragma once

#include "WindowTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Message-box styles and answers carry the system's numeric values (scripts see them).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Direct3D's format number of a 16-bit R5G6B5 desktop.
constexpr int kDisplayFormatR5G6B5 = 23;

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;

    // Shows a modal message box without owner and returns the button chosen.
    virtual int MessageBox(const std::u16string& text, const std::u16string& caption, uint32_t type)
        = 0;
    // Bits per pixel of the screen.
    virtual int ScreenBitsPerPixel() = 0;
    // The display format number of the current mode (0 when unknown).
    virtual int CurrentDisplayFormat() = 0;

    // ---- the window system (called on the main thread unless said otherwise)
    // Milliseconds since some fixed moment.
    virtual uint32_t TickCount() = 0;
    // The screen in logical pixels (device pixels divided by the device scale).
    virtual SIZE ScreenSize() = 0;
    // The device scale the desktop asks for (1 where it says nothing).
    virtual int DesktopScale() { return 1; }
    // The work area, in logical pixels: the screen without panels (the whole screen where nothing
    // says otherwise).
    virtual RECT WorkArea()
    {
        SIZE size = ScreenSize();
        return { 0, 0, size.cx, size.cy };
    }
    // Waits until input arrives, Wake is called or `timeout` milliseconds pass (-1: no limit),
    // and delivers the input through the functions of Input.h.
    virtual void WaitForEvents(int32_t timeout) = 0;
    // Ends a WaitForEvents early; any thread.
    virtual void Wake() = 0;
    // A top-level window appeared, went, or changed place, size, visibility, title or shape.
    virtual void WindowCreated(HWND) { }
    virtual void WindowDestroyed(HWND) { }
    virtual void WindowChanged(HWND) { }
    // The pixels in `area` (window coordinates) of a top-level window's surface are new.
    virtual void Present(HWND, const RECT&) { }
    // Lets the system move the window with the mouse (true), or leaves it to us (false).
    virtual bool BeginWindowDrag(HWND, POINT) { return false; }
    virtual void SetCursorShape(Cursor) { }

    // ---- native child windows: an area of one of our windows where another program of ours
    // draws (the web view helper embeds itself there). Zero where the back-end has none.
    virtual uint64_t CreateNativeChild(HWND /*parent*/) { return 0; }
    // Place in the parent's client area, and whether it shows.
    virtual void PlaceNativeChild(uint64_t /*child*/, const RECT&, bool /*visible*/) { }
    // Gives the keyboard to what is embedded in the child (at its first or last field when
    // tabbing in, else where it was), or takes it back to the parent.
    enum class FocusAt { Current, First, Last };
    virtual void FocusNativeChild(uint64_t /*child*/, FocusAt) { }
    virtual void BlurNativeChild(uint64_t /*child*/) { }
    virtual void DestroyNativeChild(uint64_t /*child*/) { }

    // Top-level windows of other programs, front to back, with their titles.
    struct ForeignWindow {
        uint64_t id;
        std::u16string title;
    };
    virtual std::vector<ForeignWindow> ForeignWindows() { return {}; }
    // Asks another program's window to close (WM_CLOSE).
    virtual bool CloseForeignWindow(uint64_t) { return false; }

    // The display modes of each display (the screen's outputs), for the settings dialog.
    struct DisplayMode {
        uint32_t width;
        uint32_t height;
        uint32_t refreshRate;
        int32_t format; // Direct3D's number: 22 for 32-bit, 23 for R5G6B5
    };
    struct DisplayAdapter {
        std::u16string description;
        std::vector<DisplayMode> modes;
    };
    virtual std::vector<DisplayAdapter> DisplayAdapters() = 0;

    // The clipboard's text. Back-ends without a system clipboard keep it in the process.
    virtual void SetClipboardText(const std::u16string& text) { m_clipboard = text; }
    virtual std::optional<std::u16string> ClipboardText() { return m_clipboard; }

private:
    std::optional<std::u16string> m_clipboard;
};

// The back-end in use: CLIENTUPDATE_DISPLAY=headless|x11, by default x11 when DISPLAY is set
// and that back-end exists, else headless.
Backend& CurrentBackend();
// Replaces the back-end (tests).
void SetBackend(std::unique_ptr<Backend> backend);

// Device pixels per logical pixel: 1, 2 or 3. Windows, skins and scripts work in logical
// pixels; a window's surface, the raster's targets and the back-ends' pixels are device pixels.
// Chosen before the first window appears.
int DeviceScale();
void SetDeviceScale(int scale);
// The scale for a `[Display] Scale` setting (its text): CLIENTUPDATE_SCALE where it is set
// (tests and previews), else the setting. Either is read alike: exactly 1, 2 or 3 is that
// scale, anything else ("auto", "2.5", "8") is what the desktop asks for
// (CurrentBackend().DesktopScale()).
int ChooseDeviceScale(std::string_view setting);
// Lowers the scale, before the first window appears, to the largest at which a window of
// `width` x `height` logical pixels fits the work area (at least 1). Returns the scale.
int FitDeviceScale(int32_t width, int32_t height);
constexpr int kMaxDeviceScale = 3;

// The desktop's pixel layout, read once at start-up.
extern int DesktopBitsPerPixel;
extern bool DesktopIsR5G6B5;

} // namespace platform
