// The page's end of the command bridge, loaded by WebKit into the web process.
// It gives the app's own main frame `window.verdalisBridge.postMessage(text)`:
// the request goes to the shell as a message of the page, holding the text's
// UTF-8 bytes, and the promise resolves with the reply's bytes as a
// Uint8Array, or rejects with the failure text. A small reply comes inside
// the message; a large one in a memory file the shell wrote it to, read in
// one go. A string value would be copied and converted between encodings
// several times on its way; bytes are copied once here and decoded once by
// the page. A page replaced by a new one in the same process (a reload, the
// start page loaded again) takes its requests with it: those still waiting
// are never sent, and replies to those in flight are dropped.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "shell/bridge_protocol.h"
#include "shell/desktop.h"

namespace {

std::string& app_origin() {
    static std::string origin;
    return origin;
}

// One document of the app's main frame, from the window object made for it
// until a new document replaces it. `end` is its page object's function that
// refuses what still waits; held until then.
struct Document {
    WebKitWebPage* page;
    JSCValue* end = nullptr;
    bool replaced = false;
};

constexpr const char* kReplaced = "The command bridge dropped a request of a page that was replaced";

// The document a page shows now, kept on the page itself.
constexpr const char* kCurrentDocument = "verdalis-document";

void replace_document(Document& document) {
    document.replaced = true;
    if (!document.end) return;
    // Refused in the old document's own context; its promises settle there,
    // if that document still runs anything at all.
    JSCValue* text = jsc_value_new_string(jsc_value_get_context(document.end), kReplaced);
    JSCValue* result = jsc_value_function_call(document.end, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(text);
    // The page object holds the document through its send function; letting
    // go of `end` lets the old context be collected.
    g_object_unref(document.end);
    document.end = nullptr;
}

// The promise's two functions, held until the shell answers, and the
// document that asked.
struct Pending {
    JSCValue* resolve;
    JSCValue* reject;
    std::shared_ptr<Document> document;
};

// A reply to a document that was replaced meanwhile reaches no page.
void drop(Pending* pending) {
    g_object_unref(pending->resolve);
    g_object_unref(pending->reject);
    delete pending;
}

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

constexpr const char* kMalformed = "The command bridge sent a malformed reply";

// A new array of `size` bytes for the reply, or null (and the page's promise
// rejected) when the page's memory cannot hold one that large.
JSCValue* new_array(Pending* pending, gsize size, char** into) {
    JSCContext* js = jsc_value_get_context(pending->resolve);
    JSCValue* array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    *into = array ? static_cast<char*>(jsc_value_typed_array_get_data(array, &length)) : nullptr;
    if (!array || length != size || (size > 0 && !*into)) {
        jsc_context_clear_exception(js);
        if (array) g_object_unref(array);
        fail(pending, "The command bridge's reply is too large to hold in memory");
        return nullptr;
    }
    return array;
}

// A small reply, inside the message.
void take_inline(Pending* pending, GVariant* params) {
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(params, &size, 1);
    char* into = nullptr;
    JSCValue* array = new_array(pending, size, &into);
    if (!array) return;
    if (size > 0) std::memcpy(into, bytes, size);
    settle(pending, true, array);
}

// A large reply's bytes, straight from the shell's memory file into a new array.
void take_file(Pending* pending, GVariant* params, GUnixFDList* fds) {
    if (!fds || g_unix_fd_list_get_length(fds) != 1) {
        fail(pending, kMalformed);
        return;
    }
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) {
        fail(pending, kMalformed);
        return;
    }
    auto size = static_cast<gsize>(g_variant_get_uint64(params));
    char* into = nullptr;
    JSCValue* array = new_array(pending, size, &into);
    if (!array) {
        close(fd);
        return;
    }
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
    if (pending->document->replaced) {
        // A memory file in the reply is closed with it.
        if (reply) g_object_unref(reply);
        if (error) g_error_free(error);
        drop(pending);
        return;
    }
    if (!reply) {
        fail(pending, error ? error->message : "The command bridge gave no reply");
        if (error) g_error_free(error);
        return;
    }
    const char* name = webkit_user_message_get_name(reply);
    GVariant* params = webkit_user_message_get_parameters(reply);
    bool bytes = params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING);
    if (std::strcmp(name, vd::shell::bridge::kReply) == 0 && bytes) {
        take_inline(pending, params);
    } else if (std::strcmp(name, vd::shell::bridge::kReply) == 0 && params &&
               g_variant_is_of_type(params, G_VARIANT_TYPE_UINT64)) {
        take_file(pending, params, webkit_user_message_get_fd_list(reply));
    } else if (std::strcmp(name, vd::shell::bridge::kFailure) == 0 && bytes) {
        // The text as bytes, so that a NUL in it does not end it there.
        GBytes* text = g_variant_get_data_as_bytes(params);
        settle(pending, false, jsc_value_new_string_from_bytes(jsc_value_get_context(pending->reject), text));
        g_bytes_unref(text);
    } else {
        fail(pending, kMalformed);
    }
    g_object_unref(reply);
}

