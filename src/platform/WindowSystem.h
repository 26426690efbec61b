// The window system's own state, shared by its parts (windows, the message queue, input).
// Not for use outside the platform layer.
#pragma once

#include "DeviceContext.h"
#include "ImageList.h"
#include "Window.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform::detail {

struct WindowClass {
    WNDCLASSEX info;
};

struct Window {
    uintptr_t id = 0;
    const WindowClass* windowClass = nullptr;
    WNDPROC procedure = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    Window* parent = nullptr; // children only
    Window* owner = nullptr; // top-level windows only
    std::vector<Window*> children; // front to back
    std::u16string title;
    RECT rect; // screen coordinates (top-level) or the parent's client coordinates (children)
    bool minimized = false;
    intptr_t userData = 0;
    intptr_t controlId = 0;
    std::map<std::u16string, void*> properties;
    std::unique_ptr<Region> shape; // window coordinates
    Region update; // client coordinates
    bool erase = false;
    std::unique_ptr<Surface> surface; // top-level windows only
    HICON icons[2]; // small, big: the window keeps them alive
    bool destroying = false;

    HWND Handle() const { return reinterpret_cast<HWND>(id); }
    bool IsChild() const { return (style & WS_CHILD) != 0; }
    bool Visible() const { return (style & WS_VISIBLE) != 0; }
};

// A message sent from another thread, answered by the main thread.
struct CrossThreadSend {
    MSG msg;
    LRESULT result = 0;
    bool done = false;
};

struct Timer {
    uintptr_t id = 0;
    uint32_t interval = 0;
    uint32_t due = 0;
    TIMERPROC procedure = nullptr;
};

struct State {
    std::thread::id mainThread;
    bool mainThreadKnown = false;
    std::map<std::u16string, WindowClass> classes;
    std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<Window*> topLevel; // front to back
    uintptr_t nextId = 0x10;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    Cursor cursor = Cursor::Arrow;
    // (window id, timer id) -> timer
    std::map<std::pair<uintptr_t, uintptr_t>, Timer> timers;
    uintptr_t nextThreadTimerId = 1;

    // Guarded by lock: what other threads hand to the main thread.
    std::mutex lock;
    std::condition_variable answered;
    std::deque<MSG> posted;
    std::deque<CrossThreadSend*> sends;
    bool queueClosed = false;
    bool quitPosted = false;
    int32_t quitCode = 0;
};

State& GetState();
// The window of a handle, or null for a stale or foreign handle.
Window* Find(HWND handle);
// Handles with this bit name other programs' windows (the back-end's ids).
constexpr uintptr_t kForeignBit = uintptr_t { 1 } << 62;
// Remembers the calling thread as the main thread when none is known yet.
void NoteMainThread();
bool OnMainThread();

// Non-client insets of a window of these styles (left, top, right, bottom).
RECT FrameInsets(uint32_t style, uint32_t exStyle);
// The client area of a window in its own window coordinates.
RECT ClientInWindow(const Window& window);
// Offset of a window's client area within its top-level window's surface.
POINT ClientOriginInTopLevel(const Window& window);
// Screen position of a window's client origin.
POINT ClientOriginOnScreen(const Window& window);
// The part of a window's client area that shows, in top-level window coordinates.
Region VisibleClientRegion(const Window& window);
Window* TopLevelOf(Window* window);
bool IsReallyVisible(const Window& window);
// Brings a GetDC device context up to date with its window: surface, origin, visible area.
void RefreshWindowDC(DeviceContext& dc);

// Posts input the way the system does: stamped with time and cursor position.
void PostInput(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, char16_t character = 0);
// Activation and focus after a click on a top-level window.
void ActivateByClick(Window* topLevel);
// Runs `work` when a drag by the caption of `window` starts at `screen`.
void StartCaptionDrag(HWND window, POINT screen);

} // namespace platform::detail
