// The dialog plug-in: the native file and folder chooser, "plugin:dialog|open".
#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "base/request.h"
#include "shell/plugin.h"

namespace vd::shell {

namespace {

struct OpenOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
};

// The `options` argument: an object whose members are all optional;
// missing or null members keep their defaults.
Result<OpenOptions> read_open_options(const json::Value& args) {
    OpenOptions o;
    const json::Value* options = args.is_object() ? args.find("options") : nullptr;
    if (!options || options->is_null()) return o;
    auto bad = [](std::string_view key, const json::Value& v, std::string_view wanted) {
        return fail(invalid_args_text(
            "open", "options", json::invalid_type_text(json::describe(v), wanted) + " for `" + std::string(key) + "`"));
    };
    if (!options->is_object()) return bad("options", *options, "a map");
    for (auto [key, flag] : {std::pair{"directory", &o.directory}, std::pair{"multiple", &o.multiple}}) {
        const json::Value* v = options->find(key);
        if (!v || v->is_null()) continue;
        if (!v->is_bool()) return bad(key, *v, "a boolean");
        *flag = v->as_bool();
    }
    if (const json::Value* v = options->find("title"); v && !v->is_null()) {
        if (!v->is_string()) return bad("title", *v, "a string");
        o.title = v->as_string();
    }
    return o;
}

struct OpenDialog {
    GtkFileChooserNative* chooser;
    bool multiple;
    Responder respond;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
    std::string reply = "null";
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        json::Writer w;
        if (open->multiple) w.begin_array();
        for (GSList* f = files; f; f = f->next) {
            gchar* path = g_file_get_path(G_FILE(f->data));
            if (path) w.string(path);
            g_free(path);
            if (!open->multiple) break;
        }
        if (open->multiple) w.end_array();
        if (!w.text().empty()) reply = std::move(w).text();
        g_slist_free_full(files, g_object_unref);
    }
    // Cancelled or closed: null.
    open->respond(std::move(reply));
    g_object_unref(open->chooser);
}

class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }
    std::span<const PermissionSet> permissions() const override { return dialog_permissions(); }
    bool has_function(std::string_view function) const override { return function == "open"; }

    void invoke(std::string_view, const json::Value& args, const Caller& caller, Responder respond) override {
        auto options = read_open_options(args);
        if (!options) {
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
        auto* open = new OpenDialog{chooser, options->multiple, std::move(respond)};
        g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), open);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace vd::shell
