// The command dispatcher: the one handler of the page's commands. It finds a
// command by its exact name, reads its arguments by key, calls it and writes
// its answer in the reply form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/request.h"
#include "base/result.h"
#include "vault/app_state.h"

namespace vd {

// A handled request's answer: the reply text (compact JSON) or the failure text.
using Answer = Result<std::string>;

// nullopt when the name is none of the table's: the caller answers
// "Command {name} not found" then.
std::optional<Answer> dispatch_command(AppState& state, std::string_view name, const Payload& payload);

// The answer for a name that nobody handles.
std::string command_not_found(std::string_view name);

// The names of the table, in table order.
std::vector<std::string_view> command_names();

// One argument as a row reads it: its key and its kind ("text", "text list",
// "optional text", "flag" or "count").
struct ArgumentSpec {
    std::string_view key;
    std::string_view kind;
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgumentSpec> args;  // in the order they are read
};

// The table as its rows hold it, in table order.
std::vector<CommandSpec> command_table();

// The same as one compact JSON document:
// {"commands":[{"name":NAME,"args":[{"key":KEY,"kind":KIND},...]},...]}
std::string command_table_json();

}  // namespace vd
