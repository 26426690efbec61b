// clientupdate-web: the launcher's web view. Plugs a WebKit view into an X window of the
// launcher (XEmbed) and takes its orders over a socket the launcher hands down:
//
//   launcher -> helper, one line each:  navigate URL | show | hide | resize W H |
//                                       focus first|last|current | quit
//   helper -> launcher, one line each:  ready PLUG | load-started URL | load-finished URL |
//                                       load-failed URL MESSAGE | refused URL | renderer-gone
//
// Only http and https pages are loaded; a page that fails shows blank; links that ask for a
// new window open in this view; the context menu has no developer items. Cookies and the
// cache stay in our own folders of $XDG_DATA_HOME and $XDG_CACHE_HOME. The helper ends when
// the launcher says quit, closes the socket or dies.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// No border and no scroll bars of the page's own; the page still scrolls with wheel and keys.
constexpr const char* kStyleSheet = "html, body { border: 0 !important; }\n"
                                    "::-webkit-scrollbar { display: none !important; "
                                    "width: 0 !important; height: 0 !important; }\n";

struct Helper {
    int socket = -1;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    std::string input;
};

Helper g_helper;

void Send(const std::string& line)
{
    std::string text = line;
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    text.push_back('\n');
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = send(g_helper.socket, at, left, MSG_NOSIGNAL);
        if (written <= 0)
            return; // the launcher is gone; the read side ends us
        at += written;
        left -= static_cast<size_t>(written);
    }
}

bool IsWebAddress(const char* uri)
{
    return uri
        && (g_ascii_strncasecmp(uri, "http://", 7) == 0
            || g_ascii_strncasecmp(uri, "https://", 8) == 0);
}

// Our own blank page (load errors, a renderer that died) passes as well.
bool IsAllowed(const char* uri)
{
    return IsWebAddress(uri) || (uri && g_ascii_strcasecmp(uri, "about:blank") == 0);
}

void ShowBlank()
{
    webkit_web_view_load_html(g_helper.view, "<html><body></body></html>", "about:blank");
}

void Navigate(const std::string& uri)
{
    if (!IsWebAddress(uri.c_str())) {
        Send("refused " + uri);
        return;
    }
    webkit_web_view_load_uri(g_helper.view, uri.c_str());
}

// Focuses the page's first or last field in tab order (positive tab indexes first, then the
// document's order), as Tab or Shift+Tab coming from outside the page would.
constexpr const char* kFocusEdge
    = "(function (last) {"
      "  var fields = Array.prototype.filter.call(document.querySelectorAll("
      "    'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex], "
      "[contenteditable]'),"
      "    function (e) { return e.tabIndex >= 0 && !e.disabled && e.type != 'hidden'"
      "      && e.getClientRects().length > 0; });"
      "  var ordered = fields.filter(function (e) { return e.tabIndex > 0; })"
      "    .sort(function (a, b) { return a.tabIndex - b.tabIndex; })"
      "    .concat(fields.filter(function (e) { return e.tabIndex == 0; }));"
      "  if (document.activeElement) document.activeElement.blur();"
      "  var field = last ? ordered[ordered.length - 1] : ordered[0];"
      "  if (field) field.focus();"
      "})(%s);";

// The keyboard comes in (the launcher has given our window the input focus): at the page's
// first or last field when tabbing in, else where it was.
void Focus(const std::string& where)
{
    gtk_widget_grab_focus(GTK_WIDGET(g_helper.view));
    if (where != "first" && where != "last")
        return;
    char* script = g_strdup_printf(kFocusEdge, where == "last" ? "true" : "false");
    webkit_web_view_evaluate_javascript(
        g_helper.view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_free(script);
}

// The launcher gives us the keyboard with the embedding protocol's "focus in", on the same
// X connection as the keys that follow; tabbing in (its detail "first" or "last") moves to the
// page's first or last field here, before those keys, and GTK's own handling keeps the view.
GdkFilterReturn OnEmbedMessage(GdkXEvent* native, GdkEvent*, gpointer)
{
    auto* event = static_cast<XEvent*>(native);
    static Atom embed = XInternAtom(event->xany.display, "_XEMBED", False);
    if (event->type != ClientMessage || event->xclient.message_type != embed
        || event->xclient.data.l[1] != 4 /* focus in */)
        return GDK_FILTER_CONTINUE;
    long detail = event->xclient.data.l[2];
    if (detail == 1 || detail == 2) {
        // Once GTK has taken the focus in, and before any event that follows it.
        event->xclient.data.l[2] = 0; // current
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer last) -> gboolean {
                Focus(last ? "last" : "first");
                return G_SOURCE_REMOVE;
            },
            GINT_TO_POINTER(detail == 2), nullptr);
    }
    return GDK_FILTER_CONTINUE;
}

