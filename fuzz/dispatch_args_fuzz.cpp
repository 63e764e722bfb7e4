// Sends any payload to every command that cannot reach the file system while
// no vault is open (all but create_minimal_vault and open_vault). Each answer
// must be a reply or one of the known failures, and name the right argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "fuzz_check.h"
#include "vault/app_state.h"
#include "main/dispatcher.h"

namespace {

using fuzz::die;
using fuzz::starts_with;

// Built once on first call: every table name except the two that touch the file system, then
// near-miss names (empty, wrong case, trailing space, other spellings) that must get no answer at
// all.
const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> v;
        for (auto n : vd::command_names())
            if (n != "create_minimal_vault" && n != "open_vault") v.emplace_back(n);
        // Names that no row answers.
        for (const char* n : {"", "Get_country_metadata", "get_country_metadata ", "addNote", "plugin:dialog|open"})
            v.emplace_back(n);
        return v;
    }();
    return list;
}

// Decides which names must be answered, by a linear search of the dispatcher's own
// vd::command_names() list.
bool in_table(std::string_view name) {
    for (auto n : vd::command_names())
        if (n == name) return true;
    return false;
}

void check_invalid_args(const std::string& name, const vd::Payload& payload, std::string_view e) {
    // The caller has already matched the prefix, so rest begins with the key; "invalid args `slug`
    // for command `x`: ..." gives the key slug.
    std::string_view rest = e.substr(std::string_view("invalid args `").size());
    auto tick = rest.find('`');
    if (tick == std::string_view::npos || tick == 0) die("no key in an argument failure", e);
    std::string key(rest.substr(0, tick));
    // The whole head is rebuilt from that key and the dispatched name, so a failure that names
    // another command stops here.
    std::string head = "invalid args `" + key + "` for command `" + name + "`: ";
    if (!starts_with(e, head)) die("argument failure names another command", e);
    std::string_view cause = e.substr(head.size());

    // value stays null for a bytes payload, for a JSON payload that is no object, and for an
    // object without the key; each of the three causes below is judged against it.
    const bool bytes = std::holds_alternative<vd::Bytes>(payload);
    const vd::json::Value* value = nullptr;
    if (!bytes) {
        const auto& v = std::get<vd::json::Value>(payload);
        if (v.is_object()) value = v.find(key);
    }
    if (cause == "command " + name + " expected a value for key " + key + " but the IPC call used a bytes payload") {
        if (!bytes) die("bytes failure for a JSON payload", e);
    } else if (cause == "command " + name + " missing required key " + key) {
        // A missing-key failure is wrong for bytes, which have their own cause above, and for a
        // key that is present.
        if (bytes || value) die("missing-key failure for a key that is there", e);
    } else if (fuzz::is_kind_error(cause)) {
        if (!value) die("kind failure for a key that is missing", e);
    } else {
        die("unknown argument failure", e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0 picks the name, wrapping modulo the list size; the low bit of byte 1 picks the
    // payload kind; everything after byte 1 is the payload.
    const std::string& name = names()[data[0] % names().size()];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

    vd::Payload payload = vd::Bytes{std::string(rest)};
    // An even byte 1 asks for a JSON payload; text the reader rejects is skipped, since it could
    // not be sent as JSON.
    if ((data[1] & 1) == 0) {
        auto v = vd::json::parse(rest);
        if (!v) return 0;
        payload = std::move(v).value();
    }

    vd::AppState state;  // no vault open
    auto answer = vd::dispatch_command(state, name, payload);
    // A name outside the table must get an empty answer, not a failure reply.
    if (!in_table(name)) {
        if (answer) die("a name outside the table was answered", name);
        return 0;
    }
    if (!answer) die("a name of the table was not answered", name);

    if (answer->ok()) {
        if (!vd::json::parse(answer->value())) die("reply is no JSON", answer->value());
        return 0;
    }
    const std::string& e = answer->error();
    // With no vault open, this is the ordinary failure of any command that needs one.
    if (e == "No vault opened") return 0;
    if (starts_with(e, "invalid args `")) {
        check_invalid_args(name, payload, e);
        return 0;
    }
    // The only other failure accepted: a missing country, whose message must quote exactly the
    // slug sent in the JSON payload.
    if (name == "get_country_metadata" && starts_with(e, "Country ")) {
        const auto& v = std::get<vd::json::Value>(payload);
        if (e != "Country " + v.find("slug")->as_string() + " not found") die("country failure names another slug", e);
        return 0;
    }
    die("unknown failure", e);
}
