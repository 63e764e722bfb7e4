// The desktop shell: one window with the system web view on the embedded
// interface files, the command bridge between page and back end, and the
// event loop. This header is all the program sees of it; the toolkit lives in
// gtk_webkit.cpp alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/assets.h"
#include "shell/capability.h"
#include "shell/plugin.h"

namespace vd::shell {

struct Version {
    unsigned major = 0, minor = 0, patch = 0;
};
// A plain semantic version "MAJOR.MINOR.PATCH" (no pre-release or build part).
Result<Version> parse_version(std::string_view text);

struct Identity {
    std::string product_name;  // also the window title
    Version version;
    std::string version_text;
    std::string identifier;    // reverse-domain application id
    std::string description;
    std::string package_name;  // names the executable, the data folder and the page scheme
};

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
};

// An RGBA image, rows top down, 4 bytes a pixel.
struct Icon {
    int width = 0, height = 0;
    std::string_view rgba;
};

// Everything the shell is handed besides the command handler; read-only once built.
struct Context {
    Identity identity;
    WindowConfig window;
    Capability capability;
    Icon window_icon;
    AssetTable assets;
};

// The pages' own origin: "<package name>://localhost".
std::string local_origin(const Identity& identity);

class TestHooks;

// The application builder: plug-ins and the command handler first, then
// `run` with the context.
class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    App& plugin(std::unique_ptr<Plugin> plugin);
    App& invoke_handler(CommandHandler handler);
    // Test builds only (see test_hooks_gtk.h): lets a WebDriver session
    // drive the window, and reports on standard error what the end-to-end
    // tests and the measures read.
    App& test_hooks(std::unique_ptr<TestHooks> hooks);

    // Opens the window and runs the event loop on the calling thread until
    // the window is closed. Fails, without running, when the toolkit cannot
    // start (no display) or the bridge's web-process end is not installed.
    Result<void> run(Context context);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Gives `app` the test build's hooks; defined only in the test build
// (test_hooks_gtk.cpp, which verdalis-e2e alone compiles).
void add_test_hooks(App& app);

}  // namespace vd::shell
