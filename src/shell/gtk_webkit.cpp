// The shell on GTK 3 and WebKitGTK: the window, the web view serving the
// embedded files through the page scheme, and the command bridge, whose
// page end (bridge_extension.cpp) runs in the web process and sends each
// request as a message of the page, answered exactly once.
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "shell/bridge_protocol.h"
#include "shell/desktop.h"
#include "shell/menu_gtk.h"
#include "shell/painter_gtk.h"
#include "shell/router.h"
#include "shell/shell.h"
#include "shell/test_hooks_gtk.h"

namespace vd::shell {

struct App::Impl {
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler handler;
    std::unique_ptr<TestHooks> hooks;
};

App::App() : impl_(std::make_unique<Impl>()) {}
App::~App() = default;

App& App::plugin(std::unique_ptr<Plugin> plugin) {
    impl_->plugins.push_back(std::move(plugin));
    return *this;
}

App& App::invoke_handler(CommandHandler handler) {
    impl_->handler = std::move(handler);
    return *this;
}

App& App::test_hooks(std::unique_ptr<TestHooks> hooks) {
    impl_->hooks = std::move(hooks);
    return *this;
}

namespace {

struct Running {
    Context context;
    std::string scheme;
    std::string origin;
    std::unique_ptr<Router> router;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The test build's only; null in the shipping program.
    std::unique_ptr<TestHooks> hooks;
    std::size_t inline_limit = 0;
    // When the page's web process ended lately (monotonic µs), for the
    // crash-loop limit; and whether the page that asks for a restart is up.
    std::vector<gint64> deaths;
    bool stopped = false;
};

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* run = static_cast<Running*>(data);
    auto asset = run->context.assets.serve(webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, asset.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    std::string type(asset->content_type);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // fetch() reads the type from the headers only.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// Replies up to this size travel inside the message's parameters; larger
// ones in a memory file, which costs a descriptor at each end and a few
// system calls but no copy through the messages between the processes. The
// two cost the same at about this size (measure-bridge.mjs, "inline or
// memory file"): one call at a time, a reply inside the message took
// 60-160 µs less up to 3.5 KB, and 30 µs more at 4 KB, 90 at 8 KB, 440 at
// 64 KB; calls sent at once cost the same either way within 40 µs up to 8 KB.
constexpr std::size_t kInlineReplyLimit = 3584;

// The bytes of `text` as the parameters of a message ("ay"), without a copy.
GVariant* bytes_variant(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, owned->data(), owned->size(), TRUE,
                                   [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

// Hands a reply's bytes to the page's end of the bridge: inside the message,
// or in a memory file that the page's process reads straight into an array.
Result<WebKitUserMessage*> reply_message(std::string bytes, std::size_t inline_limit) {
    if (bytes.size() <= inline_limit) return webkit_user_message_new(bridge::kReply, bytes_variant(std::move(bytes)));
    int fd = memfd_create("verdalis-reply", MFD_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot hand over the reply: ") + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string cause = n < 0 ? std::strerror(errno) : "short write";
            close(fd);
            return fail("cannot hand over the reply: " + cause);
        }
        done += static_cast<std::size_t>(n);
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(bridge::kReply, g_variant_new_uint64(bytes.size()), fds);
    g_object_unref(fds);
    return message;
}

// One request of the page, held until it is answered.
struct PendingRequest {
    explicit PendingRequest(WebKitUserMessage* m) : message(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    ~PendingRequest() { g_object_unref(message); }
    WebKitUserMessage* message;
    bool answered = false;
};

// A request from the page's end of the bridge. Messages arrive on the main
// thread in the order the page sent them, and each runs to its answer before
// the next is taken.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), bridge::kRequest) != 0) return FALSE;
    auto* run = static_cast<Running*>(data);
    gint64 arrived = run->hooks ? run->hooks->request_arrived() : 0;
    // The request's UTF-8 bytes, whole (a NUL included: the reader refuses it).
    GVariant* params = webkit_user_message_get_parameters(message);
    std::string_view text;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        text = {static_cast<const char*>(g_variant_get_fixed_array(params, &size, 1)), size};
    }
    auto pending = std::make_shared<PendingRequest>(message);
    Responder respond = [pending, arrived, run](Reply answer) {
        if (pending->answered) return;
        pending->answered = true;
        if (run->hooks) run->hooks->answered(arrived, answer ? answer->size() : answer.error().size());
        // The page parses the JSON text itself, so the reply keeps its key
        // order and numbers exactly.
        Result<WebKitUserMessage*> reply =
            answer ? reply_message(std::move(*answer), run->inline_limit) : Result<WebKitUserMessage*>(fail(answer.error()));
        WebKitUserMessage* out = reply ? *reply : webkit_user_message_new(bridge::kFailure, bytes_variant(reply.error()));
        webkit_user_message_send_reply(pending->message, out);
    };
    const char* uri = webkit_web_view_get_uri(view);
    Caller caller{run->context.window.label, uri ? uri : "", run->window};
    run->router->handle(text, caller, std::move(respond));
    return TRUE;
}

// The window shows the embedded pages only: a navigation anywhere else (a
// link, a script setting the location, a form) is dropped, and so is every
// request for a new window (target="_blank", window.open). The page opens
// web addresses in the browser itself, through the opener plug-in.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* run = static_cast<Running*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_local_url(run->origin, uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A web process that ends takes the page with it (and text typed but not
// saved, and the folder picker it opened); the window would keep its last
// frame and answer nothing. The start
// page is loaded again, which starts a new web process on the wizard, with
// the back end as it was. A process that keeps dying (a page that kills it
// each time it is shown, a broken graphics driver) is not started again and
// again: after the third end within a minute the window shows a page of the
// shell's own that asks for a restart, and stays so.
constexpr int kDeathsBeforeStop = 3;
constexpr gint64 kDeathWindowUs = 60 * G_USEC_PER_SEC;

constexpr const char* kStoppedPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"light dark\"><title>Verdalis</title><style>"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "font-family:system-ui,sans-serif;background:#f9fafb;color:#111827}"
    "main{max-width:32rem;padding:2rem}h1{font-size:1.5rem;margin:0 0 1rem}p{line-height:1.5;color:#374151}"
    "@media(prefers-color-scheme:dark){body{background:#111827;color:#f9fafb}p{color:#d1d5db}}"
    "</style></head><body><main><h1>The view stopped working</h1>"
    "<p>The page inside this window stopped working several times within a minute. "
    "Restarting Verdalis helps: close this window and start the program again.</p>"
    "</main></body></html>";

const char* termination_cause(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "the program ended it";
    }
    return "of an unknown cause";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* run = static_cast<Running*>(data);
    const char* cause = termination_cause(reason);
    run->router->page_ended();
    if (run->stopped) {
        std::fprintf(stderr,
                     "web view: the page's process ended because %s, after the restart page was shown; "
                     "nothing is loaded again\n",
                     cause);
        return;
    }
    gint64 now = g_get_monotonic_time();
    std::erase_if(run->deaths, [now](gint64 at) { return now - at > kDeathWindowUs; });
    run->deaths.push_back(now);
    if (run->deaths.size() >= kDeathsBeforeStop) {
        run->stopped = true;
        std::fprintf(stderr,
                     "web view: the page's process ended because %s, %zu times within a minute; showing the restart page\n",
                     cause, run->deaths.size());
        webkit_web_view_load_html(view, kStoppedPage, (run->origin + "/").c_str());
        return;
    }
    std::fprintf(stderr, "web view: the page's process ended because %s; loading the start page again\n", cause);
    webkit_web_view_load_uri(view, (run->origin + "/").c_str());
}

// A new document replaces the page (a reload, the start page loaded again):
// what the plug-ins show for the old one closes. The page's end of the
// bridge drops the old document's requests and replies on its side.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Running*>(data)->router->page_ended();
}

// Right-clicking offers editing only; a menu with nothing left is not shown.
// Test builds report each menu on standard error, as WebKit built it and as
// it is shown, with the link or image it was opened on.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
    auto* run = static_cast<Running*>(data);
    std::string built = run->hooks ? run->hooks->menu_items(menu) : std::string();
    bool shown = keep_editing_items(menu);
    if (run->hooks) run->hooks->menu_shown(menu, hit, built);
    return shown ? FALSE : TRUE;
}

// Every download is refused, whoever starts it (a link with a download
// attribute, a response the view cannot show, a menu item): WebKit would save
// it to the Downloads folder without asking. Test builds report each one on standard
// error, so that a test can tell a refused download from none.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* run = static_cast<Running*>(data);
    webkit_download_cancel(download);
    if (run->hooks) run->hooks->download_refused(download);
}

