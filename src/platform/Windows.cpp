// Window classes and windows: creation and destruction, attributes, geometry, visibility,
// shapes, focus, activation and capture.
//
// Sections:
//   the window system's state and the main thread
//   geometry helpers ...... frames, client areas, origins, visible regions, surfaces
//   life ................... classes, CreateWindowEx, DestroyWindow, procedures
//   attributes ............. long values, texts, class names, properties
//   the tree and geometry .. parents, relations, rectangles, coordinates, MoveWindow
//   visibility and shapes .. ShowWindow, SetWindowRgn, EnumWindows
//   input state ............ enabling, focus, activation, capture, the cursor
//   surfaces ............... GetWindowSurface, GetDC, ReleaseDC
#include "Backend.h"
#include "DeviceContext.h"
#include "EditControl.h"
#include "Input.h"
#include "Raster.h"
#include "ScrollBar.h"
#include "Tooltip.h"
#include "WindowSystem.h"
#include "base/DebugTrace.h"

#include <algorithm>

namespace platform {

namespace detail {

// The one State of the process, built at the first call, so its use does not depend on the order
// in which static objects of other files are initialised.
State& GetState()
{
    static State state;
    return state;
}

// The first call decides; later calls, from whatever thread, change nothing.
void NoteMainThread()
{
    State& state = GetState();
    if (!state.mainThreadKnown) {
        state.mainThread = std::this_thread::get_id();
        state.mainThreadKnown = true;
    }
}

// As long as no main thread is known the answer is true, so early calls do not count as calls from
// another thread.
bool OnMainThread()
{
    State& state = GetState();
    return !state.mainThreadKnown || state.mainThread == std::this_thread::get_id();
}

// A handle is a number, not a pointer: looking it up is what turns the handle of a destroyed
// window into null. Sending a message can destroy a window, which is why much of the code below
// calls Find again afterwards.
Window* Find(HWND handle)
{
    auto id = reinterpret_cast<uintptr_t>(handle);
    if (!handle || (id & kForeignBit))
        return nullptr;
    State& state = GetState();
    auto found = state.windows.find(id);
    return found == state.windows.end() ? nullptr : found->second.get();
}

// Example: WS_OVERLAPPEDWINDOW has the sizing frame and the caption, which gives 4 + 18 = 22 at
// the top and 4 on the other sides. With WS_EX_CLIENTEDGE as well, it is 24 and 6.
RECT FrameInsets(uint32_t style, uint32_t exStyle)
{
    // The classic metrics: a sizing frame of 4 pixels, a dialog frame of 3, a thin border of 1,
    // a caption of 18 (15 for tool windows) and a sunken client edge of 2.
    int32_t frame = 0;
    if (style & WS_THICKFRAME)
        frame = 4;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        frame = 3;
    else if (style & WS_BORDER)
        frame = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        frame += 2;
    int32_t caption = 0;
    // WS_CAPTION is made of WS_BORDER and WS_DLGFRAME, so both bits have to be set; testing for
    // either would give a merely bordered window a caption.
    if ((style & WS_CAPTION) == WS_CAPTION)
        caption = (exStyle & WS_EX_TOOLWINDOW) ? 15 : 18;
    return { frame, frame + caption, frame, frame };
}

// A window smaller than its frame gets an empty client area, not a negative one: at 5 pixels wide
// with a frame of 4, left is 4 and right would be 1, so right becomes 4.
RECT ClientInWindow(const Window& window)
{
    RECT insets = FrameInsets(window.style, window.exStyle);
    RECT client { insets.left, insets.top, window.rect.Width() - insets.right,
        window.rect.Height() - insets.bottom };
    if (client.right < client.left)
        client.right = client.left;
    if (client.bottom < client.top)
        client.bottom = client.top;
    return client;
}

// Follows parents, not owners: an owned pop-up is a top-level window itself.
Window* TopLevelOf(Window* window)
{
    while (window && window->IsChild() && window->parent)
        window = window->parent;
    return window;
}

// A child's rectangle is in its parent's client coordinates, so each level adds the child's
// position and the parent's insets. Example: a borderless child at (10, 20) in a window with
// insets 4 and 22 has its origin at (14, 42).
POINT ClientOriginInTopLevel(const Window& window)
{
    RECT client = ClientInWindow(window);
    POINT origin { client.left, client.top };
    for (const Window* at = &window; at->IsChild() && at->parent; at = at->parent) {
        RECT parentClient = ClientInWindow(*at->parent);
        origin.x += at->rect.left + parentClient.left;
        origin.y += at->rect.top + parentClient.top;
    }
    return origin;
}

POINT ClientOriginOnScreen(const Window& window)
{
    POINT origin = ClientOriginInTopLevel(window);
    // The cast is only there because TopLevelOf takes a non-const pointer; nothing is changed
    // through it.
    const Window* top = TopLevelOf(const_cast<Window*>(&window));
    return { origin.x + top->rect.left, origin.y + top->rect.top };
}

// One hidden or minimized ancestor is enough to hide a window, although its own WS_VISIBLE bit
// stays set.
bool IsReallyVisible(const Window& window)
{
    for (const Window* at = &window; at; at = at->IsChild() ? at->parent : nullptr)
        if (!at->Visible() || at->minimized)
            return false;
    return true;
}

// Starts with the whole client area and only takes parts away: covering children, what lies
// outside the ancestors, siblings in front, and what the top-level window's shape cuts off. All
// steps use top-level window coordinates, the same as the shape's, so the result can serve as a
// clip on the surface.
Region VisibleClientRegion(const Window& window)
{
    if (!IsReallyVisible(window))
        return Region();
    POINT origin = ClientOriginInTopLevel(window);
    RECT client = ClientInWindow(window);
    Region visible(
        RECT { origin.x, origin.y, origin.x + client.Width(), origin.y + client.Height() });
    // Children with clip-children style: their visible children are left out.
    if (window.style & WS_CLIPCHILDREN)
        for (const Window* child : window.children)
            if (child->Visible()) {
                RECT childRect = child->rect;
                visible.Subtract(RECT { origin.x + childRect.left, origin.y + childRect.top,
                    origin.x + childRect.right, origin.y + childRect.bottom });
            }
    // Up the chain: each ancestor's client area bounds it; clip-siblings leaves out siblings
    // in front.
    for (const Window* at = &window; at->IsChild() && at->parent; at = at->parent) {
        const Window* parent = at->parent;
        POINT parentOrigin = ClientOriginInTopLevel(*parent);
        RECT parentClient = ClientInWindow(*parent);
        visible.Intersect(RECT { parentOrigin.x, parentOrigin.y,
            parentOrigin.x + parentClient.Width(), parentOrigin.y + parentClient.Height() });
        if (at->style & WS_CLIPSIBLINGS) {
            for (const Window* sibling : parent->children) {
                // The list runs from front to back, so only the siblings before this one can cover
                // it.
                if (sibling == at)
                    break;
                if (sibling->Visible())
                    visible.Subtract(RECT { parentOrigin.x + sibling->rect.left,
                        parentOrigin.y + sibling->rect.top, parentOrigin.x + sibling->rect.right,
                        parentOrigin.y + sibling->rect.bottom });
            }
        }
    }
    const Window* top = TopLevelOf(const_cast<Window*>(&window));
    if (top->shape)
        visible.Intersect(*top->shape);
    return visible;
}

} // namespace detail

using namespace detail;

namespace {

// Makes the pixel buffer of a top-level window fit its size; children have none and paint into
// their top-level window's. Example: 200 x 100 logical pixels at scale 2 need 400 x 200. The old
// pixels stay at the top left, and new ones start as 0, fully transparent.
void EnsureSurface(Window& window)
{
    if (window.IsChild())
        return;
    if (!window.surface)
        window.surface = std::make_unique<Surface>();
    Surface& surface = *window.surface;
    int32_t scale = DeviceScale();
    int32_t width = std::max(0, window.rect.Width()) * scale,
            height = std::max(0, window.rect.Height()) * scale;
    if (surface.width == width && surface.height == height && surface.scale == scale)
        return;
    // With an old size of 0 the copy loops below do not run; pixels of another scale would show at
    // the wrong size.
    if (surface.scale != scale)
        surface.width = surface.height = 0; // nothing of the old pixels is kept
    surface.scale = scale;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < std::min(height, surface.height); ++y)
        for (int32_t x = 0; x < std::min(width, surface.width); ++x)
            pixels[static_cast<size_t>(y) * width + x]
                = surface.pixels[static_cast<size_t>(y) * surface.width + x];
    surface.width = width;
    surface.height = height;
    surface.pixels = std::move(pixels);
}

// The list that holds the window's place from front to back. It is returned by reference, so that
// callers can reorder or erase in place.
std::vector<Window*>& SiblingsOf(Window& window)
{
    return window.IsChild() && window.parent ? window.parent->children : GetState().topLevel;
}

// The back-end hears of top-level windows only; for a child this does nothing, so callers need not
// tell them apart.
void NotifyBackend(Window& window)
{
    if (!window.IsChild())
        CurrentBackend().WindowChanged(window.Handle());
}

// A child moved away from or stopped covering `area` (the parent's client coordinates): the
// parent and every sibling there draw it again, whatever the clipping styles.
void InvalidateUncovered(Window& parent, const RECT& area)
{
    Region uncovered(area);
    InvalidateRgn(parent.Handle(), &uncovered, true);
    if (!(parent.style & WS_CLIPCHILDREN))
        return; // the children were included
    for (Window* child : parent.children) {
        if (!child->Visible())
            continue;
        // Each child gets its own copy, moved into its client coordinates: the parent's point (30,
        // 40) is (20, 20) in a borderless child at (10, 20).
        Region childArea = uncovered;
        RECT childClient = ClientInWindow(*child);
        childArea.Offset(
            -(child->rect.left + childClient.left), -(child->rect.top + childClient.top));
        InvalidateRgn(child->Handle(), &childArea, true);
    }
}

void SendSizeAndMove(Window& window)
{
    // Both messages describe the client area, not the whole window. A top-level window at (100,
    // 50) with insets 4 and 22 reports (104, 72) in WM_MOVE; a child reports its place in the
    // parent's client area.
    RECT client = ClientInWindow(window);
    SendMessage(window.Handle(), WM_SIZE, 0, MakeLParam(client.Width(), client.Height()));
    POINT origin = window.IsChild()
        ? POINT { window.rect.left + client.left, window.rect.top + client.top }
        : ClientOriginOnScreen(window);
    SendMessage(window.Handle(), WM_MOVE, 0, MakeLParam(origin.x, origin.y));
}

// Everything that refers to a window that is going away.
void Unlink(Window& window)
{
    State& state = GetState();
    std::vector<Window*>& siblings = SiblingsOf(window);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &window), siblings.end());
    // A window that outlives its owner must not keep a pointer to it.
    for (auto& [id, other] : state.windows)
        if (other->owner == &window)
            other->owner = nullptr;
    // Timers are keyed by (window id, timer id), so first.first is the window. Erasing yields the
    // next entry, which keeps the loop valid.
    for (auto at = state.timers.begin(); at != state.timers.end();)
        at = at->first.first == window.id ? state.timers.erase(at) : std::next(at);
    input::ForgetWindow(window.Handle());
    // Focus, activation and capture are cleared without messages: the window has already had its
    // WM_NCDESTROY.
    if (state.focus == window.Handle())
        state.focus = nullptr;
    if (state.active == window.Handle())
        state.active = nullptr;
    if (state.capture == window.Handle())
        state.capture = nullptr;
}

