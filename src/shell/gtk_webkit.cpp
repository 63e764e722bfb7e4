// The shell on GTK 3 and WebKitGTK: the window, the web view serving the
// embedded files through the page scheme, and the command bridge, a script
// message handler that answers each message exactly once.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "shell/desktop.h"
#include "shell/menu_gtk.h"
#include "shell/router.h"
#include "shell/shell.h"

namespace vd::shell {

struct App::Impl {
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler handler;
    bool automation = false;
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

App& App::allow_automation(bool allow) {
    impl_->automation = allow;
    return *this;
}

namespace {

constexpr const char* kBridge = "verdalis";

struct Running {
    Context context;
    std::string scheme;
    std::string origin;
    std::unique_ptr<Router> router;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool automation = false;
    bool first_request_seen = false;
    bool mark_seen = false;
};

// Milliseconds since this process started, from the kernel's record of the
// start (clock ticks since boot) and the time since boot.
double ms_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 22 (starttime); fields after the name start at number 3.
    for (int i = 3; i <= 22 && fields >> field; ++i) {}
    double start_s = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream uptime("/proc/uptime");
    double up_s = 0;
    uptime >> up_s;
    return (up_s - start_s) * 1000.0;
}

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

// One request's reply handle, kept until the answer is given.
struct PendingReply {
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    bool answered = false;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* run = static_cast<Running*>(data);
    if (run->automation && !run->first_request_seen) {
        run->first_request_seen = true;
        std::fprintf(stderr, "startup: first bridge request %.0f ms after process start\n", ms_since_process_start());
    }
    std::string message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = text;
        g_free(text);
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    Responder respond = [pending](Reply answer) {
        if (pending->answered) return;
        pending->answered = true;
        if (answer) {
            // The page parses the JSON text itself, so the reply keeps its
            // key order and numbers exactly.
            JSCValue* text = jsc_value_new_string(pending->js, answer->c_str());
            webkit_script_message_reply_return_value(pending->reply, text);
            g_object_unref(text);
        } else {
            webkit_script_message_reply_return_error_message(pending->reply, answer.error().c_str());
        }
    };
    const char* uri = webkit_web_view_get_uri(run->view);
    Caller caller{run->context.window.label, uri ? uri : "", run->window};
    run->router->handle(message, caller, std::move(respond));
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

// The items of a menu by their action's short name ("copy", "reload"), for
// the reports of test builds; separators are left out.
std::string menu_actions(WebKitContextMenu* menu) {
    auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    std::string out;
    for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        if (webkit_context_menu_item_is_separator(item)) continue;
        GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
        if (!out.empty()) out += ' ';
        out += value ? value->value_nick : "?";
    }
    g_type_class_unref(actions);
    return out;
}

// Right-clicking offers editing only; a menu with nothing left is not shown.
// Test builds report each menu on standard error, as WebKit built it and as
// it is shown, with the link or image it was opened on.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
    auto* run = static_cast<Running*>(data);
    std::string built = run->automation ? menu_actions(menu) : std::string();
    bool shown = keep_editing_items(menu);
    if (run->automation) {
        const char* at = webkit_hit_test_result_get_link_uri(hit);
        if (!at) at = webkit_hit_test_result_get_image_uri(hit);
        std::fprintf(stderr, "context menu on %s: built %s; shown %s\n", at ? at : "-", built.c_str(),
                     menu_actions(menu).c_str());
    }
    return shown ? FALSE : TRUE;
}

// Every download is refused, whoever starts it (a link with a download
// attribute, a response the view cannot show, a menu item): WebKit would save
// it to the Downloads folder without asking. Test builds report each one on standard
// error, so that a test can tell a refused download from none.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* run = static_cast<Running*>(data);
    webkit_download_cancel(download);
    if (run->automation) {
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        std::fprintf(stderr, "download refused: %s\n", uri ? uri : "");
    }
}

// Test builds only, for the start-up measurement: with VD_E2E_STARTUP_MARK set
// to a text, a script in the page waits until that text is in the document and
// two frames have been drawn, and the shell reports the time on standard error.
constexpr const char* kStartupMark = "vdStartupMark";

void add_startup_mark(WebKitUserContentManager* content, Running& run) {
    const char* mark = std::getenv("VD_E2E_STARTUP_MARK");
    if (!run.automation || !mark || !*mark) return;
    std::string source = "(() => {\n"
                         "  const mark = " + json::quoted(mark) + ";\n"
                         "  const seen = () => (document.body?.textContent ?? '').includes(mark);\n"
                         "  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>\n"
                         "    window.webkit.messageHandlers." + kStartupMark + ".postMessage(mark)));\n"
                         "  const watch = new MutationObserver(() => { if (seen()) { watch.disconnect(); report(); } });\n"
                         "  watch.observe(document, { childList: true, subtree: true, characterData: true });\n"
                         "})();\n";
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, kStartupMark);
    g_signal_connect(content, "script-message-received::vdStartupMark",
                     G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
                         auto* run = static_cast<Running*>(data);
                         if (run->mark_seen) return;
                         run->mark_seen = true;
                         std::fprintf(stderr, "startup: mark painted %.0f ms after process start\n",
                                      ms_since_process_start());
                     }),
                     &run);
}

WebKitWebView* view_for_automation(WebKitAutomationSession*, gpointer data) {
    return static_cast<Running*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* run = static_cast<Running*>(data);
    const Identity& id = run->context.identity;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, id.product_name.c_str());
    webkit_application_info_set_version(info, id.version.major, id.version.minor, id.version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(view_for_automation), run);
}

WebKitWebContext* make_web_context(Running& run) {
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

    if (run.automation) {
        webkit_web_context_set_automation_allowed(web, TRUE);
        g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), &run);
    }
    return web;
}

}  // namespace

Result<void> App::run(Context context) {
    // The application id names the program to the desktop (window class,
    // Wayland app id), matching the desktop entry com.verdalis.app.desktop.
    g_set_prgname(context.identity.identifier.c_str());
    g_set_application_name(context.identity.product_name.c_str());
    // No command-line arguments reach the toolkit: they change nothing.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display for the window");

    // Lives until the process ends: callbacks hold it until the very end.
    auto* run = new Running;
    run->context = std::move(context);
    run->scheme = run->context.identity.package_name;
    run->origin = local_origin(run->context.identity);
    run->automation = impl_->automation;
    run->router = std::make_unique<Router>(run->origin, run->context.capability,
                                           std::move(impl_->plugins), std::move(impl_->handler));

    WebKitWebContext* web = make_web_context(*run);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridge, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::verdalis", G_CALLBACK(on_message), run);
    add_startup_mark(content, *run);

    run->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                             "is-controlled-by-automation", run->automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_signal_connect(run->view, "decide-policy", G_CALLBACK(on_decide_policy), run);
    g_signal_connect(run->view, "context-menu", G_CALLBACK(on_context_menu), run);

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