void Command(const std::string& line)
{
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (verb == "navigate") {
        Navigate(rest);
    } else if (verb == "show") {
        // The launcher has mapped the page's window again: draw it anew at once.
        gtk_widget_queue_draw(g_helper.plug);
    } else if (verb == "hide") {
        // The launcher unmaps the page's window itself; the page goes on as it is.
    } else if (verb == "resize") {
        // The launcher gives our window its size on the X server, and GTK follows that; a
        // request of our own would only wait for an answer the embedder need not give.
    } else if (verb == "focus") {
        Focus(rest);
    } else if (verb == "quit") {
        // Closed without saving anything, also in the middle of a load.
        gtk_main_quit();
    }
}

// Tab past the page's last field hands the keyboard back to the launcher, and the engine then
// returns that Tab to us unhandled: it must not bring the focus back into the page. The view
// still gets it, as the engine expects its own unhandled key back before the next one.
gboolean OnPlugKey(GtkWidget* plug, GdkEventKey* event, gpointer)
{
    bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab
        || event->keyval == GDK_KEY_KP_Tab;
    if (!tab || gtk_window_get_focus(GTK_WINDOW(plug)))
        return FALSE;
    gtk_widget_event(GTK_WIDGET(g_helper.view), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
}

gboolean OnInput(GIOChannel*, GIOCondition condition, gpointer)
{
    char buffer[4096];
    ssize_t count = (condition & G_IO_IN) ? read(g_helper.socket, buffer, sizeof buffer) : 0;
    if (count <= 0) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    g_helper.input.append(buffer, static_cast<size_t>(count));
    for (size_t end; (end = g_helper.input.find('\n')) != std::string::npos;) {
        std::string line = g_helper.input.substr(0, end);
        g_helper.input.erase(0, end + 1);
        Command(line);
    }
    // A launcher that never ends its line gets no unbounded buffer.
    if (g_helper.input.size() > 65536)
        g_helper.input.clear();
    return G_SOURCE_CONTINUE;
}

gboolean OnDecidePolicy(
    WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
        && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!IsAllowed(uri)) {
        Send(std::string("refused ") + (uri ? uri : ""));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link that asks for a new window opens here.
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_uri(view, uri);
        return TRUE;
    }
    return FALSE;
}

// window.open: the page loads in this view instead.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer)
{
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (IsWebAddress(uri))
        webkit_web_view_load_uri(view, uri);
    return nullptr;
}

gboolean OnContextMenu(
    WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* at = items; at; at = at->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(at->data);
        if (webkit_context_menu_item_get_stock_action(item)
            == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    return FALSE;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    const char* uri = webkit_web_view_get_uri(view);
    std::string address = uri ? uri : "";
    if (event == WEBKIT_LOAD_STARTED)
        Send("load-started " + address);
    else if (event == WEBKIT_LOAD_FINISHED)
        Send("load-finished " + address);
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer)
{
    // A load that another one replaced, or that our policy stopped, is no failure to show.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR,
            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    Send(std::string("load-failed ") + (uri ? uri : "") + " " + (error ? error->message : ""));
    ShowBlank(); // a plain blank page instead of the engine's error page
    return TRUE;
}

void OnRendererGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    Send("renderer-gone");
    ShowBlank();
}

std::string OwnFolder(const char* base)
{
    std::string folder = std::string(base) + "/clientupdate/web";
    g_mkdir_with_parents(folder.c_str(), 0700);
    return folder;
}