void SendDestroy(Window& window)
{
    SendMessage(window.Handle(), WM_DESTROY, 0, 0);
    std::vector<Window*> children = window.children;
    for (Window* child : children)
        if (Find(child->Handle()))
            SendDestroy(*child);
}

// Frees the children before the window itself, so that a child can still reach its parent during
// WM_NCDESTROY. Unlink has to run before the erase, which frees the object; the reference must not
// be used after that.
void SendNcDestroyAndFree(Window& window)
{
    // Unlink takes each child out of window.children, so the loop runs over a copy.
    std::vector<Window*> children = window.children;
    for (Window* child : children)
        if (Find(child->Handle()))
            SendNcDestroyAndFree(*child);
    SendMessage(window.Handle(), WM_NCDESTROY, 0, 0);
    Unlink(window);
    if (!window.IsChild())
        CurrentBackend().WindowDestroyed(window.Handle());
    GetState().windows.erase(window.id);
}

// Activates the next visible top-level window after `gone` lost the activation.
void ActivateNext()
{
    // The list runs from front to back, so the frontmost candidate wins. The return is needed:
    // SetActiveWindow reorders this very list, and the loop could not go on over it.
    for (Window* top : GetState().topLevel)
        if (top->Visible() && !top->minimized && !(top->exStyle & WS_EX_NOACTIVATE)) {
            SetActiveWindow(top->Handle());
            return;
        }
}

} // namespace

