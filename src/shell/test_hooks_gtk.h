// What the test build of the window adds for the end-to-end tests and the
// measures: WebDriver automation, and reports on standard error. The shell
// calls these where it holds hooks at all; only the test build
// (verdalis-e2e) compiles their one implementation, test_hooks_gtk.cpp, so
// the shipping program has none of them.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

#include "shell/shell.h"

namespace vd::shell {

class TestHooks {
public:
    virtual ~TestHooks() = default;

    // Before the view is made: automation allowed on `web`, each session
    // given the view; with VD_E2E_STARTUP_MARK naming a text, a script in
    // `content` that reports when that text is first painted.
    virtual void set_up(WebKitWebContext* web, WebKitUserContentManager* content, const Identity& identity) = 0;
    virtual void view_made(WebKitWebView* view) = 0;

    // A request of the page arrived (the first is reported, after how long
    // from process start); answers a mark for `answered`, which, when
    // VD_E2E_BRIDGE_TIMES is set, reports how long the answer took.
    virtual gint64 request_arrived() = 0;
    virtual void answered(gint64 arrived, std::size_t bytes) = 0;

    // The size up to which replies travel inside the message: `shipped`, or
    // VD_E2E_INLINE_REPLY_LIMIT, to measure both ways at any size.
    virtual std::size_t inline_reply_limit(std::size_t shipped) = 0;

    // Each context menu, as WebKit built it (`menu_items` before the shell
    // trims it) and as it is shown, with the link or image it was opened on.
    virtual std::string menu_items(WebKitContextMenu* menu) = 0;
    virtual void menu_shown(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& built) = 0;

    // Each download refused, so that a test can tell it from none.
    virtual void download_refused(WebKitDownload* download) = 0;
};

}  // namespace vd::shell
