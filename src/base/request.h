// The one reader of a command request, {"cmd": NAME, "args": VALUE}, for the
// headless driver and the window's command bridge alike.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"

namespace vd {

// Raw bytes in place of a JSON payload.
struct Bytes {
    std::string data;
};

// What came with the command name: a JSON value (normally an object of named
// arguments; an empty object when "args" is missing) or raw bytes.
using Payload = std::variant<json::Value, Bytes>;

struct Request {
    std::string name;
    Payload payload;
};

// Whether {"cmd": NAME, "bytes": BASE64} is a request with raw bytes. The
// driver takes it; the bridge's messages never carry bytes, and a "bytes"
// member there is ignored like any other unknown member.
enum class BytesMember { Read, Ignored };

Result<Request> read_request(std::string_view text, BytesMember bytes);

// The one wording of a command's argument that cannot be read, by the
// dispatcher and the plug-ins alike: "invalid args `{key}` for command `{command}`: {cause}".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view cause);

}  // namespace vd