namespace {

// The system's own classes are registered when first asked for.
void EnsureSystemClass(const std::u16string& name)
{
    // Checked first, so a class already registered under one of these names is left as it is.
    if (GetState().classes.count(name))
        return;
    if (name == u"Edit")
        RegisterEditClass();
    else if (name == u"ScrollBar")
        RegisterScrollBarClass();
    else if (name == u"tooltips_class32")
        RegisterTooltipClass();
}

} // namespace

bool RegisterClassEx(const WNDCLASSEX& windowClass)
{
    NoteMainThread();
    if (windowClass.lpszClassName.empty() || !windowClass.lpfnWndProc)
        return false;
    // try_emplace leaves an existing entry untouched. Windows keep pointers to these entries, and
    // a std::map does not move them when others are added.
    GetState().classes.try_emplace(windowClass.lpszClassName, WindowClass { windowClass });
    return true;
}

// Asking for a system class also registers it. A null windowClass is allowed and only asks whether
// the class exists.
bool GetClassInfoEx(const std::u16string& name, WNDCLASSEX* windowClass)
{
    EnsureSystemClass(name);
    auto found = GetState().classes.find(name);
    if (found == GetState().classes.end())
        return false;
    if (windowClass)
        *windowClass = found->second.info;
    return true;
}