// A whole number from an argument; false for anything else (text after it, out of range).
bool ParseNumber(const char* text, unsigned long maximum, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 0);
    return end != text && *end == 0 && errno == 0 && text[0] != '-' && value <= maximum;
}

int Usage(const char* program, FILE* out = stderr)
{
    std::fprintf(out,
        "usage: %s --socket FD --embed WINDOW [--scale N]\n"
        "Shows web pages for clientupdate inside its window WINDOW (an X window id) and takes\n"
        "its orders over the socket FD, drawn at N device pixels to a pixel (1 to 3).\n"
        "Started by the launcher; not meant to be run by hand.\n",
        program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long socket = 0, embed = 0, scale = 0;
    bool haveSocket = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(argv[0], stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc)
            haveSocket = ParseNumber(argv[++i], INT_MAX, socket);
        else if (std::strcmp(argv[i], "--embed") == 0 && i + 1 < argc)
            ParseNumber(argv[++i], UINT32_MAX, embed); // X ids have 29 bits
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc)
            ParseNumber(argv[++i], 3, scale);
        else
            return Usage(argv[0]);
    }
    if (!haveSocket || embed == 0)
        return Usage(argv[0]);
    // Ends with the launcher, whatever way it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 0;
    g_helper.socket = static_cast<int>(socket);
    // The engine's own processes must not hold the launcher's socket: when we end, the
    // launcher learns it at once.
    fcntl(g_helper.socket, F_SETFD, FD_CLOEXEC);

    std::string cache = OwnFolder(g_get_user_cache_dir());
    std::string data = OwnFolder(g_get_user_data_dir());
    // Media and shader caches of the libraries below stay in our folder as well.
    g_setenv("GST_REGISTRY", (cache + "/gstreamer-registry.bin").c_str(), FALSE);
    g_setenv("MESA_SHADER_CACHE_DIR", (cache + "/shaders").c_str(), FALSE);
    // Desktop settings are only read (the X server's settings reach GTK anyway): the settings
    // store's own cache file is not written.
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    // The operator's pages need no accelerated compositing, and drawing in software works on
    // every X server (also without a GPU, as under Xvfb). WEBKIT_DISABLE_COMPOSITING_MODE=0
    // in the environment turns compositing back on.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    // The launcher's device scale: the page is as sharp and as large as the window around it.
    if (scale >= 1)
        g_setenv("GDK_SCALE", std::to_string(scale).c_str(), TRUE);

    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "clientupdate-web: no X display\n");
        return 1;
    }
    // The scale alone sizes the page, as it sizes the skin around it: a desktop's font
    // resolution (Xft.dpi 192 at scale 2) would enlarge the page's text a second time.
    if (scale >= 1)
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 96 * 1024, nullptr);

    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager), (data + "/cookies.sqlite").c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserStyleSheet* style = webkit_user_style_sheet_new(kStyleSheet,
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, style);
    webkit_user_style_sheet_unref(style);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    g_helper.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", content, "settings", settings, nullptr));
    g_signal_connect(g_helper.view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    g_signal_connect(g_helper.view, "create", G_CALLBACK(OnCreate), nullptr);
    g_signal_connect(g_helper.view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(g_helper.view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(g_helper.view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
    g_signal_connect(g_helper.view, "web-process-terminated", G_CALLBACK(OnRendererGone), nullptr);

    g_helper.plug = gtk_plug_new(static_cast<Window>(embed));
    g_signal_connect(g_helper.plug, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(g_helper.plug, "key-press-event", G_CALLBACK(OnPlugKey), nullptr);
    gtk_container_add(GTK_CONTAINER(g_helper.plug), GTK_WIDGET(g_helper.view));
    gtk_widget_show_all(g_helper.plug);
    gdk_window_add_filter(nullptr, OnEmbedMessage, nullptr); // before GtkPlug's own filter

    GIOChannel* channel = g_io_channel_unix_new(g_helper.socket);
    g_io_add_watch(
        channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, nullptr);
    g_io_channel_unref(channel);
    Send("ready " + std::to_string(gtk_plug_get_id(GTK_PLUG(g_helper.plug))));

    gtk_main();
    return 0;
}
