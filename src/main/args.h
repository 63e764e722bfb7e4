// Reading one named argument of a command from its payload, with the failure
// texts the page relies on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/dispatcher.h"

namespace vd::args {

// Each argument kind: its key and the type handed to the command.
struct Text { std::string_view key; using type = std::string; };
struct Texts { std::string_view key; using type = std::vector<std::string>; };
struct OptionalText { std::string_view key; using type = std::optional<std::string>; };
struct Flag { std::string_view key; using type = bool; };
struct Count { std::string_view key; using type = std::uint64_t; };
// AppState, handed over last where the command needs it; reading it never fails.
struct State { using type = std::reference_wrapper<AppState>; };

struct Context {
    std::string_view command;
    const Payload& payload;
    AppState& state;
};

// Each fails with the whole text "invalid args `{key}` for command `{name}`: {cause}".
Result<std::string> read(const Context& c, const Text& a);
Result<std::vector<std::string>> read(const Context& c, const Texts& a);
Result<std::optional<std::string>> read(const Context& c, const OptionalText& a);
Result<bool> read(const Context& c, const Flag& a);
Result<std::uint64_t> read(const Context& c, const Count& a);
inline Result<std::reference_wrapper<AppState>> read(const Context& c, const State&) { return std::ref(c.state); }

}  // namespace vd::args