// The window is entered into the tree and the window map before the first message goes out,
// because its procedure may already use the handle. A handler may also destroy the window, hence
// the look-ups between the steps and the null result at the end if it is gone.
HWND CreateWindowEx(uint32_t exStyle, const std::u16string& className, const std::u16string& title,
    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, HWND parentHandle,
    intptr_t menuOrId, void* instance, void* parameter)
{
    NoteMainThread();
    State& state = GetState();
    EnsureSystemClass(className);
    auto found = state.classes.find(className);
    if (found == state.classes.end())
        return nullptr;
    Window* parent = Find(parentHandle);
    if ((style & WS_CHILD) && !parent)
        return nullptr;
    auto created = std::make_unique<Window>();
    Window& window = *created;
    window.id = state.nextId++;
    window.windowClass = &found->second;
    window.procedure = found->second.info.lpfnWndProc;
    // Visibility is held back until the creation messages are done. ShowWindow then finds a hidden
    // window and runs its full path with WM_SHOWWINDOW.
    window.style = style & ~WS_VISIBLE;
    window.exStyle = exStyle;
    window.title = title;
    // CW_USEDEFAULT: overlapped windows get a cascaded place and three quarters of the work
    // area; pop-ups and children get 0.
    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    // The default in x replaces y too, whatever was passed for it. With ten top-level windows the
    // step is 26 * (10 % 8) = 52 pixels; the cascade starts over after eight.
    if (x == CW_USEDEFAULT) {
        RECT work = GetWorkArea();
        int32_t step = 26 * static_cast<int32_t>(state.topLevel.size() % 8);
        x = overlapped ? work.left + step : 0;
        y = overlapped ? work.top + step : 0;
    }
    // The default in width replaces the height too. On a work area 1920 wide, an overlapped window
    // becomes 1440 wide.
    if (width == CW_USEDEFAULT) {
        RECT work = GetWorkArea();
        width = overlapped ? work.Width() * 3 / 4 : 0;
        height = overlapped ? work.Height() * 3 / 4 : 0;
    }
    // The first top-level window of a size (the skin's main window) decides the scale it can be
    // shown at: the largest at which it fits the work area.
    static bool scaleFitted = false;
    // Done once, and before EnsureSurface below, which sizes the pixel buffer by the scale.
    // Children and windows without a size do not use up the one attempt.
    if (!scaleFitted && !(style & WS_CHILD) && width > 0 && height > 0) {
        scaleFitted = true;
        int before = DeviceScale();
        if (FitDeviceScale(width, height) != before)
            base::DebugTrace("display: a window of %dx%d does not fit the work area at scale %d; "
                             "scale %d",
                width, height, before, DeviceScale());
    }
    window.rect = { x, y, x + std::max(0, width), y + std::max(0, height) };
    if (style & WS_CHILD) {
        window.parent = parent;
        window.controlId = menuOrId;
        // The front of the list is the top: a new window starts in front of its siblings.
        parent->children.insert(parent->children.begin(), &window);
    } else {
        // A child passed as the parent stands for its top-level window, so what is stored as owner
        // is a top-level window.
        window.owner = parent ? TopLevelOf(parent) : nullptr;
        state.topLevel.insert(state.topLevel.begin(), &window);
        EnsureSurface(window);
    }
    HWND handle = window.Handle();
    // Only the unique_ptr moves; the Window stays where it is, so the reference and the pointers
    // in the lists hold. Find looks in this map, so the entry must exist before the back-end or
    // the procedure gets the handle.
    state.windows.emplace(window.id, std::move(created));
    if (!window.IsChild())
        CurrentBackend().WindowCreated(handle);

    // The values follow the field order of CREATESTRUCT, height before width and y before x. The
    // two text pointers belong to the caller's strings and end with this call.
    CREATESTRUCT create { parameter, instance, reinterpret_cast<void*>(menuOrId), parentHandle,
        height, width, y, x, style, title.c_str(), className.c_str(), exStyle };
    // A refusal goes through DestroyWindow, so the procedure still gets WM_DESTROY and
    // WM_NCDESTROY and can free what it has set up.
    if (!SendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        DestroyWindow(handle);
        return nullptr;
    }
    SendMessage(handle, WM_NCCALCSIZE, 0, 0);
    if (SendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The WM_CREATE handler may have destroyed the window and still returned 0; the reference
    // would then point to freed memory.
    if (!Find(handle))
        return nullptr;
    SendSizeAndMove(window);
    if ((style & WS_VISIBLE) && window.IsChild()) {
        // Children created visible simply are; top-level windows are shown and activated.
        window.style |= WS_VISIBLE;
        InvalidateRect(handle, nullptr, true);
    } else if (style & WS_VISIBLE) {
        ShowWindow(handle, SW_SHOW);
    }
    return Find(handle) ? handle : nullptr;
}

// Owned windows go first, then the tree is marked, hidden and relieved of the capture, and only
// then come the two rounds of messages. The next window is activated last, when this one is out of
// the list.
bool DestroyWindow(HWND handle)
{
    Window* window = Find(handle);
    // The flag turns away a second call for the same window, for instance from its own WM_DESTROY
    // handler.
    if (!window || window->destroying)
        return false;
    State& state = GetState();
    // Owned windows go first.
    std::vector<HWND> owned;
    // The handles are gathered first because DestroyWindow erases from the map being walked.
    // Handles and not pointers, since destroying one window may take others with it.
    for (auto& [id, other] : state.windows)
        if (other->owner == window)
            owned.push_back(other->Handle());
    for (HWND at : owned)
        DestroyWindow(at);
    window = Find(handle);
    if (!window)
        return false;
    // A std::function, so that the lambda can call itself. Marking the whole tree lets the capture
    // check below recognise a capture held by a descendant, and makes DestroyWindow refuse the
    // children while the messages run.
    std::function<void(Window&)> mark = [&](Window& at) {
        at.destroying = true;
        for (Window* child : at.children)
            mark(*child);
    };
    mark(*window);
    // Noted before the window is hidden, since hiding an active window changes state.active.
    bool wasActive = !window->IsChild() && state.active == handle;
    if (window->Visible())
        ShowWindow(handle, SW_HIDE);
    if (state.capture && (state.capture == handle || Find(state.capture)->destroying))
        ReleaseCapture();
    SendDestroy(*window);
    if (Find(handle))
        SendNcDestroyAndFree(*Find(handle));
    if (wasActive)
        ActivateNext();
    return true;
}

bool IsWindow(HWND handle)
{
    // Other programs' windows are not in our map: the marker bit is taken off and the rest
    // compared with the ids that the back-end lists.
    if (reinterpret_cast<uintptr_t>(handle) & kForeignBit) {
        uint64_t id = reinterpret_cast<uintptr_t>(handle) & ~kForeignBit;
        for (const Backend::ForeignWindow& foreign : CurrentBackend().ForeignWindows())
            if (foreign.id == id)
                return true;
        return false;
    }
    return Find(handle) != nullptr;
}

LRESULT CallWindowProc(
    WNDPROC procedure, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND handle, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    Window* window = Find(handle);
    if (!window)
        return 0;
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(handle, &paint);
        EndPaint(handle, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST: {
        // The words are read as signed, because screen coordinates can be negative, for instance
        // on a monitor to the left of the main one.
        POINT point { LowWordSigned(lParam), HighWordSigned(lParam) };
        RECT rect;
        GetWindowRect(handle, &rect);
        if (!rect.Contains(point))
            return HTNOWHERE;
        POINT client = point;
        ScreenToClient(handle, &client);
        RECT clientRect;
        GetClientRect(handle, &clientRect);
        if (clientRect.Contains(client))
            return HTCLIENT;
        // Between the frame and the client area at the top lies the caption.
        RECT insets = FrameInsets(window->style, window->exStyle);
        int32_t frame = insets.left;
        POINT inWindow { point.x - rect.left, point.y - rect.top };
        // With a frame of 4 and a caption of 18, insets.top is 22: rows 4 to 21 of the window are
        // the caption and rows 0 to 3 the border.
        if (inWindow.y >= frame && inWindow.y < insets.top
            && (window->style & WS_CAPTION) == WS_CAPTION)
            return HTCAPTION;
        return HTBORDER;
    }
    case WM_NCLBUTTONDOWN:
        if (wParam == static_cast<WPARAM>(HTCAPTION))
            StartCaptionDrag(handle, POINT { LowWordSigned(lParam), HighWordSigned(lParam) });
        return 0;
    case WM_SETCURSOR:
        // The low word of lParam is the hit-test code. The cursor of the window's class applies to
        // the client area only; elsewhere it is the arrow.
        if ((lParam & 0xFFFF) == static_cast<uint32_t>(HTCLIENT)) {
            SetCursor(window->windowClass->info.hCursor);
            return 1;
        }
        SetCursor(Cursor::Arrow);
        return 0;
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_SETTEXT:
        window->title = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
        NotifyBackend(*window);
        return 1;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(window->title.size());
    case WM_SETICON: {
        // lParam is an Icon (HICON's object) or 0; the result is the one it replaces.
        size_t slot = wParam == ICON_BIG ? 1 : 0;
        auto old = reinterpret_cast<LRESULT>(window->icons[slot].Get());
        window->icons[slot] = HICON(reinterpret_cast<Icon*>(lParam));
        NotifyBackend(*window);
        return old;
    }
    case WM_SYSCOMMAND:
        // The low four bits are masked off before comparing, so 0xF122 counts as SC_RESTORE too.
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            ShowWindow(handle, SW_RESTORE);
            SetForegroundWindow(handle);
        }
        return 0;
    case WM_GETMINMAXINFO:
    default:
        return 0;
    }
}

