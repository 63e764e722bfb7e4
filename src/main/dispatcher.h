// The command dispatcher: the one handler of the page's commands. It finds a
// command by its exact name, reads its arguments by key, calls it and writes
// its answer in the reply form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"
#include "vault/app_state.h"

namespace vd {

// Raw bytes in place of a JSON payload.
struct Bytes {
    std::string data;
};

// What the page sent with the command name: a JSON value (normally an object
// of named arguments) or raw bytes.
using Payload = std::variant<json::Value, Bytes>;

// A handled request's answer: the reply text (compact JSON) or the failure text.
using Answer = Result<std::string>;

// nullopt when the name is none of the table's: the caller answers
// "Command {name} not found" then.
std::optional<Answer> dispatch_command(AppState& state, std::string_view name, const Payload& payload);

// The answer for a name that nobody handles.
std::string command_not_found(std::string_view name);

// The names of the table, in table order.
std::vector<std::string_view> command_names();

}  // namespace vd
