// The page's end of the command bridge, loaded by WebKit into the web process.
// It gives the app's own main frame `window.verdalisBridge.postMessage(text)`:
// the request goes to the shell as a message of the page, and the promise
// resolves with the reply's bytes as a Uint8Array, read in one go from the
// shared memory the shell wrote them to, or rejects with the failure text.
// A string value would be copied and converted between encodings several
// times on its way; bytes are copied once here and decoded once by the page.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/bridge_protocol.h"
#include "shell/desktop.h"

namespace {

std::string& app_origin() {
    static std::string origin;
    return origin;
}

// The promise's two functions, held until the shell answers.
struct Pending {
    JSCValue* resolve;
    JSCValue* reject;
};

void settle(Pending* pending, bool ok, JSCValue* value) {
    JSCValue* result = jsc_value_function_call(ok ? pending->resolve : pending->reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(value);
    g_object_unref(pending->resolve);
    g_object_unref(pending->reject);
    delete pending;
}

void fail(Pending* pending, const char* text) {
    settle(pending, false, jsc_value_new_string(jsc_value_get_context(pending->reject), text));
}

// The reply's bytes, straight from the shell's memory file into a new array.
void take_bytes(Pending* pending, WebKitUserMessage* reply) {
    GVariant* params = webkit_user_message_get_parameters(reply);
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_UINT64) || !fds || g_unix_fd_list_get_length(fds) != 1) {
        fail(pending, "The command bridge sent a malformed reply");
        return;
    }
    auto size = static_cast<gsize>(g_variant_get_uint64(params));
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) {
        fail(pending, "The command bridge sent a malformed reply");
        return;
    }
    JSCContext* js = jsc_value_get_context(pending->resolve);
    JSCValue* array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    auto* into = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
    gsize done = 0;
    while (done < size) {
        ssize_t n = pread(fd, into + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<gsize>(n);
    }
    close(fd);
    if (done != size) {
        g_object_unref(array);
        fail(pending, "The command bridge's reply could not be read");
        return;
    }
    settle(pending, true, array);
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
    if (!reply) {
        fail(pending, error ? error->message : "The command bridge gave no reply");
        if (error) g_error_free(error);
        return;
    }
    const char* name = webkit_user_message_get_name(reply);
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (std::strcmp(name, vd::shell::bridge::kReply) == 0) {
        take_bytes(pending, reply);
    } else if (std::strcmp(name, vd::shell::bridge::kFailure) == 0 && params &&
               g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
        fail(pending, g_variant_get_string(params, nullptr));
    } else {
        fail(pending, "The command bridge sent a malformed reply");
    }
    g_object_unref(reply);
}

// send(text, resolve, reject), called by the page's postMessage.
void send(const char* text, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
    WebKitUserMessage* message = webkit_user_message_new(vd::shell::bridge::kRequest, g_variant_new_string(text ? text : ""));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending);
}

// Each new document of the app's main frame gets the bridge; no other frame
// and no other page does (the shell checks the page again on each request).
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const char* uri = webkit_frame_get_uri(frame);
    if (!webkit_frame_is_main_frame(frame) || app_origin().empty() || !uri ||
        !vd::shell::is_local_url(app_origin(), uri))
        return;
    JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* native = jsc_value_new_function(js, nullptr, G_CALLBACK(send), page, nullptr, G_TYPE_NONE, 3,
                                              G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* make = jsc_context_evaluate(
        js, "(send) => ({ postMessage: (text) => new Promise((resolve, reject) => send(String(text), resolve, reject)) })",
        -1);
    JSCValue* bridge = jsc_value_function_call(make, JSC_TYPE_VALUE, native, G_TYPE_NONE);
    JSCValue* window = jsc_context_get_global_object(js);
    jsc_value_object_set_property(window, vd::shell::bridge::kPageObject, bridge);
    g_object_unref(window);
    g_object_unref(bridge);
    g_object_unref(make);
    g_object_unref(native);
    g_object_unref(js);
}

}  // namespace

// The shell hands over the pages' origin ("verdalis://localhost").
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*, GVariant* data) {
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) app_origin() = g_variant_get_string(data, nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
