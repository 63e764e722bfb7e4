// How WebKit paints the page: on the GPU where there is one, with Skia's
// CPU painter where the display's GL is a software rasteriser.
#pragma once

#include <gdk/gdk.h>

namespace vd::shell {

// Chooses the CPU painter for the web process when the display's GL is a
// software rasteriser and the user has not chosen already. Call before the
// first web view exists: the web process takes it from the environment.
void choose_painter(GdkDisplay* display);

}  // namespace vd::shell
