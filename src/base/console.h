// The lines a command prints for the person at the console (vault creation
// prints two). They go to standard output as they are, unless the program
// that runs the commands sets a writer of its own (the headless driver does,
// so that no printed line can pass for one of its replies).
#pragma once

#include <string_view>

namespace vd {

using ConsoleWriter = void (*)(std::string_view line);

// Writes one line (the line end is the writer's) and flushes it.
void console_line(std::string_view line);
void set_console_writer(ConsoleWriter writer);

}  // namespace vd
