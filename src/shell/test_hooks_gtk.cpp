// The test build's hooks (test_hooks_gtk.h). Only verdalis-e2e compiles this
// file.
#include "shell/test_hooks_gtk.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "base/json.h"

namespace vd::shell {

namespace {

// Milliseconds since this process started, from the kernel's record of the
// start (clock ticks since boot) and the time since boot.
double ms_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name sits in parentheses and may itself contain spaces or ')', so the last ')'
    // ends it; the fields from number 3 start two characters later, after ") ".
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 22 (starttime); fields after the name start at number 3.
    for (int i = 3; i <= 22 && fields >> field; ++i) {}
    // The start is in clock ticks since boot. For example, 12345 ticks at 100 ticks a second is
    // 123.45 s; with an uptime of 130.00 s this returns 6550 ms.
    double start_s = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream uptime("/proc/uptime");
    double up_s = 0;
    // The first number in /proc/uptime is the seconds since boot.
    uptime >> up_s;
    return (up_s - start_s) * 1000.0;
}

// An empty value counts the same as an unset one.
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// The items of a menu by their action's short name ("copy", "reload");
// separators are left out.
std::string menu_actions(WebKitContextMenu* menu) {
    // The enum class is referenced to turn stock action values into their short names; the unref
    // after the loop releases it.
    auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    std::string out;
    for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
        if (webkit_context_menu_item_is_separator(item)) continue;
        GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
        if (!out.empty()) out += ' ';
        // A value outside the enum is written as "?".
        out += value ? value->value_nick : "?";
    }
    g_type_class_unref(actions);
    return out;
}

// For the start-up measurement: with VD_E2E_STARTUP_MARK set to a text, a
// script in the page waits until that text is in the document and two
// frames have been drawn, and the shell reports the time.
constexpr const char* kStartupMark = "vdStartupMark";

// Signal callbacks are connected with this object as their data, so it has to outlive the web
// context, session and content manager it connects to.
class Hooks final : public TestHooks {
public:
    void set_up(WebKitWebContext* web, WebKitUserContentManager* content, const Identity& identity) override {
        // Only a pointer is kept, so the identity has to outlive this object; the automation
        // callback reads it later.
        identity_ = &identity;
        webkit_web_context_set_automation_allowed(web, TRUE);
        g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), this);
        add_startup_mark(content);
    }

    void view_made(WebKitWebView* view) override { view_ = view; }

    gint64 request_arrived() override {
        // Only the first request of the process is reported.
        if (!first_request_seen_) {
            first_request_seen_ = true;
            std::fprintf(stderr, "startup: first bridge request %.0f ms after process start\n", ms_since_process_start());
        }
        // Zero means "not timed": answered skips it. The mark is in microseconds of the monotonic
        // clock.
        return report_answers_ ? g_get_monotonic_time() : 0;
    }

    void answered(gint64 arrived, std::size_t bytes) override {
        if (!arrived) return;
        // Microseconds over 1000 give milliseconds: an answer 2500 µs after arrival prints 2.500
        // ms.
        std::fprintf(stderr, "bridge: answered %zu bytes %.3f ms after the request arrived\n", bytes,
                     (g_get_monotonic_time() - arrived) / 1000.0);
    }

    std::size_t inline_reply_limit(std::size_t shipped) override {
        const char* limit = std::getenv("VD_E2E_INLINE_REPLY_LIMIT");
        // The value is read as a decimal number; a set but empty variable keeps the shipped limit.
        return limit && *limit ? std::strtoull(limit, nullptr, 10) : shipped;
    }

    std::string menu_items(WebKitContextMenu* menu) override { return menu_actions(menu); }

    void menu_shown(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& built) override {
        // A link is preferred over an image, and "-" is printed when the menu was opened on
        // neither.
        const char* at = webkit_hit_test_result_get_link_uri(hit);
        if (!at) at = webkit_hit_test_result_get_image_uri(hit);
        std::fprintf(stderr, "context menu on %s: built %s; shown %s\n", at ? at : "-", built.c_str(),
                     menu_actions(menu).c_str());
    }

    void download_refused(WebKitDownload* download) override {
        WebKitURIRequest* request = webkit_download_get_request(download);
        // A download without a request prints an empty address.
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        std::fprintf(stderr, "download refused: %s\n", uri ? uri : "");
    }

private:
    // Each automation session gets the one window's view; it is still null if a session asks
    // before view_made.
    static WebKitWebView* view_for_automation(WebKitAutomationSession*, gpointer data) {
        return static_cast<Hooks*>(data)->view_;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* hooks = static_cast<Hooks*>(data);
        // identity_ is set in set_up before this handler is connected, so it is not null here.
        const Identity& id = *hooks->identity_;
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, id.product_name.c_str());
        webkit_application_info_set_version(info, id.version.major, id.version.minor, id.version.patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(view_for_automation), hooks);
    }

    void add_startup_mark(WebKitUserContentManager* content) {
        const char* mark = std::getenv("VD_E2E_STARTUP_MARK");
        // With the variable unset or empty, neither the script nor the message handler is added.
        if (!mark || !*mark) return;
        // json::quoted turns the mark into a string literal, so quotes inside it cannot end the
        // script's string.
        std::string source = "(() => {\n"
                             "  const mark = " + json::quoted(mark) + ";\n"
                             "  const seen = () => (document.body?.textContent ?? '').includes(mark);\n"
                             "  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>\n"
                             "    window.webkit.messageHandlers." + kStartupMark + ".postMessage(mark)));\n"
                             "  const watch = new MutationObserver(() => { if (seen()) { watch.disconnect(); report(); } });\n"
                             "  watch.observe(document, { childList: true, subtree: true, characterData: true });\n"
                             "})();\n";
        // The script is injected at document start in the top frame, so the observer is already
        // watching when the text is first inserted.
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        webkit_user_content_manager_register_script_message_handler(content, kStartupMark);
        // The detail after "::" must match the handler name registered above. The unary + turns
        // the captureless lambda into a plain function pointer for G_CALLBACK.
        g_signal_connect(content, "script-message-received::vdStartupMark",
                         G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
                             auto* hooks = static_cast<Hooks*>(data);
                             // Only the first mark is reported; later messages are ignored.
                             if (hooks->mark_seen_) return;
                             hooks->mark_seen_ = true;
                             std::fprintf(stderr, "startup: mark painted %.0f ms after process start\n",
                                          ms_since_process_start());
                         }),
                         this);
    }

    const Identity* identity_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // The variable is read once, when the hooks are built.
    bool report_answers_ = env_set("VD_E2E_BRIDGE_TIMES");
    bool first_request_seen_ = false;
    bool mark_seen_ = false;
};

}  // namespace

void add_test_hooks(App& app) { app.test_hooks(std::make_unique<Hooks>()); }

}  // namespace vd::shell
