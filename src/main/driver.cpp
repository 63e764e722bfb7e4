// verdalis-driver: the command interface without a window. One JSON request
// per line on standard input, exactly one reply line per request on standard
// output, in order, flushed at once:
//   {"cmd": NAME, "args": VALUE}   VALUE is the payload (an empty object without "args")
//   {"cmd": NAME, "bytes": BASE64} the payload is raw bytes
// Replies are {"ok":REPLY} with the command's reply form, {"err":TEXT} with its
// failure text, or {"driver_error":TEXT} for a line that is no request. Blank
// lines are skipped. Any other output line is a command's own console output
// and never begins with "{": its line breaks and backslashes are written as
// \n, \r and \\, so that a text it prints (a vault path, say) cannot start a
// line of its own. "--threads N" sets how many threads a scanning command may
// use. "--commands" prints the command table as one JSON document instead
// (each command's name and its argument keys with their kinds) and exits.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <iostream>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/json.h"
#include "base/request.h"
#include "main/dispatcher.h"
#include "scan/pool.h"
#include "vault/app_state.h"

namespace {

// Writes the whole of each piece with as few system calls as the pipe allows.
void write_all(std::initializer_list<std::string_view> pieces) {
    iovec parts[8];
    int count = 0;
    if (pieces.size() > std::size(parts)) std::abort();
    for (std::string_view p : pieces) parts[count++] = {const_cast<char*>(p.data()), p.size()};
    iovec* at = parts;
    while (count > 0) {
        ssize_t n = ::writev(STDOUT_FILENO, at, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::exit(1);  // the reader has gone: nobody is left to answer
        }
        auto done = static_cast<std::size_t>(n);
        while (count > 0 && done >= at->iov_len) {
            done -= at->iov_len;
            ++at;
            --count;
        }
        if (count > 0) {
            at->iov_base = static_cast<char*>(at->iov_base) + done;
            at->iov_len -= done;
        }
    }
}

void emit(std::string_view key, std::string_view json_value) {
    // Anything a command left in stdio goes out before the reply written past it.
    std::fflush(stdout);
    write_all({"{\"", key, "\":", json_value, "}\n"});
}

void emit_console_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    for (char c : text) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else if (c == '\\') line += "\\\\";
        else line += c;
    }
    // Console lines all start with fixed words today; this keeps the promise
    // should one ever start with the text it prints.
    if (line.starts_with('{')) line.insert(0, 1, '\\');
    std::fflush(stdout);
    write_all({line, "\n"});
}

// "--threads N": how many threads a scanning command may use (default: the
// machine's). "--commands": list the table and read no requests. Anything
// else on the command line is refused.
bool read_options(int argc, char** argv, bool& list_table) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--commands") {
            list_table = true;
            continue;
        }
        if (arg == "--threads" && i + 1 < argc) {
            char* end = nullptr;
            unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || n == 0 || n > 256) return false;
            vd::scan::set_threads(static_cast<unsigned>(n));
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool list_table = false;
    if (!read_options(argc, argv, list_table)) {
        std::fprintf(stderr, "usage: verdalis-driver [--threads N] [--commands]\n");
        return 2;
    }
    if (list_table) {
        write_all({vd::command_table_json(), "\n"});
        return 0;
    }
    // Large replies leave in fewer, larger writes through a larger pipe.
    (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    vd::set_console_writer(emit_console_line);
    vd::AppState state;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto request = vd::read_request(line, vd::BytesMember::Read);
        if (!request) {
            emit("driver_error", vd::json::quoted(request.error()));
            continue;
        }
        auto answer = vd::dispatch_command(state, request->name, request->payload);
        if (!answer) emit("err", vd::json::quoted(vd::command_not_found(request->name)));
        else if (answer->ok()) emit("ok", answer->value());
        else emit("err", vd::json::quoted(answer->error()));
    }
    return 0;
}
