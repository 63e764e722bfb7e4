#include "commands/metadata/countries_text.h"

// The file is assembled straight into read-only data; the build passes its path.
__asm__(".section .rodata\n"
        ".balign 16\n"
        "vd_countries_json_begin:\n"
        ".incbin \"" VD_COUNTRIES_JSON "\"\n"
        "vd_countries_json_end:\n"
        ".byte 0\n"
        ".previous\n");

extern "C" const char vd_countries_json_begin[] __asm__("vd_countries_json_begin");
extern "C" const char vd_countries_json_end[] __asm__("vd_countries_json_end");

namespace vd {

std::string_view embedded_countries_json() {
    return std::string_view(vd_countries_json_begin, static_cast<std::size_t>(vd_countries_json_end - vd_countries_json_begin));
}

}  // namespace vd
