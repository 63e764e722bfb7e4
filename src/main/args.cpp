#include "main/args.h"

#include <algorithm>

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

// A value of each kind, or the cause why it is none: one check for an
// argument and for a member of an argument's object alike.
Result<std::string> text_value(const json::Value& v) {
    if (!v.is_string()) return fail(wrong_type(v, "a string"));
    return v.as_string();
}

Result<std::vector<std::string>> texts_value(const json::Value& v) {
    if (!v.is_array()) return fail(wrong_type(v, "a sequence"));
    std::vector<std::string> list;
    list.reserve(v.items().size());
    for (const auto& item : v.items()) {
        if (!item.is_string()) return fail(wrong_type(item, "a string"));
        list.push_back(item.as_string());
    }
    return list;
}

template <class T>
Result<T> or_invalid(const Context& c, std::string_view key, Result<T> r) {
    if (!r) return invalid(c, key, std::move(r).error());
    return r;
}

// The members of one object read as fields, as the record readers read
// theirs: the first field that is missing, repeated or of another kind, or
// else a member that no field asked for, is the cause.
class FieldReader {
public:
    explicit FieldReader(const json::Value& object) : object_(object) {}

    std::string operator()(const Text& f) { return take(f.key, text_value); }
    std::vector<std::string> operator()(const Texts& f) { return take(f.key, texts_value); }

    std::optional<std::string> cause() const {
        if (cause_) return cause_;
        for (const auto& member : object_.members()) {
            if (std::find(keys_.begin(), keys_.end(), member.first) != keys_.end()) continue;
            std::string known;
            for (std::string_view k : keys_) known += (known.empty() ? "`" : ", `") + std::string(k) + "`";
            return "unknown field `" + member.first + "`, expected one of " + known;
        }
        return std::nullopt;
    }

private:
    template <class T>
    T take(std::string_view key, Result<T> (*check)(const json::Value&)) {
        keys_.push_back(key);
        if (cause_) return {};
        const json::Value* found = nullptr;
        for (const auto& member : object_.members()) {
            if (member.first != key) continue;
            if (found) {
                cause_ = "duplicate field `" + std::string(key) + "`";
                return {};
            }
            found = &member.second;
        }
        if (!found) {
            cause_ = "missing field `" + std::string(key) + "`";
            return {};
        }
        Result<T> r = check(*found);
        if (!r) {
            cause_ = std::move(r).error();
            return {};
        }
        return std::move(r).value();
    }

    const json::Value& object_;
    std::vector<std::string_view> keys_;
    std::optional<std::string> cause_;
};

// An object of fields under `key`, read by `fields` (note_fields or
// topic_note_fields); absent when the key is missing or null.
template <class Fields, class ReadFields>
Result<std::optional<Fields>> read_fields(const Context& c, std::string_view key, ReadFields fields) {
    const json::Value* v = TRY(lookup(c, key));
    if (!v || v->is_null()) return std::optional<Fields>();
    if (!v->is_object()) return invalid(c, key, wrong_type(*v, "a map"));
    FieldReader reader(*v);
    Fields read = fields(reader);
    if (std::optional<std::string> cause = reader.cause()) return invalid(c, key, *cause);
    return std::optional<Fields>(std::move(read));
}

}  // namespace

Result<std::string> read(const Context& c, const Text& a) {
    const json::Value* v = TRY(require(c, a.key));
    return or_invalid(c, a.key, text_value(*v));
}

Result<std::vector<std::string>> read(const Context& c, const Texts& a) {
    const json::Value* v = TRY(require(c, a.key));
    return or_invalid(c, a.key, texts_value(*v));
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

Result<std::optional<NoteFields>> read(const Context& c, const OptionalNoteFields& a) {
    return read_fields<NoteFields>(c, a.key, [](FieldReader& r) { return note_fields(r); });
}

Result<std::optional<TopicNoteFields>> read(const Context& c, const OptionalTopicNoteFields& a) {
    return read_fields<TopicNoteFields>(c, a.key, [](FieldReader& r) { return topic_note_fields(r); });
}

}  // namespace vd::args
