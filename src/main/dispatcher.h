// The command dispatcher: the one handler of the page's commands. It finds a
// command by its exact name, reads its arguments by key, calls it and writes
// its answer in the reply form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

}  // namespace vd
