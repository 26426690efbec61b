// Windows, their classes and the main thread's message queue: the system's window model,
// served by the current back-end. Everything here runs on the main thread (the thread that
// first uses a window function) except PostMessage, PostThreadMessage and SendMessage, which
// any thread may call.
#pragma once

#include "Region.h"
#include "WindowTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// ---- classes and windows
// Registers a class; a class of that name that exists already counts as success.
bool RegisterClassEx(const WNDCLASSEX& windowClass);
bool GetClassInfoEx(const std::u16string& name, WNDCLASSEX* windowClass);
// Creates a window: WM_NCCREATE (with the creation parameter), WM_NCCALCSIZE, WM_CREATE,
// WM_SIZE, WM_MOVE, then WM_SHOWWINDOW and activation when it is created visible. Null when
// the class is unknown, a child has no parent, or WM_NCCREATE/WM_CREATE refuse.
HWND CreateWindowEx(uint32_t exStyle, const std::u16string& className, const std::u16string& title,
    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, HWND parent,
    intptr_t menuOrId, void* instance, void* parameter);
// Destroys the window, its owned windows and its children: WM_DESTROY (parent first), then
// WM_NCDESTROY (children first).
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
// The part of the screen that windows may cover (without panels and task bars).
RECT GetWorkArea();
// Sizes the toolkit asks for: the screen, a vertical scroll bar's width, the large and small
// icon sizes; 0 for other indexes.
constexpr int32_t SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CXICON = 11,
                  SM_CYICON = 12, SM_CXSMICON = 49, SM_CYSMICON = 50;
int32_t GetSystemMetrics(int32_t index);
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(
    WNDPROC procedure, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// ---- attributes
intptr_t GetWindowLongPtr(HWND window, int32_t index);
// Sets a style, the user data, the id or the window procedure; returns the old value.
intptr_t SetWindowLongPtr(HWND window, int32_t index, intptr_t value);
bool SetWindowText(HWND window, const std::u16string& text);
std::u16string GetWindowText(HWND window);
std::u16string GetClassName(HWND window);
bool SetProp(HWND window, const std::u16string& name, void* value);
void* GetProp(HWND window, const std::u16string& name);
void* RemoveProp(HWND window, const std::u16string& name);
HWND GetParent(HWND window);
HWND GetWindow(HWND window, uint32_t relation);
HWND GetAncestorTopLevel(HWND window);

// ---- geometry
bool GetWindowRect(HWND window, RECT* rect); // screen coordinates
bool GetClientRect(HWND window, RECT* rect); // (0, 0, width, height) of the client area
bool ClientToScreen(HWND window, POINT* point);
bool ScreenToClient(HWND window, POINT* point);
// Grows a client rectangle to the window rectangle that a window of these styles needs.
bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t exStyle);
bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width,
    int32_t height, uint32_t flags);
bool ShowWindow(HWND window, int32_t command);
bool IsWindowVisible(HWND window);
bool IsIconic(HWND window);
// Gives the window a shape (window coordinates); null removes it. Clicks outside the shape go
// to what lies behind.
bool SetWindowRgn(HWND window, std::unique_ptr<Region> region, bool redraw);
const Region* GetWindowRgn(HWND window);
HWND WindowFromPoint(POINT screenPoint);
// Whether any of our own top-level windows is shown.
bool AnyWindowVisible();
// Top-level windows from front to back, ours and other programs' (EnumWindows order).
void EnumWindows(const std::function<bool(HWND)>& visit);

// ---- state
bool EnableWindow(HWND window, bool enable); // returns whether it was disabled before
bool IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
bool SetForegroundWindow(HWND window);
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();
Cursor SetCursor(Cursor cursor);
bool TrackMouseEvent(TRACKMOUSEEVENT* track);
// Down (0x8000) or up (0) for virtual keys and mouse buttons, as the input so far left them.
int16_t GetKeyState(uint32_t virtualKey);
POINT GetCursorPos();
uint32_t GetTickCount();
uint32_t GetDoubleClickTime();

// ---- messages
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// A message for the main thread without a window.
bool PostThreadMessage(uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int32_t exitCode);
// Waits for the next message; false on WM_QUIT (its exit code is in msg.wParam).
bool GetMessage(MSG* msg, HWND filter = nullptr, uint32_t first = 0, uint32_t last = 0);
bool PeekMessage(MSG* msg, HWND filter, uint32_t first, uint32_t last, uint32_t remove);
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// A modal loop: disables the owner of `dialog`, dispatches messages until `dialog` is gone,
// then enables the owner again. A WM_QUIT that ends the loop early is posted again for the
// outer loop; returns false then.
bool RunModalLoop(HWND dialog);
// Dispatches everything that is ready without waiting (tests, idle processing). A message
// that `preTranslate` takes is not dispatched.
void PumpPendingMessages(bool (*preTranslate)(const MSG&) = nullptr);
// Runs only the sends that other threads are waiting on (the main thread while it waits for a
// worker that may need it); nothing else is dispatched.
void AnswerPendingSends();
// Answers every send still waiting with 0 and makes later sends from other threads return 0
// at once: the main thread's loop has ended.
void CloseMessageQueue();
// Resets the whole window system (tests): destroys every window and forgets classes, timers
// and queued messages.
void ResetWindowSystem();

// ---- timers
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t milliseconds, TIMERPROC procedure);
bool KillTimer(HWND window, uintptr_t id);

// ---- painting
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool InvalidateRgn(HWND window, const Region* region, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
bool GetUpdateRect(HWND window, RECT* rect, bool erase);
// Paints the window (and its children) now when it has an update region.
bool UpdateWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);
// A device context on the window's client area, clipped to what is visible of it.
HDC GetDC(HWND window);
int32_t ReleaseDC(HWND window, HDC dc);

// The pixels of a top-level window (0xAARRGGBB, rows top first, window coordinates): device
// pixels, `scale` of them to a logical pixel each way.
struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    int32_t scale = 1;
    std::vector<uint32_t> pixels;
};
// The surface a window paints into (its top-level window's), or null.
Surface* GetWindowSurface(HWND window);

// Fills a rectangle (client coordinates of the DC's window) with a colour, within the clip.
void FillSolidRect(HDC dc, const RECT& rect, uint32_t argb);

} // namespace platform
