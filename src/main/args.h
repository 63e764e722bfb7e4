// Reading one named argument of a command from its payload, with the failure
// texts the page relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/dispatcher.h"

namespace vd::args {

// One request as the readers see it.
struct Context {
    std::string_view command;
    const Payload& payload;
    AppState& state;
    // Set when the table is only being listed: the row writes its arguments
    // here instead of reading them, and no command runs.
    std::vector<ArgumentSpec>* listing = nullptr;
};

// Each argument kind: its key, the type handed to the command, and the word
// that names the kind when the table is listed.
struct Text {
    std::string_view key;
    using type = std::string;
    static constexpr std::string_view kind = "text";
};
struct Texts {
    std::string_view key;
    using type = std::vector<std::string>;
    static constexpr std::string_view kind = "text list";
};
struct OptionalText {
    std::string_view key;
    using type = std::optional<std::string>;
    static constexpr std::string_view kind = "optional text";
};
struct Flag {
    std::string_view key;
    using type = bool;
    static constexpr std::string_view kind = "flag";
};
struct Count {
    std::string_view key;
    using type = std::uint64_t;
    static constexpr std::string_view kind = "count";
};

// Each fails with the whole text "invalid args `{key}` for command `{name}`: {cause}".
Result<std::string> read(const Context& c, const Text& a);
Result<std::vector<std::string>> read(const Context& c, const Texts& a);
Result<std::optional<std::string>> read(const Context& c, const OptionalText& a);
Result<bool> read(const Context& c, const Flag& a);
Result<std::uint64_t> read(const Context& c, const Count& a);

}  // namespace vd::args