// A result of 0 may be a stored 0, an unknown index or a stale handle; the caller can't tell them
// apart.
intptr_t GetWindowLongPtr(HWND handle, int32_t index)
{
    Window* window = Find(handle);
    if (!window)
        return 0;
    switch (index) {
    case GWL_STYLE:
        return static_cast<intptr_t>(window->style);
    case GWL_EXSTYLE:
        return static_cast<intptr_t>(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    case GWLP_ID:
        return window->controlId;
    case GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(window->procedure);
    default:
        return 0;
    }
}

intptr_t SetWindowLongPtr(HWND handle, int32_t index, intptr_t value)
{
    Window* window = Find(handle);
    if (!window)
        return 0;
    intptr_t old = GetWindowLongPtr(handle, index);
    switch (index) {
    case GWL_STYLE: {
        // Visibility is changed through ShowWindow only.
        uint32_t visible = window->style & WS_VISIBLE;
        // The WS_VISIBLE bit in value is ignored and the present one kept. Changing it here would
        // skip WM_SHOWWINDOW, the repainting and the handling of focus and activation.
        window->style = (static_cast<uint32_t>(value) & ~WS_VISIBLE) | visible;
        NotifyBackend(*window);
        break;
    }
    case GWL_EXSTYLE:
        window->exStyle = static_cast<uint32_t>(value);
        NotifyBackend(*window);
        break;
    case GWLP_USERDATA:
        window->userData = value;
        break;
    case GWLP_ID:
        window->controlId = value;
        break;
    case GWLP_WNDPROC:
        // The returned old procedure is what a subclassing caller passes to CallWindowProc to hand
        // messages on.
        window->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    default:
        return 0;
    }
    return old;
}

// The text goes through WM_SETTEXT, so a window procedure can react to it or refuse it; the title
// itself is stored by DefWindowProc.
bool SetWindowText(HWND handle, const std::u16string& text)
{
    if (!Find(handle))
        return false;
    return SendMessage(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

// Reads the stored title directly and sends no WM_GETTEXT, so a procedure that keeps its text
// elsewhere is not asked. For other programs' windows the title comes from the back-end's list.
std::u16string GetWindowText(HWND handle)
{
    auto id = reinterpret_cast<uintptr_t>(handle);
    if (id & kForeignBit) {
        for (const Backend::ForeignWindow& foreign : CurrentBackend().ForeignWindows())
            if (foreign.id == (id & ~kForeignBit))
                return foreign.title;
        return {};
    }
    Window* window = Find(handle);
    return window ? window->title : std::u16string();
}

std::u16string GetClassName(HWND handle)
{
    Window* window = Find(handle);
    return window ? window->windowClass->info.lpszClassName : std::u16string();
}

// The map holds bare pointers and frees nothing: whoever sets a property still has to release its
// value. Setting a name again replaces the old pointer.
bool SetProp(HWND handle, const std::u16string& name, void* value)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    window->properties[name] = value;
    return true;
}

// Null means either that there is no such property or that null was stored.
void* GetProp(HWND handle, const std::u16string& name)
{
    Window* window = Find(handle);
    if (!window)
        return nullptr;
    auto found = window->properties.find(name);
    return found == window->properties.end() ? nullptr : found->second;
}

void* RemoveProp(HWND handle, const std::u16string& name)
{
    Window* window = Find(handle);
    if (!window)
        return nullptr;
    auto found = window->properties.find(name);
    if (found == window->properties.end())
        return nullptr;
    void* value = found->second;
    window->properties.erase(found);
    return value;
}

// For a top-level window the result is its owner, which is a different relation from the parent of
// a child.
HWND GetParent(HWND handle)
{
    Window* window = Find(handle);
    if (!window)
        return nullptr;
    if (window->IsChild())
        return window->parent ? window->parent->Handle() : nullptr;
    return window->owner ? window->owner->Handle() : nullptr;
}

// Siblings are listed from front to back, so GW_HWNDNEXT gives the window just behind this one and
// GW_HWNDPREV the one just in front. Both give null at the ends of the list.
HWND GetWindow(HWND handle, uint32_t relation)
{
    Window* window = Find(handle);
    if (!window)
        return nullptr;
    std::vector<Window*>& siblings = SiblingsOf(*window);
    auto at = std::find(siblings.begin(), siblings.end(), window);
    switch (relation) {
    case GW_HWNDNEXT:
        return at != siblings.end() && at + 1 != siblings.end() ? (*(at + 1))->Handle() : nullptr;
    case GW_HWNDPREV:
        return at != siblings.begin() && at != siblings.end() ? (*(at - 1))->Handle() : nullptr;
    case GW_OWNER:
        return window->owner ? window->owner->Handle() : nullptr;
    case GW_CHILD:
        return window->children.empty() ? nullptr : window->children.front()->Handle();
    default:
        return nullptr;
    }
}

HWND GetAncestorTopLevel(HWND handle)
{
    Window* window = Find(handle);
    return window ? TopLevelOf(window)->Handle() : nullptr;
}

bool GetWindowRect(HWND handle, RECT* rect)
{
    Window* window = Find(handle);
    if (!window || !rect)
        return false;
    if (!window->IsChild()) {
        *rect = window->rect;
        return true;
    }
    // A child's rectangle counts from its parent's client origin: with that origin at (104, 72) on
    // the screen, a child at (10, 20) starts at (114, 92).
    POINT parentOrigin = ClientOriginOnScreen(*window->parent);
    *rect = { parentOrigin.x + window->rect.left, parentOrigin.y + window->rect.top,
        parentOrigin.x + window->rect.right, parentOrigin.y + window->rect.bottom };
    return true;
}

bool GetClientRect(HWND handle, RECT* rect)
{
    Window* window = Find(handle);
    if (!window || !rect)
        return false;
    RECT client = ClientInWindow(*window);
    *rect = { 0, 0, client.Width(), client.Height() };
    return true;
}

// Adds the client origin, and ScreenToClient takes it off again. With the origin at (104, 72), the
// client point (10, 10) is (114, 82) on the screen.
bool ClientToScreen(HWND handle, POINT* point)
{
    Window* window = Find(handle);
    if (!window || !point)
        return false;
    POINT origin = ClientOriginOnScreen(*window);
    point->x += origin.x;
    point->y += origin.y;
    return true;
}

bool ScreenToClient(HWND handle, POINT* point)
{
    Window* window = Find(handle);
    if (!window || !point)
        return false;
    POINT origin = ClientOriginOnScreen(*window);
    point->x -= origin.x;
    point->y -= origin.y;
    return true;
}

// The reverse of ClientInWindow, using the same insets. A client area of (0, 0, 200, 100) with
// WS_OVERLAPPEDWINDOW becomes (-4, -22, 204, 104), a window of 208 x 126. The menu argument has no
// effect.
bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool, uint32_t exStyle)
{
    if (!rect)
        return false;
    RECT insets = FrameInsets(style, exStyle);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return true;
}

bool MoveWindow(HWND handle, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    return SetWindowPos(handle, nullptr, x, y, width, height,
        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool SetWindowPos(HWND handle, HWND insertAfter, int32_t x, int32_t y, int32_t width,
    int32_t height, uint32_t flags)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(handle, SW_HIDE);
    RECT old = window->rect;
    RECT next = old;
    if (!(flags & SWP_NOMOVE))
        next = { x, y, x + old.Width(), y + old.Height() };
    // Right and bottom are counted from the new left and top, so a move and a resize in one call
    // work together. Negative sizes become 0.
    if (!(flags & SWP_NOSIZE))
        next.right = next.left + std::max(0, width), next.bottom = next.top + std::max(0, height);
    if (!(flags & SWP_NOZORDER)) {
        std::vector<Window*>& siblings = SiblingsOf(*window);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
        // The special values find no window here: 1 lies below the first id, 0x10, and -1 and -2
        // have the foreign bit set. HWND_BOTTOM has its own branch; the others, like null, put the
        // window in front.
        Window* after = Find(insertAfter);
        if (insertAfter == HWND_BOTTOM)
            siblings.push_back(window);
        else if (after && after != window) {
            auto at = std::find(siblings.begin(), siblings.end(), after);
            // One past the entry means directly behind it. A window from another sibling list is
            // not found, and the moved window goes to the front.
            siblings.insert(at == siblings.end() ? siblings.begin() : at + 1, window);
        } else
            siblings.insert(siblings.begin(), window);
        if (insertAfter == HWND_TOPMOST)
            window->exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            window->exStyle &= ~WS_EX_TOPMOST;
    }
    bool moved = next.left != old.left || next.top != old.top;
    bool sized = next.Width() != old.Width() || next.Height() != old.Height();
    // Nothing has changed, so there are no messages and no repainting. A call that may change the
    // order goes on even without a move, so that the back-end hears of it.
    if (!moved && !sized && (flags & SWP_NOZORDER)) {
        return true;
    }
    // What the window covered before must be drawn again by its parent and siblings.
    if (window->IsChild() && window->Visible() && !(flags & SWP_NOREDRAW))
        InvalidateUncovered(*window->parent, old);
    window->rect = next;
    EnsureSurface(*window);
    NotifyBackend(*window);
    if (moved || sized)
        SendSizeAndMove(*window);
    // A top-level window that only moved keeps its pixels, because its surface goes along with it.
    // A child paints into a shared surface and has to be drawn at its new place.
    if (!(flags & SWP_NOREDRAW) && IsReallyVisible(*window) && (sized || window->IsChild()))
        InvalidateRect(handle, nullptr, true);
    return true;
}

// Returns whether the window was visible before, not whether the call worked: showing a hidden
// window gives false.
bool ShowWindow(HWND handle, int32_t command)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    bool wasVisible = window->Visible();
    State& state = GetState();
    if (command == SW_HIDE) {
        if (!wasVisible)
            return false;
        SendMessage(handle, WM_SHOWWINDOW, 0, 0);
        window->style &= ~WS_VISIBLE;
        if (window->IsChild())
            InvalidateUncovered(*window->parent, window->rect);
        NotifyBackend(*window);
        if (!window->IsChild() && state.active == handle) {
            // WS_VISIBLE is already cleared at this point, so ActivateNext passes over this window
            // when it looks for another.
            SetActiveWindow(nullptr);
            ActivateNext();
        }
        if (state.focus) {
            // Walks up from the focused window; meeting the hidden one on the way means that the
            // focus lies inside it and has to be given up.
            for (Window* at = Find(state.focus); at; at = at->IsChild() ? at->parent : nullptr)
                if (at == window) {
                    SetFocus(nullptr);
                    break;
                }
        }
        return true;
    }
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
        // A minimized window keeps WS_VISIBLE. The separate flag makes IsReallyVisible answer
        // false for it and its children, so their visible regions are empty.
        window->minimized = true;
        window->style |= WS_VISIBLE;
        NotifyBackend(*window);
        return wasVisible;
    }
    bool wasMinimized = window->minimized;
    window->minimized = false;
    // A window that was hidden as well is reported below, once WS_VISIBLE is set.
    if (wasMinimized && wasVisible)
        NotifyBackend(*window); // restored: the back-end shows it again
    if (!wasVisible) {
        SendMessage(handle, WM_SHOWWINDOW, 1, 0);
        if (!Find(handle))
            return false;
        window->style |= WS_VISIBLE;
        NotifyBackend(*window);
        InvalidateRect(handle, nullptr, true);
    }
    bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE
        && !(window->exStyle & WS_EX_NOACTIVATE) && !window->IsChild();
    if (activate)
        SetActiveWindow(handle);
    return wasVisible;
}

