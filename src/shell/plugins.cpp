// The plug-ins' permission sets, and the plug-ins that need no toolkit of
// their own: file access, the opener and the path functions.
#include <array>
#include <utility>

#include "base/request.h"
#include "shell/desktop.h"
#include "shell/plugin.h"

namespace vd::shell {

// Each entry reads as a set name, the function names it grants itself, and names of other sets in
// this table that it takes in. Here "default" grants nothing directly and takes in the five allow-
// sets, each of which grants one dialog function.
std::span<const PermissionSet> dialog_permissions() {
    // The array is a function-local static, built on the first call, so the returned span views
    // storage that lives until the program ends.
    static const std::array<PermissionSet, 6> kSets{{
        {"default", {}, {"allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save"}},
        {"allow-ask", {"ask"}, {}},
        {"allow-confirm", {"confirm"}, {}},
        {"allow-message", {"message"}, {}},
        {"allow-open", {"open"}, {}},
        {"allow-save", {"save"}, {}},
    }};
    return kSets;
}

// "default" grants the five reading functions directly; write_text_file is reachable only through
// the separate allow-write-text-file set.
std::span<const PermissionSet> fs_permissions() {
    static const std::array<PermissionSet, 2> kSets{{
        {"default", {"exists", "read_dir", "read_file", "read_text_file", "stat"}, {}},
        {"allow-write-text-file", {"write_text_file"}, {}},
    }};
    return kSets;
}

// open_url is granted only by allow-open-url, which "default" takes in.
std::span<const PermissionSet> opener_permissions() {
    static const std::array<PermissionSet, 2> kSets{{
        {"default", {}, {"allow-open-url"}},
        {"allow-open-url", {"open_url"}, {}},
    }};
    return kSets;
}

std::span<const PermissionSet> path_permissions() {
    static const std::array<PermissionSet, 1> kSets{{
        {"default", {"document_dir"}, {}},
    }};
    return kSets;
}

namespace {

// The file-access plug-in in its least form: registered and known to the
// capability, but carrying no function, since no page calls one. A granted
// name is then answered as one that nobody handles, and the page gets no
// file access beyond the application's own commands.
class FsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "fs"; }
    std::span<const PermissionSet> permissions() const override { return fs_permissions(); }
    // With no functions, the router answers any granted call with the handler's not-found text and
    // never reaches invoke.
    bool has_function(std::string_view) const override { return false; }
    void invoke(std::string_view, const json::Value&, const Caller&, Responder) override {}
};

class OpenerPlugin final : public Plugin {
public:
    explicit OpenerPlugin(UrlLauncher launch) : launch_(std::move(launch)) {}
    std::string_view name() const override { return "opener"; }
    std::span<const PermissionSet> permissions() const override { return opener_permissions(); }
    bool has_function(std::string_view function) const override { return function == "open_url"; }

    // The name is not checked here: has_function admits only open_url. Each failure answers once
    // and returns, so respond runs exactly once per call.
    void invoke(std::string_view, const json::Value& args, const Caller& caller, Responder respond) override {
        // Arguments that are not an object count as a missing url, the same as an absent or null
        // key.
        const json::Value* url = args.is_object() ? args.find("url") : nullptr;
        if (!url || url->is_null()) {
            respond(fail(invalid_args_text("open_url", "url", "command open_url missing required key url")));
            return;
        }
        if (!url->is_string()) {
            respond(fail(invalid_args_text("open_url", "url", json::invalid_type_text(json::describe(*url), "a string"))));
            return;
        }
        const std::string& text = url->as_string();
        if (auto ok = check_external_url(text); !ok) {
            respond(std::move(ok).release_error());
            return;
        }
        // Only a URL that passed check_external_url reaches the launcher, which is also given the
        // caller.
        if (auto launched = launch_(text, caller); !launched) {
            respond(std::move(launched).release_error());
            return;
        }
        // Success answers the JSON text null.
        respond(std::string("null"));
    }

private:
    UrlLauncher launch_;
};

class PathPlugin final : public Plugin {
public:
    explicit PathPlugin(std::function<Result<std::string>()> document_dir) : document_dir_(std::move(document_dir)) {}
    std::string_view name() const override { return "path"; }
    std::span<const PermissionSet> permissions() const override { return path_permissions(); }
    bool has_function(std::string_view function) const override { return function == "document_dir"; }

    // The function name and arguments are ignored: has_function admits only document_dir. The
    // supplied callback is asked again on every call.
    void invoke(std::string_view, const json::Value&, const Caller&, Responder respond) override {
        auto dir = document_dir_();
        if (!dir) {
            respond(std::move(dir).release_error());
            return;
        }
        // The writer emits the directory as a JSON string literal, so quotes or backslashes in the
        // path are escaped.
        json::Writer w;
        w.string(*dir);
        respond(std::move(w).text());
    }

private:
    std::function<Result<std::string>()> document_dir_;
};

}  // namespace

std::unique_ptr<Plugin> fs_plugin() { return std::make_unique<FsPlugin>(); }
std::unique_ptr<Plugin> opener_plugin(UrlLauncher launch) { return std::make_unique<OpenerPlugin>(std::move(launch)); }
std::unique_ptr<Plugin> path_plugin(std::function<Result<std::string>()> document_dir) {
    return std::make_unique<PathPlugin>(std::move(document_dir));
}

}  // namespace vd::shell
