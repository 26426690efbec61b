// The X11 back-end.
//
// Sections:
//   keys ................... key symbols to virtual keys
//   X11Backend
//     the clipboard ........ the CLIPBOARD selection, owned and asked for
//     the screen ........... depth, display modes, the work area, the clock
//     events ............... Wake, WaitForEvents
//     top-level windows .... creation, destruction, changes, presenting surfaces, drags,
//                            cursors
//     native children ...... the web view's embedded window (XEmbed), focus between them
//     foreign windows ...... other programs' windows the launcher may close
//     shared memory ........ MIT-SHM images
//     syncing .............. geometry, shape, title, icon, state to the X window
//     Handle ............... X events to input and window messages
#include "X11Backend.h"

#include "base/Charset.h"
#include "base/Environment.h"
#include "platform/ImageList.h"
#include "platform/Input.h"
#include "platform/MessageBoxWindow.h"
#include "platform/Process.h"
#include "platform/Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

struct KeyMapping {
    KeySym symbol;
    uint32_t virtualKey;
};

// X key symbols to the virtual keys the toolkit handles; letters and digits map to their
// upper-case characters.
constexpr KeyMapping kKeys[] = {
    { XK_BackSpace, VK_BACK },
    { XK_Tab, VK_TAB },
    { XK_ISO_Left_Tab, VK_TAB },
    { XK_Return, VK_RETURN },
    { XK_KP_Enter, VK_RETURN },
    { XK_Escape, VK_ESCAPE },
    { XK_space, VK_SPACE },
    { XK_Prior, VK_PRIOR },
    { XK_Next, VK_NEXT },
    { XK_End, VK_END },
    { XK_Home, VK_HOME },
    { XK_Left, VK_LEFT },
    { XK_Up, VK_UP },
    { XK_Right, VK_RIGHT },
    { XK_Down, VK_DOWN },
    { XK_Delete, VK_DELETE },
    { XK_Shift_L, VK_SHIFT },
    { XK_Shift_R, VK_SHIFT },
    { XK_Control_L, VK_CONTROL },
    { XK_Control_R, VK_CONTROL },
    { XK_Alt_L, VK_MENU },
    { XK_Alt_R, VK_MENU },
};

uint32_t VirtualKey(KeySym symbol)
{
    if (symbol >= XK_a && symbol <= XK_z)
        return static_cast<uint32_t>('A' + (symbol - XK_a));
    if (symbol >= XK_A && symbol <= XK_Z)
        return static_cast<uint32_t>(symbol);
    if (symbol >= XK_0 && symbol <= XK_9)
        return static_cast<uint32_t>(symbol);
    if (symbol >= XK_F1 && symbol <= XK_F12)
        return static_cast<uint32_t>(0x70 + (symbol - XK_F1));
    for (const KeyMapping& mapping : kKeys)
        if (mapping.symbol == symbol)
            return mapping.virtualKey;
    return 0;
}

// The code of the last X error, for requests whose failure we need to notice (attaching
// shared memory to a server on another machine).
int s_lastError = 0;

// Errors of requests about windows that went away in the meantime (another program's window
// closed while we read its title) are expected; Xlib's default would end the process.
int IgnoreError(Display*, XErrorEvent* error)
{
    s_lastError = error->error_code;
    std::fprintf(stderr, "x11: request %d failed with error %d (ignored)\n", error->request_code,
        error->error_code);
    return 0;
}

