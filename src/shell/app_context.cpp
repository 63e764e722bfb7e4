/*
 * Builds the shell's context from values fixed at build time: the product identity, the main
 * window's size limits, the permissions granted to that window, the window icon and the asset
 * table. The icon's bytes are assembled into read-only data and reached through two labels around
 * them.
 */
#include "shell/app_context.h"

// The 32 x 32 RGBA window icon, assembled into read-only data; the build
// passes its path.
__asm__(".section .rodata\n"
        ".balign 16\n"
        "vd_window_icon_begin:\n"
        ".incbin \"" VD_WINDOW_ICON "\"\n"
        "vd_window_icon_end:\n"
        ".previous\n");

// The asm names bind these declarations to the labels above without name mangling; the icon's
// length is the distance between the two labels.
extern "C" const char vd_window_icon_begin[] __asm__("vd_window_icon_begin");
extern "C" const char vd_window_icon_end[] __asm__("vd_window_icon_end");

namespace vd::shell {

Result<Context> generate_context() {
    Context c;
    c.identity.product_name = "Verdalis";
    c.identity.version_text = "0.1.0";
    // The only step that can fail: if the version text does not parse, TRY returns that failure
    // and no context is built.
    c.identity.version = TRY(parse_version(c.identity.version_text));
    c.identity.identifier = "com.verdalis.app";
    c.identity.description = "A local-first geopolitics notebook";
    c.identity.package_name = "verdalis";

    c.window.label = "main";
    c.window.title = "Verdalis";
    c.window.width = 1400;
    c.window.height = 900;
    c.window.min_width = 1024;
    c.window.min_height = 768;

    c.capability.identifier = "main-capability";
    c.capability.description = "Main window permissions";
    // The capability applies to the window by its label, so this must stay equal to c.window.label
    // above.
    c.capability.windows = {"main"};
    c.capability.permissions = {"core:default",      "core:window:default",      "dialog:default", "dialog:allow-open",
                                "dialog:allow-save", "fs:allow-write-text-file", "fs:default",
                                // Web addresses in the user's browser: the page's links.
                                "opener:allow-open-url"};

    c.window_icon.width = 32;
    c.window_icon.height = 32;
    // The view points into read-only data that lasts as long as the program, so nothing is copied
    // or freed. Its length is whatever the included file holds; 32 × 32 RGBA would be 4096 bytes.
    c.window_icon.rgba = std::string_view(vd_window_icon_begin,
                                          static_cast<std::size_t>(vd_window_icon_end - vd_window_icon_begin));

    c.assets = AssetTable(embedded_files());
    return c;
}

}  // namespace vd::shell
