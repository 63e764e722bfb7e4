// WebKit paints page tiles through GL where it can. Where GL is Mesa's
// software rasteriser (a virtual machine, a remote desktop, Xvfb) that is the
// CPU emulating a GPU: scrolling a long note list gave frames of 50-500 ms,
// and the painting thread has crashed inside the rasteriser. Skia's own CPU
// painter on worker threads keeps such frames within the frame's time.
#include "shell/painter_gtk.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

#include <string_view>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace vd::shell {

namespace {

constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Mesa's software rasterisers, as EGL_MESA_query_driver names them.
bool is_software_gl_driver(std::string_view driver) { return driver == "swrast" || driver == "kms_swrast"; }

bool has_extension(const char* list, std::string_view name) {
    if (!list) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

EGLDisplay egl_display_of(GdkDisplay* display) {
    auto platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!platform_display) return EGL_NO_DISPLAY;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        return platform_display(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        return platform_display(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display), nullptr);
#endif
    return EGL_NO_DISPLAY;
}

// A driver that cannot be named (no EGL, another vendor's) counts as a GPU:
// WebKit's own default stays.
bool display_gl_is_software(GdkDisplay* display) {
    EGLDisplay egl = egl_display_of(display);
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return false;
    // Left initialised: the toolkit and WebKit take the same display, and
    // terminating it under them would pull it away.
    if (!has_extension(eglQueryString(egl, EGL_EXTENSIONS), "EGL_MESA_query_driver")) return false;
    auto driver_name =
        reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
    const char* name = driver_name ? driver_name(egl) : nullptr;
    return name && is_software_gl_driver(name);
}

}  // namespace

void choose_painter(GdkDisplay* display) {
    if (g_getenv(kCpuPainting)) return;
    if (display && display_gl_is_software(display)) g_setenv(kCpuPainting, "1", TRUE);
}

}  // namespace vd::shell
