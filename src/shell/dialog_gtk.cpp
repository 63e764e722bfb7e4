// The dialog plug-in: the native file and folder chooser, "plugin:dialog|open".
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/request.h"
#include "shell/plugin.h"

namespace vd::shell {

namespace {

// The defaults ask for one existing file, under the toolkit's default title.
struct OpenOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
};

// The `options` argument: an object whose members are all optional;
// missing or null members keep their defaults.
Result<OpenOptions> read_open_options(const json::Value& args) {
    OpenOptions o;
    // Arguments that are not an object, or lack `options`, give the defaults.
    const json::Value* options = args.is_object() ? args.find("options") : nullptr;
    if (!options || options->is_null()) return o;
    auto bad = [](std::string_view key, const json::Value& v, std::string_view wanted) {
        return fail(invalid_args_text(
            "open", "options", json::invalid_type_text(json::describe(v), wanted) + " for `" + std::string(key) + "`"));
    };
    if (!options->is_object()) return bad("options", *options, "a map");
    // Each pair points at the member it sets, so both flags share one check.
    for (auto [key, flag] : {std::pair{"directory", &o.directory}, std::pair{"multiple", &o.multiple}}) {
        const json::Value* v = options->find(key);
        if (!v || v->is_null()) continue;
        // The first member of the wrong type ends the reading; the page gets an invalid-arguments
        // failure naming that member.
        if (!v->is_bool()) return bad(key, *v, "a boolean");
        *flag = v->as_bool();
    }
    if (const json::Value* v = options->find("title"); v && !v->is_null()) {
        if (!v->is_string()) return bad("title", *v, "a string");
        o.title = v->as_string();
    }
    return o;
}

class DialogPlugin;

// One chooser on screen and the responder waiting for it; owned by the plug-in's list, while its
// address is the data of the chooser's response signal.
struct OpenDialog {
    DialogPlugin* owner;
    GtkFileChooserNative* chooser;
    bool multiple;
    Responder respond;
};

// The chosen paths as the reply: a path, or an array of them for
// `multiple`; null when no path was chosen.
std::string chosen(GtkFileChooser* chooser, bool multiple) {
    // The list is walked to the end only for `multiple`; otherwise only the first file is taken.
    GSList* files = gtk_file_chooser_get_files(chooser);
    json::Writer w;
    if (multiple) w.begin_array();
    for (GSList* f = files; f; f = f->next) {
        gchar* path = g_file_get_path(G_FILE(f->data));
        // A file with no local path is left out; for `multiple` that can give "[]", and for one
        // file it leaves no text, which becomes "null".
        if (path) w.string(path);
        g_free(path);
        if (!multiple) break;
    }
    if (multiple) w.end_array();
    g_slist_free_full(files, g_object_unref);
    // Two chosen files give ["/a","/b"] with `multiple` and "/a" without it.
    return w.text().empty() ? std::string("null") : std::move(w).text();
}

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data);

class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }
    std::span<const PermissionSet> permissions() const override { return dialog_permissions(); }
    // Only "open" exists, so invoke never looks at the function name.
    bool has_function(std::string_view function) const override { return function == "open"; }

    void invoke(std::string_view, const json::Value& args, const Caller& caller, Responder respond) override {
        auto options = read_open_options(args);
        if (!options) {
            // Bad options are answered at once and no chooser is made.
            respond(std::move(options).release_error());
            return;
        }
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            options->title ? options->title->c_str() : nullptr, GTK_WINDOW(caller.native_window),
            options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
            nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options->multiple);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // The answer comes when the user closes the chooser; the page waits.
        auto& open = open_.emplace_back(
            std::make_unique<OpenDialog>(OpenDialog{this, chooser, options->multiple, std::move(respond)}));
        g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), open.get());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    // A chooser left open over a new page would answer nobody: it closes with
    // the page that opened it.
    void page_ended() override {
        while (!open_.empty()) close(open_.back().get(), "null");
    }

    void close(OpenDialog* dialog, std::string reply) {
        // A dialog no longer in the list has been answered already, so this returns and each
        // responder is called at most once.
        auto at = std::find_if(open_.begin(), open_.end(), [dialog](const auto& o) { return o.get() == dialog; });
        if (at == open_.end()) return;
        std::unique_ptr<OpenDialog> open = std::move(*at);
        open_.erase(at);
        // The handler is cut first, so no later response signal reaches the entry, which is freed
        // when close returns.
        g_signal_handlers_disconnect_by_data(open->chooser, open.get());
        open->respond(std::move(reply));
        // Destroying closes the chooser; the unref then drops the reference that
        // gtk_file_chooser_native_new gave.
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open->chooser));
        g_object_unref(open->chooser);
    }

private:
    std::vector<std::unique_ptr<OpenDialog>> open_;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    // Cancelled or closed: null.
    std::string reply = response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(dialog), open->multiple) : "null";
    // close removes and frees `open`, so it is not touched after this call.
    open->owner->close(open, std::move(reply));
}

}  // namespace

// Each call makes a new plug-in with no choosers open.
std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace vd::shell
