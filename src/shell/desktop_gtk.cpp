// The toolkit's side of the opener and path plug-ins: the user's default
// browser and the XDG documents folder.
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>

#include "shell/desktop.h"
#include "shell/plugin.h"

namespace vd::shell {

namespace {

Result<void> launch_in_browser(const std::string& url, const Caller& caller) {
    GError* error = nullptr;
    // Without a native window the browser is opened with no parent window.
    GtkWindow* parent = caller.native_window ? GTK_WINDOW(caller.native_window) : nullptr;
    if (gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) return {};
    // When the call fails without setting an error, the text says no application handles it.
    std::string text = "Cannot open \"" + url + "\": " + (error ? error->message : "no application for it");
    if (error) g_error_free(error);
    return fail(std::move(text));
}

}  // namespace

UrlLauncher browser_launcher(bool test_build) {
    // Only a test build reads the variable; unset or empty keeps the real browser.
    const char* record = test_build ? std::getenv("VD_E2E_OPENED_URLS") : nullptr;
    if (!record || !*record) return launch_in_browser;
    // The file is opened for appending on each call, one address per line, so earlier records
    // stay; the stream is checked after the flush so that a write that did not reach the file is
    // reported.
    return [file = std::string(record)](const std::string& url, const Caller&) -> Result<void> {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << url << '\n';
        out.flush();
        if (!out) return fail("Cannot record \"" + url + "\" in " + file);
        return {};
    };
}

Result<std::string> user_document_dir() {
    // The XDG lookup may give null, which choose_document_dir treats as unset.
    return choose_document_dir(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir());
}

}  // namespace vd::shell
