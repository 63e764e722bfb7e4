#pragma once

#include <string_view>

namespace vd {
// The bytes of countries.json, compiled into the program by the build.
std::string_view embedded_countries_json();
}  // namespace vd
