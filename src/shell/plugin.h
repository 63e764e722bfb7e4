// What the bridge hands around: replies, callers, plug-ins and their
// permission sets. Plain C++, no toolkit types, so routing and permissions
// can be tested without a window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vd::shell {

// A request's answer: the reply as JSON text, or the failure text.
using Reply = Result<std::string>;

// Takes the one answer of one request. It may be called later, after the
// request's handler has returned (a dialog answers when the user closes it).
using Responder = std::function<void(Reply)>;

// Where a request comes from.
struct Caller {
    std::string_view window;    // the window's label
    std::string_view page_url;  // the address of the page that sent it
    void* native_window = nullptr;  // the toolkit's window, for dialogs
};

// A named set of plug-in functions that a capability can grant by
// "<plugin>:<set>". A set may include other sets of the same plug-in.
struct PermissionSet {
    std::string_view id;
    std::vector<std::string_view> functions;
    std::vector<std::string_view> includes;
};

// A shell plug-in: page functions reached as "plugin:<name>|<function>".
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual std::span<const PermissionSet> permissions() const = 0;
    virtual bool has_function(std::string_view function) const = 0;
    // Runs a function that `has_function` knows; answers through `respond`
    // exactly once, now or later.
    virtual void invoke(std::string_view function, const json::Value& args, const Caller& caller,
                        Responder respond) = 0;
    // The page that called went (its process died, or a new page replaced
    // it): whatever the plug-in still shows for it goes too, its requests
    // answered as if cancelled.
    virtual void page_ended() {}
};

// The application's command handler. `dispatch` answers a command of the
// application, or gives nullopt when the name is none of its own;
// `not_found` words the answer for a name that nobody handles.
struct CommandHandler {
    std::function<std::optional<Reply>(std::string_view name, json::Value args)> dispatch;
    std::function<std::string(std::string_view name)> not_found;
};

// The plug-ins of the application. The dialog plug-in's functions need the
// toolkit; its permission sets and the file-access plug-in do not.
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> fs_plugin();
std::span<const PermissionSet> dialog_permissions();
std::span<const PermissionSet> fs_permissions();

// Hands an address that passed the checks to whatever shows it outside the
// window; the failure text reaches the page.
using UrlLauncher = std::function<Result<void>(const std::string& url, const Caller& caller)>;

// "plugin:opener|open_url" {url}: an http or https address goes to `launch`
// and the answer is null; every other address is refused before `launch`.
std::unique_ptr<Plugin> opener_plugin(UrlLauncher launch);
std::span<const PermissionSet> opener_permissions();

// "plugin:path|document_dir": the folder that `document_dir` finds. The path
// functions are the shell's own: "core:default" grants them.
std::unique_ptr<Plugin> path_plugin(std::function<Result<std::string>()> document_dir);
std::span<const PermissionSet> path_permissions();

// The toolkit's side of the two above (desktop_gtk.cpp). The browser
// launcher opens the user's default browser; in a test build, when the
// environment names a file in VD_E2E_OPENED_URLS, it appends each address to
// that file instead, so the tests see what would have been opened.
UrlLauncher browser_launcher(bool test_build);
Result<std::string> user_document_dir();

}  // namespace vd::shell