bool IsWindowVisible(HWND handle)
{
    Window* window = Find(handle);
    return window && IsReallyVisible(*window);
}

bool IsIconic(HWND handle)
{
    Window* window = Find(handle);
    return window && window->minimized;
}

bool SetWindowRgn(HWND handle, std::unique_ptr<Region> region, bool redraw)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    window->shape = std::move(region);
    NotifyBackend(*window);
    if (redraw)
        InvalidateRect(handle, nullptr, true);
    return true;
}

// The region still belongs to the window; the pointer ends with the next SetWindowRgn or with the
// window.
const Region* GetWindowRgn(HWND handle)
{
    Window* window = Find(handle);
    return window ? window->shape.get() : nullptr;
}

// Minimized windows count as visible here, while one that is being destroyed no longer does.
bool AnyWindowVisible()
{
    for (const Window* window : GetState().topLevel)
        if (window->Visible() && !window->destroying)
            return true;
    return false;
}

void EnumWindows(const std::function<bool(HWND)>& visit)
{
    // The visitor may create, destroy or reorder windows, so the loop runs over copied handles and
    // looks each one up before the visit. A false from the visitor ends everything, the other
    // programs' windows included.
    std::vector<HWND> ours;
    for (Window* top : GetState().topLevel)
        ours.push_back(top->Handle());
    for (HWND handle : ours)
        if (Find(handle) && !visit(handle))
            return;
    for (const Backend::ForeignWindow& foreign : CurrentBackend().ForeignWindows())
        if (!visit(reinterpret_cast<HWND>(static_cast<uintptr_t>(foreign.id) | kForeignBit)))
            return;
}

