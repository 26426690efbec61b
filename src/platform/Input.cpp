// Input from the back-end turned into window messages.
#include "Input.h"

#include "Backend.h"
#include "WindowSystem.h"

#include <cstdlib>

namespace platform {

using namespace detail;

namespace {

// The system's defaults: double clicks within 500 ms and 4 pixels, hover after 400 ms within
// 4 pixels.
constexpr uint32_t kDoubleClickTime = 500;
// Full width of the square around the first click. The check uses half of it, so the second press
// may lie up to 2 pixels away on each axis.
constexpr int32_t kDoubleClickDistance = 4;
constexpr uint32_t kHoverTime = 400;
constexpr int32_t kHoverDistance = 4;

// Everything remembered between input events. One window at most is tracked at a time, and
// trackFlags holds the TME_ requests still open for it; the two are cleared together when tracking
// is dropped.
struct InputState {
    POINT cursor { -1, -1 };
    bool keys[256] = {}; // as the input stands now
    bool retrieved[256] = {}; // as of the last input message taken from the queue
    // The window the mouse was last over (client area), for WM_MOUSELEAVE.
    HWND under = nullptr;
    // Mouse tracking.
    HWND tracked = nullptr;
    uint32_t trackFlags = 0;
    uint32_t hoverTime = kHoverTime;
    uint32_t hoverStart = 0;
    POINT hoverPoint;
    // The last button-down, for double clicks.
    HWND lastClickWindow = nullptr;
    uint32_t lastClickMessage = 0;
    uint32_t lastClickTime = 0;
    POINT lastClickPoint;
    // A window being dragged by its caption.
    HWND dragged = nullptr;
    POINT dragStart;
    // The window's rectangle when the drag began. Moves are computed from it and dragStart rather
    // than from the last position, so rounding or skipped events cannot add up.
    RECT dragRect;
};

InputState& Input()
{
    static InputState state;
    return state;
}

// Builds the MK_ flags from the live key table, not the retrieved one, so a posted message carries
// the state at the moment the input happened.
WPARAM MouseKeys()
{
    InputState& input = Input();
    WPARAM keys = 0;
    if (input.keys[VK_LBUTTON])
        keys |= MK_LBUTTON;
    if (input.keys[VK_RBUTTON])
        keys |= MK_RBUTTON;
    if (input.keys[0x04])
        keys |= MK_MBUTTON;
    if (input.keys[VK_SHIFT])
        keys |= MK_SHIFT;
    if (input.keys[VK_CONTROL])
        keys |= MK_CONTROL;
    return keys;
}

LPARAM ScreenLParam(POINT screen)
{
    return MakeLParam(screen.x, screen.y);
}

// The point is passed by value, so converting it in place leaves the caller's screen position
// untouched.
LPARAM ClientLParam(HWND window, POINT screen)
{
    ScreenToClient(window, &screen);
    return MakeLParam(screen.x, screen.y);
}

bool InShape(const Window& top, POINT screen)
{
    if (!top.rect.Contains(screen))
        return false;
    // A shape is held relative to the window's top-left corner, so the screen point is shifted
    // before the test. Without a shape the whole rectangle counts.
    return !top.shape || top.shape->Contains({ screen.x - top.rect.left, screen.y - top.rect.top });
}

// The deepest visible, enabled-or-not child under a point given in `window`'s client
// coordinates, or the window itself.
Window* ChildAt(Window& window, POINT client)
{
    // The first match wins, so where siblings overlap the order of `children` decides which one
    // gets the mouse.
    for (Window* child : window.children) {
        if (!child->Visible() || !child->rect.Contains(client))
            continue;
        // Child rectangles are in the parent's client coordinates, so both the child's position
        // and its client offset come off. With x 50, a child at 20 and a client offset of 2, the
        // recursion goes on with 28.
        RECT childClient = ClientInWindow(*child);
        return ChildAt(*child,
            { client.x - child->rect.left - childClient.left,
                client.y - child->rect.top - childClient.top });
    }
    return &window;
}

// The window under a screen point and its hit-test code; windows answering HTTRANSPARENT
// pass the point on (a child to its parent, a top-level window to the ones behind it).
HWND HitTest(POINT screen, LRESULT* code)
{
    // Walks a copy because the WM_NCHITTEST sent below runs window procedures, which may change
    // the top-level list during the loop.
    for (Window* top : std::vector<Window*>(GetState().topLevel)) {
        if (!Find(top->Handle()) || !IsReallyVisible(*top) || !InShape(*top, screen))
            continue;
        POINT client = screen;
        ScreenToClient(top->Handle(), &client);
        RECT topClient;
        GetClientRect(top->Handle(), &topClient);
        // A point on the frame or caption belongs to the top-level window itself; only points in
        // its client area are looked up among the children.
        Window* at = topClient.Contains(client) ? ChildAt(*top, client) : top;
        while (at) {
            HWND handle = at->Handle();
            LRESULT hit = SendMessage(handle, WM_NCHITTEST, 0, ScreenLParam(screen));
            // The procedure may have destroyed its own window while answering. The search then
            // goes on with the next top-level window.
            if (!Find(handle))
                break;
            if (hit != HTTRANSPARENT) {
                *code = hit;
                return handle;
            }
            // Climbs to the parent after HTTRANSPARENT. A top-level window has nowhere to climb,
            // which ends the inner loop and lets the windows behind it be tried.
            at = at->IsChild() ? at->parent : nullptr;
        }
    }
    *code = HTNOWHERE;
    return nullptr;
}

void SendSetCursor(HWND window, LRESULT hit, uint32_t message)
{
    // The hit code goes in the low word and the mouse message in the high word: HTCLIENT (1) with
    // WM_MOUSEMOVE (0x200) gives 0x02000001. The mask keeps a negative hit code from spilling into
    // the message half.
    SendMessage(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
        static_cast<LPARAM>((static_cast<uint32_t>(hit) & 0xFFFF) | (message << 16)));
}

// Records the window whose client area the mouse is now over and ends tracking for any other one.
// Leave tracking is reported once and then disarmed, so a window must ask again through
// TrackMouseEvent; a request for hover alone ends silently.
void LeaveIfChanged(HWND now)
{
    InputState& input = Input();
    if (input.tracked && input.tracked != now && (input.trackFlags & TME_LEAVE)) {
        PostInput(input.tracked, WM_MOUSELEAVE, 0, 0);
        input.tracked = nullptr;
        input.trackFlags = 0;
    } else if (input.tracked && input.tracked != now) {
        input.tracked = nullptr;
        input.trackFlags = 0;
    }
    input.under = now;
}

uint32_t ButtonMessage(input::Button button, bool down, bool doubleClick)
{
    switch (button) {
    case input::Button::Left:
        return doubleClick ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case input::Button::Right:
        return doubleClick ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    // The middle button has no double-click message here: its second press is sent as an ordinary
    // down.
    default:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    }
}

uint32_t ButtonKey(input::Button button)
{
    return button == input::Button::Left ? VK_LBUTTON
        : button == input::Button::Right ? VK_RBUTTON
                                         : 0x04;
}

} // namespace

namespace detail {

// Lets a window refuse activation, through its style or its answer to WM_MOUSEACTIVATE, before it
// is made active. A window that is already active is not asked again.
void ActivateByClick(Window* top)
{
    if (!top || (top->exStyle & WS_EX_NOACTIVATE) || GetState().active == top->Handle())
        return;
    if (SendMessage(top->Handle(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->Handle()), 0)
        == 3)
        return; // MA_NOACTIVATE
    SetActiveWindow(top->Handle());
}

void StartCaptionDrag(HWND window, POINT screen)
{
    Window* top = TopLevelOf(Find(window));
    if (!top)
        return;
    // The back-end gets the first chance to move the window itself. Only when it declines is the
    // drag state set, and from then on MouseMove and MouseButton carry the drag.
    if (CurrentBackend().BeginWindowDrag(top->Handle(), screen))
        return;
    InputState& input = Input();
    input.dragged = top->Handle();
    input.dragStart = screen;
    input.dragRect = top->rect;
}

} // namespace detail

namespace {

// Back-ends report device pixels; windows live in logical ones.
POINT Logical(POINT device)
{
    int32_t scale = DeviceScale();
    if (scale == 1)
        return device;
    auto down = [scale](int32_t value) {
        // Rounds towards minus infinity, so cells keep an equal size across zero. At scale 2, -3
        // becomes -2 and -1 becomes -1; plain division would put -1 and 1 both into pixel 0.
        return value >= 0 ? value / scale : -((-value + scale - 1) / scale);
    };
    return { down(device.x), down(device.y) };
}

} // namespace

namespace input {

// Handles a move in order of priority: a caption drag consumes it, then a captured window receives
// it without hit testing, and otherwise the window under the mouse does. Leave tracking and
// WM_SETCURSOR are skipped under capture.
void MouseMove(POINT device)
{
    NoteMainThread();
    POINT screen = Logical(device);
    InputState& input = Input();
    input.cursor = screen;
    if (input.dragged) {
        // The new corner is the starting corner plus the distance moved: left 100, drag begun at
        // 150 and the mouse now at 170 gives 120.
        if (Find(input.dragged))
            SetWindowPos(input.dragged, nullptr, input.dragRect.left + screen.x - input.dragStart.x,
                input.dragRect.top + screen.y - input.dragStart.y, 0, 0,
                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    HWND capture = GetCapture();
    LRESULT hit = HTCLIENT;
    HWND target = capture ? capture : HitTest(screen, &hit);
    // Only the client area counts as being over a window, so moving onto its own caption also
    // triggers the leave.
    if (!capture)
        LeaveIfChanged(hit == HTCLIENT ? target : nullptr);
    if (!target)
        return;
    if (!capture)
        SendSetCursor(target, hit, WM_MOUSEMOVE);
    if (hit == HTCLIENT) {
        // Leaving the hover rectangle starts the hover time again.
        if (input.tracked == target && (input.trackFlags & TME_HOVER)
            && (std::abs(screen.x - input.hoverPoint.x) > kHoverDistance / 2
                || std::abs(screen.y - input.hoverPoint.y) > kHoverDistance / 2)) {
            // The tolerance is half of kHoverDistance: a move of 2 pixels keeps the clock running,
            // one of 3 restarts it around the new point.
            input.hoverPoint = screen;
            input.hoverStart = CurrentBackend().TickCount();
        }
        PostInput(target, WM_MOUSEMOVE, MouseKeys(), ClientLParam(target, screen));
    } else {
        // Non-client messages carry the hit code instead of key flags, and screen coordinates
        // instead of client ones.
        PostInput(target, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), ScreenLParam(screen));
    }
}

void MouseButton(Button button, bool down, POINT device)
{
    NoteMainThread();
    POINT screen = Logical(device);
    InputState& input = Input();
    input.cursor = screen;
    // Updated before any early return, so the live table stays right even when the event is
    // swallowed by a drag or reaches no window.
    input.keys[ButtonKey(button)] = down;
    // While a caption drag runs no button event reaches a window; releasing the left button ends
    // the drag.
    if (input.dragged) {
        if (!down && button == Button::Left)
            input.dragged = nullptr;
        return;
    }
    HWND capture = GetCapture();
    LRESULT hit = HTCLIENT;
    HWND target = capture ? capture : HitTest(screen, &hit);
    if (!target)
        return;
    if (down && !capture) {
        // A press on a disabled window is dropped before activation, so it neither raises the
        // window nor counts as a first click.
        Window* window = Find(target);
        if (window && (window->style & WS_DISABLED))
            return;
        // Activation sends messages whose handlers may destroy the target, so it is looked up
        // again before anything is posted to it.
        ActivateByClick(TopLevelOf(window));
        if (!Find(target))
            return;
    }
    // Tick counts are unsigned, so the difference below stays right when the counter wraps: 5
    // minus 0xFFFFFFFB is 10.
    uint32_t now = CurrentBackend().TickCount();
    bool doubleClick = false;
    if (down && hit == HTCLIENT) {
        Window* window = Find(target);
        uint32_t single = ButtonMessage(button, true, false);
        // A double click needs a class that asked for it with CS_DBLCLKS, and the same window and
        // button as the press before, close enough in time and place.
        doubleClick = window && (window->windowClass->info.style & CS_DBLCLKS)
            && input.lastClickWindow == target && input.lastClickMessage == single
            && now - input.lastClickTime <= kDoubleClickTime
            && std::abs(screen.x - input.lastClickPoint.x) <= kDoubleClickDistance / 2
            && std::abs(screen.y - input.lastClickPoint.y) <= kDoubleClickDistance / 2;
        // A double click does not start another one.
        input.lastClickWindow = doubleClick ? nullptr : target;
        input.lastClickMessage = single;
        input.lastClickTime = now;
        input.lastClickPoint = screen;
    }
    if (hit == HTCLIENT) {
        PostInput(target, ButtonMessage(button, down, doubleClick), MouseKeys(),
            ClientLParam(target, screen));
        return;
    }
    // The non-client area: the caption drags the window (through DefWindowProc).
    if (button == Button::Left)
        PostInput(target, down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP, static_cast<WPARAM>(hit),
            ScreenLParam(screen));
}

// The wheel follows the keyboard focus rather than the pointer; the window under the mouse gets it
// only when nothing has the focus. The position stays in screen coordinates.
void MouseWheel(int32_t delta, POINT device)
{
    NoteMainThread();
    POINT screen = Logical(device);
    Input().cursor = screen;
    HWND target = GetFocus();
    if (!target) {
        LRESULT hit;
        target = HitTest(screen, &hit);
    }
    if (target)
        PostInput(target, WM_MOUSEWHEEL,
            MakeWParam(static_cast<uint32_t>(MouseKeys()), static_cast<uint32_t>(delta)),
            ScreenLParam(screen));
}

void Key(uint32_t virtualKey, bool down, char16_t character)
{
    NoteMainThread();
    InputState& input = Input();
    // Read before the table is overwritten: a down for a key that was already down is an
    // auto-repeat and sets bit 30 below.
    bool wasDown = input.keys[virtualKey & 0xFF];
    input.keys[virtualKey & 0xFF] = down;
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    if (!target)
        return;
    // With Alt held (and not Ctrl) keys are system keys.
    bool system = input.keys[VK_MENU] && !input.keys[VK_CONTROL];
    // Alt's release has already cleared its table entry, so the test above would miss it. Alt
    // itself always counts as a system key.
    if (virtualKey == VK_MENU)
        system = true;
    uint32_t message
        = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The low word is the repeat count. A first press gives 1, a repeat 0x40000001, a release
    // 0xC0000001; bit 29 is added for system keys.
    LPARAM lParam = 1 | (wasDown && down ? (1 << 30) : 0);
    if (!down)
        lParam |= static_cast<LPARAM>(0xC0000000u);
    if (system)
        lParam |= 1 << 29;
    PostInput(target, message, virtualKey, lParam, down ? character : 0);
}

void MouseLeft()
{
    // During capture the captured window goes on receiving the mouse from outside, so tracking is
    // left as it is.
    NoteMainThread();
    if (!GetCapture())
        LeaveIfChanged(nullptr);
}

void FocusLost(HWND window)
{
    NoteMainThread();
    // Only when the window losing the focus is still our active one: a focus change between
    // our own windows has already moved the activation.
    if (window && GetActiveWindow() == window)
        SetActiveWindow(nullptr);
}

void Text(const std::u16string& text)
{
    NoteMainThread();
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    if (!target)
        return;
    // Units are UTF-16, so a character outside the basic plane arrives as two WM_CHAR messages,
    // high surrogate first. The key tables are not touched.
    for (char16_t unit : text)
        PostInput(target, WM_CHAR, unit, 1);
}

void Retrieved(const MSG& msg)
{
    InputState& input = Input();
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        input.retrieved[msg.wParam & 0xFF] = true;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        input.retrieved[msg.wParam & 0xFF] = false;
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE:
        // The flags were fixed when the message was posted, so GetKeyState agrees with this
        // message even if the button has changed since.
        input.retrieved[VK_LBUTTON] = (msg.wParam & MK_LBUTTON) != 0;
        input.retrieved[VK_RBUTTON] = (msg.wParam & MK_RBUTTON) != 0;
        break;
    default:
        break;
    }
}

void CheckHover()
{
    InputState& input = Input();
    if (!input.tracked || !(input.trackFlags & TME_HOVER))
        return;
    // The tracked window may be gone by the time the clock is checked; tracking is then dropped
    // without a message.
    if (!Find(input.tracked)) {
        input.tracked = nullptr;
        input.trackFlags = 0;
        return;
    }
    uint32_t now = CurrentBackend().TickCount();
    if (now - input.hoverStart < input.hoverTime)
        return;
    // Hover fires once per request. Only its flag is cleared, so leave tracking on the same window
    // stays armed.
    input.trackFlags &= ~TME_HOVER;
    PostInput(input.tracked, WM_MOUSEHOVER, MouseKeys(), ClientLParam(input.tracked, input.cursor));
}

uint32_t NextHoverDeadline()
{
    InputState& input = Input();
    if (!input.tracked || !(input.trackFlags & TME_HOVER))
        return 0;
    uint32_t due = input.hoverStart + input.hoverTime;
    // Since 0 means no deadline, a sum that wraps to exactly 0 is moved to 1: a start of
    // 0xFFFFFE70 plus 400 is such a case.
    return due ? due : 1;
}

void Reset()
{
    Input() = InputState {};
}

// Clears each reference to the window separately, because the same one can be under the mouse,
// tracked, last clicked and dragged at once.
void ForgetWindow(HWND window)
{
    InputState& input = Input();
    if (input.under == window)
        input.under = nullptr;
    if (input.tracked == window) {
        input.tracked = nullptr;
        input.trackFlags = 0;
    }
    if (input.lastClickWindow == window)
        input.lastClickWindow = nullptr;
    if (input.dragged == window)
        input.dragged = nullptr;
}

} // namespace input

bool TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    if (!track)
        return false;
    InputState& input = Input();
    // Cancelling removes just the requests named in dwFlags and succeeds even when another window
    // is the tracked one.
    if (track->dwFlags & TME_CANCEL) {
        if (input.tracked == track->hwndTrack)
            input.trackFlags &= ~(track->dwFlags & (TME_HOVER | TME_LEAVE));
        return true;
    }
    if (!Find(track->hwndTrack))
        return false;
    // Asking for leave tracking while the mouse is elsewhere sends the leave at once.
    if ((track->dwFlags & TME_LEAVE) && input.under != track->hwndTrack) {
        PostInput(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
        return true;
    }
    // Tracking moves to the new window and the old one's requests are dropped. For the same window
    // new requests add to the open ones, so hover and leave can be asked for in separate calls.
    if (input.tracked != track->hwndTrack)
        input.trackFlags = 0;
    input.tracked = track->hwndTrack;
    input.trackFlags |= track->dwFlags & (TME_HOVER | TME_LEAVE);
    if (track->dwFlags & TME_HOVER) {
        input.hoverTime = track->dwHoverTime == HOVER_DEFAULT ? kHoverTime : track->dwHoverTime;
        input.hoverStart = CurrentBackend().TickCount();
        // The hover square is centred on the last reported mouse position, which is already in
        // logical pixels.
        input.hoverPoint = input.cursor;
    }
    return true;
}

int16_t GetKeyState(uint32_t virtualKey)
{
    // A held key sets the high bit, so the result is negative; the low bit is never set, and no
    // toggle state is reported.
    return Input().retrieved[virtualKey & 0xFF] ? static_cast<int16_t>(0x8000) : 0;
}

POINT GetCursorPos()
{
    // The position as of the latest mouse event, not of the message being handled; (-1, -1) until
    // the first one.
    return Input().cursor;
}

uint32_t GetTickCount()
{
    return CurrentBackend().TickCount();
}

uint32_t GetDoubleClickTime()
{
    return kDoubleClickTime;
}

// Hit testing sends WM_NCHITTEST, so this call runs window procedures; the hit code itself is
// discarded.
HWND WindowFromPoint(POINT screen)
{
    LRESULT hit;
    return HitTest(screen, &hit);
}

} // namespace platform
