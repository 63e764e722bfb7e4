#include "main/args.h"

namespace vd::args {

namespace {

Error invalid(const Context& c, std::string_view key, std::string_view cause) {
    return fail(invalid_args_text(c.command, key, cause));
}

std::string wrong_type(const json::Value& v, std::string_view wanted) {
    return json::invalid_type_text(json::describe(v), wanted);
}

// The argument's value; nullptr when missing. A bytes payload has no keys.
Result<const json::Value*> lookup(const Context& c, std::string_view key) {
    if (std::holds_alternative<Bytes>(c.payload))
        return invalid(c, key, "command " + std::string(c.command) + " expected a value for key " + std::string(key) +
                                   " but the IPC call used a bytes payload");
    const auto& v = std::get<json::Value>(c.payload);
    if (!v.is_object()) return static_cast<const json::Value*>(nullptr);
    return v.find(key);
}

Result<const json::Value*> require(const Context& c, std::string_view key) {
    const json::Value* v = TRY(lookup(c, key));
    if (!v) return invalid(c, key, "command " + std::string(c.command) + " missing required key " + std::string(key));
    return v;
}

}  // namespace

Result<std::string> read(const Context& c, const Text& a) {
    const json::Value* v = TRY(require(c, a.key));
    if (!v->is_string()) return invalid(c, a.key, wrong_type(*v, "a string"));
    return v->as_string();
}

Result<std::vector<std::string>> read(const Context& c, const Texts& a) {
    const json::Value* v = TRY(require(c, a.key));
    if (!v->is_array()) return invalid(c, a.key, wrong_type(*v, "a sequence"));
    std::vector<std::string> list;
    list.reserve(v->items().size());
    for (const auto& item : v->items()) {
        if (!item.is_string()) return invalid(c, a.key, wrong_type(item, "a string"));
        list.push_back(item.as_string());
    }
    return list;
}

Result<std::optional<std::string>> read(const Context& c, const OptionalText& a) {
    const json::Value* v = TRY(lookup(c, a.key));
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return invalid(c, a.key, wrong_type(*v, "a string"));
    return std::optional<std::string>(v->as_string());
}

Result<bool> read(const Context& c, const Flag& a) {
    const json::Value* v = TRY(require(c, a.key));
    if (!v->is_bool()) return invalid(c, a.key, wrong_type(*v, "a boolean"));
    return v->as_bool();
}

Result<std::uint64_t> read(const Context& c, const Count& a) {
    const json::Value* v = TRY(require(c, a.key));
    if (v->kind() == json::Value::Kind::UInt) return v->as_uint();
    if (v->kind() == json::Value::Kind::NegInt)
        return invalid(c, a.key, "invalid value: " + json::describe(*v) + ", expected u64");
    return invalid(c, a.key, wrong_type(*v, "u64"));
}

}  // namespace vd::args
