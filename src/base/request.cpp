/*
 * Reads a command request from JSON text into a name and a payload, and forms the shared wording
 * for an argument that cannot be read.
 */
#include "base/request.h"

#include "base/base64.h"

namespace vd {

Result<Request> read_request(std::string_view text, BytesMember bytes_member) {
    json::Value request = TRY(json::parse(text));
    if (!request.is_object()) return fail("a request must be a JSON object");
    const json::Value* cmd = request.find("cmd");
    if (!cmd || !cmd->is_string()) return fail("a request needs \"cmd\" as a string");
    const json::Value* args = request.find("args");
    // With BytesMember::Ignored, bytes stays null, so a "bytes" member is never checked and only
    // "args" counts.
    const json::Value* bytes = bytes_member == BytesMember::Read ? request.find("bytes") : nullptr;
    if (args && bytes) return fail("a request takes \"args\" or \"bytes\", not both");
    if (bytes) {
        if (!bytes->is_string()) return fail("\"bytes\" must be a Base64 string");
        // A decoding failure keeps the Base64 reader's own text after this prefix.
        std::string raw = TRY(with_prefix("\"bytes\" is not Base64: ", base64::decode(bytes->as_string())));
        return Request{cmd->as_string(), Bytes{std::move(raw)}};
    }
    // A missing "args" becomes an empty object; "args" of any kind is copied out of the parsed
    // tree as it is.
    return Request{cmd->as_string(), args ? *args : json::Value::object({})};
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view cause) {
    std::string s = "invalid args `";
    s.append(key).append("` for command `").append(command).append("`: ").append(cause);
    return s;
}

}  // namespace vd