class X11Backend final : public Backend {
public:
    X11Backend(Display* display)
        : m_display(display)
        , m_screen(DefaultScreen(display))
        , m_root(RootWindow(display, m_screen))
        , m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        XSetErrorHandler(IgnoreError);
        m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        m_clientList = XInternAtom(m_display, "_NET_CLIENT_LIST_STACKING", False);
        m_motifHints = XInternAtom(m_display, "_MOTIF_WM_HINTS", False);
        m_moveResize = XInternAtom(m_display, "_NET_WM_MOVERESIZE", False);
        m_supportingCheck = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        m_embed = XInternAtom(m_display, "_XEMBED", False);
        m_embedInfo = XInternAtom(m_display, "_XEMBED_INFO", False);
        int eventBase, errorBase;
        m_shape = XShapeQueryExtension(m_display, &eventBase, &errorBase);
        // Shared memory reaches only a server on this machine; the first attach tells.
        m_sharedMemory = XShmQueryExtension(m_display) && !env::Flag(env::Setting::NoSharedMemory);
        m_inputMethod = XOpenIM(m_display, nullptr, nullptr, nullptr);
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, m_root, &attributes);
        m_depth = attributes.depth;
        m_visual = DefaultVisual(m_display, m_screen);
        m_gc = DefaultGC(m_display, m_screen);
        m_clipboardAtom = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_transfer = XInternAtom(m_display, "CLIENTUPDATE_CLIPBOARD", False);
        // An unmapped window of our own owns the clipboard and receives what others send.
        m_selectionWindow = XCreateSimpleWindow(m_display, m_root, 0, 0, 1, 1, 0, 0, 0);
    }

    // CLIPBOARD: we own it with our text, and answer other programs' requests from the loop.
    void SetClipboardText(const std::u16string& text) override
    {
        m_clipboardText = base::ToUtf8(text);
        XSetSelectionOwner(m_display, m_clipboardAtom, m_selectionWindow, CurrentTime);
        XFlush(m_display);
    }

    // Our own text when we own CLIPBOARD; else the owner is asked for UTF-8 text and given a
    // second to answer (other events stay queued meanwhile).
    std::optional<std::u16string> ClipboardText() override
    {
        ::Window owner = XGetSelectionOwner(m_display, m_clipboardAtom);
        if (owner == m_selectionWindow)
            return base::FromUtf8(m_clipboardText);
        if (owner == None)
            return std::nullopt;
        XConvertSelection(
            m_display, m_clipboardAtom, m_utf8, m_transfer, m_selectionWindow, CurrentTime);
        XFlush(m_display);
        XEvent event;
        for (int waited = 0; waited < 1000; waited += 5) {
            if (XCheckTypedWindowEvent(m_display, m_selectionWindow, SelectionNotify, &event)) {
                if (event.xselection.property == None)
                    return std::nullopt;
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char* data = nullptr;
                std::optional<std::u16string> text;
                if (XGetWindowProperty(m_display, m_selectionWindow, m_transfer, 0, 1 << 20, True,
                        AnyPropertyType, &type, &format, &count, &after, &data)
                        == Success
                    && data && format == 8)
                    text = base::FromUtf8(std::string(reinterpret_cast<char*>(data), count));
                if (data)
                    XFree(data);
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    void AnswerSelectionRequest(const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        Atom property = request.property != None ? request.property : request.target;
        if (request.selection == m_clipboardAtom && request.target == m_targets) {
            Atom targets[] = { m_targets, m_utf8, XA_STRING };
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(targets), 3);
            reply.xselection.property = property;
        } else if (request.selection == m_clipboardAtom
            && (request.target == m_utf8 || request.target == XA_STRING)) {
            XChangeProperty(m_display, request.requestor, property, request.target, 8,
                PropModeReplace, reinterpret_cast<const unsigned char*>(m_clipboardText.data()),
                static_cast<int>(m_clipboardText.size()));
            reply.xselection.property = property;
        }
        XSendEvent(m_display, request.requestor, False, 0, &reply);
        XFlush(m_display);
    }

    ~X11Backend() override
    {
        for (auto& [window, info] : m_windows)
            DestroyNative(info);
        if (m_inputMethod)
            XCloseIM(m_inputMethod);
        XCloseDisplay(m_display);
        close(m_wake);
    }

    const char* Name() const override { return "x11"; }

    int MessageBox(
        const std::u16string& text, const std::u16string& caption, uint32_t type) override
    {
        // The text also goes to the log, where a player's report can quote it.
        std::fprintf(stderr, "MessageBox [%s]: %s\n", base::ToUtf8(caption).c_str(),
            base::ToUtf8(text).c_str());
        std::fflush(stderr);
        return ShowMessageBoxWindow(text, caption, type);
    }

    int ScreenBitsPerPixel() override
    {
        int count = 0;
        XPixmapFormatValues* formats = XListPixmapFormats(m_display, &count);
        int bits = m_depth;
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == m_depth)
                bits = formats[i].bits_per_pixel;
        if (formats)
            XFree(formats);
        return bits;
    }

    int CurrentDisplayFormat() override
    {
        if (m_depth == 16 && m_visual->red_mask == 0xF800 && m_visual->green_mask == 0x07E0)
            return kDisplayFormatR5G6B5;
        return m_depth == 24 ? 22 : 0;
    }

    uint32_t TickCount() override
    {
        auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }

    SIZE ScreenSize() override
    {
        int32_t scale = DeviceScale();
        return { DisplayWidth(m_display, m_screen) / scale,
            DisplayHeight(m_display, m_screen) / scale };
    }

    // GDK_SCALE where it is set, as the desktop's toolkits take it; else Xft.dpi from the
    // X resources, 96 dots per inch to a scale of 1, rounded to the nearest whole scale.
    int DesktopScale() override
    {
        if (const char* gdk = std::getenv("GDK_SCALE"); gdk && *gdk) {
            char* end = nullptr;
            long scale = std::strtol(gdk, &end, 10);
            if (*end == '\0' && scale >= 1)
                return static_cast<int>(std::min<long>(scale, kMaxDeviceScale));
        }
        const char* resources = XResourceManagerString(m_display);
        if (!resources)
            return 1;
        std::string_view text(resources);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            std::string_view line = text.substr(
                at, end == std::string_view::npos ? std::string_view::npos : end - at);
            at = end == std::string_view::npos ? text.size() : end + 1;
            constexpr std::string_view key = "Xft.dpi:";
            if (line.substr(0, key.size()) != key)
                continue;
            std::string value(line.substr(key.size()));
            double dpi = std::strtod(value.c_str(), nullptr);
            if (dpi <= 0)
                return 1;
            return std::clamp(static_cast<int>(std::lround(dpi / 96.0)), 1, kMaxDeviceScale);
        }
        return 1;
    }

    static RECT ToDevice(const RECT& rect)
    {
        int32_t scale = DeviceScale();
        return { rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale };
    }

    // _NET_WORKAREA of the first desktop, where a window manager publishes one.
    RECT WorkArea() override
    {
        SIZE size = ScreenSize();
        RECT area { 0, 0, size.cx, size.cy };
        int32_t scale = DeviceScale();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Atom workArea = XInternAtom(m_display, "_NET_WORKAREA", False);
        if (XGetWindowProperty(m_display, m_root, workArea, 0, 4, False, XA_CARDINAL, &type,
                &format, &count, &after, &data)
                == Success
            && data && format == 32 && count >= 4) {
            const long* values = reinterpret_cast<const long*>(data);
            RECT published { static_cast<int32_t>(values[0]) / scale,
                static_cast<int32_t>(values[1]) / scale,
                static_cast<int32_t>(values[0] + values[2]) / scale,
                static_cast<int32_t>(values[1] + values[3]) / scale };
            if (published.Width() > 0 && published.Height() > 0)
                area = published;
        }
        if (data)
            XFree(data);
        return area;
    }

    // One adapter per connected output, with the modes XRandR lists for it.
    std::vector<DisplayAdapter> DisplayAdapters() override
    {
        std::vector<DisplayAdapter> adapters;
        int eventBase = 0, errorBase = 0;
        if (!XRRQueryExtension(m_display, &eventBase, &errorBase))
            return adapters;
        XRRScreenResources* resources
            = XRRGetScreenResourcesCurrent(m_display, RootWindow(m_display, m_screen));
        if (!resources)
            return adapters;
        int format = CurrentDisplayFormat() ? CurrentDisplayFormat() : 22;
        for (int o = 0; o < resources->noutput; ++o) {
            XRROutputInfo* output = XRRGetOutputInfo(m_display, resources, resources->outputs[o]);
            if (!output)
                continue;
            if (output->connection == RR_Connected) {
                DisplayAdapter adapter;
                adapter.description = base::FromUtf8(std::string(output->name, output->nameLen));
                for (int m = 0; m < output->nmode; ++m) {
                    for (int k = 0; k < resources->nmode; ++k) {
                        const XRRModeInfo& mode = resources->modes[k];
                        if (mode.id != output->modes[m])
                            continue;
                        double frame = static_cast<double>(mode.hTotal) * mode.vTotal;
                        auto refresh = static_cast<uint32_t>(
                            frame > 0 ? static_cast<double>(mode.dotClock) / frame + 0.5 : 60);
                        adapter.modes.push_back({ mode.width, mode.height, refresh, format });
                    }
                }
                adapters.push_back(std::move(adapter));
            }
            XRRFreeOutputInfo(output);
        }
        XRRFreeScreenResources(resources);
        return adapters;
    }

    void Wake() override
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
    }

    void WaitForEvents(int32_t timeout) override
    {
        XFlush(m_display);
        // The X connection, posted messages, the end of programs we started and watched
        // descriptors; events already read from the X connection end the wait at once.
        std::vector<pollfd> fds { { ConnectionNumber(m_display), POLLIN, 0 },
            { m_wake, POLLIN, 0 } };
        for (int descriptor : ReleasedProgramDescriptors())
            fds.push_back({ descriptor, POLLIN, 0 });
        size_t firstWatched = fds.size();
        for (int descriptor : WatchedDescriptors())
            fds.push_back({ descriptor, POLLIN, 0 });
        poll(fds.data(), fds.size(), XPending(m_display) ? 0 : timeout);
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t read = ::read(m_wake, &count, sizeof count);
        }
        for (size_t i = firstWatched; i < fds.size(); ++i)
            if (fds[i].revents)
                DescriptorReady(fds[i].fd);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (XFilterEvent(&event, None))
                continue;
            Handle(event);
        }
    }

    void WindowCreated(HWND window) override
    {
        RECT rect;
        GetWindowRect(window, &rect);
        bool popup = GetWindow(window, GW_OWNER) != nullptr;
        XSetWindowAttributes attributes {};
        attributes.override_redirect = popup ? True : False;
        attributes.background_pixel = BlackPixel(m_display, m_screen);
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask
            | PointerMotionMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask
            | FocusChangeMask | LeaveWindowMask;
        Native info;
        info.window = window;
        RECT device = ToDevice(rect);
        info.id = XCreateWindow(m_display, m_root, device.left, device.top,
            static_cast<unsigned>(std::max(1, device.Width())),
            static_cast<unsigned>(std::max(1, device.Height())), 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XSetWMProtocols(m_display, info.id, &m_deleteWindow, 1);
        // The place we chose is meant: a window manager keeps it instead of placing the window.
        XSizeHints placement {};
        placement.flags = USPosition | PPosition | PSize;
        placement.x = device.left;
        placement.y = device.top;
        placement.width = device.Width();
        placement.height = device.Height();
        XSetWMNormalHints(m_display, info.id, &placement);
        // No decorations: the skin draws the whole window.
        long hints[5] = { 2, 0, 0, 0, 0 };
        XChangeProperty(m_display, info.id, m_motifHints, m_motifHints, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(hints), 5);
        if (m_inputMethod)
            info.inputContext
                = XCreateIC(m_inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                    XNClientWindow, info.id, XNFocusWindow, info.id, nullptr);
        info.rect = rect;
        m_byHandle[window] = info.id;
        m_windows[info.id] = info;
        Sync(m_windows[info.id]);
    }

    void WindowDestroyed(HWND window) override
    {
        auto found = m_byHandle.find(window);
        if (found == m_byHandle.end())
            return;
        // Its native children go with it.
        std::erase_if(m_children, [this, top = found->second](const auto& entry) {
            if (entry.second.topLevel != top)
                return false;
            m_plugs.erase(entry.second.plug);
            if (m_focusedChild == entry.first)
                m_focusedChild = 0;
            return true;
        });
        m_proxies.erase(m_windows[found->second].focusProxy);
        DestroyNative(m_windows[found->second]);
        m_windows.erase(found->second);
        m_byHandle.erase(found);
        XFlush(m_display);
    }

    void WindowChanged(HWND window) override
    {
        if (Native* info = Lookup(window))
            Sync(*info);
    }

    void Present(HWND window, const RECT& area) override
    {
        Native* info = Lookup(window);
        Surface* surface = GetWindowSurface(window);
        if (!info || !surface || surface->width == 0 || surface->height == 0)
            return;
        RECT pixels = ToDevice(area);
        RECT clipped { std::max(0, pixels.left), std::max(0, pixels.top),
            std::min(surface->width, pixels.right), std::min(surface->height, pixels.bottom) };
        if (clipped.IsEmpty())
            return;
        if (m_sharedMemory && PresentShared(*info, *surface, clipped))
            return;
        // The surface's 0xAARRGGBB pixels are the server's 24-bit TrueColor layout as they are.
        XImage* image = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap,
            0, reinterpret_cast<char*>(surface->pixels.data()),
            static_cast<unsigned>(surface->width), static_cast<unsigned>(surface->height), 32,
            surface->width * 4);
        if (!image)
            return;
        XPutImage(m_display, info->id, m_gc, image, clipped.left, clipped.top, clipped.left,
            clipped.top, static_cast<unsigned>(clipped.Width()),
            static_cast<unsigned>(clipped.Height()));
        image->data = nullptr; // the surface owns the pixels
        XDestroyImage(image);
        XFlush(m_display);
    }

    bool BeginWindowDrag(HWND window, POINT screen) override
    {
        Native* info = Lookup(window);
        if (!info || !WindowManagerRunning())
            return false;
        // The window manager moves the window (_NET_WM_MOVERESIZE, direction 8: move).
        XUngrabPointer(m_display, CurrentTime);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = info->id;
        event.xclient.message_type = m_moveResize;
        event.xclient.format = 32;
        event.xclient.data.l[0] = screen.x * DeviceScale();
        event.xclient.data.l[1] = screen.y * DeviceScale();
        event.xclient.data.l[2] = 8;
        event.xclient.data.l[3] = Button1;
        event.xclient.data.l[4] = 1;
        XSendEvent(
            m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(m_display);
        return true;
    }

    void SetCursorShape(Cursor cursor) override
    {
        unsigned shape = XC_left_ptr;
        switch (cursor) {
        case Cursor::Hand:
            shape = XC_hand2;
            break;
        case Cursor::IBeam:
            shape = XC_xterm;
            break;
        case Cursor::SizeWE:
            shape = XC_sb_h_double_arrow;
            break;
        case Cursor::Wait:
            shape = XC_watch;
            break;
        default:
            break;
        }
        ::Cursor native = XCreateFontCursor(m_display, shape);
        for (auto& [id, info] : m_windows)
            XDefineCursor(m_display, id, native);
        XFreeCursor(m_display, native);
    }

    uint64_t CreateNativeChild(HWND parent) override
    {
        // A child window of ours is drawn into its top-level window: the X child goes there.
        Native* top = Lookup(GetAncestorTopLevel(parent));
        if (!top)
            return 0;
        XSetWindowAttributes attributes {};
        // Blank until a page draws, and blank again when the program that drew it is gone.
        attributes.background_pixel = WhitePixel(m_display, m_screen);
        attributes.event_mask = SubstructureNotifyMask | SubstructureRedirectMask;
        NativeChild child;
        child.parent = parent;
        child.topLevel = top->id;
        child.id = XCreateWindow(m_display, top->id, 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
            CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        m_children[child.id] = child;
        if (!top->focusProxy) {
            // The keyboard's place while the window has it: a window outside the embedded
            // ones, so that keys do not go to a page merely because the pointer is over it.
            XSetWindowAttributes proxy {};
            proxy.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask;
            top->focusProxy = XCreateWindow(m_display, top->id, -1, -1, 1, 1, 0, 0, InputOnly,
                CopyFromParent, CWEventMask, &proxy);
            XMapWindow(m_display, top->focusProxy);
            m_proxies[top->focusProxy] = top->id;
            if (top->inputContext)
                XSetICValues(top->inputContext, XNFocusWindow, top->focusProxy, nullptr);
        }
        XFlush(m_display);
        return child.id;
    }

    void PlaceNativeChild(uint64_t id, const RECT& rect, bool visible) override
    {
        NativeChild* child = Child(id);
        if (!child)
            return;
        // Client coordinates of the parent (perhaps a child window of ours) to those of the
        // top-level X window.
        POINT origin { 0, 0 };
        ClientToScreen(child->parent, &origin);
        RECT window;
        GetWindowRect(GetAncestorTopLevel(child->parent), &window);
        int32_t dx = origin.x - window.left, dy = origin.y - window.top;
        // The X windows are placed in device pixels.
        RECT placed
            = ToDevice({ rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy });
        bool shows = visible && rect.Width() > 0 && rect.Height() > 0;
        if (!(placed == child->rect) && rect.Width() > 0 && rect.Height() > 0) {
            child->rect = placed;
            XMoveResizeWindow(m_display, child->id, placed.left, placed.top,
                static_cast<unsigned>(placed.Width()), static_cast<unsigned>(placed.Height()));
            if (child->plug)
                XMoveResizeWindow(m_display, child->plug, 0, 0,
                    static_cast<unsigned>(placed.Width()), static_cast<unsigned>(placed.Height()));
        }
        if (shows != child->visible) {
            child->visible = shows;
            if (shows)
                XMapWindow(m_display, child->id);
            else
                XUnmapWindow(m_display, child->id);
            if (!shows && m_focusedChild == child->id)
                BlurNativeChild(id);
            // Done on the server before the embedded program hears that it shows again.
            XSync(m_display, False);
        }
        XFlush(m_display);
    }

    void FocusNativeChild(uint64_t id, FocusAt at) override
    {
        NativeChild* child = Child(id);
        if (!child || !child->plug || !child->visible)
            return;
        // A click gave it the keyboard already (the toolkit's focus follows and asks again).
        if (m_focusedChild == child->id && at == FocusAt::Current)
            return;
        XSetInputFocus(m_display, child->plug, RevertToParent, CurrentTime);
        m_focusedChild = child->id;
        SendEmbed(child->plug, kEmbedWindowActivate, 0, 0, 0);
        // On the X connection, so that keys typed right after arrive after it.
        SendEmbed(child->plug, kEmbedFocusIn,
            at == FocusAt::First      ? kFocusFirst
                : at == FocusAt::Last ? kFocusLast
                                      : kFocusCurrent,
            0, 0);
        XFlush(m_display);
    }

    void BlurNativeChild(uint64_t id) override
    {
        NativeChild* child = Child(id);
        if (!child || m_focusedChild != child->id)
            return;
        m_focusedChild = 0;
        if (child->plug)
            SendEmbed(child->plug, kEmbedFocusOut, 0, 0, 0);
        KeyboardToWindow(child->topLevel);
        XFlush(m_display);
    }

    void DestroyNativeChild(uint64_t id) override
    {
        NativeChild* child = Child(id);
        if (!child)
            return;
        if (m_focusedChild == child->id)
            BlurNativeChild(id);
        if (child->plug) {
            // Handed back to the root, unseen, the embedded window closes itself and its
            // program ends cleanly instead of finding its window destroyed under it.
            XUnmapWindow(m_display, child->plug);
            XReparentWindow(m_display, child->plug, m_root, 0, 0);
            m_plugs.erase(child->plug);
        }
        XDestroyWindow(m_display, child->id);
        m_children.erase(child->id);
        XFlush(m_display);
    }

    std::vector<ForeignWindow> ForeignWindows() override
    {
        std::vector<::Window> stack = ClientStack();
        std::vector<ForeignWindow> result;
        // Front to back.
        for (auto at = stack.rbegin(); at != stack.rend(); ++at) {
            if (m_windows.count(*at))
                continue;
            std::u16string title = Title(*at);
            if (!title.empty())
                result.push_back({ static_cast<uint64_t>(*at), title });
        }
        return result;
    }

    bool CloseForeignWindow(uint64_t id) override
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = static_cast<::Window>(id);
        event.xclient.message_type = m_protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(m_deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        bool sent
            = XSendEvent(m_display, static_cast<::Window>(id), False, NoEventMask, &event) != 0;
        XFlush(m_display);
        return sent;
    }

private:
    // The messages and details of the embedding protocol (XEmbed) that we speak as embedder.
    static constexpr long kEmbedEmbeddedNotify = 0;
    static constexpr long kEmbedWindowActivate = 1;
    static constexpr long kEmbedWindowDeactivate = 2;
    static constexpr long kEmbedRequestFocus = 3;
    static constexpr long kEmbedFocusIn = 4;
    static constexpr long kEmbedFocusOut = 5;
    static constexpr long kEmbedFocusNext = 6;
    static constexpr long kEmbedFocusPrev = 7;
    static constexpr long kFocusCurrent = 0;
    static constexpr long kFocusFirst = 1;
    static constexpr long kFocusLast = 2;
    static constexpr unsigned long kEmbedMapped = 1;

    // A child window of one of our top-level windows, and the window another program plugged
    // into it.
    struct NativeChild {
        ::Window id = 0;
        ::Window topLevel = 0;
        HWND parent = nullptr;
        RECT rect;
        bool visible = false;
        ::Window plug = 0;
    };

    NativeChild* Child(uint64_t id)
    {
        auto found = m_children.find(static_cast<::Window>(id));
        return found == m_children.end() ? nullptr : &found->second;
    }

    void SendEmbed(::Window plug, long message, long detail, long data1, long data2)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = plug;
        event.xclient.message_type = m_embed;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = message;
        event.xclient.data.l[2] = detail;
        event.xclient.data.l[3] = data1;
        event.xclient.data.l[4] = data2;
        XSendEvent(m_display, plug, False, NoEventMask, &event);
    }

    // A window appeared in a child of ours: it is the embedded program's. We tell it so, give
    // it our size, and map it when it says it wants to be seen.
    void Embed(NativeChild& child, ::Window plug)
    {
        if (child.plug == plug)
            return;
        if (child.plug)
            m_plugs.erase(child.plug);
        child.plug = plug;
        m_plugs[plug] = child.id;
        XSelectInput(m_display, plug, PropertyChangeMask);
        if (child.rect.Width() > 0 && child.rect.Height() > 0)
            XMoveResizeWindow(m_display, plug, 0, 0, static_cast<unsigned>(child.rect.Width()),
                static_cast<unsigned>(child.rect.Height()));
        SendEmbed(plug, kEmbedEmbeddedNotify, 0, static_cast<long>(child.id), 0);
        if (GetActiveWindow() == GetAncestorTopLevel(child.parent))
            SendEmbed(plug, kEmbedWindowActivate, 0, 0, 0);
        FollowEmbedInfo(child);
        XFlush(m_display);
    }

    // Maps or unmaps the plugged window as its _XEMBED_INFO asks.
    void FollowEmbedInfo(NativeChild& child)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        bool mapped = true; // without the property: shown
        if (XGetWindowProperty(m_display, child.plug, m_embedInfo, 0, 2, False, AnyPropertyType,
                &type, &format, &count, &after, &data)
                == Success
            && data && format == 32 && count >= 2)
            mapped = (reinterpret_cast<unsigned long*>(data)[1] & kEmbedMapped) != 0;
        if (data)
            XFree(data);
        if (mapped)
            XMapWindow(m_display, child.plug);
        else
            XUnmapWindow(m_display, child.plug);
    }

    void ForgetPlug(NativeChild& child)
    {
        if (m_focusedChild == child.id) {
            m_focusedChild = 0;
            KeyboardToWindow(child.topLevel);
        }
        m_plugs.erase(child.plug);
        child.plug = 0;
    }

    // Events of native children and of what is plugged into them; false for other events.
    bool HandleNativeChild(XEvent& event)
    {
        if (event.type == PropertyNotify) {
            auto plug = m_plugs.find(event.xproperty.window);
            if (plug == m_plugs.end())
                return false;
            if (event.xproperty.atom == m_embedInfo)
                FollowEmbedInfo(m_children[plug->second]);
            return true;
        }
        auto found = m_children.find(event.xany.window);
        if (found == m_children.end())
            return false;
        NativeChild& child = found->second;
        switch (event.type) {
        case CreateNotify:
            Embed(child, event.xcreatewindow.window);
            break;
        case ReparentNotify:
            if (event.xreparent.parent == child.id)
                Embed(child, event.xreparent.window);
            else if (event.xreparent.window == child.plug)
                ForgetPlug(child);
            break;
        case DestroyNotify:
            // The embedded program ended: the child shows blank.
            if (event.xdestroywindow.window == child.plug)
                ForgetPlug(child);
            break;
        case MapRequest:
            XMapWindow(m_display, event.xmaprequest.window);
            break;
        case ConfigureRequest: {
            // The embedded window has the child's size, whatever it asks for. As a window
            // manager does, we answer the request with the geometry it has (a request that
            // changes nothing gets no real ConfigureNotify, and GTK holds its drawing until
            // its request is answered).
            ::Window plug = event.xconfigurerequest.window;
            int32_t width = std::max(1, child.rect.Width());
            int32_t height = std::max(1, child.rect.Height());
            XMoveResizeWindow(
                m_display, plug, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
            XEvent answer {};
            answer.xconfigure.type = ConfigureNotify;
            answer.xconfigure.display = m_display;
            answer.xconfigure.event = plug;
            answer.xconfigure.window = plug;
            // Where the plug is on the screen, as a window manager's answer says.
            ::Window below;
            XTranslateCoordinates(m_display, child.id, m_root, 0, 0, &answer.xconfigure.x,
                &answer.xconfigure.y, &below);
            answer.xconfigure.width = width;
            answer.xconfigure.height = height;
            answer.xconfigure.above = None;
            answer.xconfigure.override_redirect = False;
            XSendEvent(m_display, plug, False, StructureNotifyMask, &answer);
            break;
        }
        case ClientMessage:
            if (event.xclient.message_type != m_embed)
                break;
            if (event.xclient.data.l[1] == kEmbedRequestFocus) {
                FocusNativeChild(child.id, FocusAt::Current);
                PostMessage(child.parent, WM_NATIVECHILD_FOCUSED, child.id, 0);
            } else if (event.xclient.data.l[1] == kEmbedFocusNext
                || event.xclient.data.l[1] == kEmbedFocusPrev) {
                BlurNativeChild(child.id);
                PostMessage(child.parent, WM_NATIVECHILD_TABOUT, child.id,
                    event.xclient.data.l[1] == kEmbedFocusNext ? 1 : 0);
            }
            break;
        default:
            break;
        }
        XFlush(m_display);
        return true;
    }

    // Gives the keyboard to one of our windows: to its focus proxy when it embeds others.
    void KeyboardToWindow(::Window topLevel)
    {
        auto top = m_windows.find(topLevel);
        if (top == m_windows.end() || !top->second.mapped || IsIconic(top->second.window))
            return;
        XSetInputFocus(m_display, top->second.focusProxy ? top->second.focusProxy : topLevel,
            RevertToParent, CurrentTime);
    }

    // Tells what is plugged into the window's children whether the window is active.
    void ActivatePlugs(::Window topLevel, bool active)
    {
        for (auto& [id, child] : m_children)
            if (child.topLevel == topLevel && child.plug)
                SendEmbed(
                    child.plug, active ? kEmbedWindowActivate : kEmbedWindowDeactivate, 0, 0, 0);
    }

    struct Native {
        HWND window = nullptr;
        ::Window id = 0;
        XIC inputContext = nullptr;
        ::Window focusProxy = 0; // made once the window embeds another program's window
        RECT rect;
        bool mapped = false;
        // Minimized through the window manager: mapped as far as we are concerned, iconic on
        // the screen, with its entry in the task bar.
        bool iconified = false;
        Icon* icon = nullptr; // the icon last given to the window manager
        // The window manager has hidden it for the iconified state (its unmap arrived), so its
        // next map gives it back; a late map from before the iconify does not count.
        bool hiddenByManager = false;
        std::u16string title;
        std::vector<RECT> shape;
        bool shaped = false;
        // The window's image in a shared memory segment, as large as its surface.
        XShmSegmentInfo segment {};
        XImage* sharedImage = nullptr;
    };

    // Copies the area into the window's shared image and has the server draw it from there:
    // no pixel crosses the socket. False when shared memory does not work with this server,
    // which then is not tried again.
    bool PresentShared(Native& info, const Surface& surface, const RECT& area)
    {
        if (!info.sharedImage || info.sharedImage->width != surface.width
            || info.sharedImage->height != surface.height) {
            ReleaseSharedImage(info);
            if (!CreateSharedImage(info, surface.width, surface.height)) {
                m_sharedMemory = false;
                return false;
            }
        }
        auto* target = reinterpret_cast<uint32_t*>(info.sharedImage->data);
        for (int32_t y = area.top; y < area.bottom; ++y)
            std::memcpy(target + static_cast<size_t>(y) * surface.width + area.left,
                surface.pixels.data() + static_cast<size_t>(y) * surface.width + area.left,
                static_cast<size_t>(area.Width()) * 4);
        XShmPutImage(m_display, info.id, m_gc, info.sharedImage, area.left, area.top, area.left,
            area.top, static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()),
            False);
        // The server reads the segment later; the next copy must wait until it has.
        XSync(m_display, False);
        return true;
    }

    bool CreateSharedImage(Native& info, int32_t width, int32_t height)
    {
        XImage* image
            = XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, nullptr,
                &info.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image)
            return false;
        if (image->bits_per_pixel != 32 || image->bytes_per_line != width * 4) {
            XDestroyImage(image);
            return false;
        }
        info.segment.shmid = shmget(IPC_PRIVATE,
            static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height),
            IPC_CREAT | 0600);
        if (info.segment.shmid < 0) {
            XDestroyImage(image);
            return false;
        }
        info.segment.shmaddr = image->data
            = static_cast<char*>(shmat(info.segment.shmid, nullptr, 0));
        info.segment.readOnly = True;
        s_lastError = 0;
        bool attached
            = image->data != reinterpret_cast<char*>(-1) && XShmAttach(m_display, &info.segment);
        XSync(m_display, False);
        // Removed now, the segment goes away once both sides have detached, even after a crash.
        shmctl(info.segment.shmid, IPC_RMID, nullptr);
        if (!attached || s_lastError != 0) {
            if (image->data != reinterpret_cast<char*>(-1))
                shmdt(image->data);
            image->data = nullptr;
            XDestroyImage(image);
            info.segment = {};
            return false;
        }
        info.sharedImage = image;
        return true;
    }

    void ReleaseSharedImage(Native& info)
    {
        if (!info.sharedImage)
            return;
        XShmDetach(m_display, &info.segment);
        XSync(m_display, False);
        shmdt(info.segment.shmaddr);
        info.sharedImage->data = nullptr;
        XDestroyImage(info.sharedImage);
        info.sharedImage = nullptr;
        info.segment = {};
    }

    Native* Lookup(HWND window)
    {
        auto found = m_byHandle.find(window);
        return found == m_byHandle.end() ? nullptr : &m_windows[found->second];
    }

    void DestroyNative(Native& info)
    {
        ReleaseSharedImage(info);
        if (info.inputContext)
            XDestroyIC(info.inputContext);
        XDestroyWindow(m_display, info.id);
    }

    // Brings the X window in line with ours: place, size, title, shape, visibility, stacking.
    void Sync(Native& info)
    {
        HWND window = info.window;
        RECT rect;
        GetWindowRect(window, &rect);
        if (!(rect == info.rect) && rect.Width() > 0 && rect.Height() > 0) {
            RECT device = ToDevice(rect);
            XMoveResizeWindow(m_display, info.id, device.left, device.top,
                static_cast<unsigned>(device.Width()), static_cast<unsigned>(device.Height()));
            info.rect = rect;
        }
        std::u16string title = GetWindowText(window);
        if (title != info.title) {
            std::string utf8 = base::ToUtf8(title);
            XChangeProperty(m_display, info.id, m_netName, m_utf8, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(utf8.c_str()),
                static_cast<int>(utf8.size()));
            XStoreName(m_display, info.id, utf8.c_str());
            info.title = title;
        }
        if (m_shape) {
            const Region* region = GetWindowRgn(window);
            std::vector<RECT> rects
                = region ? region->Scaled(DeviceScale()).Rects() : std::vector<RECT> {};
            if (region && (!info.shaped || rects != info.shape)) {
                std::vector<XRectangle> boxes;
                for (const RECT& box : rects)
                    boxes.push_back({ static_cast<short>(box.left), static_cast<short>(box.top),
                        static_cast<unsigned short>(box.Width()),
                        static_cast<unsigned short>(box.Height()) });
                XShapeCombineRectangles(m_display, info.id, ShapeBounding, 0, 0, boxes.data(),
                    static_cast<int>(boxes.size()), ShapeSet, Unsorted);
                info.shape = rects;
                info.shaped = true;
            } else if (!region && info.shaped) {
                XShapeCombineMask(m_display, info.id, ShapeBounding, 0, 0, None, ShapeSet);
                info.shaped = false;
            }
        }
        UpdateIcon(window, info);
        bool iconic = IsIconic(window) && (GetWindowLongPtr(window, GWL_STYLE) & WS_VISIBLE);
        // Owned windows are override-redirect: no window manager looks after them. (The
        // manager is asked only for iconic windows: asking is a round trip to the server.)
        bool managed = iconic && GetWindow(window, GW_OWNER) == nullptr && WindowManagerRunning();
        bool visible = IsWindowVisible(window) && !IsIconic(window);
        if (iconic && managed) {
            // The window manager keeps it (and its task bar entry) and gives it back.
            if (!info.mapped) {
                XMapRaised(m_display, info.id);
                info.mapped = true;
            }
            if (!info.iconified)
                XIconifyWindow(m_display, info.id, m_screen);
            info.iconified = true;
        } else if (visible && info.iconified) {
            info.iconified = false;
            info.hiddenByManager = false;
            // Mapping gives an iconic window back; asking the manager to activate it also does
            // when its iconify was still on the way.
            XMapRaised(m_display, info.id);
            XEvent activate {};
            activate.xclient.type = ClientMessage;
            activate.xclient.window = info.id;
            activate.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
            activate.xclient.format = 32;
            activate.xclient.data.l[0] = 1; // from an application
            activate.xclient.data.l[1] = CurrentTime;
            XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                &activate);
        } else if (visible && !info.mapped) {
            XMapRaised(m_display, info.id);
            info.mapped = true;
        } else if (!visible && info.mapped) {
            XUnmapWindow(m_display, info.id);
            info.mapped = false;
            info.iconified = false;
        } else if (visible && GetActiveWindow() == window) {
            XRaiseWindow(m_display, info.id);
        }
        XFlush(m_display);
    }

    // _NET_WM_ICON: the big icon, or the small one, as width, height and ARGB rows.
    void UpdateIcon(HWND window, Native& info)
    {
        HICON icon = GetWindowIcon(window, ICON_BIG);
        if (!icon)
            icon = GetWindowIcon(window, ICON_SMALL);
        if (icon.Get() == info.icon)
            return;
        info.icon = icon.Get();
        Atom property = XInternAtom(m_display, "_NET_WM_ICON", False);
        if (!icon) {
            XDeleteProperty(m_display, info.id, property);
            return;
        }
        std::vector<uint32_t> pixels = IconPixels(icon);
        std::vector<unsigned long> data { static_cast<unsigned long>(icon->width),
            static_cast<unsigned long>(icon->height) };
        data.insert(data.end(), pixels.begin(), pixels.end());
        XChangeProperty(m_display, info.id, property, XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
    }

    bool WindowManagerRunning()
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        bool running = XGetWindowProperty(m_display, m_root, m_supportingCheck, 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1;
        if (data)
            XFree(data);
        return running;
    }

    // Top-level windows bottom to top: the window manager's stacking list, else the tree.
    std::vector<::Window> ClientStack()
    {
        std::vector<::Window> stack;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_root, m_clientList, 0, 4096, False, XA_WINDOW, &type,
                &format, &count, &after, &data)
                == Success
            && data && count > 0) {
            auto* windows = reinterpret_cast<::Window*>(data);
            stack.assign(windows, windows + count);
            XFree(data);
            return stack;
        }
        if (data)
            XFree(data);
        ::Window rootReturn, parentReturn, *children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(m_display, m_root, &rootReturn, &parentReturn, &children, &childCount)) {
            for (unsigned int i = 0; i < childCount; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(m_display, children[i], &attributes)
                    && attributes.map_state == IsViewable)
                    stack.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
        return stack;
    }

    std::u16string Title(::Window window)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::u16string title;
        if (XGetWindowProperty(m_display, window, m_netName, 0, 1024, False, m_utf8, &type, &format,
                &count, &after, &data)
                == Success
            && data && count > 0)
            title = base::FromUtf8(std::string(reinterpret_cast<char*>(data), count));
        if (data)
            XFree(data);
        if (title.empty()) {
            char* name = nullptr;
            if (XFetchName(m_display, window, &name) && name) {
                title = base::FromUtf8(name);
                XFree(name);
            }
        }
        return title;
    }

    void Handle(XEvent& event)
    {
        if (event.type == SelectionRequest) {
            AnswerSelectionRequest(event.xselectionrequest);
            return;
        }
        if (event.type == SelectionClear && event.xselectionclear.selection == m_clipboardAtom) {
            m_clipboardText.clear(); // another program owns the clipboard now
            return;
        }
        if (HandleNativeChild(event))
            return;
        bool fromProxy = false;
        if (auto proxy = m_proxies.find(event.xany.window); proxy != m_proxies.end()) {
            event.xany.window = proxy->second; // keys and focus of the window itself
            fromProxy = true;
        }
        auto found = m_windows.find(event.xany.window);
        if (found == m_windows.end())
            return;
        Native& info = found->second;
        switch (event.type) {
        case Expose: {
            // Device pixels to the logical ones around them.
            int32_t scale = DeviceScale();
            RECT area { event.xexpose.x / scale, event.xexpose.y / scale,
                (event.xexpose.x + event.xexpose.width + scale - 1) / scale,
                (event.xexpose.y + event.xexpose.height + scale - 1) / scale };
            Present(info.window, area);
            break;
        }
        case MotionNotify:
            input::MouseMove({ event.xmotion.x_root, event.xmotion.y_root });
            break;
        case ButtonPress:
        case ButtonRelease: {
            POINT screen { event.xbutton.x_root, event.xbutton.y_root };
            bool down = event.type == ButtonPress;
            unsigned button = event.xbutton.button;
            if (button == Button4 || button == Button5) {
                if (down)
                    input::MouseWheel(button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, screen);
                break;
            }
            // A click on the window itself takes the keyboard back from an embedded page.
            if (down && m_focusedChild && m_children[m_focusedChild].topLevel == info.id)
                BlurNativeChild(m_focusedChild);
            input::MouseButton(button == Button3 ? input::Button::Right
                    : button == Button2          ? input::Button::Middle
                                                 : input::Button::Left,
                down, screen);
            break;
        }
        case KeyPress:
        case KeyRelease: {
            char text[32] = {};
            KeySym symbol = NoSymbol;
            int length = 0;
            if (event.type == KeyPress && info.inputContext) {
                Status status;
                length = Xutf8LookupString(
                    info.inputContext, &event.xkey, text, sizeof text - 1, &symbol, &status);
            } else {
                length = XLookupString(&event.xkey, text, sizeof text - 1, &symbol, nullptr);
            }
            uint32_t virtualKey = VirtualKey(XLookupKeysym(&event.xkey, 0));
            std::u16string typed = length > 0
                ? base::FromUtf8(std::string(text, static_cast<size_t>(length)))
                : std::u16string();
            // Printable text only: control characters come from the keys below.
            std::u16string printable;
            for (char16_t unit : typed)
                if (unit >= 0x20 && unit != 0x7F)
                    printable.push_back(unit);
            char16_t character = printable.size() == 1 ? printable[0] : 0;
            if (virtualKey == VK_RETURN || virtualKey == VK_TAB || virtualKey == VK_BACK
                || virtualKey == VK_ESCAPE)
                character = static_cast<char16_t>(virtualKey == VK_ESCAPE ? 0x1B : virtualKey);
            if (virtualKey)
                input::Key(virtualKey, event.type == KeyPress, character);
            // Characters always arrive, whatever the key: punctuation without a virtual-key
            // code, numpad keys, other layouts, an input method's commit of several characters.
            if (event.type == KeyPress && (!virtualKey || printable.size() > 1))
                input::Text(printable);
            break;
        }
        case MapNotify:
            // Given back by the window manager (a task bar click): restored.
            if (info.iconified && info.hiddenByManager) {
                info.iconified = false;
                info.hiddenByManager = false;
                if (IsIconic(info.window))
                    ShowWindow(info.window, SW_RESTORE);
            } else if (!info.iconified) {
                info.hiddenByManager = false;
            }
            break;
        case UnmapNotify:
            // The window manager has carried out our iconify (an unmap that arrives after we
            // restored the window again is an old one and changes nothing).
            if (info.iconified)
                info.hiddenByManager = true;
            break;
        case ConfigureNotify: {
            // The window manager may have moved the window: follow it.
            int x = event.xconfigure.x, y = event.xconfigure.y;
            if (!event.xconfigure.send_event) {
                ::Window child;
                XTranslateCoordinates(m_display, info.id, m_root, 0, 0, &x, &y, &child);
            }
            int32_t scale = DeviceScale();
            RECT rect { x / scale, y / scale, x / scale + event.xconfigure.width / scale,
                y / scale + event.xconfigure.height / scale };
            x /= scale, y /= scale;
            if (!(rect == info.rect)) {
                info.rect = rect;
                SetWindowPos(info.window, nullptr, x, y, rect.Width(), rect.Height(),
                    SWP_NOZORDER | SWP_NOACTIVATE);
            }
            break;
        }
        case ClientMessage:
            if (event.xclient.message_type == m_protocols
                && static_cast<Atom>(event.xclient.data.l[0]) == m_deleteWindow)
                PostMessage(info.window, WM_CLOSE, 0, 0);
            break;
        case FocusIn:
            if (info.inputContext)
                XSetICFocus(info.inputContext);
            if (event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer)
                ActivatePlugs(info.id, true);
            // The window manager gave the window the keyboard: on to its focus proxy.
            if (!fromProxy && info.focusProxy && event.xfocus.detail != NotifyInferior
                && event.xfocus.detail != NotifyPointer
                && !(m_focusedChild && m_children[m_focusedChild].topLevel == info.id))
                XSetInputFocus(m_display, info.focusProxy, RevertToParent, CurrentTime);
            break;
        case FocusOut: {
            if (info.inputContext)
                XUnsetICFocus(info.inputContext);
            // The keyboard moving between the window, its proxy and its pages stays ours.
            bool withinWindow = event.xfocus.detail == NotifyInferior
                || (fromProxy && m_focusedChild && m_children[m_focusedChild].topLevel == info.id)
                || (fromProxy && event.xfocus.detail == NotifyAncestor);
            // Another program has the focus now: deactivate (a drop-down closes on this).
            if (event.xfocus.mode == NotifyNormal && !withinWindow
                && event.xfocus.detail != NotifyPointer) {
                ActivatePlugs(info.id, false);
                input::FocusLost(info.window);
            }
            break;
        }
        case LeaveNotify:
            // To the desktop or another program, or into an embedded page; a move into a window
            // of ours follows with its own motion, which sets the hover again.
            if (event.xcrossing.mode == NotifyNormal
                && (event.xcrossing.detail != NotifyInferior
                    || m_children.count(event.xcrossing.subwindow)))
                input::MouseLeft();
            break;
        default:
            break;
        }
    }

    Display* m_display;
    int m_screen;
    ::Window m_root;
    int m_wake;
    int m_depth = 24;
    Visual* m_visual = nullptr;
    GC m_gc = nullptr;
    bool m_shape = false;
    bool m_sharedMemory = false;
    XIM m_inputMethod = nullptr;
    Atom m_deleteWindow, m_protocols, m_utf8, m_netName, m_clientList, m_motifHints, m_moveResize,
        m_supportingCheck;
    std::unordered_map<::Window, Native> m_windows;
    std::unordered_map<::Window, NativeChild> m_children;
    std::unordered_map<::Window, ::Window> m_plugs; // plugged window to its native child
    ::Window m_focusedChild = 0; // the child whose plugged window has the keyboard
    std::unordered_map<::Window, ::Window> m_proxies; // focus proxy to its top-level window
    Atom m_embed = None, m_embedInfo = None;
    std::unordered_map<HWND, ::Window> m_byHandle;
    Atom m_clipboardAtom = None, m_targets = None, m_transfer = None;
    ::Window m_selectionWindow = 0;
    std::string m_clipboardText;
};

} // namespace

std::unique_ptr<Backend> OpenX11Backend()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !name[0])
        return nullptr;
    Display* display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    return std::make_unique<X11Backend>(display);
}

} // namespace platform
