/*
 * Routes every console line through one global writer; the default prints and flushes to standard
 * output, and setting a null writer restores it.
 */
#include "base/console.h"

#include <cstdio>

namespace vd {

namespace {

void write_plain(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

ConsoleWriter g_writer = write_plain;

}  // namespace

void console_line(std::string_view line) { g_writer(line); }

void set_console_writer(ConsoleWriter writer) { g_writer = writer ? writer : write_plain; }

}  // namespace vd