// send(text, resolve, reject), called by the page's postMessage: the text
// goes as its UTF-8 bytes, whole, whatever characters it holds.
void send(JSCValue* text, JSCValue* resolve, JSCValue* reject, gpointer data) {
    const auto& document = *static_cast<std::shared_ptr<Document>*>(data);
    WebKitWebPage* page = document->page;
    auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject)), document};
    GBytes* bytes = jsc_value_to_string_as_bytes(text);
    GVariant* params = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    g_bytes_unref(bytes);
    WebKitUserMessage* message = webkit_user_message_new(vd::shell::bridge::kRequest, params);
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending);
}

// The page's object. At most `bound` requests are in flight: each holds its
// reply's memory file or message buffers until the page has taken it, so
// thousands sent at once would run the process out of descriptors. The rest
// wait and go in the order they were made, each as a reply comes back.
// Text that is not well-formed (a lone surrogate) has no UTF-8 form; it is
// refused rather than sent altered. `end` is called once a new document
// has replaced this one: what waits is refused with its text, and so is
// whatever the old document still asks.
constexpr const char* kPageObjectSource = R"js((send, bound) => {
  let waiting = [];
  let head = 0;
  let inFlight = 0;
  let ended = null;
  const next = () => {
    while (ended === null && inFlight < bound && head < waiting.length) {
      const [text, resolve, reject] = waiting[head];
      waiting[head++] = undefined;
      if (head === waiting.length) waiting.length = head = 0;
      inFlight++;
      const done = (settle) => (value) => { inFlight--; settle(value); next(); };
      send(text, done(resolve), done(reject));
    }
  };
  const end = (text) => {
    ended = text;
    const refused = waiting.slice(head);
    waiting = [];
    head = 0;
    for (const item of refused) item[2](text);
  };
  const page = {
    postMessage: (message) => new Promise((resolve, reject) => {
      if (ended !== null) {
        reject(ended);
        return;
      }
      const text = String(message);
      if (!text.isWellFormed()) {
        reject('The command bridge refused a request holding a lone surrogate');
        return;
      }
      waiting.push([text, resolve, reject]);
      next();
    }),
  };
  return { page, end };
})js";

// Replies in flight at most; enough to keep the shell's queue from running
// dry between one reply and the next request.
constexpr int kRepliesInFlight = 32;

// Each new document of the app's main frame gets the bridge; no other frame
// and no other page does (the shell checks the page again on each request).
// Whatever document the main frame showed before is replaced, whatever its
// address.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    if (auto* before = static_cast<std::shared_ptr<Document>*>(g_object_get_data(G_OBJECT(page), kCurrentDocument)))
        replace_document(**before);
    g_object_set_data(G_OBJECT(page), kCurrentDocument, nullptr);
    const char* uri = webkit_frame_get_uri(frame);
    if (app_origin().empty() || !uri || !vd::shell::is_local_url(app_origin(), uri)) return;
    auto document = std::make_shared<Document>(Document{page});
    JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* native = jsc_value_new_function(
        js, nullptr, G_CALLBACK(send), new std::shared_ptr<Document>(document),
        [](gpointer p) { delete static_cast<std::shared_ptr<Document>*>(p); }, G_TYPE_NONE, 3, JSC_TYPE_VALUE,
        JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    JSCValue* make = jsc_context_evaluate(js, kPageObjectSource, -1);
    JSCValue* made = jsc_value_function_call(make, JSC_TYPE_VALUE, native, G_TYPE_INT, kRepliesInFlight, G_TYPE_NONE);
    JSCValue* bridge = jsc_value_object_get_property(made, "page");
    document->end = jsc_value_object_get_property(made, "end");
    JSCValue* window = jsc_context_get_global_object(js);
    jsc_value_object_set_property(window, vd::shell::bridge::kPageObject, bridge);
    // When the page itself goes, nothing is left to call.
    g_object_set_data_full(G_OBJECT(page), kCurrentDocument, new std::shared_ptr<Document>(document), [](gpointer p) {
        auto* held = static_cast<std::shared_ptr<Document>*>(p);
        (*held)->replaced = true;
        if ((*held)->end) g_object_unref((*held)->end);
        (*held)->end = nullptr;
        delete held;
    });
    g_object_unref(window);
    g_object_unref(bridge);
    g_object_unref(made);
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