// The folder holding the bridge's web-process end: beside the executable in
// the build folder, under the library folder once installed.
Result<std::string> extension_folder() {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return fail("cannot find the program's own file");
    gchar* bin = g_path_get_dirname(exe);
    g_free(exe);
    std::string tried;
    for (const char* relative : {bridge::kBuildFolder, VD_EXTENSIONS_FROM_BIN}) {
        gchar* folder = g_build_filename(bin, relative, nullptr);
        gchar* file = g_build_filename(folder, bridge::kExtensionFile, nullptr);
        bool found = g_file_test(file, G_FILE_TEST_IS_REGULAR);
        std::string path = folder;
        g_free(file);
        g_free(folder);
        if (found) {
            g_free(bin);
            return path;
        }
        tried += (tried.empty() ? "" : " or ") + path;
    }
    g_free(bin);
    return fail(std::string("the command bridge's ") + bridge::kExtensionFile + " is in neither " + tried);
}

WebKitWebContext* make_web_context(Running& run, const std::string& extensions) {
    const std::string& name = run.context.identity.package_name;
    // Local storage (theme, recent vaults) must outlive the process: keep it
    // in the user's data folder, never inside a vault.
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(web, run.scheme.c_str(), serve_file, &run, nullptr);
    // Secure and CORS-enabled: module scripts and fetch() work as on an HTTPS
    // origin. Not "local": that breaks module scripts.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, run.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, run.scheme.c_str());
    g_signal_connect(web, "download-started", G_CALLBACK(on_download_started), &run);
    // The bridge's page end is given the pages' origin: it serves no other.
    webkit_web_context_set_web_extensions_directory(web, extensions.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(web, g_variant_new_string(run.origin.c_str()));
    return web;
}

// A busy page keeps hundreds of descriptors open in WebKit's processes (its
// messages, shared memory, files) and a desktop session gives a program a
// soft limit of 1,024; the hard limit is the program's to take, as large
// desktop programs do. The web process inherits it.
void raise_open_files_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

Result<void> App::run(Context context) {
    // The application id names the program to the desktop (window class,
    // Wayland app id), matching the desktop entry com.verdalis.app.desktop.
    g_set_prgname(context.identity.identifier.c_str());
    g_set_application_name(context.identity.product_name.c_str());
    // No command-line arguments reach the toolkit: they change nothing.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display for the window");
    raise_open_files_limit();
    auto extensions = extension_folder();
    if (!extensions) return fail(extensions.error());
    choose_painter(gdk_display_get_default());

    // Lives until the process ends: callbacks hold it until the very end.
    auto* run = new Running;
    run->context = std::move(context);
    run->scheme = run->context.identity.package_name;
    run->origin = local_origin(run->context.identity);
    run->hooks = std::move(impl_->hooks);
    run->inline_limit = run->hooks ? run->hooks->inline_reply_limit(kInlineReplyLimit) : kInlineReplyLimit;
    run->router = std::make_unique<Router>(run->origin, run->context.capability,
                                           std::move(impl_->plugins), std::move(impl_->handler));

    WebKitWebContext* web = make_web_context(*run, *extensions);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (run->hooks) run->hooks->set_up(web, content, run->context.identity);

    run->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                             "is-controlled-by-automation", run->hooks ? TRUE : FALSE, nullptr));
    if (run->hooks) run->hooks->view_made(run->view);
    g_object_unref(content);
    // A document that another replaced is done with: its bridge has dropped
    // its requests, so going back to it loads it anew rather than bringing
    // the old one back from the back-forward cache.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(run->view), FALSE);
    g_signal_connect(run->view, "decide-policy", G_CALLBACK(on_decide_policy), run);
    g_signal_connect(run->view, "user-message-received", G_CALLBACK(on_user_message), run);
    g_signal_connect(run->view, "context-menu", G_CALLBACK(on_context_menu), run);
    g_signal_connect(run->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), run);
    g_signal_connect(run->view, "load-changed", G_CALLBACK(on_load_changed), run);

    // Load first: the web process starts while the window is being built.
    // The window opens on "/", which the table answers with the start page,
    // and the interface's router starts on that route.
    webkit_web_view_load_uri(run->view, (run->origin + "/").c_str());

    const WindowConfig& wc = run->context.window;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    run->window = window;
    gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
    GdkGeometry hints{};
    hints.min_width = wc.min_width;
    hints.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

    const Icon& icon = run->context.window_icon;
    if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 && icon.width > 0) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon.rgba.data()),
                                                     GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                     icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
        g_object_unref(pixbuf);
    }

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run->view));
    // The page (or a WebDriver session) may ask to close: that closes the window.
    g_signal_connect_swapped(run->view, "close", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_widget_show_all(window);
    gtk_main();
    return {};
}

}  // namespace vd::shell