bool EnableWindow(HWND handle, bool enable)
{
    Window* window = Find(handle);
    if (!window)
        return false;
    bool wasDisabled = (window->style & WS_DISABLED) != 0;
    // True when the window is already in the wanted state; WM_ENABLE goes out only on a real
    // change. Enabling an enabled window compares false with false and returns at once.
    if (wasDisabled == !enable)
        return wasDisabled;
    if (enable)
        window->style &= ~WS_DISABLED;
    else
        window->style |= WS_DISABLED;
    if (!enable) {
        State& state = GetState();
        if (state.focus == handle)
            SetFocus(nullptr);
        if (state.capture == handle)
            ReleaseCapture();
    }
    SendMessage(handle, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

bool IsWindowEnabled(HWND handle)
{
    Window* window = Find(handle);
    return window && !(window->style & WS_DISABLED);
}

HWND SetFocus(HWND handle)
{
    State& state = GetState();
    Window* window = Find(handle);
    // A null handle is valid and takes the focus away. A stale handle or a disabled window is
    // refused, and the focus stays where it was.
    if (handle && (!window || (window->style & WS_DISABLED)))
        return nullptr;
    HWND old = state.focus;
    if (old == handle)
        return old;
    if (window) {
        Window* top = TopLevelOf(window);
        if (state.active != top->Handle())
            SetActiveWindow(top->Handle());
        window = Find(handle);
        if (!window)
            return nullptr;
    }
    state.focus = handle;
    if (Find(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
    // A WM_KILLFOCUS handler may have moved the focus on or destroyed the window; WM_SETFOCUS then
    // must not follow.
    if (Find(handle) && state.focus == handle)
        SendMessage(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    return GetState().focus;
}

HWND SetActiveWindow(HWND handle)
{
    State& state = GetState();
    Window* window = Find(handle);
    // The handle of a child activates its top-level window; null leaves no window active.
    if (window)
        window = TopLevelOf(window);
    HWND next = window ? window->Handle() : nullptr;
    HWND old = state.active;
    // This early return also ends the mutual calls between SetFocus and SetActiveWindow.
    if (old == next)
        return old;
    state.active = next;
    if (Find(old)) {
        SendMessage(old, WM_NCACTIVATE, 0, 0);
        SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(next));
    }
    if (window) {
        // Raise it in front of the other top-level windows.
        std::vector<Window*>& tops = state.topLevel;
        tops.erase(std::remove(tops.begin(), tops.end(), window), tops.end());
        tops.insert(tops.begin(), window);
        NotifyBackend(*window);
        SendMessage(next, WM_NCACTIVATE, 1, 0);
        SendMessage(next, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
        // The focus moves into the newly active window unless it is there already.
        Window* focus = Find(state.focus);
        if (Find(next) && state.active == next && (!focus || TopLevelOf(focus) != window))
            SetFocus(next);
    } else if (state.focus) {
        SetFocus(nullptr);
    }
    return old;
}

// Any value other than ICON_BIG selects the small icon.
HICON GetWindowIcon(HWND handle, WPARAM which)
{
    Window* window = Find(handle);
    return window ? window->icons[which == ICON_BIG ? 1 : 0] : HICON();
}

RECT GetWorkArea()
{
    return CurrentBackend().WorkArea();
}

int32_t GetSystemMetrics(int32_t index)
{
    switch (index) {
    case SM_CXSCREEN:
        return CurrentBackend().ScreenSize().cx;
    case SM_CYSCREEN:
        return CurrentBackend().ScreenSize().cy;
    case SM_CXVSCROLL:
        return 17;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

HWND GetActiveWindow()
{
    return GetState().active;
}

bool SetForegroundWindow(HWND handle)
{
    // The comma expression makes the result say whether the handle names one of our windows; the
    // previously active window that SetActiveWindow returns is dropped.
    return Find(handle) && (SetActiveWindow(handle), true);
}

HWND SetCapture(HWND handle)
{
    State& state = GetState();
    HWND old = state.capture;
    // A stale handle leaves the capture with its present holder; ReleaseCapture is the way to give
    // it up.
    if (!Find(handle))
        return old;
    state.capture = handle;
    if (old && old != handle && Find(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(handle));
    return old;
}

bool ReleaseCapture()
{
    State& state = GetState();
    HWND old = state.capture;
    // Cleared before the message goes out, so a handler that calls ReleaseCapture again finds no
    // holder and sends nothing more.
    state.capture = nullptr;
    if (old && Find(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture()
{
    return GetState().capture;
}

Cursor SetCursor(Cursor cursor)
{
    State& state = GetState();
    Cursor old = state.cursor;
    // The back-end is told only of a real change, since DefWindowProc sets the cursor again at
    // each WM_SETCURSOR.
    if (old != cursor) {
        state.cursor = cursor;
        CurrentBackend().SetCursorShape(cursor);
    }
    return old;
}

// The surface belongs to the top-level window. EnsureSurface swaps in a new pixel vector when the
// size or scale changes, so pointers into the pixels must not be kept across a resize.
Surface* GetWindowSurface(HWND handle)
{
    Window* window = Find(handle);
    if (!window)
        return nullptr;
    return TopLevelOf(window)->surface.get();
}

namespace detail {

void RefreshWindowDC(DeviceContext& dc)
{
    Window* window = Find(dc.window);
    if (!window) {
        // With no surface, FillSolidRect draws nothing, so a device context may outlive its
        // window.
        dc.surface = nullptr;
        dc.visible = Region();
        return;
    }
    dc.surface = TopLevelOf(window)->surface.get();
    dc.origin = ClientOriginInTopLevel(*window);
    dc.visible = VisibleClientRegion(*window);
}

} // namespace detail

// The caller owns the result and has to hand it to ReleaseDC, which deletes it. Because
// followsWindow is set, FillSolidRect works out origin and clip anew each time, so moves and
// covering windows are respected.
HDC GetDC(HWND handle)
{
    Window* window = Find(handle);
    if (!window)
        return nullptr;
    auto* dc = new DeviceContext;
    dc->window = handle;
    dc->followsWindow = true;
    RefreshWindowDC(*dc);
    // The system's defaults: a black solid pen and a white brush.
    dc->state.pen = CreatePen(PS_SOLID, 1, 0);
    dc->state.brush = CreateSolidBrush(0xFFFFFF);
    return dc;
}

int32_t ReleaseDC(HWND, HDC dc)
{
    delete dc;
    return dc ? 1 : 0;
}

// Writes the colour over the old pixels without blending. Clipping is done in logical pixels, then
// the area is scaled: (0, 0, 10, 5) with the origin at (14, 42) is (14, 42, 24, 47), and at scale
// 2 it fills (28, 84, 48, 94).
void FillSolidRect(HDC dc, const RECT& rect, uint32_t argb)
{
    if (dc && dc->followsWindow)
        RefreshWindowDC(*dc);
    if (!dc || !dc->surface)
        return;
    Region area(RECT { rect.left + dc->origin.x, rect.top + dc->origin.y, rect.right + dc->origin.x,
        rect.bottom + dc->origin.y });
    area.Intersect(dc->visible);
    area = area.Scaled(dc->surface->scale);
    // std::fill_n does not check bounds, so the area is cut to the buffer even though it is
    // already clipped to the window.
    area.Intersect(RECT { 0, 0, dc->surface->width, dc->surface->height });
    for (const RECT& box : area.Rects())
        for (int32_t y = box.top; y < box.bottom; ++y)
            std::fill_n(
                &dc->surface->pixels[static_cast<size_t>(y) * dc->surface->width + box.left],
                box.Width(), argb);
}

} // namespace platform
