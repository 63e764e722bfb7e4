// Verdalis's application context: what the shell is built with besides the
// command handler, fixed when the program is built.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

namespace vd::shell {

// Builds the whole context; takes nothing. Its values are fixed, so it fails
// only if the build put something wrong in (a version that does not parse).
Result<Context> generate_context();

}  // namespace vd::shell
