// The main thread's message queue: posted and sent messages, the quit message, timers, and
// the paint model (update regions, WM_PAINT when nothing else waits, begin and end paint).
#include "Backend.h"
#include "DeviceContext.h"
#include "Input.h"
#include "Process.h"
#include "WindowSystem.h"

#include <algorithm>
#include <climits>

namespace platform {

using namespace detail;

namespace {

// A null filter accepts messages for every window, and the range 0 to 0 accepts every message
// number. Otherwise the range includes both ends, and the filter needs the exact handle, so
// messages for its children do not match.
bool Matches(const MSG& msg, HWND filter, uint32_t first, uint32_t last)
{
    if (filter && msg.hwnd != filter)
        return false;
    if (first == 0 && last == 0)
        return true;
    return msg.message >= first && msg.message <= last;
}

// Runs the sends other threads are waiting on.
void AnswerSends()
{
    State& state = GetState();
    for (;;) {
        // The lock covers only taking the entry off the list. The window procedure below runs
        // without it, since the procedure may itself post messages, which takes the same lock.
        CrossThreadSend* send = nullptr;
        {
            std::lock_guard guard(state.lock);
            if (state.sends.empty())
                return;
            send = state.sends.front();
            state.sends.pop_front();
        }
        LRESULT result = 0;
        // A window destroyed while the send was waiting gives the sender 0.
        if (Find(send->msg.hwnd))
            result = SendMessage(
                send->msg.hwnd, send->msg.message, send->msg.wParam, send->msg.lParam);
        // The entry lives on the sender's stack. Once `done` is set and this lock is released the
        // sender may return, so `send` must not be touched after that. All senders share one
        // condition variable, hence the wake-up for every one of them; each checks its own `done`.
        std::lock_guard guard(state.lock);
        send->result = result;
        send->done = true;
        state.answered.notify_all();
    }
}

// Takes the oldest posted message that passes the filter, skipping over others without disturbing
// their order. Without `remove` the message is copied and stays queued.
bool TakePosted(MSG* msg, HWND filter, uint32_t first, uint32_t last, bool remove)
{
    State& state = GetState();
    std::lock_guard guard(state.lock);
    for (auto at = state.posted.begin(); at != state.posted.end(); ++at) {
        if (!Matches(*at, filter, first, last))
            continue;
        *msg = *at;
        if (remove) {
            state.posted.erase(at);
            // The input code hears of a message only when it really leaves the queue, so peeking
            // at it repeatedly does not count.
            input::Retrieved(*msg);
        }
        return true;
    }
    return false;
}

// Quit is a flag and not a queue entry: it passes by window and range filters, and several quit
// requests before retrieval become one with the last exit code.
bool TakeQuit(MSG* msg, bool remove)
{
    State& state = GetState();
    std::lock_guard guard(state.lock);
    if (!state.quitPosted)
        return false;
    *msg = MSG {};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(state.quitCode);
    msg->time = CurrentBackend().TickCount();
    if (remove)
        state.quitPosted = false;
    return true;
}

// The first window needing paint: top-level windows front to back, parents before children.
Window* FindPaintable(Window& window, HWND filter)
{
    // A hidden window ends the search for its whole subtree.
    if (!IsReallyVisible(window))
        return nullptr;
    // A window that fails the filter is passed over, but its children are still searched.
    if (!window.update.IsEmpty() && (!filter || window.Handle() == filter))
        return &window;
    for (Window* child : window.children)
        if (Window* found = FindPaintable(*child, filter))
            return found;
    return nullptr;
}

// WM_PAINT is made up here from the update regions, so there is nothing to remove. The same window
// is reported again until BeginPaint or ValidateRect empties its region.
bool TakePaint(MSG* msg, HWND filter, uint32_t first, uint32_t last)
{
    if (!(first == 0 && last == 0) && (WM_PAINT < first || WM_PAINT > last))
        return false;
    for (Window* top : GetState().topLevel) {
        if (Window* window = FindPaintable(*top, filter)) {
            *msg = MSG {};
            msg->hwnd = window->Handle();
            msg->message = WM_PAINT;
            msg->time = CurrentBackend().TickCount();
            msg->pt = GetCursorPos();
            return true;
        }
    }
    return false;
}

// Makes a WM_TIMER for the first due timer in key order. When removed, the next tick counts from
// now: with interval 100, due at 1000 and retrieved at 1350, the next is due at 1450. Without
// `remove` the timer stays due.
bool TakeTimer(MSG* msg, HWND filter, uint32_t first, uint32_t last, bool remove)
{
    if (!(first == 0 && last == 0) && (WM_TIMER < first || WM_TIMER > last))
        return false;
    State& state = GetState();
    uint32_t now = CurrentBackend().TickCount();
    for (auto& [key, timer] : state.timers) {
        HWND window = reinterpret_cast<HWND>(key.first);
        // The signed difference keeps working when the 32-bit tick count wraps. With now
        // 0xFFFFFFFB and due 5 it is -10, so the timer still has 10 ms to go, where a plain
        // comparison would call it overdue.
        if ((filter && window != filter) || static_cast<int32_t>(now - timer.due) < 0)
            continue;
        *msg = MSG {};
        msg->hwnd = window;
        msg->message = WM_TIMER;
        msg->wParam = timer.id;
        msg->lParam = reinterpret_cast<LPARAM>(timer.procedure);
        msg->time = now;
        msg->pt = GetCursorPos();
        // Ticks missed while the queue was busy are one WM_TIMER.
        if (remove)
            timer.due = now + timer.interval;
        return true;
    }
    return false;
}

// Milliseconds until the next timer or hover check is due, or -1 when none is pending.
int32_t NextDeadline()
{
    State& state = GetState();
    uint32_t now = CurrentBackend().TickCount();
    int64_t best = -1;
    auto consider = [&](uint32_t due) {
        // An overdue deadline counts as 0, so the caller does not sleep at all; a negative value
        // would be confused with the -1 for none.
        int64_t wait = std::max<int64_t>(0, static_cast<int32_t>(due - now));
        if (best < 0 || wait < best)
            best = wait;
    };
    for (auto& [key, timer] : state.timers)
        consider(timer.due);
    if (uint32_t hover = input::NextHoverDeadline())
        consider(hover);
    return best < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

// The order sets the priorities: sends from other threads, posted messages, quit, hover, paint,
// then timers. Quit therefore waits until no matching posted message is left, and painting waits
// for both.
bool Retrieve(MSG* msg, HWND filter, uint32_t first, uint32_t last, bool remove)
{
    AnswerSends();
    if (TakePosted(msg, filter, first, last, remove))
        return true;
    if (TakeQuit(msg, remove))
        return true;
    input::CheckHover();
    // The hover check may have posted something, so the queue is looked at once more before
    // painting.
    if (TakePosted(msg, filter, first, last, remove))
        return true;
    if (TakePaint(msg, filter, first, last))
        return true;
    return TakeTimer(msg, filter, first, last, remove);
}

} // namespace

namespace detail {

// Queues an input message with the cursor position and the character the key produces, which
// TranslateMessage later turns into a character message.
void PostInput(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, char16_t character)
{
    MSG msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = CurrentBackend().TickCount();
    msg.pt = GetCursorPos();
    msg.character = character;
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.posted.push_back(msg);
}

} // namespace detail

// On the main thread this calls the window procedure directly. From another thread it queues the
// message and blocks until the main thread answers it in AnswerSends, so the caller must not hold
// a lock the window procedure needs.
LRESULT SendMessage(HWND handle, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    State& state = GetState();
    if (!OnMainThread()) {
        CrossThreadSend send;
        send.msg.hwnd = handle;
        send.msg.message = message;
        send.msg.wParam = wParam;
        send.msg.lParam = lParam;
        std::unique_lock guard(state.lock);
        // After CloseMessageQueue nobody would answer, and the wait below would not end.
        if (state.queueClosed)
            return 0;
        // Queueing the address of a local works because this function does not return before
        // `done` is set, either by AnswerSends or by CloseMessageQueue.
        state.sends.push_back(&send);
        guard.unlock();
        CurrentBackend().Wake();
        guard.lock();
        // The answer may come between the unlock and this wait; the condition is tested first, so
        // it is not missed.
        state.answered.wait(guard, [&] { return send.done; });
        return send.result;
    }
    NoteMainThread();
    auto id = reinterpret_cast<uintptr_t>(handle);
    // The bit marks a window of another program. It is stripped to get the id the back-end knows,
    // and messages other than WM_CLOSE are dropped.
    if (id & kForeignBit) {
        if (message == WM_CLOSE)
            CurrentBackend().CloseForeignWindow(id & ~kForeignBit);
        return 0;
    }
    Window* window = Find(handle);
    if (!window || !window->procedure)
        return 0;
    return window->procedure(handle, message, wParam, lParam);
}

// Returns without waiting for the message to be handled. A null handle is accepted: the message
// then reaches the message loop without a window.
bool PostMessage(HWND handle, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    auto id = reinterpret_cast<uintptr_t>(handle);
    if (id & kForeignBit) {
        // Another program's window: a polite request to close is all we can send.
        return message == WM_CLOSE && CurrentBackend().CloseForeignWindow(id & ~kForeignBit);
    }
    MSG msg;
    msg.hwnd = handle;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = CurrentBackend().TickCount();
    State& state = GetState();
    {
        std::lock_guard guard(state.lock);
        // Tested under the same lock that CloseMessageQueue takes, so nothing is queued here once
        // the queue is closed.
        if (state.queueClosed)
            return false;
        state.posted.push_back(msg);
    }
    // Gets the main thread out of WaitForEvents, where it may be sleeping with no deadline.
    CurrentBackend().Wake();
    return true;
}

// The message has no window, so a loop has to handle it itself; DispatchMessage drops it, except
// for a WM_TIMER carrying a procedure.
bool PostThreadMessage(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(nullptr, message, wParam, lParam);
}

void PostQuitMessage(int32_t exitCode)
{
    State& state = GetState();
    {
        std::lock_guard guard(state.lock);
        state.quitPosted = true;
        state.quitCode = exitCode;
    }
    CurrentBackend().Wake();
}

bool GetMessage(MSG* msg, HWND filter, uint32_t first, uint32_t last)
{
    NoteMainThread();
    for (;;) {
        // On false the message is still filled in, with the exit code in wParam.
        if (Retrieve(msg, filter, first, last, true))
            return msg->message != WM_QUIT;
        CurrentBackend().WaitForEvents(NextDeadline());
        ReapReleasedPrograms();
    }
}

// Unlike GetMessage this returns true for WM_QUIT as well, so callers have to test for it.
bool PeekMessage(MSG* msg, HWND filter, uint32_t first, uint32_t last, uint32_t remove)
{
    NoteMainThread();
    if (Retrieve(msg, filter, first, last, (remove & PM_REMOVE) != 0))
        return true;
    // Input that has arrived is delivered without waiting.
    CurrentBackend().WaitForEvents(0);
    ReapReleasedPrograms();
    return Retrieve(msg, filter, first, last, (remove & PM_REMOVE) != 0);
}

bool TranslateMessage(const MSG* msg)
{
    // Only key presses that carry a character are translated. A WM_KEYDOWN with the character 'a'
    // puts a WM_CHAR with wParam 0x61 at the front of the queue.
    if (!msg || !msg->character || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return false;
    uint32_t charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // The character comes before any later input, as it does on the system.
    State& state = GetState();
    MSG character = *msg;
    character.message = charMessage;
    character.wParam = msg->character;
    character.character = 0;
    std::lock_guard guard(state.lock);
    state.posted.push_front(character);
    return true;
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer with a procedure bypasses the window procedure. This comes before the test for a
    // null window because thread timers have none.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto procedure = reinterpret_cast<TIMERPROC>(msg->lParam);
        procedure(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

bool RunModalLoop(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    // Only an owner that was enabled is enabled again at the end, so one already disabled, say by
    // an outer modal loop, stays that way.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, false);
    bool ended = true;
    MSG msg;
    while (IsWindow(dialog)) {
        if (!GetMessage(&msg)) {
            // GetMessage has consumed the quit, so it is posted again for the outer loop to see.
            // False tells the caller that the loop ended this way and not by the dialog closing.
            PostQuitMessage(static_cast<int32_t>(msg.wParam));
            ended = false;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // The owner may have been destroyed by a message handled in the loop.
    if (ownerWasEnabled && IsWindow(owner)) {
        EnableWindow(owner, true);
        SetActiveWindow(owner);
    }
    return ended;
}

// Lets main-thread code that is not running a message loop answer blocked senders. On other
// threads it does nothing.
void AnswerPendingSends()
{
    if (OnMainThread())
        AnswerSends();
}

void PumpPendingMessages(bool (*preTranslate)(const MSG&))
{
    MSG msg;
    int guard = 0;
    // The count bounds the loop, which could otherwise go on for ever when handlers keep posting
    // or a window does not validate what it paints.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && ++guard < 100000) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int32_t>(msg.wParam));
            return;
        }
        // True from `preTranslate` means the message is dealt with and goes no further.
        if (preTranslate && preTranslate(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void CloseMessageQueue()
{
    State& state = GetState();
    std::lock_guard guard(state.lock);
    // Setting the flag and releasing the waiting senders happen under one lock, so no send can
    // slip in between and be left waiting. Those released get 0.
    state.queueClosed = true;
    for (CrossThreadSend* send : state.sends) {
        send->result = 0;
        send->done = true;
    }
    state.sends.clear();
    state.answered.notify_all();
}

void ResetWindowSystem()
{
    State& state = GetState();
    // Handles are copied first because destroying windows changes the list being walked, and a
    // handle can be looked up again where a pointer might dangle.
    std::vector<HWND> tops;
    for (Window* top : state.topLevel)
        tops.push_back(top->Handle());
    for (HWND top : tops)
        DestroyWindow(top);
    state.windows.clear();
    state.topLevel.clear();
    state.classes.clear();
    state.timers.clear();
    state.focus = state.active = state.capture = nullptr;
    state.cursor = Cursor::Arrow;
    input::Reset();
    // Taken only after the windows are destroyed, so their procedures run without the lock;
    // whatever they posted is cleared here.
    std::lock_guard guard(state.lock);
    state.posted.clear();
    state.quitPosted = false;
    state.queueClosed = false;
    state.mainThreadKnown = false;
}

// A window timer is keyed by window and id, so setting it again replaces interval, procedure and
// due time. Without a window the given id is ignored and a new one returned, which KillTimer
// needs; window timers return 1.
uintptr_t SetTimer(HWND handle, uintptr_t id, uint32_t milliseconds, TIMERPROC procedure)
{
    State& state = GetState();
    if (handle && !Find(handle))
        return 0;
    if (!handle)
        id = state.nextThreadTimerId++;
    // The system's lower limit on intervals.
    milliseconds = std::max<uint32_t>(milliseconds, 10);
    Timer& timer = state.timers[{ reinterpret_cast<uintptr_t>(handle), id }];
    timer.id = id;
    timer.interval = milliseconds;
    timer.due = CurrentBackend().TickCount() + milliseconds;
    timer.procedure = procedure;
    return handle ? 1 : id;
}

bool KillTimer(HWND handle, uintptr_t id)
{
    return GetState().timers.erase({ reinterpret_cast<uintptr_t>(handle), id }) > 0;
}

bool InvalidateRgn(HWND handle, const Region* region, bool erase)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    RECT client;
    GetClientRect(handle, &client);
    Region area = region ? *region : Region(client);
    // Only the part inside the client area counts. If nothing is left the call still succeeds,
    // with no paint caused.
    area.Intersect(client);
    if (area.IsEmpty())
        return true;
    window->update.Union(area);
    // A request to erase sticks until BeginPaint, even if later calls do not ask for it.
    window->erase = window->erase || erase;
    // Without clip-children the children under the area are drawn again too.
    if (!(window->style & WS_CLIPCHILDREN)) {
        for (Window* child : window->children) {
            if (!child->Visible())
                continue;
            Region childArea = area;
            RECT childClient = ClientInWindow(*child);
            // Moves the area from this window's client coordinates to the child's. With the child
            // at left 20 and its client area 3 further in, x 50 becomes 27. The recursive call
            // clips the result to the child.
            childArea.Offset(
                -(child->rect.left + childClient.left), -(child->rect.top + childClient.top));
            InvalidateRgn(child->Handle(), &childArea, erase);
        }
    }
    CurrentBackend().Wake();
    return true;
}

bool InvalidateRect(HWND handle, const RECT* rect, bool erase)
{
    if (!rect)
        return InvalidateRgn(handle, nullptr, erase);
    Region area(*rect);
    return InvalidateRgn(handle, &area, erase);
}

// Once the region is empty TakePaint no longer reports the window. A pending erase request is left
// as it is.
bool ValidateRect(HWND handle, const RECT* rect)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    if (rect)
        window->update.Subtract(*rect);
    else
        window->update.Clear();
    return true;
}

bool GetUpdateRect(HWND handle, RECT* rect, bool)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    if (rect)
        *rect = window->update.Bounds();
    return !window->update.IsEmpty();
}

// Sends WM_PAINT straight to the window procedure, ahead of whatever is queued, then does the same
// for the children even if this window had nothing to paint.
bool UpdateWindow(HWND handle)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    if (!window->update.IsEmpty() && IsReallyVisible(*window))
        SendMessage(handle, WM_PAINT, 0, 0);
    std::vector<HWND> children;
    // The paint handler may have destroyed this window or its children, so it is looked up again,
    // and the children are held by handle while they paint in turn.
    if (Window* still = Find(handle))
        for (Window* child : still->children)
            children.push_back(child->Handle());
    for (HWND child : children)
        UpdateWindow(child);
    return true;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint)
{
    Window* window = Find(handle);
    if (!window || !paint)
        return nullptr;
    // The region is taken and cleared before any drawing, so an invalidation made while painting
    // is kept for a new WM_PAINT.
    Region update = window->update;
    window->update.Clear();
    paint->fErase = window->erase;
    window->erase = false;
    paint->rcPaint = update.Bounds();
    HDC dc = GetDC(handle);
    POINT origin = dc->origin;
    // `rcPaint` above stays in client coordinates, while the clip needs those of the device
    // context. With origin (8, 30) a region starting at (0, 0) starts at (8, 30).
    update.Offset(origin.x, origin.y);
    dc->visible.Intersect(update);
    dc->fromBeginPaint = true;
    paint->hdc = dc;
    // `fErase` stays true only if the window procedure returned 0 for WM_ERASEBKGND, meaning the
    // caller still has to draw the background.
    if (paint->fErase)
        paint->fErase = SendMessage(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

// Shows the painted area through the top-level window and frees the context from BeginPaint, which
// must not be used afterwards. The context is freed even when the window was destroyed during
// painting.
bool EndPaint(HWND handle, const PAINTSTRUCT* paint)
{
    if (!paint || !paint->hdc)
        return false;
    HDC dc = paint->hdc;
    RECT area = dc->visible.Bounds();
    if (Window* window = Find(handle))
        if (!area.IsEmpty())
            CurrentBackend().Present(TopLevelOf(window)->Handle(), area);
    delete dc;
    return true;
}

} // namespace platform
