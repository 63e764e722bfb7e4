// verdalis-driver: the command interface without a window. One JSON request
// per line on standard input, exactly one reply line per request on standard
// output, in order, flushed at once:
//   {"cmd": NAME, "args": VALUE}   VALUE is the payload (an empty object without "args")
//   {"cmd": NAME, "bytes": BASE64} the payload is raw bytes
// Replies are {"ok":REPLY} with the command's reply form, {"err":TEXT} with its
// failure text, or {"driver_error":TEXT} for a line that is no request. Blank
// lines are skipped. Any other output line is a command's own console output
// and never begins with "{".
#include <cstdio>
#include <iostream>
#include <string>

#include "base/base64.h"
#include "base/json.h"
#include "vault/app_state.h"
#include "main/dispatcher.h"

namespace {

using vd::json::Value;

void emit(const std::string& key, const std::string& json_value) {
    std::string line = "{\"" + key + "\":" + json_value + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

vd::Result<std::pair<std::string, vd::Payload>> read_request(const std::string& line) {
    Value request = TRY(vd::json::parse(line));
    if (!request.is_object()) return vd::fail("a request must be a JSON object");
    const Value* cmd = request.find("cmd");
    if (!cmd || !cmd->is_string()) return vd::fail("a request needs \"cmd\" as a string");
    const Value* args = request.find("args");
    const Value* bytes = request.find("bytes");
    if (args && bytes) return vd::fail("a request takes \"args\" or \"bytes\", not both");
    if (bytes) {
        if (!bytes->is_string()) return vd::fail("\"bytes\" must be a Base64 string");
        std::string raw = TRY(vd::with_prefix("\"bytes\" is not Base64: ", vd::base64::decode(bytes->as_string())));
        return std::pair<std::string, vd::Payload>{cmd->as_string(), vd::Bytes{std::move(raw)}};
    }
    return std::pair<std::string, vd::Payload>{cmd->as_string(), args ? *args : Value::object({})};
}

}  // namespace

int main() {
    vd::AppState state;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto request = read_request(line);
        if (!request) {
            emit("driver_error", vd::json::quoted(request.error()));
            continue;
        }
        auto& [name, payload] = request.value();
        auto answer = vd::dispatch_command(state, name, payload);
        if (!answer) emit("err", vd::json::quoted(vd::command_not_found(name)));
        else if (answer->ok()) emit("ok", answer->value());
        else emit("err", vd::json::quoted(answer->error()));
    }
    return 0;
}
