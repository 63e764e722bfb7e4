/*
 * Reports a failure that cannot happen on standard error, then aborts.
 */
#include "base/result.h"

#include <cstdio>
#include <cstdlib>

namespace vd {

void must_have_failed(const char* expr, const std::string& error) {
    std::fprintf(stderr, "%s failed: %s\n", expr, error.c_str());
    std::abort();
}

}  // namespace vd
